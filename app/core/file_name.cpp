#include "core/file_name.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// File systems count a name's length in bytes of its UTF-8 form (ext4) or in UTF-16 units (NTFS), 255
// at most; the atomic write puts "." before the name and ".<16 hex digits>.tmp" after it.
constexpr qsizetype temporaryRoom = 22;
constexpr qsizetype longestBytes = 255 - temporaryRoom;
// With no folder given, a unit limit that leaves room for a folder in front on Windows.
constexpr qsizetype longestUnits = 180;
// Windows' path limit, its closing zero left out.
constexpr qsizetype longestPath = 259;
// A name is never cut below this, however deep its folder: such a path fails whole rather than as a stub.
constexpr qsizetype shortestUnits = 12;
constexpr qsizetype longestExtension = 16;

bool isDeviceName(const QString &name)
{
    // Windows takes the part before the first dot, blanks at its end dropped, as the device; the
    // superscript digits count as port numbers too.
    static const QRegularExpression device(
        QStringLiteral("^(con|prn|aux|nul|conin\\$|conout\\$|com[0-9\u00B9\u00B2\u00B3]|lpt[0-9\u00B9\u00B2\u00B3]) *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

int utf8Width(char32_t code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// The longest start of the stem, in whole characters, that fits the units and bytes left.
QString fittingStem(const QString &stem, qsizetype unitRoom, qsizetype byteRoom)
{
    qsizetype units = 0;
    qsizetype bytes = 0;
    while (units < stem.size()) {
        const bool pair = stem.at(units).isHighSurrogate() && units + 1 < stem.size() && stem.at(units + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(stem.at(units), stem.at(units + 1)) : stem.at(units).unicode();
        const qsizetype step = pair ? 2 : 1;
        if (units + step > unitRoom || bytes + utf8Width(code) > byteRoom)
            break;
        units += step;
        bytes += utf8Width(code);
    }
    return stem.left(units);
}

void dropTrailingDotsAndBlanks(QString &name)
{
    // Windows drops them, which would make "a." and "a" the same file.
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
}

} // namespace

QString safeFileName(const QString &name, const QString &folder)
{
    qsizetype unitLimit = longestUnits;
    if (!folder.isEmpty()) {
        qsizetype folderUnits = folder.size();
        while (folderUnits > 1 && (folder.at(folderUnits - 1) == QLatin1Char('/') || folder.at(folderUnits - 1) == QLatin1Char('\\')))
            --folderUnits;
        unitLimit = std::clamp(longestPath - folderUnits - 1 - temporaryRoom, shortestUnits, longestBytes);
    }
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"|?*\\x00-\\x1f\\x7f]"));
    QString safe = name.split(separators).constLast();
    safe.remove(forbidden);
    dropTrailingDotsAndBlanks(safe);
    safe = safe.trimmed();
    if (safe.isEmpty())
        return QStringLiteral("вложение");
    if (isDeviceName(safe))
        safe.prepend(QLatin1Char('_'));
    if (safe.size() > unitLimit || safe.toUtf8().size() > longestBytes) {
        const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot > 0 && safe.size() - dot <= longestExtension ? safe.mid(dot) : QString();
        safe = fittingStem(safe.left(safe.size() - suffix.size()), unitLimit - suffix.size(), longestBytes - suffix.toUtf8().size())
               + suffix;
        dropTrailingDotsAndBlanks(safe);
    }
    return safe;
}

QString safeFileName(const QString &head, const QString &tail, const QString &folder)
{
    // A title is no path: its separators become blanks rather than cutting it at the last one.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QString kept = QString(head).replace(separators, QStringLiteral(" "));
    while (!kept.isEmpty() && safeFileName(kept + tail, folder) != kept + tail) {
        kept.chop(kept.size() > 1 && kept.back().isLowSurrogate() ? 2 : 1);
        while (kept.endsWith(QLatin1Char(' ')) || kept.endsWith(QLatin1Char('.')))
            kept.chop(1);
    }
    return safeFileName(kept + tail, folder);
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && safeFileName(name) == name;
}

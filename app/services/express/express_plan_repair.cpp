/*
 * Turns a JSON description of a one-line plan fix into a checked value, applies it to plan text in
 * memory, and swaps the result into the plan file on disk. The constructor is private and parse()
 * is the gate to it, so a parsed repair has a line of at least 1 and two replacement lines;
 * apply() and matches() rely on that when they index and call first() and last() without checks.
 * Both apply() and replacePlan() compare against the expected old text first, so a stale plan is
 * refused instead of overwritten.
 */
#include "services/express/express_plan_repair.h"

#include "core/files.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_plan_commit.h"


#include <QDir>

ExpressPlanRepair::ExpressPlanRepair(qint64 line, QString before, QStringList replacement)
    : _line(line), _before(std::move(before)), _replacement(std::move(replacement))
{
}

std::optional<ExpressPlanRepair> ExpressPlanRepair::parse(const Json &value)
{
    if (!value.is_object() || json::string(value, "kind") != QLatin1String("baseline_contracts"))
        return std::nullopt;
    const Json *line = json::field(value, "line");
    const Json *before = json::field(value, "before");
    const Json *replacement = json::field(value, "replacement");
    // The type tests come before get() and size() in the chain, so a wrongly typed field ends in
    // "none" and not in a JSON exception.
    if (!line || !line->is_number_integer() || line->get<qint64>() < 1 || !before || !before->is_string() || !replacement
        || !replacement->is_array() || replacement->size() != 2)
        return std::nullopt;
    QStringList lines;
    for (const Json &entry : *replacement) {
        if (!entry.is_string())
            return std::nullopt;
        const QString text = json::toQString(entry);
        // A line break inside an entry would put more than two lines into the plan and shift
        // everything after them.
        if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
            return std::nullopt;
        lines << text;
    }
    if (!lines.first().startsWith(QStringLiteral("Контракты исходной версии: "))
        || !lines.last().startsWith(QStringLiteral("> Исходная запись о контрактах — ")))
        return std::nullopt;
    return ExpressPlanRepair(line->get<qint64>(), json::toQString(*before), lines);
}

std::optional<QString> ExpressPlanRepair::apply(const QString &plan) const
{
    QStringList lines = plan.split(QLatin1Char('\n'));
    if (lines.size() < _line)
        return std::nullopt;
    QString target = lines.at(_line - 1);
    // Splitting at "\n" leaves the "\r" of a Windows line end on the piece. It is cut off for the
    // comparison and put back on both new lines.
    const bool carriageReturn = target.endsWith(QLatin1Char('\r'));
    if (carriageReturn)
        target.chop(1);
    if (target != _before)
        return std::nullopt;
    const QString end = carriageReturn ? QStringLiteral("\r") : QString();
    lines.replace(_line - 1, _replacement.first() + end);
    lines.insert(_line, _replacement.last() + end);
    return lines.join(QLatin1Char('\n'));
}

bool ExpressPlanRepair::matches(const std::optional<ExpressPlanRepair> &other) const
{
    return other && other->_line == _line && other->_before == _before && other->_replacement.first() == _replacement.first()
           && other->_replacement.last() == _replacement.last();
}

void ExpressPlanRepair::replacePlan(const QString &folder, const QString &oldText, const QString &newText)
{
    const QString relative = ExpressPlanCommit::pathIn(folder);
    QString place = folder;
    // The path is checked one segment at a time, so a linked parent folder is refused as well as a
    // linked file. After the loop, place is the full path of the plan file.
    for (const QString &segment : relative.split(QLatin1Char('/'))) {
        place += QDir::separator() + segment;
        if (files::isLink(place))
            throw ExpressBuildException(QStringLiteral("PLAN.md находится по ссылке. Откройте обычную рабочую папку проекта."));
    }
    const QByteArray expected = oldText.toUtf8();
    bool changed = false;
    // Compared once the new text is on disk beside it, right before the rename.
    const auto stillOld = [&] {
        try {
            changed = files::read(place, files::Cap::plan) != expected;
        } catch (const FileError &) {
            // A file that cannot be read cannot be shown to hold the old text, so it counts as
            // changed.
            changed = true;
        }
        return !changed;
    };
    if (files::kindOf(place) != files::Kind::File || !files::replaceIf(place, newText.toUtf8(), stillOld)) {
        // The flag set by the callback tells the two failures apart: the plan was edited or is
        // gone, or the new text could not be written.
        if (changed || files::kindOf(place) != files::Kind::File)
            throw ExpressBuildException(QStringLiteral("PLAN.md изменился во время исправления. Проверьте его ещё раз."));
        throw ExpressBuildException(FileError::notWritten(QDir::toNativeSeparators(place)).text());
    }
}

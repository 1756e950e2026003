/*
 * Measures names in UTF-8 bytes rather than characters and, past the limit, cuts the stem from its
 * end until it fits, leaving folder, extension and suffix whole.
 */
#include "services/repo_sync/beside_name.h"

namespace {

constexpr qsizetype kNameBytes = 255;
// Longer tails after the last dot are no extension worth keeping.
constexpr qsizetype kExtensionChars = 16;

qsizetype bytesOf(const QString &text) { return text.toUtf8().size(); }

} // namespace

QString besideName(const QString &path, const QString &suffix)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    if (bytesOf(name + suffix) <= kNameBytes)
        return path + suffix;
    // A leading dot starts no extension. With 250 letters plus ".md" and a four-byte suffix, 257
    // bytes become 255 by dropping two letters.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0 && name.size() - dot <= kExtensionChars;
    QString stem = hasExtension ? name.left(dot) : name;
    const QString tail = (hasExtension ? name.mid(dot) : QString()) + suffix;
    while (!stem.isEmpty() && bytesOf(stem + tail) > kNameBytes) {
        stem.chop(1);
        // Never half a surrogate pair.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return folder + stem + tail;
}

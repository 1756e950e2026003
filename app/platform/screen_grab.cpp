#include "platform/screen_grab.h"

#include <QRegularExpression>

namespace screengrab {

QString firstDshowAudio(const QString &listing)
{
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    bool audio = false;
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("DirectShow audio devices"))) {
            audio = true;
            continue;
        }
        if (line.contains(QLatin1String("DirectShow video devices"))) {
            audio = false;
            continue;
        }
        if (!audio || line.contains(QLatin1String("Alternative name")))
            continue;
        const QRegularExpressionMatch match = quoted.match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

QString firstPulseSource(const QString &listing)
{
    // "* name [description] (kinds)", the star marking the default; "Cannot list sources: ..." names none.
    static const QRegularExpression source(QStringLiteral("^\\*?\\s*([^\\s\\[\\]]+)\\s+\\["));
    bool listed = false;
    for (const QString &raw : listing.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Auto-detected sources"))) {
            listed = true;
            continue;
        }
        const QRegularExpressionMatch match = source.match(line);
        // A name ffmpeg would read as an option is none of ours.
        if (listed && match.hasMatch() && !match.captured(1).startsWith(QLatin1Char('-')))
            return match.captured(1);
    }
    return {};
}

} // namespace screengrab

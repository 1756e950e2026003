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
    bool listed = false;
    for (const QString &raw : listing.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Auto-detected sources"))) {
            listed = true;
            continue;
        }
        if (!listed || line.isEmpty())
            continue;
        // "* name [description] (kinds)": the star marks the default.
        QString name = line.startsWith(QLatin1Char('*')) ? line.mid(1).trimmed() : line;
        name = name.section(QLatin1Char(' '), 0, 0);
        // A name ffmpeg would read as an option is none of ours.
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('-')))
            return name;
    }
    return {};
}

} // namespace screengrab

#include "platform/console_window.h"

namespace {

// One word for the shell whatever it holds: single quotes, an inner quote closed and escaped.
QString shellWord(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString consolePlatform()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("mac");
#else
    return QStringLiteral("linux");
#endif
}

QString consoleScript(const QStringList &command)
{
    QStringList words;
    for (const QString &word : command)
        words << shellWord(word);
    // The window stays open so the user can read the program's last words.
    return words.join(QLatin1Char(' ')) + QStringLiteral("; exec bash");
}

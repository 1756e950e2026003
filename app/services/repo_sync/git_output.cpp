#include "services/repo_sync/git_output.h"

#include "core/text_cut.h"

#include <QRegularExpression>

namespace {

QStringList lines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    return text.split(lineBreak);
}

} // namespace

bool gitAuthFailed(const QString &output)
{
    const QString text = output.toLower();
    for (const char *sign : {"authentication failed", "could not read username", "could not read password",
                             "invalid username or password", "http basic: access denied", "error: 401", "error: 403"})
        if (text.contains(QLatin1String(sign)))
            return true;
    return false;
}

bool pushRejected(const QString &output)
{
    return output.contains(QLatin1String("non-fast-forward")) || output.contains(QLatin1String("fetch first"))
           || output.contains(QLatin1String("behind its remote"));
}

bool divergedBranches(const QString &output)
{
    return output.contains(QLatin1String("fast-forward")) || output.contains(QLatin1String("divergent"));
}

QStringList blockedByLocalFiles(const QString &output)
{
    static const QLatin1String opening("would be overwritten by");
    if (!output.contains(opening))
        return {};
    QStringList paths;
    bool collecting = false;
    for (const QString &raw : lines(output)) {
        const QString line = raw.trimmed();
        if (line.contains(opening)) {
            collecting = true;
            continue;
        }
        if (!collecting)
            continue;
        if (line.isEmpty() || line.startsWith(QLatin1String("Please")) || line.startsWith(QLatin1String("Aborting"))
            || line.startsWith(QLatin1String("error")) || line.startsWith(QLatin1String("hint")))
            break;
        paths.append(line);
    }
    return paths;
}

QString firstGitLine(const QString &output)
{
    for (const QString &raw : lines(output)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("hint:")) || line.startsWith(QLatin1String("To "))
            || line.startsWith(QLatin1String("remote:")))
            continue;
        return line.size() <= 200 ? line : textcut::left(line, 200) + QStringLiteral("…");
    }
    return QStringLiteral("git push не прошёл");
}

QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

QStringList nulEntries(const QString &text)
{
    QStringList entries;
    for (const QString &entry : text.split(QChar(0)))
        if (!entry.isEmpty())
            entries.append(entry);
    return entries;
}

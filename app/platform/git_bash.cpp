/*
 * Lists possible installation folders, the one taken from gitPath first, and returns the first
 * bash.exe that the caller's exists accepts.
 */
#include "platform/git_bash.h"

#include <QRegularExpression>
#include <QStringList>

QString windowsGitBash(const QString &gitPath, const Environment &environment,
                       const std::function<bool(const QString &)> &exists)
{
    // The lazy group takes the shortest root: "C:\Git\mingw64\bin\git.exe" gives "C:\Git", where a
    // greedy one would give "C:\Git\mingw64".
    static const QRegularExpression installed(
        QStringLiteral("^(.+?)[\\\\/](?:cmd|bin|mingw(?:32|64)[\\\\/]bin)[\\\\/]git\\.exe$"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList roots;
    if (const QRegularExpressionMatch match = installed.match(gitPath); match.hasMatch())
        roots << match.captured(1);
    for (const auto &[name, value] : environment) {
        // Windows ignores case in variable names, so they are compared in lower case.
        const QString lower = name.toLower();
        if ((lower == QLatin1String("programfiles") || lower == QLatin1String("programfiles(x86)")) && !value.isEmpty())
            roots << value + QStringLiteral("\\Git");
    }
    for (const QString &root : roots) {
        const QString bash = root + QStringLiteral("\\bin\\bash.exe");
        if (exists(bash))
            return bash;
    }
    return {};
}

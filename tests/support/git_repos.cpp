#include "git_repos.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace gitrepo {

Run run(const QString &dir, const QStringList &args, const QProcessEnvironment &extra)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        environment.insert(QLatin1String(name), QStringLiteral("Test Fixture"));
    for (const char *name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        environment.insert(QLatin1String(name), QStringLiteral("fixture@example.test"));
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), args);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

QString must(const QString &dir, const QStringList &args, const QProcessEnvironment &environment)
{
    const Run result = run(dir, args, environment);
    if (result.code != 0) {
        qWarning().noquote() << "git" << args.join(QLatin1Char(' ')) << "failed in" << dir << ":" << result.err;
        return {};
    }
    return result.out;
}

void writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qWarning().noquote() << "not written:" << path;
    file.write(text.toUtf8());
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void commit(const QString &dir, const QList<std::pair<QString, QString>> &files, const QString &message)
{
    for (const auto &[path, text] : files)
        writeFile(QDir(dir).filePath(path), text);
    must(dir, {QStringLiteral("add"), QStringLiteral("-A")});
    must(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

QString makeBare(const QString &root, const QString &name, const QList<std::pair<QString, QString>> &files, const QString &branch)
{
    const QString bare = QDir(root).filePath(name);
    must(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"), branch, bare});
    const QString seed = QDir(root).filePath(name + QStringLiteral(".seed"));
    must(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), branch, seed});
    commit(seed, files, QStringLiteral("начало"));
    must(seed, {QStringLiteral("push"), QStringLiteral("-q"), bare, QStringLiteral("HEAD:refs/heads/") + branch});
    QDir(seed).removeRecursively();
    return bare;
}

void clone(const QString &source, const QString &dir)
{
    must(QFileInfo(dir).absolutePath(), {QStringLiteral("clone"), QStringLiteral("-q"), source, dir});
}

void forbidGuessedIdentity()
{
    must(QDir::homePath(), {QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("user.useConfigOnly"), QStringLiteral("true")});
}

} // namespace gitrepo

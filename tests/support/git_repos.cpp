/*
 * Builds git repositories on disk for tests by running the git command line and waiting for each
 * command. All commands pass through runWithInput, which supplies a fixed identity; must sits
 * above it and turns a failure into a warning and an empty string, and the helpers for commits,
 * clones and bare repositories build on these. Failures are logged rather than thrown, so later
 * steps still run after a failed one.
 */
#include "git_repos.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace gitrepo {

namespace {

QProcessEnvironment fixtureEnvironment(const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        environment.insert(QLatin1String(name), QStringLiteral("Test Fixture"));
    for (const char *name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        environment.insert(QLatin1String(name), QStringLiteral("fixture@example.test"));
    // Inserted last, so a caller's variables replace the fixture identity and the inherited
    // values.
    environment.insert(extra);
    return environment;
}

Run runWithInput(const QString &dir, const QStringList &args, const QByteArray &input, const QProcessEnvironment &extra)
{
    QProcess process;
    process.setProcessEnvironment(fixtureEnvironment(extra));
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), args);
    if (!input.isEmpty())
        process.write(input);
    // Closed even when there is no input, so a command that reads standard input meets its end
    // instead of waiting.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // A crashed git has no meaningful exit code; -1 makes the checks against zero count it as a
    // failure.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// A fast-import `data` block: its length in bytes, then the bytes.
QByteArray dataBlock(const QByteArray &bytes) { return "data " + QByteArray::number(bytes.size()) + '\n' + bytes + '\n'; }

// A path as fast-import reads it whatever it holds (a line feed, a quote): a C-style quoted string.
QByteArray quotedPath(const QString &path)
{
    QByteArray quoted = "\"";
    // Works on UTF-8 bytes. The unsigned cast keeps bytes from 0x80 up from looking negative, so
    // Cyrillic letters pass through unescaped, while a line feed, 12 in octal, becomes \012.
    for (const char c : path.toUtf8()) {
        if (c == '"' || c == '\\')
            quoted += '\\' + QByteArray(1, c);
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            quoted += '\\' + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
        else
            quoted += c;
    }
    return quoted + '"';
}

} // namespace

Run run(const QString &dir, const QStringList &args, const QProcessEnvironment &extra)
{
    return runWithInput(dir, args, {}, extra);
}

// An empty result can mean a failure or a command that printed nothing; the warning tells them
// apart.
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
    // Missing parent folders are created first, because opening a file for writing does not make
    // them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qWarning().noquote() << "not written:" << path;
    file.write(text.toUtf8());
}

// A file that cannot be opened reads the same as an empty one.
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
    // Stages the whole work tree, so edits and deletions made outside the given files go into the
    // commit too.
    must(dir, {QStringLiteral("add"), QStringLiteral("-A")});
    must(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

QString makeBare(const QString &root, const QString &name, const QList<std::pair<QString, QString>> &files, const QString &branch)
{
    const QString bare = QDir(root).filePath(name);
    // Naming the branch here points HEAD at it, so a later clone checks out the commit imported
    // below.
    must(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"), branch, bare});
    // The first commit written straight into the repository: two git processes, where a seed clone,
    // a commit and a push took about eight.
    QByteArray stream = "commit refs/heads/" + branch.toUtf8() + '\n';
    // The identity is spelled out because fast-import takes it from the stream. With no author
    // line, the committer counts as the author too.
    stream += "committer Test Fixture <fixture@example.test> " + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + " +0000\n";
    // Lengths count bytes, not letters: six Cyrillic letters of two bytes each and the line feed
    // make 13.
    stream += dataBlock(QByteArrayLiteral("начало\n"));
    // Mode 100644 is an ordinary non-executable file, and "inline" says its content follows in the
    // next data block. An empty list gives a commit without files.
    for (const auto &[path, text] : files)
        stream += "M 100644 inline " + quotedPath(path) + '\n' + dataBlock(text.toUtf8());
    const Run imported = runWithInput(bare, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream, {});
    if (imported.code != 0)
        qWarning().noquote() << "git fast-import failed in" << bare << ":" << imported.err;
    return bare;
}

void clone(const QString &source, const QString &dir)
{
    // Run from the parent folder, which must already exist, because the target itself is made by
    // the clone.
    must(QFileInfo(dir).absolutePath(), {QStringLiteral("clone"), QStringLiteral("-q"), source, dir});
}

void forbidGuessedIdentity()
{
    // Git then refuses to invent an identity from the user and host names. Commands run here still
    // commit, since theirs comes from the environment. The setting is written to the user's global
    // configuration and outlasts the process.
    must(QDir::homePath(), {QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("user.useConfigOnly"), QStringLiteral("true")});
}

} // namespace gitrepo

#pragma once

#include <QString>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>

#include <utility>

// Plain git for test fixtures: local repositories only (a run blocks the event loop, so it must never
// talk to a server of the same test program). Commits carry a test identity given in the environment,
// so the program under test still sees a machine without one.
namespace gitrepo {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// `environment` adds to and overrides the fixture's (an identity of its own, say).
Run run(const QString &dir, const QStringList &args, const QProcessEnvironment &environment = {});
// Runs and fails loudly (a warning and an empty result) when git does not exit with 0.
QString must(const QString &dir, const QStringList &args, const QProcessEnvironment &environment = {});
// A bare repository "<root>/<name>" on branch `branch` with one commit holding the files (path → text).
QString makeBare(const QString &root, const QString &name, const QList<std::pair<QString, QString>> &files,
                 const QString &branch = QStringLiteral("main"));
// A clone of `source` into `dir`.
void clone(const QString &source, const QString &dir);
// Writes the files, stages everything and commits them with `message`.
void commit(const QString &dir, const QList<std::pair<QString, QString>> &files, const QString &message);
void writeFile(const QString &path, const QString &text);
QString readFile(const QString &path);
// Makes git refuse to commit without an explicit e-mail, as on a fresh machine.
void forbidGuessedIdentity();

} // namespace gitrepo

#pragma once

#include "git_repos.h"
#include "core/app_settings.h"
#include "services/repo_sync/git_sync.h"

#include "test_env.h"

#include <QFile>
#include <QStandardPaths>

// A test's own git call in `dir`, its output trimmed.
inline QString g(const QString &dir, const QStringList &args) { return gitrepo::must(dir, args).trimmed(); }

// The task's result, waited for as long as a git step may take.
template<typename T>
T done(QCoro::Task<T> task)
{
    return *testenv::await(std::move(task), 30000);
}

// The message of the sync failure the task ends with, or "<no failure>".
inline QString failureOf(QCoro::Task<void> task)
{
    try {
        testenv::awaitVoid(std::move(task), 30000);
    } catch (const GitSyncException &error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

// The signed-in account the sync works for: platform address, e-mail and the stored git token.
inline void signIn(const QString &server, const QString &email, const QString &gitToken = {})
{
    AppSettings *settings = AppSettings::instance();
    QVERIFY(settings);
    QVERIFY(testenv::awaitVoid(settings->setServerUrl(server)));
    QVERIFY(testenv::awaitVoid(settings->setToken(QStringLiteral("session-token"))));
    QVERIFY(testenv::awaitVoid(settings->setUserEmail(email)));
    QVERIFY(testenv::awaitVoid(settings->setUserName(QString())));
    QVERIFY(testenv::awaitVoid(settings->setGitToken(gitToken)));
}

inline QString realGit() { return QStandardPaths::findExecutable(QStringLiteral("git")); }

// A stand-in "git" that answers "remote get-url origin" with `origin`, records its arguments and the
// variables given to git into `record`, and runs `body` for everything else.
inline QString fakeGit(const QString &folder, const QString &origin, const QString &record, const QString &body = QStringLiteral("exit 0"))
{
    const QString path = folder + QStringLiteral("/fake-git");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("#!/bin/sh\n"
                              "if [ \"$3\" = remote ] && [ \"$4\" = get-url ]; then echo '%1'; exit 0; fi\n"
                              "printf 'args:%s\\n' \"$*\" >> '%2'\n"
                              "env | grep -E '^(GIT_TERMINAL_PROMPT|GCM_INTERACTIVE|GIT_CONFIG_COUNT|GIT_CONFIG_KEY_|GIT_CONFIG_VALUE_)' | sort >> '%2'\n"
                              "%3\n")
                   .arg(origin, record, body)
                   .toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

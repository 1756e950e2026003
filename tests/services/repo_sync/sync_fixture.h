#pragma once

#include "core/app_settings.h"
#include "test_env.h"

#include <QFile>
#include <QStandardPaths>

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

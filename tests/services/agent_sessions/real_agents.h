#pragma once

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// The folder with the real npm-installed "claude" and "codex", or "" with the reason in `why`
// (the build target agent_clis installs them; without the npm registry it says so). The programs run
// signed out and offline: whatever they try to reach goes to a closed loopback port.
inline QString realAgentBin(QString *why)
{
    for (const char *proxy : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
        qputenv(proxy, "http://127.0.0.1:9");
    qunsetenv("NO_PROXY");
    qunsetenv("no_proxy");
    for (const char *off : {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "DISABLE_TELEMETRY", "DISABLE_ERROR_REPORTING",
                            "DISABLE_AUTOUPDATER"})
        qputenv(off, "1");
    const QDir root(testenv::agentClisDir());
    QFile note(root.filePath(QStringLiteral("unavailable.txt")));
    if (note.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("real agent command lines skipped: ") + QString::fromUtf8(note.readAll()).trimmed();
        return {};
    }
    const QString bin = root.filePath(QStringLiteral("node_modules/.bin"));
    if (!QFileInfo::exists(bin + QStringLiteral("/claude")) || !QFileInfo::exists(bin + QStringLiteral("/codex"))) {
        *why = QStringLiteral("real agent command lines missing in ") + root.path() + QStringLiteral(": build the target agent_clis");
        return {};
    }
    return bin;
}

#define REAL_AGENT_BIN(bin)                                                                                            \
    QString why_##bin;                                                                                                 \
    const QString bin = realAgentBin(&why_##bin);                                                                      \
    if (bin.isEmpty())                                                                                                 \
        QSKIP(qPrintable(why_##bin));

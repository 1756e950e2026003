#pragma once

#include "test_files.h"

#include <QStringList>

namespace testenv {

// Gives the fake agent its next run: `steps`, one a line, in `folder`'s "scenario.txt", and
// "received.txt" beside it for what it receives. Returns that file's path.
inline QString fakeAgentScenario(const QString &folder, const QStringList &steps)
{
    const QString scenario = QDir(folder).filePath(QStringLiteral("scenario.txt"));
    const QString received = QDir(folder).filePath(QStringLiteral("received.txt"));
    testfiles::writeFile(scenario, steps.join('\n').toUtf8() + '\n');
    qputenv("FAKE_AGENT_SCENARIO", scenario.toUtf8());
    qputenv("FAKE_AGENT_RECEIVED", received.toUtf8());
    return received;
}

} // namespace testenv

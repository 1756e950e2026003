#pragma once

// What several benchmarks share: git run to its end, and the median of the figures of a run.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

// Runs git in `dir`, `input` written to it when there is any; true when it exited with 0.
inline bool runGit(const QString &dir, const QStringList &args, const QByteArray &input = {})
{
    QProcess git;
    git.setWorkingDirectory(dir);
    git.setStandardOutputFile(QProcess::nullDevice());
    git.start(QStringLiteral("git"), args);
    if (!input.isEmpty()) {
        git.write(input);
        git.closeWriteChannel();
    }
    return git.waitForFinished(600000) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

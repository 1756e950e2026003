#pragma once

#include "services/agents/process_state.h"

#include "test_env.h"

#include <QProcess>

#include <memory>

// Runs the started process to its end and gives its output.
inline QString finish(std::unique_ptr<QProcess> &process)
{
    if (!process || !testenv::await(stopRunning(process.get(), std::chrono::seconds(20)), 25000).value_or(false))
        return QStringLiteral("<did not finish>");
    return QString::fromUtf8(process->readAllStandardOutput() + process->readAllStandardError());
}

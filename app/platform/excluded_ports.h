#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command that lists the TCP port ranges this system keeps from programs (Windows: netsh's excluded
// port ranges, one "start end" pair a line); none where the system has no such ranges.
struct ExcludedPortsCommand {
    QString program;
    QStringList arguments;
};

std::optional<ExcludedPortsCommand> excludedPortsCommand();

#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The command that lists the TCP port ranges this system keeps from programs (Windows: netsh's excluded
// port ranges); none where the system has no such ranges.
struct ExcludedPortsCommand {
    QString program;
    QStringList arguments;
    std::chrono::milliseconds limit{5000}; // a netsh that answers later counts as no answer
};

std::optional<ExcludedPortsCommand> excludedPortsCommand();

// The ports of netsh's table: rows of a start and an end port, the end optionally marked "*"; the title,
// the column heads and the footnote give nothing.
QSet<int> parseExcludedTcpPorts(const QString &output);

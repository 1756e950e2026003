#pragma once

#include "core/app_error.h"
#include "platform/excluded_ports.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Fewer free ports than asked for.
class PortsUnavailable : public AppError {
public:
    using AppError::AppError;
};

// Every port of the ranges that Windows excludes from use; empty when they cannot be read (5 s at most).
QCoro::Task<QSet<int>> windowsExcludedTcpPorts();
// The ports of netsh's table: lines of a start and an end port, optionally marked "*".
QSet<int> parseExcludedPortRanges(const QString &output);
// Lists excluded ranges with this command in place of the system's (tests drive it with a stand-in netsh).
void useExcludedPortsCommand(std::optional<ExcludedPortsCommand> command);

// `count` free TCP ports from 49152 to 65535, starting at a random one and skipping excluded ports, each
// proven free by binding it while the others are sought. Throws PortsUnavailable when fewer are found.
QCoro::Task<QList<int>> availableExpressPorts(int count);

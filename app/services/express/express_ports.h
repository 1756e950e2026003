#pragma once

#include "platform/excluded_ports.h"
#include "core/app_error.h"
#include "core/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Fewer free ports than asked for, or a port that could not be tried at all.
class PortsUnavailable : public AppError {
public:
    using AppError::AppError;
};

// Every port of the ranges that Windows excludes from use; empty when netsh cannot be started, fails or
// does not answer within its limit.
QCoro::Task<QSet<int>> windowsExcludedTcpPorts();
// Lists excluded ranges with this command in place of the system's (tests drive it with a stand-in netsh).
void useExcludedPortsCommand(std::optional<ExcludedPortsCommand> command);

// `count` distinct free TCP ports from 49152 to 65535 in the order found, starting at a random one and
// skipping excluded ports, each proven free by an exclusive listen held while the others are sought.
// Throws PortsUnavailable when fewer are found; no socket stays open afterwards.
QCoro::Task<QList<int>> availableExpressPorts(int count);

// An object from each name, in order, to a free port: the ports an express build hands its product.
QCoro::Task<Json> expressFreePorts(QStringList names = {QStringLiteral("web"), QStringLiteral("api"), QStringLiteral("db"),
                                                       QStringLiteral("admin"), QStringLiteral("extra")});

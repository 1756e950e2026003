/*
 * Gives the netsh call whose table parseExcludedTcpPorts reads; the time limit keeps its default
 * from the struct.
 */
#include "platform/excluded_ports.h"

std::optional<ExcludedPortsCommand> excludedPortsCommand()
{
    return ExcludedPortsCommand{QStringLiteral("netsh"),
                                {QStringLiteral("interface"), QStringLiteral("ipv4"), QStringLiteral("show"),
                                 QStringLiteral("excludedportrange"), QStringLiteral("protocol=tcp")}};
}

#include "platform/excluded_ports.h"

// Reserved local ports here only steer the kernel's choice of ephemeral ports; a program may still bind them.
std::optional<ExcludedPortsCommand> excludedPortsCommand() { return std::nullopt; }

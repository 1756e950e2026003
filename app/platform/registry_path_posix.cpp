#include "platform/registry_path.h"

std::optional<std::u16string> registryPath() { return std::nullopt; }

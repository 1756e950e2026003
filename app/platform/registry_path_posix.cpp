#include "platform/registry_path.h"

std::vector<std::u16string> registryPathKeys() { return {}; }

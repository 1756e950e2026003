#pragma once

#include <string>
#include <vector>

// The registry keys whose "Path" values make the system's stored PATH, the machine's first, then the
// user's, as the "reg" command names them; none where the system has no registry.
std::vector<std::u16string> registryPathKeys();

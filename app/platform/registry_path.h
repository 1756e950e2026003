#pragma once

#include <optional>
#include <string>

// The PATH the system keeps in its registry: the machine's "Path" value, then the user's, each with
// its %variables% expanded from the program's own environment (an undefined one stays as written),
// joined by ";". Nothing where the system has no registry; a value that cannot be read is left out.
std::optional<std::u16string> registryPath();

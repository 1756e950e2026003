#include "platform/registry_path.h"

QStringList registryPathValues() { return {}; }

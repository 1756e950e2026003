#include "platform/registry_path.h"

std::vector<std::u16string> registryPathKeys()
{
    return {u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", u"HKCU\\Environment"};
}

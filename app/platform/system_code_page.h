#pragma once

#include <string>

// Output of a system command as text: the bytes are in the system's code page (the ANSI code page on
// Windows, the locale's encoding elsewhere).
std::u16string fromSystemCodePage(const std::string &bytes);

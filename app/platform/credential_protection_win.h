#pragma once

#include <optional>
#include <string>
#include <string_view>

// The Windows user's data protection, in plain Win32: bytes sealed here open only for the same user on
// the same machine, and only for this program.
namespace win {

std::optional<std::string> protectForUser(std::string_view plain);
// Nothing for bytes that another user or program sealed, or that were changed.
std::optional<std::string> unprotectForUser(std::string_view sealed);

} // namespace win

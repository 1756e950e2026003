/*
 * Seals and opens bytes with the data protection calls of Windows. Each function wraps its input
 * and the fixed entropy text in blobs, and takeBlob moves the system's output into a string. Both
 * directions must pass the same entropy, or what was sealed no longer opens.
 */
#include "platform/credential_protection_win.h"

#include <windows.h>

#include <dpapi.h>

namespace {

// Ties the sealed bytes to this program, on top of the user's own protection.
constexpr char entropyText[] = "trelk-helper-credential-v1";

// The blob only borrows the bytes, so the viewed memory must outlive the call that uses it.
DATA_BLOB blobOf(std::string_view bytes)
{
    DATA_BLOB blob;
    blob.cbData = DWORD(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.data()));
    return blob;
}

// Windows leaves freeing the output to the caller, with LocalFree; it may hold plain text, so it
// is wiped first.
std::string takeBlob(DATA_BLOB &out)
{
    std::string bytes(reinterpret_cast<const char *>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

} // namespace

namespace win {

std::optional<std::string> protectForUser(std::string_view plain)
{
    DATA_BLOB input = blobOf(plain);
    DATA_BLOB entropy = blobOf(std::string_view(entropyText, sizeof(entropyText) - 1));
    DATA_BLOB output{};
    if (!CryptProtectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        return std::nullopt;
    return takeBlob(output);
}

std::optional<std::string> unprotectForUser(std::string_view sealed)
{
    DATA_BLOB input = blobOf(sealed);
    DATA_BLOB entropy = blobOf(std::string_view(entropyText, sizeof(entropyText) - 1));
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        return std::nullopt;
    return takeBlob(output);
}

} // namespace win

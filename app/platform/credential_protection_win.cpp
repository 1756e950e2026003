#include "platform/credential_protection.h"

#include <windows.h>
#include <dpapi.h>

namespace {

// Ties the sealed bytes to this program, on top of the user's own protection.
constexpr char entropyText[] = "trelk-helper-credential-v1";

DATA_BLOB blobOf(const QByteArray &bytes)
{
    DATA_BLOB blob;
    blob.cbData = DWORD(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.constData()));
    return blob;
}

std::optional<QByteArray> takeBlob(DATA_BLOB &out)
{
    QByteArray bytes(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

} // namespace

std::optional<QByteArray> CredentialProtection::seal(const QByteArray &plain, bool)
{
    DATA_BLOB input = blobOf(plain);
    DATA_BLOB entropy = blobOf(QByteArray(entropyText));
    DATA_BLOB output{};
    if (!CryptProtectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        return std::nullopt;
    return takeBlob(output);
}

std::optional<QByteArray> CredentialProtection::unseal(const QByteArray &sealed)
{
    DATA_BLOB input = blobOf(sealed);
    DATA_BLOB entropy = blobOf(QByteArray(entropyText));
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        return std::nullopt;
    return takeBlob(output);
}

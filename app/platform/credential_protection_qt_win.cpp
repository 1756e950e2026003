/*
 * Hands each call to the Windows functions as a view of the Qt bytes and copies the string that
 * comes back into a QByteArray; an empty optional passes through as a failure.
 */
#include "platform/credential_protection.h"
#include "platform/credential_protection_win.h"

#include <windows.h>

namespace {

std::optional<QByteArray> toBytes(std::optional<std::string> bytes)
{
    if (!bytes)
        return std::nullopt;
    QByteArray copy(bytes->data(), qsizetype(bytes->size()));
    // After an unseal this string holds the plain credential, so it is wiped once copied.
    SecureZeroMemory(bytes->data(), bytes->size());
    return copy;
}

std::string_view viewOf(const QByteArray &bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

} // namespace

std::optional<QByteArray> CredentialProtection::seal(const QByteArray &plain, bool)
{
    return toBytes(win::protectForUser(viewOf(plain)));
}

std::optional<QByteArray> CredentialProtection::unseal(const QByteArray &sealed)
{
    return toBytes(win::unprotectForUser(viewOf(sealed)));
}

void CredentialProtection::prepare() {}

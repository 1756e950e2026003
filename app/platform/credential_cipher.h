#pragma once

#include <QByteArray>

#include <optional>

// AES-256-GCM for the credential protection of systems without the user's data protection. It lives in
// a library of its own beside the module (data/, app_cipher) that links OpenSSL's libcrypto, loaded with
// the first credential sealed or opened instead of with the module at start-up.
struct CredentialCipher {
    // The encrypted text followed by its tag; nothing when the cipher fails.
    std::optional<QByteArray> (*seal)(const QByteArray &key, const QByteArray &nonce, const QByteArray &associated,
                                      const QByteArray &plain, int tagLength);
    // The plain text; nothing when the key, the text or the tag do not match.
    std::optional<QByteArray> (*open)(const QByteArray &key, const QByteArray &nonce, const QByteArray &associated,
                                      const QByteArray &body, const QByteArray &tag);
};

inline constexpr char credentialCipherEntryName[] = "trelk_credential_cipher";
using CredentialCipherEntry = const CredentialCipher *(*)();

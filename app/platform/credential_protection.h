#pragma once

#include <QByteArray>

#include <optional>

// Seals credentials for the current user so that the preferences store never holds them in the clear.
// Windows: the user's data protection. Elsewhere: AES-256-GCM with a per-user key file readable by the owner only.
class CredentialProtection {
public:
    // Nullopt when protection is unavailable; the caller must then not store the value.
    // `nothingSealed`: no value sealed earlier is kept, so a key file that a crash left short may be made anew.
    static std::optional<QByteArray> seal(const QByteArray &plain, bool nothingSealed = false);
    // Nullopt when the bytes were not sealed by this user (or were tampered with).
    static std::optional<QByteArray> unseal(const QByteArray &sealed);
    // Loads what `unseal` needs on a worker thread, so that the first credential read at start-up finds
    // it ready or waits only for the rest. Nothing to load on Windows.
    static void prepare();
};

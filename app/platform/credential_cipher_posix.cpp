/*
 * Seals and opens byte arrays with AES-256-GCM through OpenSSL's EVP calls, offered as a table of
 * two functions behind one exported entry. Each call makes its own cipher context, and any failing
 * step yields nullopt instead of partial output.
 */
#include "platform/credential_cipher.h"

#include <openssl/evp.h>

namespace {

struct CipherContext {
    // May be null when allocation fails, so both users test it first; freeing null does nothing.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

const auto *uc(const QByteArray &bytes) { return reinterpret_cast<const unsigned char *>(bytes.constData()); }
auto *uc(QByteArray &bytes) { return reinterpret_cast<unsigned char *>(bytes.data()); }

// The key must hold 32 bytes and the nonce 12, OpenSSL's default for GCM. A nonce must not be used
// twice with one key. With a 16-byte tag, 20 bytes of text give 36.
std::optional<QByteArray> seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &associated,
                               const QByteArray &plain, int tagLength)
{
    CipherContext cipher;
    QByteArray body(plain.size(), Qt::Uninitialized);
    QByteArray tag(tagLength, Qt::Uninitialized);
    int length = 0;
    int tail = 0;
    if (!cipher.ctx || EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, uc(key), uc(nonce)) != 1
        || EVP_EncryptUpdate(cipher.ctx, nullptr, &length, uc(associated), int(associated.size())) != 1
        || EVP_EncryptUpdate(cipher.ctx, uc(body), &length, uc(plain), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(cipher.ctx, uc(body) + length, &tail) != 1
        || EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, tagLength, tag.data()) != 1)
        return std::nullopt;
    return body.append(tag);
}

std::optional<QByteArray> open(const QByteArray &key, const QByteArray &nonce, const QByteArray &associated,
                               const QByteArray &body, const QByteArray &tag)
{
    QByteArray plain(body.size(), Qt::Uninitialized);
    // A copy, because the control call takes a non-const pointer.
    QByteArray expected = tag;
    CipherContext cipher;
    int length = 0;
    int tail = 0;
    if (!cipher.ctx || EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, uc(key), uc(nonce)) != 1
        || EVP_DecryptUpdate(cipher.ctx, nullptr, &length, uc(associated), int(associated.size())) != 1
        || EVP_DecryptUpdate(cipher.ctx, uc(plain), &length, uc(body), int(body.size())) != 1
        || EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, int(expected.size()), expected.data()) != 1
        || EVP_DecryptFinal_ex(cipher.ctx, uc(plain) + length, &tail) != 1)
        return std::nullopt;
    return plain;
}

const CredentialCipher aesGcm{seal, open};

} // namespace

// The name must stay equal to credentialCipherEntryName.
extern "C" Q_DECL_EXPORT const CredentialCipher *trelk_credential_cipher() { return &aesGcm; }

#include "platform/credential_protection.h"

#include "core/detached.h"
#include "core/worker.h"
#include "platform/credential_cipher.h"
#include "platform/lazy_library.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int keyLength = 32;
constexpr int nonceLength = 12;
constexpr int tagLength = 16;
constexpr char associatedData[] = "trelk-helper-credential-v1";

QString keyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Trelk/credential.key");
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

enum class KeyFile { Missing, Broken, Read };

// The key, or why there is none: no file, or a file that is not a whole key of the owner's.
KeyFile readKey(const QByteArray &path, QByteArray &key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyFile::Missing : KeyFile::Broken;
    struct stat info {};
    QByteArray bytes(keyLength + 1, Qt::Uninitialized);
    const bool ownedByMe = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    const ssize_t got = ownedByMe ? ::read(fd, bytes.data(), bytes.size()) : -1;
    // Someone widened the permissions: the owner narrows them again.
    if (ownedByMe && (info.st_mode & (S_IRWXG | S_IRWXO)))
        (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    if (got != keyLength)
        return KeyFile::Broken;
    key = bytes.left(keyLength);
    return KeyFile::Read;
}

// Shorter than a key, as a crash while it was first written leaves it.
bool tooShort(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && info.st_size < keyLength;
}

// The key is written whole beside its place and then put there in one step, so a crash leaves either
// no key file or a whole one. `replace` puts it over a broken file; otherwise a key that another
// instance made meanwhile wins.
std::optional<QByteArray> createKey(const QByteArray &path, bool replace)
{
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // owner-only permissions
    if (fd < 0)
        return std::nullopt;
    const QByteArray key = randomBytes(keyLength);
    const bool written = ::write(fd, key.constData(), key.size()) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    const bool placed = written
        && (replace ? ::rename(temporary.constData(), path.constData()) == 0
                    : ::link(temporary.constData(), path.constData()) == 0);
    const int placeError = errno;
    ::unlink(temporary.constData()); // after a rename the name is gone already
    if (placed)
        return key;
    QByteArray existing;
    if (written && !replace && placeError == EEXIST && readKey(path, existing) == KeyFile::Read)
        return existing;
    return std::nullopt;
}

// The key is read or made once per run; a missing key is made only when sealing needs one, and a
// broken one only when the caller knows that nothing was sealed with it.
std::optional<QByteArray> userKey(bool create, bool renewBroken = false)
{
    static std::optional<QByteArray> cached;
    if (cached)
        return cached;
    const QString path = keyPath();
    const QByteArray nativePath = QFile::encodeName(path);
    QByteArray key;
    const KeyFile found = readKey(nativePath, key);
    if (found == KeyFile::Read)
        cached = key;
    else if (create && found == KeyFile::Missing && QDir().mkpath(QFileInfo(path).absolutePath()))
        cached = createKey(nativePath, false);
    else if (create && renewBroken && tooShort(nativePath))
        cached = createKey(nativePath, true);
    return cached;
}

// OpenSSL loads with the first credential, not with the module; nothing when it cannot load.
const CredentialCipher *cipher()
{
    static LazyLibrary library(QStringLiteral("app_cipher"), QStringLiteral("библиотеку шифрования"));
    const LazyLibrary::Entry entry = library.resolve(credentialCipherEntryName);
    return entry.function ? reinterpret_cast<CredentialCipherEntry>(entry.function)() : nullptr;
}

const QByteArray &associated()
{
    static const QByteArray bytes(associatedData);
    return bytes;
}

} // namespace

std::optional<QByteArray> CredentialProtection::seal(const QByteArray &plain, bool nothingSealed)
{
    const auto key = userKey(true, nothingSealed);
    const CredentialCipher *aes = key ? cipher() : nullptr;
    if (!aes)
        return std::nullopt;
    const QByteArray nonce = randomBytes(nonceLength);
    const auto sealed = aes->seal(*key, nonce, associated(), plain, tagLength);
    if (!sealed)
        return std::nullopt;
    return QByteArray(nonce + *sealed);
}

std::optional<QByteArray> CredentialProtection::unseal(const QByteArray &sealed)
{
    if (sealed.size() < nonceLength + tagLength)
        return std::nullopt;
    const auto key = userKey(false);
    const CredentialCipher *aes = key ? cipher() : nullptr;
    if (!aes)
        return std::nullopt;
    const QByteArray nonce = sealed.left(nonceLength);
    const QByteArray tag = sealed.right(tagLength);
    const QByteArray body = sealed.mid(nonceLength, sealed.size() - nonceLength - tagLength);
    return aes->open(*key, nonce, associated(), body, tag);
}

void CredentialProtection::prepare()
{
    runDetached(onWorker([] { (void)cipher(); }), "credential cipher load");
}

/*
 * Reads a file through one handle: the path is opened as itself, kindOfHandle sorts out what it
 * is, and the bytes are read up to the end or just past the cap. Type, stamp and bytes thus come
 * from the same file even if the path is replaced meanwhile. stampOf opens and sorts in the same
 * way.
 */
#include "platform/file_access.h"

#include <windows.h>

namespace fileaccess {

namespace {

// A reparse point (a link, a junction) is opened as itself and refused; only a disk file is read.
HANDLE openOwn(const QString &path)
{
    // The share modes let other programs write, rename or delete the file while it is open here.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is reported as NotRegular and
    // not as a failed open.
    return CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Stamp stampFrom(const BY_HANDLE_FILE_INFORMATION &info)
{
    return Stamp{qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
                 qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100,
                 (quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^ (quint64(info.dwVolumeSerialNumber) << 40)};
}

// Missing, Link, NotRegular or Read (the handle is a plain disk file).
Outcome kindOfHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info)
{
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
        return Outcome::NotRegular;
    // This comes before the folder check because a junction carries both attributes and must count
    // as a Link.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Outcome::Link;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Outcome::NotRegular;
    return Outcome::Read;
}

} // namespace

ReadResult readRegular(const QString &path, qint64 cap)
{
    ReadResult result;
    const HANDLE handle = openOwn(path);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        result.outcome = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Outcome::Missing : Outcome::Failed;
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // From here the outcome is already Read, so every failure below has to overwrite it.
    result.outcome = kindOfHandle(handle, info);
    if (result.outcome != Outcome::Read) {
        CloseHandle(handle);
        return result;
    }
    result.stamp = stampFrom(info);
    if (result.stamp.size > cap) {
        CloseHandle(handle);
        result.outcome = Outcome::TooBig;
        return result;
    }
    // The extra byte lets the end show without growing the buffer: 100 bytes fill 100 of 101, and
    // the next read gives 0.
    result.bytes.resize(qsizetype(result.stamp.size) + 1);
    qint64 have = 0;
    for (;;) {
        if (have == result.bytes.size()) {
            if (have > cap)
                break;
            // With a cap of 10000, a full buffer of 101 grows to 4298 and then to 10001, where one
            // byte past the cap ends the loop.
            result.bytes.resize(qsizetype(qMin<qint64>(cap + 1, have * 2 + 4096)));
        }
        DWORD got = 0;
        // ReadFile takes its count as a DWORD, so one call asks for at most 1 GiB and the loop
        // fetches the rest.
        const DWORD want = DWORD(qMin<qint64>(result.bytes.size() - have, 1 << 30));
        if (!ReadFile(handle, result.bytes.data() + have, want, &got, nullptr)) {
            CloseHandle(handle);
            result.bytes.clear();
            result.outcome = Outcome::Failed;
            return result;
        }
        if (got == 0)
            break;
        have += got;
    }
    CloseHandle(handle);
    if (have > cap) {
        result.bytes.clear();
        result.outcome = Outcome::TooBig;
        return result;
    }
    result.bytes.truncate(qsizetype(have));
    result.stamp.size = have;
    return result;
}

Stamp stampOf(const QString &path)
{
    const HANDLE handle = openOwn(path);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = kindOfHandle(handle, info) == Outcome::Read;
    CloseHandle(handle);
    return plain ? stampFrom(info) : Stamp{};
}

} // namespace fileaccess

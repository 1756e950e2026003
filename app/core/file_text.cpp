/*
 * Reads a file whole, or replaces it through QSaveFile, with the throwing variants turning a false
 * result into FileError.
 */
#include "core/file_text.h"

#include "core/app_error.h"

#include <QFile>
#include <QSaveFile>

QString readFileText(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one give the same result here.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool replaceFile(const QString &path, const QByteArray &bytes) { return replaceFileIf(path, bytes, {}); }

bool replaceFileIf(const QString &path, const QByteArray &bytes, const std::function<bool()> &stillDue)
{
    // An uncommitted QSaveFile is discarded, the old file untouched.
    QSaveFile file(path);
    // The chain stops at the first failure, so stillDue is asked only after a full write, and
    // commit comes last. An empty stillDue counts as agreement.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && (!stillDue || stillDue())
           && file.commit();
}

void replaceFileOrThrow(const QString &path, const QByteArray &bytes)
{
    if (!replaceFile(path, bytes))
        throw FileError::notWritten(path);
}

void replaceOwnerOnlyFileOrThrow(const QString &path, const QByteArray &bytes)
{
    // The permissions go on the temporary file before anything is written to it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError::notWritten(path);
}

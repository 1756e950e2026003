#pragma once

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>

#include <string>

#include "test_env.h"

namespace testfiles {

// Writes `bytes` to `path` (made executable if asked), making its folders first. Quiet when the
// file cannot be made: some tests ask for names the file system refuses.
inline void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// The file's text; empty when it cannot be read.
inline QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The SHA-256 of `bytes` in lowercase hex, as the platform and the task's revision write it.
inline std::string sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// `relative` inside the folder `dir`.
inline QString pathIn(const QString &dir, const QString &relative) { return dir + QLatin1Char('/') + relative; }

// A file of the tests' own data, by its path under tests/fixtures/; empty when missing.
inline QString fixture(const QString &relative)
{
    return readAll(testenv::testDataDir() + QStringLiteral("/fixtures/") + relative);
}

} // namespace testfiles

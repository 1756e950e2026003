#pragma once

#include <QFileDevice>
#include <QString>

#include <memory>

class QByteArray;
class QIODevice;

// Reading and writing zip archives through QuaZip, which lives in a library of its own beside the module
// (data/, app_zip) loaded with the first archive instead of with the module at start-up. The library
// only walks and packs; every check of what an archive holds stays in the module (files_zip.cpp). Its
// calls never throw: a failure is false, -1 or nothing.

struct ZipEntryInfo {
    QString name;
    quint64 packed = 0;
    quint64 unpacked = 0;
    quint32 crc = 0;
    QFileDevice::Permissions permissions;
};

// The entries of an open archive, in the order of its central directory.
class ZipReader {
public:
    virtual ~ZipReader() = default;
    // -1 when the directory was not read.
    virtual qsizetype count() = 0;
    // To the first or the next entry; false past the last one or on an error (ok() tells which).
    virtual bool first() = 0;
    virtual bool next() = 0;
    virtual bool current(ZipEntryInfo &info) = 0;
    // The current entry's unpacked bytes: open, read until 0 (-1 on an error), close, which is true
    // when the whole entry came through with its checksum matching.
    virtual bool open() = 0;
    virtual qint64 read(char *data, qint64 size) = 0;
    virtual bool close() = 0;
    // No error so far on the archive.
    virtual bool ok() = 0;
};

// A new archive written into a device, its entries one by one.
class ZipWriter {
public:
    virtual ~ZipWriter() = default;
    // `externalAttributes` as stored (a Unix mode in the upper 16 bits).
    virtual bool add(const QString &name, quint32 externalAttributes, const QByteArray &content) = 0;
    // Writes the directory; true when the whole archive was written.
    virtual bool finish() = 0;
};

class ZipCodec {
public:
    // Nothing when the device holds no readable archive.
    virtual std::unique_ptr<ZipReader> reader(QIODevice *device) const = 0;
    // `hostSystem` as the archive records it (3: Unix, so that the attributes' mode is read as one).
    virtual std::unique_ptr<ZipWriter> writer(QIODevice *device, int hostSystem) const = 0;

protected:
    ~ZipCodec() = default;
};

inline constexpr char zipCodecEntryName[] = "trelk_zip_codec";
using ZipCodecEntry = const ZipCodec *(*)();

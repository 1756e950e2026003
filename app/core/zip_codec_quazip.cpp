/*
 * Reads and writes ZIP archives on a QIODevice through QuaZip, behind the ZipCodec interface that
 * one exported C function hands out. The codec itself holds no state; a reader or writer owns its
 * own QuaZip handle and is returned only once the archive has opened, with null on failure. A
 * reader works as a cursor: first or next selects an entry, then current, open, read and close act
 * on it.
 */
#include "core/zip_codec.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QByteArray>

namespace {

class QuaZipReader final : public ZipReader {
public:
    explicit QuaZipReader(QIODevice *device) : _zip(device) {}
    bool start() { return _zip.open(QuaZip::mdUnzip); }

    qsizetype count() override { return _zip.getEntriesCount(); }
    bool first() override { return _zip.goToFirstFile(); }
    bool next() override { return _zip.goToNextFile(); }
    bool current(ZipEntryInfo &info) override
    {
        QuaZipFileInfo64 read;
        if (!_zip.getCurrentFileInfo(&read))
            return false;
        // Filled by position, so the order here must match the fields of ZipEntryInfo.
        info = {read.name, read.compressedSize, read.uncompressedSize, read.crc, read.getPermissions()};
        return true;
    }
    bool open() override
    {
        _entry = std::make_unique<QuaZipFile>(&_zip);
        return _entry->open(QIODevice::ReadOnly);
    }
    qint64 read(char *data, qint64 size) override { return _entry ? _entry->read(data, size) : -1; }
    bool close() override
    {
        if (!_entry)
            return false;
        _entry->close();
        // Asked after the close, because that is when a CRC mismatch of a fully read entry is
        // reported.
        const bool whole = _entry->getZipError() == UNZ_OK;
        _entry.reset();
        return whole;
    }
    // After next returns false, this tells the end of the archive (still UNZ_OK) from a failure.
    bool ok() override { return _zip.getZipError() == UNZ_OK; }

private:
    QuaZip _zip;
    // Holds a pointer to _zip, so it is declared after it and destroyed first.
    std::unique_ptr<QuaZipFile> _entry;
};

class QuaZipWriter final : public ZipWriter {
public:
    QuaZipWriter(QIODevice *device, int hostSystem) : _zip(device) { _zip.setOsCode(uint(hostSystem)); }
    bool start() { return _zip.open(QuaZip::mdCreate); }

    bool add(const QString &name, quint32 externalAttributes, const QByteArray &content) override
    {
        QuaZipNewInfo info(name);
        info.externalAttr = externalAttributes;
        QuaZipFile entry(&_zip);
        if (!entry.open(QIODevice::WriteOnly, info) || entry.write(content) != content.size())
            return false;
        entry.close();
        return entry.getZipError() == ZIP_OK;
    }
    bool finish() override
    {
        // Closing writes the central directory, so the result is known only afterwards.
        _zip.close();
        return _zip.getZipError() == ZIP_OK;
    }

private:
    QuaZip _zip;
};

class QuaZipCodec final : public ZipCodec {
public:
    std::unique_ptr<ZipReader> reader(QIODevice *device) const override
    {
        auto reader = std::make_unique<QuaZipReader>(device);
        if (!reader->start())
            return nullptr;
        return reader;
    }
    std::unique_ptr<ZipWriter> writer(QIODevice *device, int hostSystem) const override
    {
        auto writer = std::make_unique<QuaZipWriter>(device, hostSystem);
        if (!writer->start())
            return nullptr;
        return writer;
    }
};

const QuaZipCodec codec;

} // namespace

extern "C" Q_DECL_EXPORT const ZipCodec *trelk_zip_codec() { return &codec; }

/*
 * Edits and measures WAV files by walking their RIFF chunks. Each walk starts at byte 12, behind
 * the RIFF and WAVE marks, and steps over eight header bytes, the chunk's size and a pad byte
 * after an odd size. It notes where the format and the samples lie; the checks after the walk
 * decide whether the file is one the function handles, and only then are bytes changed or samples
 * read. Chunk sizes come from the file, so they are widened to 64 bits and compared with the real
 * length before use.
 */
#include "services/meetings/wav_tools.h"

#include "core/app_error.h"
#include "core/files.h"

#include <QDir>

#include <chrono>
#include <exception>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

constexpr qint64 headLimit = 65536;
constexpr qint64 sampleLimit = 262144;

// None of these four checks the range: the caller makes sure that the two or four bytes at `at`
// exist.
quint16 u16(const QByteArray &bytes, qint64 at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }
quint32 u32(const QByteArray &bytes, qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }
void put16(QByteArray &bytes, qint64 at, quint16 value) { qToLittleEndian(value, bytes.data() + at); }
void put32(QByteArray &bytes, qint64 at, quint32 value) { qToLittleEndian(value, bytes.data() + at); }

} // namespace

bool looksLikeNotFloat(const QByteArray &bytes)
{
    // Fewer than 64 whole values, 256 bytes, are too few to judge; up to three bytes left over are
    // ignored.
    const qint64 count = bytes.size() / 4;
    if (count < 64)
        return false;
    qint64 plausible = 0;
    for (qint64 i = 0; i < count; ++i) {
        const quint32 raw = u32(bytes, i * 4);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        const float magnitude = std::fabs(value);
        // Two 16-bit samples of 1000 side by side read as 0x03E803E8, a float near 1e-36, and fall
        // below the lower bound. Exact zeros count as plausible, so pure silence never passes for
        // mislabeled integers.
        if (std::isfinite(value) && magnitude <= 1.0f && (value == 0.0f || magnitude > 0.0000001f))
            ++plausible;
    }
    // Exactly half is not enough: of 64 values, 31 plausible ones give true and 32 give false.
    return double(plausible) < double(count) * 0.5;
}

bool repairMislabeledWav(const QString &file)
{
    // The recording is read whole, never through a link, and rewritten in one rename when repaired.
    QByteArray wav;
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(file, files::Cap::audio);
        if (!bytes)
            return false;
        wav = *bytes;
    } catch (const std::exception &) {
        return false;
    }
    if (wav.size() < 64)
        return false;
    const qint64 length = wav.size();
    const QByteArray head = wav.left(std::min(length, headLimit));
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;

    qint64 fmtOffset = -1;
    qint64 fmtSize = 0;
    qint64 dataOffset = -1;
    qint64 dataSize = 0;
    for (qint64 at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(at, 4);
        const qint64 size = u32(head, at + 4);
        if (id == "fmt ") {
            fmtOffset = at + 8;
            fmtSize = size;
        } else if (id == "data") {
            dataOffset = at + 8;
            dataSize = size;
            break;
        }
        at += 8 + size + (size % 2);
    }
    // The walk stops at "data", so a format chunk behind the samples counts as absent, as does one
    // cut off by the head.
    if (dataOffset < 0 || fmtOffset < 0 || fmtSize < 16 || fmtOffset + fmtSize > head.size())
        return false;
    const quint16 tag = u16(head, fmtOffset);
    // An extensible header keeps its real format code in the first bytes of the subformat, at
    // offset 24, and needs the full 40 bytes for it.
    const bool extensible = tag == 65534 && fmtSize >= 40;
    const quint16 format = extensible ? u16(head, fmtOffset + 24) : tag;
    if (format != 3 || u16(head, fmtOffset + 14) != 32)
        return false;

    qint64 audio = length - dataOffset;
    // A size of zero means the rest of the file, and a size beyond its end is cut to what is
    // there.
    if (dataSize != 0)
        audio = std::min(audio, dataSize);
    if (audio < 1024)
        return false;
    const qint64 sampleLength = std::min(audio, sampleLimit) / 4 * 4;
    // Taken from the middle and kept a multiple of four from the first sample, so the floats are
    // read on their own borders. With 1,000,000 bytes of audio the sample is 262144 long and
    // starts 368928 bytes in.
    const qint64 sampleStart = dataOffset + (audio - sampleLength) / 2 / 4 * 4;
    if (!looksLikeNotFloat(wav.mid(sampleStart, sampleLength)))
        return false;

    // The new body is as long as the part it replaces, so the samples do not move; format bytes
    // beyond the 40th stay as they were.
    const qint64 bodySize = std::min<qint64>(fmtSize, 40);
    QByteArray body(bodySize, '\0');
    if (extensible)
        std::memcpy(body.data() + 16, head.constData() + fmtOffset + 16, 24);
    put16(body, 0, extensible ? 65534 : 1);
    put16(body, 2, 1);
    put32(body, 4, 16000);
    // 16000 samples of 2 bytes in one channel: 32000 bytes a second, a block of 2.
    put32(body, 8, 32000);
    put16(body, 12, 2);
    put16(body, 14, 16);
    if (extensible) {
        put16(body, 18, 16);
        put32(body, 20, 4);
        put16(body, 24, 1);
    }
    wav.replace(fmtOffset, body.size(), body);
    return files::replace(file, wav);
}

qint64 wavDurationOf(qint64 fileSize, const QByteArray &head)
{
    if (fileSize <= 44 || head.size() < 32 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return 0;
    qint64 byteRate = 0;
    qint64 dataOffset = -1;
    qint64 dataSize = 0;
    for (qint64 at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(at, 4);
        const quint32 size = u32(head, at + 4);
        if (id == "fmt " && at + 24 <= head.size()) {
            byteRate = u32(head, at + 16);
            if (byteRate < 1)
                byteRate = qint64(u16(head, at + 10)) * u32(head, at + 12) * (u16(head, at + 22) / 8);
        }
        if (id == "data") {
            dataOffset = at + 8;
            dataSize = size;
            break;
        }
        if (size == 0)
            break;
        at += 8 + qint64(size) + (size & 1);
    }
    // In the canonical layout the format chunk starts at byte 12, which puts the byte rate at 28
    // and the samples at 44.
    if (byteRate < 1)
        byteRate = u32(head, 28);
    if (byteRate < 1)
        return 0;
    if (dataOffset < 0)
        dataOffset = 44;
    if (dataSize < 1 || dataOffset + dataSize > fileSize)
        dataSize = fileSize - dataOffset;
    if (dataSize <= 0)
        return 0;
    // Multiplied first to keep the milliseconds: 48000 bytes at 32000 a second give 1500, not
    // 1000.
    return dataSize * 1000 / byteRate;
}

qint64 wavDuration(const QString &path)
{
    try {
        // The header and the file's size say it all: the samples are never read.
        const files::Start start = files::readStart(path, 4096);
        return wavDurationOf(start.size, start.bytes);
    } catch (const std::exception &) {
        return 0;
    }
}

namespace {

// The whole file when it starts as a RIFF/WAVE file of at least a canonical header's length.
std::optional<QByteArray> wholeWav(const QString &file)
{
    try {
        std::optional<QByteArray> bytes = files::readIfAny(file, files::Cap::audio);
        if (!bytes || bytes->size() < 44 || !bytes->startsWith("RIFF") || bytes->mid(8, 4) != "WAVE")
            return std::nullopt;
        return bytes;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> wavWithTrailingSilence(const QString &file)
{
    std::optional<QByteArray> read = wholeWav(file);
    if (!read)
        return std::nullopt;
    QByteArray wav = std::move(*read);
    const qint64 length = wav.size();
    quint32 rate = 0;
    quint32 byteRate = 0;
    quint16 blockAlign = 0;
    quint16 channels = 0;
    quint16 bits = 0;
    qint64 dataHeader = -1;
    qint64 dataSize = 0;
    for (qint64 at = 12; at + 8 <= length;) {
        const QByteArray id = wav.mid(at, 4);
        const qint64 size = u32(wav, at + 4);
        if (id == "fmt " && at + 24 <= length) {
            const quint16 tag = u16(wav, at + 8);
            if (tag != 1 && tag != 3 && tag != 65534)
                return std::nullopt;
            channels = u16(wav, at + 10);
            rate = u32(wav, at + 12);
            byteRate = u32(wav, at + 16);
            blockAlign = u16(wav, at + 20);
            bits = u16(wav, at + 22);
        } else if (id == "data") {
            dataHeader = at;
            dataSize = size;
        }
        at += 8 + size + (size % 2);
    }
    // The samples must end exactly at the file's end, or silence appended there would land behind
    // another chunk. A pad byte after an odd size fails this too.
    if (rate == 0 || dataHeader < 0 || dataHeader + 8 + dataSize != length)
        return std::nullopt;
    // The second of silence is sized from the rate and the block, never from the byte rate alone: a
    // header whose fields disagree would make it any size.
    if (blockAlign == 0 || blockAlign != qint64(channels) * ((bits + 7) / 8))
        throw AppError(QStringLiteral("Заголовок WAV противоречив: размер блока не равен числу каналов × байтам отсчёта"));
    if (qint64(byteRate) != qint64(rate) * blockAlign)
        throw AppError(QStringLiteral("Заголовок WAV противоречив: байт в секунду не равно частоте × размеру блока"));
    const qint64 silence = qint64(rate) * blockAlign;
    if (dataSize + silence > 0xFFFFFFFFLL)
        return std::nullopt;
    wav.append(QByteArray(silence, '\0'));
    // Both sizes grow with the silence; a reader that goes by them would otherwise stop before it.
    put32(wav, 4, quint32(wav.size() - 8));
    put32(wav, dataHeader + 4, quint32(dataSize + silence));
    const QString copy = QDir(QDir::tempPath()).filePath(
        QStringLiteral("trelk_helper_pad_%1.wav")
            .arg(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
    if (!files::replace(copy, wav))
        return std::nullopt;
    return copy;
}

std::optional<double> wavPeakLevel(const QString &file)
{
    const std::optional<QByteArray> read = wholeWav(file);
    if (!read)
        return std::nullopt;
    const QByteArray &wav = *read;
    const qint64 length = wav.size();
    int format = -1;
    int bits = 0;
    qint64 dataOffset = -1;
    qint64 dataSize = 0;
    for (qint64 at = 12; at + 8 <= length;) {
        const QByteArray id = wav.mid(at, 4);
        const qint64 size = u32(wav, at + 4);
        if (id == "fmt " && at + 24 <= length) {
            format = u16(wav, at + 8);
            bits = u16(wav, at + 22);
            if (format == 65534 && size >= 26 && at + 8 + 26 <= length)
                format = u16(wav, at + 8 + 24);
        } else if (id == "data") {
            dataOffset = at + 8;
            dataSize = size;
        }
        at += 8 + size + (size % 2);
    }
    if (format != 1 || bits != 16 || dataOffset < 0)
        return std::nullopt;
    const qint64 end = dataSize > 0 && dataOffset + dataSize <= length ? dataOffset + dataSize : length;
    int peak = 0;
    // All channels count together and an odd last byte is left out. Widening to int lets -32768
    // become 32768, so full scale gives exactly 1.0; a peak of 16384 gives 0.5 and no samples give
    // 0.
    for (qint64 at = dataOffset; at + 2 <= end; at += 2)
        peak = std::max(peak, std::abs(int(qint16(u16(wav, at)))));
    return peak / 32768.0;
}

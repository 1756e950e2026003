/*
 * Checks the WAV helpers, which repair a wrong float header, pad with silence, measure the peak
 * and work out the playing time, on files built byte by byte. The builders return a file as bytes,
 * write() puts it in the test's own temporary folder, the helper runs on a worker while
 * testenv::await waits, and read() fetches the file again for comparison. The plausibility and
 * duration tables call their functions straight on bytes. Fixed offsets in the tests rest on the
 * plain 44-byte header: sizes at 4 and 40, format fields from 20, samples from 44.
 */
#include "core/app_error.h"
#include "core/worker.h"
#include "services/meetings/wav_tools.h"

#include "hostile_files.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace {

// Little-endian whatever the host, as RIFF fields are. The array gets its size first because
// qToLittleEndian writes in place: le16(65534) gives the bytes FE FF.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// Copies the bits of each float into an integer and writes that little-endian: 0.25f, bits
// 3E800000, goes out as 00 00 80 3E.
QByteArray floats(const QList<float> &values)
{
    QByteArray out;
    for (float v : values) {
        quint32 raw;
        std::memcpy(&raw, &v, 4);
        out += le32(raw);
    }
    return out;
}

// A RIFF/WAVE file whose header says 32-bit float (plain or extensible) over the given samples.
QByteArray floatWav(const QByteArray &samples, bool extensible = false)
{
    // The header claims stereo at 48,000 Hz: 2 channels × 4 bytes make a block of 8, and 48,000 ×
    // 8 gives the byte rate 384,000. A repair has to change all of these fields, not the tag
    // alone.
    QByteArray fmt = le16(extensible ? 65534 : 3) + le16(2) + le32(48000) + le32(384000) + le16(8) + le16(32);
    if (extensible)
        fmt += le16(22) + le16(32) + le32(3) + le16(3) + QByteArray("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // The inner parentheses are needed because two bare string literals cannot be added; le32
    // makes the sum a QByteArray first. The RIFF size counts from "WAVE" on, so it is the file
    // size less 8.
    const QByteArray body = "WAVE" + ("fmt " + le32(quint32(fmt.size())) + fmt) + "data" + le32(quint32(samples.size())) + samples;
    return "RIFF" + le32(quint32(body.size())) + body;
}

// 16-bit integer samples of a quiet tone, which read as floats are mostly tiny or out of range.
QByteArray integerSamples(int bytes)
{
    // The values jump about between -15000 and 14999, starting -15000, -7081, 838. Whole samples
    // are added until there are enough bytes, then the end is cut, so an odd count such as 1023
    // leaves half a sample last.
    QByteArray out;
    for (int i = 0; out.size() < bytes; ++i)
        out += le16(quint16(qint16((i * 7919) % 30000 - 15000)));
    return out.left(bytes);
}

// A RIFF/WAVE file of integer PCM (or another tag) with its "data" chunk and, after it, `trailer` (a
// further chunk); `declared` stands in the data size field when given.
QByteArray pcmWav(quint16 tag, quint16 bits, const QByteArray &samples, const QByteArray &trailer = {},
                  std::optional<quint32> declared = std::nullopt)
{
    // One channel, so a block is one sample: 24 bits give 3 bytes and a byte rate of 16,000 × 3 =
    // 48,000. That rate is also the number of bytes in a second of silence, which the padding
    // table counts on.
    const quint16 align = quint16(bits / 8);
    const QByteArray fmt = le16(tag) + le16(1) + le32(16000) + le32(16000u * align) + le16(align) + le16(bits);
    // Only the data size can be made to lie through `declared`; the RIFF size counts the bytes
    // really there, the trailer included.
    const QByteArray body = "WAVE" + ("fmt " + le32(quint32(fmt.size())) + fmt) + "data"
                            + le32(declared.value_or(quint32(samples.size()))) + samples + trailer;
    return "RIFF" + le32(quint32(body.size())) + body;
}

QByteArray samples16(const QList<int> &values)
{
    QByteArray out;
    for (int v : values)
        out += le16(quint16(qint16(v)));
    return out;
}

// The WAV with a 32-bit field of its canonical format chunk replaced (28: byte rate, 32: block align
// with the bits after it).
QByteArray withField(QByteArray wav, int at, quint32 value)
{
    // The array came by value, so the caller's bytes stay as they were. Writing four bytes at 32
    // covers two 16-bit fields: 4 | (16 << 16) sets a block align of 4 and keeps 16 bits.
    qToLittleEndian(value, wav.data() + at);
    return wav;
}

QString write(const QTemporaryDir &dir, const QByteArray &bytes)
{
    // One fixed name for each folder, so a second write in the same test replaces the first file.
    // QFile closes on return, and the bytes are out before a worker opens the path.
    const QString path = dir.filePath(QStringLiteral("r.wav"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

// The repair reads and writes the file: on a worker, as its callers run it.
bool repairOnWorker(const QString &path)
{
    // An await that ends without a value counts as "not repaired".
    return testenv::await(onWorker([path] { return repairMislabeledWav(path); })).value_or(false);
}

qint64 durationOnWorker(const QString &path)
{
    // The fallback is -1 because 0 is a real answer: a path that is no WAV has a duration of 0,
    // and a missing result must not pass for it.
    return testenv::await(onWorker([path] { return wavDuration(path); })).value_or(-1);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace


// Each test is a private slot; one ending in _data fills the table for its namesake, which Qt Test
// runs once for each row. The class has no fields, so no test hands anything to the next.
class TestWavTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mislabeledHeaderIsRewritten()
    {
        QTemporaryDir dir;
        const QByteArray samples = integerSamples(8000);
        const QString path = write(dir, floatWav(samples));
        QVERIFY(repairOnWorker(path));
        const QByteArray after = read(path);
        QCOMPARE(after.size(), floatWav(samples).size());
        const QByteArray fmt = after.mid(20, 16);
        // 2 channels, 48,000 Hz and 32 bits become 1, 16,000 and 16, with a block of 2 and a byte
        // rate of 32,000. The chunk keeps its 16 bytes, so the samples still begin at 44 and both
        // size fields stay right.
        QCOMPARE(fmt, le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16));
        QCOMPARE(after.mid(44), samples);
        QCOMPARE(after.left(20), floatWav(samples).left(20));
        // The header now says integer, so a second repair must report that it did nothing.
        QVERIFY(!repairOnWorker(path));
    }

    void realFloatsAreLeftAlone()
    {
        QTemporaryDir dir;
        QList<float> values;
        // The values run from -100/120 to 99/120, inside ±1 as real float audio is. The header
        // tells the truth here, and the file has to stay the same to the byte.
        for (int i = 0; i < 4000; ++i)
            values << float((i % 200) - 100) / 120.0f;
        const QByteArray original = floatWav(floats(values));
        const QString path = write(dir, original);
        QVERIFY(!repairOnWorker(path));
        QCOMPARE(read(path), original);
    }

    void extensibleHeader()
    {
        QTemporaryDir dir;
        const QByteArray original = floatWav(integerSamples(4096), true);
        const QString path = write(dir, original);
        QVERIFY(repairOnWorker(path));
        // The extensible format chunk has 40 bytes: the 16 common ones, the extension size at 16,
        // valid bits at 18, the channel mask at 20 and the sub-format from 24. The tag stays
        // 65534; the integer format is told by the sub-format's first two bytes.
        const QByteArray fmt = read(path).mid(20, 40);
        QCOMPARE(fmt.left(16), le16(65534) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16));
        QCOMPARE(fmt.mid(16, 2), le16(22));
        QCOMPARE(fmt.mid(18, 2), le16(16));
        QCOMPARE(fmt.mid(20, 4), le32(4));
        QCOMPARE(fmt.mid(24, 2), le16(1));
        // The other 14 bytes of the sub-format are kept from the input; only its leading code goes
        // from 3 to 1.
        QCOMPARE(fmt.mid(26), original.mid(20 + 26, 14));
    }

    void tooLittleAudio_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("repaired");
        // The limit is on sample bytes, not file size: both rows hold the same wrong header, and
        // one byte more makes the repair go ahead.
        QTest::newRow("1,023 bytes") << 1023 << false;
        QTest::newRow("1,024 bytes") << 1024 << true;
    }
    void tooLittleAudio()
    {
        QFETCH(int, bytes);
        QFETCH(bool, repaired);
        QTemporaryDir dir;
        QCOMPARE(repairOnWorker(write(dir, floatWav(integerSamples(bytes)))), repaired);
    }

    void notAWav()
    {
        QTemporaryDir dir;
        QVERIFY(!repairOnWorker(write(dir, QByteArray(100, 'x'))));
        // Cut at 40, the file ends right after the word "data", before its size field, so a reader
        // must check the length before it takes the size.
        QVERIFY(!repairOnWorker(write(dir, floatWav(QByteArray()).left(40))));
        QVERIFY(!repairOnWorker(dir.filePath(QStringLiteral("missing.wav"))));
    }

    void plausibleFloats_data()
    {
        QTest::addColumn<int>("plausible");
        QTest::addColumn<int>("implausible");
        QTest::addColumn<bool>("notFloat");
        // Two rules meet here: fewer than 64 values give no verdict, however odd they are, and
        // from 64 on fewer than half must be plausible. 31 of 64 is below half, 32 is not.
        QTest::newRow("63 values") << 0 << 63 << false;
        QTest::newRow("31 of 64 plausible") << 31 << 33 << true;
        QTest::newRow("32 of 64 plausible") << 32 << 32 << false;
    }
    void plausibleFloats()
    {
        QFETCH(int, plausible);
        QFETCH(int, implausible);
        QFETCH(bool, notFloat);
        QList<float> values;
        // Exact zeros count as plausible, since silence is full of them; 3.0 is too loud and 1e-9
        // too small to be believed.
        for (int i = 0; i < plausible; ++i)
            values << (i % 2 ? 0.0f : 0.25f);
        for (int i = 0; i < implausible; ++i)
            values << (i % 2 ? 3.0f : 1e-9f);
        // The two stray bytes are no whole float and must not count: 63 values with them are still
        // 63.
        QCOMPARE(looksLikeNotFloat(floats(values) + "xy"), notFloat);
    }

    // A recording path where something else stands: the repair and the timing settle at once, take nothing
    // from outside and leave what the link points at as it was.
    void hostileRecordings_data()
    {
        QTest::addColumn<hostile::Shape>("shape");
        for (const hostile::Shape shape : {hostile::Shape::linkOutside, hostile::Shape::linkDangling, hostile::Shape::pipe,
                                           hostile::Shape::folder})
            QTest::newRow(hostile::nameOf(shape)) << shape;
    }

    void hostileRecordings()
    {
        QFETCH(hostile::Shape, shape);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in/answer.wav"));
        const hostile::Planted planted = hostile::plant(shape, path, 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!repairOnWorker(path));
        QCOMPARE(durationOnWorker(path), qint64(0));
        // Opening a pipe that has no writer can block for good, so the elapsed time is part of the
        // result.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        if (shape == hostile::Shape::linkOutside) {
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(read(hostile::outsideTarget(QFileInfo(path).absolutePath())), QByteArray("outside the folder\n"));
        }
    }

    // A repaired recording is replaced in one rename: a link in its place goes, what it pointed at stays.
    void repairNeverWritesThroughALink()
    {
        QTemporaryDir dir;
        const QString real = write(dir, floatWav(integerSamples(8000)));
        const QString linked = dir.filePath(QStringLiteral("linked.wav"));
        QVERIFY(QFile::link(real, linked));
        const QByteArray before = read(real);
        // The target has a wrong header and enough samples to be repaired, so the refusal comes
        // from the link alone. The bytes behind it are compared because opening a link for writing
        // would reach them.
        QVERIFY(!repairOnWorker(linked));
        QCOMPARE(read(real), before);
    }

    // One second of silence after the samples, in a temporary copy; the input stays as it was.
    void padding_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<int>("added"); // -1: no copy
        QTest::addColumn<QString>("refused");
        const QByteArray tone = samples16({1000, -1000, 500, -500});
        const QString byteRate = QStringLiteral("Заголовок WAV противоречив: байт в секунду не равно частоте × размеру блока");
        const QString blockAlign = QStringLiteral("Заголовок WAV противоречив: размер блока не равен числу каналов × байтам отсчёта");
        // A byte rate of 200,000,000 would pad a second of 16 kHz mono with 200 MB.
        QTest::newRow("a byte rate past rate × block align") << withField(pcmWav(1, 16, tone), 28, 200000000u) << -1 << byteRate;
        // The right rate for this header is 16,000 × 2 = 32,000; too low a value is refused like
        // too high a one.
        QTest::newRow("a byte rate below it") << withField(pcmWav(1, 16, tone), 28, 16000u) << -1 << byteRate;
        // With a block align of 4 the byte rate no longer fits either (16,000 × 4 is not 32,000),
        // and it is the block align that gets reported.
        QTest::newRow("a block align past channels × bits / 8") << withField(pcmWav(1, 16, tone), 32, 4u | (16u << 16)) << -1 << blockAlign;
        QTest::newRow("a block align of 0") << withField(pcmWav(1, 16, tone), 32, 0u | (16u << 16)) << -1 << blockAlign;
        QTest::newRow("16 kHz mono 16-bit") << pcmWav(1, 16, tone) << 32000 << QString();
        QTest::newRow("24-bit: whole blocks") << pcmWav(1, 24, QByteArray(9, '\x01')) << 48000 << QString();
        QTest::newRow("float") << pcmWav(3, 32, QByteArray(16, '\0')) << 64000 << QString();
        QTest::newRow("extensible") << pcmWav(65534, 16, tone) << 32000 << QString();
        // No copy and no error: silence added at the end of this file would land behind the LIST
        // chunk, not behind the samples.
        QTest::newRow("a chunk after data") << pcmWav(1, 16, tone, "LIST" + le32(4) + "INFO") << -1 << QString();
        QTest::newRow("data size 0 over samples") << pcmWav(1, 16, tone, {}, 0u) << -1 << QString();
        QTest::newRow("another codec") << pcmWav(2, 16, tone) << -1 << QString();
        QTest::newRow("not a wav") << QByteArray(64, 'x') << -1 << QString();
    }
    void padding()
    {
        QFETCH(QByteArray, wav);
        QFETCH(int, added);
        QFETCH(QString, refused);
        QTemporaryDir dir;
        const QString path = write(dir, wav);
        std::optional<QString> copy;
        QString failure;
        try {
            copy = testenv::await(onWorker([path] { return wavWithTrailingSilence(path); })).value();
        } catch (const AppError &error) {
            failure = error.text();
        }
        // Compared first, since a refusal also leaves `copy` empty: the text tells an error apart
        // from a quiet "no copy".
        QCOMPARE(failure, refused);
        QCOMPARE(read(path), wav);
        if (added < 0) {
            QCOMPARE(copy, std::nullopt);
            return;
        }
        QVERIFY(copy);
        const QByteArray padded = read(*copy);
        // Removed before the checks that follow, because a failed one returns at once and would
        // leave the copy in the temporary folder. The name checks need only the path.
        QFile::remove(*copy);
        QVERIFY(QFileInfo(*copy).fileName().startsWith(QStringLiteral("trelk_helper_pad_")));
        QCOMPARE(QFileInfo(*copy).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QCOMPARE(padded.size(), wav.size() + added);
        QCOMPARE(padded.mid(44, wav.size() - 44), wav.mid(44));
        QCOMPARE(padded.mid(wav.size()), QByteArray(added, '\0'));
        // Both sizes must grow with the silence. For the 8-byte tone the copy has 44 + 8 + 32,000
        // bytes, so 32,044 stands at 4 and 32,008 at 40.
        QCOMPARE(qFromLittleEndian<quint32>(padded.constData() + 4), quint32(padded.size() - 8));
        QCOMPARE(qFromLittleEndian<quint32>(padded.constData() + 40), quint32(wav.size() - 44 + added));
    }

    void peaks_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<double>("peak"); // -1: none
        // The level is the largest distance from zero over 32,768, and here the negative sample
        // wins: 16,384 / 32,768 = 0.5.
        QTest::newRow("loudest 16,384") << pcmWav(1, 16, samples16({100, -16384, 16000})) << 0.5;
        QTest::newRow("-32,768 is full scale") << pcmWav(1, 16, samples16({-32768, 5})) << 1.0;
        QTest::newRow("silence") << pcmWav(1, 16, samples16({0, 0, 0})) << 0.0;
        // A size of 0, or one past the end, gives way to the bytes really in the file: 8,192 /
        // 32,768 = 0.25.
        QTest::newRow("cut off: data size 0") << pcmWav(1, 16, samples16({10, 8192}), {}, 0u) << 0.25;
        QTest::newRow("data size past the end") << pcmWav(1, 16, samples16({10, 8192}), {}, 9999u) << 0.25;
        QTest::newRow("24-bit") << pcmWav(1, 24, QByteArray(9, '\x7f')) << -1.0;
        QTest::newRow("float") << pcmWav(3, 32, QByteArray(16, '\0')) << -1.0;
        QTest::newRow("not a wav") << QByteArray(64, 'x') << -1.0;
    }
    void peaks()
    {
        QFETCH(QByteArray, wav);
        QFETCH(double, peak);
        QTemporaryDir dir;
        const QString path = write(dir, wav);
        const std::optional<double> measured = testenv::await(onWorker([path] { return wavPeakLevel(path); })).value();
        if (peak < 0) {
            // No level at all differs from a level of 0, which is measured silence.
            QCOMPARE(measured, std::nullopt);
            return;
        }
        QVERIFY(measured);
        QCOMPARE(*measured, peak);
    }

    // The extensible header's sub-format says what the samples are.
    void extensiblePeakReadsItsSubFormat()
    {
        QTemporaryDir dir;
        QByteArray fmt = le16(65534) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16) + le16(22) + le16(16) + le32(4);
        const QByteArray samples = samples16({0, 16384});
        const auto wavOf = [&](quint16 code) -> QByteArray {
            // Only the two-byte code differs between the files, so the different answers can come
            // from nothing else.
            const QByteArray body = fmt + le16(code) + QByteArray(14, '\0');
            const QByteArray all = "WAVE" + ("fmt " + le32(quint32(body.size())) + body) + "data" + le32(quint32(samples.size())) + samples;
            return "RIFF" + le32(quint32(all.size())) + all;
        };
        const QString pcm = write(dir, wavOf(1));
        QCOMPARE(testenv::await(onWorker([pcm] { return wavPeakLevel(pcm); })).value(), std::optional<double>(0.5));
        // This is the same path as `pcm`, so the first measurement has to be awaited before the
        // file is overwritten.
        const QString floating = write(dir, wavOf(3));
        QCOMPARE(testenv::await(onWorker([floating] { return wavPeakLevel(floating); })).value(), std::nullopt);
    }

    // The playing time from the header and the file's size.
    void durations_data()
    {
        // Builds the header alone, without samples; the size of the whole file is handed over
        // separately, so a table row needs no audio.
        const auto canonical = [](quint32 dataSize, quint32 rate, quint16 channels, quint16 bits, quint32 byteRate) -> QByteArray {
            const QByteArray fmt = le16(1) + le16(channels) + le32(rate) + le32(byteRate) + le16(channels * bits / 8) + le16(bits);
            return QByteArray("RIFF") + le32(36 + dataSize) + "WAVE" + "fmt " + le32(16) + fmt + "data" + le32(dataSize);
        };
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("16 kHz mono 16-bit, 10 s") << canonical(320000, 16000, 1, 16, 32000) << qint64(44 + 320000) << qint64(10000);
        // With no data size the time comes from what follows the header: 64,000 / 32,000 bytes a
        // second is 2 s.
        QTest::newRow("cut off: data size 0") << canonical(0, 16000, 1, 16, 32000) << qint64(44 + 64000) << qint64(2000);
        // The rate is then worked out as 48,000 × 1 channel × 2 bytes = 96,000, which avoids a
        // division by zero.
        QTest::newRow("byte rate 0 is computed") << canonical(96000, 48000, 1, 16, 0) << qint64(44 + 96000) << qint64(1000);
        QTest::newRow("44-byte file") << canonical(0, 16000, 1, 16, 32000) << qint64(44) << qint64(0);
        QTest::newRow("not a wav") << QByteArray(64, 'x') << qint64(1000) << qint64(0);
        QTest::newRow("a chunk before data")
            << QByteArray(QByteArray("RIFF") + le32(0) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2)
                          + le16(16) + "LIST" + le32(4) + "INFO" + "data" + le32(32000))
            << qint64(56 + 32000) << qint64(1000);
    }

    void durations()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, fileSize);
        QFETCH(qint64, ms);
        QCOMPARE(wavDurationOf(fileSize, head), ms);
    }

    // A file is timed from its head: one past the cap of a whole read (a sparse file, no disk taken)
    // is timed all the same.
    void aFileIsTimedFromItsHead()
    {
        QTemporaryDir dir;
        // 1,536 MiB still fits the 32-bit size fields. At 32,000 bytes a second it plays
        // 50,331,648 ms, nearly 14 hours.
        const qint64 data = qint64(1536) << 20;
        const QByteArray fmt = le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16);
        const QByteArray head = QByteArray("RIFF") + le32(quint32(36 + data)) + "WAVE" + "fmt " + le32(16) + fmt + "data" + le32(quint32(data));
        const QString path = write(dir, head);
        QFile file(path);
        // Grows the 44-byte file to its declared length without writing samples; they read as
        // zeros.
        QVERIFY(file.resize(44 + data));
        QCOMPARE(durationOnWorker(path), data * 1000 / 32000);
    }
};

TRELK_TEST_MAIN(TestWavTools)
#include "test_wav_tools.moc"

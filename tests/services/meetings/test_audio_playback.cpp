// The one playback over Qt Multimedia, which its own library brings on first use: the real library
// measures a recording its decoder reads, and a library that cannot be loaded ends the playback with
// a Russian reason for the file asked for.
#include "platform/lazy_library.h"
#include "services/meetings/audio_playback.h"
#include "off_ui.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// A WAV of 16 kHz mono 16-bit silence, `ms` long.
QByteArray silentWav(int ms)
{
    const auto le = [](quint32 value, int bytes) {
        QByteArray out(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            out[i] = char((value >> (8 * i)) & 0xFF);
        return out;
    };
    const quint32 data = quint32(ms) * 32;
    const QByteArray fmt = le(1, 2) + le(1, 2) + le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2);
    const QByteArray body = "WAVE" + ("fmt " + le(quint32(fmt.size()), 4) + fmt) + "data" + le(data, 4) + QByteArray(int(data), '\0');
    return "RIFF" + le(quint32(body.size()), 4) + body;
}

// A WAV whose header says 32-bit float over 16-bit integer samples of a tone.
QByteArray mislabeledWav()
{
    QByteArray wav = silentWav(500);
    const auto put = [&](int at, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    put(20, 3, 2);
    put(34, 32, 2);
    for (int at = 44; at + 2 <= wav.size(); at += 2)
        put(at, quint16(qint16((at * 7919) % 30000 - 15000)), 2);
    return wav;
}

// Plays nothing: remembers what it was asked to play.
class Sink final : public AudioPlayback::Backend {
public:
    explicit Sink(QStringList *played) : _played(played) {}
    void play(const QString &path, std::function<void()>) override { *_played << path; }
    void stop() override {}
    QCoro::Task<qint64> durationOf(QString) override { co_return 0; }

private:
    QStringList *_played;
};

QByteArray bytesOf(const QString &path)
{
    return testenv::offUi([path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
}

} // namespace

class TestAudioPlayback : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;

    QString recording(const QString &name, int ms)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(silentWav(ms)) < 0)
            return {};
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        // GStreamer's player crashes when made on the test machines; Qt Multimedia loads with the
        // library, after this.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        // The temporary folder inside the test's folder, so that places beside it are not temporary.
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("tmp")));
        qputenv("TMPDIR", QFile::encodeName(_dir.filePath(QStringLiteral("tmp"))));
    }

    void cleanup()
    {
        AudioPlayback::setLibrary(nullptr);
        AudioPlayback::setBackend(nullptr);
    }

    // Not named .wav, so the decoder of the loaded library measures it, not the header reader.
    void realLibraryMeasuresThroughItsDecoder()
    {
        const QString path = recording(QStringLiteral("voice.bin"), 1500);
        QVERIFY(!path.isEmpty());
        const std::optional<qint64> duration = testenv::await(AudioPlayback::instance().durationOf(path), 30000);
        QVERIFY(duration);
        QVERIFY2(*duration >= 1400 && *duration <= 1600, qPrintable(QString::number(*duration)));
    }

    // A WAV of the program's own (a project's media folder, the temporary folder) is repaired where it is;
    // anyone else's is left as it is and played from a repaired copy, gone when the playback stops.
    void onlyOwnRecordingsAreRepairedInPlace_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("own");
        QTest::newRow("a project's media folder") << QStringLiteral("projects/app/.trelk/media") << true;
        QTest::newRow("the support folder's media") << QStringLiteral("support/.trelk/p1/media") << true;
        QTest::newRow("the temporary folder") << QStringLiteral("tmp/trelk-helper-audio") << true;
        QTest::newRow("the user's project folder") << QStringLiteral("projects/app/docs") << false;
        QTest::newRow("a media folder of the user's") << QStringLiteral("projects/app/media") << false;
    }
    void onlyOwnRecordingsAreRepairedInPlace()
    {
        QFETCH(QString, folder);
        QFETCH(bool, own);
        QStringList played;
        AudioPlayback::setBackend(std::make_unique<Sink>(&played));
        QVERIFY(QDir(_dir.path()).mkpath(folder));
        const QString path = QDir(_dir.filePath(folder)).filePath(QStringLiteral("voice.wav"));
        const QByteArray original = mislabeledWav();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
        }
        AudioPlayback &playback = AudioPlayback::instance();
        playback.toggle(path);
        QVERIFY(testenv::waitFor([&] { return !played.isEmpty(); }, 30000));
        const QString heard = played.first();
        QCOMPARE(bytesOf(heard).at(20), char(1));
        if (own) {
            QCOMPARE(heard, path);
        } else {
            QCOMPARE(bytesOf(path), original);
            QCOMPARE(QFileInfo(heard).absolutePath(), QDir(_dir.filePath(QStringLiteral("tmp"))).absoluteFilePath(QStringLiteral("trelk-helper-audio")));
            playback.stop();
            QVERIFY(testenv::waitFor([&] { return !testenv::offUi([heard] { return QFileInfo::exists(heard); }); }, 10000));
        }
    }

    void missingLibraryEndsPlaybackWithReason()
    {
        auto missing = std::make_shared<LazyLibrary>(QStringLiteral("app_missing"), QStringLiteral("библиотеку воспроизведения звука"));
        AudioPlayback::setLibrary(missing);
        AudioPlayback &playback = AudioPlayback::instance();
        const QString path = recording(QStringLiteral("voice.wav"), 300);
        const QString other = recording(QStringLiteral("other.wav"), 300);
        QSignalSpy changed(&playback, &Notifier::changed);

        // The load may fail before toggle returns: only the outcome is certain, not the moment between.
        playback.toggle(path);
        QVERIFY(testenv::waitFor([&] { return !playback.isPlaying(path); }, 30000));
        const QString reason = QStringLiteral("Не удалось загрузить библиотеку воспроизведения звука (")
                               + QDir::toNativeSeparators(missing->path()) + QStringLiteral(")");
        QCOMPARE(playback.failure(path), reason);
        QCOMPARE(playback.failure(other), QString());
        QVERIFY(changed.size() >= 2);
        QCOMPARE(testenv::await(playback.durationOf(QStringLiteral("voice.mp3"))), std::optional<qint64>(0));

        // Playing another file takes the reason from the first: each failure is its own file's.
        playback.toggle(other);
        QVERIFY(testenv::waitFor([&] { return !playback.failure(other).isEmpty(); }, 30000));
        QCOMPARE(playback.failure(path), QString());
        QVERIFY(!playback.isPlaying(other));
    }
};

TRELK_TEST_MAIN(TestAudioPlayback)
#include "test_audio_playback.moc"

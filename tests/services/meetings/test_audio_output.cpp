// The program's own player for real: Qt Multimedia with its default backend plays a WAV into a PulseAudio
// server of the test's own; where GStreamer lacks the elements that backend builds its pipeline from, the
// playback ends with a Russian reason instead of the crash inside Qt's backend.
#include "services/meetings/audio_playback.h"

#include "pulse_server.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// A WAV of 16 kHz mono 16-bit samples of a 440 Hz tone, `ms` long.
QByteArray toneWav(int ms)
{
    const auto le = [](quint32 value, int bytes) {
        QByteArray out(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            out[i] = char((value >> (8 * i)) & 0xFF);
        return out;
    };
    const int samples = ms * 16;
    QByteArray data(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        const auto sample = quint16(qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
        data[2 * i] = char(sample & 0xFF);
        data[2 * i + 1] = char(sample >> 8);
    }
    const QByteArray fmt = le(1, 2) + le(1, 2) + le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2);
    const QByteArray body = "WAVE" + ("fmt " + le(quint32(fmt.size()), 4) + fmt) + "data" + le(quint32(data.size()), 4) + data;
    return "RIFF" + le(quint32(body.size()), 4) + body;
}

} // namespace

class TestAudioOutput : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _run;
    PulseServer _server;
    // Set in the child that plays without GStreamer's plugins.
    const bool _child = qEnvironmentVariableIsSet("TRELK_PLAY_WITHOUT_PLUGINS");

    QString wav(const QString &name, int ms)
    {
        const QString path = _run.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(toneWav(ms)) < 0)
            return {};
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        if (_child)
            return;
        // The default backend, as the program runs it.
        qunsetenv("QT_MEDIA_BACKEND");
        QVERIFY2(_server.start(_run.path(), {QStringLiteral("module-null-sink sink_name=speakers")}),
                 "pulseaudio (Debian's pulseaudio package) did not start");
    }

    void cleanupTestCase()
    {
        AudioPlayback::instance().stop();
        _server.stop();
    }

    // A second and a half of tone plays to its end: not cut at once by a failure, and no reason left.
    void playsAWavToItsEnd()
    {
        if (_child)
            QSKIP("a child of missingPluginsAreToldNotCrashed");
        const QString path = wav(QStringLiteral("tone.wav"), 1500);
        QVERIFY(!path.isEmpty());
        AudioPlayback &playback = AudioPlayback::instance();
        QElapsedTimer played;
        played.start();
        playback.toggle(path);
        QVERIFY(playback.isPlaying(path));
        QVERIFY(testenv::waitFor([&] { return !playback.isPlaying(path); }, 30000));
        QCOMPARE(playback.failure(path), QString());
        QVERIFY2(played.elapsed() >= 1300, qPrintable(QString::number(played.elapsed())));
    }

    // GStreamer with an empty plugin folder: the child's playback ends with the reason, and the child lives.
    void missingPluginsAreToldNotCrashed()
    {
        if (_child) {
            const QString path = wav(QStringLiteral("tone.wav"), 500);
            AudioPlayback &playback = AudioPlayback::instance();
            playback.toggle(path);
            QVERIFY(testenv::waitFor([&] { return !playback.isPlaying(path); }, 30000));
            QVERIFY2(playback.failure(path).startsWith(QStringLiteral("Запись не проиграть: на компьютере нет модулей воспроизведения GStreamer (")),
                     qPrintable(playback.failure(path)));
            QVERIFY(playback.failure(path).contains(QStringLiteral("playbin")));
            return;
        }
        QTemporaryDir empty;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TRELK_PLAY_WITHOUT_PLUGINS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), empty.path());
        environment.insert(QStringLiteral("GST_PLUGIN_PATH_1_0"), empty.path());
        environment.insert(QStringLiteral("GST_REGISTRY_1_0"), empty.filePath(QStringLiteral("registry.bin")));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("missingPluginsAreToldNotCrashed")});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(testenv::waitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    }
};

TRELK_TEST_MAIN(TestAudioOutput)
#include "test_audio_output.moc"

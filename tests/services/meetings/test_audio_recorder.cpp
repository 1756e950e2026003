// The recorder for real: a PulseAudio server of the test's own, whose pipe source is fed a tone and then
// silence, recorded twice at once through Qt Multimedia (app_audio) into WAVs of the program's own writing; and a
// recording whose program is killed half-way still reads as a WAV of what it had got; and one whose sound server
// goes ends with the reason and keeps what came before.
#include "services/meetings/interview_recorder.h"
#include "services/meetings/wav_tools.h"

#include "off_ui.h"
#include "pulse_server.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString sourceName = QStringLiteral("trelk_mic");

// Writes 16 kHz mono samples into the pipe at their own pace: a tone for `toneMs`, then silence.
class Feeder {
public:
    Feeder(const QString &pipe, int toneMs) : _thread([this, pipe, toneMs] { run(pipe, toneMs); }) {}
    ~Feeder()
    {
        _stop = true;
        _thread.join();
    }

private:
    void run(const QString &pipe, int toneMs)
    {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const auto begun = std::chrono::steady_clock::now();
        for (qint64 chunk = 0; !_stop; ++chunk) {
            QByteArray samples(320 * 2, '\0'); // 20 ms
            for (int i = 0; i < 320; ++i) {
                const qint64 at = chunk * 320 + i;
                const double value = at < qint64(toneMs) * 16 ? 0.5 * std::sin(double(at) * 2 * M_PI * 440 / 16000) : 0.0;
                qToLittleEndian(qint16(std::lround(value * 32767)), samples.data() + 2 * i);
            }
            if (::write(fd, samples.constData(), size_t(samples.size())) < 0)
                break;
            std::this_thread::sleep_until(begun + (chunk + 1) * 20ms);
        }
        ::close(fd);
    }

    std::atomic<bool> _stop{false};
    std::thread _thread;
};

struct Header {
    quint16 format = 0;
    quint16 channels = 0;
    quint32 rate = 0;
    quint16 bits = 0;
    quint32 dataSize = 0;
    qint64 fileSize = 0;
};

Header headerOf(const QString &path)
{
    return testenv::offUi([path] {
        Header header;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return header;
        const QByteArray head = file.read(44);
        header.fileSize = file.size();
        if (head.size() < 44)
            return header;
        header.format = qFromLittleEndian<quint16>(head.constData() + 20);
        header.channels = qFromLittleEndian<quint16>(head.constData() + 22);
        header.rate = qFromLittleEndian<quint32>(head.constData() + 24);
        header.bits = qFromLittleEndian<quint16>(head.constData() + 34);
        header.dataSize = qFromLittleEndian<quint32>(head.constData() + 40);
        return header;
    });
}

std::chrono::milliseconds clockOffset{0};

} // namespace

class TestAudioRecorder : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _run;
    PulseServer _server;
    std::optional<InputDevice> _mic;
    QString _childFolder = qEnvironmentVariable("TRELK_RECORD_INTO");

    QString pipe() const { return _run.filePath(QStringLiteral("mic")); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        InterviewRecorder::setClock([] { return QDateTime::currentDateTime().addMSecs(clockOffset.count()); });
        if (_childFolder.isEmpty()) {
            // A server of the test's own in a folder of its own; the children it starts inherit its address.
            QVERIFY2(_server.start(_run.path(),
                                   {"module-pipe-source source_name=" + sourceName + " file=" + pipe() + " format=s16le rate=16000 channels=1",
                                    QStringLiteral("module-null-sink")},
                                   pipe()),
                     "pulseaudio (Debian's pulseaudio package) did not start");
        }
        const QList<InputDevice> devices = testenv::await(InterviewRecorder::inputDevices(), 30000).value_or(QList<InputDevice>());
        for (const InputDevice &device : devices)
            if (device.id == sourceName)
                _mic = device;
        QVERIFY2(_mic, "the pipe source is not among the input devices");
    }

    void cleanupTestCase()
    {
        _server.stop();
    }

    // Two seconds of a tone and then silence: a 16 kHz mono file of that length, loud then quiet.
    void recordsToneThenSilence()
    {
        if (!_childFolder.isEmpty())
            QSKIP("a child of killedRecordingStaysReadable");
        const Feeder feeder(pipe(), 1000);
        QTemporaryDir media;
        InterviewRecorder &recorder = InterviewRecorder::instance();
        QVERIFY(testenv::await(recorder.start(media.path(), _mic, QStringLiteral("p1")), 30000).value_or(false));
        // The answer records the same device at once, beside the whole recording.
        QVERIFY(testenv::await(recorder.beginAnswer(_mic), 30000).value_or(false));
        // A loud reading ends the silence counted from the start; the quiet ones after the tone start it again.
        QVERIFY(testenv::waitFor([&] { return recorder.silentFor() == 0ms; }, 5000));
        QVERIFY(testenv::waitFor([&] { return recorder.silentFor() > 0ms; }, 5000));
        QVERIFY(testenv::waitFor([&] { return recorder.fullElapsed() >= 2000ms; }, 10000));
        clockOffset = 25s;
        QVERIFY(recorder.micSilent());
        clockOffset = 0ms;
        const std::optional<QString> answer = testenv::await(recorder.endAnswer(), 30000).value_or(std::nullopt);
        QVERIFY(answer);
        const QString answerPath = *answer;
        QVERIFY(testenv::offUi([answerPath] { return wavDuration(answerPath); }) >= 1800);
        QVERIFY(testenv::offUi([answerPath] { return wavPeakLevel(answerPath); }).value_or(0) > 0.4);

        const std::optional<QString> file = testenv::await(recorder.stop(), 30000).value_or(std::nullopt);
        QVERIFY(file);
        const Header header = headerOf(*file);
        QCOMPARE(header.format, quint16(1));
        QCOMPARE(header.channels, quint16(1));
        QCOMPARE(header.rate, quint32(16000));
        QCOMPARE(header.bits, quint16(16));
        QCOMPARE(qint64(header.dataSize), header.fileSize - 44);
        const QString path = *file;
        const qint64 ms = testenv::offUi([path] { return wavDuration(path); });
        QVERIFY2(ms >= 1800 && ms <= 3000, qPrintable(QString::number(ms)));
        const std::optional<double> peak = testenv::offUi([path] { return wavPeakLevel(path); });
        QVERIFY(peak);
        QVERIFY2(*peak > 0.4 && *peak < 0.6, qPrintable(QString::number(*peak)));
    }

    // The program killed while it records: what reached the file before reads as a WAV of that length.
    void killedRecordingStaysReadable()
    {
        if (!_childFolder.isEmpty())
            QSKIP("a child of killedRecordingStaysReadable");
        const Feeder feeder(pipe(), 60000);
        QTemporaryDir media;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TRELK_RECORD_INTO"), media.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("recordsUntilKilled")});
        QVERIFY(child.waitForStarted(10000));
        const QString folder = media.path();
        const auto recorded = [folder] {
            return testenv::offUi([folder] {
                const QFileInfoList found = QDir(folder).entryInfoList({QStringLiteral("interview-*.wav")}, QDir::Files);
                return found.isEmpty() ? QFileInfo() : found.first();
            });
        };
        // At least a second and a half of samples have been written with their header.
        QVERIFY(testenv::waitFor([&] { return recorded().exists() && headerOf(recorded().filePath()).dataSize >= 48000; }, 30000));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        const QString path = recorded().filePath();
        const Header header = headerOf(path);
        QCOMPARE(header.rate, quint32(16000));
        QVERIFY(qint64(header.dataSize) <= header.fileSize - 44);
        const qint64 ms = testenv::offUi([path] { return wavDuration(path); });
        QVERIFY2(ms >= 1500, qPrintable(QString::number(ms)));
    }

    // A write that fails while it records (here the file turned into a folder): the recording ends with
    // the reason, and the stop hands back no file as if it were whole.
    void failedWriteEndsTheRecording()
    {
        if (!_childFolder.isEmpty())
            QSKIP("a child of killedRecordingStaysReadable");
        const Feeder feeder(pipe(), 60000);
        QTemporaryDir media;
        InterviewRecorder &recorder = InterviewRecorder::instance();
        QVERIFY(testenv::await(recorder.start(media.path(), _mic, QStringLiteral("p1")), 30000).value_or(false));
        const QString folder = media.path();
        QString path;
        QVERIFY(testenv::waitFor([&] {
            const QStringList found = testenv::offUi([folder] { return QDir(folder).entryList({QStringLiteral("interview-*.wav")}, QDir::Files); });
            path = found.isEmpty() ? QString() : QDir(folder).filePath(found.first());
            return !path.isEmpty() && headerOf(path).dataSize > 0;
        }, 30000));
        QVERIFY(testenv::offUi([path] { return QFile::remove(path) && QDir().mkdir(path); }));
        QVERIFY(testenv::waitFor([&] { return !recorder.recording(); }, 10000));
        QVERIFY2(recorder.error().startsWith(QStringLiteral("Запись интервью остановилась: Не удалось дописать файл записи ")),
                 qPrintable(recorder.error()));
        QVERIFY(!recorder.brokeOff());
        QCOMPARE(testenv::await(recorder.stop(), 30000).value_or(QStringLiteral("no reply")), std::nullopt);
    }

    // The sound server goes while it records (the last test of the server): the recording ends with the
    // reason, and the stop hands over a WAV of what came before. Runs last: the server is gone after it.
    void lostServerEndsTheRecording()
    {
        if (!_childFolder.isEmpty())
            QSKIP("a child of killedRecordingStaysReadable");
        QTemporaryDir media;
        InterviewRecorder &recorder = InterviewRecorder::instance();
        {
            const Feeder feeder(pipe(), 60000);
            QVERIFY(testenv::await(recorder.start(media.path(), _mic, QStringLiteral("p1")), 30000).value_or(false));
            const QString folder = media.path();
            const auto dataSize = [folder] {
                const QStringList found = testenv::offUi([folder] { return QDir(folder).entryList({QStringLiteral("interview-*.wav")}, QDir::Files); });
                return found.isEmpty() ? quint32(0) : headerOf(QDir(folder).filePath(found.first())).dataSize;
            };
            QVERIFY(testenv::waitFor([&] { return dataSize() >= 32000; }, 30000));
        }
        _server.stop();
        QVERIFY(!_server.running());
        QVERIFY(testenv::waitFor([&] { return !recorder.recording() && recorder.brokeOff(); }, 20000));
        QCOMPARE(recorder.error(), QStringLiteral("Запись интервью остановилась: Поток записи прервался"));
        const std::optional<QString> file = testenv::await(recorder.stop(), 30000).value_or(std::nullopt);
        QVERIFY(file);
        const Header header = headerOf(*file);
        QCOMPARE(header.rate, quint32(16000));
        QCOMPARE(qint64(header.dataSize), header.fileSize - 44);
        const QString path = *file;
        QVERIFY(testenv::offUi([path] { return wavDuration(path); }) >= 900);
    }

    // Run by killedRecordingStaysReadable in a child program: records until it is killed.
    void recordsUntilKilled()
    {
        if (_childFolder.isEmpty())
            QSKIP("run as the child of killedRecordingStaysReadable");
        QVERIFY(testenv::await(InterviewRecorder::instance().start(_childFolder, _mic), 30000).value_or(false));
        QVERIFY(!testenv::waitFor([] { return false; }, 120000));
    }
};

TRELK_TEST_MAIN(TestAudioRecorder)
#include "test_audio_recorder.moc"

// The microphone check over a scripted recorder that writes a test file of a chosen peak: its verdicts
// at the silence threshold, a device that will not start and a file that is no WAV, the texts, and no
// "trelk-mic-" file left behind.
#include "core/app_error.h"
#include "core/worker.h"
#include "services/meetings/mic_check.h"

#include "off_ui.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

using namespace std::chrono_literals;

namespace {

// Drives MicCheck::run from start to verdict without a real microphone. The factory gives the
// check a new MicRecorder that the test has no handle on, so the two sides meet in the global
// micStage: the test sets the peak or the fault before the run, and the recorder leaves there the
// path and the device it was given. The recorder writes its whole file only in stop(), and the
// verdict depends on what that file holds. init() empties micStage before each row, so nothing
// carries over.
struct MicStage {
    int peakSample = 0;          // the loudest 16-bit sample of the written file
    bool noWav = false;          // writes bytes that are no WAV
    QString startFailure;        // the device refuses to start
    QString startedPath;
    std::optional<InputDevice> device;
};
MicStage micStage;

class MicRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<QList<InputDevice>> listInputDevices() override { co_return {}; }
    QCoro::Task<void> start(RecordConfig config, QString path) override
    {
        // Noted before the throw below, so the checks of path and device hold for the row whose
        // device does not start as well.
        micStage.startedPath = path;
        micStage.device = config.device;
        if (!micStage.startFailure.isEmpty())
            throw AppError(micStage.startFailure);
        _path = path;
        co_return;
    }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override
    {
        // 3200 samples at 16000 a second make 0.2 s of mono sound, silent but for the one at index
        // 1600. Only a reading of the loudest sample gives 0.5 for a peak of 16384; an average
        // over the file would come out far lower.
        QByteArray samples;
        for (int i = 0; i < 3200; ++i) {
            char bytes[2];
            // WAV keeps 16-bit samples low byte first, so the order is fixed here whatever the
            // host uses.
            qToLittleEndian(qint16(i == 1600 ? micStage.peakSample : 0), bytes);
            samples.append(bytes, 2);
        }
        // The header carries the byte count of the samples, 3200 * 2 = 6400, so it is built after
        // them.
        const QByteArray content = micStage.noWav ? QByteArray("not a wav at all") : wavHeader(16000, 1, quint32(samples.size())) + samples;
        const QString path = _path;
        // The lambda holds copies of the path and the bytes and touches nothing of the recorder on
        // the worker. Awaiting it keeps stop() from handing back a path before the write is over.
        auto writing = onWorker([path, content] {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(content);
        });
        co_await std::move(writing);
        co_return path;
    }
    void onAmplitude(std::chrono::milliseconds, std::function<void(double)>, std::function<void(QString)>) override {}
    void cancelAmplitude() override {}

private:
    QString _path;
};

QStringList micFilesLeft()
{
    return testenv::offUi([] { return QDir(QDir::tempPath()).entryList({QStringLiteral("trelk-mic-*")}); });
}

} // namespace

// Lets the verdict be a column of the test table. The macro specialises a template at global
// scope, so it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(MicVerdict)

class TestMicCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        AudioRecorder::setFactory([] { return std::make_unique<MicRecorder>(); });
        // The scripted file does not depend on how long the check listens, so a short time only
        // makes the rows quicker.
        MicCheck::limits().listen = 20ms;
    }

    void cleanupTestCase()
    {
        AudioRecorder::setFactory({});
        // The limits are shared and changed in place through the reference, so they are put back
        // to their defaults.
        MicCheck::limits() = {};
    }

    void init() { micStage = {}; }

    void verdicts_data()
    {
        QTest::addColumn<int>("peakSample");
        QTest::addColumn<bool>("noWav");
        QTest::addColumn<QString>("startFailure");
        QTest::addColumn<MicVerdict>("verdict");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("explained");
        const QString silent = QStringLiteral("Микрофон молчит. Windows не отказывает в доступе, а отдаёт тишину: откройте «Параметры → "
                                              "Конфиденциальность и защита → Микрофон» и включите «Доступ к микрофону» и «Разрешить "
                                              "классическим приложениям доступ к микрофону».");
        QTest::newRow("digital silence") << 0 << false << QString() << MicVerdict::silence << 0 << silent;
        QTest::newRow("peak 0.5") << 16384 << false << QString() << MicVerdict::ok << 50 << QStringLiteral("Микрофон слышно, уровень 50%.");
        // 132 / 32768 is just over 0.004: heard, though it rounds to 0 %.
        QTest::newRow("peak just over 0.004") << 132 << false << QString() << MicVerdict::ok << 0 << QStringLiteral("Микрофон слышно, уровень 0%.");
        // 127 / 32768 is about 0.0039, under the threshold: silence, although the level itself is
        // not 0.
        QTest::newRow("peak 0.0039") << 127 << false << QString() << MicVerdict::silence << 0 << silent;
        QTest::newRow("device fails to start") << 0 << false << QStringLiteral("Устройство не найдено") << MicVerdict::failed << 0
                                               << QStringLiteral("Записать не вышло: Устройство не найдено");
        QTest::newRow("no readable WAV") << 0 << true << QString() << MicVerdict::failed << 0
                                         << QStringLiteral("Записать не вышло: Файл проверки не читается — запись не получилась");
    }
    void verdicts()
    {
        QFETCH(int, peakSample);
        QFETCH(bool, noWav);
        QFETCH(QString, startFailure);
        QFETCH(MicVerdict, verdict);
        QFETCH(int, percent);
        QFETCH(QString, explained);
        micStage.peakSample = peakSample;
        micStage.noWav = noWav;
        micStage.startFailure = startFailure;
        const InputDevice device{QStringLiteral("usb-1"), QStringLiteral("USB")};
        const std::optional<MicCheckResult> result = testenv::await(MicCheck::run(device));
        QVERIFY(result);
        QCOMPARE(result->verdict, verdict);
        QCOMPARE(result->percent(), percent);
        QCOMPARE(MicCheck::explain(*result), explained);
        // A level of exactly 0 belongs to failed checks and a zero peak alone. The row with peak
        // 127 is silence with 0 %, yet its small level must still be reported.
        QCOMPARE(result->level == 0, verdict == MicVerdict::failed || peakSample == 0);
        QCOMPARE(micStage.device, std::optional<InputDevice>(device));
        QVERIFY2(QFileInfo(micStage.startedPath).fileName().startsWith(QStringLiteral("trelk-mic-")), qPrintable(micStage.startedPath));
        QCOMPARE(QFileInfo(micStage.startedPath).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        // Holds for each row, so the check has to remove its file after an unreadable recording
        // too.
        QCOMPARE(micFilesLeft(), QStringList());
    }

    void explainedLevels()
    {
        // The text depends on the verdict passed in, not on the level: 0.004 with ok still reads
        // as heard, at 0 %.
        QCOMPARE(MicCheck::explain({MicVerdict::ok, 0.004, {}}), QStringLiteral("Микрофон слышно, уровень 0%."));
        QCOMPARE(MicCheck::explain({MicVerdict::ok, 1.0, {}}), QStringLiteral("Микрофон слышно, уровень 100%."));
        // 67.5 rounds up to 68; cutting off the fraction would give 67.
        QCOMPARE((MicCheckResult{MicVerdict::ok, 0.675, {}}).percent(), 68);
    }
};

TRELK_TEST_MAIN(TestMicCheck)
#include "test_mic_check.moc"

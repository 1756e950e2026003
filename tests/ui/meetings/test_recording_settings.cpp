// The settings screen's recording block over a scripted recorder: the devices listed once, a saved
// device that is gone, the microphone check from the common track's device with its texts and colours,
// the silence bar and the answer player (its position never past the total), and the settings panel
// with these blocks whole at 420 px in both themes.
#include "core/app_settings.h"
#include "ui/common/app_style.h"
#include "core/worker.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/mic_check.h"
#include "services/meetings/transcribe_queue.h"
#include "ui/meetings/answer_player.h"
#include "ui/meetings/answer_player_state.h"
#include "ui/meetings/meetings_step.h"
#include "ui/meetings/mic_silent_bar.h"
#include "ui/meetings/recording_settings.h"
#include "ui/meetings/recording_settings_state.h"
#include "ui/shell/settings_screen.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtEndian>

using namespace std::chrono_literals;

namespace {

// Runs the recording settings, the silence bar and the answer player without a microphone or a
// speaker. This struct is the link between a test and the recorder: the test sets the devices and
// the peak, SettingsRecorder reads them and notes what it was asked to do. A microphone check goes
// from the button through start() and stop(), which writes a short WAV file whose loudest sample
// becomes the verdict. SilentSink makes playback endless, so that time can run past an answer's
// total. Recorder factory, playback backend and check limits are set for the whole process in
// initTestCase().
struct SettingsRecorderStage {
    QList<InputDevice> devices;
    int listings = 0;
    // Half of the 16-bit full scale: 16384 / 32768 is the 50% the verdict shows. Zero makes the
    // whole file silent.
    int peakSample = 16384;
    // Empty both before any recording and after one from the default device; "started" tells the
    // two apart.
    std::optional<InputDevice> checkedWith;
    bool started = false;
};
// Global because the factory makes the recorders, and a test never holds one. init() resets it
// before each test.
SettingsRecorderStage settingsStage;

// Each recorder made by the factory works on the shared stage and keeps nothing of its own but the
// path, from start() to stop().
class SettingsRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<QList<InputDevice>> listInputDevices() override
    {
        ++settingsStage.listings;
        co_return settingsStage.devices;
    }
    QCoro::Task<void> start(RecordConfig config, QString path) override
    {
        // Noted as given, so that a test can tell a named device from the default one. Nothing is
        // recorded; the file first appears in stop().
        settingsStage.checkedWith = config.device;
        settingsStage.started = true;
        _path = path;
        co_return;
    }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override
    {
        // 3200 zero bytes are 1600 samples of 16 bits, 100 ms of silence at 16000 Hz mono.
        QByteArray samples(3200, '\0');
        // Byte 1600 is sample 800, the middle of the file. WAV samples are little-endian whatever
        // the machine, hence the conversion.
        qToLittleEndian(qint16(settingsStage.peakSample), samples.data() + 1600);
        // The header states the size of the samples alone, without its own length.
        const QByteArray content = wavHeader(16000, 1, quint32(samples.size())) + samples;
        // A local copy, so the lambda run on the worker does not reach into this object.
        const QString path = _path;
        auto writing = onWorker([path, content] {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(content);
        });
        // Awaited before the path is returned, so the caller finds a complete file when it reads
        // it.
        co_await std::move(writing);
        co_return path;
    }
    // Both callbacks are dropped: no live level is ever reported, and the verdicts come from the
    // finished file.
    void onAmplitude(std::chrono::milliseconds, std::function<void(double)>, std::function<void(QString)>) override {}
    void cancelAmplitude() override {}

private:
    QString _path;
};

// Plays nothing and never ends by itself: the test decides how long a file plays.
class SilentSink final : public AudioPlayback::Backend {
public:
    // The callback is dropped too, so the player never hears that the file ended.
    void play(const QString &, std::function<void()>) override {}
    void stop() override {}
    // Always 0, so the 200 ms total expected below has to come from somewhere other than the
    // backend.
    QCoro::Task<qint64> durationOf(QString) override { co_return 0; }
};

// The order counts: after the default at index 0, "usb-7" is index 1 and "blackhole" index 2 in
// the pickers. The long name puts the layout check under strain.
const QList<InputDevice> twoDevices{{QStringLiteral("usb-7"), QStringLiteral("USB-микрофон конференц-зала с длинным названием")},
                                    {QStringLiteral("blackhole"), QStringLiteral("BlackHole 2ch")}};

} // namespace

class TestRecordingSettings : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    FakePlatform _platform;
    AppSettings *_settings = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        AudioRecorder::setFactory([] { return std::make_unique<SettingsRecorder>(); });
        AudioPlayback::setBackend(std::make_unique<SilentSink>());
        // Shortens the listening time, so that each check ends quickly although the text on screen
        // still speaks of two seconds.
        MicCheck::limits().listen = 20ms;
        installMeetingsHooks();
    }

    // The factory and the limits belong to the process, not to this object, so they are put back
    // to empty and to their defaults.
    void cleanupTestCase()
    {
        AudioPlayback::instance().stop();
        AudioRecorder::setFactory({});
        MicCheck::limits() = {};
    }

    // Resets the stage alone. Stored settings carry over from test to test, so a test that depends
    // on a device sets it itself.
    void init()
    {
        settingsStage = {};
        settingsStage.devices = twoDevices;
    }

    // The pickers offer the default first and the listed devices; a saved device that is gone shows the
    // default, and the check then records from the default device.
    void devicesAndTheCheck()
    {
        QVERIFY(testenv::awaitVoid(_settings->setMainDevice(QStringLiteral("gone"))));
        QVERIFY(testenv::awaitVoid(_settings->setAnswerDevice(QStringLiteral("blackhole"))));
        RecordingSettings block;
        QVERIFY(testenv::waitFor([&] { return block.state().devicesLoaded(); }, 5000));
        // One listing serves both pickers; each asking for itself would make it two.
        QCOMPARE(settingsStage.listings, 1);
        auto *main = block.findChild<QComboBox *>(QStringLiteral("mainDevice"));
        auto *answer = block.findChild<QComboBox *>(QStringLiteral("answerDevice"));
        QVERIFY(main && answer);
        QCOMPARE(main->count(), 3);
        QCOMPARE(main->itemText(0), QStringLiteral("Системное по умолчанию"));
        QCOMPARE(main->itemText(2), QStringLiteral("BlackHole 2ch"));
        // "gone" is not among the listed devices, so the picker falls back to the default at index
        // 0, while the answer picker finds its device at index 2.
        QCOMPARE(main->currentIndex(), 0);
        QCOMPARE(answer->currentIndex(), 2);

        auto *check = block.findChild<QPushButton *>(QStringLiteral("settings.mic.check"));
        auto *openSettings = block.findChild<QPushButton *>(QStringLiteral("settings.mic.settings"));
        auto *verdict = block.findChild<QLabel *>(QStringLiteral("micVerdict"));
        QCOMPARE(check->text(), QStringLiteral("Проверить микрофон"));
        // Set before the click, because stop() reads it when it writes the file.
        settingsStage.peakSample = 0;
        check->click();
        // Checked straight after the click, with no event loop in between: the button has to be
        // off at once, or a second click could start another check.
        QVERIFY(block.state().checking());
        QVERIFY(!check->isEnabled());
        QCOMPARE(check->text(), QStringLiteral("Слушаю…"));
        QCOMPARE(verdict->text(), QStringLiteral("Скажите что-нибудь — слушаю две секунды"));
        QVERIFY(testenv::waitFor([&] { return !block.state().checking(); }, 5000));
        // Without this the empty device below would prove nothing, since it is empty before any
        // recording as well.
        QVERIFY(settingsStage.started);
        QCOMPARE(settingsStage.checkedWith, std::optional<InputDevice>());
        QCOMPARE(block.state().result()->verdict, MicVerdict::silence);
        QVERIFY(verdict->text().startsWith(QStringLiteral("Микрофон молчит.")));
        QVERIFY(verdict->styleSheet().contains(QStringLiteral("#be222a")));
        // The way to the system settings is offered after silence and, as the second check shows,
        // not when the microphone is heard.
        QVERIFY(!openSettings->isHidden());

        // The answer track's device is never the one checked.
        QVERIFY(testenv::awaitVoid(_settings->setMainDevice(QStringLiteral("usb-7"))));
        // The picker follows a setting changed from outside, without the block being built again.
        QCOMPARE(main->currentIndex(), 1);
        settingsStage.peakSample = 16384;
        check->click();
        // Hidden as soon as the new check starts, so the earlier silence does not linger while it
        // listens.
        QVERIFY(openSettings->isHidden());
        QVERIFY(testenv::waitFor([&] { return !block.state().checking(); }, 5000));
        QCOMPARE(settingsStage.checkedWith, std::optional<InputDevice>(twoDevices.first()));
        QCOMPARE(verdict->text(), QStringLiteral("Микрофон слышно, уровень 50%."));
        QVERIFY(verdict->styleSheet().contains(QStringLiteral("#2a9d67")));
        QVERIFY(openSettings->isHidden());
        // Still the single listing from the start: neither a changed setting nor a check asks for
        // the devices again.
        QCOMPARE(settingsStage.listings, 1);
    }

    // A choice is stored; the default entry stores empty text.
    void choosingADevice()
    {
        RecordingSettings block;
        QVERIFY(testenv::waitFor([&] { return block.state().devicesLoaded(); }, 5000));
        auto *answer = block.findChild<QComboBox *>(QStringLiteral("answerDevice"));
        // QComboBox emits activated for a choice made by the user and not for setCurrentIndex(),
        // so the test emits it directly. Storing takes a moment, hence the waits.
        answer->activated(1);
        QVERIFY(testenv::waitFor([&] { return _settings->answerDevice() == QStringLiteral("usb-7"); }, 5000));
        answer->activated(0);
        QVERIFY(testenv::waitFor([&] { return _settings->answerDevice().isEmpty(); }, 5000));
    }

    // A 200 ms answer played past its end shows no more than its total.
    void answerPositionStopsAtTheTotal()
    {
        const QString file = _dir.filePath(QStringLiteral("answer.wav"));
        // 6400 bytes / 2 per sample / 16000 per second is 0.2 s, the 200 ms total expected below.
        const QByteArray wav = wavHeader(16000, 1, 6400) + QByteArray(6400, '\0');
        testenv::offUi([file, wav] { testfiles::writeFile(file, wav); });
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(true)));
        // The upload is answered with 500. The players still have to find the answer, and they are
        // given the queue whose job names the local file.
        _platform.reply("POST", "/api/projects/p-play/interview/recordings/server", 500, "{}");
        TranscribeQueue queue;
        auto made = std::make_shared<TranscribeJob>();
        made->projectId = QStringLiteral("p-play");
        made->kind = JobKind::answer;
        made->questionId = QStringLiteral("q-play");
        made->file = file;
        queue.enqueue(made);
        // Once the queue is idle, the failed upload is behind it and cannot change the job while
        // the players look it up.
        QVERIFY(testenv::waitFor([&] { return !queue.busy(); }, 10000));

        // Two players for one question: the click goes to the compact one, and the full one has to
        // follow the same playback.
        AnswerPlayer compact(QStringLiteral("p-play"), QStringLiteral("q-play"), true, nullptr, &queue);
        AnswerPlayer full(QStringLiteral("p-play"), QStringLiteral("q-play"), false, nullptr, &queue);
        QVERIFY(testenv::waitFor([&] { return !compact.state().loading() && !full.state().loading(); }, 5000));
        QCOMPARE(full.state().totalMs(), 200);
        auto *button = compact.findChild<QToolButton *>(QStringLiteral("answer.play"));
        auto *time = compact.findChild<QLabel *>(QStringLiteral("answerTime"));
        QCOMPARE(button->toolTip(), QStringLiteral("Послушать ответ"));
        QVERIFY(time->isHidden());
        button->click();
        // Waits for twice the total, so a position that was not held back would show more than 400
        // and not 200.
        QVERIFY(testenv::waitFor([&] { return AudioPlayback::instance().elapsedMs() > 400; }, 5000));
        QCOMPARE(button->toolTip(), QStringLiteral("Остановить"));
        QVERIFY(!time->isHidden());
        QCOMPARE(compact.state().positionMs(), 200);
        // 200 of 200 ms fills the bar to 1000.
        QCOMPARE(full.findChild<QProgressBar *>(QStringLiteral("answerProgress"))->value(), 1000);
        // Whole seconds are shown, so 200 ms reads "0:00" on both sides.
        QCOMPARE(time->text(), QStringLiteral("0:00 / 0:00"));
        button->click();
        // The second click stops playback, and the position returns to the start and does not stay
        // at the end.
        QCOMPARE(compact.state().positionMs(), 0);

        // An answer that is nowhere shows nothing once looked for.
        _platform.replyJson("GET", "/api/projects/p-play/interview/recordings", 200, Json{{"items", Json::array()}});
        AnswerPlayer none(QStringLiteral("p-play"), QStringLiteral("q-none"), false, nullptr, &queue);
        QVERIFY(testenv::waitFor([&] { return !none.state().loading(); }, 5000));
        QVERIFY(none.findChild<QToolButton *>(QStringLiteral("answer.play"))->isHidden());
    }

    // The settings panel with the recording block, the silence bar and an answer player at the panel's width.
    void wholeAtThePanelsWidth()
    {
        SettingsScreen screen;
        screen.resize(layoutcheck::panelSize);
        screen.show();
        // Waits for the block to exist and then for its devices; a layout taken earlier would miss
        // the filled pickers.
        QVERIFY(testenv::waitFor([&] {
            auto *block = screen.findChild<RecordingSettings *>();
            return block && block->state().devicesLoaded();
        }, 5000));
        auto *block = screen.findChild<RecordingSettings *>();
        // Awaited, so the verdict is already on screen when the layout is checked. The peak is the
        // default from init(), so the microphone counts as heard.
        QVERIFY(testenv::awaitVoid(block->state().runCheck()));
        LAYOUT_CHECK(&screen, layoutcheck::panelSize, QStringLiteral("settings with the recording block"));
        testshots::shoot(block, QStringLiteral("recording-settings"));

        QWidget strip;
        auto *column = new QVBoxLayout(&strip);
        column->addWidget(new MicSilentBar);
        // Takes up the spare height, so the bar keeps its natural size at the top.
        column->addStretch(1);
        LAYOUT_CHECK(&strip, layoutcheck::panelSize, QStringLiteral("silence bar"));
        testshots::shoot(&strip, QStringLiteral("silence-bar"));
    }
};

TRELK_TEST_MAIN(TestRecordingSettings)
#include "test_recording_settings.moc"

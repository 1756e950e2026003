// The dictation button over a scripted recorder and the fake platform's "/api/dictation/transcribe":
// empty recordings, the platform's route with and without a host that takes audio, a failed
// transcription kept and retried, a new recording deleting the kept one, the silence bar on a clock of
// the test's own, the progress text, and a button deleted while its recording is transcribed.
#include "core/app_settings.h"
#include "ui/common/app_style.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/meetings/audio_recorder.h"
#include "services/meetings/voice_note.h"
#include "ui/meetings/dictation_button.h"
#include "ui/meetings/dictation_state.h"
#include "ui/meetings/mic_silent_bar.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "off_ui.h"
#include "test_env.h"
#include "voice_note_recorder.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A reference, so the assignment of {} in init() resets the one shared stage object itself. The
// recorders made by the factory are steered through it.
testvoice::Stage &dictationStage = testvoice::stage();

// The present time as DictationState sees it. It moves only when a test assigns to it, so file
// names and elapsed times are exact.
QDateTime dictationNow;

bool dictationFileExists(const QString &path)
{
    return testenv::offUi([path] { return QFileInfo::exists(path); });
}

} // namespace

// The signed-in platform and settings are shared by all the tests, while the stage, the clocks,
// the replies and the collected callbacks start afresh in init().
class TestDictationButton : public QObject {
    Q_OBJECT
private:
    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    std::unique_ptr<Poller::TestClock> _ticks;
    QStringList _texts;
    QStringList _audio;
    // Arguments of the recording callback in order. True comes with the start and false only once
    // the transcription is over, so {true, false} is one whole run.
    QList<bool> _recording;

    // Without takesAudio the onAudio function stays empty, and the recording goes to the platform
    // route instead. The callbacks write into the test object, so they stay valid after the button
    // is deleted.
    std::unique_ptr<DictationButton> button(bool takesAudio)
    {
        DictationState::OnAudio onAudio;
        if (takesAudio)
            onAudio = [this](QString file) -> QCoro::Task<void> {
                // Only the path is noted and the file is left alone, so when flows() finds it
                // gone, the code under test has removed it.
                _audio << file;
                co_return;
            };
        return std::make_unique<DictationButton>([this](QString text) { _texts << text; }, QStringLiteral("Надиктовать"), onAudio,
                                                 [this](bool on) { _recording << on; });
    }

    // One recording through the buttons, to the end of its transcription.
    QString record(DictationButton &dictation)
    {
        dictation.findChild<QPushButton *>(QStringLiteral("dictation.start"))->click();
        if (!testenv::waitFor([&] { return dictation.state().voice().recording(); }, 5000))
            return {};
        // Read only after recording() turned true, since last() on an empty list is not allowed.
        const QString path = dictationStage.started.last();
        dictation.findChild<QPushButton *>(QStringLiteral("dictation.stop"))->click();
        // Both state flags could be false between the stop and the start of the transcription, so
        // the final false from the callback is awaited too. A timeout is not reported here; the
        // caller's comparisons fail instead.
        testenv::waitFor([&] { return !dictation.state().voice().recording() && !dictation.state().voice().transcribing() && !_recording.isEmpty() && !_recording.last(); }, 10000);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // With server transcription on, a recording that no host takes is posted to the platform,
        // which is what the request counts in flows() rely on.
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(true)));
        AudioRecorder::setFactory([] { return std::make_unique<testvoice::Recorder>(); });
        // The lambda reads the global at each call, so a test changes the time by assignment
        // without installing the clock again.
        DictationState::setClock([] { return dictationNow; });
    }

    void cleanupTestCase()
    {
        AudioRecorder::setFactory({});
        DictationState::setClock(nullptr);
    }

    void init()
    {
        dictationStage = {};
        // A fixed start time, which flows() expects back in the file name as 20260504-100000.
        dictationNow = QDateTime(QDate(2026, 5, 4), QTime(10, 0, 0));
        _ticks = std::make_unique<Poller::TestClock>();
        _texts.clear();
        _audio.clear();
        _recording.clear();
        _platform.clearReplies();
        _platform.clearRequests();
    }

    // Destroyed here because the assignment in init() would build the new clock before the old one
    // is gone, leaving two alive for a moment.
    void cleanup() { _ticks.reset(); }

    void flows_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("takesAudio");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("audio");
        QTest::addColumn<QString>("error");
        // Whether the file is still on disk, which is not the same as being kept for a retry: the
        // empty recording leaves a file but offers no retry.
        QTest::addColumn<bool>("fileLeft");
        QTest::addColumn<int>("requests");
        // One byte under the 1024 limit: refused with no request sent, so the prepared reply is
        // never used.
        QTest::newRow("empty recording") << 1023 << false << FakeReply::json(200, Json{{"text", "x"}}) << QStringList() << 0
                                         << QStringLiteral("Запись пустая — повторите") << true << 0;
        // The host gets the file once, and the prepared text must not turn up, as no request is
        // made.
        QTest::newRow("platform, host takes audio") << 4096 << true << FakeReply::json(200, Json{{"text", "x"}}) << QStringList() << 1 << QString()
                                                    << false << 0;
        // The spaces around the text are trimmed before the callback gets it.
        QTest::newRow("platform text") << 4096 << false << FakeReply::json(200, Json{{"text", "  купить хлеба  "}})
                                       << QStringList{QStringLiteral("купить хлеба")} << 0 << QString() << false << 1;
        // A 200 reply with only spaces counts as a failure: no text callback, an error shown and
        // the recording kept.
        QTest::newRow("nothing recognised") << 4096 << false << FakeReply::json(200, Json{{"text", "   "}}) << QStringList() << 0
                                            << QStringLiteral("Расшифровка не вышла: Речь в записи не распознана") << true << 1;
        // The detail field of the reply is appended to the error shown to the user.
        QTest::newRow("platform fails") << 4096 << false << FakeReply::json(500, Json{{"detail", "сервер занят"}}) << QStringList() << 0
                                        << QStringLiteral("Расшифровка не вышла: сервер занят") << true << 1;
    }
    void flows()
    {
        QFETCH(int, bytes);
        QFETCH(bool, takesAudio);
        QFETCH(FakeReply, reply);
        QFETCH(QStringList, texts);
        QFETCH(int, audio);
        QFETCH(QString, error);
        QFETCH(bool, fileLeft);
        QFETCH(int, requests);
        dictationStage.bytes = bytes;
        _platform.reply("POST", "/api/dictation/transcribe", reply);
        const std::unique_ptr<DictationButton> dictation = button(takesAudio);
        const QString path = record(*dictation);
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-helper-dictation")));
        // Only the start of the name is compared, leaving whatever follows the seconds open.
        QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("dictation-20260504-100000")), qPrintable(path));
        QCOMPARE(_texts, texts);
        QCOMPARE(_audio.size(), audio);
        QCOMPARE(dictation->state().voice().error(), error);
        // Failures too must end with false, or the host would go on believing that a recording is
        // under way.
        QCOMPARE(_recording, (QList<bool>{true, false}));
        QCOMPARE(dictationFileExists(path), fileLeft);
        QCOMPARE(_platform.requestCount("POST", "/api/dictation/transcribe"), requests);
        // A retry needs both the file and enough audio: 1023 bytes with the file left gives false,
        // 4096 bytes after a failed reply gives true.
        const bool kept = fileLeft && bytes >= 1024;
        QCOMPARE(bool(dictation->state().kept()), kept);
        // isHidden() reads the widget's own flag. The button is never shown in this test, so
        // isVisible() would be false for its children in every row.
        QCOMPARE(dictation->findChild<QPushButton *>(QStringLiteral("dictation.retry"))->isHidden(), !kept);
        QCOMPARE(dictation->findChild<QWidget *>(QStringLiteral("dictationError"))->isHidden(), error.isEmpty());
    }

    // A kept recording is retried; a new recording deletes the kept one first.
    void keptRecordingRetriedAndReplaced()
    {
        // Replies are used up in order: the first failure meets the recording, the second the
        // retry, and the lasting 200 the new recording.
        _platform.replyOnce("POST", "/api/dictation/transcribe", FakeReply::json(500, Json{{"detail", "сервер занят"}}));
        _platform.replyOnce("POST", "/api/dictation/transcribe", FakeReply::json(500, Json{{"detail", "сервер занят"}}));
        _platform.replyJson("POST", "/api/dictation/transcribe", 200, Json{{"text", "готово"}});
        const std::unique_ptr<DictationButton> dictation = button(false);
        const QString first = record(*dictation);
        QCOMPARE(dictation->state().kept(), std::optional<QString>(first));
        // Cleared so that the wait for two entries counts the retry alone and not the recording
        // before it.
        _recording.clear();
        dictation->findChild<QPushButton *>(QStringLiteral("dictation.retry"))->click();
        QVERIFY(testenv::waitFor([&] { return _recording.size() == 2; }, 10000));
        QCOMPARE(_recording, (QList<bool>{true, false}));
        QCOMPARE(dictation->state().kept(), std::optional<QString>(first));
        QVERIFY(dictationFileExists(first));

        // Another second: a file of its own, and the kept one goes.
        dictationNow = dictationNow.addSecs(1);
        dictation->findChild<QPushButton *>(QStringLiteral("dictation.start"))->click();
        QVERIFY(testenv::waitFor([&] { return dictation->state().voice().recording(); }, 5000));
        // The old file goes while the new recording is still running, before its outcome is known.
        QVERIFY(testenv::waitFor([&] { return !dictationFileExists(first); }, 5000));
        QVERIFY(!dictation->state().kept());
        const QString second = dictationStage.started.last();
        QVERIFY(second != first);
        dictation->findChild<QPushButton *>(QStringLiteral("dictation.stop"))->click();
        // An exact match also proves that neither of the two failures delivered a text.
        QVERIFY(testenv::waitFor([&] { return _texts == QStringList{QStringLiteral("готово")}; }, 10000));
        QVERIFY(testenv::waitFor([&] { return !dictationFileExists(second); }, 5000));
        QVERIFY(dictation->state().voice().error().isEmpty());
    }

    // Silent from the start: the bar shows from the eighth second; one loud sample hides it.
    void silenceBar()
    {
        const std::unique_ptr<DictationButton> dictation = button(false);
        dictation->show();
        dictation->findChild<QPushButton *>(QStringLiteral("dictation.start"))->click();
        QVERIFY(testenv::waitFor([&] { return dictation->state().voice().recording(); }, 5000));
        auto *bar = dictation->findChild<MicSilentBar *>();
        // The wall clock moves first, so code run by the ticks already reads the new time. In the
        // other order it would see the time before the step.
        const auto advance = [&](std::chrono::milliseconds span) {
            dictationNow = dictationNow.addMSecs(span.count());
            _ticks->advance(span);
        };
        dictationStage.reading(-120);
        // Seven seconds is one short of the limit, so the bar must still be hidden.
        advance(7s);
        QVERIFY(bar->isHidden());
        QCOMPARE(dictation->findChild<QPushButton *>(QStringLiteral("dictation.stop"))->text(), QStringLiteral("Остановить · 0:07"));
        advance(1s);
        QVERIFY(!bar->isHidden());
        // The bar reacts to the reading itself; no time passes before the check.
        dictationStage.reading(-20);
        QVERIFY(bar->isHidden());
        QVERIFY(dictation->state().voice().level() > 0.09);
        // Nine seconds exceed the limit, but the last reading was loud, so time alone must not
        // bring the bar back.
        advance(9s);
        QVERIFY(bar->isHidden());
        // The silence is counted anew from this reading, and eight more seconds bring the bar
        // back.
        dictationStage.reading(-60);
        advance(8s);
        QVERIFY(!bar->isHidden());
        LAYOUT_CHECK(dictation.get(), layoutcheck::panelSize, QStringLiteral("dictation while silent"));
        testshots::shoot(dictation.get(), QStringLiteral("dictation-silent"));
    }

    void refusedMicrophoneAndFailedStart()
    {
        dictationStage.permission = false;
        const std::unique_ptr<DictationButton> dictation = button(false);
        dictation->findChild<QPushButton *>(QStringLiteral("dictation.start"))->click();
        QVERIFY(testenv::waitFor([&] { return !dictation->state().voice().error().isEmpty(); }, 5000));
        QCOMPARE(dictation->state().voice().error(), QStringLiteral("Нет доступа к микрофону"));
        dictationStage.permission = true;
        dictationStage.startFailure = QStringLiteral("устройство занято");
        dictation->findChild<QPushButton *>(QStringLiteral("dictation.start"))->click();
        // The refusal's error may still be set at this point, so waiting for any error could end
        // at once; the prefix singles out the new one.
        QVERIFY(testenv::waitFor([&] { return dictation->state().voice().error().startsWith(QStringLiteral("Запись")); }, 5000));
        QCOMPARE(dictation->state().voice().error(), QStringLiteral("Запись не началась: устройство занято"));
        QVERIFY(!dictation->state().voice().recording());
        // Neither attempt reached a recording, so the host hears nothing, not even a false.
        QVERIFY(_recording.isEmpty());
    }

    void progressText_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("sinceMs");
        QTest::addColumn<QString>("text");
        // A negative progress means unknown: no percentage and no estimate, however long it has
        // run.
        QTest::newRow("unknown") << -1.0 << 5000 << QStringLiteral("Расшифровываю…");
        // Half took 10 s, so the other half is put at 10 × 0.5 / 0.5 = 10 s.
        QTest::newRow("half, 10 s in") << 0.5 << 10000 << QStringLiteral("Расшифровка 50% · осталось ~10 с");
        // The same sum would give 1 s here, but after so short a time only the percentage is
        // shown.
        QTest::newRow("half, too early for a guess") << 0.5 << 1000 << QStringLiteral("Расшифровка 50%");
    }
    void progressText()
    {
        QFETCH(double, progress);
        QFETCH(int, sinceMs);
        QFETCH(QString, text);
        QCOMPARE(VoiceNote::transcribeLabel(progress, std::chrono::milliseconds(sinceMs)), text);
    }

    // A button deleted while the platform transcribes: no callback, and its file is deleted.
    void deletedDuringTheTranscription()
    {
        // The delay holds the reply back long enough for the button to be deleted while the
        // request is open.
        _platform.reply("POST", "/api/dictation/transcribe", FakeReply::json(200, Json{{"text", "поздно"}}).withDelay(300));
        std::unique_ptr<DictationButton> dictation = button(false);
        dictation->findChild<QPushButton *>(QStringLiteral("dictation.start"))->click();
        QVERIFY(testenv::waitFor([&] { return dictation->state().voice().recording(); }, 5000));
        const QString path = dictationStage.started.last();
        dictation->findChild<QPushButton *>(QStringLiteral("dictation.stop"))->click();
        QVERIFY(testenv::waitFor([&] { return dictation->state().voice().transcribing(); }, 5000));
        // transcribing() alone does not show that the request has arrived; this wait makes sure
        // the deletion falls after it.
        QVERIFY(_platform.waitForRequests("POST", "/api/dictation/transcribe", 1));
        dictation.reset();
        QVERIFY(testenv::waitFor([&] { return !dictationFileExists(path); }, 10000));
        QVERIFY(_texts.isEmpty());
        // The closing false is missing on purpose: a deleted button must not call its host again.
        QCOMPARE(_recording, QList<bool>{true});
    }
};

// The class has Q_OBJECT inside a .cpp file, so the .moc include below is needed for its
// meta-object, through which Qt Test finds the slots.
TRELK_TEST_MAIN(TestDictationButton)
#include "test_dictation_button.moc"

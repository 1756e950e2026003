// The interview recorder over a scripted system recorder, on a clock of the test's own: refusals and
// failures with their texts, the silence watch, the answer's recorded stretches, what becomes of the
// files, the device cache and the helpers every recording uses.
#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/meetings/interview_recorder.h"
#include "services/projects/project_work.h"
#include "services/shell/exit_guard.h"

#include "off_ui.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

// What the scripted recorders do and what was asked of them; one for all, reset for each test.
struct Stage {
    // The defaults describe a run where nothing goes wrong: access granted, starts and stops that
    // succeed, and 4096 bytes in each file, well above the 1,024 from which takenFiles expects a
    // file to be kept.
    bool permission = true;
    // For this and the next two texts, empty means success; anything else is thrown as the
    // AppError of that call.
    QString mainStartFailure;
    QString answerStartFailure;
    QString stopFailure;
    bool cut = false;
    int mainBytes = 4096;
    int answerBytes = 4096;
    bool listFails = false;
    QList<InputDevice> devices;
    // Counts the listings asked of the system, which is how deviceLookup tells a remembered device
    // from one looked up anew.
    int listings = 0;
    // Starts, stops, pauses and resumes in the order they arrived. The main and the answer
    // recorder share this one list, so it also shows the order between them.
    QStringList calls;
    // One entry for each start, a failing one included, so last() is the device of the latest
    // attempt.
    QList<std::optional<InputDevice>> devicesUsed;
    // The handlers of the current amplitude subscription, kept here so that a test can feed
    // readings or break the capture by hand. Both are empty while nothing is subscribed.
    std::function<void(double)> reading;
    std::function<void(QString)> failed;
};
// Global because the recorders are made by a factory that the code under test calls, so a test has
// no pointer to them.
Stage stage;

// Plays the system recorder from what stage holds. One class serves both the whole interview and a
// single answer; start() tells them apart by the file name it is given.
class ScriptedRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return stage.permission; }
    QCoro::Task<QList<InputDevice>> listInputDevices() override
    {
        // Counted before the failure is thrown, so a listing that fails counts too.
        ++stage.listings;
        if (stage.listFails)
            throw AppError(QStringLiteral("Список устройств недоступен"));
        co_return stage.devices;
    }
    QCoro::Task<void> start(RecordConfig config, QString path) override
    {
        // The path begins with the media folder, so only its last part can show whether this is an
        // answer or the whole interview.
        _answer = QFileInfo(path).fileName().startsWith(QStringLiteral("answer"));
        // Logged ahead of the failure below, so a start that throws still leaves its entry.
        stage.calls << (_answer ? QStringLiteral("answer start") : QStringLiteral("main start"));
        stage.devicesUsed << config.device;
        const QString failure = _answer ? stage.answerStartFailure : stage.mainStartFailure;
        if (!failure.isEmpty())
            throw AppError(failure);
        // Reached only when the start succeeds; stop() writes its file to this path.
        _path = path;
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        stage.calls << QStringLiteral("pause");
        co_return;
    }
    QCoro::Task<void> resume() override
    {
        stage.calls << QStringLiteral("resume");
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        stage.calls << (_answer ? QStringLiteral("answer stop") : QStringLiteral("main stop"));
        // A local copy: after the co_await the code reads only this path and stage, no member of
        // the object.
        const QString path = _path;
        // Only the length matters to the tests, not the content.
        const QByteArray bytes(_answer ? stage.answerBytes : stage.mainBytes, '\x01');
        // The file comes into being here, at the stop, in its full scripted size. The lambda holds
        // its own copies of path and bytes, so it doesn't lean on this object while it runs.
        auto writing = onWorker([path, bytes] {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        });
        co_await std::move(writing);
        // Thrown after the write has finished, so a failing stop still leaves its bytes on disk.
        // takenFiles and captureBreaks both look for that file.
        if (!stage.stopFailure.isEmpty())
            throw AppError(stage.stopFailure);
        co_return path;
    }
    void onAmplitude(std::chrono::milliseconds interval, std::function<void(double)> reading,
                     std::function<void(QString)> failed) override
    {
        // On a mismatch QCOMPARE returns from this method, so the handlers are not stored and the
        // tests that use them fail as well.
        QCOMPARE(interval, 500ms);
        stage.reading = std::move(reading);
        stage.failed = std::move(failed);
    }
    // Emptying both lets a test see that the subscription has ended. It also destroys the stored
    // functions, so a handler that may lead here has to be called through a copy.
    void cancelAmplitude() override
    {
        stage.reading = nullptr;
        stage.failed = nullptr;
    }
    // An answer's recorder never reports a cut, so stage.cut speaks of the main file alone.
    bool cut() const override { return !_answer && stage.cut; }

private:
    QString _path;
    bool _answer = false;
};

// The wall clock the recorder reads. It stands still unless advance() moves it, and init() sets it
// to 2026-03-05 09:04:07, hence the 20260305-090407 in the expected file names.
QDateTime clockNow;

// Readings as (seconds after the start, dBFS).
using Readings = QList<std::pair<double, double>>;

bool exists(const QString &path)
{
    return testenv::offUi([path] { return QFileInfo::exists(path); });
}

} // namespace

// The recorder is one object for the whole program, so its state would carry over from test to
// test. init() resets the script and both clocks, and cleanup() ends a recording that a test left
// open.
class TestInterviewRecorder : public QObject {
    Q_OBJECT
private:
    InterviewRecorder &recorder = InterviewRecorder::instance();
    QTemporaryDir _dir;
    // Exists from init() to cleanup(); advance() can be called only in between.
    std::unique_ptr<Poller::TestClock> _ticks;

    void advance(std::chrono::milliseconds span)
    {
        // The wall clock moves first, so the ticks fired by the next line already read the new
        // time. All three ticks of advance(3s) therefore see the time at the end of the span, not
        // 1 s, 2 s and 3 s.
        clockNow = clockNow.addMSecs(span.count());
        _ticks->advance(span);
    }

    // A media folder of each test (and row) alone, so earlier recordings take no names.
    QString media() const
    {
        // A row's tag may hold characters that don't suit a folder name, such as the colon in
        // "loud at 5 s resets: 24.9 s", so its hash is used. Without a data row the tag is null,
        // which fromUtf8 turns into an empty string, and the function name alone makes the
        // difference.
        return _dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                             + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag()))));
    }

    // False means a refusal or a wait that gave no value. Tests that expect a refusal therefore
    // also check the error text or the recorder's state.
    bool start(const QString &projectId = QStringLiteral("p1"))
    {
        return testenv::await(recorder.start(media(), std::nullopt, projectId)).value_or(false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, because deviceLookup later opens and changes the settings, and those must
        // not be the user's own.
        testenv::isolateUserFolders();
        // Each call makes a new object with a path and a role of its own, so an answer can run
        // beside the main recording.
        AudioRecorder::setFactory([] { return std::make_unique<ScriptedRecorder>(); });
        // The lambda reads clockNow at each call, so moving it later needs no second setClock().
        InterviewRecorder::setClock([] { return clockNow; });
    }

    void init()
    {
        // This also drops the handlers and the logged calls of the test before.
        stage = {};
        clockNow = QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7));
        _ticks = std::make_unique<Poller::TestClock>();
    }

    // The stop comes before the clock is dropped, so a recording still open ends while its ticker
    // has a clock. The result is ignored: some tests leave a stop failure set, and with nothing
    // open there is no file to give.
    void cleanup()
    {
        (void)testenv::await(recorder.stop());
        _ticks.reset();
    }

    void refusedMicrophone()
    {
        stage.permission = false;
        QVERIFY(!start());
        QCOMPARE(recorder.error(), QStringLiteral("Нет доступа к микрофону"));
        QVERIFY(!recorder.recording());
        // The refusal comes before any device is opened.
        QVERIFY(!stage.calls.contains(QStringLiteral("main start")));
    }

    void failedStartComposesItsText()
    {
        stage.mainStartFailure = QStringLiteral("Устройство занято");
        QVERIFY(!start());
        // The system's own text is followed by a full stop and the hint about the privacy
        // settings.
        QCOMPARE(recorder.error(), QStringLiteral("Устройство занято. Разрешите доступ к микрофону: Параметры → Конфиденциальность"));
        QVERIFY(!recorder.recording());
        QCOMPARE(recorder.phase(), AnswerPhase::none);
        // Nothing of the failed start may linger, neither a phase nor a running time.
        QCOMPARE(recorder.fullElapsed(), 0ms);
    }

    // A second start keeps the first recording; its project shows as working until the stop.
    void startWhileRecordingAndTheWorkItShows()
    {
        QVERIFY(start(QStringLiteral("p7")));
        // Named for the moment of the start; the three seconds that pass next don't change it.
        const QString file = QDir(media()).filePath(QStringLiteral("interview-20260305-090407.wav"));
        advance(3s);
        // The refused start must not touch the running one: the project stays p7 and the time goes
        // on from the first start.
        QVERIFY(!start(QStringLiteral("p8")));
        QCOMPARE(recorder.projectId(), QStringLiteral("p7"));
        QCOMPARE(recorder.fullElapsed(), 3000ms);
        QVERIFY(ProjectWork::interviewRecording(QStringLiteral("p7")));
        QVERIFY(!ProjectWork::interviewRecording(QStringLiteral("p8")));
        QVERIFY(ExitGuard::activeWork().contains(QStringLiteral("Запись интервью — она оборвётся на этом месте")));

        const std::optional<QString> stopped = testenv::await(recorder.stop()).value();
        QCOMPARE(stopped, std::optional<QString>(QDir::toNativeSeparators(file)));
        QVERIFY(!ProjectWork::interviewRecording(QStringLiteral("p7")));
        QVERIFY(!ExitGuard::activeWork().contains(QStringLiteral("Запись интервью — она оборвётся на этом месте")));
        QCOMPARE(recorder.projectId(), QString());
        QCOMPARE(recorder.fullElapsed(), 0ms);
    }

    // Two starts at once (a double click): one recording, one device opened.
    void startsAtOnceOpenOneRecording()
    {
        // Both are called before either is awaited. A QCoro task begins to run at the call, so the
        // second start can meet the first one half way.
        auto first = recorder.start(media(), std::nullopt, QStringLiteral("p1"));
        auto second = recorder.start(media(), std::nullopt, QStringLiteral("p1"));
        const bool firstStarted = testenv::await(std::move(first)).value_or(false);
        // The fallback is the opposite of what is expected, so a wait that gives no value can't
        // pass for the refusal. The same holds wherever value_or(true) is used.
        const bool secondStarted = testenv::await(std::move(second)).value_or(true);
        QVERIFY(firstStarted);
        QVERIFY(!secondStarted);
        // Comparing the whole list also catches a second device that was opened and closed again.
        QCOMPARE(stage.calls, QStringList{QStringLiteral("main start")});
        QVERIFY(recorder.recording());
    }

    // The ticker notifies every second while recording, and not after the stop.
    void tickerNotifiesEverySecond()
    {
        QVERIFY(start());
        // Attached after the start, so what the start itself notifies isn't counted.
        QSignalSpy changed(&recorder, &Notifier::changed);
        advance(3s);
        QCOMPARE(changed.size(), 3);
        (void)testenv::await(recorder.stop());
        // Drops what the stop notified, which leaves only ticks to be counted.
        changed.clear();
        advance(3s);
        QCOMPARE(changed.size(), 0);
    }

    // Readings (dBFS) at the given seconds after the start; then the silence flag at a time.
    void silenceWatch_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<double>("at");
        QTest::addColumn<bool>("silent");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The limit is 20 s without a loud reading. A quiet reading doesn't begin the count anew:
        // the one at 10 s leaves the limit at 20 s after the start.
        QTest::newRow("quiet only, 19.9 s") << Readings{{0.5, -60}, {10, -60}} << 19.9 << false;
        QTest::newRow("quiet only, 20 s") << Readings{{0.5, -60}, {10, -60}} << 20.0 << true;
        QTest::newRow("no readings at all, 20 s") << Readings{} << 20.0 << true;
        // The line between quiet and loud lies between these two rows, that is between the levels
        // 0.00398 and 0.00447 listed in levels_data.
        QTest::newRow("-48 dB is below the line") << Readings{{1, -48}} << 20.0 << true;
        QTest::newRow("-47 dB is above it") << Readings{{1, -47}} << 20.0 << false;
        // The loud reading at 5 s begins the count anew: at 24.9 s only 19.9 s have passed since
        // it, at 25.5 s 20.5 s.
        QTest::newRow("loud at 5 s resets: 24.9 s") << Readings{{5, -10}, {5.5, -90}} << 24.9 << false;
        QTest::newRow("loud at 5 s resets: 25.5 s") << Readings{{5, -10}, {5.5, -90}} << 25.5 << true;
        // Ordered comparisons with NaN are all false, so how it counts depends on how the check is
        // written. It must count as quiet, in line with the level 0 that levelFromDbfs gives for
        // it.
        QTest::newRow("not a number is quiet") << Readings{{1, nan}} << 20.0 << true;
        QTest::newRow("0 dB is loud") << Readings{{19, 0}} << 25.0 << false;
    }
    void silenceWatch()
    {
        QFETCH(Readings, readings);
        QFETCH(double, at);
        QFETCH(bool, silent);
        QVERIFY(start());
        // Seconds since the start that have been played so far. The readings of a row must be in
        // ascending order, or the span below turns negative.
        double now = 0;
        for (const auto &[second, dbfs] : readings) {
            // Rounded, because the difference of two binary fractions may fall just short of a
            // whole millisecond and a plain cast would lose it. The row read at 24.9 s advances by
            // 5000, 500 and 19400 ms.
            advance(std::chrono::milliseconds(qint64(std::llround((second - now) * 1000))));
            now = second;
            // Calling an empty std::function throws, so the subscription is checked first.
            QVERIFY(stage.reading);
            stage.reading(dbfs);
        }
        advance(std::chrono::milliseconds(qint64(std::llround((at - now) * 1000))));
        QCOMPARE(recorder.micSilent(), silent);
    }

    // A capture that breaks (its device went, a write failed) ends the recording and its open answer:
    // the clock stops, no silence is told, the error says why, and the stop hands over what was
    // captured, but never a file that missed a write. A write that fails only at the stop is told too.
    void captureBreaks_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("handed");
        QTest::newRow("device gone") << QStringLiteral("Поток записи прервался") << false << true;
        QTest::newRow("write failed") << QStringLiteral("Не удалось дописать файл записи") << true << false;
        // An empty reason means that nothing breaks while recording; only the stop fails.
        QTest::newRow("write failed at the stop") << QString() << true << false;
    }
    void captureBreaks()
    {
        QFETCH(QString, reason);
        QFETCH(bool, cut);
        QFETCH(bool, handed);
        QVERIFY(start(QStringLiteral("p7")));
        QVERIFY(testenv::await(recorder.beginAnswer(std::nullopt, AnswerQuestion{QStringLiteral("q1"), QStringLiteral("Кто?")})).value_or(false));
        advance(3s);
        stage.cut = cut;
        const QString planned = QDir(media()).filePath(QStringLiteral("interview-20260305-090407.wav"));
        if (!reason.isEmpty()) {
            // With a missed write the stop fails with the same text as the break; when only the
            // device is gone, the stop succeeds.
            if (cut)
                stage.stopFailure = reason;
            QVERIFY(stage.failed);
            const auto failed = stage.failed; // the handler may end the subscription that holds it
            failed(reason);
            // The handler only sets the end going, so the test waits for it, up to 5 s. Where a
            // file is to be handed over, brokeOff() has to turn true as well.
            QVERIFY(testenv::waitFor([&] { return !recorder.recording() && recorder.brokeOff() == handed; }, 5000));
            QCOMPARE(recorder.error(), QStringLiteral("Запись интервью остановилась: ") + reason);
            QCOMPARE(recorder.phase(), AnswerPhase::none);
            QVERIFY(!recorder.answerQuestion());
            QVERIFY(!stage.reading);
            QVERIFY(stage.calls.contains(QStringLiteral("answer stop")));
            QVERIFY(!ProjectWork::interviewRecording(QStringLiteral("p7")));
            // Attached once the break-off is over, so a notification during the next 30 s would
            // mean that the ticker still runs. Those 30 s also exceed the 20 s of the silence
            // watch.
            QSignalSpy changed(&recorder, &Notifier::changed);
            advance(30s);
            QCOMPARE(changed.size(), 0);
            QVERIFY(!recorder.micSilent());
            // With a file to hand over, the time stands at the 3 s of the break and the project is
            // kept until the stop. Without one, both are cleared at once.
            QCOMPARE(recorder.fullElapsed(), handed ? 3000ms : 0ms);
            QCOMPARE(recorder.brokeOff(), handed);
            QCOMPARE(recorder.projectId(), handed ? QStringLiteral("p7") : QString());
        } else {
            // Here the recorder learns of the missed write only from the stop below.
            stage.stopFailure = QStringLiteral("Не удалось дописать файл записи ") + planned;
        }
        const std::optional<QString> file = testenv::await(recorder.stop()).value();
        QCOMPARE(file, handed ? std::optional<QString>(QDir::toNativeSeparators(planned)) : std::nullopt);
        QVERIFY(!recorder.recording());
        // The stop takes the broken-off recording away, so the further stop at the end of this
        // test has no file left to give.
        QVERIFY(!recorder.brokeOff());
        QCOMPARE(recorder.fullElapsed(), 0ms);
        if (cut)
            QVERIFY2(recorder.error().contains(QStringLiteral("Не удалось дописать файл записи")), qPrintable(recorder.error()));
        // What was captured stays in the folder either way.
        QVERIFY(exists(planned));
        QCOMPARE(testenv::await(recorder.stop()).value(), std::nullopt);
    }

    // The user's stop while a break-off closes the device: the device closes once and the file is handed
    // over once, by the stop that comes after.
    void stopDuringABreakOff()
    {
        QVERIFY(start());
        QVERIFY(stage.failed);
        const auto failed = stage.failed;
        failed(QStringLiteral("Поток записи прервался"));
        QCOMPARE(testenv::await(recorder.stop()).value(), std::nullopt);
        QVERIFY(testenv::waitFor([&] { return recorder.brokeOff(); }, 5000));
        // The value is itself an optional, so this checks that a file came and not merely that the
        // wait ended.
        QVERIFY(testenv::await(recorder.stop()).value());
        QCOMPARE(stage.calls.count(QStringLiteral("main stop")), 1);
    }

    // Pausing and resuming twice: only the recorded stretches count, and the length stays after the end.
    void answerCountsItsRecordedStretches()
    {
        QVERIFY(start());
        advance(2s);
        QVERIFY(testenv::await(recorder.beginAnswer(std::nullopt)).value_or(false));
        // The second begin is refused and leaves the open answer running.
        QVERIFY(!testenv::await(recorder.beginAnswer(std::nullopt)).value_or(true));
        advance(3s);
        QVERIFY(testenv::awaitVoid(recorder.pauseAnswer()));
        QCOMPARE(recorder.phase(), AnswerPhase::paused);
        advance(5s);
        // The 3 s before the pause; the 5 s since then don't count.
        QCOMPARE(recorder.answerElapsed(), 3000ms);
        QVERIFY(testenv::awaitVoid(recorder.resumeAnswer()));
        advance(2s);
        QVERIFY(testenv::awaitVoid(recorder.pauseAnswer()));
        advance(4s);
        QVERIFY(testenv::awaitVoid(recorder.resumeAnswer()));
        QVERIFY(testenv::awaitVoid(recorder.resumeAnswer())); // not paused: nothing
        advance(1500ms);
        const std::optional<QString> answer = testenv::await(recorder.endAnswer()).value();
        QCOMPARE(recorder.phase(), AnswerPhase::none);
        // 3 + 2 + 1.5 s were recorded. Of the 15.5 s since the answer began, the pauses of 5 and 4
        // s are left out.
        QCOMPARE(recorder.answerElapsed(), 6500ms);
        QVERIFY(answer);
        // Named for the answer's own beginning, 2 s after the interview's 09:04:07.
        QVERIFY(QFileInfo(*answer).fileName().startsWith(QStringLiteral("answer-20260305-090409")));
        QCOMPARE(QFileInfo(*answer).absolutePath(), QFileInfo(media()).absoluteFilePath());
        // The refused second begin and the surplus resume never reached the system recorder, so
        // they leave no entry.
        QCOMPARE(stage.calls, (QStringList{QStringLiteral("main start"), QStringLiteral("answer start"), QStringLiteral("pause"),
                                           QStringLiteral("resume"), QStringLiteral("pause"), QStringLiteral("resume"),
                                           QStringLiteral("answer stop")}));
    }

    void answerBeginsOnlyWhileRecording()
    {
        QVERIFY(!testenv::await(recorder.beginAnswer(std::nullopt)).value_or(true));
        QCOMPARE(testenv::await(recorder.endAnswer()).value(), std::nullopt);
        QVERIFY(stage.calls.isEmpty());
    }

    void failingSecondStream()
    {
        // Set before the main start, yet it hits only the answer, as the scripted recorder picks
        // its failure by the file's name.
        stage.answerStartFailure = QStringLiteral("устройство уже занято");
        QVERIFY(start());
        QVERIFY(!testenv::await(recorder.beginAnswer(InputDevice{QStringLiteral("usb"), QStringLiteral("USB")})).value_or(true));
        QCOMPARE(recorder.error(), QStringLiteral("Второй поток не открылся: устройство уже занято"));
        QCOMPARE(recorder.phase(), AnswerPhase::none);
        // A failing answer doesn't end the interview.
        QVERIFY(recorder.recording());
        QCOMPARE(stage.devicesUsed.last(), std::optional<InputDevice>(InputDevice{QStringLiteral("usb"), QStringLiteral("USB")}));
    }

    // The stop ends the open answer first; the answer's file stays but only the whole file comes back.
    void stopWithAnOpenAnswer()
    {
        QVERIFY(start());
        QVERIFY(testenv::await(recorder.beginAnswer(std::nullopt)).value_or(false));
        advance(2s);
        const std::optional<QString> whole = testenv::await(recorder.stop()).value();
        QVERIFY(whole);
        QVERIFY(QFileInfo(*whole).fileName().startsWith(QStringLiteral("interview-")));
        QCOMPARE(recorder.phase(), AnswerPhase::none);
        QVERIFY(!recorder.recording());
        // mid(2) skips the two starts.
        QCOMPARE(stage.calls.mid(2), (QStringList{QStringLiteral("answer stop"), QStringLiteral("main stop")}));
        const QString folder = media();
        // No time passed between the two starts, so the answer bears the same second as the
        // interview.
        QVERIFY(exists(QDir(folder).filePath(QStringLiteral("answer-20260305-090407.wav"))));
    }

    // What a recording leaves: under 1,024 bytes nothing, and no file; from 1,024 the file.
    void takenFiles_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("stopFailure");
        QTest::addColumn<bool>("kept");
        QTest::newRow("1,023 bytes") << 1023 << QString() << false;
        QTest::newRow("1,024 bytes") << 1024 << QString() << true;
        QTest::newRow("a failing stop still looks at the file") << 2048 << QStringLiteral("запись не закрылась") << true;
    }
    void takenFiles()
    {
        QFETCH(int, bytes);
        QFETCH(QString, stopFailure);
        QFETCH(bool, kept);
        stage.mainBytes = bytes;
        stage.stopFailure = stopFailure;
        QVERIFY(start());
        const QString planned = QDir(media()).filePath(QStringLiteral("interview-20260305-090407.wav"));
        const std::optional<QString> file = testenv::await(recorder.stop()).value();
        QCOMPARE(file.has_value(), kept);
        // A recording that is too small is deleted from the disk, not just left out of the result.
        QCOMPARE(exists(planned), kept);
        // Dropping a small recording is no error: with a stop that succeeds the text stays empty.
        QCOMPARE(recorder.error(), stopFailure);
        QVERIFY(!recorder.recording());
        if (exists(planned))
            testenv::offUi([planned] { QFile::remove(planned); });
    }

    // Two recordings within one second never share a file.
    void recordingsOfOneSecondGetTheirOwnFiles()
    {
        QStringList made;
        // The clock stands still, so all three want the same name. Each stop leaves its file on
        // disk before the next start, and the second one gets "-2".
        for (int i = 0; i < 3; ++i) {
            QVERIFY(start());
            const std::optional<QString> file = testenv::await(recorder.stop()).value();
            QVERIFY(file);
            made << QFileInfo(*file).fileName();
        }
        QCOMPARE(made, (QStringList{QStringLiteral("interview-20260305-090407.wav"), QStringLiteral("interview-20260305-090407-2.wav"),
                                    QStringLiteral("interview-20260305-090407-3.wav")}));
    }

    void deviceLookup()
    {
        stage.devices = {{QStringLiteral("mic-a"), QStringLiteral("Микрофон A")}, {QStringLiteral("mic-b"), QStringLiteral("Микрофон B")}};
        // An empty id is answered without asking the system.
        QCOMPARE(testenv::await(InterviewRecorder::deviceById(QString())).value(), std::nullopt);
        QCOMPARE(stage.listings, 0);
        QCOMPARE(testenv::await(InterviewRecorder::deviceById(QStringLiteral("nobody"))).value(), std::nullopt);
        QCOMPARE(stage.listings, 1);
        // Listed once, remembered: found again without listing, even once the system lists it no more.
        stage.devices.clear();
        QCOMPARE(testenv::await(InterviewRecorder::deviceById(QStringLiteral("mic-b"))).value(),
                 std::optional<InputDevice>(InputDevice{QStringLiteral("mic-b"), QStringLiteral("Микрофон B")}));
        QCOMPARE(stage.listings, 1);
        // The device of the setting "main_device".
        AppSettings *settings = *testenv::await(AppSettings::init());
        QVERIFY(testenv::awaitVoid(settings->setMainDevice(QStringLiteral("mic-a"))));
        // Found among the remembered devices, as the scripted system lists none by now.
        QCOMPARE(testenv::await(InterviewRecorder::mainDevice()).value(),
                 std::optional<InputDevice>(InputDevice{QStringLiteral("mic-a"), QStringLiteral("Микрофон A")}));
        stage.listFails = true;
        // "mic-c" isn't remembered, so the lookup has to list again and the failure reaches the
        // caller. inputDevices() fails too, although devices are remembered.
        QVERIFY_THROWS_EXCEPTION(AppError, testenv::await(InterviewRecorder::deviceById(QStringLiteral("mic-c"))));
        QVERIFY_THROWS_EXCEPTION(AppError, testenv::await(InterviewRecorder::inputDevices()));
    }

    void fileNames_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("name");
        QTest::newRow("padded") << QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7)) << QStringLiteral("idea-20260305-090407.wav");
        QTest::newRow("afternoon") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)) << QStringLiteral("idea-20251231-235958.wav");
    }
    void fileNames()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, name);
        QCOMPARE(recordingFileName(QStringLiteral("idea"), time), name);
    }

    void levels_data()
    {
        QTest::addColumn<double>("db");
        QTest::addColumn<double>("level");
        QTest::newRow("-160 dB") << -160.0 << 0.0;
        QTest::newRow("-200 dB") << -200.0 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("-48 dB") << -48.0 << 0.00398;
        QTest::newRow("-47 dB") << -47.0 << 0.00447;
        // The level is the amplitude ratio 10^(dB/20): for -6 dB that is 10^-0.3, or 0.50119.
        QTest::newRow("-6 dB") << -6.0 << 0.50119;
        QTest::newRow("0 dB") << 0.0 << 1.0;
        // By the formula this would be about 1.41; the level is held at 1.
        QTest::newRow("+3 dB") << 3.0 << 1.0;
    }
    void levels()
    {
        QFETCH(double, db);
        QFETCH(double, level);
        // The expected levels are rounded to five places, hence the tolerance. A NaN result fails
        // as well, since no comparison with it is true.
        QVERIFY2(std::fabs(levelFromDbfs(db) - level) < 0.00001, qPrintable(QString::number(levelFromDbfs(db), 'g', 8)));
    }

    void elapsedTexts_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("7 s") << qint64(7000) << QStringLiteral("0:07");
        // Seconds are cut, not rounded.
        QTest::newRow("59.9 s") << qint64(59900) << QStringLiteral("0:59");
        QTest::newRow("750 s") << qint64(750000) << QStringLiteral("12:30");
        QTest::newRow("3,600 s") << qint64(3600000) << QStringLiteral("60:00");
        // Minutes run past 60 without turning into hours: 75 × 60 + 2 = 4,502.
        QTest::newRow("4,502 s") << qint64(4502000) << QStringLiteral("75:02");
    }
    void elapsedTexts()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatElapsed(std::chrono::milliseconds(ms)), text);
    }

    void recordingOptions()
    {
        const InputDevice usb{QStringLiteral("usb"), QStringLiteral("USB")};
        const RecordConfig config = InterviewRecorder::configFor(usb);
        QCOMPARE(config.sampleRate, 16000);
        QCOMPARE(config.channels, 1);
        QCOMPARE(config.bitRate, 128000);
        QCOMPARE(config.device, std::optional<InputDevice>(usb));
        QVERIFY(!config.autoGain && !config.echoCancel && !config.noiseSuppress);
        // Without a device the options name none, rather than picking one.
        QCOMPARE(InterviewRecorder::configFor(std::nullopt).device, std::nullopt);
    }
};

TRELK_TEST_MAIN(TestInterviewRecorder)
#include "test_interview_recorder.moc"

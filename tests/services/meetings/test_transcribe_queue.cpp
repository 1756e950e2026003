// The transcription queue on the fake platform with a scripted recogniser that waits for a gate file of
// the test's before it answers, so the order of the two lanes is seen without sleeping: the routes and
// retries, the lanes beside each other, the pruning of done jobs and what the queue tells others.
#include "core/app_settings.h"
#include "services/meetings/audio_recorder.h"
#include "services/meetings/speech_transcription.h"
#include "services/meetings/transcribe_queue.h"
#include "services/meetings/whisper.h"
#include "services/projects/local_store.h"

#include "fake_platform.h"
#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

// A second of a 440 Hz tone at half of full scale: loud enough for the recogniser's silence rule.
QByteArray queueToneWav()
{
    // 16000 samples of two bytes make 32000 bytes, the size passed to the header. WAV samples are
    // little-endian, so each one is converted explicitly and does not depend on the host's byte
    // order.
    QByteArray samples;
    for (int i = 0; i < 16000; ++i) {
        char bytes[2];
        qToLittleEndian(qint16(std::lround(16000 * std::sin(i * 2 * M_PI * 440 / 16000))), bytes);
        samples.append(bytes, 2);
    }
    return wavHeader(16000, 1, quint32(samples.size())) + samples;
}

// Reads one form field out of a raw multipart body: the value runs from the blank line after
// name="..." to the next line break, so this suits single-line values whose part has no further
// headers after the name. A missing field gives "<absent>", so a comparison can tell it from a
// field that was sent empty.
QString uploadField(const QByteArray &body, const QByteArray &name)
{
    const QByteArray marker = "name=\"" + name + "\"\r\n\r\n";
    const qsizetype at = body.indexOf(marker);
    if (at < 0)
        return QStringLiteral("<absent>");
    const qsizetype start = at + marker.size();
    return QString::fromUtf8(body.mid(start, body.indexOf("\r\n", start) - start));
}

// The one step that a row of routesAndRetries() makes fail on the first try. The retry meets no
// failure, so each row ends with a done job.
enum class Failing { nothing, transcription, answerPost, upload500, uploadDropped };

} // namespace

// QTest::addColumn() and QFETCH carry values in a QVariant, which needs both enums known as
// metatypes. The macro has to stand outside any namespace, even for the enum declared in the
// unnamed one.
Q_DECLARE_METATYPE(JobKind)
Q_DECLARE_METATYPE(Failing)

class TestTranscribeQueue : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // The folder through which the tests and the script talk. The script writes "runs" and
    // "pid<n>" there; the tests create "go<n>", "open" and "fail<n>".
    QString _gates;
    QString _recogniser;
    QString _model;
    // Numbers the recordings across all test functions, as they share this object. No two jobs get
    // the same file, which matters because the project's index is keyed by file name.
    int _files = 0;

    // The scripted recogniser: its n-th run waits for "go<n>" (or "open"), fails with "fail<n>" there.
    void writeRecogniser()
    {
        _gates = _dir.filePath(QStringLiteral("gates"));
        _recogniser = _dir.filePath(QStringLiteral("bin/whisper-cli"));
        _model = _dir.filePath(QStringLiteral("models/ggml-test.bin"));
        const QByteArray gates = _gates.toUtf8();
        // A run takes its number from "runs": a missing file counts as 0, so the first run is 1.
        // The pid is written before the count, so once runs() gives n, "pid<n>" is there to read.
        // "fail<n>" is looked at only after the wait, so it does not release a run by itself:
        // "go<n>" or "open" is needed too. The count is read and then rewritten, which gives
        // distinct numbers as long as runs do not overlap.
        testfiles::writeFile(_recogniser,
                             "#!/bin/sh\nd='" + gates + "'\nn=$(( $(cat \"$d/runs\" 2>/dev/null || echo 0) + 1 ))\necho $$ > \"$d/pid$n\"\necho $n > \"$d/runs\"\n"
                             // Gives up after a minute, so a test killed mid-wait leaves no program behind.
                             "i=0; while [ ! -e \"$d/go$n\" ] && [ ! -e \"$d/open\" ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done\n"
                             "if [ -e \"$d/fail$n\" ]; then echo 'модель не открылась' >&2; exit 1; fi\n"
                             "echo \"ответ $n\"\n",
                             true);
        testfiles::writeFile(_model, "not read by the scripted program");
    }

    // Removing the folder also removes "runs", so numbering starts again at 1. With open set,
    // every run answers without waiting; otherwise run n waits for its own "go<n>". Call it before
    // gate(), since it deletes the gates already made.
    void resetGates(bool open)
    {
        const QString gates = _gates;
        testenv::offUi([gates, open] {
            QDir(gates).removeRecursively();
            QDir().mkpath(gates);
            if (open)
                QFile(gates + QStringLiteral("/open")).open(QIODevice::WriteOnly);
        });
    }

    // The script tests only that the file exists, so an empty one is enough, and it may be created
    // before the run it is meant for has started.
    void gate(const QString &name)
    {
        const QString path = _gates + QLatin1Char('/') + name;
        testenv::offUi([path] { QFile(path).open(QIODevice::WriteOnly); });
    }

    // Counts runs started, not finished, because the script writes the number before it waits. No
    // file means 0. A read that falls between the shell emptying the file and writing to it also
    // gives 0, so callers that race with the script poll this inside waitFor().
    int runs() const
    {
        const QString path = _gates + QStringLiteral("/runs");
        return testenv::offUi([path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        });
    }

    // Without a recogniser both settings point below "none", which is never created here. init()
    // does not restore these settings, so a test that depends on the local route has to call this
    // itself.
    void useRecogniser(bool installed)
    {
        QVERIFY(testenv::awaitVoid(_settings->setWhisperPath(installed ? _recogniser : _dir.filePath(QStringLiteral("none/whisper-cli")))));
        QVERIFY(testenv::awaitVoid(_settings->setWhisperModel(installed ? _model : _dir.filePath(QStringLiteral("none/ggml.bin")))));
    }

    // Makes a job with its own recording on disk but does not queue it. Tests can thus hold
    // references to several jobs before or after enqueueing and compare them with what the queue
    // lists.
    TranscribeJobRef job(const QString &projectId, JobKind kind, const QString &questionId = {})
    {
        auto made = std::make_shared<TranscribeJob>();
        made->projectId = projectId;
        made->kind = kind;
        made->questionId = questionId;
        // Deliberately unlike the one-second tone: routesAndRetries() expects "7" in duration_s,
        // so the upload has to take the job's value and not measure the file.
        made->durationS = 7;
        made->file = _dir.filePath(QStringLiteral("media/rec-%1.wav").arg(++_files));
        const QString file = made->file;
        const QByteArray wav = queueToneWav();
        testenv::offUi([file, wav] { testfiles::writeFile(file, wav); });
        return made;
    }

    // Failed counts as settled although retry() can set the job going again. The tests therefore
    // check which of the two statuses was reached after waiting.
    static bool settled(const TranscribeJobRef &job) { return job->status == JobStatus::done || job->status == JobStatus::failed; }

private Q_SLOTS:
    // Runs once. init() and the tests use _settings without checking it, and Qt Test skips the
    // test functions when this one fails.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        writeRecogniser();
    }

    // Runs before every test function and every data row. Clearing the requests keeps the exact
    // request counts right, since all rows of routesAndRetries() use one project.
    // Whisper::limits() is shared by the whole process, so it is reset here too in case a test
    // stopped before restoring it.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        resetGates(true);
        Whisper::limits() = {};
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(false)));
    }

    // The first row has a recogniser installed and still expects the server, so the setting wins
    // over what is found. The last row expects the server although the setting says local.
    void select_data()
    {
        QTest::addColumn<bool>("serverSetting");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("server");
        QTest::newRow("the setting says server") << true << true << true;
        QTest::newRow("local, recogniser found") << false << true << false;
        QTest::newRow("local, no recogniser") << false << false << true;
    }
    void select()
    {
        QFETCH(bool, serverSetting);
        QFETCH(bool, installed);
        QFETCH(bool, server);
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(serverSetting)));
        useRecogniser(installed);
        const auto chosen = testenv::await(SpeechTranscription::select());
        QVERIFY(chosen);
        QCOMPARE(chosen->route() == SpeechTranscription::server, server);
    }

    // The platform's route sends the language and reports the recognised text.
    void transcribeOnThePlatform()
    {
        // init() does not touch the language, so this test sets it and puts "ru" back at the end
        // for the tests that follow.
        QVERIFY(testenv::awaitVoid(_settings->setLanguage(QStringLiteral("en"))));
        // The spaces around the word are there to show that the text comes back trimmed.
        _platform.replyJson("POST", "/api/dictation/transcribe", 200, Json{{"text", " hello "}});
        const TranscribeJobRef recorded = job(QStringLiteral("p-dict"), JobKind::answer);
        // The route is named directly, so the local setting left by init() plays no part. A failed
        // request would show up as an empty text in the comparison.
        const auto text = testenv::await(SpeechTranscription(SpeechTranscription::server).transcribe(recorded->file));
        QCOMPARE(text.value_or(QString()), QStringLiteral("hello"));
        QCOMPARE(uploadField(_platform.lastRequest("POST", "/api/dictation/transcribe").body, "language"), QStringLiteral("en"));
        QVERIFY(testenv::awaitVoid(_settings->setLanguage(QStringLiteral("ru"))));
    }

    // Each row: a route, a failure of one step and a retry from that step.
    void routesAndRetries_data()
    {
        // The first five columns set up the case and the rest are expectations. "transcriptions",
        // "posts" and "uploads" are totals over the first try and the retry, and include attempts
        // that failed. "apply" is the form field of the upload: "0" in the rows where the answer
        // was already posted from here, "1" where it was not.
        QTest::addColumn<bool>("serverSetting");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<JobKind>("kind");
        QTest::addColumn<QString>("questionId");
        QTest::addColumn<Failing>("failing");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("apply");
        QTest::addColumn<int>("transcriptions");
        QTest::addColumn<int>("posts");
        QTest::addColumn<int>("uploads");

        QTest::newRow("server setting, answer") << true << true << JobKind::answer << "q1" << Failing::nothing << true << "1" << 0 << 0 << 1;
        QTest::newRow("no recogniser goes to the server") << false << false << JobKind::full << "" << Failing::nothing << true << "1" << 0 << 0 << 1;
        // With no question there is nowhere to post the answer, so it is transcribed here, posts
        // nothing and is uploaded with apply "1", like a whole conversation.
        QTest::newRow("answer without a question") << false << true << JobKind::answer << "" << Failing::nothing << false << "1" << 1 << 0 << 1;
        QTest::newRow("answer posted, uploaded without apply") << false << true << JobKind::answer << "q2" << Failing::nothing << false << "0" << 1 << 1 << 1;
        QTest::newRow("whole conversation") << false << true << JobKind::full << "" << Failing::nothing << false << "1" << 1 << 0 << 1;
        // Run 1 fails before anything is sent, and run 2 gives the text that is posted once and
        // uploaded once: 2, 1, 1.
        QTest::newRow("transcription fails, retry transcribes again")
            << false << true << JobKind::answer << "q3" << Failing::transcription << false << "0" << 2 << 1 << 1;
        // The transcript of the first try is kept, so the retry makes a second post but no second
        // run: 1, 2, 1.
        QTest::newRow("answer post fails, retry posts again only")
            << false << true << JobKind::answer << "q4" << Failing::answerPost << false << "0" << 1 << 2 << 1;
        // The answer went through before the upload failed, and posting it again would raise the
        // post count to 2. Only the upload is repeated: 1, 1, 2.
        QTest::newRow("upload answers 500, retry uploads again only")
            << false << true << JobKind::answer << "q5" << Failing::upload500 << false << "0" << 1 << 1 << 2;
        QTest::newRow("upload cut, retry uploads again only")
            << false << true << JobKind::full << "" << Failing::uploadDropped << false << "1" << 1 << 0 << 2;
        QTest::newRow("server upload fails, retry uploads again")
            << true << true << JobKind::answer << "q6" << Failing::upload500 << true << "1" << 0 << 0 << 2;
    }
    void routesAndRetries()
    {
        QFETCH(bool, serverSetting);
        QFETCH(bool, installed);
        QFETCH(JobKind, kind);
        QFETCH(QString, questionId);
        QFETCH(Failing, failing);
        QFETCH(bool, server);
        QFETCH(QString, apply);
        QFETCH(int, transcriptions);
        QFETCH(int, posts);
        QFETCH(int, uploads);

        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(serverSetting)));
        useRecogniser(installed);
        // Only runs 1 and 2 are let through. A needless third run would wait at its gate for
        // longer than the 20 seconds allowed below, and the row would fail.
        resetGates(false);
        gate(QStringLiteral("go1"));
        gate(QStringLiteral("go2"));
        // May come after "go1" here because no job is queued yet, so no run can slip past before
        // this file exists.
        if (failing == Failing::transcription)
            gate(QStringLiteral("fail1"));
        const QString project = QStringLiteral("p-route");
        // The two routes upload to different addresses. A job sent along the wrong one leaves the
        // count of requests to this address short.
        const QString upload = QStringLiteral("/api/projects/p-route/interview/recordings") + (server ? QStringLiteral("/server") : QString());
        const QString answer = QStringLiteral("/api/projects/p-route/interview/questions/") + questionId + QStringLiteral("/answer");
        // The lasting reply is set first and a single failure is laid over it: the first request
        // gets the failure, the retry gets the 200.
        _platform.replyJson("POST", answer, 200, Json::object());
        if (failing == Failing::answerPost)
            _platform.replyOnce("POST", answer, FakeReply::json(500, Json{{"detail", "сервер занят"}}));
        _platform.replyJson("POST", upload, 200, Json{{"id", 77}});
        if (failing == Failing::upload500)
            _platform.replyOnce("POST", upload, FakeReply::json(500, Json{{"detail", "диск полон"}}));
        if (failing == Failing::uploadDropped)
            _platform.replyOnce("POST", upload, FakeReply().droppedBeforeHeaders());

        TranscribeQueue queue;
        // Upload progress can be seen only while the job is in that status, so it is collected at
        // each change. The test asks for at least one value above 0, not for particular ones.
        QList<double> uploadProgress;
        connect(&queue, &Notifier::changed, this, [&] {
            for (const TranscribeJobRef &each : queue.jobs())
                if (each->status == JobStatus::uploadingAudio && each->progress > 0)
                    uploadProgress << each->progress;
        });
        const TranscribeJobRef recorded = job(project, kind, questionId);
        queue.enqueue(recorded);
        // A settled job and an idle queue are awaited together, so nothing is still running when
        // the job is retried or the requests are counted.
        QVERIFY(testenv::waitFor([&] { return settled(recorded) && !queue.busy(); }, 20000));
        if (failing != Failing::nothing) {
            QCOMPARE(recorded->status, JobStatus::failed);
            // The recogniser's error output or the platform's "detail" has to reach the job's
            // error. A cut connection brings no such text, so there it is enough that some error
            // is given.
            const QString expected = failing == Failing::transcription ? QStringLiteral("модель не открылась")
                                     : failing == Failing::answerPost  ? QStringLiteral("сервер занят")
                                     : failing == Failing::upload500   ? QStringLiteral("диск полон")
                                                                       : QString();
            QVERIFY2(recorded->error.contains(expected) && !recorded->error.isEmpty(), qPrintable(recorded->error));
            QVERIFY(!queue.pendingFor(project));
            queue.retry(recorded);
            // Checked without letting events run, so retry() itself has to clear the old error.
            QVERIFY(recorded->error.isEmpty());
            QVERIFY(testenv::waitFor([&] { return settled(recorded) && !queue.busy(); }, 20000));
        }
        QCOMPARE(recorded->status, JobStatus::done);
        QCOMPARE(recorded->progress, 1.0);
        QCOMPARE(recorded->server, server);
        // The platform answered with the number 77; the job keeps the id as text.
        QCOMPARE(recorded->recordingId, QStringLiteral("77"));
        // The script puts its run number in the answer, so the text shows which run was kept:
        // after one failed run it is "ответ 2". Jobs transcribed by the server get no transcript
        // here.
        QCOMPARE(recorded->transcript, transcriptions ? QStringLiteral("ответ %1").arg(transcriptions) : QString());
        QCOMPARE(runs(), transcriptions);
        QCOMPARE(_platform.requestCount("POST", answer), posts);
        // Counts posts that succeeded: when the first post fails, two requests were sent but one
        // answer is counted.
        QCOMPARE(queue.answersPosted(), posts ? 1 : 0);
        QCOMPARE(recorded->answered, posts > 0);
        const QList<FakeRequest> sent = _platform.requests("POST", upload);
        QCOMPARE(sent.size(), uploads);
        // The last request is the one that went through, so after a retry these checks cover the
        // repeated body. A field left out would read "<absent>" and fail.
        const QByteArray body = sent.last().body;
        QCOMPARE(uploadField(body, "apply"), apply);
        QCOMPARE(uploadField(body, "kind"), kind == JobKind::answer ? QStringLiteral("answer") : QStringLiteral("full"));
        QCOMPARE(uploadField(body, "question_id"), questionId);
        QCOMPARE(uploadField(body, "duration_s"), QStringLiteral("7"));
        QCOMPARE(uploadField(body, "transcript"), recorded->transcript);
        QVERIFY(!uploadProgress.isEmpty());
        // The upload is entered in the project's index with the platform's id.
        const QString dir = *testenv::await(LocalStore::dirFor(project));
        // Entries under "media" in index.json are keyed by the bare file name, not by the path.
        const QString name = QFileInfo(recorded->file).fileName();
        const QString index = dir + QStringLiteral("/index.json");
        const Json stored = json::parse(testenv::offUi([index] {
                                QFile file(index);
                                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                            })).value_or(Json());
        QCOMPARE(json::text(stored["media"][name.toStdString()], "recording_id"), QStringLiteral("77"));
    }

    // One job at a time in each lane; the first's upload runs while the second is transcribed.
    void threeLocalJobsOverlapTheLanes()
    {
        useRecogniser(true);
        resetGates(false);
        _platform.replyJson("POST", "/api/projects/p-lanes/interview/recordings", 200, Json{{"id", "r"}});
        TranscribeQueue queue;
        const TranscribeJobRef first = job(QStringLiteral("p-lanes"), JobKind::full);
        const TranscribeJobRef second = job(QStringLiteral("p-lanes"), JobKind::full);
        const TranscribeJobRef third = job(QStringLiteral("p-lanes"), JobKind::full);
        queue.enqueue(first);
        queue.enqueue(second);
        queue.enqueue(third);
        // Asked straight after enqueue(), before any event is handled: the queue has to count as
        // busy at once, not when the first program starts.
        QVERIFY(queue.busy());
        QVERIFY(queue.pendingFor(QStringLiteral("p-lanes")));
        // The status may change before the script has got as far as counting itself, so the run
        // count is awaited along with it.
        const bool held = testenv::waitFor([&] {
            return first->status == JobStatus::transcribing && second->status == JobStatus::queued && third->status == JobStatus::queued
                   && runs() == 1;
        }, 20000);
        QVERIFY2(held, qPrintable(QStringLiteral("%1 %2 %3 runs %4 %5").arg(int(first->status)).arg(int(second->status)).arg(int(third->status)).arg(runs()).arg(first->error)));

        // Releases the first run only. The first job can be done while run 2 is still held at its
        // gate only if uploading does not wait for the transcription lane.
        gate(QStringLiteral("go1"));
        // The second is held in its transcription while the first goes up and is done.
        QVERIFY(testenv::waitFor([&] { return first->status == JobStatus::done && runs() == 2; }, 20000));
        QCOMPARE(second->status, JobStatus::transcribing);
        QCOMPARE(third->status, JobStatus::queued);
        // At this moment the second job's transcription is the only work under way: the first is
        // done and the third is still queued.
        QVERIFY(queue.fastRunning());

        gate(QStringLiteral("go2"));
        QVERIFY(testenv::waitFor([&] { return second->status == JobStatus::done && runs() == 3; }, 20000));
        QCOMPARE(third->status, JobStatus::transcribing);
        gate(QStringLiteral("go3"));
        QVERIFY(testenv::waitFor([&] { return third->status == JobStatus::done && !queue.busy(); }, 20000));
        QCOMPARE(third->transcript, QStringLiteral("ответ 3"));
        QVERIFY(!queue.pendingFor(QStringLiteral("p-lanes")));
        QCOMPARE(_platform.requestCount("POST", "/api/projects/p-lanes/interview/recordings"), 3);
    }

    // A recogniser that hangs holds the queue no longer than its limit or a cancel: its tree goes, the job
    // fails to be retried, and the next job is transcribed.
    void aHungRecogniserGivesWay_data()
    {
        // The errors are compared whole. The limit set for the second row is 1000 ms, which the
        // message gives as "1 мин".
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("error");
        QTest::newRow("cancelled") << true << QStringLiteral("Расшифровка остановлена");
        QTest::newRow("past its limit") << false << QStringLiteral("Расшифровка не получилась: распознавание не уложилось в 1 мин и остановлено");
    }
    void aHungRecogniserGivesWay()
    {
        QFETCH(bool, cancelled);
        QFETCH(QString, error);
        useRecogniser(true);
        resetGates(false);
        // Set before the jobs are queued, and only in the row about the limit, so that in the
        // other row nothing but the cancel can end the run.
        if (!cancelled)
            Whisper::limits() = {std::chrono::milliseconds(1000), 0.0};
        _platform.replyJson("POST", "/api/projects/p-hung/interview/recordings", 200, Json{{"id", "r"}});
        TranscribeQueue queue;
        const TranscribeJobRef first = job(QStringLiteral("p-hung"), JobKind::full);
        const TranscribeJobRef second = job(QStringLiteral("p-hung"), JobKind::full);
        queue.enqueue(first);
        queue.enqueue(second);
        // Waiting for the count and not just the status makes sure that "pid1" has been written
        // before it is read below.
        QVERIFY(testenv::waitFor([&] { return first->status == JobStatus::transcribing && runs() == 1; }, 20000));
        const QString pidFile = _gates + QStringLiteral("/pid1");
        const qint64 pid = testenv::offUi([pidFile] {
            QFile file(pidFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        });
        QVERIFY(pid > 0);
        // The next run answers at once.
        gate(QStringLiteral("go2"));
        if (cancelled) {
            queue.cancel(second); // not being transcribed: nothing
            // Run 1 never gets a "go1", so it can end only through this cancel or, in the other
            // row, through the limit.
            queue.cancel(first);
        }
        QVERIFY(testenv::waitFor([&] { return first->status == JobStatus::failed; }, 20000));
        // Restored as soon as the first job has failed, so the short limit does not go on applying
        // to later work.
        Whisper::limits() = {};
        QCOMPARE(first->error, error);
        // Checked with no further wait: the program has to be gone by the time the job is reported
        // as failed.
        QVERIFY(!testenv::processRunning(pid));
        QVERIFY(testenv::waitFor([&] { return second->status == JobStatus::done && !queue.busy(); }, 20000));
        // Two runs for two jobs: the queue does not retry the failed one by itself.
        QCOMPARE(runs(), 2);
        QCOMPARE(second->transcript, QStringLiteral("ответ 2"));
    }

    // Past 100 done jobs the oldest done one goes; a failed job older than all of them stays.
    void hundredAndOneDoneJobs()
    {
        // The server route needs no run of the script, which keeps a hundred jobs quick.
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(true)));
        const QString upload = QStringLiteral("/api/projects/p-many/interview/recordings/server");
        _platform.replyJson("POST", upload, 200, Json{{"id", 1}});
        _platform.replyOnce("POST", upload, FakeReply::json(500, Json::object()));
        TranscribeQueue queue;
        const TranscribeJobRef failed = job(QStringLiteral("p-many"), JobKind::full);
        queue.enqueue(failed);
        // The failed job is finished before the others are queued, so it is certain to take the
        // single 500 reply and to be the oldest in the list.
        QVERIFY(testenv::waitFor([&] { return failed->status == JobStatus::failed && !queue.busy(); }, 20000));
        QList<TranscribeJobRef> done;
        // One failed and 101 done jobs make 102. One done job is dropped, which leaves 101: the
        // failed one first, then done[1] to done[100]. The list here keeps its own references, so
        // the dropped job can still be compared.
        for (int i = 0; i < 101; ++i) {
            done << job(QStringLiteral("p-many"), JobKind::full);
            queue.enqueue(done.last());
        }
        QVERIFY(testenv::waitFor([&] { return settled(done.last()) && !queue.busy(); }, 60000));
        QCOMPARE(queue.jobs().size(), 101);
        QCOMPARE(queue.jobs().first(), failed);
        QVERIFY(!queue.jobs().contains(done.first()));
        QCOMPARE(queue.jobs().at(1), done.at(1));
        QCOMPARE(queue.jobs().last(), done.last());
        QVERIFY(!queue.busy());
        QVERIFY(!queue.pendingFor(QStringLiteral("p-many")));
    }

    // Of several jobs for one question the last wins; failed jobs and done server jobs answer nothing.
    void answeringAndWhatIsShown()
    {
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(true)));
        const QString upload = QStringLiteral("/api/projects/p-ans/interview/recordings/server");
        _platform.replyJson("POST", upload, 200, Json{{"id", 5}});
        TranscribeQueue queue;
        const TranscribeJobRef serverDone = job(QStringLiteral("p-ans"), JobKind::answer, QStringLiteral("qa"));
        queue.enqueue(serverDone);
        QVERIFY(testenv::waitFor([&] { return settled(serverDone) && !queue.busy(); }, 20000));
        QVERIFY(!queue.answering(QStringLiteral("p-ans")).contains(QStringLiteral("qa")));

        // The same queue is used on after the setting changes, so the route of later jobs follows
        // the setting of the moment.
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(false)));
        useRecogniser(true);
        resetGates(false);
        const TranscribeJobRef older = job(QStringLiteral("p-ans"), JobKind::answer, QStringLiteral("qb"));
        const TranscribeJobRef newer = job(QStringLiteral("p-ans"), JobKind::answer, QStringLiteral("qb"));
        queue.enqueue(older);
        queue.enqueue(newer);
        QVERIFY(queue.busy());
        // Both jobs are still unfinished here, so the newer one is shown for the question although
        // the older one was queued first.
        const QHash<QString, TranscribeJobRef> shown = queue.answering(QStringLiteral("p-ans"));
        QCOMPARE(shown.value(QStringLiteral("qb")), newer);
        QVERIFY(queue.answering(QStringLiteral("other")).isEmpty());
        // Two jobs are waiting or running, yet there is a single line for the whole queue.
        QCOMPARE(queue.workingNow(), QStringList{QStringLiteral("Расшифровка записей")});
        // The failures are laid down before the gates open. The older job's run may already be
        // waiting, and it looks for "fail1" as soon as it sees "go1"; in the other order it could
        // succeed.
        gate(QStringLiteral("fail1"));
        gate(QStringLiteral("fail2"));
        gate(QStringLiteral("go1"));
        gate(QStringLiteral("go2"));
        QVERIFY(testenv::waitFor([&] { return settled(older) && settled(newer) && !queue.busy(); }, 20000));
        QVERIFY(queue.answering(QStringLiteral("p-ans")).isEmpty());
        QCOMPARE(queue.workingNow(), QStringList());
        // A retry of a job that has not failed does nothing.
        queue.retry(serverDone);
        QCOMPARE(serverDone->status, JobStatus::done);
    }
};

// The class with Q_OBJECT is declared in this .cpp file, so its generated .moc has to be included
// at the end, after the class.
TRELK_TEST_MAIN(TestTranscribeQueue)
#include "test_transcribe_queue.moc"

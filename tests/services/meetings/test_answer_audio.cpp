// Finding an interview answer's audio: this run's job file without asking the platform, the last
// listed recording downloaded once into the media folder and entered as uploaded, an id that is no
// plain name, and a download cut in the middle that leaves nothing behind.
#include "core/app_settings.h"
#include "services/meetings/answer_audio.h"
#include "services/meetings/transcribe_queue.h"
#include "services/projects/local_store.h"

#include "fake_platform.h"
#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The pattern runs through all 256 byte values before it repeats, as 7 is odd, so lost, cut or
// text-converted bytes would show in a comparison. The result is four bytes longer than size.
QByteArray answerBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    return "RIFF" + bytes;
}

// Hidden files are listed too, so a leftover part of a download under a dotted name would be
// noticed.
QStringList mediaNames(const QString &media)
{
    return testenv::offUi([media] { return QDir(media).entryList(QDir::Files | QDir::Hidden | QDir::System); });
}

// A file that cannot be opened reads as empty, which fails the comparison with the expected audio
// instead of stopping the test.
QByteArray fileBytes(const QString &path)
{
    return testenv::offUi([path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
}

} // namespace

// The tests share one fake platform and one sign-in, but each works with a project id of its own,
// so files downloaded by one test cannot serve as another's cache.
class TestAnswerAudio : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    FakePlatform _platform;
    AppSettings *_settings = nullptr;

    void listRecordings(const QString &projectId, const Json &items)
    {
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/interview/recordings").arg(projectId), 200, Json{{"items", items}});
    }

    QString media(const QString &projectId) { return testenv::await(LocalStore::mediaDir(projectId)).value_or(QString()); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    // Replies and recorded requests start afresh for each test; the checks on request counts
    // depend on it.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
    }

    // An answer recorded in this run plays from its own file, and the platform is not asked.
    void thisRunsJobWithoutARequest()
    {
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(true)));
        // The server route answers 500, so the lookup cannot lean on a successful transcription:
        // the answer must be found from the job's file alone.
        _platform.reply("POST", "/api/projects/p-own/interview/recordings/server", 500, "{}");
        TranscribeQueue queue;
        const QString gone = _dir.filePath(QStringLiteral("own/newer-gone.wav"));
        const QString kept = _dir.filePath(QStringLiteral("own/older.wav"));
        testenv::offUi([kept] { testfiles::writeFile(kept, "RIFF"); });
        // The missing file is enqueued last, so the newest job for the question is the one to be
        // passed over: gone was never written to disk, and the older kept has to be returned.
        for (const QString &file : {kept, gone}) {
            auto made = std::make_shared<TranscribeJob>();
            made->projectId = QStringLiteral("p-own");
            made->kind = JobKind::answer;
            made->questionId = QStringLiteral("q-own");
            made->file = file;
            queue.enqueue(made);
        }
        // The queue may send requests of its own. They have to be finished before the list is
        // cleared, or a late one would be counted as the lookup's.
        QVERIFY(testenv::waitFor([&] { return !queue.busy(); }, 20000));
        _platform.clearRequests();
        // Two optionals are nested here: value() opens the one from await, which tells whether the
        // task finished, and the inner one is the answer itself, empty when there is no audio.
        QCOMPARE(testenv::await(AnswerAudio::local(QStringLiteral("q-own"), &queue)).value(), std::optional<QString>(kept));
        QCOMPARE(testenv::await(AnswerAudio::resolve(QStringLiteral("p-own"), QStringLiteral("q-own"), &queue)).value(),
                 std::optional<QString>(kept));
        QCOMPARE(testenv::await(AnswerAudio::local(QString(), &queue)).value(), std::optional<QString>());
        QCOMPARE(_platform.requests().size(), 0);
    }

    // Of several recordings for the question the last listed is fetched, once: the second look is served
    // from the cache without a request, and the file is entered as uploaded with its recording id.
    void lastListedRecordingDownloadedOnce()
    {
        const QString project = QStringLiteral("p-dl");
        // Just r2 fits: r1 comes earlier, r3 is of another kind, and r4, the very last, belongs to
        // another question.
        listRecordings(project, Json::array({Json{{"id", "r1"}, {"kind", "answer"}, {"question_id", "q1"}},
                                             Json{{"id", "r2"}, {"kind", "answer"}, {"question_id", "q1"}},
                                             Json{{"id", "r3"}, {"kind", "full"}, {"question_id", "q1"}},
                                             Json{{"id", "r4"}, {"kind", "answer"}, {"question_id", "q9"}}}));
        const QByteArray audio = answerBytes(5000);
        _platform.reply("GET", "/api/projects/p-dl/interview/recordings/r2/file", 200, audio);
        TranscribeQueue empty;
        const std::optional<QString> path = testenv::await(AnswerAudio::resolve(project, QStringLiteral("q1"), &empty)).value();
        const QString folder = media(project);
        QCOMPARE(path, std::optional<QString>(QDir(folder).filePath(QStringLiteral("answer-r2.wav"))));
        QCOMPARE(fileBytes(*path), audio);
        QCOMPARE(mediaNames(folder), QStringList{QStringLiteral("answer-r2.wav")});
        const Json index = json::parse(fileBytes(testenv::await(LocalStore::dirFor(project)).value() + QStringLiteral("/index.json")))
                               .value_or(Json());
        QCOMPARE(json::text(index["media"]["answer-r2.wav"], "recording_id"), QStringLiteral("r2"));

        const int asked = _platform.requests().size();
        // One request for the list and one for the file. The second look must add none, not even
        // for the list.
        QCOMPARE(asked, 2);
        QCOMPARE(testenv::await(AnswerAudio::resolve(project, QStringLiteral("q1"), &empty)).value(), path);
        QCOMPARE(_platform.requests().size(), asked);
        // No recording for the question, or no answer kind: nothing.
        QCOMPARE(testenv::await(AnswerAudio::resolve(project, QStringLiteral("q-none"), &empty)).value(), std::optional<QString>());
    }

    // A platform id that is no plain name becomes a digest; nothing lands outside the media folder.
    void idThatIsNoPlainName()
    {
        const QString project = QStringLiteral("p-id");
        listRecordings(project, Json::array({Json{{"id", "../x"}, {"kind", "answer"}, {"question_id", "q1"}}}));
        // A wildcard, so that the reply does not depend on how the id is written in the address;
        // the exact path is checked separately below.
        _platform.handle("GET", "/api/projects/p-id/interview/recordings/*/file", [](const FakeRequest &) { return FakeReply(200, "RIFF-x"); });
        TranscribeQueue empty;
        const std::optional<QString> path = testenv::await(AnswerAudio::resolve(project, QStringLiteral("q1"), &empty)).value();
        const QString folder = media(project);
        QCOMPARE(path, std::optional<QString>(QDir(folder).filePath(QStringLiteral("answer-d6b96a97d147daaa.wav"))));
        QCOMPARE(mediaNames(folder), QStringList{QStringLiteral("answer-d6b96a97d147daaa.wav")});
        // The slash is sent as %2F, which keeps the id one segment of the path. The digest serves
        // the local file name; the platform still gets its own id.
        QCOMPARE(_platform.requests().last().path, QStringLiteral("/api/projects/p-id/interview/recordings/..%2Fx/file"));
        const QString parent = QFileInfo(folder).absolutePath();
        QVERIFY(!testenv::offUi([parent] { return QFileInfo::exists(parent + QStringLiteral("/x")) || QFileInfo::exists(parent + QStringLiteral("/x.wav")); }));
        QCOMPARE(AnswerAudio::fileNameFor(QStringLiteral("a_B-9")), QStringLiteral("answer-a_B-9.wav"));
        // A blank is enough to get a digest. The length alone is compared: 16 hex digits between
        // "answer-" and ".wav".
        QCOMPARE(AnswerAudio::fileNameFor(QStringLiteral("r 1")).size(), QStringLiteral("answer-0123456789abcdef.wav").size());
    }

    // A download cut in the middle leaves neither the answer nor its part; the next look fetches it again.
    void downloadCutInTheMiddle()
    {
        const QString project = QStringLiteral("p-cut");
        listRecordings(project, Json::array({Json{{"id", "rc"}, {"kind", "answer"}, {"question_id", "q1"}}}));
        const QByteArray audio = answerBytes(256 * 1024);
        const QString route = QStringLiteral("/api/projects/p-cut/interview/recordings/rc/file");
        // The first request gets 131074 of the 262148 bytes, and later ones the full file from the
        // standing reply.
        _platform.replyOnce("GET", route, FakeReply(200, audio).cutAfter(audio.size() / 2));
        _platform.reply("GET", route, 200, audio);
        TranscribeQueue empty;
        QCOMPARE(testenv::await(AnswerAudio::resolve(project, QStringLiteral("q1"), &empty), 20000).value(), std::optional<QString>());
        const QString folder = media(project);
        QCOMPARE(mediaNames(folder), QStringList());

        const std::optional<QString> path = testenv::await(AnswerAudio::resolve(project, QStringLiteral("q1"), &empty), 20000).value();
        QCOMPARE(path, std::optional<QString>(QDir(folder).filePath(QStringLiteral("answer-rc.wav"))));
        QCOMPARE(fileBytes(*path), audio);
        // Two requests in all: the cut one was not repeated within the first look, and its failure
        // was not remembered as an answer.
        QCOMPARE(_platform.requestCount("GET", route), 2);
    }
};

TRELK_TEST_MAIN(TestAnswerAudio)
#include "test_answer_audio.moc"

/*
 * Checks the status texts that ProjectActivity builds from the ProjectWork hooks, and the file
 * downloads that PodDownloads runs against a fake platform. For the texts, each case installs its
 * own hooks, asks for a project id and then resets the hooks, since they are shared by the whole
 * process. For the downloads, start returns at once with a record, finished waits until it stops
 * running, and a new lookup through of gives the outcome. Download records outlive a case, so the
 * cases use different paths.
 */
#include "core/app_settings.h"
#include "services/platform_client/data_files_api.h"
#include "services/projects/pod_downloads.h"
#include "services/projects/project_activity.h"
#include "services/projects/project_work.h"

#include "fake_platform.h"
#include "queued_run.h"
#include "test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kContent = QStringLiteral("/api/projects/p1/files/content");

// A file that cannot be opened reads as empty, so comparing with non-empty content also proves
// that it exists.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The letters cycle through the alphabet: byte 0 is "a" and byte 40 is "o", since 40 % 26 is 14. A
// resume a few bytes off would shift the letters and fail the comparison.
QByteArray hundredBytes()
{
    QByteArray body;
    for (int i = 0; i < 100; ++i)
        body.append(char('a' + i % 26));
    return body;
}

// True once a record exists and has stopped running, which covers failed downloads as well;
// callers look at done or error to tell the two apart. It gives up after 10 s.
bool finished(const QString &env, const QString &path)
{
    return QTest::qWaitFor(
        [&] {
            const auto record = PodDownloads::instance().of(QStringLiteral("p1"), env, path);
            return record && !record->running();
        },
        10000);
}

} // namespace

class TestProjectActivity : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _dir;

    QString file(const char *name) const { return _dir.filePath(QString::fromUtf8(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        AppSettings *settings = testenv::signedInTo(_platform);
        QVERIFY(settings);
        // Shortens the wait between download attempts to units of 5 ms, so the retry after a cut
        // connection does not slow the run.
        DataFilesApi::limits().downloadBackoffUnit = std::chrono::milliseconds(5);
    }

    // Qt Test calls this before each test function, and before each row of a data-driven one, so
    // replies and request counts start empty.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
    }

    void workingForTakesTheFirstThatRuns_data()
    {
        QTest::addColumn<QString>("coding");
        QTest::addColumn<bool>("prototype");
        QTest::addColumn<bool>("design");
        QTest::addColumn<QString>("promo");
        QTest::addColumn<QString>("expected");
        // With everything running at once, coding wins; each following row takes away the current
        // winner, which spells out the order coding, prototype, design, promo.
        QTest::newRow("coding and prototype") << "пишет тесты" << true << true << "сборка" << "Кодинг: пишет тесты";
        QTest::newRow("prototype") << "" << true << true << "сборка" << "Собирается прототип";
        QTest::newRow("design") << "" << false << true << "сборка" << "Верстаются макеты";
        QTest::newRow("promo") << "" << false << false << "сборка" << "Промо: сборка";
        QTest::newRow("idle") << "" << false << false << "" << "";
    }

    void workingForTakesTheFirstThatRuns()
    {
        QFETCH(QString, coding);
        QFETCH(bool, prototype);
        QFETCH(bool, design);
        QFETCH(QString, promo);
        QFETCH(QString, expected);
        // Builds a hook that answers true for "p1" alone, so the check on "p2" below shows that
        // the id really is passed through.
        const auto only = [](bool on) { return [on](const QString &id) { return on && id == QLatin1String("p1"); }; };
        auto &work = ProjectWork::hooks();
        // Busy stays false in every row, so the coding text has to come from the status hook.
        work.codingBusy.install([](const QString &) { return false; });
        work.codingStatus.install([coding](const QString &id) { return id == QLatin1String("p1") ? coding : QString(); });
        work.prototypeBuilding.install(only(prototype));
        work.designBuilding.install(only(design));
        work.promoStatus.install([promo](const QString &id) { return id == QLatin1String("p1") ? promo : QString(); });
        QCOMPARE(ProjectActivity::instance().workingFor(QStringLiteral("p1")), expected);
        // Closing the tab stops coding work only; a prototype, design or promo in progress gives
        // false here.
        QCOMPARE(ProjectActivity::instance().workStopsWithTab(QStringLiteral("p1")), !coding.isEmpty());
        QCOMPARE(ProjectActivity::instance().workingFor(QStringLiteral("p2")), QString());
        // Empty hooks again, so the next row or case does not see this project as busy.
        work = {};
    }

    void liveForPrefersTheConferenceOfThatProject()
    {
        // A conference is live, but for another project, so "p1" must show its own interview and
        // not the conference.
        ProjectWork::hooks().conferenceLive.install([](const QString &id) { return id == QLatin1String("other"); });
        ProjectWork::hooks().interviewRecording.install([](const QString &id) { return id == QLatin1String("p1"); });
        QCOMPARE(ProjectActivity::instance().liveFor(QStringLiteral("p1")), QStringLiteral("Идёт интервью"));
        QCOMPARE(ProjectActivity::instance().liveFor(QStringLiteral("other")), QStringLiteral("Идёт конференция"));
        QCOMPARE(ProjectActivity::instance().liveFor(QStringLiteral("idle")), QString());
        ProjectWork::hooks() = {};
    }

    void tenChangesNotifyOnce()
    {
        QSignalSpy spy(&ProjectActivity::instance(), &Notifier::changed);
        for (int i = 0; i < 10; ++i)
            ProjectWork::changedSomewhere();
        // Still 0 right after ten changes: the notification is left to the event loop, which is
        // what lets the ten merge into one.
        QCOMPARE(spy.count(), 0);
        QVERIFY(spy.wait(2000));
        // Lets queued work run once more before counting, so that a second notification would show
        // up as 2.
        QVERIFY(testenv::queuedRun());
        QCOMPARE(spy.count(), 1);
    }

    void downloadResumesAfterACutAndRunsOncePerKey()
    {
        const QByteArray body = hundredBytes();
        // The first reply breaks off after 40 of 100 bytes, and later ones honour a Range header.
        // The 100 ms delay keeps the first download running while the second start below is made.
        _platform.replyOnce("GET", kContent, FakeReply(200, body).cutAfter(40).withDelay(100));
        _platform.reply("GET", kContent, FakeReply(200, body).withRanges());
        const QString target = file("dump.sql");
        const PodDownload first = PodDownloads::instance().start(QStringLiteral("prod"), QStringLiteral("data/dump.sql"),
                                                                 QStringLiteral("p1"), target);
        // Project, environment and path match the running download, so the existing record comes
        // back with its first target, and "other.sql" is not written.
        const PodDownload again = PodDownloads::instance().start(QStringLiteral("prod"), QStringLiteral("data/dump.sql"),
                                                                 QStringLiteral("p1"), file("other.sql"));
        QCOMPARE(again.localPath, target);
        QVERIFY(first.running());
        QVERIFY(finished(QStringLiteral("prod"), QStringLiteral("data/dump.sql")));

        const auto record = PodDownloads::instance().of(QStringLiteral("p1"), QStringLiteral("prod"), QStringLiteral("data/dump.sql"));
        QVERIFY(record->done);
        QCOMPARE(record->error, QString());
        // The count takes in both attempts, 40 bytes from the first and 60 from the second, and is
        // not restarted by the retry.
        QCOMPARE(record->received, qint64(100));
        QCOMPARE(record->total, qint64(100));
        QCOMPARE(read(target), body);
        QVERIFY(!QFile::exists(file("other.sql")));
        const QList<FakeRequest> requests = _platform.requests("GET", kContent);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].header("Range"), QByteArray());
        // The second request asks for the rest from byte 40, the first one still missing.
        QCOMPARE(requests[1].header("Range"), QByteArray("bytes=40-"));
    }

    void doneOrFailedKeysStartAfresh()
    {
        _platform.reply("GET", kContent, FakeReply(200, "fresh"));
        const QString target = file("again.txt");
        // Looks the record up anew on each call, so every check sees the state after the latest
        // start.
        const auto key = [] { return PodDownloads::instance().of(QStringLiteral("p1"), QStringLiteral("dev"), QStringLiteral("a.txt")); };
        PodDownloads::instance().start(QStringLiteral("dev"), QStringLiteral("a.txt"), QStringLiteral("p1"), target);
        QVERIFY(finished(QStringLiteral("dev"), QStringLiteral("a.txt")));
        QVERIFY(key()->done);

        _platform.reply("GET", kContent, 404, R"({"detail":"Файла нет"})");
        const PodDownload second = PodDownloads::instance().start(QStringLiteral("dev"), QStringLiteral("a.txt"), QStringLiteral("p1"), target);
        // A new start on a finished key resets the record: received is 0, not the 5 bytes of
        // "fresh", and done is false again.
        QCOMPARE(second.received, qint64(0));
        QVERIFY(!second.done);
        QVERIFY(finished(QStringLiteral("dev"), QStringLiteral("a.txt")));
        QVERIFY(!key()->done);
        // The error is built from the status code, and the detail text in the reply body is not
        // used.
        QCOMPARE(key()->error, QStringLiteral("HTTP 404"));
        // A failed download leaves the earlier file at the target as it was.
        QCOMPARE(read(target), QByteArray("fresh"));

        _platform.reply("GET", kContent, FakeReply(200, "third"));
        PodDownloads::instance().start(QStringLiteral("dev"), QStringLiteral("a.txt"), QStringLiteral("p1"), target);
        QVERIFY(key()->running());
        QVERIFY(finished(QStringLiteral("dev"), QStringLiteral("a.txt")));
        QVERIFY(key()->done);
        QCOMPARE(read(target), QByteArray("third"));
    }

    void environmentsAreSeparateKeys()
    {
        // The delay lets both downloads overlap. They share project and path and differ in
        // environment alone, so if the environment were not part of the key, the second start
        // would return the first record and "prod.log" would be missing.
        _platform.reply("GET", kContent, FakeReply(200, "same path").withDelay(100));
        PodDownloads::instance().start(QStringLiteral("dev"), QStringLiteral("logs/app.log"), QStringLiteral("p1"), file("dev.log"));
        PodDownloads::instance().start(QStringLiteral("prod"), QStringLiteral("logs/app.log"), QStringLiteral("p1"), file("prod.log"));
        QVERIFY(finished(QStringLiteral("dev"), QStringLiteral("logs/app.log")));
        QVERIFY(finished(QStringLiteral("prod"), QStringLiteral("logs/app.log")));
        QCOMPARE(read(file("dev.log")), QByteArray("same path"));
        QCOMPARE(read(file("prod.log")), QByteArray("same path"));
        QCOMPARE(_platform.requestCount("GET", kContent), 2);
    }
};

TRELK_TEST_MAIN(TestProjectActivity)
#include "test_project_activity.moc"

/*
 * Runs the client's project infrastructure calls against a fake platform server and checks both
 * the requests that arrive and what the caller gets back. Simple calls are rows of one table: a
 * call, the request it must make, a canned reply and the expected result or failure. Downloads,
 * the upload and job logs have tests of their own, since they depend on cut connections, retries,
 * timing or files on disk. Those tests queue replies on the shared fake platform, run a coroutine
 * to its end, then read back the recorded requests and the target file. Limits and the rename
 * refusal are process-wide state, so a test that changes them has to put them back before the next
 * one runs.
 */
#include "outcome.h"

#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// A rename onto a file whose name ends in this fails, as when another program holds the file on
// Windows. The program's own renames and Qt's reach these through the dynamic linker.
static QByteArray refusedRenameTarget;

// Matches on the end of the path, so a bare file name is enough whether the caller renames by a
// full or a relative path.
static bool refused(const char *to)
{
    // An empty target means that nothing is refused. The check is needed because endsWith() is
    // true for an empty suffix, so without it every rename that comes through here would fail.
    return !refusedRenameTarget.isEmpty() && QByteArray(to).endsWith(refusedRenameTarget);
}

// Defined in the executable, this is found before the C library's function of the same name. The
// other two rename functions forward here, so the refusal is decided in one place.
extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    // Fails the way the real call does, with -1 and errno set, so callers take their normal error
    // path. Nothing on disk has been touched at this point.
    if (refused(to)) {
        errno = EACCES;
        return -1;
    }
    // Goes straight to the kernel, because calling renameat2() by name would enter this function
    // again without end. syscall() also reports failure as -1 with errno, so the result can be
    // passed on as it is.
    return int(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}
extern "C" int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    // Flags of 0 ask for the plain behaviour, in which an existing target is replaced in one step.
    return renameat2(fromDir, from, toDir, to, 0);
}
// AT_FDCWD makes relative paths start at the current directory, which is what rename() promises.
extern "C" int rename(const char *from, const char *to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }
#endif

using namespace endpoint;
using namespace std::chrono_literals;

namespace {

using Progress = QList<std::pair<qint64, qint64>>;

// The digits 0 to 9 repeated ten times. The length matters most: 40 bytes kept plus the 60 missing
// ones give 100, while a whole body appended to the kept part would give 140.
QByteArray hundredBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes += char('0' + i % 10);
    return bytes;
}

// Drains a log into pieces and returns null, which outcome::of() shows as "null". The generator is
// taken by value, so the coroutine frame owns it across suspensions. The list is only pointed to
// and has to outlive the task; pieces read before an exception stay in it.
QCoro::Task<Json> readLog(QCoro::AsyncGenerator<QString> log, QStringList *pieces)
{
    // Waiting for begin() is what starts the generator, so a refused request throws here, before a
    // first piece is stored.
    auto it = co_await log.begin();
    while (it != log.end()) {
        pieces->append(*it);
        co_await ++it;
    }
    co_return Json();
}

} // namespace

// Qt Test calls the private slots in the order they are declared and takes the rows of a test from
// the slot with the same name plus "_data".
class TestInfraApi : public TableTest
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase();
    void operations_data();

    void resumeAfterCut_data();
    void resumeAfterCut();
    void downloadWithoutLength();
    void refusedDownloadFailsAtOnce();
    void serverErrorIsRetriedWithBackOff();
    void shortOnEveryAttempt();
    void upload();
    void cutChunkedBodyIsResumed();
    void rangeFromAnotherOffsetIsRefused();
    void failedRenameKeepsTheOldFile_data();
    void failedRenameKeepsTheOldFile();
    void quietLogStaysOpen();

    void logSplitsCharacters();
    void logStartsWhenRead();
    void logRefused();
    void logMalformed();

private:
    void prepare() override;
    QByteArray read(const QString &path);
    QCoro::Task<void> download(QString file, Progress *progress);

    // Removed with everything in it when the test object is destroyed. Tests share the directory,
    // so each of them works under its own file name.
    QTemporaryDir dir;
    // Where the current test downloads to. It is set again in init(), and a partial download lies
    // beside it under the same name plus ".part".
    QString target;
};

void TestInfraApi::prepare()
{
    QVERIFY(dir.isValid());
    // Cuts the retry waits down to milliseconds. serverErrorIsRetriedWithBackOff() counts on
    // exactly 20 ms, so a change here has to be made in its list of waits too.
    DataFilesApi::limits().downloadBackoffUnit = 20ms;
}

// Assigning a default-made value brings back the limits that prepare() changed, as they belong to
// the process and not to this object.
void TestInfraApi::cleanupTestCase() { DataFilesApi::limits() = {}; }

// Qt Test runs this before each test function and before each data row. Replies and requests left
// from the previous row would otherwise be served or counted again.
void TestInfraApi::init()
{
    table.platform().clearReplies();
    table.platform().clearRequests();
    // The name comes from the running function, for example "upload.dump". Rows of the same
    // function share it, so the second row of resumeAfterCut() finds the file of the first and has
    // to replace it.
    target = dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".dump"));
}

// Gives a marker instead of an empty array when the file can't be opened, so a missing file and an
// empty one look different in a failed comparison.
QByteArray TestInfraApi::read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file name is taken by value because the coroutine may be suspended while the caller's string
// changes. The progress list is only pointed to, so callers keep it alive until the task ends.
QCoro::Task<void> TestInfraApi::download(QString file, Progress *progress)
{
    // The slash and the space in the remote path are there on purpose: resumeAfterCut() expects
    // them in the query as "data%2Fdb+dump.sql".
    co_await TrelkApi::downloadDataFile("p1", "data/db dump.sql", file, "prod",
                                        [progress](qint64 received, qint64 total) { progress->append({received, total}); });
}

// The GET rows are marked Sent::Retried and the rows that change something are not, because
// repeating a POST, PUT or DELETE could apply it twice. Rows with a bare FakeReply(200) pin down
// what a call makes of an empty body: an empty object, an empty list, null or a type error,
// depending on the call.
void TestInfraApi::operations_data()
{
    Table::columns();
    const QString p = QStringLiteral("/api/projects/p1");

    // This call returns the whole reply object with "items" inside, while services() below unwraps
    // the list.
    Table::add("files", {.call = call([] { return TrelkApi::dataFiles("p1", "prod", "data/a b"); }), .method = "GET", .target = p + "/files" + "?env=prod&path=data%2Fa+b", .sent = Sent::Retried, .reply = replyJson(R"({"items":[]})"), .result = js(R"({"items":[]})")});
    Table::add("delete file", {.call = call([] { return TrelkApi::deleteDataFile("p1", "x.txt", "dev"); }), .method = "DELETE", .target = p + "/files" + "?env=dev&path=x.txt", .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("jobs", {.call = call([] { return TrelkApi::jobs("p1"); }), .method = "GET", .target = p + "/jobs", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    // The number 1 among the items is dropped: entries that aren't objects don't reach the caller,
    // so two items become one.
    Table::add("save jobs", {.call = call([] { return TrelkApi::saveJobs("p1", Json::array({Json{{"name", "backup"}}})); }), .method = "PUT", .target = p + "/jobs", .body = js(R"({"jobs":[{"name":"backup"}]})"), .reply = replyJson(R"({"items":[{"id":"j1"},1]})"), .result = js(R"([{"id":"j1"}])")});
    Table::add("save jobs empty", {.call = call([] { return TrelkApi::saveJobs("p1", Json::array()); }), .method = "PUT", .target = p + "/jobs", .body = js(R"({"jobs":[]})"), .reply = FakeReply(200), .result = js(R"([])")});
    Table::add("run job", {.call = call([] { return TrelkApi::runJob("p1", "backup", "prod"); }), .method = "POST", .target = p + "/jobs/backup/run" + "?env=prod", .body = js(R"({})"), .reply = replyJson(R"({"run":"r1"})"), .result = js(R"({"run":"r1"})")});
    Table::add("stop job", {.call = call([] { return TrelkApi::stopJob("p1", "r1"); }), .method = "DELETE", .target = p + "/jobs/runs/r1", .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("services", {.call = call([] { return TrelkApi::services("p1", "prod"); }), .method = "GET", .target = p + "/services" + "?env=prod", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"name":"db"}]})"), .result = js(R"([{"name":"db"}])")});
    Table::add("save services", {.call = call([] { return TrelkApi::saveServices("p1", Json::array()); }), .method = "PUT", .target = p + "/services", .body = js(R"({"services":[]})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("dump", {.call = call([] { return TrelkApi::dumpService("p1", "db", "prod"); }), .method = "POST", .target = p + "/services/db/dump" + "?env=prod", .body = js(R"({})"), .reply = replyJson(R"({"path":"dumps/1.sql"})"), .result = js(R"({"path":"dumps/1.sql"})")});
    Table::add("rotate", {.call = call([] { return TrelkApi::rotateService("p1", "db", "prod"); }), .method = "POST", .target = p + "/services/db/rotate" + "?env=prod", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("domains", {.call = call([] { return TrelkApi::domains("p1"); }), .method = "GET", .target = p + "/domains", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("add domain", {.call = call([] { return TrelkApi::addDomain("p1", "web", "prod", "shop.example.com"); }), .method = "POST", .target = p + "/domains", .body = js(R"({"host":"shop.example.com","env":"prod","component":"web"})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("check domain", {.call = call([] { return TrelkApi::checkDomain("p1", "shop.example.com"); }), .method = "GET", .target = p + "/domains/shop.example.com/check", .sent = Sent::Retried, .reply = replyJson(R"({"dns_ok":true})"), .result = js(R"({"dns_ok":true})")});
    // A space in a path segment has to become %20. The plus sign used for spaces in the queries of
    // this table would be a literal plus in a path.
    Table::add("remove domain", {.call = call([] { return TrelkApi::removeDomain("p1", "my host"); }), .method = "DELETE", .target = p + "/domains/my%20host", .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("deploy", {.call = call([] { return TrelkApi::deploy("p1"); }), .method = "GET", .target = p + "/deploy", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("save deploy", {.call = call([] { return TrelkApi::saveDeploy("p1", Json{{"web", 1}}, "deploy.md"); }), .method = "PUT", .target = p + "/deploy", .body = js(R"({"manifest":{"web":1},"source_doc":"deploy.md"})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("builds", {.call = call([] { return TrelkApi::builds("p1"); }), .method = "GET", .target = p + "/builds", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("run build", {.call = call([] { return TrelkApi::runBuild("p1", "web"); }), .method = "POST", .target = p + "/builds/web", .body = js(R"({})"), .reply = replyJson(R"({"builds":[]})"), .result = js(R"({"builds":[]})")});
    // The caller gives no limit, yet the query must carry 100. The next row does the same with 300
    // lines, so these rows fail if a default changes.
    Table::add("errors", {.call = call([] { return TrelkApi::serverErrors("p1"); }), .method = "GET", .target = p + "/errors" + "?limit=100", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("component log", {.call = call([] { return TrelkApi::componentLog("p1", "prod", "web app"); }), .method = "GET", .target = p + "/errors/log" + "?env=prod&component=web+app&lines=300", .sent = Sent::Retried, .reply = replyJson(R"({"lines":[]})"), .result = js(R"({"lines":[]})")});
    // The reply has a body, but the call returns nothing, so "ok" must not leak into the result.
    Table::add("errors seen", {.call = call([] { return TrelkApi::serverErrorsSeen("p1", "prod"); }), .method = "POST", .target = p + "/errors/seen" + "?env=prod", .body = js(R"({})"), .reply = replyJson(R"({"ok":1})"), .result = js(R"(null)")});
    Table::add("create infra", {.call = call([] { return TrelkApi::createInfra("p1"); }), .method = "POST", .target = p + "/infra", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"({})")});

    Table::add("dev environment", {.call = call([] { return TrelkApi::devEnvironment("p1"); }), .method = "GET", .target = p + "/dev-environment", .sent = Sent::Retried, .reply = replyJson(R"({"compose":"x"})"), .result = js(R"({"compose":"x"})")});
    // An empty body is an error here, unlike for jobs() or deploy(), which turn it into an empty
    // object.
    Table::add("dev environment empty", {.call = call([] { return TrelkApi::devEnvironment("p1"); }), .method = "GET", .target = p + "/dev-environment", .sent = Sent::Retried, .reply = FakeReply(200), .failure = typeError()});
    Table::add("demo", {.call = call([] { return TrelkApi::demoOverview("p1"); }), .method = "GET", .target = p + "/demo", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    // The component is part of the path and gets escaped, while the device goes into the JSON
    // body, where "pc#1" stays as it is.
    Table::add("demo start", {.call = call([] { return TrelkApi::demoStart("p1", "web app", "pc#1", 8080); }), .method = "POST", .target = p + "/demo/web%20app/start", .body = js(R"({"local_port":8080,"device":"pc#1"})"), .reply = replyJson(R"({"url":"https://d"})"), .result = js(R"({"url":"https://d"})")});
    Table::add("demo stop", {.call = call([] { return TrelkApi::demoStop("p1", "web"); }), .method = "POST", .target = p + "/demo/web/stop", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("demo hosts", {.call = call([] { return TrelkApi::demoHosts("p1", {"web", "api"}); }), .method = "POST", .target = p + "/demo/hosts", .body = js(R"({"components":["web","api"]})"), .reply = replyJson(R"({"items":[{"host":"h"},"x"]})"), .result = js(R"([{"host":"h"}])")});
    Table::add("demo hosts empty", {.call = call([] { return TrelkApi::demoHosts("p1", {}); }), .method = "POST", .target = p + "/demo/hosts", .body = js(R"({"components":[]})"), .reply = FakeReply(200), .result = js(R"([])")});
    // The reply must be an object with "items". A bare list is refused even though it is empty,
    // while the row above accepts an empty body as no hosts.
    Table::add("demo hosts list", {.call = call([] { return TrelkApi::demoHosts("p1", {}); }), .method = "POST", .target = p + "/demo/hosts", .body = js(R"({"components":[]})"), .reply = replyJson(R"([])"), .failure = typeError()});
    // Only what lies under "settings" comes back, so the extra "x" is gone. The next row shows
    // that a reply without "settings" is a type error and not an empty object.
    Table::add("save local run", {.call = call([] { return TrelkApi::saveLocalRun("p1", "web", Json{{"cmd", "npm start"}}); }), .method = "PUT", .target = p + "/local-runs/web", .body = js(R"({"settings":{"cmd":"npm start"}})"), .reply = replyJson(R"({"settings":{"cmd":"npm start"},"x":1})"), .result = js(R"({"cmd":"npm start"})")});
    Table::add("save local run no settings", {.call = call([] { return TrelkApi::saveLocalRun("p1", "web", Json::object()); }), .method = "PUT", .target = p + "/local-runs/web", .body = js(R"({"settings":{}})"), .reply = replyJson(R"({})"), .failure = typeError()});
    // Both spellings mean the path C:\src\web: one is escaped for C++, the other stands in a raw
    // string and is escaped for JSON.
    Table::add("suggest", {.call = call([] { return TrelkApi::suggestLocalRun("p1", "web", "C:\\src\\web"); }), .method = "POST", .target = p + "/local-runs/web/suggest", .body = js(R"({"path":"C:\\src\\web","host_os":"windows"})"), .reply = replyJson(R"({"settings":{"cmd":"x"}})"), .result = js(R"({"cmd":"x"})")});
    Table::add("toolchain", {.call = call([] { return TrelkApi::toolchain("p1"); }), .method = "GET", .target = p + "/toolchain", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"tool":"node"}]})"), .result = js(R"([{"tool":"node"}])")});
    Table::add("toolchain empty", {.call = call([] { return TrelkApi::toolchain("p1"); }), .method = "GET", .target = p + "/toolchain", .sent = Sent::Retried, .reply = FakeReply(200), .failure = typeError()});
    Table::add("components", {.call = call([] { return TrelkApi::components("p1"); }), .method = "GET", .target = p + "/components", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("save components", {.call = call([] { return TrelkApi::saveComponents("p1", Json::array({"web"})); }), .method = "PUT", .target = p + "/components", .body = js(R"({"components":["web"]})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("dockerfile", {.call = call([] { return TrelkApi::starterDockerfile("p1", "web"); }), .method = "POST", .target = p + "/components/web/dockerfile", .body = js(R"({"refresh":false})"), .reply = replyJson(R"({"dockerfile":"FROM x"})"), .result = js(R"({"dockerfile":"FROM x"})")});
}

// Both rows ask for the same range, as the client can't know beforehand whether the server honours
// it. They differ in the answer: 206 with the remaining bytes, or 200 with the whole body again.
void TestInfraApi::resumeAfterCut_data()
{
    QTest::addColumn<bool>("honoursRange");
    QTest::addColumn<QByteArray>("secondRange");
    QTest::newRow("206 appends") << true << QByteArray("bytes=40-");
    QTest::newRow("200 rewrites") << false << QByteArray("bytes=40-");
}

void TestInfraApi::resumeAfterCut()
{
    QFETCH(bool, honoursRange);
    QFETCH(QByteArray, secondRange);
    const QString path = QStringLiteral("/api/projects/p1/files/content");
    const QByteArray body = hundredBytes();
    // The one-time reply is used up by the first request and breaks off after 40 of 100 bytes. The
    // reply set below then serves every later request.
    table.platform().replyOnce("GET", path, FakeReply(200, body).cutAfter(40));
    FakeReply rest(200, body);
    if (honoursRange)
        rest.withRanges();
    table.platform().reply("GET", path, rest);
    Progress progress;
    QVERIFY(testenv::awaitVoid(download(target, &progress)));

    const QList<FakeRequest> requests = table.platform().requests("GET", path);
    // Two requests mean that the cut led to exactly one retry.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].rawQuery, QByteArray("env=prod&path=data%2Fdb+dump.sql"));
    // The first attempt must ask for no range, as nothing has been received yet.
    QCOMPARE(requests[0].header("Range"), QByteArray());
    QCOMPARE(requests[1].header("Range"), secondRange);
    // After a 200 the 40 kept bytes must be thrown away. Appending the new body to them would make
    // 140 bytes.
    QCOMPARE(read(target), body);
    // The partial file has become the target, so nothing may be left for a later download to
    // resume from.
    QVERIFY(!QFile::exists(target + ".part"));
    QCOMPARE(progress.first(), std::make_pair(qint64(0), qint64(100)));
    QCOMPARE(progress.last(), std::make_pair(qint64(100), qint64(100)));
    // The first attempt ends at 40; the second reports its start: 40 again after a 206, 0 after a 200.
    const auto at = [](qint64 received) { return std::make_pair(received, qint64(100)); };
    QCOMPARE(progress.count(at(40)), honoursRange ? 2 : 1);
    QCOMPARE(progress.count(at(0)), honoursRange ? 1 : 2);
    // The total stays that of the whole file. A 206 from offset 40 carries just 60 bytes, so the
    // total there has to be 40 + 60 and not the length of the second body.
    for (const auto &step : progress)
        QCOMPARE(step.second, qint64(100));
}

// A chunked reply doesn't announce its length, so the total is reported as 0 from the first step
// to the last. A missing length must not be taken for a cut body either, hence the single request.
void TestInfraApi::downloadWithoutLength()
{
    const QByteArray body(70000, 'z');
    table.platform().reply("GET", "/api/projects/p1/files/content", FakeReply(200, body).chunked(10000));
    Progress progress;
    QVERIFY(testenv::awaitVoid(download(target, &progress)));
    QCOMPARE(read(target), body);
    QCOMPARE(progress.first(), std::make_pair(qint64(0), qint64(0)));
    QCOMPARE(progress.last(), std::make_pair(qint64(70000), qint64(0)));
    QCOMPARE(table.platform().requestCount("GET", "/api/projects/p1/files/content"), 1);
}

// A 404 is final: one request, no progress and no change to the file that was there before. The
// error text is "HTTP 404" and not the "detail" of the reply.
void TestInfraApi::refusedDownloadFailsAtOnce()
{
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous");
    old.close();
    table.platform().reply("GET", "/api/projects/p1/files/content", 404, R"({"detail":"no file"})");
    Progress progress;
    QCOMPARE(outcome::of(call([this, &progress] { return download(target, &progress); })),
             QByteArray("ApiError 404 HTTP 404"));
    QCOMPARE(table.platform().requestCount("GET", "/api/projects/p1/files/content"), 1);
    QCOMPARE(read(target), QByteArray("previous"));
    QVERIFY(progress.isEmpty());
}

// The standing 503 makes all attempts fail, so the test sees the full series of five requests and
// the four waits between them.
void TestInfraApi::serverErrorIsRetriedWithBackOff()
{
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    connect(&table.platform(), &FakePlatform::requestReceived, this, [&] { arrivals << clock.elapsed(); });
    table.platform().reply("GET", "/api/projects/p1/files/content", 503, R"({"detail":"busy"})");
    Progress progress;
    QCOMPARE(outcome::of(call([this, &progress] { return download(target, &progress); })),
             QByteArray("ApiError 503 HTTP 503"));
    // Ends the connection made above. Its lambda refers to arrivals and clock, which live on this
    // function's stack, while the platform and this object both live on.
    table.platform().disconnect(this);
    QCOMPARE(arrivals.size(), 5);
    // Waits of 1, 2, 4 and 8 units of 20 ms.
    const QList<qint64> waits{20, 40, 80, 160};
    // Just the lower bound is checked, as a busy machine can make a wait longer. The 2 ms of slack
    // are for timers and rounding to whole milliseconds: the third wait, for example, has to be at
    // least 78 ms.
    for (int i = 0; i < 4; ++i)
        QVERIFY2(arrivals[i + 1] - arrivals[i] >= waits[i] - 2, QByteArray::number(arrivals[i + 1] - arrivals[i]).constData());
    QVERIFY(!QFile::exists(target));
}

// The server ignores the range and cuts each answer at 40, so no attempt gets further than the one
// before. The download gives up after five requests and reports how far it came.
void TestInfraApi::shortOnEveryAttempt()
{
    table.platform().reply("GET", "/api/projects/p1/files/content", FakeReply(200, hundredBytes()).cutAfter(40));
    Progress progress;
    QCOMPARE(outcome::of(call([this, &progress] { return download(target, &progress); })),
             QByteArray("ApiError 0 связь оборвалась: получено 40 из 100"));
    const QList<FakeRequest> requests = table.platform().requests("GET", "/api/projects/p1/files/content");
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests[4].header("Range"), QByteArray("bytes=40-"));
    QVERIFY(!QFile::exists(target));
    // The partial file holds 40 bytes and not 200, since each 200 starts it over. It is kept after
    // the failure, while the target never appears.
    QCOMPARE(read(target + ".part"), hundredBytes().left(40));
}

void TestInfraApi::upload()
{
    const QString file = dir.filePath(QStringLiteral("upload.bin"));
    QByteArray content;
    // The pattern repeats every 251 bytes, which doesn't divide the usual power-of-two buffer
    // sizes, so a block that is lost, repeated or swapped changes the content.
    for (int i = 0; i < 300000; ++i)
        content += char(i % 251);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    table.platform().reply("POST", "/api/projects/p1/files/content", 200, R"({"ok":true})");
    QCOMPARE(outcome::of(call([file] { return TrelkApi::uploadDataFile("p1", file, "in/up load.bin", "dev"); })),
             QByteArray("null"));
    const FakeRequest request = table.platform().lastRequest("POST", "/api/projects/p1/files/content");
    QCOMPARE(request.rawQuery, QByteArray("env=dev&path=in%2Fup+load.bin"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/octet-stream"));
    // The length equals the file size, so the file goes out as the plain body, with no form
    // wrapping around it.
    QCOMPARE(request.header("Content-Length"), QByteArray("300000"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer test-token"));
    QVERIFY(request.body == content);

    // Replaces the reply for the same address. An upload does show the "detail" of a refusal,
    // where a download in the tests above shows just the status.
    table.platform().reply("POST", "/api/projects/p1/files/content", 413, R"({"detail":"Слишком большой"})");
    QCOMPARE(outcome::of(call([file] { return TrelkApi::uploadDataFile("p1", file, "x", "dev"); })),
             QByteArray("ApiError 413 Слишком большой"));
}

// With neither a length nor the closing chunk, the client has to notice from the chunk framing
// that the body is unfinished. All bytes are alike, so the comparison at the end checks the
// length: 300 + 700 = 1000.
void TestInfraApi::cutChunkedBodyIsResumed()
{
    const QString path = QStringLiteral("/api/projects/p1/files/content");
    const QByteArray body = QByteArray(1000, 'c');
    table.platform().replyOnce("GET", path, FakeReply(200, body).chunked(100).cutAfter(300));
    table.platform().reply("GET", path, FakeReply(200, body).chunked(100).withRanges());
    Progress progress;
    QVERIFY(testenv::awaitVoid(download(target, &progress)));
    const QList<FakeRequest> requests = table.platform().requests("GET", path);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1].header("Range"), QByteArray("bytes=300-"));
    QCOMPARE(read(target), body);
}

void TestInfraApi::rangeFromAnotherOffsetIsRefused()
{
    const QString path = QStringLiteral("/api/projects/p1/files/content");
    QByteArray body;
    // The 26-letter period makes a wrong offset visible: byte 300 is 'o' (300 % 26 = 14), not the
    // 'a' that a body sent from the start begins with.
    for (int i = 0; i < 1000; ++i)
        body += char('a' + i % 26);
    table.platform().replyOnce("GET", path, FakeReply(200, body).cutAfter(300));
    // Asked for "bytes=300-", this server answers with the whole file as a range.
    table.platform().replyOnce("GET", path, FakeReply(206, body, {{"Content-Range", "bytes 0-999/1000"}}));
    table.platform().reply("GET", path, FakeReply(200, body).withRanges());
    Progress progress;
    QVERIFY(testenv::awaitVoid(download(target, &progress)));
    const QList<FakeRequest> requests = table.platform().requests("GET", path);
    // The three requests are the cut one, the one answered with the wrong range, and the one that
    // finishes the file. Had the second answer been appended, the file would have 1300 bytes.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[1].header("Range"), QByteArray("bytes=300-"));
    QCOMPARE(read(target).size(), 1000);
    QCOMPARE(read(target), body);
}

// Data files and documents are fetched by different calls, and both have to leave the old file
// alone when the final rename fails.
void TestInfraApi::failedRenameKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("dataFile");
    QTest::newRow("data file") << true;
    QTest::newRow("document") << false;
}

void TestInfraApi::failedRenameKeepsTheOldFile()
{
#ifndef Q_OS_LINUX
    QSKIP("the rename is refused through the Linux dynamic linker");
#else
    QFETCH(bool, dataFile);
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous");
    old.close();
    // Both addresses get a reply, and the row decides which of them is asked.
    table.platform().reply("GET", "/api/projects/p1/files/content", 200, "new content");
    table.platform().reply("GET", "/api/projects/p1/documents/d1/file", 200, "new content");
    // From here on renames onto the target fail. Writing the partial file isn't affected, as its
    // name ends in ".part".
    refusedRenameTarget = QFileInfo(target).fileName().toUtf8();
    // A local copy lets the lambda below capture the path by value.
    const QString file = target;
    Progress progress;
    const QByteArray got = dataFile ? outcome::of(call([this, &progress] { return download(target, &progress); }))
                                    : outcome::of(call([file] { return TrelkApi::downloadDocument("p1", "d1", file); }));
    // Has to come before the checks: QVERIFY2 returns from the function when it fails, and the
    // refusal would then stay on for the tests that follow.
    refusedRenameTarget.clear();
    QVERIFY2(got.startsWith("exception "), got.constData());
    // Code that deleted the old file before renaming would leave "<missing>" here.
    QCOMPARE(read(target), QByteArray("previous"));
#endif
}

void TestInfraApi::quietLogStaysOpen()
{
    // Two pieces a whole two silence limits apart: a log that stays open outlives the limit.
    HttpClient::limits().silence = std::chrono::milliseconds(200);
    // Chunks of 4 bytes split the eight bytes into "one\n" and "two\n", with 400 ms of quiet
    // between them against a limit of 200.
    table.platform().reply("GET", "/api/projects/p1/jobs/runs/r5/logs", FakeReply(200, "one\ntwo\n").chunked(4, 400));
    QStringList pieces;
    const QByteArray got = outcome::of([&pieces] { return readLog(TrelkApi::jobLogs("p1", "r5"), &pieces); });
    // Put back before the first check, because a failed QCOMPARE leaves the function and later
    // tests would run with the short limit.
    HttpClient::limits() = {};
    QCOMPARE(got, QByteArray("null"));
    QCOMPARE(pieces.join(QString()), QStringLiteral("one\ntwo\n"));
}

void TestInfraApi::logSplitsCharacters()
{
    const QString text = QStringLiteral("Сборка € 😀 готова\n");
    // Three-byte chunks cut through characters of two, three and four bytes. The euro sign, for
    // instance, takes bytes 13 to 15, and a chunk ends after byte 14. The decoder must hold the
    // unfinished bytes until the next chunk.
    table.platform().reply("GET", "/api/projects/p1/jobs/runs/r1/logs", FakeReply(200, text.toUtf8()).chunked(3, 10));
    QStringList pieces;
    QVERIFY(testenv::await(readLog(TrelkApi::jobLogs("p1", "r1"), &pieces)));
    QCOMPARE(pieces.join(QString()), text);
    // More than three pieces show that the text is handed over as it arrives and isn't collected
    // until the end.
    QVERIFY2(pieces.size() > 3, QByteArray::number(pieces.size()).constData());
    // Decoding each chunk by itself would put replacement characters where a character was cut.
    for (const QString &piece : pieces)
        QVERIFY(!piece.contains(QChar::ReplacementCharacter));
}

void TestInfraApi::logStartsWhenRead()
{
    table.platform().reply("GET", "/api/projects/p1/jobs/runs/r2/logs", 200, "line\n");
    QCoro::AsyncGenerator<QString> log = TrelkApi::jobLogs("p1", "r2");
    // Nothing asked for the log yet, so nothing may be requested while another log is read whole.
    table.platform().reply("GET", "/api/projects/p1/jobs/runs/r3/logs", 200, "other\n");
    QStringList other;
    QVERIFY(testenv::await(readLog(TrelkApi::jobLogs("p1", "r3"), &other)));
    QCOMPARE(other, QStringList{"other\n"});
    // Reading the other log to its end kept the event loop running, so a request sent too early
    // for r2 would have shown up by now.
    QCOMPARE(table.platform().requestCount("GET", "/api/projects/p1/jobs/runs/r2/logs"), 0);
    QStringList pieces;
    // The generator can't be copied, so it is moved into the task. Reading it there causes the one
    // request counted below.
    QVERIFY(testenv::await(readLog(std::move(log), &pieces)));
    QCOMPARE(pieces, QStringList{"line\n"});
    QCOMPARE(table.platform().requestCount("GET", "/api/projects/p1/jobs/runs/r2/logs"), 1);
}

// The exception comes out through the generator to whoever reads it, and no piece is delivered
// first.
void TestInfraApi::logRefused()
{
    table.platform().reply("GET", "/api/projects/p1/jobs/runs/r3/logs", 404, R"({"detail":"no run"})");
    QStringList pieces;
    QCOMPARE(outcome::of([&pieces] { return readLog(TrelkApi::jobLogs("p1", "r3"), &pieces); }),
             QByteArray("ApiError 404 HTTP 404"));
    QVERIFY(pieces.isEmpty());
}

void TestInfraApi::logMalformed()
{
    // The first chunk is "ok\n", the second holds 0xFF and 0xFE, bytes that can't occur in UTF-8.
    // The valid piece still reaches the reader before the error ends the log.
    table.platform().reply("GET", "/api/projects/p1/jobs/runs/r4/logs", FakeReply(200, "ok\n\xff\xfe").chunked(3, 10));
    QStringList pieces;
    QCOMPARE(outcome::of([&pieces] { return readLog(TrelkApi::jobLogs("p1", "r4"), &pieces); }),
             QByteArray("exception Журнал задания пришёл не в кодировке UTF-8"));
    QCOMPARE(pieces, QStringList{"ok\n"});
}

// The .moc include after this is needed because a class with Q_OBJECT is defined in a .cpp file.
// Qt Test finds the slots through the code generated there.
TRELK_TEST_MAIN(TestInfraApi)
#include "test_infra_api.moc"

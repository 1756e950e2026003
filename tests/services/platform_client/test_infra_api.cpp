#include "endpoint_rows.h"

#include "services/platform_client/trelk_api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

using rows::call;
using rows::reply;
using namespace std::chrono_literals;

namespace {

using Progress = QList<std::pair<qint64, qint64>>;

QByteArray hundredBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes += char('0' + i % 10);
    return bytes;
}

QCoro::Task<Json> readLog(QCoro::AsyncGenerator<QString> log, QStringList *pieces)
{
    auto it = co_await log.begin();
    while (it != log.end()) {
        pieces->append(*it);
        co_await ++it;
    }
    co_return Json();
}

} // namespace

class TestInfraApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void operations_data();
    void operations();

    void resumeAfterCut_data();
    void resumeAfterCut();
    void downloadWithoutLength();
    void refusedDownloadFailsAtOnce();
    void serverErrorIsRetriedWithBackOff();
    void shortOnEveryAttempt();
    void upload();

    void logSplitsCharacters();
    void logStartsWhenRead();
    void logRefused();
    void logMalformed();

private:
    QByteArray read(const QString &path);
    QCoro::Task<void> download(QString file, Progress *progress);

    FakePlatform platform;
    QTemporaryDir dir;
    QString target;
    std::chrono::milliseconds savedUnit{};
};

void TestInfraApi::initTestCase()
{
    QVERIFY(platform.isListening());
    QVERIFY(dir.isValid());
    rows::signIn(platform.baseUrl());
    savedUnit = DataFilesApi::downloadBackoffUnit;
    DataFilesApi::downloadBackoffUnit = 20ms;
}

void TestInfraApi::cleanupTestCase() { DataFilesApi::downloadBackoffUnit = savedUnit; }

void TestInfraApi::init()
{
    platform.clearReplies();
    platform.clearRequests();
    target = dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".dump"));
}

QByteArray TestInfraApi::read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QCoro::Task<void> TestInfraApi::download(QString file, Progress *progress)
{
    co_await TrelkApi::downloadDataFile("p1", "data/db dump.sql", file, "prod",
                                        [progress](qint64 received, qint64 total) { progress->append({received, total}); });
}

void TestInfraApi::operations_data()
{
    QTest::addColumn<rows::Row>("row");
    auto add = [](const char *name, rows::Row row) { QTest::newRow(name) << row; };
    const QString p = QStringLiteral("/api/projects/p1");

    add("files", {call([] { return TrelkApi::dataFiles("p1", "prod", "data/a b"); }), "GET", p + "/files",
                  "env=prod&path=data%2Fa+b", "", reply(R"({"items":[]})"), R"({"items":[]})"});
    add("delete file", {call([] { return TrelkApi::deleteDataFile("p1", "x.txt", "dev"); }), "DELETE", p + "/files",
                        "env=dev&path=x.txt", "", reply(""), "null"});
    add("jobs", {call([] { return TrelkApi::jobs("p1"); }), "GET", p + "/jobs", "", "", reply(""), "{}"});
    add("save jobs", {call([] { return TrelkApi::saveJobs("p1", Json::array({Json{{"name", "backup"}}})); }), "PUT",
                      p + "/jobs", "", R"({"jobs":[{"name":"backup"}]})", reply(R"({"items":[{"id":"j1"},1]})"),
                      R"([{"id":"j1"}])"});
    add("save jobs empty", {call([] { return TrelkApi::saveJobs("p1", Json::array()); }), "PUT", p + "/jobs", "",
                            R"({"jobs":[]})", reply(""), "[]"});
    add("run job", {call([] { return TrelkApi::runJob("p1", "backup", "prod"); }), "POST", p + "/jobs/backup/run",
                    "env=prod", "{}", reply(R"({"run":"r1"})"), R"({"run":"r1"})"});
    add("stop job", {call([] { return TrelkApi::stopJob("p1", "r1"); }), "DELETE", p + "/jobs/runs/r1", "", "", reply(""), "null"});
    add("services", {call([] { return TrelkApi::services("p1", "prod"); }), "GET", p + "/services", "env=prod", "",
                     reply(R"({"items":[{"name":"db"}]})"), R"([{"name":"db"}])"});
    add("save services", {call([] { return TrelkApi::saveServices("p1", Json::array()); }), "PUT", p + "/services", "",
                          R"({"services":[]})", reply(""), "{}"});
    add("dump", {call([] { return TrelkApi::dumpService("p1", "db", "prod"); }), "POST", p + "/services/db/dump",
                 "env=prod", "{}", reply(R"({"path":"dumps/1.sql"})"), R"({"path":"dumps/1.sql"})"});
    add("rotate", {call([] { return TrelkApi::rotateService("p1", "db", "prod"); }), "POST", p + "/services/db/rotate",
                   "env=prod", "{}", reply(""), "null"});
    add("domains", {call([] { return TrelkApi::domains("p1"); }), "GET", p + "/domains", "", "", reply(""), "{}"});
    add("add domain", {call([] { return TrelkApi::addDomain("p1", "web", "prod", "shop.example.com"); }), "POST",
                       p + "/domains", "", R"({"host":"shop.example.com","env":"prod","component":"web"})", reply(""), "{}"});
    add("check domain", {call([] { return TrelkApi::checkDomain("p1", "shop.example.com"); }), "GET",
                         p + "/domains/shop.example.com/check", "", "", reply(R"({"dns_ok":true})"), R"({"dns_ok":true})"});
    add("remove domain", {call([] { return TrelkApi::removeDomain("p1", "my host"); }), "DELETE", p + "/domains/my%20host",
                          "", "", reply(""), "null"});
    add("deploy", {call([] { return TrelkApi::deploy("p1"); }), "GET", p + "/deploy", "", "", reply(""), "{}"});
    add("save deploy", {call([] { return TrelkApi::saveDeploy("p1", Json{{"web", 1}}, "deploy.md"); }), "PUT", p + "/deploy",
                        "", R"({"manifest":{"web":1},"source_doc":"deploy.md"})", reply(""), "{}"});
    add("builds", {call([] { return TrelkApi::builds("p1"); }), "GET", p + "/builds", "", "", reply(""), "{}"});
    add("run build", {call([] { return TrelkApi::runBuild("p1", "web"); }), "POST", p + "/builds/web", "", "{}",
                      reply(R"({"builds":[]})"), R"({"builds":[]})"});
    add("errors", {call([] { return TrelkApi::serverErrors("p1"); }), "GET", p + "/errors", "limit=100", "", reply(""), "{}"});
    add("component log", {call([] { return TrelkApi::componentLog("p1", "prod", "web app"); }), "GET", p + "/errors/log",
                          "env=prod&component=web+app&lines=300", "", reply(R"({"lines":[]})"), R"({"lines":[]})"});
    add("errors seen", {call([] { return TrelkApi::serverErrorsSeen("p1", "prod"); }), "POST", p + "/errors/seen",
                        "env=prod", "{}", reply(R"({"ok":1})"), "null"});
    add("create infra", {call([] { return TrelkApi::createInfra("p1"); }), "POST", p + "/infra", "", "{}", reply(""), "{}"});

    add("dev environment", {call([] { return TrelkApi::devEnvironment("p1"); }), "GET", p + "/dev-environment", "", "",
                            reply(R"({"compose":"x"})"), R"({"compose":"x"})"});
    add("dev environment empty", {call([] { return TrelkApi::devEnvironment("p1"); }), "GET", p + "/dev-environment", "",
                                  "", reply(""), "JsonTypeError"});
    add("demo", {call([] { return TrelkApi::demoOverview("p1"); }), "GET", p + "/demo", "", "", reply(""), "{}"});
    add("demo start", {call([] { return TrelkApi::demoStart("p1", "web app", "pc#1", 8080); }), "POST",
                       p + "/demo/web%20app/start", "", R"({"local_port":8080,"device":"pc#1"})",
                       reply(R"({"url":"https://d"})"), R"({"url":"https://d"})"});
    add("demo stop", {call([] { return TrelkApi::demoStop("p1", "web"); }), "POST", p + "/demo/web/stop", "", "{}",
                      reply(""), "null"});
    add("demo hosts", {call([] { return TrelkApi::demoHosts("p1", {"web", "api"}); }), "POST", p + "/demo/hosts", "",
                       R"({"components":["web","api"]})", reply(R"({"items":[{"host":"h"},"x"]})"), R"([{"host":"h"}])"});
    add("demo hosts empty", {call([] { return TrelkApi::demoHosts("p1", {}); }), "POST", p + "/demo/hosts", "",
                             R"({"components":[]})", reply(""), "[]"});
    add("demo hosts list", {call([] { return TrelkApi::demoHosts("p1", {}); }), "POST", p + "/demo/hosts", "",
                            R"({"components":[]})", reply("[]"), "JsonTypeError"});
    add("save local run", {call([] { return TrelkApi::saveLocalRun("p1", "web", Json{{"cmd", "npm start"}}); }), "PUT",
                           p + "/local-runs/web", "", R"({"settings":{"cmd":"npm start"}})",
                           reply(R"({"settings":{"cmd":"npm start"},"x":1})"), R"({"cmd":"npm start"})"});
    add("save local run no settings", {call([] { return TrelkApi::saveLocalRun("p1", "web", Json::object()); }), "PUT",
                                       p + "/local-runs/web", "", R"({"settings":{}})", reply("{}"), "JsonTypeError"});
    add("suggest", {call([] { return TrelkApi::suggestLocalRun("p1", "web", "C:\\src\\web"); }), "POST",
                    p + "/local-runs/web/suggest", "", R"({"path":"C:\\src\\web","host_os":"windows"})",
                    reply(R"({"settings":{"cmd":"x"}})"), R"({"cmd":"x"})"});
    add("toolchain", {call([] { return TrelkApi::toolchain("p1"); }), "GET", p + "/toolchain", "", "",
                      reply(R"({"items":[{"tool":"node"}]})"), R"([{"tool":"node"}])"});
    add("toolchain empty", {call([] { return TrelkApi::toolchain("p1"); }), "GET", p + "/toolchain", "", "", reply(""),
                            "JsonTypeError"});
    add("components", {call([] { return TrelkApi::components("p1"); }), "GET", p + "/components", "", "", reply(""), "{}"});
    add("save components", {call([] { return TrelkApi::saveComponents("p1", Json::array({"web"})); }), "PUT",
                            p + "/components", "", R"({"components":["web"]})", reply(""), "{}"});
    add("dockerfile", {call([] { return TrelkApi::starterDockerfile("p1", "web"); }), "POST",
                       p + "/components/web/dockerfile", "", R"({"refresh":false})", reply(R"({"dockerfile":"FROM x"})"),
                       R"({"dockerfile":"FROM x"})"});
}

void TestInfraApi::operations()
{
    QFETCH(rows::Row, row);
    rows::check(platform, row);
}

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
    platform.replyOnce("GET", path, FakeReply(200, body).cutAfter(40));
    FakeReply rest(200, body);
    if (honoursRange)
        rest.withRanges();
    platform.reply("GET", path, rest);
    Progress progress;
    QVERIFY(testenv::awaitVoid(download(target, &progress)));

    const QList<FakeRequest> requests = platform.requests("GET", path);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].rawQuery, QByteArray("env=prod&path=data%2Fdb+dump.sql"));
    QCOMPARE(requests[0].header("Range"), QByteArray());
    QCOMPARE(requests[1].header("Range"), secondRange);
    QCOMPARE(read(target), body);
    QVERIFY(!QFile::exists(target + ".part"));
    QCOMPARE(progress.first(), std::make_pair(qint64(0), qint64(100)));
    QCOMPARE(progress.last(), std::make_pair(qint64(100), qint64(100)));
    // The first attempt ends at 40; the second reports its start: 40 again after a 206, 0 after a 200.
    const auto at = [](qint64 received) { return std::make_pair(received, qint64(100)); };
    QCOMPARE(progress.count(at(40)), honoursRange ? 2 : 1);
    QCOMPARE(progress.count(at(0)), honoursRange ? 1 : 2);
    for (const auto &step : progress)
        QCOMPARE(step.second, qint64(100));
}

void TestInfraApi::downloadWithoutLength()
{
    const QByteArray body(70000, 'z');
    platform.reply("GET", "/api/projects/p1/files/content", FakeReply(200, body).chunked(10000));
    Progress progress;
    QVERIFY(testenv::awaitVoid(download(target, &progress)));
    QCOMPARE(read(target), body);
    QCOMPARE(progress.first(), std::make_pair(qint64(0), qint64(0)));
    QCOMPARE(progress.last(), std::make_pair(qint64(70000), qint64(0)));
    QCOMPARE(platform.requestCount("GET", "/api/projects/p1/files/content"), 1);
}

void TestInfraApi::refusedDownloadFailsAtOnce()
{
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous");
    old.close();
    platform.reply("GET", "/api/projects/p1/files/content", 404, R"({"detail":"no file"})");
    Progress progress;
    QCOMPARE(rows::outcome(call([this, &progress] { return download(target, &progress); })),
             QByteArray("ApiError 404 HTTP 404"));
    QCOMPARE(platform.requestCount("GET", "/api/projects/p1/files/content"), 1);
    QCOMPARE(read(target), QByteArray("previous"));
    QVERIFY(progress.isEmpty());
}

void TestInfraApi::serverErrorIsRetriedWithBackOff()
{
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    connect(&platform, &FakePlatform::requestReceived, this, [&] { arrivals << clock.elapsed(); });
    platform.reply("GET", "/api/projects/p1/files/content", 503, R"({"detail":"busy"})");
    Progress progress;
    QCOMPARE(rows::outcome(call([this, &progress] { return download(target, &progress); })),
             QByteArray("ApiError 503 HTTP 503"));
    platform.disconnect(this);
    QCOMPARE(arrivals.size(), 5);
    // Waits of 1, 2, 4 and 8 units of 20 ms.
    const QList<qint64> waits{20, 40, 80, 160};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(arrivals[i + 1] - arrivals[i] >= waits[i] - 2, QByteArray::number(arrivals[i + 1] - arrivals[i]).constData());
    QVERIFY(!QFile::exists(target));
}

void TestInfraApi::shortOnEveryAttempt()
{
    platform.reply("GET", "/api/projects/p1/files/content", FakeReply(200, hundredBytes()).cutAfter(40));
    Progress progress;
    QCOMPARE(rows::outcome(call([this, &progress] { return download(target, &progress); })),
             QByteArray("ApiError 0 связь оборвалась: получено 40 из 100"));
    const QList<FakeRequest> requests = platform.requests("GET", "/api/projects/p1/files/content");
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests[4].header("Range"), QByteArray("bytes=40-"));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(read(target + ".part"), hundredBytes().left(40));
}

void TestInfraApi::upload()
{
    const QString file = dir.filePath(QStringLiteral("upload.bin"));
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content += char(i % 251);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    platform.reply("POST", "/api/projects/p1/files/content", 200, R"({"ok":true})");
    QCOMPARE(rows::outcome(call([file] { return TrelkApi::uploadDataFile("p1", file, "in/up load.bin", "dev"); })),
             QByteArray("null"));
    const FakeRequest request = platform.lastRequest("POST", "/api/projects/p1/files/content");
    QCOMPARE(request.rawQuery, QByteArray("env=dev&path=in%2Fup+load.bin"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/octet-stream"));
    QCOMPARE(request.header("Content-Length"), QByteArray("300000"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    QVERIFY(request.body == content);

    platform.reply("POST", "/api/projects/p1/files/content", 413, R"({"detail":"Слишком большой"})");
    QCOMPARE(rows::outcome(call([file] { return TrelkApi::uploadDataFile("p1", file, "x", "dev"); })),
             QByteArray("ApiError 413 Слишком большой"));
}

void TestInfraApi::logSplitsCharacters()
{
    const QString text = QStringLiteral("Сборка € 😀 готова\n");
    platform.reply("GET", "/api/projects/p1/jobs/runs/r1/logs", FakeReply(200, text.toUtf8()).chunked(3, 10));
    QStringList pieces;
    QVERIFY(testenv::await(readLog(TrelkApi::jobLogs("p1", "r1"), &pieces)));
    QCOMPARE(pieces.join(QString()), text);
    QVERIFY2(pieces.size() > 3, QByteArray::number(pieces.size()).constData());
    for (const QString &piece : pieces)
        QVERIFY(!piece.contains(QChar::ReplacementCharacter));
}

void TestInfraApi::logStartsWhenRead()
{
    platform.reply("GET", "/api/projects/p1/jobs/runs/r2/logs", 200, "line\n");
    QCoro::AsyncGenerator<QString> log = TrelkApi::jobLogs("p1", "r2");
    QTest::qWait(50); // nothing asked for the log yet, so nothing may be requested
    QCOMPARE(platform.requestCount("GET", "/api/projects/p1/jobs/runs/r2/logs"), 0);
    QStringList pieces;
    QVERIFY(testenv::await(readLog(std::move(log), &pieces)));
    QCOMPARE(pieces, QStringList{"line\n"});
    QCOMPARE(platform.requestCount("GET", "/api/projects/p1/jobs/runs/r2/logs"), 1);
}

void TestInfraApi::logRefused()
{
    platform.reply("GET", "/api/projects/p1/jobs/runs/r3/logs", 404, R"({"detail":"no run"})");
    QStringList pieces;
    QCOMPARE(rows::outcome([&pieces] { return readLog(TrelkApi::jobLogs("p1", "r3"), &pieces); }),
             QByteArray("ApiError 404 HTTP 404"));
    QVERIFY(pieces.isEmpty());
}

void TestInfraApi::logMalformed()
{
    platform.reply("GET", "/api/projects/p1/jobs/runs/r4/logs", FakeReply(200, "ok\n\xff\xfe").chunked(3, 10));
    QStringList pieces;
    QCOMPARE(rows::outcome([&pieces] { return readLog(TrelkApi::jobLogs("p1", "r4"), &pieces); }),
             QByteArray("exception Журнал задания пришёл не в кодировке UTF-8"));
    QCOMPARE(pieces, QStringList{"ok\n"});
}

QTEST_GUILESS_MAIN(TestInfraApi)
#include "test_infra_api.moc"

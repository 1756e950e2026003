#include "endpoint_rows.h"

#include "services/platform_client/trelk_api.h"

#include <QElapsedTimer>

#include <chrono>

using rows::call;
using rows::reply;

class TestRepoApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void operations_data();
    void operations();
    void singleGetsAreNotRetried_data();
    void singleGetsAreNotRetried();
    void buildBranchTimesOut();
    void buildBranchOffline();

private:
    FakePlatform platform;
};

void TestRepoApi::initTestCase()
{
    QVERIFY(platform.isListening());
    rows::signIn(platform.baseUrl());
}

void TestRepoApi::operations_data()
{
    QTest::addColumn<rows::Row>("row");
    const QString r = QStringLiteral("/api/projects/p1/repo");
    const QString m = QStringLiteral("/api/projects/p1/merge-requests");
    auto add = [](const char *name, rows::Row row) { QTest::newRow(name) << row; };

    add("repo", {call([] { return TrelkApi::repo("p1"); }), "GET", r, "", "", reply(R"({"exists":true})"), R"({"exists":true})"});
    add("repo empty", {call([] { return TrelkApi::repo("p1"); }), "GET", r, "", "", reply(""), "{}"});
    add("create", {call([] { return TrelkApi::createRepo("p1"); }), "POST", r, "", "{}", reply(R"({"id":1})"), "null"});
    add("create refused", {call([] { return TrelkApi::createRepo("p1"); }), "POST", r, "", "{}",
                           reply(R"({"detail":"exists"})", 409), "ApiError 409 exists"});
    add("connect", {call([] { return TrelkApi::repoConnect("p1"); }), "GET", r + "/connect", "", "",
                    reply(R"({"url":"u"})"), R"({"url":"u"})"});
    add("flow", {call([] { return TrelkApi::repoFlow("p1"); }), "GET", r + "/flow", "", "", reply(R"({"f":1})"), R"({"f":1})"});
    add("flow empty", {call([] { return TrelkApi::repoFlow("p1"); }), "GET", r + "/flow", "", "", reply(""), "JsonTypeError"});
    add("branches", {call([] { return TrelkApi::repoBranches("p1"); }), "GET", r + "/branches", "", "", reply(""), "{}"});
    add("commits", {call([] { return TrelkApi::repoCommits("p1", "main"); }), "GET", r + "/commits",
                    "ref=main&limit=30&skip=0", "", reply(R"({"items":[]})"), R"({"items":[]})"});
    add("commits ref encoded", {call([] { return TrelkApi::repoCommits("p1", "feature/a b", 30); }), "GET", r + "/commits",
                                "ref=feature%2Fa+b&limit=30&skip=30", "", reply("{}"), "{}"});
    add("commit", {call([] { return TrelkApi::repoCommit("p1", "abc123"); }), "GET", r + "/commits/abc123", "", "",
                   reply(R"({"sha":"abc123"})"), R"({"sha":"abc123"})"});
    add("pushes", {call([] { return TrelkApi::repoPushes("p1"); }), "GET", r + "/pushes", "", "",
                   reply(R"({"items":[{"id":1},null]})"), R"([{"id":1}])"});
    add("pushes no items", {call([] { return TrelkApi::repoPushes("p1"); }), "GET", r + "/pushes", "", "", reply("{}"), "[]"});
    add("push", {call([] { return TrelkApi::repoPush("p1", "7"); }), "GET", r + "/pushes/7", "", "", reply("{}"), "{}"});
    add("diff", {call([] { return TrelkApi::repoDiff("p1", "a1", "b2", "src/main file.cpp", ""); }), "GET", r + "/diff",
                 "base=a1&head=b2&path=src%2Fmain+file.cpp", "", reply(R"({"diff":"-"})"), R"({"diff":"-"})"});
    add("diff moved", {call([] { return TrelkApi::repoDiff("p1", "a1", "b2", "new.txt", "old dir/old.txt"); }), "GET",
                       r + "/diff", "base=a1&head=b2&path=new.txt&old_path=old+dir%2Fold.txt", "", reply(""), "{}"});
    add("import", {call([] { return TrelkApi::importRepo("p1", "https://h/x.git", "me", "sekret"); }), "POST",
                   r + "/import", "", R"({"url":"https://h/x.git","username":"me","token":"sekret"})", reply(""), "{}"});
    add("move to gitea", {call([] { return TrelkApi::moveToGitea("p1"); }), "POST", r + "/move-to-gitea", "", "{}",
                          reply(R"({"repo":{},"branches":[],"docs":0})"), R"({"repo":{},"branches":[],"docs":0})"});
    add("promote", {call([] { return TrelkApi::promoteToDev("p1"); }), "POST", r + "/promote", "", "{}",
                    reply(R"({"commits":2})"), R"({"commits":2})"});
    add("publish docs float", {call([] { return TrelkApi::publishDocs("p1"); }), "POST", r + "/publish-docs", "", "{}",
                               reply(R"({"files":3.0})"), "3"});
    add("publish docs fraction", {call([] { return TrelkApi::publishDocs("p1"); }), "POST", r + "/publish-docs", "", "{}",
                                  reply(R"({"files":4.9})"), "4"});
    add("publish docs none", {call([] { return TrelkApi::publishDocs("p1"); }), "POST", r + "/publish-docs", "", "{}",
                              reply("{}"), "0"});
    add("publish docs empty", {call([] { return TrelkApi::publishDocs("p1"); }), "POST", r + "/publish-docs", "", "{}",
                               reply(""), "0"});
    add("publish docs text", {call([] { return TrelkApi::publishDocs("p1"); }), "POST", r + "/publish-docs", "", "{}",
                              reply(R"({"files":"3"})"), "JsonTypeError"});
    add("build branch", {call([] { return TrelkApi::expressBuildBranch("p1"); }), "POST", r + "/build-access", "", "{}",
                         reply(R"({"branch":"express/v3"})"), R"("express/v3")"});
    add("build branch null", {call([] { return TrelkApi::expressBuildBranch("p1"); }), "POST", r + "/build-access", "",
                              "{}", reply(R"({"branch":null})"), "null"});
    add("build branch unknown endpoint", {call([] { return TrelkApi::expressBuildBranch("p1"); }), "POST",
                                          r + "/build-access", "", "{}", reply(R"({"detail":"unknown endpoint"})", 404), "null"});
    add("build branch not found", {call([] { return TrelkApi::expressBuildBranch("p1"); }), "POST", r + "/build-access",
                                   "", "{}", reply(R"({"detail":"Not Found"})", 404), "null"});
    add("build branch other 404", {call([] { return TrelkApi::expressBuildBranch("p1"); }), "POST", r + "/build-access",
                                   "", "{}", reply(R"({"detail":"no project"})", 404), "ApiError 404 no project"});
    add("build branch refused", {call([] { return TrelkApi::expressBuildBranch("p1"); }), "POST", r + "/build-access",
                                 "", "{}", reply(R"({"detail":"Нет доступа"})", 403), "ApiError 403 Нет доступа"});
    add("build branch list", {call([] { return TrelkApi::expressBuildBranch("p1"); }), "POST", r + "/build-access", "",
                              "{}", reply("[]"), "JsonTypeError"});

    add("merge info", {call([] { return TrelkApi::mergeInfo("p1"); }), "GET", m, "", "", reply(R"({"open":[]})"), R"({"open":[]})"});
    add("merge info empty", {call([] { return TrelkApi::mergeInfo("p1"); }), "GET", m, "", "", reply(""), "JsonTypeError"});
    add("merge request", {call([] { return TrelkApi::mergeRequest("p1", 12); }), "GET", m + "/12", "", "",
                          reply(R"({"number":12})"), R"({"number":12})"});
    add("open", {call([] { return TrelkApi::openMergeRequest("p1", "local", "Фича"); }), "POST", m, "",
                 R"({"source_branch":"local","title":"Фича"})", reply(R"({"number":13})"), R"({"number":13})"});
    add("decide", {call([] { return TrelkApi::decideMergeRequest("p1", 12, "approve", "ok"); }), "POST", m + "/12/approve",
                   "", R"({"comment":"ok"})", reply(""), "{}"});
    add("comment", {call([] { return TrelkApi::commentMergeRequest("p1", 12, "looks good"); }), "POST", m + "/12/comments",
                    "", R"({"body":"looks good"})", reply(R"({"id":5})"), R"({"id":5})"});

    const QByteArray device = AppSettings::instance()->deviceId().toUtf8();
    add("issue token", {call([] { return TrelkApi::issueGitToken(); }), "POST", "/api/git/token", "",
                        R"({"device":")" + device + R"("})", reply(R"({"token":"k1"})"), R"("k1")"});
    add("rotate", {call([] { return TrelkApi::rotateGitKey(); }), "POST", "/api/git/token", "", "{}",
                   reply(R"({"token":"new"})"), R"("new")"});
    add("token null", {call([] { return TrelkApi::rotateGitKey(); }), "POST", "/api/git/token", "", "{}",
                       reply(R"({"token":null})"), R"("")"});
    add("token number", {call([] { return TrelkApi::rotateGitKey(); }), "POST", "/api/git/token", "", "{}",
                         reply(R"({"token":42})"), R"("42")"});
    add("token empty reply", {call([] { return TrelkApi::rotateGitKey(); }), "POST", "/api/git/token", "", "{}",
                              reply(""), R"("")"});
}

void TestRepoApi::operations()
{
    QFETCH(rows::Row, row);
    rows::check(platform, row);
}

void TestRepoApi::singleGetsAreNotRetried_data()
{
    QTest::addColumn<rows::Call>("run");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("tries");
    QTest::newRow("repo") << call([] { return TrelkApi::repo("p1"); }) << "/api/projects/p1/repo" << 1;
    QTest::newRow("connect") << call([] { return TrelkApi::repoConnect("p1"); }) << "/api/projects/p1/repo/connect" << 1;
    QTest::newRow("flow") << call([] { return TrelkApi::repoFlow("p1"); }) << "/api/projects/p1/repo/flow" << 2;
    QTest::newRow("merge info") << call([] { return TrelkApi::mergeInfo("p1"); }) << "/api/projects/p1/merge-requests" << 2;
}

void TestRepoApi::singleGetsAreNotRetried()
{
    QFETCH(rows::Call, run);
    QFETCH(QString, path);
    QFETCH(int, tries);
    platform.clearReplies();
    platform.clearRequests();
    platform.reply("GET", path, FakeReply(200, R"({"padding":"xxxxxxxx"})").cutAfter(4));
    QVERIFY(rows::outcome(run).startsWith("NetworkException"));
    QCOMPARE(platform.requestCount("GET", path), tries);
}

void TestRepoApi::buildBranchTimesOut()
{
    using namespace std::chrono_literals;
    const auto saved = RepoApi::buildBranchLimit;
    RepoApi::buildBranchLimit = 300ms;
    platform.clearReplies();
    platform.reply("POST", "/api/projects/p1/repo/build-access", 200, R"({"branch":"late"})").withDelay(3000);
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = rows::outcome(call([] { return TrelkApi::expressBuildBranch("p1"); }));
    const qint64 took = clock.elapsed();
    RepoApi::buildBranchLimit = saved;
    QCOMPARE(got, QByteArray("ApiError 503 Не удалось проверить Git. Проверьте соединение и повторите запуск."));
    QVERIFY2(took >= 290 && took < 2500, QByteArray::number(took).constData());
}

void TestRepoApi::buildBranchOffline()
{
    platform.clearReplies();
    platform.reply("POST", "/api/projects/p1/repo/build-access", FakeReply().droppedBeforeHeaders());
    QCOMPARE(rows::outcome(call([] { return TrelkApi::expressBuildBranch("p1"); })),
             QByteArray("ApiError 503 Не удалось проверить Git. Проверьте соединение и повторите запуск."));
}

QTEST_GUILESS_MAIN(TestRepoApi)
#include "test_repo_api.moc"

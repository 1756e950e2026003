/*
 * Pins down the repository, merge request and git token calls of TrelkApi, first as table rows of
 * request, reply and expected outcome, then with separate tests for broken connections. Those
 * later tests script the fake platform directly: they clear its old replies, register one faulty
 * reply, run the call and compare the outcome text or the request count. The platform behind table
 * is shared between tests, as are the time limits in RepoApi, so a test has to clear or restore
 * what it changes.
 */
#include "outcome.h"

#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QElapsedTimer>

#include <chrono>

using namespace endpoint;

namespace {

// Turns a missing branch into JSON null, so the table can tell "no branch" apart from a branch
// with an empty name.
Json branchOf(const std::optional<QString> &branch) { return branch ? json::str(*branch) : Json(); }

} // namespace

// The rows of operations_data go to the operations slot of the base class, while the other slots
// drive the platform themselves, because a row can't express a timeout or a count of attempts.
class TestRepoApi : public TableTest
{
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void singleGetsAreNotRetried_data();
    void singleGetsAreNotRetried();
    void buildBranchTimesOut();
    void buildBranchOffline();
};

void TestRepoApi::operations_data()
{
    Table::columns();
    // Both prefixes contain the project id p1, so the calls in the rows below must pass the same
    // id.
    const QString r = QStringLiteral("/api/projects/p1/repo");
    const QString m = QStringLiteral("/api/projects/p1/merge-requests");

    // Once marks a GET that is not repeated after a failure. singleGetsAreNotRetried checks the
    // same rule by breaking the connection.
    Table::add("repo", {.call = call([] { return TrelkApi::repo("p1"); }), .method = "GET", .target = r, .sent = Sent::Once, .reply = replyJson(R"({"exists":true})"), .result = js(R"({"exists":true})")});
    // An empty body reads as {} here. "flow empty" below sends the same reply and expects a type
    // error, so the two calls can't share one way of reading replies.
    Table::add("repo empty", {.call = call([] { return TrelkApi::repo("p1"); }), .method = "GET", .target = r, .sent = Sent::Once, .reply = FakeReply(200), .result = js(R"({})")});
    // The caller gets no value from a successful create: the id in the reply is dropped, and null
    // stands for "nothing returned".
    Table::add("create", {.call = call([] { return TrelkApi::createRepo("p1"); }), .method = "POST", .target = r, .body = js(R"({})"), .reply = replyJson(R"({"id":1})"), .result = js(R"(null)")});
    Table::add("create refused", {.call = call([] { return TrelkApi::createRepo("p1"); }), .method = "POST", .target = r, .body = js(R"({})"), .reply = replyJson(R"({"detail":"exists"})", 409), .failure = apiError(409, "exists")});
    Table::add("connect", {.call = call([] { return TrelkApi::repoConnect("p1"); }), .method = "GET", .target = r + "/connect", .sent = Sent::Once, .reply = replyJson(R"({"url":"u"})"), .result = js(R"({"url":"u"})")});
    Table::add("flow", {.call = call([] { return TrelkApi::repoFlow("p1"); }), .method = "GET", .target = r + "/flow", .sent = Sent::Retried, .reply = replyJson(R"({"f":1})"), .result = js(R"({"f":1})")});
    Table::add("flow empty", {.call = call([] { return TrelkApi::repoFlow("p1"); }), .method = "GET", .target = r + "/flow", .sent = Sent::Retried, .reply = FakeReply(200), .failure = typeError()});
    Table::add("branches", {.call = call([] { return TrelkApi::repoBranches("p1"); }), .method = "GET", .target = r + "/branches", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    // With no third argument the call asks for the first page: limit 30, skip 0.
    Table::add("commits", {.call = call([] { return TrelkApi::repoCommits("p1", "main"); }), .method = "GET", .target = r + "/commits" + "?ref=main&limit=30&skip=0", .sent = Sent::Retried, .reply = replyJson(R"({"items":[]})"), .result = js(R"({"items":[]})")});
    // The 30 passed here is the number of commits to skip; the limit is 30 by default, as the row
    // above shows. The slash in the branch name is encoded as %2F and the space as a plus sign.
    Table::add("commits ref encoded", {.call = call([] { return TrelkApi::repoCommits("p1", "feature/a b", 30); }), .method = "GET", .target = r + "/commits" + "?ref=feature%2Fa+b&limit=30&skip=30", .sent = Sent::Retried, .reply = replyJson(R"({})"), .result = js(R"({})")});
    Table::add("commit", {.call = call([] { return TrelkApi::repoCommit("p1", "abc123"); }), .method = "GET", .target = r + "/commits/abc123", .sent = Sent::Retried, .reply = replyJson(R"({"sha":"abc123"})"), .result = js(R"({"sha":"abc123"})")});
    // The result is the bare list, without its wrapper object, and the null entry is filtered out.
    Table::add("pushes", {.call = call([] { return TrelkApi::repoPushes("p1"); }), .method = "GET", .target = r + "/pushes", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"id":1},null]})"), .result = js(R"([{"id":1}])")});
    Table::add("pushes no items", {.call = call([] { return TrelkApi::repoPushes("p1"); }), .method = "GET", .target = r + "/pushes", .sent = Sent::Retried, .reply = replyJson(R"({})"), .result = js(R"([])")});
    Table::add("push", {.call = call([] { return TrelkApi::repoPush("p1", "7"); }), .method = "GET", .target = r + "/pushes/7", .sent = Sent::Retried, .reply = replyJson(R"({})"), .result = js(R"({})")});
    // The empty last argument is the old path. It is left out of the query altogether, not sent as
    // old_path with no value.
    Table::add("diff", {.call = call([] { return TrelkApi::repoDiff("p1", "a1", "b2", "src/main file.cpp", ""); }), .method = "GET", .target = r + "/diff" + "?base=a1&head=b2&path=src%2Fmain+file.cpp", .sent = Sent::Retried, .reply = replyJson(R"({"diff":"-"})"), .result = js(R"({"diff":"-"})")});
    // For a moved file the old path is added as the last parameter, after the new one.
    Table::add("diff moved", {.call = call([] { return TrelkApi::repoDiff("p1", "a1", "b2", "new.txt", "old dir/old.txt"); }), .method = "GET", .target = r + "/diff" + "?base=a1&head=b2&path=new.txt&old_path=old+dir%2Fold.txt", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    // The username and token go in the JSON body, so they do not become part of the request
    // address.
    Table::add("import", {.call = call([] { return TrelkApi::importRepo("p1", "https://h/x.git", "me", "sekret"); }), .method = "POST", .target = r + "/import", .body = js(R"({"url":"https://h/x.git","username":"me","token":"sekret"})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("move to gitea", {.call = call([] { return TrelkApi::moveToGitea("p1"); }), .method = "POST", .target = r + "/move-to-gitea", .body = js(R"({})"), .reply = replyJson(R"({"repo":{},"branches":[],"docs":0})"), .result = js(R"({"repo":{},"branches":[],"docs":0})")});
    Table::add("promote", {.call = call([] { return TrelkApi::promoteToDev("p1"); }), .method = "POST", .target = r + "/promote", .body = js(R"({})"), .reply = replyJson(R"({"commits":2})"), .result = js(R"({"commits":2})")});
    // The file count may arrive as a floating-point number; 3.0 is returned as the integer 3.
    Table::add("publish docs float", {.call = call([] { return TrelkApi::publishDocs("p1"); }), .method = "POST", .target = r + "/publish-docs", .body = js(R"({})"), .reply = replyJson(R"({"files":3.0})"), .result = js(R"(3)")});
    // The fraction is cut off, not rounded: 4.9 gives 4 and not 5.
    Table::add("publish docs fraction", {.call = call([] { return TrelkApi::publishDocs("p1"); }), .method = "POST", .target = r + "/publish-docs", .body = js(R"({})"), .reply = replyJson(R"({"files":4.9})"), .result = js(R"(4)")});
    Table::add("publish docs none", {.call = call([] { return TrelkApi::publishDocs("p1"); }), .method = "POST", .target = r + "/publish-docs", .body = js(R"({})"), .reply = replyJson(R"({})"), .result = js(R"(0)")});
    // An empty body counts as zero files, the same as an object without "files" in the row above.
    Table::add("publish docs empty", {.call = call([] { return TrelkApi::publishDocs("p1"); }), .method = "POST", .target = r + "/publish-docs", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(0)")});
    // Text is not parsed as a number. Even "3", which looks like a count, is a type error.
    Table::add("publish docs text", {.call = call([] { return TrelkApi::publishDocs("p1"); }), .method = "POST", .target = r + "/publish-docs", .body = js(R"({})"), .reply = replyJson(R"({"files":"3"})"), .failure = typeError()});
    Table::add("build branch", {.call = call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf), .method = "POST", .target = r + "/build-access", .body = js(R"({})"), .reply = replyJson(R"({"branch":"express/v3"})"), .result = js(R"("express/v3")")});
    // A null branch is a normal answer, not a failure: the optional comes back empty and branchOf
    // turns it into null.
    Table::add("build branch null", {.call = call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf), .method = "POST", .target = r + "/build-access", .body = js(R"({})"), .reply = replyJson(R"({"branch":null})"), .result = js(R"(null)")});
    // A 404 with this detail, or with "Not Found" in the next row, is taken to mean that the
    // server doesn't offer the endpoint, so the caller gets no branch instead of an error. The
    // decision rests on the detail text, not on the status alone.
    Table::add("build branch unknown endpoint", {.call = call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf), .method = "POST", .target = r + "/build-access", .body = js(R"({})"), .reply = replyJson(R"({"detail":"unknown endpoint"})", 404), .result = js(R"(null)")});
    Table::add("build branch not found", {.call = call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf), .method = "POST", .target = r + "/build-access", .body = js(R"({})"), .reply = replyJson(R"({"detail":"Not Found"})", 404), .result = js(R"(null)")});
    // The same status with another detail is a real refusal and must reach the caller. Treating
    // all 404 replies as "no branch" would hide a project that doesn't exist.
    Table::add("build branch other 404", {.call = call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf), .method = "POST", .target = r + "/build-access", .body = js(R"({})"), .reply = replyJson(R"({"detail":"no project"})", 404), .failure = apiError(404, "no project")});
    Table::add("build branch refused", {.call = call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf), .method = "POST", .target = r + "/build-access", .body = js(R"({})"), .reply = replyJson(R"({"detail":"Нет доступа"})", 403), .failure = apiError(403, "Нет доступа")});
    Table::add("build branch list", {.call = call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf), .method = "POST", .target = r + "/build-access", .body = js(R"({})"), .reply = replyJson(R"([])"), .failure = typeError()});

    Table::add("merge info", {.call = call([] { return TrelkApi::mergeInfo("p1"); }), .method = "GET", .target = m, .sent = Sent::Retried, .reply = replyJson(R"({"open":[]})"), .result = js(R"({"open":[]})")});
    Table::add("merge info empty", {.call = call([] { return TrelkApi::mergeInfo("p1"); }), .method = "GET", .target = m, .sent = Sent::Retried, .reply = FakeReply(200), .failure = typeError()});
    Table::add("merge request", {.call = call([] { return TrelkApi::mergeRequest("p1", 12); }), .method = "GET", .target = m + "/12", .sent = Sent::Retried, .reply = replyJson(R"({"number":12})"), .result = js(R"({"number":12})")});
    Table::add("open", {.call = call([] { return TrelkApi::openMergeRequest("p1", "local", "Фича"); }), .method = "POST", .target = m, .body = js(R"({"source_branch":"local","title":"Фича"})"), .reply = replyJson(R"({"number":13})"), .result = js(R"({"number":13})")});
    // The decision itself is part of the path, here /12/approve, and only the comment goes in the
    // body.
    Table::add("decide", {.call = call([] { return TrelkApi::decideMergeRequest("p1", 12, "approve", "ok"); }), .method = "POST", .target = m + "/12/approve", .body = js(R"({"comment":"ok"})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("comment", {.call = call([] { return TrelkApi::commentMergeRequest("p1", 12, "looks good"); }), .method = "POST", .target = m + "/12/comments", .body = js(R"({"body":"looks good"})"), .reply = replyJson(R"({"id":5})"), .result = js(R"({"id":5})")});

    // The device id belongs to the running settings, so the expected body is built from it rather
    // than written as a literal.
    const QString device = AppSettings::instance()->deviceId();
    Table::add("issue token", {.call = call([] { return TrelkApi::issueGitToken(); }), .method = "POST", .target = "/api/git/token", .body = Json{{"device", device.toStdString()}}, .reply = replyJson(R"({"token":"k1"})"), .result = js(R"("k1")")});
    // Rotating uses the same address as issuing a token. Only the empty body tells the two
    // requests apart, so adding a device here would change what is asked for.
    Table::add("rotate", {.call = call([] { return TrelkApi::rotateGitKey(); }), .method = "POST", .target = "/api/git/token", .body = js(R"({})"), .reply = replyJson(R"({"token":"new"})"), .result = js(R"("new")")});
    // A null token becomes an empty string and not an error, so callers have to check for an empty
    // result. An empty reply below behaves the same way.
    Table::add("token null", {.call = call([] { return TrelkApi::rotateGitKey(); }), .method = "POST", .target = "/api/git/token", .body = js(R"({})"), .reply = replyJson(R"({"token":null})"), .result = js(R"("")")});
    // A numeric token is converted to text: 42 comes back as "42".
    Table::add("token number", {.call = call([] { return TrelkApi::rotateGitKey(); }), .method = "POST", .target = "/api/git/token", .body = js(R"({})"), .reply = replyJson(R"({"token":42})"), .result = js(R"("42")")});
    Table::add("token empty reply", {.call = call([] { return TrelkApi::rotateGitKey(); }), .method = "POST", .target = "/api/git/token", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"("")")});
}

// Holds both kinds of GET despite the name: repo and connect must stay at one attempt, while flow
// and merge info are repeated and serve as the contrast.
void TestRepoApi::singleGetsAreNotRetried_data()
{
    // The names and types given here have to match the QFETCH lines in the test. Qt Test stores a
    // plain literal in a row as a QString, which is why the paths fit the second column.
    QTest::addColumn<Call>("run");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("tries");
    QTest::newRow("repo") << call([] { return TrelkApi::repo("p1"); }) << "/api/projects/p1/repo" << 1;
    QTest::newRow("connect") << call([] { return TrelkApi::repoConnect("p1"); }) << "/api/projects/p1/repo/connect" << 1;
    QTest::newRow("flow") << call([] { return TrelkApi::repoFlow("p1"); }) << "/api/projects/p1/repo/flow" << 2;
    QTest::newRow("merge info") << call([] { return TrelkApi::mergeInfo("p1"); }) << "/api/projects/p1/merge-requests" << 2;
}

void TestRepoApi::singleGetsAreNotRetried()
{
    QFETCH(Call, run);
    QFETCH(QString, path);
    QFETCH(int, tries);
    // Requests from earlier rows would otherwise be counted too, and an old reply could answer in
    // place of the broken one.
    table.platform().clearReplies();
    table.platform().clearRequests();
    // The reply starts with status 200 and then breaks off, so the failure comes from the
    // connection and not from an HTTP error.
    table.platform().reply("GET", path, FakeReply(200, R"({"padding":"xxxxxxxx"})").cutAfter(4));
    // Only the kind of error is compared, since the rest of the text may depend on the system. A
    // repeated call must end in the same error.
    QVERIFY(outcome::of(run).startsWith("NetworkException"));
    QCOMPARE(table.platform().requestCount("GET", path), tries);
}

void TestRepoApi::buildBranchTimesOut()
{
    using namespace std::chrono_literals;
    // limits() gives access to shared settings. The short limit keeps the test quick and lies far
    // below the 3000 ms delay of the reply.
    RepoApi::limits().buildBranch = 300ms;
    table.platform().clearReplies();
    table.platform().reply("POST", "/api/projects/p1/repo/build-access", 200, R"({"branch":"late"})").withDelay(3000);
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = outcome::of(call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf));
    const qint64 took = clock.elapsed();
    // Restored before the checks on purpose: a failing QCOMPARE leaves the function at once, and
    // later tests would then run with the 300 ms limit.
    RepoApi::limits() = {};
    QCOMPARE(got, QByteArray("ApiError 503 Не удалось проверить Git. Проверьте соединение и повторите запуск."));
    // The lower bound allows 10 ms of timer inaccuracy below the 300 ms limit. The upper bound
    // stays under the 3000 ms delay, which proves that the call gave up instead of waiting for the
    // late reply. The measured time is printed on failure.
    QVERIFY2(took >= 290 && took < 2500, QByteArray::number(took).constData());
}

void TestRepoApi::buildBranchOffline()
{
    table.platform().clearReplies();
    // The connection closes before a status line arrives, so the 503 expected below can't come
    // from the server. The client makes it up and uses the same message as for a timeout, which
    // lets callers handle both cases alike.
    table.platform().reply("POST", "/api/projects/p1/repo/build-access", FakeReply().droppedBeforeHeaders());
    QCOMPARE(outcome::of(call([] { return TrelkApi::expressBuildBranch("p1"); }, branchOf)),
             QByteArray("ApiError 503 Не удалось проверить Git. Проверьте соединение и повторите запуск."));
}

TRELK_TEST_MAIN(TestRepoApi)
#include "test_repo_api.moc"

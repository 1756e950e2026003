/*
 * Checks the client calls for standups, team tasks, conferences and project chat against a fake
 * platform. A table row names a call, the HTTP request it must send, the reply it gets and then
 * either the decoded result or the expected failure. Many rows differ only in the reply, since
 * calls that look alike treat an empty or oddly shaped body differently. Downloading a chat file
 * has a test of its own, because its outcome is a file on disk.
 */
#include "outcome.h"

#include "services/platform_client/trelk_api.h"
#include "test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace endpoint;

class TestStandupApi : public TableTest
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a function with the _data suffix ahead of the test of the same name, to fill
    // its table.
    void operations_data();
    void chatFile();

private:
    void prepare() override;

    // Holds the download target; QTemporaryDir removes the folder when the test object is
    // destroyed.
    QTemporaryDir dir;
};

// Without this check a folder that could not be created would show up only as a failed open in
// chatFile().
void TestStandupApi::prepare() { QVERIFY(dir.isValid()); }

// Each row gives either .result or .failure. The GET rows state in .sent whether the request is
// retried or sent once, while the other methods leave that field at its default. C++20 designated
// initialisers must follow the order in which the row type declares its fields, so a new row has
// to keep the order used here.
void TestStandupApi::operations_data()
{
    // Qt Test needs the columns before the first row is added.
    Table::columns();
    // The rows build their targets on these prefixes, while the calls spell the same ids out
    // again; changing an id means changing both.
    const QString s = QStringLiteral("/api/standups/s1");
    const QString c = QStringLiteral("/api/projects/p1/conferences");
    const QString chat = QStringLiteral("/api/projects/p1/chat");
    // Midnight at an offset of three hours is 21:00 UTC of the day before, so the query must say
    // 2026-02-28T21:00:00.000Z. This shows that times are converted to UTC and not just
    // relabelled.
    const QDateTime from(QDate(2026, 3, 1), QTime(0, 0), QTimeZone(3 * 3600));
    // The 250 milliseconds make the fraction visible in the query; a value cut to whole seconds
    // would end in .000Z.
    const QDateTime to(QDate(2026, 3, 31), QTime(23, 30, 15, 250), QTimeZone::utc());

    // The list is read from teams even though items is there too, and the entry "x", which is not
    // an object, is left out.
    Table::add("teams", {.call = call([] { return TrelkApi::standupTeams(); }), .method = "GET", .target = "/api/standups", .sent = Sent::Retried, .reply = replyJson(R"({"teams":[{"id":"t1"},"x"],"items":[{"id":"no"}]})"), .result = js(R"([{"id":"t1"}])")});
    // A 200 with no body counts as an empty list here; the conference, channel and message lists
    // are stricter.
    Table::add("teams empty", {.call = call([] { return TrelkApi::standupTeams(); }), .method = "GET", .target = "/api/standups", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"([])")});
    // An empty team id leaves the team parameter out altogether, and the colons of the times go
    // out as %3A.
    Table::add("calendar", {.call = call([from, to] { return TrelkApi::standupCalendar(from, to, ""); }), .method = "GET", .target = "/api/standups/calendar?from=2026-02-28T21%3A00%3A00.000Z&to=2026-03-31T23%3A30%3A15.250Z", .sent = Sent::Retried, .reply = replyJson(R"({"days":[]})"), .result = js(R"({"days":[]})")});
    // With a team id the parameter comes last. The empty body gives an empty object, not a
    // failure.
    Table::add("calendar team", {.call = call([from, to] { return TrelkApi::standupCalendar(from, to, "t1"); }), .method = "GET", .target = "/api/standups/calendar?from=2026-02-28T21%3A00%3A00.000Z&to=2026-03-31T23%3A30%3A15.250Z&team=t1", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("standup", {.call = call([] { return TrelkApi::standup("s1"); }), .method = "GET", .target = s, .sent = Sent::Retried, .reply = replyJson(R"({"id":"s1"})"), .result = js(R"({"id":"s1"})")});
    // Zero is sent as after=0: it is a position like others and does not mean that the parameter
    // is absent.
    Table::add("transcript", {.call = call([] { return TrelkApi::standupTranscript("s1", 0); }), .method = "GET", .target = s + "/transcript" + "?after=0", .sent = Sent::Retried, .reply = replyJson(R"({"lines":[]})"), .result = js(R"({"lines":[]})")});
    // The body is handed on as raw bytes, so the control byte after OggS must come through
    // unchanged. The request is sent once, unlike the JSON reads above.
    Table::add("track audio", {.call = call([] { return TrelkApi::standupTrackAudio("s1", "tr1"); }), .method = "GET", .target = s + "/tracks/tr1/audio" + "?format=ogg", .sent = Sent::Once, .reply = FakeReply(200, "OggS\x01"), .result = js(R"("OggS\u0001")")});
    // Cut times are written with two decimals: 3 becomes 3.00 and 7.25 stays as it is.
    Table::add("track audio cut", {.call = call([] { return TrelkApi::standupTrackAudio("s1", "tr1", {"wav", 3, 7.25}); }), .method = "GET", .target = s + "/tracks/tr1/audio" + "?format=wav&start=3.00&end=7.25", .sent = Sent::Once, .reply = FakeReply(200, "RIFF"), .result = js(R"("RIFF")")});
    // An end of nullopt drops that parameter while start is still sent. An empty body is an empty
    // result, not an error.
    Table::add("track audio start only", {.call = call([] { return TrelkApi::standupTrackAudio("s1", "tr1", {"wav", 12.5, std::nullopt}); }), .method = "GET", .target = s + "/tracks/tr1/audio" + "?format=wav&start=12.50", .sent = Sent::Once, .reply = FakeReply(200, ""), .result = js(R"("")")});
    // The detail text of the error reply becomes the message of the failure. The file download in
    // chatFile() differs: it reports only the status.
    Table::add("track audio refused", {.call = call([] { return TrelkApi::standupTrackAudio("s1", "tr1"); }), .method = "GET", .target = s + "/tracks/tr1/audio" + "?format=ogg", .sent = Sent::Once, .reply = replyJson(R"({"detail":"Нет записи"})", 404), .failure = apiError(404, "Нет записи")});
    // A POST without arguments still carries an empty JSON object. The null result stands for a
    // call that returns no value.
    Table::add("start video", {.call = call([] { return TrelkApi::startStandupVideo("s1"); }), .method = "POST", .target = s + "/video", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("stop video", {.call = call([] { return TrelkApi::stopStandupVideo("s1"); }), .method = "DELETE", .target = s + "/video", .reply = FakeReply(200), .result = js(R"(null)")});
    // Inviting hands the decoded reply back, while dismissing below returns nothing; the
    // conference version of the invitation returns nothing either.
    Table::add("invite", {.call = call([] { return TrelkApi::inviteStandupYulvi("s1"); }), .method = "POST", .target = s + "/yulvi", .body = js(R"({})"), .reply = replyJson(R"({"ok":true})"), .result = js(R"({"ok":true})")});
    Table::add("dismiss", {.call = call([] { return TrelkApi::dismissStandupYulvi("s1"); }), .method = "DELETE", .target = s + "/yulvi", .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("leave", {.call = call([] { return TrelkApi::leaveStandup("s1"); }), .method = "POST", .target = s + "/leave", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("end", {.call = call([] { return TrelkApi::endStandup("s1"); }), .method = "POST", .target = s + "/end", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("cancel", {.call = call([] { return TrelkApi::cancelStandup("s1"); }), .method = "DELETE", .target = s, .reply = FakeReply(200), .result = js(R"(null)")});

    Table::add("board", {.call = call([] { return TrelkApi::standupBoard("t1"); }), .method = "GET", .target = "/api/teams/t1/standup", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    // The braces {1, 3} give a JSON array, as the expected body shows; braces whose entries are
    // all pairs led by a string give an object.
    Table::add("schedule", {.call = call([] { return TrelkApi::scheduleStandup("t1", Json{{"at", "10:00"}, {"days", {1, 3}}}); }), .method = "POST", .target = "/api/teams/t1/standups", .body = js(R"({"at":"10:00","days":[1,3]})"), .reply = FakeReply(200), .result = js(R"(null)")});
    // A numeric id comes back as text: 42 in the reply is "42" for the caller.
    Table::add("now", {.call = call([] { return TrelkApi::standupNow("t1"); }), .method = "POST", .target = "/api/teams/t1/standups/now", .body = js(R"({})"), .reply = replyJson(R"({"id":42})"), .result = js(R"("42")")});
    // A reply without an id is not an error but yields an empty string, so a caller has to test
    // for that before using it.
    Table::add("now without id", {.call = call([] { return TrelkApi::standupNow("t1"); }), .method = "POST", .target = "/api/teams/t1/standups/now", .body = js(R"({})"), .reply = replyJson(R"({})"), .result = js(R"("")")});
    Table::add("create task", {.call = call([] { return TrelkApi::createTeamTask("t1", Json{{"title", "x"}}); }), .method = "POST", .target = "/api/teams/t1/tasks", .body = js(R"({"title":"x"})"), .reply = replyJson(R"({"id":"k"})"), .result = js(R"({"id":"k"})")});
    Table::add("task", {.call = call([] { return TrelkApi::teamTask("k1"); }), .method = "GET", .target = "/api/team-tasks/k1", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"({})")});
    // The content of the reply is dropped: the call returns nothing even when the server sends an
    // object.
    Table::add("patch task", {.call = call([] { return TrelkApi::patchTeamTask("k1", Json{{"done", true}}); }), .method = "PATCH", .target = "/api/team-tasks/k1", .body = js(R"({"done":true})"), .reply = replyJson(R"({"ignored":1})"), .result = js(R"(null)")});
    // With no body to take a message from, the failure falls back to HTTP and the status number.
    Table::add("patch task refused", {.call = call([] { return TrelkApi::patchTeamTask("k1", Json::object()); }), .method = "PATCH", .target = "/api/team-tasks/k1", .body = js(R"({})"), .reply = FakeReply(500), .failure = apiError(500, "HTTP 500")});
    Table::add("delete task", {.call = call([] { return TrelkApi::deleteTeamTask("k1"); }), .method = "DELETE", .target = "/api/team-tasks/k1", .reply = FakeReply(200), .result = js(R"(null)")});
    // The kind "task" selects the team-tasks route; the history array goes out unchanged, in the
    // order given.
    Table::add("ask about task", {.call = call([] { return TrelkApi::askYulvi("task", "k1", "Что дальше?", Json::array({Json{{"role", "user"}, {"content", "a"}}})); }), .method = "POST", .target = "/api/team-tasks/k1/ask", .body = js(R"({"question":"Что дальше?","history":[{"role":"user","content":"a"}]})"), .reply = replyJson(R"({"answer":"x","actions":[]})"), .result = js(R"({"answer":"x","actions":[]})")});
    Table::add("ask about standup", {.call = call([] { return TrelkApi::askYulvi("standup", "s1", "q", Json::array()); }), .method = "POST", .target = s + "/ask", .body = js(R"({"question":"q","history":[]})"), .reply = FakeReply(200), .result = js(R"({})")});
    // The kind is compared with exact case: "Task" does not count as "task" and ends up on the
    // standup route.
    Table::add("ask other kind", {.call = call([] { return TrelkApi::askYulvi("Task", "s1", "q", Json::array()); }), .method = "POST", .target = s + "/ask", .body = js(R"({"question":"q","history":[]})"), .reply = FakeReply(200), .result = js(R"({})")});
    Table::add("room task", {.call = call([] { return TrelkApi::yulviRoom("task", "k1"); }), .method = "POST", .target = "/api/team-tasks/k1/yulvi-room", .body = js(R"({})"), .reply = replyJson(R"({"conference_id":"c"})"), .result = js(R"({"conference_id":"c"})")});
    // Valid JSON of the wrong shape, an array where an object is needed, is a type error in spite
    // of the status 200.
    Table::add("room standup", {.call = call([] { return TrelkApi::yulviRoom("standup", "s1"); }), .method = "POST", .target = s + "/yulvi-room", .body = js(R"({})"), .reply = replyJson(R"([])"), .failure = typeError()});

    // The entry 3 is skipped because it is not an object, as with the teams. This read is sent
    // once.
    Table::add("conferences", {.call = call([] { return TrelkApi::conferences("p1"); }), .method = "GET", .target = c, .sent = Sent::Once, .reply = replyJson(R"({"items":[{"id":"c1"},3]})"), .result = js(R"([{"id":"c1"}])")});
    // The empty body that gives an empty list for teams is a type error here, so the two list
    // calls must not be merged into one helper without keeping this difference.
    Table::add("conferences empty", {.call = call([] { return TrelkApi::conferences("p1"); }), .method = "GET", .target = c, .sent = Sent::Once, .reply = FakeReply(200), .failure = typeError()});
    Table::add("create conference", {.call = call([] { return TrelkApi::createConference("p1", "Созвон"); }), .method = "POST", .target = c, .body = js(R"({"title":"Созвон"})"), .reply = replyJson(R"({"id":"c2"})"), .result = js(R"("c2")")});
    // The consent flag is added by the client; the caller passes only the two ids.
    Table::add("join", {.call = call([] { return TrelkApi::joinConference("p1", "c1"); }), .method = "POST", .target = c + "/c1/join", .body = js(R"({"consent":true})"), .reply = replyJson(R"({"livekit":{"url":"u","token":"t"}})"), .result = js(R"({"livekit":{"url":"u","token":"t"}})")});
    Table::add("leave conference", {.call = call([] { return TrelkApi::leaveConference("p1", "c1"); }), .method = "POST", .target = c + "/c1/leave", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("end conference", {.call = call([] { return TrelkApi::endConference("p1", "c1"); }), .method = "POST", .target = c + "/c1/end", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("conference video", {.call = call([] { return TrelkApi::startConferenceVideo("p1", "c1"); }), .method = "POST", .target = c + "/c1/video", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("conference video off", {.call = call([] { return TrelkApi::stopConferenceVideo("p1", "c1"); }), .method = "DELETE", .target = c + "/c1/video", .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("conference yulvi", {.call = call([] { return TrelkApi::inviteYulvi("p1", "c1"); }), .method = "POST", .target = c + "/c1/yulvi", .body = js(R"({})"), .reply = FakeReply(200), .result = js(R"(null)")});
    Table::add("conference yulvi off", {.call = call([] { return TrelkApi::dismissYulvi("p1", "c1"); }), .method = "DELETE", .target = c + "/c1/yulvi", .reply = FakeReply(200), .result = js(R"(null)")});

    Table::add("channels", {.call = call([] { return TrelkApi::chatChannels("p1"); }), .method = "GET", .target = chat + "/channels", .sent = Sent::Once, .reply = replyJson(R"({"items":[{"id":"general"}]})"), .result = js(R"([{"id":"general"}])")});
    // A bare array is refused even though it is a list: the entries have to be wrapped in items.
    Table::add("channels list", {.call = call([] { return TrelkApi::chatChannels("p1"); }), .method = "GET", .target = chat + "/channels", .sent = Sent::Once, .reply = replyJson(R"([])"), .failure = typeError()});
    // A title left out by the caller is still sent, as an empty string.
    Table::add("dm channel", {.call = call([] { return TrelkApi::createChatChannel("p1", "dm", {"u2"}); }), .method = "POST", .target = chat + "/channels", .body = js(R"({"kind":"dm","member_ids":["u2"],"title":""})"), .reply = replyJson(R"({"id":"ch1"})"), .result = js(R"("ch1")")});
    // As with a standup started now, a reply that carries no id gives an empty string and no
    // failure.
    Table::add("group channel empty reply", {.call = call([] { return TrelkApi::createChatChannel("p1", "group", {"u2", "u3"}, "Бэк"); }), .method = "POST", .target = chat + "/channels", .body = js(R"({"kind":"group","member_ids":["u2","u3"],"title":"Бэк"})"), .reply = FakeReply(200), .result = js(R"("")")});
    // The channel travels in the query when messages are read and in the body when one is sent.
    Table::add("messages", {.call = call([] { return TrelkApi::chat("p1", "general"); }), .method = "GET", .target = chat + "?channel=general", .sent = Sent::Once, .reply = replyJson(R"({"items":[{"body":"hi"}]})"), .result = js(R"([{"body":"hi"}])")});
    Table::add("messages empty", {.call = call([] { return TrelkApi::chat("p1", "general"); }), .method = "GET", .target = chat + "?channel=general", .sent = Sent::Once, .reply = FakeReply(200), .failure = typeError()});
    Table::add("send", {.call = call([] { return TrelkApi::sendChat("p1", "Привет", "general"); }), .method = "POST", .target = chat, .body = js(R"({"channel":"general","body":"Привет"})"), .reply = replyJson(R"({"id":"m1"})"), .result = js(R"({"id":"m1"})")});
    Table::add("commands", {.call = call([] { return TrelkApi::chatCommands("p1"); }), .method = "GET", .target = chat + "/commands", .sent = Sent::Retried, .reply = replyJson(R"({"items":[{"name":"/deploy"}]})"), .result = js(R"([{"name":"/deploy"}])")});
    // Unlike the channels and messages around it, the command list is retried and takes an empty
    // reply as an empty list.
    Table::add("commands empty", {.call = call([] { return TrelkApi::chatCommands("p1"); }), .method = "GET", .target = chat + "/commands", .sent = Sent::Retried, .reply = FakeReply(200), .result = js(R"([])")});
}

// Downloads to the same path twice: a refused download must leave the file as it was, and a
// successful one must replace its content.
void TestStandupApi::chatFile()
{
    const QString target = dir.filePath(QStringLiteral("photo.png"));
    QFile out(target);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // Known old content lets the refused download be told from one that empties or removes the
    // file first.
    out.write("old");
    out.close();
    const auto read = [&target] {
        QFile file(target);
        // The marker keeps a file that cannot be opened apart from an empty one, which would read
        // as no bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    table.platform().reply("GET", "/api/projects/p1/chat/file/f1", 403, R"({"detail":"нельзя"})");
    // The message is HTTP 403 although the reply has a detail text, so this path does not decode
    // the error body.
    QCOMPARE(outcome::of(call([target] { return TrelkApi::downloadChatFile("p1", "f1", target); })),
             QByteArray("ApiError 403 HTTP 403"));
    QCOMPARE(read(), QByteArray("old"));
    // The space in the id "f 2" must be escaped: f%202 is %20 followed by the digit 2.
    table.platform().reply("GET", "/api/projects/p1/chat/file/f%202", FakeReply(200, "PNG-DATA"));
    // Drops the refused request from the record, so the path checked below can only come from the
    // second download.
    table.platform().clearRequests();
    QCOMPARE(outcome::of(call([target] { return TrelkApi::downloadChatFile("p1", "f 2", target); })), QByteArray("null"));
    QCOMPARE(table.platform().lastRequest().path, QStringLiteral("/api/projects/p1/chat/file/f%202"));
    QCOMPARE(read(), QByteArray("PNG-DATA"));
}

TRELK_TEST_MAIN(TestStandupApi)
#include "test_standup_api.moc"

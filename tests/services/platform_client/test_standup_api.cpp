#include "endpoint_rows.h"

#include "services/platform_client/trelk_api.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using rows::call;
using rows::reply;

class TestStandupApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void operations_data();
    void operations();
    void chatFile();

private:
    FakePlatform platform;
    QTemporaryDir dir;
};

void TestStandupApi::initTestCase()
{
    QVERIFY(platform.isListening());
    QVERIFY(dir.isValid());
    rows::signIn(platform.baseUrl());
}

void TestStandupApi::operations_data()
{
    QTest::addColumn<rows::Row>("row");
    auto add = [](const char *name, rows::Row row) { QTest::newRow(name) << row; };
    const QString s = QStringLiteral("/api/standups/s1");
    const QString c = QStringLiteral("/api/projects/p1/conferences");
    const QString chat = QStringLiteral("/api/projects/p1/chat");
    const QDateTime from(QDate(2026, 3, 1), QTime(0, 0), QTimeZone(3 * 3600));
    const QDateTime to(QDate(2026, 3, 31), QTime(23, 30, 15, 250), QTimeZone::utc());

    add("teams", {call([] { return TrelkApi::standupTeams(); }), "GET", "/api/standups", "", "",
                  reply(R"({"teams":[{"id":"t1"},"x"],"items":[{"id":"no"}]})"), R"([{"id":"t1"}])"});
    add("teams empty", {call([] { return TrelkApi::standupTeams(); }), "GET", "/api/standups", "", "", reply(""), "[]"});
    add("calendar", {call([from, to] { return TrelkApi::standupCalendar(from, to, ""); }), "GET", "/api/standups/calendar",
                     "from=2026-02-28T21%3A00%3A00.000Z&to=2026-03-31T23%3A30%3A15.250Z", "", reply(R"({"days":[]})"),
                     R"({"days":[]})"});
    add("calendar team", {call([from, to] { return TrelkApi::standupCalendar(from, to, "t1"); }), "GET",
                          "/api/standups/calendar", "from=2026-02-28T21%3A00%3A00.000Z&to=2026-03-31T23%3A30%3A15.250Z&team=t1",
                          "", reply(""), "{}"});
    add("standup", {call([] { return TrelkApi::standup("s1"); }), "GET", s, "", "", reply(R"({"id":"s1"})"), R"({"id":"s1"})"});
    add("transcript", {call([] { return TrelkApi::standupTranscript("s1", 0); }), "GET", s + "/transcript", "after=0", "",
                       reply(R"({"lines":[]})"), R"({"lines":[]})"});
    add("track audio", {call([] { return TrelkApi::standupTrackAudio("s1", "tr1"); }), "GET", s + "/tracks/tr1/audio",
                        "format=ogg", "", FakeReply(200, "OggS\x01"), R"("OggS\u0001")"});
    add("track audio cut", {call([] { return TrelkApi::standupTrackAudio("s1", "tr1", {"wav", 3, 7.25}); }), "GET",
                            s + "/tracks/tr1/audio", "format=wav&start=3.00&end=7.25", "", FakeReply(200, "RIFF"),
                            R"("RIFF")"});
    add("track audio start only", {call([] { return TrelkApi::standupTrackAudio("s1", "tr1", {"wav", 12.5, std::nullopt}); }),
                                   "GET", s + "/tracks/tr1/audio", "format=wav&start=12.50", "", FakeReply(200, ""), R"("")"});
    add("track audio refused", {call([] { return TrelkApi::standupTrackAudio("s1", "tr1"); }), "GET",
                                s + "/tracks/tr1/audio", "format=ogg", "", reply(R"({"detail":"Нет записи"})", 404),
                                "ApiError 404 Нет записи"});
    add("start video", {call([] { return TrelkApi::startStandupVideo("s1"); }), "POST", s + "/video", "", "{}", reply(""), "null"});
    add("stop video", {call([] { return TrelkApi::stopStandupVideo("s1"); }), "DELETE", s + "/video", "", "", reply(""), "null"});
    add("invite", {call([] { return TrelkApi::inviteStandupYulvi("s1"); }), "POST", s + "/yulvi", "", "{}",
                   reply(R"({"ok":true})"), R"({"ok":true})"});
    add("dismiss", {call([] { return TrelkApi::dismissStandupYulvi("s1"); }), "DELETE", s + "/yulvi", "", "", reply(""), "null"});
    add("leave", {call([] { return TrelkApi::leaveStandup("s1"); }), "POST", s + "/leave", "", "{}", reply(""), "null"});
    add("end", {call([] { return TrelkApi::endStandup("s1"); }), "POST", s + "/end", "", "{}", reply(""), "null"});
    add("cancel", {call([] { return TrelkApi::cancelStandup("s1"); }), "DELETE", s, "", "", reply(""), "null"});

    add("board", {call([] { return TrelkApi::standupBoard("t1"); }), "GET", "/api/teams/t1/standup", "", "", reply(""), "{}"});
    add("schedule", {call([] { return TrelkApi::scheduleStandup("t1", Json{{"at", "10:00"}, {"days", {1, 3}}}); }), "POST",
                     "/api/teams/t1/standups", "", R"({"at":"10:00","days":[1,3]})", reply(""), "null"});
    add("now", {call([] { return TrelkApi::standupNow("t1"); }), "POST", "/api/teams/t1/standups/now", "", "{}",
                reply(R"({"id":42})"), R"("42")"});
    add("now without id", {call([] { return TrelkApi::standupNow("t1"); }), "POST", "/api/teams/t1/standups/now", "", "{}",
                           reply("{}"), R"("")"});
    add("create task", {call([] { return TrelkApi::createTeamTask("t1", Json{{"title", "x"}}); }), "POST",
                        "/api/teams/t1/tasks", "", R"({"title":"x"})", reply(R"({"id":"k"})"), R"({"id":"k"})"});
    add("task", {call([] { return TrelkApi::teamTask("k1"); }), "GET", "/api/team-tasks/k1", "", "", reply(""), "{}"});
    add("patch task", {call([] { return TrelkApi::patchTeamTask("k1", Json{{"done", true}}); }), "PATCH",
                       "/api/team-tasks/k1", "", R"({"done":true})", reply(R"({"ignored":1})"), "null"});
    add("patch task refused", {call([] { return TrelkApi::patchTeamTask("k1", Json::object()); }), "PATCH",
                               "/api/team-tasks/k1", "", "{}", reply("", 500), "ApiError 500 HTTP 500"});
    add("delete task", {call([] { return TrelkApi::deleteTeamTask("k1"); }), "DELETE", "/api/team-tasks/k1", "", "",
                        reply(""), "null"});
    add("ask about task", {call([] { return TrelkApi::askYulvi("task", "k1", "Что дальше?", Json::array({Json{{"role", "user"}, {"content", "a"}}})); }),
                           "POST", "/api/team-tasks/k1/ask", "",
                           R"({"question":"Что дальше?","history":[{"role":"user","content":"a"}]})",
                           reply(R"({"answer":"x","actions":[]})"), R"({"answer":"x","actions":[]})"});
    add("ask about standup", {call([] { return TrelkApi::askYulvi("standup", "s1", "q", Json::array()); }), "POST",
                              s + "/ask", "", R"({"question":"q","history":[]})", reply(""), "{}"});
    add("ask other kind", {call([] { return TrelkApi::askYulvi("Task", "s1", "q", Json::array()); }), "POST", s + "/ask",
                           "", R"({"question":"q","history":[]})", reply(""), "{}"});
    add("room task", {call([] { return TrelkApi::yulviRoom("task", "k1"); }), "POST", "/api/team-tasks/k1/yulvi-room", "",
                      "{}", reply(R"({"conference_id":"c"})"), R"({"conference_id":"c"})"});
    add("room standup", {call([] { return TrelkApi::yulviRoom("standup", "s1"); }), "POST", s + "/yulvi-room", "", "{}",
                         reply("[]"), "JsonTypeError"});

    add("conferences", {call([] { return TrelkApi::conferences("p1"); }), "GET", c, "", "",
                        reply(R"({"items":[{"id":"c1"},3]})"), R"([{"id":"c1"}])"});
    add("conferences empty", {call([] { return TrelkApi::conferences("p1"); }), "GET", c, "", "", reply(""), "JsonTypeError"});
    add("create conference", {call([] { return TrelkApi::createConference("p1", "Созвон"); }), "POST", c, "",
                              R"({"title":"Созвон"})", reply(R"({"id":"c2"})"), R"("c2")"});
    add("join", {call([] { return TrelkApi::joinConference("p1", "c1"); }), "POST", c + "/c1/join", "", R"({"consent":true})",
                 reply(R"({"livekit":{"url":"u","token":"t"}})"), R"({"livekit":{"url":"u","token":"t"}})"});
    add("leave conference", {call([] { return TrelkApi::leaveConference("p1", "c1"); }), "POST", c + "/c1/leave", "", "{}",
                             reply(""), "null"});
    add("end conference", {call([] { return TrelkApi::endConference("p1", "c1"); }), "POST", c + "/c1/end", "", "{}",
                           reply(""), "null"});
    add("conference video", {call([] { return TrelkApi::startConferenceVideo("p1", "c1"); }), "POST", c + "/c1/video", "",
                             "{}", reply(""), "null"});
    add("conference video off", {call([] { return TrelkApi::stopConferenceVideo("p1", "c1"); }), "DELETE", c + "/c1/video",
                                 "", "", reply(""), "null"});
    add("conference yulvi", {call([] { return TrelkApi::inviteYulvi("p1", "c1"); }), "POST", c + "/c1/yulvi", "", "{}",
                             reply(""), "null"});
    add("conference yulvi off", {call([] { return TrelkApi::dismissYulvi("p1", "c1"); }), "DELETE", c + "/c1/yulvi", "", "",
                                 reply(""), "null"});

    add("channels", {call([] { return TrelkApi::chatChannels("p1"); }), "GET", chat + "/channels", "", "",
                     reply(R"({"items":[{"id":"general"}]})"), R"([{"id":"general"}])"});
    add("channels list", {call([] { return TrelkApi::chatChannels("p1"); }), "GET", chat + "/channels", "", "",
                          reply("[]"), "JsonTypeError"});
    add("dm channel", {call([] { return TrelkApi::createChatChannel("p1", "dm", {"u2"}); }), "POST", chat + "/channels", "",
                       R"({"kind":"dm","member_ids":["u2"],"title":""})", reply(R"({"id":"ch1"})"), R"("ch1")"});
    add("group channel empty reply", {call([] { return TrelkApi::createChatChannel("p1", "group", {"u2", "u3"}, "Бэк"); }),
                                      "POST", chat + "/channels", "",
                                      R"({"kind":"group","member_ids":["u2","u3"],"title":"Бэк"})", reply(""), R"("")"});
    add("messages", {call([] { return TrelkApi::chat("p1", "general"); }), "GET", chat, "channel=general", "",
                     reply(R"({"items":[{"body":"hi"}]})"), R"([{"body":"hi"}])"});
    add("messages empty", {call([] { return TrelkApi::chat("p1", "general"); }), "GET", chat, "channel=general", "",
                           reply(""), "JsonTypeError"});
    add("send", {call([] { return TrelkApi::sendChat("p1", "Привет", "general"); }), "POST", chat, "",
                 R"({"channel":"general","body":"Привет"})", reply(R"({"id":"m1"})"), R"({"id":"m1"})"});
    add("commands", {call([] { return TrelkApi::chatCommands("p1"); }), "GET", chat + "/commands", "", "",
                     reply(R"({"items":[{"name":"/deploy"}]})"), R"([{"name":"/deploy"}])"});
    add("commands empty", {call([] { return TrelkApi::chatCommands("p1"); }), "GET", chat + "/commands", "", "", reply(""), "[]"});
}

void TestStandupApi::operations()
{
    QFETCH(rows::Row, row);
    rows::check(platform, row);
}

void TestStandupApi::chatFile()
{
    const QString target = dir.filePath(QStringLiteral("photo.png"));
    QFile out(target);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("old");
    out.close();
    const auto read = [&target] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    platform.reply("GET", "/api/projects/p1/chat/file/f1", 403, R"({"detail":"нельзя"})");
    QCOMPARE(rows::outcome(call([target] { return TrelkApi::downloadChatFile("p1", "f1", target); })),
             QByteArray("ApiError 403 HTTP 403"));
    QCOMPARE(read(), QByteArray("old"));
    platform.reply("GET", "/api/projects/p1/chat/file/f%202", FakeReply(200, "PNG-DATA"));
    platform.clearRequests();
    QCOMPARE(rows::outcome(call([target] { return TrelkApi::downloadChatFile("p1", "f 2", target); })), QByteArray("null"));
    QCOMPARE(platform.lastRequest().path, QStringLiteral("/api/projects/p1/chat/file/f%202"));
    QCOMPARE(read(), QByteArray("PNG-DATA"));
}

QTEST_GUILESS_MAIN(TestStandupApi)
#include "test_standup_api.moc"

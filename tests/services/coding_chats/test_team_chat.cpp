/*
 * Checks the plain functions behind the team chat: command hints, message times, attachment names,
 * contacts, direct channels and message flags. Records are mostly given as JSON and go through
 * fromJson first, so parsing and the rule built on it are checked together. No chat service is
 * involved, and the one test that saves an attachment writes a real file to the temporary folder
 * from a worker.
 */
#include "core/files.h"
#include "core/worker.h"
#include "core/file_name.h"
#include "services/coding_chats/team_chat.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimeZone>

namespace {

// Three shapes the hints must handle: no arguments, arguments, and a name with a capital letter.
// The last also has a number among its aliases, which is expected to be read as the text "7".
QList<ChatCommand> commands()
{
    const Json items = *json::parse(R"([
        {"command": "/status", "args": "", "description": "статус", "aliases": ["/s"]},
        {"command": "/plan", "args": "<эпик>", "description": "план", "aliases": []},
        {"command": "/Review", "args": "<коммит>", "description": "ревью", "aliases": ["/cr", "/check", 7]}
    ])");
    QList<ChatCommand> out;
    for (const Json &item : items)
        out << ChatCommand::fromJson(item);
    return out;
}

// Reduces commands to their names, so a comparison covers the order as well and a failure prints
// readable text.
QStringList names(const QList<ChatCommand> &found)
{
    QStringList out;
    for (const ChatCommand &command : found)
        out << command.command;
    return out;
}

} // namespace

// Each test builds its own input and shares nothing with the others, so any of them can be run
// alone.
class TestTeamChat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::isolateUserFolders(); }

    void commandSuggestions_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("shown");
        // Hints keep the order of the command list; they are not sorted.
        QTest::newRow("slash lists all") << "dev-agent" << "/" << QStringList{"/status", "/plan", "/Review"};
        QTest::newRow("prefix") << "dev-agent" << "/pl" << QStringList{"/plan"};
        // Both "/cr" and "/check" begin with "/c", yet their command is listed once, and by its
        // main name.
        QTest::newRow("alias") << "dev-agent" << "/c" << QStringList{"/Review"};
        QTest::newRow("case and leading blanks") << "dev-agent" << "  /RE" << QStringList{"/Review"};
        // A blank after the command ends the choosing, even when the name matches in full. Leading
        // blanks, as in the row above, do not count.
        QTest::newRow("trailing blank") << "dev-agent" << "/status " << QStringList{};
        QTest::newRow("blank after the command") << "dev-agent" << "/plan x" << QStringList{};
        QTest::newRow("not a command") << "dev-agent" << "привет /s" << QStringList{};
        QTest::newRow("another channel") << "general" << "/" << QStringList{};
        QTest::newRow("no match") << "dev-agent" << "/zz" << QStringList{};
    }
    void commandSuggestions()
    {
        QFETCH(QString, channel);
        QFETCH(QString, input);
        QFETCH(QStringList, shown);
        QCOMPARE(names(teamchat::suggestions(commands(), channel, input)), shown);
    }

    void pickedCommandTakesABlankWhenItHasArguments()
    {
        const QList<ChatCommand> all = commands();
        // "/status" takes no arguments and is ready to send, so no blank is added.
        QCOMPARE(teamchat::picked(all.at(0)), QStringLiteral("/status"));
        QCOMPARE(teamchat::picked(all.at(1)), QStringLiteral("/plan "));
        // The blank closes the hints.
        QVERIFY(teamchat::suggestions(all, teamchat::devAgent, teamchat::picked(all.at(1))).isEmpty());
        QCOMPARE(all.at(2).aliases, (QStringList{"/cr", "/check", "7"}));
    }

    void timeIsLocal_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("shown");
        // Expected texts are converted with toLocalTime, so the rows hold in whatever time zone
        // the machine uses.
        const QDateTime utc(QDate(2026, 3, 5), QTime(9, 7), QTimeZone::utc());
        QTest::newRow("UTC") << "2026-03-05T09:07:00Z" << utc.toLocalTime().toString("dd.MM HH:mm");
        // 12:07 at +03:00 is 09:07 UTC, the same moment as in the first row.
        QTest::newRow("offset") << "2026-03-05T12:07:00+03:00" << utc.toLocalTime().toString("dd.MM HH:mm");
        QTest::newRow("fraction") << "2026-03-05T09:07:00.123Z" << utc.toLocalTime().toString("dd.MM HH:mm");
        // An unreadable time gives an empty text, the same as none at all.
        QTest::newRow("not a time") << "вчера" << "";
        QTest::newRow("absent") << "" << "";
    }
    void timeIsLocal()
    {
        QFETCH(QString, stamp);
        QFETCH(QString, shown);
        Json record = {{"id", "m1"}};
        // The "absent" row leaves the key out of the record altogether.
        if (!stamp.isEmpty())
            record["created_at"] = stamp.toStdString();
        QCOMPARE(teamchat::timeText(ChatMessage::fromJson(record).createdAt), shown);
    }

    void fixedLocalTimeFormat()
    {
        // Made without a zone, so it is local time already and the shown text can be written out
        // literally.
        const QDateTime local(QDate(2026, 3, 5), QTime(9, 7));
        QCOMPARE(teamchat::timeText(local), QStringLiteral("05.03 09:07"));
    }

    void attachmentNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "макет главной.png" << "макет главной.png";
        QTest::newRow("folders dropped") << "docs/specs/план.md" << "план.md";
        // Backslashes separate folders on every system, since the sender's may differ from the
        // reader's.
        QTest::newRow("windows folders dropped") << "C:\\Users\\a\\отчёт.pdf" << "отчёт.pdf";
        QTest::newRow("climbs out") << "../../../.bashrc" << ".bashrc";
        // When nothing usable is left of a name, a general word takes its place, so the path never
        // ends up being the folder itself.
        QTest::newRow("only dots") << ".." << "вложение";
        QTest::newRow("trailing slash") << "folder/" << "вложение";
        // Forbidden characters are dropped, not replaced: the letters a to h simply close up.
        QTest::newRow("forbidden characters") << "a<b>c:d\"e|f?g*h.txt" << "abcdefgh.txt";
        QTest::newRow("control characters") << QString("x\ny\tz.txt") << "xyz.txt";
        QTest::newRow("trailing dots and blanks") << "name. . " << "name";
        // Windows reserves such names whatever their case or extension; a leading underscore makes
        // them ordinary. The rows below add blanks, dots and superscript digits, which do not lift
        // the reservation.
        QTest::newRow("device name") << "CON.txt" << "_CON.txt";
        QTest::newRow("device name, lower case") << "nul" << "_nul";
        QTest::newRow("device name with a blank before the extension") << "COM1 .txt" << "_COM1 .txt";
        QTest::newRow("device name with a superscript digit") << "COM\u00B9.txt" << "_COM\u00B9.txt";
        QTest::newRow("printer port with a superscript digit") << "lpt\u00B3" << "_lpt\u00B3";
        QTest::newRow("console input") << "CONIN$.log" << "_CONIN$.log";
        QTest::newRow("device name with blanks and dots") << "aux . .txt" << "_aux . .txt";
        QTest::newRow("no device: longer stem") << "COM10.txt" << "COM10.txt";
        // 176 letters and ".png" make 180 characters. That is well under the byte limit of the
        // next rows, so a limit on characters applies here.
        QTest::newRow("long name keeps its extension") << QString(300, QLatin1Char('a')) + ".png"
                                                       << QString(176, QLatin1Char('a')) + ".png";
        // 255 bytes at most with the temporary name's 22, in whole characters: two bytes each, four for the emoji.
        QTest::newRow("long Cyrillic name fits the byte limit") << QString(300, QChar(0x0436)) + ".png"
                                                                << QString(114, QChar(0x0436)) + ".png";
        // The name may take 255 - 22 = 233 bytes. 57 emoji and ".txt" need 57 * 4 + 4 = 232, and
        // one more would make 236. In the Cyrillic row 114 * 2 + 4 is 232 as well, and 115 letters
        // would make 234.
        QTest::newRow("long emoji name is cut between characters") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100) + ".txt"
                                                                   << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(57) + ".txt";
    }
    void attachmentNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(safeFileName(name), file);
        const QString path = QDir::fromNativeSeparators(teamchat::attachmentPath(name));
        QCOMPARE(path, QDir(QDir::tempPath()).filePath(file));
        // The file lies directly in the temporary folder, whatever folders or ".." the name
        // contained.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir::tempPath());
    }

    // A name cut to the byte limit still leaves the atomic write room for its temporary name.
    void longCyrillicAttachmentIsSaved()
    {
        const QString path = teamchat::attachmentPath(QString(300, QChar(0x0436)) + QStringLiteral(".png"));
        // The path is captured by value because the lambda runs on another thread. The result has
        // two levels: whether the wait gave a value, and whether the write succeeded.
        const std::optional<bool> saved = testenv::await(onWorker([path] { return files::replace(path, QByteArrayLiteral("png")); }));
        QVERIFY(saved && *saved);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("png"));
        // Leaves nothing behind in the temporary folder; QFile closes the file before removing it.
        QVERIFY(file.remove());
    }

    void contactsAndDirectChannels()
    {
        const Json members = *json::parse(R"([
            {"id": "me", "func": "developer", "full_name": "Я"},
            {"id": "c1", "func": "client", "full_name": "Заказчик"},
            {"id": "u2", "func": "ba", "full_name": "  Мария  ", "email": "m@x"},
            {"id": "u3", "func": "finance", "full_name": " ", "email": "fin@x"},
            {"id": "u4", "func": "designer", "full_name": "Ира"}
        ])");
        QList<ChatMember> all;
        for (const Json &member : members)
            all << ChatMember::fromJson(member);
        const QList<ChatMember> shown = teamchat::contacts(all, QStringLiteral("me"));
        QStringList lines;
        for (const ChatMember &member : shown)
            lines << member.name() + QLatin1Char('/') + member.funcLabel();
        // The user and the client are left out, and the order is kept. Names are trimmed, a blank
        // one gives way to the email, and "designer" has no label, so nothing follows its slash.
        QCOMPARE(lines, (QStringList{"Мария/бизнес-аналитик", "fin@x/финдиректор", "Ира/"}));

        const Json channels = *json::parse(R"([
            {"id": "g1", "kind": "group", "title": "Бэк", "members": [{"id": "u2"}, {"id": "me"}]},
            {"id": "d1", "kind": "dm", "members": [{"id": "me"}, {"id": "u3"}]},
            {"id": "d2", "kind": "dm", "members": [{"id": "u2"}, "u4", {"name": "x"}]},
            {"id": "d3", "kind": "dm", "members": [{"id": "u2"}]}
        ])");
        QList<ChatChannel> list;
        for (const Json &channel : channels)
            list << ChatChannel::fromJson(channel);
        // The group g1 also holds u2 but is no direct channel. In d2 the bare text "u4" and the
        // object without an id do not count as members, which leaves u2; d3 would fit too, but the
        // first match wins.
        QCOMPARE(teamchat::dmChannelOf(list, QStringLiteral("u2"))->id, QStringLiteral("d2"));
        QCOMPARE(teamchat::dmChannelOf(list, QStringLiteral("u3"))->id, QStringLiteral("d1"));
        // Were the bare "u4" in d2 taken for a member, this would find a channel.
        QVERIFY(!teamchat::dmChannelOf(list, QStringLiteral("u4")));
    }

    void ownAgentAndQuestionMessages_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("question");
        QTest::newRow("own") << R"({"id":1,"author_id":"me","body":"x"})" << true << false;
        // The agent can write under the user's id, so is_agent outweighs a matching author.
        QTest::newRow("agent with my id") << R"({"id":2,"author_id":"me","is_agent":true})" << false << false;
        QTest::newRow("someone else") << R"({"id":3,"author_id":"u2"})" << false << false;
        QTest::newRow("question") << R"({"id":4,"author_id":"u2","question_id":"q1"})" << false << true;
        // A question id given as a number counts just like one given as text.
        QTest::newRow("numeric question id") << R"({"id":5,"is_agent":true,"question_id":7})" << false << true;
        QTest::newRow("no author") << R"({"id":6})" << false << false;
    }
    void ownAgentAndQuestionMessages()
    {
        QFETCH(QString, record);
        QFETCH(bool, own);
        QFETCH(bool, question);
        const ChatMessage message = ChatMessage::fromJson(*json::parse(record.toUtf8()));
        QCOMPARE(message.ownFor(QStringLiteral("me")), own);
        QCOMPARE(message.carriesQuestion(), question);
        // The ids in these records are numbers and must still arrive as non-empty text.
        QVERIFY(!message.id.isEmpty());
    }
};

TRELK_TEST_MAIN(TestTeamChat)
#include "test_team_chat.moc"

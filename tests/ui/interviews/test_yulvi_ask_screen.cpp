// The ask-Yulvi screen over the fake platform and a scripted room: the history each question carries
// (a failed turn's note in it), an answer without text, a blank question, a meeting's paths, the voice
// room and closing the screen while in it; at the window's size in both themes.
#include "services/meetings/sfu_conference.h"
#include "ui/interviews/yulvi_ask_screen.h"
#include "ui/interviews/yulvi_ask_state.h"

#include "fake_platform.h"
#include "ui/common/app_style.h"

#include "fake_room_client.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testenv;

// The fake platform and its sign-in last for the whole run, and SfuConference is a single instance
// that outlives every screen. init() therefore leaves the room and clears replies, requests and
// the room script, so that no test sees what another left behind.
class TestYulviAskScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;

    // Sending sets busy at once, before any reply, so waiting for idle right after a send can't
    // end too early.
    static bool idle(YulviAskScreen &screen) { return !screen.state()->busy(); }

private Q_SLOTS:
    void initTestCase()
    {
        // As the program does before its first widget.
        applyTrelkTheme(false);
        isolateUserFolders();
        QVERIFY(signedInTo(_platform));
    }
    void init()
    {
        // The factory is replaced before anything can join. The script is reset after leave(), so
        // whatever leaving writes into it is gone when the test starts.
        useFakeRooms();
        awaitVoid(SfuConference::instance().leave());
        roomScript() = FakeRoomScript{};
        _platform.clearReplies();
        _platform.clearRequests();
    }
    // Takes the fake factory out again once the last test is done.
    void cleanupTestCase() { SfuConference::setRoomFactory(nullptr); }

    // Three one-time replies are used up in order: an answer with actions, a failure, a reply with
    // no answer. Messages alternate, so questions sit at 0, 2 and 4 and their replies at 1, 3 and
    // 5.
    void eachQuestionCarriesTheEarlierTurns()
    {
        // Of the three actions, the plain string "nope" is dropped because it isn't an object; the
        // one without "say" stays, with an empty text.
        _platform.replyOnce("POST", "/api/team-tasks/t7/ask",
                            FakeReply::json(200, Json{{"answer", "Срок **пятница**."}, {"actions", Json::array({Json{{"ok", true}, {"say", "Срок перенесён"}}, "nope", Json{{"ok", false}}})}}));
        _platform.replyOnce("POST", "/api/team-tasks/t7/ask", FakeReply(500, R"({"message":"нет связи с моделью"})").withHeader("Content-Type", "application/json"));
        _platform.replyOnce("POST", "/api/team-tasks/t7/ask", FakeReply::json(200, Json{{"actions", Json::array()}}));
        YulviAskScreen screen(QStringLiteral("task"), QStringLiteral("t7"), QStringLiteral("Отчёт за квартал"));
        // The key holds the kind of subject but not its id or title.
        QCOMPARE(screen.trackKey(), QStringLiteral("yulvi-ask/task"));
        screen.resize(layoutcheck::windowSize);
        screen.show();
        auto *field = screen.findChild<QLineEdit *>(QStringLiteral("question"));
        field->setText(QStringLiteral("  Что со сроком?  "));
        QTest::keyClick(field, Qt::Key_Return);
        // These three checks run with no wait between, so the field must be emptied and disabled
        // within the key press itself.
        QVERIFY(field->text().isEmpty());
        QVERIFY(screen.state()->busy());
        QVERIFY(!field->isEnabled());
        QVERIFY(waitFor([&] { return idle(screen); }, 5000));
        // The question goes out trimmed, and it isn't part of its own history: the first one
        // carries an empty array.
        QVERIFY(_platform.lastRequest("POST", "/api/team-tasks/t7/ask").json() == (Json{{"question", "Что со сроком?"}, {"history", Json::array()}}));
        const YulviAskState::Message &answer = screen.state()->messages().at(1);
        QCOMPARE(answer.actions.size(), 2);
        QStringList lines;
        for (QLabel *label : screen.findChildren<QLabel *>(QStringLiteral("actionLine")))
            lines << label->text();
        // The mark follows "ok". The action without "say" leaves only the cross and the space
        // after it.
        QCOMPARE(lines, QStringList({QStringLiteral("✓ Срок перенесён"), QStringLiteral("✗ ")}));

        QVERIFY(screen.state()->send(QStringLiteral("А кто делает?")));
        QVERIFY(waitFor([&] { return idle(screen); }, 5000));
        // The answer travels back as it came, with its ** marks, and without its action lines.
        QVERIFY(_platform.lastRequest("POST", "/api/team-tasks/t7/ask").json()["history"]
                == Json::array({Json{{"role", "user"}, {"content", "Что со сроком?"}}, Json{{"role", "assistant"}, {"content", "Срок **пятница**."}}}));
        // A failed turn still adds an assistant message, which keeps questions and replies paired.
        QVERIFY(screen.state()->messages().at(3).content.startsWith(QStringLiteral("Юльви сейчас не ответила: ")));

        QVERIFY(screen.state()->send(QStringLiteral("Ещё раз?")));
        QVERIFY(waitFor([&] { return idle(screen); }, 5000));
        const Json history = _platform.lastRequest("POST", "/api/team-tasks/t7/ask").json()["history"];
        // Two finished turns make four entries. The last is the failure note, sent word for word
        // as the chat shows it.
        QCOMPARE(int(history.size()), 4);
        QCOMPARE(QString::fromStdString(history[3]["content"].get<std::string>()), screen.state()->messages().at(3).content);
        // A reply without "answer" shows an ellipsis in place of an empty message.
        QCOMPARE(screen.state()->messages().at(5).content, QStringLiteral("…"));
        LAYOUT_CHECK(&screen, layoutcheck::windowSize, QStringLiteral("ask Yulvi chat"));
        testshots::shoot(&screen, QStringLiteral("yulvi-ask"));
    }

    void aBlankQuestionSendsNothing()
    {
        YulviAskScreen screen(QStringLiteral("task"), QStringLiteral("t7"), QStringLiteral("Отчёт"));
        screen.show();
        screen.findChild<QLineEdit *>(QStringLiteral("question"))->setText(QStringLiteral("   "));
        screen.findChild<QPushButton *>(QStringLiteral("yulvi-ask.send"))->click();
        // A question is busy from the moment it goes.
        QVERIFY(!screen.state()->busy());
        QVERIFY(screen.state()->messages().isEmpty());
        // The example is still on view because the chat has no messages.
        QVERIFY(screen.findChild<QLabel *>(QStringLiteral("example"))->isVisible());
        // A real question after it: by its answer, one the blank had sent has come.
        _platform.replyJson("POST", "/api/team-tasks/t7/ask", 200, Json{{"answer", "Да."}});
        screen.findChild<QLineEdit *>(QStringLiteral("question"))->setText(QStringLiteral("Что со сроком?"));
        screen.findChild<QPushButton *>(QStringLiteral("yulvi-ask.send"))->click();
        // Idle alone would also hold if the click had sent nothing, so the question and its answer
        // are counted too.
        QVERIFY(waitFor([&] { return idle(screen) && screen.state()->messages().size() == 2; }, 5000));
        QCOMPARE(_platform.requestCount("POST", "/api/team-tasks/t7/ask"), 1);
        QCOMPARE(json::string(_platform.lastRequest("POST", "/api/team-tasks/t7/ask").json(), "question"), QStringLiteral("Что со сроком?"));
    }

    // A meeting asks under /api/standups, where a task uses /api/team-tasks; the room request
    // follows the same split.
    void aMeetingTalksByVoiceAndLeavesOnClose()
    {
        _platform.replyJson("POST", "/api/standups/m3/ask", 200, Json{{"answer", "Решили платить картой."}});
        _platform.replyJson("POST", "/api/standups/m3/yulvi-room", 200,
                            Json{{"livekit", {{"url", "wss://rooms.example"}, {"token", "voice-token"}}}, {"conference_id", "yr1"}});
        // Held by pointer so that the test can destroy the screen while it's in the room.
        auto screen = std::make_unique<YulviAskScreen>(QStringLiteral("meeting"), QStringLiteral("m3"), QStringLiteral("Планёрка"));
        QCOMPARE(screen->trackKey(), QStringLiteral("yulvi-ask/meeting"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("subjectLine"))->text(),
                 QStringLiteral("О встрече «Планёрка»: что решили, кто что обещал, что мешает. Попросите — поставит или перенесёт задачу."));
        screen->resize(layoutcheck::windowSize);
        screen->show();
        QVERIFY(screen->state()->send(QStringLiteral("Что решили?")));
        QVERIFY(waitFor([&] { return idle(*screen); }, 5000));
        QCOMPARE(_platform.requestCount("POST", "/api/standups/m3/ask"), 1);

        screen->findChild<QPushButton *>(QStringLiteral("yulvi-ask.voice"))->click();
        QVERIFY(waitFor([&] { return screen->state()->inRoom(); }, 5000));
        // The whole call list is compared, so entering does nothing beyond connecting with the url
        // from the reply and turning the microphone on.
        QCOMPARE(roomScript().calls, QStringList({"connect wss://rooms.example #1", "mic on"}));
        QVERIFY(SfuConference::instance().active());
        // The voice room is joined without a project, unlike the "p1" meeting in the next test.
        QVERIFY(SfuConference::instance().project().isEmpty());
        QVERIFY(!screen->findChild<QPushButton *>(QStringLiteral("yulvi-ask.voice"))->isVisible());
        QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("conference.end"))->isVisible());
        // The usual conference controls appear, but without the video button.
        QVERIFY(!screen->findChild<QPushButton *>(QStringLiteral("conference.video"))->isVisible());
        LAYOUT_CHECK(screen.get(), layoutcheck::windowSize, QStringLiteral("ask Yulvi by voice"));
        testshots::shoot(screen.get(), QStringLiteral("yulvi-ask-voice"));

        // "Покинуть" hangs up and the chat comes back with its messages.
        screen->findChild<QPushButton *>(QStringLiteral("conference.leave"))->click();
        QVERIFY(waitFor([&] { return !screen->state()->inRoom(); }, 5000));
        QVERIFY(!SfuConference::instance().active());
        QCOMPARE(screen->state()->messages().size(), 2);

        // Closing the screen in the room leaves its own room only.
        screen->findChild<QPushButton *>(QStringLiteral("yulvi-ask.voice"))->click();
        QVERIFY(waitFor([&] { return screen->state()->inRoom(); }, 5000));
        screen.reset();
        // Leaving may finish after the screen is gone, hence the wait; it looks only at the
        // conference, since the screen no longer exists.
        QVERIFY(waitFor([] { return !SfuConference::instance().active(); }, 5000));
    }

    void closingLeavesAMeetingJoinedSinceAlone()
    {
        _platform.replyJson("POST", "/api/team-tasks/t1/yulvi-room", 200,
                            Json{{"livekit", {{"url", "wss://rooms.example"}, {"token", "voice-token"}}}, {"conference_id", "yr2"}});
        auto screen = std::make_unique<YulviAskScreen>(QStringLiteral("task"), QStringLiteral("t1"), QStringLiteral("Задача"));
        // talk() is awaited directly here, so the room is already entered when it returns and no
        // wait is needed.
        QVERIFY(awaitVoid(screen->state()->talk()));
        QVERIFY(screen->state()->inRoom());
        // Another screen took the room over since: it stays when this one closes.
        QVERIFY(await(SfuConference::instance().join(QStringLiteral("p1"), QStringLiteral("standup-9"), QStringLiteral("t"), QStringLiteral("wss://r"))).value_or(false));
        screen.reset();
        // Gives a leave started by the closing screen time to take effect; checked at once, the
        // conference could still look active.
        QVERIFY(roundTrip(_platform));
        QVERIFY(SfuConference::instance().active());
        // The id tells the rooms apart: "standup-9" is the later meeting, "yr2" would be the
        // screen's own.
        QCOMPARE(SfuConference::instance().conferenceId(), QStringLiteral("standup-9"));
    }

    // A reply without a pass, and a room that refuses the pass: either way the screen stays out of it.
    void aRoomThatCannotBeEnteredSaysSo_data()
    {
        QTest::addColumn<bool>("pass");
        QTest::addColumn<QString>("told");
        QTest::newRow("no pass") << false << QStringLiteral("Сервер не выдал пропуск в комнату");
        QTest::newRow("pass refused") << true << QStringLiteral("Не удалось войти в комнату: токен просрочен");
    }
    void aRoomThatCannotBeEnteredSaysSo()
    {
        QFETCH(bool, pass);
        QFETCH(QString, told);
        Json reply{{"conference_id", "yr3"}};
        if (pass)
            reply["livekit"] = Json{{"url", "wss://rooms.example"}, {"token", "old-token"}};
        _platform.replyJson("POST", "/api/team-tasks/t2/yulvi-room", 200, reply);
        // Set in both rows, but without a pass it has no effect because no connection is tried.
        roomScript().connectFailure = QStringLiteral("токен просрочен");
        YulviAskScreen screen(QStringLiteral("task"), QStringLiteral("t2"), QStringLiteral("Задача"));
        QString shown;
        connect(screen.state(), &YulviAskState::failed, this, [&shown](const QString &text) { shown = text; });
        // talk() ends normally even when the room can't be entered; the reason arrives through the
        // failed signal.
        QVERIFY(awaitVoid(screen.state()->talk()));
        QCOMPARE(shown, told);
        QVERIFY(!screen.state()->inRoom());
        // Busy must be released on failure as well, or the screen would stay blocked.
        QVERIFY(!screen.state()->busy());
        QVERIFY(!SfuConference::instance().active());
        // Without a pass the room client is never called. With one, the refused attempt is still
        // recorded, so the list isn't empty.
        QCOMPARE(roomScript().calls.isEmpty(), !pass);
    }
};

TRELK_TEST_MAIN(TestYulviAskScreen)
#include "test_yulvi_ask_screen.moc"

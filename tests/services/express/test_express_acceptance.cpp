// The final acceptance against real git: the recipe of run.json (also at a commit), the scenario's
// commands in a detached copy of the build commit with their failures, the record in the receipt, the
// result owner checks and the version tag pushed to a bare origin.
#include "express_build_fixture.h"
#include "off_ui.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "services/express/acceptance_command_error.h"
#include "services/express/action_journal.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_delivery.h"
#include "services/express/express_run.h"
#include "services/express/local_acceptance.h"
#include "services/local_run/version_runs.h"
#include "services/repo_sync/git_sync_exception.h"

#include "git_repos.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <optional>

namespace {

// Builds the bytes of a run.json with one component, "web", and the acceptance block. The mode key
// is left out altogether when isolated is false, since the parser reads a missing mode as the
// prepared-components case. The default component command, "true", exits at once; a test that
// needs a live component has to pass a longer one.
QByteArray acceptanceRunFile(const QList<QStringList> &commands, bool isolated = true, const char *scenario = "Магазин открывается",
                             const char *componentRun = "true")
{
    Json list = Json::array();
    for (const QStringList &command : commands) {
        Json argv = Json::array();
        for (const QString &argument : command)
            argv.push_back(json::str(argument));
        list.push_back(argv);
    }
    Json acceptance{{"scenario", scenario}, {"commands", list}};
    if (isolated)
        acceptance["mode"] = "isolated";
    return json::dump(Json{{"components", Json::array({Json{{"name", "web"}, {"run", componentRun}}})}, {"acceptance", acceptance}});
}

// Recipe commands are argument lists, so a script with redirections, loops or background jobs has
// to name its shell: "exit 0" becomes ["sh","-c","exit 0"].
QStringList shellCommand(const QString &script) { return {QStringLiteral("sh"), QStringLiteral("-c"), script}; }

// What a failed task threw: "code|exit|port|message" for an acceptance error, the message otherwise.
template<typename T>
QString acceptanceFailure(QCoro::Task<T> task)
{
    try {
        (void)testenv::await(std::move(task), 30000);
    } catch (const AcceptanceCommandError &error) {
        // A "-" stands for an absent exit code or port, which keeps the field positions fixed: a
        // timeout reads "command_timeout|-|-|…", a refused connection
        // "service_unreachable|7|5432|…". This handler comes before the general one so that the
        // structured fields are kept.
        return error.code() + QLatin1Char('|') + (error.exitCode() ? QString::number(*error.exitCode()) : QStringLiteral("-")) + QLatin1Char('|')
               + (error.port() ? QString::number(*error.port()) : QStringLiteral("-")) + QLatin1Char('|') + error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    // Reached when await came back without throwing. The marker matches no expected message, so a
    // task that unexpectedly succeeds fails the caller's comparison.
    return QStringLiteral("<no failure>");
}

} // namespace

// Each test makes its own project with acceptanceProject, usually runs the scenario through
// verify, and then compares three things: the returned record, the receipt on disk and the copies
// directory. Projects are separate, but LocalAcceptance::limits() is shared by all tests in the
// process, so a test that changes a limit has to put it back.
class TestExpressAcceptance : public ExpressBuildTest {
    Q_OBJECT

    // A project on version 2 whose build committed the run file; a bare origin holds its branch.
    Project acceptanceProject(const QByteArray &runFile)
    {
        const Project made = freshProject();
        const QString folder = folderOf(made);
        // The run file goes into a commit of its own on top of the fixture's history. Tests depend
        // on that: the root commit has no run.json, and HEAD~1 is a valid commit other than the
        // build.
        gitrepo::commit(folder, {{".trelk/express/run.json", QString::fromUtf8(runFile)}}, "build");
        // The name is derived from the project id, so a test can work out the same path again to
        // look inside the origin.
        const QString origin = _tmp.filePath(made.id + QStringLiteral("-origin.git"));
        gitrepo::must(_tmp.path(), {"init", "-q", "--bare", origin});
        gitrepo::must(folder, {"remote", "add", "origin", origin});
        gitrepo::must(folder, {"push", "-q", "origin", "main"});
        // The receipt starts with revision r1 and attempt a1. Tests pass the same values when they
        // expect a match and r0, r2 or a2 when they expect a refusal.
        testenv::offUi([&] { ExpressDelivery::write(ExpressDelivery(folder, 2).receipt(), Json{{"phase", "building"}, {"revision", "r1"}, {"attempt_id", "a1"}}); });
        // The build object has to stand on the same version as the receipt, 2; tagging checks the
        // requested number against the active version and refuses 3.
        ExpressBuildRegistry::of(made).setIdleVersion(2);
        return made;
    }
    // Builds a new ExpressDelivery on each call. A Json taken earlier does not follow later
    // updates, so tests call this again after every step that may change the receipt.
    Json receipt(const Project &project) const { return ExpressDelivery(folderOf(project), 2).state(); }
    QString copiesRoot(const Project &project) const { return VersionRuns::root(folderOf(project)); }
    // Names of the directories under the copies root. QDir lists nothing for a directory that does
    // not exist, so an empty result covers both "never created" and "removed again".
    QStringList copies(const Project &project) const
    {
        return QDir(copiesRoot(project)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Commands get room on a loaded machine; only a command meant to run past its limit gets a short one.
    static constexpr std::chrono::milliseconds roomyCommandLimit{60000};
    // Shortens the command limit to 800 ms for the life of the object. QVERIFY and QCOMPARE return
    // from the test function on failure, so the restoring is left to the destructor. It sets the
    // roomy constant, not the value found on entry, and therefore matches what initTestCase
    // installs.
    struct ShortCommandLimit {
        ShortCommandLimit() { LocalAcceptance::limits().command = std::chrono::milliseconds(800); }
        ~ShortCommandLimit() { LocalAcceptance::limits().command = roomyCommandLimit; }
    };

    // Reads the recipe stored in the commit and hands the very same recipe back to verifyLocal, so
    // the check for a changed recipe passes. The run is measured against revision r1, the one in
    // the receipt. The commit is taken by value and lives in the coroutine frame; build and steps
    // are only referred to, so both must outlive the task. Steps may be null, and then nothing is
    // collected.
    QCoro::Task<Json> verify(ExpressBuild &build, QString commit, QStringList *steps = nullptr)
    {
        // A lambda in a coroutine captures a local copy, never the parameter.
        QStringList *const collected = steps;
        const QString sha = commit;
        auto reading = build.acceptance().acceptanceRecipe(sha);
        const LocalAcceptance recipe = co_await std::move(reading);
        auto verifying = build.acceptance().verifyLocal(recipe, {}, sha, QStringLiteral("r1"), true, [collected](QString step) {
            if (collected)
                *collected << step;
        }, {});
        co_return co_await std::move(verifying);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(setUpOnce());
        // The result owner check compares this id with the version's owner_id, which resultOwner
        // sets to "u-1".
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u-1"))));
        // Sets the limit for the whole class; ShortCommandLimit returns to this same value.
        LocalAcceptance::limits().command = roomyCommandLimit;
    }
    // Qt Test calls this before every test function and again before each data row, so rows do not
    // share the per-test setup.
    void init() { setUpEach(); }

    // The outcome column holds either "scenario|isolated|commands" for a recipe that parses or the
    // whole error text for one that does not, which lets one comparison in recipe() serve both
    // kinds of row.
    void recipe_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome");
        const QString noScenario = QStringLiteral("Добавьте в run.json сценарий acceptance со списком команд проверки готовности и результата.");
        const QString badCommands = QStringLiteral("В acceptance.commands нужны команды проверки в виде списков аргументов.");
        // The last argument contains a space and must stay a single argument. The description
        // prints each command as a JSON array on its own line, so the boundaries between arguments
        // remain visible.
        QTest::newRow("two commands, isolated") << testenv::jsonLine("{'acceptance': {'scenario': 'S', 'mode': 'isolated', 'commands': [['npm', 'test'], ['curl', '-f', 'http://x/ a']]}}")
                                                << QStringLiteral("S|1|[\"npm\",\"test\"]\n[\"curl\",\"-f\",\"http://x/ a\"]");
        // Without a mode the recipe parses as not isolated, hence the 0 in the middle field.
        QTest::newRow("prepared components") << testenv::jsonLine("{'acceptance': {'scenario': 'S', 'commands': [['make']]}}") << QStringLiteral("S|0|[\"make\"]");
        QTest::newRow("not json") << QStringLiteral("{") << noScenario;
        QTest::newRow("no acceptance") << QStringLiteral("{\"components\": []}") << noScenario;
        // The commands are valid here, so the blank scenario alone causes the refusal: a scenario
        // of spaces counts as a missing one.
        QTest::newRow("blank scenario") << testenv::jsonLine("{'acceptance': {'scenario': ' ', 'commands': [['a']]}}") << noScenario;
        QTest::newRow("no commands") << testenv::jsonLine("{'acceptance': {'scenario': 'S', 'commands': []}}") << badCommands;
        // A plain string is refused, not split at its spaces into a program and arguments.
        QTest::newRow("a shell line") << testenv::jsonLine("{'acceptance': {'scenario': 'S', 'commands': ['npm test']}}") << badCommands;
        QTest::newRow("blank program") << testenv::jsonLine("{'acceptance': {'scenario': 'S', 'commands': [[' ', 'x']]}}") << badCommands;
        // The number is not turned into the text "1"; every argument has to be a JSON string
        // already.
        QTest::newRow("number argument") << testenv::jsonLine("{'acceptance': {'scenario': 'S', 'commands': [['a', 1]]}}") << badCommands;
    }
    void recipe()
    {
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        QString got;
        try {
            const LocalAcceptance parsed = LocalAcceptance::fromRecipe(text);
            // An isolated recipe S with the one command make would give S|1|["make"]; the flag is
            // cast to int so that it prints as a digit.
            got = parsed.scenario + QLatin1Char('|') + QString::number(int(parsed.isolated)) + QLatin1Char('|') + parsed.description();
        } catch (const AcceptanceRecipeError &error) {
            got = error.text();
        }
        QCOMPARE(got, outcome);
    }

    // The recipe comes from the commit, not from the folder's current file; an unknown commit and a
    // commit without run.json fail with their texts.
    void recipeAtACommit()
    {
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}, true, "В коммите"));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        // Taken before the next commit moves HEAD, so it keeps naming the commit whose scenario is
        // "В коммите". The two run files differ in scenario name, and that name shows which of
        // them was read.
        const QString built = head(project);
        gitrepo::commit(folderOf(project), {{".trelk/express/run.json", QString::fromUtf8(acceptanceRunFile({shellCommand("exit 1")}, true, "Позже"))}},
                        "later");
        const std::optional<LocalAcceptance> recipe = testenv::await(build.acceptance().acceptanceRecipe(built));
        QVERIFY(recipe);
        QCOMPARE(recipe->scenario, QStringLiteral("В коммите"));
        // An empty commit id is accepted and yields the later scenario, which by now is in both
        // HEAD and the folder.
        QCOMPARE(testenv::await(build.acceptance().acceptanceRecipe(QString()))->scenario, QStringLiteral("Позже"));
        // "abc" is refused as not being a valid SHA, with another text than a well-formed SHA
        // whose run.json cannot be found.
        QCOMPARE(acceptanceFailure(build.acceptance().acceptanceRecipe(QStringLiteral("abc"))),
                 QStringLiteral("У готовой сборки нет действительного SHA. Обновите состояние Экспресса."));
        // The root commit is real but older than the run file, so its SHA is accepted and the
        // lookup of run.json is what fails.
        const QString first = gitrepo::must(folderOf(project), {"rev-list", "--max-parents=0", "HEAD"}).trimmed();
        QCOMPARE(acceptanceFailure(build.acceptance().acceptanceRecipe(first)),
                 QStringLiteral("Коммит сборки или его run.json не найден. Синхронизируйте папку проекта в «Файлах» и повторите финальный тест."));
    }

    // A passing scenario is recorded in the receipt with the copy it ran in; the project folder is
    // neither changed nor used by the commands.
    void passingScenarioIsRecorded()
    {
        // The redirection has a relative target, so ran.txt lands in the directory the command
        // runs in and holds its path. That one file later proves both where the scenario ran and
        // that the project folder was not used.
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("pwd > ran.txt"), {QStringLiteral("true")}}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const QString built = head(project);
        // An untracked file in the project folder does not stop an isolated acceptance, and it
        // must still be there untouched afterwards.
        gitrepo::writeFile(folderOf(project) + QStringLiteral("/notes.txt"), QStringLiteral("not committed"));
        QStringList steps;
        const std::optional<Json> record = testenv::await(verify(build, built, &steps), 30000);
        QVERIFY(record);
        // The environment step is reported twice, before the scenario and again after it, and the
        // commit step comes last.
        QCOMPARE(steps, (QStringList{"environment", "scenario", "environment", "commit"}));
        const Json stored = receipt(project);
        QVERIFY(json::object(stored, "acceptance") == *record);
        QCOMPARE(json::string(*record, "commit_sha"), built);
        QCOMPARE(json::string(*record, "revision"), QStringLiteral("r1"));
        QCOMPARE(json::string(*record, "mode"), QStringLiteral("isolated"));
        QCOMPARE(json::string(*record, "machine_id"), _settings->deviceId());
        // Checks are stored in recipe order, so index 1 is the second command. Comparing the
        // dumped text also proves that an entry holds nothing beyond argv and exit_code.
        QCOMPARE(json::dump(json::field(*record, "checks")->at(1)), QByteArray(R"({"argv":["true"],"exit_code":0})"));
        QCOMPARE(json::dump(json::object(*record, "components")), QByteArray("{\"web\":\"") + built.toUtf8() + "\"}");
        // The directory of the copy sits at the top level of the receipt, beside the acceptance
        // record and not inside it. It can therefore be cleared while the record stays.
        const QString copy = json::string(stored, "acceptance_dir");
        QVERIFY(QFileInfo(copy).fileName().startsWith(QStringLiteral("acceptance-v2-")));
        // Both sides are made canonical because pwd and the receipt may spell the same directory
        // differently when a symbolic link is on the way.
        QCOMPARE(QDir(copy).canonicalPath(), QDir(gitrepo::readFile(copy + QStringLiteral("/ran.txt")).trimmed()).canonicalPath());
        QVERIFY(!QFileInfo::exists(folderOf(project) + QStringLiteral("/ran.txt")));
        QCOMPARE(head(project), built);
        QCOMPARE(gitrepo::must(folderOf(project), {"status", "--porcelain"}).trimmed(), QStringLiteral("?? notes.txt"));

        // The copy goes when the fixation ends; only a copy beside the project folder is ever removed.
        QVERIFY(testenv::awaitVoid(build.acceptance().discardAcceptanceCopy()));
        QVERIFY(!QFileInfo::exists(copy));
        // Points the receipt at the project folder itself. The discard that follows must leave it
        // alone, which the surviving run.json confirms.
        QVERIFY(testenv::awaitVoid(ExpressDelivery(folderOf(project), 2).update(Json{{"acceptance_dir", json::str(folderOf(project))}})));
        QVERIFY(testenv::awaitVoid(build.acceptance().discardAcceptanceCopy()));
        QVERIFY(QFileInfo::exists(folderOf(project) + QStringLiteral("/.trelk/express/run.json")));
    }

    // With prepared components and a clean folder at the build commit the scenario runs in the project
    // folder against the started components; no copy is made.
    void preparedComponentsInTheProjectFolder()
    {
        // The scenario writes outside the folder: a new file in the project folder would count as a change.
        const QString ran = _tmp.filePath(QStringLiteral("ran-prepared.txt"));
        // The component sleeps for 30 seconds so that it is still running when its state is read
        // after the scenario. With exec the sleep takes the place of the shell that starts it. The
        // single quotes around the path keep it one word for the shell.
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand(QStringLiteral("pwd > '") + ran + QLatin1Char('\''))}, false, "Магазин", "exec sleep 30"));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const QString built = head(project);
        const LocalAcceptance recipe = *testenv::await(build.acceptance().acceptanceRecipe(built));
        QStringList progress;
        const std::optional<Json> record = testenv::await(
            build.acceptance().verifyLocal(recipe, {}, built, QString(), false, {}, [&progress](QString text) { progress << text; }), 30000);
        ExpressRun *run = ExpressRun::of(project);
        // The state is read before stopAll, which would change it, and the components are stopped
        // before the first check of the results. A failed check leaves the function at once and
        // would otherwise leave the sleep running.
        const QString state = run->status().state(QStringLiteral("web"));
        QVERIFY(testenv::awaitVoid(run->stopAll(), 20000));
        QVERIFY(record);
        QCOMPARE(state, QStringLiteral("running"));
        // A run with prepared components is recorded without a mode key, just as its recipe has
        // none.
        QVERIFY(!record->contains("mode"));
        QCOMPARE(json::dump(json::object(*record, "components")), QByteArray("{\"web\":\"") + built.toUtf8() + "\"}");
        // The key has to be present and hold null: json::field gives a null pointer for a missing
        // key, so an absent acceptance_dir is not the same as a cleared one.
        QVERIFY(json::field(receipt(project), "acceptance_dir")->is_null());
        QCOMPARE(QDir(gitrepo::readFile(ran).trimmed()).canonicalPath(), QDir(folderOf(project)).canonicalPath());
        QVERIFY(progress.contains(QStringLiteral("Выполняю финальный сценарий…")));
        QVERIFY(!progress.contains(QStringLiteral("Готовлю отдельную копию коммита сборки…")));
        QCOMPARE(copies(project), QStringList());
    }

    // A failed command fails with its code, exit code, port and the last 4,000 characters of its output;
    // nothing is recorded and the copy is gone.
    void failingScenario_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("head");
        // Each line is 9 characters, so 500 lines make 4,500, plus 6 for the first word: 4,506 in
        // all. Keeping 4,000 drops the first 506, the word included. The Cyrillic letters take two
        // bytes each in UTF-8, 13 bytes a line, so a tail cut by bytes would come out at only
        // about 2,770 characters and fail the size check.
        QTest::newRow("exit 7") << QStringLiteral("printf 'начало'; i=0; while [ $i -lt 500 ]; do printf 'ёжик%04d\\n' $i; i=$((i+1)); done; exit 7")
                                << QStringLiteral("command_failed|7|-|Команда [\"sh\",\"-c\",");
        // The exit code is 7 as in the row above; what changes the error code is the output. The
        // port 5432 is read from the text, and nothing is really contacted, since the script only
        // echoes the line.
        QTest::newRow("refused local connection") << QStringLiteral("echo 'curl: (7) Failed to connect to localhost port 5432 after 0 ms'; exit 7")
                                                  << QStringLiteral("service_unreachable|7|5432|Локальный сервис не отвечает на localhost:5432. "
                                                                    "Запустите приёмку с подготовкой компонентов.\nКоманда [\"sh\",\"-c\",");
        // The output printed before the limit is kept and follows the message. The duration in the
        // text is fixed wording and does not follow the 800 ms used here.
        QTest::newRow("too long") << QStringLiteral("echo started; sleep 30") << QStringLiteral("command_timeout|-|-|Проверка 1 из 1 · sh -c echo started; sleep 30 не завершилась за 18 минут.\nstarted");
    }
    void failingScenario()
    {
        QFETCH(QString, script);
        QFETCH(QString, head);
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand(script)}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        // Only the sleeping script gets the short limit; the other row scripts keep the roomy one.
        // Held in the function scope, the object restores the limit on every way out, a failed
        // check included.
        std::optional<ShortCommandLimit> shortLimit;
        if (script.contains(QLatin1String("sleep")))
            shortLimit.emplace();
        // The fetched column is also called head and hides the fixture's method, so the method
        // needs this-> in front.
        const QString failure = acceptanceFailure(verify(build, this->head(project)));
        QVERIFY2(failure.startsWith(head), qPrintable(failure));
        if (script.contains(QLatin1String("ёжик"))) {
            // Takes everything after the first occurrence of the separator, which is the command
            // output alone, without the error fields and the command line.
            const QString output = failure.section(QStringLiteral(" завершилась с кодом 7.\n"), 1);
            QCOMPARE(output.size(), LocalAcceptance::outputTail);
            QVERIFY(output.endsWith(QStringLiteral("ёжик0499\n")));
            QVERIFY(!output.contains(QStringLiteral("начало")));
        }
        const Json stored = receipt(project);
        // Both keys must be there with null in them; a failure clears them and does not leave them
        // out.
        QVERIFY(json::field(stored, "acceptance")->is_null());
        QVERIFY(json::field(stored, "acceptance_dir")->is_null());
        QCOMPARE(copies(project), QStringList());
    }

    // A command past the limit goes with everything it started.
    void timedOutCommandLeavesNoProcess()
    {
        // The script writes down the pid of the background sleep and then waits for it, so the
        // shell and its child are both alive when the limit strikes. Ending only the shell would
        // leave the sleep behind.
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("sleep 30 & echo $! > \"$TMPDIR_PID\"; wait")}));
        const QString pidFile = _tmp.filePath(QStringLiteral("sleeper.pid"));
        // The command inherits this variable from the test process, so it has to be set before
        // verify starts. It is removed right after the run, before any check can leave the
        // function.
        qputenv("TMPDIR_PID", pidFile.toUtf8());
        const ShortCommandLimit shortLimit;
        const QString failure = acceptanceFailure(verify(ExpressBuildRegistry::of(project), head(project)));
        qunsetenv("TMPDIR_PID");
        QVERIFY2(failure.startsWith(QStringLiteral("command_timeout|")), qPrintable(failure));
        const QString pid = gitrepo::readFile(pidFile).trimmed();
        QVERIFY(!pid.isEmpty());
        // A killed process may stay as a zombie until its parent collects it, and that counts as
        // gone. In a stat line such as "4321 (sleep) Z 1 …" the field at index 2, counted from 0
        // between spaces, is the state; this works because the name "sleep" has no space. The
        // check is repeated for up to 5 seconds because the end of a process is not immediate.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + pid)
                                     || gitrepo::readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat")).section(QLatin1Char(' '), 2, 2) == QLatin1String("Z"),
                                 5000);
    }

    // A fixation killed before its end leaves its copy named in the receipt: the next acceptance removes
    // it first, a copy git knows and one whose making was cut off alike.
    void earlierCopyGoesBeforeANewAcceptance_data()
    {
        QTest::addColumn<bool>("known"); // the left copy is a worktree git knows
        QTest::newRow("a finished copy") << true;
        QTest::newRow("a copy cut off while made") << false;
    }
    void earlierCopyGoesBeforeANewAcceptance()
    {
        QFETCH(bool, known);
        const Project project = acceptanceProject(acceptanceRunFile({{QStringLiteral("true")}}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QString left;
        if (known) {
            // A successful acceptance keeps its copy until discardAcceptanceCopy is called.
            // Leaving that call out gives the same state as a fixation that was killed.
            QVERIFY(testenv::await(verify(build, head(project)), 30000));
            left = json::string(receipt(project), "acceptance_dir");
        } else {
            // A plain directory made by hand, with the usual name prefix and in the usual place,
            // but never registered with git as a worktree. Removing it therefore cannot depend on
            // git knowing it.
            left = copiesRoot(project) + QStringLiteral("/acceptance-v2-1700000000000000");
            gitrepo::writeFile(left + QStringLiteral("/half.txt"), QStringLiteral("наполовину\n"));
            QVERIFY(testenv::awaitVoid(ExpressDelivery(folderOf(project), 2).update(Json{{"acceptance_dir", json::str(left)}})));
        }
        // Without this the later check that the old copy is gone would also pass if it had never
        // existed.
        QVERIFY(QFileInfo::exists(left));

        QVERIFY(testenv::await(verify(build, head(project)), 30000));
        QVERIFY(!QFileInfo::exists(left));
        const QString made = json::string(receipt(project), "acceptance_dir");
        QVERIFY(made != left && QFileInfo::exists(made));
        // Exactly one directory may remain, the new one: the old copy is removed and no second one
        // is left beside it.
        QCOMPARE(copies(project), QStringList{QFileInfo(made).fileName()});
        QVERIFY(testenv::awaitVoid(build.acceptance().discardAcceptanceCopy()));
    }

    // A command that exits 0 while a child it left holds its output fails once the output has not ended
    // in time, and the child goes with it; a child that ends in time lets the scenario pass.
    void childHoldingTheOutput_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("passes");
        // The background sleep inherits the shell's output. The shell exits with 0 after the echo,
        // but the output does not end while the sleep still holds it open.
        QTest::newRow("child runs on") << QStringLiteral("sleep 30 & echo $! > \"$TMPDIR_PID\"; echo готово") << false;
        // The child ends after 0.2 s, well within the 1.5 s the test allows for the output to
        // close.
        QTest::newRow("child ends in time") << QStringLiteral("sleep 0.2 & echo $! > \"$TMPDIR_PID\"; echo готово") << true;
    }
    void childHoldingTheOutput()
    {
        QFETCH(QString, script);
        QFETCH(bool, passes);
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand(script)}));
        // The project id in the name gives each row its own file, so a row cannot read the pid
        // left by the one before.
        const QString pidFile = _tmp.filePath(QStringLiteral("holder-%1.pid").arg(project.id));
        qputenv("TMPDIR_PID", pidFile.toUtf8());
        // Shortens the wait for the output to end after a command has exited, a limit separate
        // from the one for the command itself. It is set back to 10 seconds once the run is over.
        LocalAcceptance::limits().streams = std::chrono::milliseconds(1500);
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QString failure;
        if (passes) {
            const std::optional<Json> record = testenv::await(verify(build, head(project)), 30000);
            QVERIFY(record && json::boolean(*record, "scenario_passed"));
        } else {
            // The expected failure is only collected here and compared after the environment
            // variable and the limit have been restored.
            failure = acceptanceFailure(verify(build, head(project)));
        }
        qunsetenv("TMPDIR_PID");
        LocalAcceptance::limits().streams = std::chrono::seconds(10);
        if (!passes) {
            QVERIFY2(failure.startsWith(QStringLiteral("command_timeout|-|-|Проверка 1 из 1 · sh -c ")), qPrintable(failure));
            // The limit is shown in whole seconds, so 1500 ms appears as 1. The text the command
            // printed before it exited is still part of the message.
            QVERIFY2(failure.contains(QStringLiteral(" завершилась, но оставила запущенный процесс, который держал её вывод дольше 1 с; он "
                                                     "остановлен.\nготово")),
                     qPrintable(failure));
        }
        const QString pid = gitrepo::readFile(pidFile).trimmed();
        QVERIFY(!pid.isEmpty());
        // Holds for both rows: the long sleep has to be ended by the acceptance, while the short
        // one ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + pid)
                                     || gitrepo::readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat")).section(QLatin1Char(' '), 2, 2) == QLatin1String("Z"),
                                 5000);
    }

    // A recipe that differs from the one the user saw is refused before any command runs.
    void changedRecipeIsRefused()
    {
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("touch \"$0\"")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        LocalAcceptance shown = *testenv::await(build.acceptance().acceptanceRecipe(head(project)));
        // The scenario stays equal to the committed one and only the commands differ, so a change
        // in the commands is enough for a refusal.
        shown.commands = {{QStringLiteral("true")}};
        const QString failure = acceptanceFailure(build.acceptance().verifyLocal(shown, {}, head(project), QStringLiteral("r1"), true, {}, {}));
        QCOMPARE(failure, QStringLiteral("Рецепт изменился. Откройте текущий сценарий и проверьте его команды."));
        // The refusal comes before a copy of the commit is left on disk, so there is nothing to
        // discard.
        QCOMPARE(copies(project), QStringList());
    }

    // cleanHead returns the SHA of HEAD, or fails when the folder has uncommitted changes. By
    // default an untracked file counts as a change; with the second argument true it is tolerated,
    // but a changed README.md is refused all the same.
    void cleanHead()
    {
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const QString dirty = QStringLiteral("Перед проверкой сохраните изменения проекта в коммит и проверьте состояние Git.");
        // value_or turns a missing result into an empty string, which fails the comparison instead
        // of being dereferenced.
        QCOMPARE(testenv::await(build.acceptance().cleanHead()).value_or(QString()), head(project));
        gitrepo::writeFile(folderOf(project) + QStringLiteral("/new.txt"), QStringLiteral("x"));
        QCOMPARE(acceptanceFailure(build.acceptance().cleanHead()), dirty);
        QCOMPARE(testenv::await(build.acceptance().cleanHead(QString(), true)).value_or(QString()), head(project));
        gitrepo::writeFile(folderOf(project) + QStringLiteral("/README.md"), QStringLiteral("changed"));
        QCOMPARE(acceptanceFailure(build.acceptance().cleanHead(QString(), true)), dirty);
    }

    // The tag goes on the accepted commit and to the origin; untracked files count in the project folder,
    // not in the copy; an acceptance of another machine or commit tags nothing.
    void versionTag()
    {
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const QString built = head(project);
        QVERIFY(testenv::await(verify(build, built), 30000));
        const QString copy = json::string(receipt(project), "acceptance_dir");
        // An untracked file put into the copy, as a scenario could leave one. It must not block
        // the tag, unlike the new.txt put in the project folder further down.
        gitrepo::writeFile(copy + QStringLiteral("/left.txt"), QStringLiteral("x"));
        QCOMPARE(acceptanceFailure(build.acceptance().tagVersion(3, QStringLiteral("r1"))),
                 QStringLiteral("Активная версия изменилась. Откройте текущий выпуск и повторите проверку."));
        const std::optional<ExpressBuildAcceptance::VersionTag> tagged = testenv::await(build.acceptance().tagVersion(2, QStringLiteral("r1")), 30000);
        QVERIFY(tagged);
        QCOMPARE(tagged->sha, built);
        QCOMPARE(tagged->tag, QStringLiteral("express-v2"));
        const QString origin = _tmp.filePath(project.id + QStringLiteral("-origin.git"));
        // The ^{commit} suffix resolves the tag down to the commit it stands for, so the
        // comparison holds for an annotated tag as well as for a lightweight one.
        QCOMPARE(gitrepo::must(origin, {"rev-parse", "refs/tags/express-v2^{commit}"}).trimmed(), built);
        // Fixing again finds the same tag; once the copy is gone the accepted commit is tagged.
        QVERIFY(testenv::awaitVoid(build.acceptance().discardAcceptanceCopy()));
        QCOMPARE(testenv::await(build.acceptance().tagVersion(2, QStringLiteral("r1")), 30000)->sha, built);

        // In the project folder an untracked file blocks the tag.
        Json record = json::object(receipt(project), "acceptance");
        QVERIFY(testenv::awaitVoid(ExpressDelivery(folderOf(project), 2).update(Json{{"acceptance_dir", nullptr}})));
        gitrepo::writeFile(folderOf(project) + QStringLiteral("/new.txt"), QStringLiteral("x"));
        QCOMPARE(acceptanceFailure(build.acceptance().tagVersion(2, QStringLiteral("r1"))),
                 QStringLiteral("Перед проверкой сохраните изменения проекта в коммит и проверьте состояние Git."));
        // The folder has to be clean again, or the refusals below would come from the untracked
        // file and not from the altered record.
        QFile::remove(folderOf(project) + QStringLiteral("/new.txt"));
        record["machine_id"] = "another";
        QVERIFY(testenv::awaitVoid(ExpressDelivery(folderOf(project), 2).update(Json{{"acceptance", record}})));
        QCOMPARE(acceptanceFailure(build.acceptance().tagVersion(2, QStringLiteral("r1"))), QStringLiteral("Локальная проверка текущего коммита ещё не пройдена."));
        // The machine id is put right before the revision is spoiled, so each refusal has a single
        // cause although the text is the same.
        record["machine_id"] = json::str(_settings->deviceId());
        record["revision"] = "r0";
        QVERIFY(testenv::awaitVoid(ExpressDelivery(folderOf(project), 2).update(Json{{"acceptance", record}})));
        QCOMPARE(acceptanceFailure(build.acceptance().tagVersion(2, QStringLiteral("r1"))), QStringLiteral("Локальная проверка текущего коммита ещё не пройдена."));
    }

    // Without a given revision the acceptance and the tag measure against the folder's pins when they
    // name this version, else the build's revision.
    void measuredRevision_data()
    {
        QTest::addColumn<int>("pinnedVersion"); // 0: no pins file
        QTest::addColumn<QString>("measured");
        // The receipt says r1 and the pins say r2, so the revision in the record tells which
        // source was used: r2 appears only when the pins name version 2.
        QTest::newRow("no pins") << 0 << QStringLiteral("r1");
        QTest::newRow("pins of this version") << 2 << QStringLiteral("r2");
        QTest::newRow("pins of another version") << 1 << QStringLiteral("r1");
    }
    void measuredRevision()
    {
        QFETCH(int, pinnedVersion);
        QFETCH(QString, measured);
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const QString pins = ExpressDelivery::pins(folderOf(project));
        if (pinnedVersion > 0)
            testenv::offUi([&] { ExpressDelivery::write(pins, Json{{"version", pinnedVersion}, {"revision", "r2"}, {"hashes", Json::object()}}); });
        const QString built = head(project);
        const LocalAcceptance recipe = *testenv::await(build.acceptance().acceptanceRecipe(built));
        // The empty revision is what makes the acceptance work out its own; verify cannot be used
        // here because it passes r1.
        const std::optional<Json> record = testenv::await(build.acceptance().verifyLocal(recipe, {}, built, QString(), true, {}, {}), 30000);
        QVERIFY(record);
        QCOMPARE(json::string(*record, "revision"), measured);
        // With an empty revision the tag goes through the same choice of source, arrives at the
        // recorded revision and so accepts the record.
        QCOMPARE(testenv::await(build.acceptance().tagVersion(2, QString()), 30000)->sha, built);
        // Pins that change after the acceptance leave it measured against another revision.
        testenv::offUi([&] { ExpressDelivery::write(pins, Json{{"version", 2}, {"revision", "r3"}, {"hashes", Json::object()}}); });
        // The pins now name version 2 with r3 in every row, while the record holds r1 or r2, so
        // the earlier acceptance no longer counts.
        QCOMPARE(acceptanceFailure(build.acceptance().tagVersion(2, QString())), QStringLiteral("Локальная проверка текущего коммита ещё не пройдена."));
    }

    // An existing tag on another commit is not moved.
    void tagOnAnotherCommitStays()
    {
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        // Puts the version's tag on the parent of the build commit before the acceptance runs. The
        // acceptance itself still passes; the conflict shows up only when tagging.
        gitrepo::must(folderOf(project), {"tag", "express-v2", "HEAD~1"});
        QVERIFY(testenv::await(verify(build, head(project)), 30000));
        QCOMPARE(acceptanceFailure(build.acceptance().tagVersion(2, QStringLiteral("r1"))), QStringLiteral("Локальный тег express-v2 уже указывает на другой коммит."));
    }

    // Who may save the result: every identity must match, and then no turn may run.
    void resultOwner_data()
    {
        // A change is "key=value" and replaces one field of a version that otherwise matches. An
        // empty change leaves the version as it is, and the bare word "lanes" makes a team busy
        // instead.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("outcome");
        const QString owner = QStringLiteral("Обновите проект и откройте рабочую папку на машине исполнителя.");
        QTest::newRow("all match") << QString() << QString();
        QTest::newRow("ready") << QStringLiteral("state=ready") << owner;
        QTest::newRow("other version") << QStringLiteral("number=3") << owner;
        QTest::newRow("other revision") << QStringLiteral("revision=r2") << owner;
        QTest::newRow("other attempt") << QStringLiteral("attempt_id=a2") << owner;
        QTest::newRow("other machine") << QStringLiteral("device_id=d2") << owner;
        QTest::newRow("other user") << QStringLiteral("owner_id=u-2") << owner;
        QTest::newRow("lane in a turn") << QStringLiteral("lanes") << QStringLiteral("Дождитесь завершения текущего хода и повторите сохранение.");
    }
    void resultOwner()
    {
        QFETCH(QString, change);
        QFETCH(QString, outcome);
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        // Matches on every identity: number, revision and attempt as in the receipt, the device id
        // of this machine and the user set in initTestCase. Each row then breaks one of them.
        Json version{{"number", 2}, {"state", "building"}, {"revision", "r1"}, {"attempt_id", "a1"}, {"device_id", json::str(_settings->deviceId())},
                     {"owner_id", "u-1"}};
        if (change == QLatin1String("lanes"))
            build.mode().useTeam(std::make_unique<BusyTeam>(1));
        else if (!change.isEmpty()) {
            const QString key = change.section(QLatin1Char('='), 0, 0);
            const QString value = change.section(QLatin1Char('='), 1);
            // The number has to remain a JSON number, so "number=3" becomes 3 and not "3"; the
            // other fields are strings.
            version[key.toStdString()] = key == QLatin1String("number") ? Json(value.toInt()) : json::str(value);
        }
        QString got;
        try {
            build.ownership().checkResultOwner(version);
        } catch (const ExpressBuildException &error) {
            got = error.message();
        }
        // The team is taken off before the comparison, since a failed comparison leaves the
        // function and the busy team would stay with the build.
        build.mode().useTeam(nullptr);
        QCOMPARE(got, outcome);
    }

    // A git result is pending while the version is building and its build report carries a git
    // denial that the receipt does not yet list as saved for the same attempt. The test changes
    // one of these conditions at a time: no report, a denial, the denial saved, another attempt,
    // and finally the ready state.
    void gitResultPending()
    {
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        Json version{{"number", 2}, {"state", "building"}, {"revision", "r1"}, {"attempt_id", "a1"}};
        QVERIFY(!build.ownership().gitResultPending(version));
        version["build"] = Json{{"tick", 3}, {"error", "fatal: Unable to create '.git/index.lock': Permission denied"}};
        // The denial text is derived from the build report, and the same text is stored as
        // saved_git_denial. The saved value must come from gitDenial, not from the raw error.
        const QString denial = ExpressBuildReports::gitDenial(json::object(version, "build"));
        QVERIFY(!denial.isEmpty());
        QVERIFY(build.ownership().gitResultPending(version));
        QVERIFY(testenv::awaitVoid(ExpressDelivery(folderOf(project), 2).update(Json{{"saved_git_denial", json::str(denial)}})));
        QVERIFY(!build.ownership().gitResultPending(version));
        // The same denial on another attempt is still pending.
        version["attempt_id"] = "a2";
        QVERIFY(build.ownership().gitResultPending(version));
        // Attempt a2 still has an unsaved denial at this point, so the ready state alone ends the
        // waiting.
        version["state"] = "ready";
        QVERIFY(!build.ownership().gitResultPending(version));
    }

    // After the result was saved to git: the denial is handled, the publication checked, and the row
    // for finishing in git settles once no result file is left uncommitted; another attempt changes nothing.
    void resultPublished()
    {
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        ActionJournal &journal = ActionJournal::instance();
        // Plants the open row that a successful save is expected to settle, under the version the
        // build stands on.
        journal.report(project, QStringLiteral("git/finish"), QStringLiteral("Сохранить"), QStringLiteral("агенту отказано"), QStringLiteral("Git"), 2);
        // The version starts with attempt a2 while the receipt has a1, so the first call must
        // neither write the denial nor settle the row.
        Json version{{"number", 2}, {"state", "building"}, {"revision", "r1"}, {"attempt_id", "a2"},
                     {"build", Json{{"tick", 3}, {"error", "fatal: Unable to create '.git/index.lock': Permission denied"}}}};
        QVERIFY(testenv::awaitVoid(build.ownership().resultPublished(version, head(project))));
        // A null pointer means the key is absent: nothing was written, not even an empty value.
        QVERIFY(!json::field(receipt(project), "saved_git_denial"));
        QVERIFY(journal.pending(project.id, QStringLiteral("git/finish")));

        version["attempt_id"] = "a1";
        QVERIFY(testenv::awaitVoid(build.ownership().resultPublished(version, head(project)), 20000));
        QCOMPARE(json::string(receipt(project), "saved_git_denial"), ExpressBuildReports::gitDenial(json::object(version, "build")));
        QVERIFY(!build.ownership().gitResultPending(version));
        QVERIFY(!journal.pending(project.id, QStringLiteral("git/finish")));
        // The build's branch is not on the origin yet: the publication row asks for it.
        QVERIFY(journal.pending(project.id, QStringLiteral("git/publish")));
    }

    // The manual owner: the platform must still show this attempt building here (or ready, when
    // allowed); a refusal is the build's error, never an exception.
    void manualOwner_data()
    {
        // Besides real states the column holds two case names: "a2" is a building version under
        // another attempt, and "fail" makes the platform answer with status 500.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("allowReady");
        QTest::addColumn<bool>("owner");
        QTest::newRow("building") << "building" << false << true;
        QTest::newRow("ready") << "ready" << false << false;
        QTest::newRow("ready allowed") << "ready" << true << true;
        // Ready is allowed in this row, yet the other attempt is still refused: the permission
        // relaxes only the state and not the identity.
        QTest::newRow("other attempt") << "a2" << true << false;
        QTest::newRow("platform fails") << "fail" << false << false;
    }
    void manualOwner()
    {
        QFETCH(QString, state);
        QFETCH(bool, allowReady);
        QFETCH(bool, owner);
        const Project project = acceptanceProject(acceptanceRunFile({shellCommand("exit 0")}));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        // Starts from an empty error, because the test reads the outcome from this field
        // afterwards.
        build.setError(QString());
        Json version{{"number", 2}, {"state", state == QLatin1String("a2") ? std::string("building") : state.toStdString()}, {"revision", "r1"},
                     {"attempt_id", state == QLatin1String("a2") ? "a2" : "a1"}, {"device_id", json::str(_settings->deviceId())}};
        if (state == QLatin1String("fail"))
            _platform.replyJson("GET", "/api/projects/" + project.id + "/express", 500, Json{{"detail", "нет"}});
        else
            _platform.replyJson("GET", "/api/projects/" + project.id + "/express", 200, Json{{"version", version}});
        // If the task gives no result, value_or supplies the opposite of the expected answer, so a
        // missing result always fails the comparison.
        QCOMPARE(testenv::await(build.ownership()._verifyManualOwner(allowReady)).value_or(!owner), owner);
        // The error must be empty exactly when ownership is confirmed; a refusal that left no
        // message would fail here.
        QCOMPARE(build.error().isEmpty(), owner);
        if (state == QLatin1String("a2"))
            QCOMPARE(build.error(), QStringLiteral("Редакция или исполнитель изменились. Откройте текущую карточку сборки."));
    }
};

TRELK_TEST_MAIN(TestExpressAcceptance)
#include "test_express_acceptance.moc"

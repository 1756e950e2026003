#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_run.h"
#include "services/local_run/version_runs.h"

#include "express_run_fixture.h"

#include <QProcess>

namespace {

// Single quotes avoid escaping inside the C++ literal; runFileOf passes the text through
// testenv::jsonLine before it is used. Port 8000 comes back later as the port forwarded to a
// device, in the backend URL and in the port holders.
const QByteArray composeDb = "{'name': 'db', 'kind': 'compose', 'compose_file': 'docker-compose.yml', 'port': '8000'}";
// Without a port: nothing to wait for once it is up.
const QByteArray composeBare = "{'name': 'db', 'kind': 'compose', 'compose_file': 'docker-compose.yml'}";

// Joins component entries into one run file: entries a and b become {'components': [a, b]}. An
// entry has to be a complete object, because nothing but the separating comma is added.
QByteArray runFileOf(std::initializer_list<QByteArray> entries)
{
    QByteArrayList list(entries);
    const QByteArray text = QByteArray("{'components': [") + list.join(", ") + QByteArray("]}");
    return testenv::jsonLine(text.constData()).toUtf8();
}

// The failure's text of a task that must fail with ExpressBuildException; "" when it did not.
QString refusalOf(QCoro::Task<void> task)
{
    // Another exception type is not caught and leaves the helper. The result of awaitVoid is
    // dropped, so callers compare with the exact expected text rather than testing for a non-empty
    // one.
    try {
        testenv::awaitVoid(std::move(task));
    } catch (const ExpressBuildException &refusal) {
        return refusal.text();
    }
    return {};
}

// The same for verifyStarted, which yields a map of commits. The map is discarded, since a test
// that calls this is interested in the refusal alone.
QString refusalOf(QCoro::Task<QMap<QString, QString>> task)
{
    try {
        testenv::await(std::move(task));
    } catch (const ExpressBuildException &refusal) {
        return refusal.text();
    }
    return {};
}

// Looks for a part of a call, not a whole one. Recorded arguments are separated by bars, so "|up|"
// matches the complete argument in "|-p|trelk-shop-db|up|-d|--build", while a bare "up" would also
// match inside a longer word. With no calls recorded the answer is false. Where a test needs the
// exact command line, it uses contains() on the list instead.
bool callMade(const QStringList &calls, const QString &part)
{
    return std::any_of(calls.cbegin(), calls.cend(), [&part](const QString &call) { return call.contains(part); });
}

} // namespace

// Starting and stopping the components of a run file with stand-ins for docker, adb and the toolkit,
// /bin/bash as Git Bash and loopback servers that answer late or not at all.
class TestExpressRun : public ExpressRunFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpTools(); }
    void cleanupTestCase() { tearDownTools(); }

    // The two refusals arrive by different routes: a cycle throws out of startAll, while a recipe
    // with nothing to start lets the task end normally and leaves its text in error().
    void startAllRefusesACycleAndAnEmptyRecipe()
    {
        // A waits for B and B waits for A, so no order can satisfy both. The refusal names A, one
        // member of the cycle.
        newProject(runFileOf({"{'name': 'A', 'run': 'true', 'after': ['B']}", "{'name': 'B', 'run': 'true', 'after': ['A']}"}));
        auto run = loadedRun();
        QCOMPARE(refusalOf(run->startAll()), QStringLiteral("В рецепте запуска цикл зависимостей: A."));

        // A library is not something to launch, so a recipe holding nothing else gets the same
        // message as a folder without a run file.
        newProject(runFileOf({"{'name': 'lib', 'kind': 'library'}"}));
        auto libraries = loadedRun();
        QVERIFY(testenv::awaitVoid(libraries->startAll()));
        QCOMPARE(libraries->error(), QStringLiteral("В папке нет .trelk/express/run.json — агент сборки описывает запуск в конце сборки"));
    }

    void environmentNotReadyRaisesTheActionRowUntilItIs()
    {
        newProject(runFileOf({composeBare}));
        // With docker info failing, startAll has to stop before it touches a component: db keeps
        // an empty state instead of "failed", and no up is issued. The journal entry under
        // "run/environment" is what asks the user to act.
        answer(QStringLiteral("info"), {}, 1, "Cannot connect to the Docker daemon");
        auto run = loadedRun();
        QVERIFY(testenv::awaitVoid(run->startAll()));
        QVERIFY2(run->error().startsWith(QStringLiteral("Среда для запуска ещё не готова: Docker не подключился к движку.")),
                 qPrintable(run->error()));
        QVERIFY(ActionJournal::instance().pending(shop.id, QStringLiteral("run/environment")));
        QVERIFY(run->status().state(QStringLiteral("db")).isEmpty());
        QVERIFY(!callMade(calls(QStringLiteral("docker")), QStringLiteral("up")));

        // The same run object is started again, which shows that readiness is checked on each
        // start and not remembered from the failed one. Success has to clear both the error and
        // the pending journal entry, or the user would still be asked to repair something that
        // works.
        answer(QStringLiteral("info"), "linux\n");
        QVERIFY(testenv::awaitVoid(run->startAll()));
        QVERIFY(run->error().isEmpty());
        QVERIFY(!ActionJournal::instance().pending(shop.id, QStringLiteral("run/environment")));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));
        // The commit is recorded at the start. Adoption and acceptance later compare such commits
        // to tell a current stack from a stale one.
        QCOMPARE(run->status().commit(QStringLiteral("db")), head());
        QVERIFY(callMade(calls(QStringLiteral("docker")), QStringLiteral("|-p|trelk-shop-db|up|-d|--build")));
    }

    void missingProgramAndFailedDependencyStopTheStart()
    {
        // The 'requires' list of web mixes a program, node, with another component, api. The
        // missing program is what the note reports, together with where to get it.
        newProject(runFileOf({"{'name': 'api', 'run': 'sleep 30'}", "{'name': 'web', 'run': 'true', 'requires': ['node', 'api']}",
                              "{'name': 'admin', 'run': 'true', 'after': ['api']}"}));
        auto run = loadedRun();
        QVERIFY(testenv::awaitVoid(run->launches().startOne(named(*run, QStringLiteral("web")))));
        QCOMPARE(run->status().state(QStringLiteral("web")), QStringLiteral("failed"));
        QCOMPARE(run->status().note(QStringLiteral("web")),
                 QStringLiteral("на компьютере нет программы «node» — без неё «web» не запустить. Где взять: https://nodejs.org"));

        // Setting the state by hand stands for a failed start of api. startOne judges admin by the
        // recorded state of its dependency and does not try to start api again; launch is the call
        // that brings dependencies up first.
        run->status().setState(QStringLiteral("api"), QStringLiteral("failed"));
        QVERIFY(testenv::awaitVoid(run->launches().startOne(named(*run, QStringLiteral("admin")))));
        QCOMPARE(run->status().state(QStringLiteral("admin")), QStringLiteral("failed"));
        QCOMPARE(run->status().note(QStringLiteral("admin")), QStringLiteral("ждёт «api» — он не запустился"));
        // No process object may exist: the refusal comes before the command is run, not after it
        // has failed.
        QVERIFY(!run->launches().process(QStringLiteral("admin")));
    }

    void buildAgentsStackIsAdoptedOnlyOnTheCleanCommit_data()
    {
        QTest::addColumn<bool>("dirty");
        QTest::newRow("clean work tree") << false;
        QTest::newRow("dirty work tree") << true;
    }

    // A container's commit label describes the files only while the work tree matches that commit.
    // On the clean tree the running stack is therefore adopted without an up. On the dirty tree
    // the same label proves nothing about the draft, so the component fails and the stack is
    // recorded as the holder of its port.
    void buildAgentsStackIsAdoptedOnlyOnTheCleanCommit()
    {
        QFETCH(bool, dirty);
        newProject(runFileOf({composeDb}));
        answer(QStringLiteral("ps"), container(QStringLiteral("c1"), QStringLiteral("agent-stack"), head()));
        // The wider listing adds c9, an exited container of old-stack. It must not be taken for a
        // running stack, and on the clean tree it is the leftover that gets removed.
        answer(QStringLiteral("ps-a"), container(QStringLiteral("c1"), QStringLiteral("agent-stack"), head())
                                           + container(QStringLiteral("c9"), QStringLiteral("old-stack"), head(), QStringLiteral("exited")));
        // The id lookup by project label returns c9, and that id is what reaches "rm|-f|--|c9"
        // below.
        answer(QStringLiteral("ps-q"), "c9\n");
        answer(QStringLiteral("c-config"), "db h1\n");
        if (dirty)
            testfiles::writeFile(folder + QStringLiteral("/notes.txt"), "draft");
        auto run = loadedRun();
        QVERIFY(testenv::awaitVoid(run->launches().startOne(named(*run, QStringLiteral("db")))));
        const QStringList docker = calls(QStringLiteral("docker"));
        // Neither row may start a second stack beside the running one, since both would want port
        // 8000.
        QVERIFY(!callMade(docker, QStringLiteral("|up|")));
        if (!dirty) {
            QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));
            QCOMPARE(run->status().commit(QStringLiteral("db")), head());
            QCOMPARE(run->status().composeProjectOf(QStringLiteral("db")), QStringLiteral("agent-stack"));
            QCOMPARE(run->status().note(QStringLiteral("db")),
                     QStringLiteral("уже работают — их поднял агент сборки (Docker, проект «agent-stack»: c1-name)"));
            // The stopped leftover stack goes.
            QVERIFY(callMade(docker, QStringLiteral("ps|-aq|--filter|label=com.docker.compose.project=old-stack")));
            QVERIFY(callMade(docker, QStringLiteral("rm|-f|--|c9")));
            // A run that opens later finds the same stack without starting anything.
            auto later = loadedRun();
            // Refreshing the ports is enough for a new run to recognise the stack. The note
            // differs from the first run's, which had just taken the stack over.
            QVERIFY(testenv::awaitVoid(later->ports().refresh()));
            QCOMPARE(later->status().state(QStringLiteral("db")), QStringLiteral("running"));
            QCOMPARE(later->status().note(QStringLiteral("db")), QStringLiteral("работает (Docker, проект «agent-stack»: c1-name)"));
            QCOMPARE(later->backendUrl(), QStringLiteral("http://127.0.0.1:8000"));
        } else {
            QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("failed"));
            // The holder carries the port, its kind, the container names and the compose project.
            // The kind sameProject separates an own stack in an unproven state from a foreign
            // program on the port.
            QCOMPARE(run->status().holder(QStringLiteral("db")),
                     std::optional(PortHolder{8000, HolderKind::sameProject, {QStringLiteral("c1-name")}, QStringLiteral("agent-stack")}));
            QCOMPARE(run->status().note(QStringLiteral("db")),
                     QStringLiteral("Запущен другой или непроверенный состав сервисов. Перезапустите стек с сохранением томов."));
        }
    }

    void serviceIsUpOnlyWhenItsLocalAddressAnswers_data()
    {
        // 0 means the server answers from the beginning, and a positive value is the delay before
        // it does. The state column is what the component must end in.
        QTest::addColumn<int>("answerAfterMs"); // -1: never
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("state");
        // A 404 counts as up: it shows that the server handles requests, even if nothing lives at
        // this path. The 503 row below answers at once and still fails, so a reply alone is not
        // enough.
        QTest::newRow("answers late") << 300 << 404 << false << "running";
        QTest::newRow("never answers") << -1 << 200 << false << "failed";
        QTest::newRow("server error") << 0 << 503 << false << "failed";
        QTest::newRow("another host is not waited for") << -1 << 200 << true << "running";
    }

    void serviceIsUpOnlyWhenItsLocalAddressAnswers()
    {
        QFETCH(int, answerAfterMs);
        QFETCH(int, status);
        QFETCH(bool, remote);
        QFETCH(QString, state);
        SilentUntilServer server;
        server.status = status;
        server.answering = answerAfterMs == 0;
        // The remote address has no server behind it in this test. The component still has to
        // become "running", because waiting is limited to addresses on this machine.
        const QString url = remote ? QStringLiteral("http://db.example.test:8000/") : server.url();
        newProject(runFileOf({"{'name': 'db', 'kind': 'compose', 'compose_file': 'docker-compose.yml', 'url': '" + url.toUtf8() + "'}"}));
        // The timer fires while awaitVoid turns the event loop, so the server begins to answer in
        // the middle of startOne. That makes the run ask repeatedly: one early attempt would find
        // silence.
        if (answerAfterMs > 0)
            QTimer::singleShot(answerAfterMs, [&server] { server.answering = true; });
        auto run = loadedRun();
        QVERIFY(testenv::awaitVoid(run->launches().startOne(named(*run, QStringLiteral("db")))));
        QCOMPARE(run->status().state(QStringLiteral("db")), state);
        const QStringList docker = calls(QStringLiteral("docker"));
        QVERIFY(callMade(docker, QStringLiteral("|up|-d|--build")));
        // A stack that came up but never answered is taken down again, so a failed start does not
        // leave containers holding the port. The last output line names the address that was
        // waited for.
        if (state == QLatin1String("failed")) {
            QCOMPARE(run->status().lines(QStringLiteral("db")).last(),
                     QStringLiteral("Не дождались ответа по ") + url + QStringLiteral(". Проверьте вывод запуска."));
            QVERIFY(callMade(docker, QStringLiteral("|-p|trelk-shop-db|down")));
        } else {
            QVERIFY(!callMade(docker, QStringLiteral("down")));
            // In the late row the local server must have been asked; in the remote row it must not
            // have been, so its request count stays 0.
            QCOMPARE(server.requests > 0, !remote);
        }
    }

    void applicationOutputDecidesItsState()
    {
        newProject(runFileOf({composeDb, "{'name': 'mobile', 'kind': 'flutter', 'cwd': 'app', 'run': 'flutter run'}",
                              "{'name': 'chatty', 'run': 'seq 1 201; exec sleep 30'}",
                              "{'name': 'web', 'run': 'echo \\'Error: listen EADDRINUSE: address already in use :::3000\\' >&2; exit 3'}"}));
        // The application's working directory has to exist before its process starts, because
        // QProcess cannot start a program in a missing directory.
        QDir().mkpath(folder + QStringLiteral("/app"));
        auto run = loadedRun();
        // The service is marked as running without docker. That is enough for its port 8000 to be
        // forwarded to the device below, and it later shows that stopApps leaves services alone.
        run->status().setState(QStringLiteral("db"), QStringLiteral("running"));

        // The ready line of a device application; the device reaches the command, the services' ports the device.
        QVERIFY(testenv::awaitVoid(run->launches().startOne(named(*run, QStringLiteral("mobile")), QStringLiteral("emulator-5554"))));
        QTRY_COMPARE(run->status().state(QStringLiteral("mobile")), QStringLiteral("running"));
        QVERIFY(run->status().lines(QStringLiteral("mobile")).contains(QStringLiteral("flutter: run -d emulator-5554")));
        QCOMPARE(run->status().chosenDevice(QStringLiteral("mobile")), QStringLiteral("emulator-5554"));
        QVERIFY(calls(QStringLiteral("adb")).contains(QStringLiteral("-s|emulator-5554|reverse|tcp:8000|tcp:8000")));

        // Only the last 200 lines are kept.
        QVERIFY(testenv::awaitVoid(run->launches().startOne(named(*run, QStringLiteral("chatty")))));
        // seq prints 201 lines, one more than is kept: "1" drops out, "2" becomes the first and
        // index 199 holds "201". value() gives an empty string while the list is still shorter, so
        // polling may begin before the output has arrived.
        QTRY_COMPARE(run->status().lines(QStringLiteral("chatty")).value(199), QStringLiteral("201"));
        QCOMPARE(run->status().lines(QStringLiteral("chatty")).size(), 200);
        QCOMPARE(run->status().lines(QStringLiteral("chatty")).first(), QStringLiteral("2"));
        QCOMPARE(run->status().state(QStringLiteral("chatty")), QStringLiteral("running"));

        // An application that ends with an error and names a taken port.
        QVERIFY(testenv::awaitVoid(run->launches().startOne(named(*run, QStringLiteral("web")))));
        // The command prints the taken address on the error stream and exits with code 3. Port
        // 3000 is read out of ":::3000" in that text. The holder is polled separately, since it
        // may be known later than the failed state. Its kind stays unknown because nothing
        // identifies who has the port.
        QTRY_COMPARE(run->status().state(QStringLiteral("web")), QStringLiteral("failed"));
        QTRY_VERIFY(run->status().holder(QStringLiteral("web")).has_value());
        QCOMPARE(run->status().holder(QStringLiteral("web"))->port, 3000);
        QCOMPARE(run->status().holder(QStringLiteral("web"))->kind, HolderKind::unknown);

        // At exit the applications end; the service goes on.
        const QPointer<QProcess> mobile = run->launches().process(QStringLiteral("mobile"));
        const QPointer<QProcess> chatty = run->launches().process(QStringLiteral("chatty"));
        QVERIFY(mobile && chatty);
        const qint64 pid = mobile->processId();
        const qint64 chattyPid = chatty->processId();
        // stopApps is not awaited: the states read "stopped" and the process is out of the list as
        // soon as it returns, while the system processes and their objects may take longer. Those
        // are therefore polled for up to ten seconds.
        run->launches().stopApps();
        QCOMPARE(run->status().state(QStringLiteral("mobile")), QStringLiteral("stopped"));
        QCOMPARE(run->status().state(QStringLiteral("chatty")), QStringLiteral("stopped"));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));
        QVERIFY(!run->launches().process(QStringLiteral("mobile")));
        QTRY_VERIFY_WITH_TIMEOUT(!testenv::processRunning(pid) && !testenv::processRunning(chattyPid), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!mobile && !chatty, 10000); // the ended processes' objects go too
        QVERIFY(!callMade(calls(QStringLiteral("docker")), QStringLiteral("down")));
    }

    void adoptedStackIsWhatALaterStopStops()
    {
        newProject(runFileOf({composeDb}));
        answer(QStringLiteral("ps"), container(QStringLiteral("c1"), QStringLiteral("agent-stack"), head()));
        answer(QStringLiteral("c-config"), "db h1\n");
        answer(QStringLiteral("ps-q"), "c1\n");
        // The run comes from the registry, which keeps it, so the test holds a plain pointer and
        // loads it itself. dockerRestarted, a static call further down, has to reach this run
        // without being handed it.
        ExpressRun *run = ExpressRun::forVersion(shop, QStringLiteral("adopt"), folder);
        QVERIFY(testenv::awaitVoid(run->load(), 30000));
        run->status().setHolder(QStringLiteral("db"), PortHolder{8000, HolderKind::docker, {QStringLiteral("c1-name")}, QStringLiteral("agent-stack")});

        // On a dirty tree the holder stays.
        testfiles::writeFile(folder + QStringLiteral("/notes.txt"), "draft");
        // A refused adoption changes the note but keeps the holder, so the user can still choose
        // another way out of the conflict.
        QVERIFY(testenv::awaitVoid(run->ports().useRunning(QStringLiteral("db"))));
        QCOMPARE(run->status().note(QStringLiteral("db")), QStringLiteral("Для запуска текущей версии перезапустите стек с сохранением томов."));
        QVERIFY(run->status().holder(QStringLiteral("db")));
        QFile::remove(folder + QStringLiteral("/notes.txt"));

        // With the draft gone the tree matches the commit again, and the same call now succeeds.
        // It clears the holder and remembers agent-stack as the compose project, which the stop
        // below depends on.
        QVERIFY(testenv::awaitVoid(run->ports().useRunning(QStringLiteral("db"))));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));
        QVERIFY(!run->status().holder(QStringLiteral("db")));
        QCOMPARE(run->status().note(QStringLiteral("db")), QStringLiteral("работают сервисы, что поднял агент сборки (Docker, проект «agent-stack»)"));
        QCOMPARE(run->status().composeProjectOf(QStringLiteral("db")), QStringLiteral("agent-stack"));

        // The stop must act on the adopted project, not on the name the run would give its own
        // stack. It looks up the ids under agent-stack, gets c1 and stops that container. A
        // compose down would remove the containers, which is more than a stop of an adopted stack
        // may do.
        QVERIFY(testenv::awaitVoid(run->launches().stopOne(named(*run, QStringLiteral("db")))));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("stopped"));
        const QStringList docker = calls(QStringLiteral("docker"));
        QVERIFY(callMade(docker, QStringLiteral("ps|-q|--filter|label=com.docker.compose.project=agent-stack")));
        QVERIFY(docker.contains(QStringLiteral("stop|--|c1")));
        QVERIFY(!callMade(docker, QStringLiteral("down")));

        // A Docker restart: a service that ran is stopped and forgets what it was adopted at.
        run->status().setHolder(QStringLiteral("db"), PortHolder{8000, HolderKind::docker, {}, QStringLiteral("agent-stack")});
        QVERIFY(testenv::awaitVoid(run->ports().useRunning(QStringLiteral("db"))));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));
        ExpressRun::dockerRestarted();
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("stopped"));
        QVERIFY(run->status().commit(QStringLiteral("db")).isEmpty());
        QVERIFY(run->status().composeProjectOf(QStringLiteral("db")).isEmpty());
        QCOMPARE(run->status().note(QStringLiteral("db")), QStringLiteral("Docker перезапущен. Запустите или проверьте этот компонент снова."));
    }

    // A stop while the stack's start command still runs ends that command and starts nothing more; a stop
    // of the starting component itself does the same, and a command that never ends meets its limit.
    void stopDuringAStartEndsIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop of the whole run") << QStringLiteral("all");
        QTest::newRow("stop of the starting service") << QStringLiteral("one");
        QTest::newRow("the start command's limit") << QStringLiteral("limit");
    }

    void stopDuringAStartEndsIt()
    {
        QFETCH(QString, how);
        newProject(runFileOf({composeBare, "{'name': 'web', 'run': 'exec sleep 30'}"}));
        put(QStringLiteral("c-up.hang"), "");
        // The limits are shared by the whole program, so the change has to be made before the
        // start and undone after it. 1000 ms appears as "1 с" in the output line checked below.
        if (how == QLatin1String("limit"))
            ExpressRun::limits().startCommand = std::chrono::milliseconds(1000);
        std::unique_ptr<ExpressRun> run = loadedRun();
        // The task is kept and not awaited, because the stop has to arrive while it is suspended
        // on the hanging command. It is awaited after the stop.
        auto starting = run->startAll();
        // Waits until the command exists and the state says "starting". A stop sent earlier would
        // find nothing to end and would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(run->launches().process(QStringLiteral("db")) && run->status().state(QStringLiteral("db")) == QStringLiteral("starting"), 10000);
        const QPointer<QProcess> command = run->launches().process(QStringLiteral("db"));
        if (how == QLatin1String("all"))
            QVERIFY(testenv::awaitVoid(run->stopAll(), 30000));
        else if (how == QLatin1String("one"))
            QVERIFY(testenv::awaitVoid(run->launches().stopOne(named(*run, QStringLiteral("db"))), 30000));
        // The interrupted start must return by itself, although its command would never have
        // ended. A start that missed the stop would run into the ten seconds.
        QVERIFY(testenv::awaitVoid(std::move(starting), 10000));
        ExpressRun::limits().startCommand = std::chrono::minutes(15);
        // Either outcome counts as ended: the process object is already deleted, or it still
        // exists but no longer runs.
        QTRY_VERIFY_WITH_TIMEOUT(!command || command->state() == QProcess::NotRunning, 10000);
        if (how == QLatin1String("limit")) {
            QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("failed"));
            QVERIFY2(run->status().lines(QStringLiteral("db")).join('\n').contains(QStringLiteral("Команда запуска не закончилась за 1 с и остановлена.")),
                     qPrintable(run->status().lines(QStringLiteral("db")).join('\n')));
            // web does not depend on db, so in this row and in the single stop it may have been
            // started all the same. Its sleep has to be ended before the run goes away.
            endProcesses(*run);
            return;
        }
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("stopped"));
        if (how == QLatin1String("one")) {
            endProcesses(*run);
            return;
        }
        // The application that needs no stack is not started after the stop returned.
        QVERIFY(!run->launches().process(QStringLiteral("web")));
        QVERIFY(run->status().state(QStringLiteral("web")) != QStringLiteral("running") && run->status().state(QStringLiteral("web")) != QStringLiteral("starting"));
        QVERIFY(!run->starting());
    }

    void heldPortRecovery_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::newRow("free the port and retry") << false;
        QTest::newRow("restart fresh") << true;
    }

    // Both recoveries end in the same place, with the holder gone and the component's own stack
    // up. They differ in how they treat the foreign stack: freeing the port stops the named
    // container, while a fresh restart looks up each container of that compose project, stopped
    // ones included.
    void heldPortRecovery()
    {
        QFETCH(bool, fresh);
        newProject(runFileOf({composeBare}));
        answer(QStringLiteral("ps-q"), "c7\n");
        auto run = loadedRun();
        // Without a holder there is nothing to free, so the call must return without a single
        // docker command, not even a new start.
        QVERIFY(testenv::awaitVoid(run->ports().freeAndRetry(QStringLiteral("db")))); // no holder: nothing
        QVERIFY(calls(QStringLiteral("docker")).isEmpty());
        run->status().setHolder(QStringLiteral("db"), PortHolder{8000, HolderKind::docker, {QStringLiteral("blog-db-1")}, QStringLiteral("blog")});
        QVERIFY(testenv::awaitVoid(fresh ? run->ports().restartFresh(QStringLiteral("db")) : run->ports().freeAndRetry(QStringLiteral("db"))));
        const QStringList docker = calls(QStringLiteral("docker"));
        QCOMPARE(docker.contains(QStringLiteral("stop|--|blog-db-1")), !fresh);
        QCOMPARE(callMade(docker, QStringLiteral("ps|-aq|--filter|label=com.docker.compose.project=blog")), fresh);
        // In both rows the component's own earlier containers are looked up too, before its stack
        // is started anew.
        QVERIFY(callMade(docker, QStringLiteral("ps|-aq|--filter|label=com.docker.compose.project=trelk-shop-db")));
        QVERIFY(callMade(docker, QStringLiteral("|-p|trelk-shop-db|up|-d|--build")));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));
        QVERIFY(!run->status().holder(QStringLiteral("db")));
    }

    void launchStartsTheDependenciesFirst()
    {
        newProject(runFileOf({composeBare, "{'name': 'web', 'run': 'exec sleep 30', 'after': ['db']}"}));
        auto run = loadedRun();
        QStringList steps;
        // The signal also fires for changes that leave the step as it was, so a text is added
        // once, in order of first appearance. The first entry shows that work began with the
        // dependency.
        connect(run.get(), &Notifier::changed, this, [&run, &steps] {
            if (const QString step = run->status().step(QStringLiteral("web")); !step.isEmpty() && !steps.contains(step))
                steps << step;
        });
        QVERIFY(testenv::awaitVoid(run->launches().launch(named(*run, QStringLiteral("web")))));
        QCOMPARE(steps.first(), QStringLiteral("поднимаю «db» — без него «web» не работает"));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));
        QCOMPARE(run->status().state(QStringLiteral("web")), QStringLiteral("running"));
        // The step texts and the list of launches describe work in progress. Both must be empty
        // once launch has returned, or the component would go on looking busy.
        QVERIFY(run->status().launching().isEmpty());
        QVERIFY(run->status().step(QStringLiteral("web")).isEmpty());
        QVERIFY(callMade(calls(QStringLiteral("docker")), QStringLiteral("|up|")));
        endProcesses(*run);
    }

    void theProgramsHooksReachTheRuns()
    {
        newProject(runFileOf({composeBare, "{'name': 'web', 'run': 'exec sleep 30'}"}));
        ExpressRun::installHooks();
        // The hook and forVersion have to give the same object for one version. Two runs of one
        // copy would each keep their own states and processes.
        VersionRun *copy = VersionLaunchSession::hooks().copyRun(shop, QStringLiteral("v7"), folder);
        ExpressRun *run = ExpressRun::forVersion(shop, QStringLiteral("v7"), folder);
        QCOMPARE(copy, run);
        QCOMPARE(VersionLaunchSession::hooks().projectRun(shop), ExpressRun::of(shop));
        QVERIFY(testenv::awaitVoid(run->load(), 30000));
        QVERIFY(testenv::awaitVoid(run->launches().startOne(named(*run, QStringLiteral("web")))));
        QCOMPARE(run->status().state(QStringLiteral("web")), QStringLiteral("running"));
        // The id is read while the process is alive; after stopAll there is no process object to
        // ask. db is marked as running by hand, to show that the program's exit leaves services
        // up.
        const qint64 pid = run->launches().process(QStringLiteral("web"))->processId();
        run->status().setState(QStringLiteral("db"), QStringLiteral("running"));

        // The program's exit ends the applications and waits for them.
        QVERIFY(testenv::awaitVoid(ExpressBuildRegistry::stopAll()));
        QVERIFY(!testenv::processRunning(pid));
        QCOMPARE(run->status().state(QStringLiteral("web")), QStringLiteral("stopped"));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));

        // A removed copy stops its components and leaves the registry.
        QVERIFY(testenv::awaitVoid(VersionRuns::hooks().stopRun(shop, QStringLiteral("v7"))));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("stopped"));
        // The version is part of the compose project name, which keeps a copy's stack apart from
        // the project's own trelk-shop-db.
        QVERIFY(callMade(calls(QStringLiteral("docker")), QStringLiteral("-p|trelk-shop-v7-db|down")));
        QVERIFY(ExpressRun::forVersion(shop, QStringLiteral("v7"), folder) != run);

        // The hooks sit behind static accessors and would stay in force for the tests that follow.
        VersionLaunchSession::hooks() = {};
        VersionRuns::hooks().stopRun.remove();
    }

    void movingToAFreePortAsksTheBuildAgent()
    {
        newProject(runFileOf({composeDb}));
        auto run = loadedRun();
        run->status().setHolder(QStringLiteral("db"), PortHolder{8000, HolderKind::windowsReserved, {}, {}});
        QString label;
        QString message;
        bool accepts = true;
        // Replaces the conversation with the build agent. The lambda captures by reference, so the
        // later change of accepts reaches it, and the hook has to be cleared before these locals
        // go out of scope.
        run->ports().setAskAgent([&](ExpressBuild *, QString asked, QString text) -> QCoro::Task<bool> {
            label = asked;
            message = text;
            co_return accepts;
        });
        ExpressBuild &build = ExpressBuildRegistry::of(shop);
        accepts = false;
        // A non-empty text means the request was refused and says why; an empty one means the
        // agent took it. After a refusal the holder has to stay, since the port is still taken.
        const std::optional<QString> refused = testenv::await(run->ports().moveToFreePort(QStringLiteral("db"), &build));
        QVERIFY(refused && !refused->isEmpty());
        QVERIFY(run->status().holder(QStringLiteral("db")));

        accepts = true;
        QCOMPARE(testenv::await(run->ports().moveToFreePort(QStringLiteral("db"), &build)), std::optional(QString()));
        run->ports().setAskAgent({});
        QCOMPARE(label, QStringLiteral("Запуск: порт 8000 занят"));
        // The free port is chosen at run time, so it is cut out of the message: "… на свободный
        // 50123: docker-compose.yml" gives "50123". The colon earlier in the sentence does no
        // harm, as it lies before the split. Text that is not a number converts to 0 and fails the
        // check below.
        const QString free = message.section(QStringLiteral(" на свободный "), 1).section(QLatin1Char(':'), 0, 0);
        QVERIFY2(free.toInt() >= 49152, qPrintable(message));
        QCOMPARE(message, QStringLiteral("При запуске продукта компонент «db» не поднялся: порт 8000 на этой машине занят (номер зарезервирован "
                                         "Windows) и он нам не принадлежит. Перенеси «db» с порта 8000 на свободный ")
                              + free
                              + QStringLiteral(": docker-compose.yml, .env и .env.example, .trelk/express/ports.json, .trelk/express/run.json, "
                                               "адреса сервера в клиентах, README.md и .trelk/express/REPORT.md. Проверь, что всё поднимается "
                                               "с нуля по .trelk/express/run.json, закоммить и отправь в ветку local. Ответь одной строкой, "
                                               "что поменял."));
        // The holder goes as soon as the agent accepts, before the port has really moved. The note
        // therefore tells the user to wait for the agent and then start the product.
        QVERIFY(!run->status().holder(QStringLiteral("db")));
        QCOMPARE(run->status().note(QStringLiteral("db")),
                 QStringLiteral("агент переносит «db» на порт ") + free + QStringLiteral(" — когда закончит, нажмите «Запустить продукт»"));
    }

    void emulatorLaunch_data()
    {
        QTest::addColumn<bool>("boots");
        QTest::newRow("boots") << true;
        QTest::newRow("never boots") << false;
    }

    void emulatorLaunch()
    {
        QFETCH(bool, boots);
        newProject(runFileOf({"{'name': 'phone', 'kind': 'android', 'run': 'true'}"}));
        // These marker files and the call log live in the shared tools folder, so traces of the
        // other row have to go first. A leftover "booted" would make the emulator look started
        // already.
        QFile::remove(bin + QStringLiteral("/booted"));
        QFile::remove(bin + QStringLiteral("/adb.calls"));
        if (boots)
            put(QStringLiteral("boots"), {});
        else
            QFile::remove(bin + QStringLiteral("/boots"));
        put(QStringLiteral("flutter.emulators"), "1 available emulator:\n\nPixel_7 • Pixel 7 • Google • android\n");
        auto run = loadedRun();
        // The heading and the blank line of the tool's output are not devices. From the remaining
        // row the first column becomes the id and the second the name.
        QCOMPARE(*testenv::await(run->devices().emulators()), QList<RunDevice>{RunDevice({QStringLiteral("Pixel_7"), QStringLiteral("Pixel 7")})});
        const std::optional<bool> appeared = testenv::await(run->devices().launchEmulator(QStringLiteral("Pixel_7"), named(*run, QStringLiteral("phone"))));
        QCOMPARE(appeared, std::optional(boots));
        QVERIFY(calls(QStringLiteral("flutter")).contains(QStringLiteral("emulators|--launch|Pixel_7")));
        // An emulator that boots is found on the first adb query. One that never appears is asked
        // for three times, and then the launch gives up with false.
        QCOMPARE(calls(QStringLiteral("adb")).size(), boots ? 1 : 3);
        // The booted device is offered under its adb serial, with the emulator's id as its name.
        // If nothing appeared, the device list stays unset rather than empty.
        if (boots)
            QCOMPARE(run->status().devices(QStringLiteral("phone")),
                     std::optional(QList<RunDevice>{RunDevice({QStringLiteral("emulator-5554"), QStringLiteral("Pixel_7")})}));
        else
            QVERIFY(!run->status().devices(QStringLiteral("phone")));
    }

    void toolkitDevicesFitThePlatformFolders()
    {
        newProject(runFileOf({"{'name': 'mobile', 'kind': 'flutter', 'cwd': 'app', 'run': 'flutter run'}"}));
        put(QStringLiteral("flutter.devices"),
            testenv::jsonLine("[{'id': 'emulator-5554', 'name': 'sdk gphone', 'targetPlatform': 'android-x64'},"
                              " {'id': 'chrome', 'name': 'Chrome', 'targetPlatform': 'web-javascript'},"
                              " {'id': 'linux', 'name': 'Linux', 'targetPlatform': 'linux-x64'}]")
                .toUtf8());
        auto run = loadedRun();
        const ExpressComponent mobile = named(*run, QStringLiteral("mobile"));
        // Without platform folders there is nothing to filter by, so the three devices are all
        // offered. Once app/android and app/web exist, the linux device drops out. The same
        // component is passed both times, so the folders are examined on each call.
        QCOMPARE(testenv::await(run->devices().devicesFor(mobile))->size(), 3);
        QDir().mkpath(folder + QStringLiteral("/app/android"));
        QDir().mkpath(folder + QStringLiteral("/app/web"));
        QStringList ids;
        const QList<RunDevice> fitting = testenv::await(run->devices().devicesFor(mobile)).value_or(QList<RunDevice>());
        for (const RunDevice &device : fitting)
            ids << device.id;
        QCOMPARE(ids, QStringList({QStringLiteral("emulator-5554"), QStringLiteral("chrome")}));

        // Several devices: the user chooses.
        QVERIFY(testenv::awaitVoid(run->launches().startOne(mobile)));
        // With two fitting devices nothing is started: the component waits in "needs_device" and
        // the candidates are kept in the status for the choice.
        QCOMPARE(run->status().state(QStringLiteral("mobile")), QStringLiteral("needs_device"));
        QCOMPARE(run->status().devices(QStringLiteral("mobile"))->size(), 2);
    }

    void acceptanceRestartsWhatIsStaleAndLeavesTheRest()
    {
        newProject(runFileOf({composeBare, "{'name': 'web', 'run': 'exec sleep 30', 'after': ['db']}"}));
        answer(QStringLiteral("c-config"), "db h1\n");
        auto run = loadedRun();
        const QList<ExpressComponent> components = run->components();
        const QString commit = head();
        QStringList progress;
        // Answers a device question with no choice. No component in this recipe runs on a device.
        const auto noPicker = [](QString, QList<RunDevice>) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        const auto note = [&progress](QString text) { progress << text; };

        // Nothing runs yet: everything starts on the commit.
        QVERIFY(testenv::awaitVoid(run->acceptance().prepare(components, commit, noPicker, note)));
        QCOMPARE(progress, QStringList({QStringLiteral("Сверяю запущенные компоненты с коммитом…"),
                                        QStringLiteral("Запускаю нужные компоненты из проверяемого коммита…"),
                                        QStringLiteral("Жду готовности компонентов…")}));
        QCOMPARE(run->status().state(QStringLiteral("db")), QStringLiteral("running"));
        QCOMPARE(run->status().state(QStringLiteral("web")), QStringLiteral("running"));
        // A process id that stays the same proves that the application was left alone, and a
        // changed one that it was restarted. The state alone reads "running" in both cases.
        const qint64 webPid = run->launches().process(QStringLiteral("web"))->processId();

        // The stack runs the commit: nothing restarts.
        answer(QStringLiteral("ps"), container(QStringLiteral("c1"), QStringLiteral("trelk-shop-db"), commit));
        QFile::remove(bin + QStringLiteral("/docker.calls"));
        QVERIFY(testenv::awaitVoid(run->acceptance().prepare(components, commit, noPicker, {})));
        QCOMPARE(run->launches().process(QStringLiteral("web"))->processId(), webPid);
        QVERIFY(!callMade(calls(QStringLiteral("docker")), QStringLiteral("|up|")));
        // The result maps each component to the commit it was found running on, services and
        // applications alike.
        QCOMPARE(*testenv::await(run->acceptance().verifyStarted(components, commit)),
                 (QMap<QString, QString>{{QStringLiteral("db"), commit}, {QStringLiteral("web"), commit}}));

        // An older build's stack: it restarts under its compose project, and the application after it.
        answer(QStringLiteral("ps"), container(QStringLiteral("c1"), QStringLiteral("trelk-shop-db"), QStringLiteral("0123abc")));
        QVERIFY(testenv::awaitVoid(run->acceptance().prepare(components, commit, noPicker, {})));
        const QStringList docker = calls(QStringLiteral("docker"));
        QVERIFY(docker.contains(QStringLiteral("stop|--|c1")));
        QVERIFY(callMade(docker, QStringLiteral("|-p|trelk-shop-db|up|-d|--build")));
        QVERIFY(!callMade(docker, QStringLiteral("down")));
        QCOMPARE(run->status().state(QStringLiteral("web")), QStringLiteral("running"));
        QVERIFY(run->launches().process(QStringLiteral("web"))->processId() != webPid);
        // The old application may outlive prepare for a moment, so its end is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!testenv::processRunning(webPid), 10000);
        endProcesses(*run);
    }

    void acceptanceFailures()
    {
        const auto noPicker = [](QString, QList<RunDevice>) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };

        // Two stacks of one compose file: refused before anything stops.
        newProject(runFileOf({composeDb}));
        // With two stacks running there is no telling which one should be replaced, so the
        // decision goes back to the user. Nothing may be stopped before that check.
        answer(QStringLiteral("ps"), container(QStringLiteral("c1"), QStringLiteral("stack-a"), QStringLiteral("0123abc"))
                                         + container(QStringLiteral("c2"), QStringLiteral("stack-b"), QStringLiteral("0123abc")));
        auto stacks = loadedRun();
        QCOMPARE(refusalOf(stacks->acceptance().prepare(stacks->components(), head(), noPicker, {})),
                 QStringLiteral("Для «db» работают несколько стеков. Остановите лишние в Docker и повторите тест."));
        QVERIFY(!callMade(calls(QStringLiteral("docker")), QStringLiteral("stop")));
        // Withdraws the two stacks, so that they do not appear in the parts below.
        answer(QStringLiteral("ps"), {});

        // A device application that never says it is ready.
        newProject(runFileOf({"{'name': 'mobile', 'kind': 'flutter', 'device': 'linux', 'run': 'exec sleep 30'}"}));
        auto silent = loadedRun();
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(refusalOf(silent->acceptance().prepare(silent->components(), head(), noPicker, {})),
                 QStringLiteral("Не дождались готовности «mobile». Проверьте состояние и журнал в блоке локального запуска, затем повторите "
                                "финальный тест."));
        // Shows that the refusal followed a real wait for readiness and was not given at once.
        QVERIFY(waited.elapsed() >= 1400);
        endProcesses(*silent);

        // A container of another build after the scenario.
        newProject(runFileOf({"{'name': 'api', 'kind': 'dockerfile', 'dockerfile': 'Dockerfile'}"}));
        auto built = loadedRun();
        const QString commit = head();
        QVERIFY(testenv::awaitVoid(built->launches().startOne(named(*built, QStringLiteral("api")))));
        QCOMPARE(built->status().state(QStringLiteral("api")), QStringLiteral("running"));
        // A single container has no compose project to identify it; the commit goes into its label
        // when it is started, and verifyStarted compares that label later.
        QVERIFY(callMade(calls(QStringLiteral("docker")), QStringLiteral("run|-d|--name|trelk-shop-api|--label|io.trelk.commit=") + commit));
        answer(QStringLiteral("inspect"), "true " + commit.toUtf8() + "\n");
        QCOMPARE(*testenv::await(built->acceptance().verifyStarted(built->components(), commit)), (QMap<QString, QString>{{QStringLiteral("api"), commit}}));
        // The first word of the reply is unchanged and the commit alone differs, which is enough
        // for a refusal: a result must not be credited to a build that did not run.
        answer(QStringLiteral("inspect"), "true 0123abc\n");
        QCOMPARE(refusalOf(built->acceptance().verifyStarted(built->components(), commit)),
                 QStringLiteral("Контейнер «api» остановлен или принадлежит другой сборке. Повторите финальный тест, чтобы Helper проверил "
                                "запуск снова."));
        // An empty list is refused too. Otherwise a check with nothing to look at would count as
        // passed.
        QCOMPARE(refusalOf(built->acceptance().verifyStarted({}, commit)), QStringLiteral("В рецепте нет запускаемых компонентов."));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp. QtTest
// finds the test slots through that meta-object code, and the program would not link without it.
TRELK_TEST_MAIN(TestExpressRun)
#include "test_express_run.moc"

/*
 * Drives an express build of a test project from launch to stop, with a fake platform and fake
 * agent sessions, and checks what reaches either side. A typical test makes a fresh project, takes
 * its build from ExpressBuildRegistry, launches it, changes the status file or HEAD in the project
 * folder and runs a tick by hand, then compares reports, messages and journal rows. Reports pass
 * through a queue on disk and are posted after the tick returns, so the tests wait for them with
 * timed checks. Settings, platform, sessions and clock come from the fixture, so a changed setting
 * or time is put back. The same program has a second role: with one environment variable set it
 * queues a single report and idles until it is killed.
 */
#include "express_build_fixture.h"
#include "off_ui.h"

#include "core/app_settings.h"
#include "core/files.h"
#include "core/json.h"
#include "services/agents/ai_log.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_delivery.h"
#include "services/express/express_paths.h"
#include "ui/coding_chats/coding_screen_state.h"

#include "git_repos.h"
#include "hostile_files.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTest>

#include "../coding_chats/coding_fixture.h"

namespace {

// Its value is the project folder whose queue the child fills. queuedReportSurvivesAKill puts it
// into the child's environment, and initTestCase tells the child from a normal test run by its
// presence.
const char *const queueChildVariable = "TRELK_TEST_QUEUE_FOLDER";
// The child copy of the test program: queues one report in the folder and waits to be killed before
// anything delivers it.
[[noreturn]] void queueUntilKilled(const QString &folder)
{
    // The number has to match the version that the parent launches afterwards, or that launch
    // would look at a different delivery than the one filled here.
    const ExpressDelivery delivery(folder, 2);
    // The receipt is written before the report is queued because the queue belongs to an attempt:
    // attemptChangeEndsTheRun shows that a new attempt_id leaves the older queue behind.
    testenv::offUi([&] { ExpressDelivery::write(delivery.receipt(), Json{{"phase", "building"}, {"attempt_id", "a1"}, {"revision", "r1"}, {"device_id", "d"}}); });
    // "c1" is a marker and not a real commit, so the parent can recognise this report among those
    // its own launch might send.
    Json status = Json{{"version", 2}, {"state", "building"}, {"commit_sha", "c1"}};
    (void)testenv::awaitVoid(delivery.enqueue(status, QString()));
    // Printed after the awaited enqueue, so a parent that reads the word knows that the report is
    // already stored.
    std::fputs("queued\n", stdout);
    // Output to a pipe is buffered, and this process never exits by itself to flush it. Without
    // the flush the parent would wait for the word until its timeout.
    std::fflush(stdout);
    // Keeps the promise of [[noreturn]]. WaitForMoreEvents sleeps until something happens, so the
    // child does not spin while it waits for the kill.
    for (;;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// Qt Test runs each private slot as a test, apart from the four set-up and clean-up names. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row and
// reads its values with QFETCH.
class TestExpressBuild : public ExpressBuildTest {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the first test, which makes it the place to split the two roles of
    // the program.
    void initTestCase()
    {
        // The child must be caught before any test runs. Otherwise it would go through the whole
        // suite, reach queuedReportSurvivesAKill and start a child of its own.
        if (qEnvironmentVariableIsSet(queueChildVariable)) {
            // The child never reaches setUpOnce, so it has to isolate the user folders itself,
            // before it touches any of the program's services.
            testenv::isolateUserFolders();
            queueUntilKilled(qEnvironmentVariable(queueChildVariable));
        }
        // A failure here makes Qt Test skip the tests, so none of them runs on a half-made
        // fixture.
        QVERIFY(setUpOnce());
    }

    void init() { setUpEach(); }

    // Runs after each test, also after a failed one. wakeRules installs a clock that captures the
    // test object, and this reset keeps that clock and any other changed limit from reaching the
    // next test.
    void cleanup() { CodingService::limits() = {}; }

    // Version 0 asks the platform which version is current; a build task in the build phase launches
    // the agent in the version's chat with the full tick message.
    void startLaunchesTheCurrentVersion()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        QCOMPARE(build.version(), qint64(2));
        QVERIFY(build.tick().armed());
        // Exactly one lookup is expected because this launch names no version. startOutcomes
        // passes version 2 and expects none.
        QCOMPARE(_platform.requestCount("GET", "/api/projects/*/express"), 1);
        const Json prepared = _platform.lastRequest("POST", "/api/projects/*/express/versions/2/prepare").json();
        QVERIFY(prepared["agents"] == Json(1));
        // The platform is told the commit the version starts from; tickReportsEachProgress later
        // finds the same commit as input_sha in the reports.
        QCOMPARE(json::string(prepared, "source_sha"), head(project));
        QCOMPARE(json::string(prepared, "device_id"), _settings->deviceId());
        // The key has to be absent: a legacy_reconciled sent as false would fail this too.
        QVERIFY(!prepared.contains("legacy_reconciled"));

        CodingService &service = build.coding();
        QCOMPARE(service.store().current()->title, QStringLiteral("Сборка v2"));
        QCOMPARE(service.store().current()->kind, QStringLiteral("express"));
        // The whole list of sent messages is compared, so a second message after the launch would
        // fail here as well.
        QCOMPARE(_maker.last()->sent, QStringList{fullTick});
        QCOMPARE(build.receipt().agentTune(), (AgentTune{"codex", "", ""}));
        QVERIFY(ExpressBuildRegistry::workingNow().contains(QStringLiteral("Экспресс «Магазин»: сборка v2")));
        QCOMPARE(ExpressBuildRegistry::statusFor(project.id), QStringLiteral("сборка v2"));
        QCOMPARE(CodingService::hooks().expressVersion(project.id), 2);

        // Stopping raises the generation by one but leaves attempt a1 in the stored delivery
        // state. The two are separate: the generation also rises when a new attempt is installed,
        // see installAppliesTheTask.
        const int generation = build.generation();
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(!build.running() && !build.tick().armed());
        QCOMPARE(build.generation(), generation + 1);
        QCOMPARE(json::string(build.receipt().delivery().state(), "attempt_id"), QStringLiteral("a1"));
        QVERIFY(ExpressBuildRegistry::workingNow().filter("Магазин").isEmpty());
        // The close is awaited so that it has finished before the next test sets itself up.
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // "started" is the value that start() must give, and "planned" tells whether the build ends in
    // the planning phase with the plan request sent. No row leaves the build running.
    void startOutcomes_data()
    {
        QTest::addColumn<int>("prepareStatus");
        QTest::addColumn<QByteArray>("prepareReply");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reconcile");

        // Planning counts as a successful start although running() stays false: the agent is asked
        // for a plan and the build itself has not begun.
        QTest::newRow("planning phase") << 200 << json::dump(buildTask("planning")) << true << true << QString() << QString();
        // The code EXPRESS_RECONCILE makes the difference between the two refusals: the detail
        // appears in reconcileMessage() as well as in error(). The 500 row has no code, so its
        // detail is an error and nothing more.
        QTest::newRow("reconcile refusal") << 409 << QByteArray(R"({"detail":"Сверьте старый проект","code":"EXPRESS_RECONCILE"})") << false
                                           << false << "Сверьте старый проект" << "Сверьте старый проект";
        QTest::newRow("other refusal") << 500 << QByteArray(R"({"detail":"Сбой платформы"})") << false << false << "Сбой платформы" << QString();
    }
    void startOutcomes()
    {
        QFETCH(int, prepareStatus);
        QFETCH(QByteArray, prepareReply);
        QFETCH(bool, started);
        QFETCH(bool, planned);
        QFETCH(QString, error);
        QFETCH(QString, reconcile);
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        // Set before the start, as the prepare request goes out during it. The answer serves one
        // request.
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/prepare", FakeReply(prepareStatus, prepareReply));
        // The fallback is the opposite of the expected value, so a start that yields no result in
        // time fails in each row instead of passing as a refusal.
        QCOMPARE(testenv::await(build.launch().start(1, false, 2, AgentTune{"codex", "", ""})).value_or(!started), started);
        QCOMPARE(build.phase().planning(), planned);
        // The emptiness check comes first because a refused prepare opens no session, and then
        // there is no last message to read.
        QCOMPARE(!_maker.sessions.isEmpty() && lastSent().startsWith(QStringLiteral("Составь план версии 2 по docs/express/BUILD.md.")), planned);
        QVERIFY(!build.running());
        QCOMPARE(build.error(), error);
        QCOMPARE(build.launch().reconcileMessage(), reconcile);
        QCOMPARE(build.stage(), QString());
        QCOMPARE(_platform.requestCount("GET", "/api/projects/*/express"), 0); // the version was given
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Pausing from the coding screen stops the build and holds every later start until it is lifted.
    void pauseFromTheCodingScreen()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        // The pause goes through the hook that the coding screen state offers, so the test also
        // covers the connection between that screen and the build.
        QVERIFY(CodingScreenState::hooks().setPaused.installed());
        QVERIFY(testenv::awaitVoid(CodingScreenState::hooks().setPaused(project.id, true)));
        // pausing() and changing() describe a change under way. Once the hook's result has been
        // awaited both must be over and only paused() may remain true.
        QVERIFY(build.pause().paused() && !build.pause().pausing() && !build.pause().changing());
        // The pause has to be visible in the settings and through the CodingService hook as well
        // as in the build, since these are separate ways to ask about it.
        QVERIFY(_settings->developmentPaused(project.id));
        QVERIFY(!build.running());
        QVERIFY(!build.coding().chatSession().hasLiveSession());
        QVERIFY(CodingService::hooks().developmentPaused(project.id));
        // The count is taken before the held start, to show that the start is turned down before
        // any prepare request goes to the platform.
        const int prepares = _platform.requestCount("POST", "/api/projects/*/express/versions/2/prepare");
        // The fallback is true, so a missing result fails. The empty error that follows is part of
        // the rule: a start held by a pause returns false without reporting a failure.
        QCOMPARE(testenv::await(build.launch().start(1, false, 2, AgentTune{"codex", "", ""})).value_or(true), false);
        QCOMPARE(build.error(), QString());
        QCOMPARE(_platform.requestCount("POST", "/api/projects/*/express/versions/2/prepare"), prepares);

        // Lifting the pause and starting again are two steps here: the hook clears the hold, then
        // resume(2) gets the build running.
        QVERIFY(testenv::awaitVoid(CodingScreenState::hooks().setPaused(project.id, false)));
        QVERIFY(!build.pause().paused());
        QVERIFY(testenv::awaitVoid(build.launch().resume(2)));
        QVERIFY(build.running());
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A change of status.json or of HEAD is progress and one report; nothing new is no report; a status of
    // another version is no progress and is said once in the tick log.
    void tickReportsEachProgress()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        // Nothing has been committed since the launch, so this one commit is expected both as
        // commit_sha and as input_sha in the first report.
        const QString first = head(project);
        // The file holds just what an agent writes. Commit, plan path, attempt, revision, device,
        // sequence number and time are absent here and must be added to the posted status.
        writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"done", 1}, {"total", 3}, {"current", "1"}});
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        // check() can return before the report is posted, so the count is polled for up to five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(statusPosts(project), 1, 5000);
        Json posted = lastPosted(project);
        QCOMPARE(json::string(posted, "report_md"), QString());
        Json status = posted["status"];
        QVERIFY(status["version"] == Json(2));
        QVERIFY(status["done"] == Json(1));
        QCOMPARE(json::string(status, "commit_sha"), first);
        QCOMPARE(json::string(status, "input_sha"), first); // the commit the version was prepared on
        QCOMPARE(json::string(status, "plan_path"), QStringLiteral(".trelk/express/PLAN.md"));
        QCOMPARE(json::string(status, "attempt_id"), QStringLiteral("a1"));
        QCOMPARE(json::string(status, "revision"), QStringLiteral("r1"));
        QCOMPARE(json::string(status, "device_id"), _settings->deviceId());
        QVERIFY(status["seq"] == Json(1));
        // An unfinished version is reported without its plan text. incompleteResultGoesBack
        // expects plan_md with the state "done".
        QVERIFY(status.contains("recorded_at") && !status.contains("plan_md"));
        // The platform counts a request before the sender has handled the reply and dropped the
        // queued file, so an empty queue needs a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(testenv::offUi([&] { return build.receipt().delivery().pending(); }).isEmpty(), 5000);
        QCOMPARE(ExpressBuildRegistry::statusFor(project.id), QStringLiteral("сборка v2: 1 из 3"));

        // The status file stays as it was and HEAD alone moves. The second report therefore names
        // the new commit in commit_sha, keeps the launch commit in input_sha and takes sequence
        // number 2.
        gitrepo::commit(folderOf(project), {{"app.txt", "магазин\n"}}, "first item");
        const QString second = head(project);
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QTRY_COMPARE_WITH_TIMEOUT(statusPosts(project), 2, 5000);
        status = lastPosted(project)["status"];
        QCOMPARE(json::string(status, "commit_sha"), second);
        QCOMPARE(json::string(status, "input_sha"), first);
        QVERIFY(status["seq"] == Json(2));
        // The last used number is kept in the delivery state too, and it must agree with the
        // number that was posted.
        QVERIFY(build.receipt().delivery().state()["seq"] == Json(2));

        // Nothing changed: no report.
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QCOMPARE(statusPosts(project), 2);

        // Remembered before the foreign status is written, because a status that is no progress
        // must leave this time untouched.
        const QDateTime progressed = build.tick().lastProgress();
        // The log is shared by the whole program, so only entries with a higher number than this
        // one are counted below.
        const qint64 logged = AiLog::instance().lastSeq();
        writeStatus(project, Json{{"version", 3}, {"state", "building"}});
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        // The second tick sees the same foreign status again. The count of log entries must still
        // be one, which shows that the notice is not repeated.
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QCOMPARE(statusPosts(project), 2);
        QCOMPARE(build.tick().lastProgress(), progressed);
        int told = 0;
        for (const AiLogEntry &entry : AiLog::instance().entries())
            if (entry.seq > logged && entry.title == QStringLiteral("status.json другой версии"))
                ++told;
        QCOMPARE(told, 1);
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The work note of the express tab: progress, busy lanes, and the engine whose limit was reached.
    void statusLine()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        // With a total of 0 there is nothing to measure against, so the line leaves out the count
        // although done is 3.
        writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"done", 3}, {"total", 0}});
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QCOMPARE(ExpressBuildRegistry::statusFor(project.id), QStringLiteral("сборка v2"));
        writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"done", 3}, {"total", 7}});
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        // The build takes ownership of the fake team, which reports two busy helpers. They are
        // added after the count, so 3 of 7 with two helpers gives the longer line below.
        build.mode().useTeam(std::make_unique<BusyTeam>(2));
        QCOMPARE(ExpressBuildRegistry::statusFor(project.id), QStringLiteral("сборка v2: 3 из 7 · помощников за работой: 2"));
        // Takes the fake team away, and the helpers leave the line with it. Without this they
        // would also appear in the limit check that follows.
        build.mode().useTeam(nullptr);
        // The limit is recognised from the agent's own text. The note appears some time after the
        // text is played, hence the wait before the line is compared.
        _maker.last()->play({AgentText{"You've hit your usage limit · resets 5pm"}});
        QTRY_VERIFY_WITH_TIMEOUT(!build.coding().usageLimits().limitNote().isEmpty(), 5000);
        QCOMPARE(ExpressBuildRegistry::statusFor(project.id), QStringLiteral("сборка v2: 3 из 7 · лимит Codex"));
        // A blocked version replaces the whole line: the count and the limit note shown a moment
        // ago are both gone.
        writeStatus(project, Json{{"version", 2}, {"state", "blocked"}, {"note", "нужен ключ"}});
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QCOMPARE(ExpressBuildRegistry::statusFor(project.id), QStringLiteral("сборка v2 заблокирована"));
        // An unknown project gives an empty text, the same as a project whose build has been
        // stopped.
        QCOMPARE(ExpressBuildRegistry::statusFor(QStringLiteral("no-such-project")), QString());
        QVERIFY(testenv::awaitVoid(build.stop()));
        // The status file still says "blocked" at this point, so the empty line comes from the
        // build having stopped and not from the file.
        QCOMPARE(ExpressBuildRegistry::statusFor(project.id), QString());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The wake rules over the test clock: limits are exceeded only when the time is strictly greater.
    void wakeRules_data()
    {
        // advanceMs is the time that passes after the first tick. The rows come in pairs around a
        // limit: 2000 ms must not wake an idle codex session and 2001 ms must, and a running turn
        // has 1800 s in place of 2 s.
        QTest::addColumn<QString>("agent");
        QTest::addColumn<bool>("turnRunning");
        QTest::addColumn<qint64>("advanceMs");
        QTest::addColumn<bool>("woken");

        QTest::newRow("idle session at 2 s") << "codex" << false << qint64(2000) << false;
        QTest::newRow("idle session past 2 s") << "codex" << false << qint64(2001) << true;
        QTest::newRow("turn at 1800 s") << "codex" << true << qint64(1800 * 1000) << false;
        QTest::newRow("turn past 1800 s") << "codex" << true << qint64(1801 * 1000) << true;
        // Claude Code runs its own loop: an idle session waits 600 s.
        QTest::newRow("own loop idle at 600 s") << "claude" << false << qint64(600 * 1000) << false;
        QTest::newRow("own loop idle past 600 s") << "claude" << false << qint64(600 * 1000 + 1) << true;
    }
    void wakeRules()
    {
        QFETCH(QString, agent);
        QFETCH(bool, turnRunning);
        QFETCH(qint64, advanceMs);
        QFETCH(bool, woken);
        // The clock reads _now at each call, so assigning _now moves time for the build. It is
        // installed before the start so that the times the build remembers come from the same
        // clock.
        CodingService::limits().clock = [this] { return _now; };
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const bool started = testenv::await(build.launch().start(1, false, 0, AgentTune{agent, "", ""})).value_or(false);
        QVERIFY2(started && build.running(), qPrintable(build.error()));
        CodingService &service = build.coding();
        // A launch leaves the agent's turn running, so the rows about an idle session have to end
        // it first.
        if (!turnRunning)
            endTurnQuietly(service);
        QVERIFY(testenv::awaitVoid(build.tick().check())); // the first tick is progress
        // The wake count has to start from zero here, or the comparison after the jump in time
        // would count an earlier wake.
        QCOMPARE(build.tick().wakes(), 0);
        // Without a live session a tick wakes the agent whatever the time, see thirdWakeStalls.
        // That would hide the limits under test.
        QVERIFY(service.chatSession().hasLiveSession());
        const int before = sentMessages(build);
        const QDateTime start = _now;
        // For the row of 2001 ms the clock moves just past the 2 s limit, so the next tick sends
        // one message and wakes() becomes 1. For 2000 ms both numbers stay as they were.
        _now = start.addMSecs(advanceMs);
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QCOMPARE(sentMessages(build), before + (woken ? 1 : 0));
        QCOMPARE(build.tick().wakes(), woken ? 1 : 0);
        // The row with a codex turn past 1800 s is left out: for it the test checks that a message
        // was sent and counted, not what it says.
        if (woken && !turnRunning && agent == QLatin1String("codex")) {
            // The live Codex thread is reused: the short message names the revision.
            QVERIFY2(lastSent().contains(QStringLiteral("Версия 2, редакция задания r1.")), qPrintable(lastSent()));
            QVERIFY(lastSent().contains(QStringLiteral("Проверь новые ответы и изменения решений рядом с .trelk/express/BUILD.md.")));
        }
        // Claude Code gets its loop command again and not the short message, since with this agent
        // the program's own ticks do not drive the work.
        if (woken && agent == QLatin1String("claude"))
            QCOMPARE(lastSent(), QStringLiteral("/loop Выполни один тик по .trelk/express/BUILD.md"));
        // cleanup() resets the limits but not _now, so the test puts the time back itself.
        _now = start;
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The short tick message names the revision, the next open item with its check and dependencies and
    // the changes since the last message; without program ticks the message is Claude Code's own loop.
    void tickMessages()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        QCOMPARE(build.tick().lastSentRevision(), QStringLiteral("r1"));
        // Item 1 is ticked and item 2 is open, so the message must name item 2 with its check and
        // its dependency on item 1.
        writeText(ExpressPaths::path(folderOf(project), "PLAN.md"),
                  "## Версия 2\n1. [x] Каталог\n   проверка: npm test\n2. [ ] Корзина\n   проверка: npm run cart\n   после: 1\n");
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        const QString first = head(project);
        QCOMPARE(testenv::await(build.tick().composeNext(true), 30000).value_or(QStringLiteral("<none>")),
                 QStringLiteral("Выполни один тик по .trelk/express/BUILD.md. Цикла `/loop` нет: тики даёт Trelk Helper — сделай этот тик и "
                                "закончи ход, следующий не планируй.\nВерсия 2, редакция задания r1.\nСледующий открытый пункт 2: Корзина. "
                                "Проверка: npm run cart.\nЗависит от: 1.\nПроверь новые ответы и изменения решений рядом с "
                                ".trelk/express/BUILD.md. Полный план и договорённости доступны там же."));
        // Moves HEAD away from the commit known at the last message, which brings in the line with
        // the range from that commit to HEAD.
        gitrepo::commit(folderOf(project), {{"cart.txt", "корзина\n"}}, "cart");
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QVERIFY(testenv::await(build.tick().composeNext(true), 30000).value_or(QStringLiteral("<none>")).contains("\nИзменения: git diff --stat " + first + "..HEAD.\n"));
        // The argument false gives the full tick message, even though the short one is available
        // for the same state.
        QCOMPARE(testenv::await(build.tick().composeNext(false), 30000).value_or(QStringLiteral("<none>")), fullTick);

        // Changing the agent in the stored delivery state is enough to turn the program's ticks
        // off. From here on composeNext(true) gives the loop command.
        QVERIFY(testenv::awaitVoid(build.receipt().delivery().update(Json{{"agent_tune", AgentTune{"claude", "", ""}.toJson()}})));
        QVERIFY(!build.tick().usesHelperTicks());
        QVERIFY(testenv::awaitVoid(build.receipt().delivery().update(Json{{"revision", "r2"}})));
        QCOMPARE(testenv::await(build.tick().composeNext(true), 30000).value_or(QStringLiteral("<none>")), QStringLiteral("/loop Выполни один тик по .trelk/express/BUILD.md"));
        // Still r1 although the state now holds r2: composing a message does not count as sending
        // it.
        QCOMPARE(build.tick().lastSentRevision(), QStringLiteral("r1"));
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // With no live session every tick is an occasion: two wakes, then the build stops with the stall
    // text. A status of another version does not keep it from stalling.
    void thirdWakeStalls()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        // The first tick after a launch counts as progress. Taking it now means that the wakes
        // below are counted without any progress in between.
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        writeStatus(project, Json{{"version", 7}, {"state", "building"}});
        CodingService &service = build.coding();
        for (int wake = 1; wake <= 2; ++wake) {
            // The session is stopped before each tick, as a live one would be judged by its idle
            // time and the tick might not wake it.
            QVERIFY(testenv::awaitVoid(service.chatSession().stop()));
            QVERIFY(testenv::awaitVoid(build.tick().check()));
            QCOMPARE(build.tick().wakes(), wake);
            QVERIFY(build.running());
        }
        // The third occasion in a row: wakes() has reached 2, and this tick stops the build
        // instead of waking the agent again. That matches the "3 раза подряд" in the error text.
        QVERIFY(testenv::awaitVoid(service.chatSession().stop()));
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        // The stall itself stops the build and disarms the tick, which is why this test has no
        // stop() at its end.
        QVERIFY(!build.running() && !build.tick().armed());
        QCOMPARE(build.error(), QStringLiteral("Сборка встала: 3 раза подряд без нового пункта. Откройте чат «Сборка v2» в «Чатах» → «С ИИ» — "
                                               "что мешает агенту — и продолжите кнопкой."));
        // The row is journaled once its checkpoint is read.
        QTRY_VERIFY_WITH_TIMEOUT(ActionJournal::instance().pending(project.id, QStringLiteral("agent/main")), 5000);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A Codex turn that ends with a new commit reports the progress and wakes the agent at once.
    void turnEndWithACommitWakes()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        // The first report must be out before the commit is made. Otherwise the count of 2
        // expected below could not be put down to the new commit.
        QTRY_COMPARE_WITH_TIMEOUT(statusPosts(project), 1, 5000);
        const int before = sentMessages(build);
        gitrepo::commit(folderOf(project), {{"app.txt", "корзина\n"}}, "cart");
        // No tick is run by hand after this. The end of the turn must by itself start the check
        // that finds the commit, reports it and wakes the agent.
        _maker.last()->play({AgentTurnDone{}});
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages(build), before + 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(statusPosts(project), 2, 5000);
        // The wake after progress is counted like any other, so the count is 1 and not 0.
        QCOMPARE(build.tick().wakes(), 1);
        QCOMPARE(build.coding().store().current()->messages.last().label, QStringLiteral("Сборка v2: продолжить"));
        // The check was started by the turn's end and nobody awaits it, so the test waits until it
        // is over before it stops the build.
        QTRY_VERIFY_WITH_TIMEOUT(!build.tick().checking(), 5000);
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A session whose context reached the limit is replaced by the version's next chat.
    void fullContextRotates()
    {
        // A limit of 1 is reached by the usage of 1000 played below. The setting outlives the
        // project, so it is put back before the test ends.
        QVERIFY(testenv::awaitVoid(_settings->setExpressContextK(1)));
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        CodingService &service = build.coding();
        _maker.last()->play({AgentUsage{1000}});
        endTurnQuietly(service);
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QCOMPARE(service.store().current()->title, QStringLiteral("Сборка v2 · 2"));
        // Session number 2 after two ticks shows that the chat was replaced once and not at each
        // tick.
        QCOMPARE(build.chats().sessionNumber(), 2);
        // The new session has seen nothing of the old one, so it must be given the full tick
        // message, and as its only message.
        QCOMPARE(_maker.last()->sent, QStringList{fullTick});
        QCOMPARE(service.store().current()->messages.last().label, QStringLiteral("Сборка v2: новая сессия"));
        QVERIFY(testenv::awaitVoid(_settings->setExpressContextK(250)));
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A 409 or 403 stops the build and leaves the report queued with no retry; another failure keeps
    // the build, shows the error and retries until the platform takes the report.
    void refusedReports_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("stops");

        // 409 and 403 lead to the same text and the same stop. The platform's detail follows a
        // fixed opening, as it does in the row for 500 with a different opening.
        QTest::newRow("409") << 409 << "Сборка остановлена на границе хода. Сверьте редакцию и исполнителя: Редакция устарела" << true;
        QTest::newRow("403") << 403 << "Сборка остановлена на границе хода. Сверьте редакцию и исполнителя: Редакция устарела" << true;
        QTest::newRow("500") << 500 << "Отчёт ожидает доставки: Редакция устарела" << false;
    }
    void refusedReports()
    {
        QFETCH(int, code);
        QFETCH(QString, error);
        QFETCH(bool, stops);
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        // One refusal is prepared, so in the 500 row the retry meets the fake platform's ordinary
        // answer and can succeed.
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/status", FakeReply(code, R"({"detail":"Редакция устарела"})"));
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QTRY_COMPARE_WITH_TIMEOUT(build.error(), error, 5000);
        QCOMPARE(build.running(), !stops);
        // A row for the user is journaled when the build stops. A failure that is retried leaves
        // no such row.
        QCOMPARE(ActionJournal::instance().pending(project.id, QStringLiteral("sync/report")), stops);
        if (stops) {
            QVERIFY(!build.reports().retryArmed());
            // The refused report stays in the queue and has been posted once: nothing is lost, and
            // nothing is sent again without a decision.
            QCOMPARE(testenv::offUi([&] { return build.receipt().delivery().pending(); }).size(), 1);
            QCOMPARE(statusPosts(project), 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(statusPosts(project), 2, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(testenv::offUi([&] { return build.receipt().delivery().pending(); }).isEmpty(), 5000);
            // Two posts with sequence number 1 in the last one: the retry sends the same queued
            // report and does not make a new one.
            QVERIFY(lastPosted(project)["status"]["seq"] == Json(1));
        }
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A finished result is reported only once HEAD holds it; a result the platform finds incomplete goes
    // back to the agent as blocked, with the reason in the answers file.
    void incompleteResultGoesBack()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        endTurnQuietly(build.coding()); // the row waits while the agent's turn runs
        const QString folder = folderOf(project);
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QTRY_COMPARE_WITH_TIMEOUT(statusPosts(project), 1, 5000);
        // Taken as a base for the counts and for the index below, so the reports of the finished
        // result can be told from the earlier one.
        const int posts = statusPosts(project);
        const Json done{{"version", 2}, {"state", "done"}, {"note", "всё готово"}, {"done", 2}, {"total", 2}};
        writeText(ExpressPaths::path(folder, QStringLiteral("PLAN.md")), "## Версия 2\n- [x] 1. Каталог\n- [x] 2. Корзина\n");
        // The line end is CRLF on purpose. The report must reach the platform unchanged, which the
        // comparison of report_md below checks.
        writeText(ExpressPaths::path(folder, QStringLiteral("REPORT.md")), "Готово: каталог и корзина.\r\n");
        writeStatus(project, done);
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        // The files say "done" but HEAD does not hold them yet, so nothing is posted. The stage
        // text and the git/finish row tell what the build is waiting for.
        QCOMPARE(statusPosts(project), posts);
        QCOMPARE(build.stage(), QStringLiteral("Жду коммит агента с итоговым планом, статусом и отчётом"));
        QVERIFY(ActionJournal::instance().pending(project.id, QStringLiteral("git/finish")));

        // Plan, status and report go into one commit, so HEAD goes from holding none of the new
        // result to holding all of it.
        gitrepo::must(folder, {"add", "-A"});
        gitrepo::must(folder, {"commit", "-q", "-m", "result"});
        // This refusal is meant for the finished report. The blocked report that follows it gets
        // the ordinary answer.
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/status",
                            FakeReply(422, R"({"detail":"Нет тестов корзины","code":"EXPRESS_INCOMPLETE"})"));
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        // Two more posts are expected: the finished result that is refused, then the blocked
        // status that replaces it.
        QTRY_COMPARE_WITH_TIMEOUT(statusPosts(project), posts + 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(build.error(), QStringLiteral("Нет тестов корзины"), 5000);
        QVERIFY(!build.running());
        QCOMPARE(build.stage(), QString());
        QVERIFY(!ActionJournal::instance().pending(project.id, QStringLiteral("git/finish")));
        // The index counts from zero, so at(posts) is the first request after the base. With one
        // earlier post it is the second request, the refused result.
        const Json first = _platform.requests("POST", statusPath(project)).at(posts).json();
        QCOMPARE(json::string(first, "report_md"), QStringLiteral("Готово: каталог и корзина.\r\n"));
        QCOMPARE(json::string(first["status"], "plan_md"), QStringLiteral("## Версия 2\n- [x] 1. Каталог\n- [x] 2. Корзина\n"));
        const Json blocked = lastPosted(project)["status"];
        QCOMPARE(json::string(blocked, "state"), QStringLiteral("blocked"));
        // The reason takes the place of the agent's note, and the agent's own words move to
        // agent_note so that they are kept.
        QCOMPARE(json::string(blocked, "note"), QStringLiteral("Нет тестов корзины"));
        QCOMPARE(json::string(blocked, "agent_note"), QStringLiteral("всё готово"));
        // An empty list has to be present, as a missing key would not equal it.
        QVERIFY(blocked["questions"] == Json::array());
        QCOMPARE(build.error(), QStringLiteral("Нет тестов корзины"));
        // The file in the project folder is rewritten as well, so the agent finds the blocked
        // state where it wrote "done".
        QCOMPARE(json::string(testenv::offUi([folder] { return ExpressPaths::readStatus(folder); }), "state"), QStringLiteral("blocked"));
        QVERIFY(testfiles::readAll(ExpressPaths::path(folder, QStringLiteral("answers.md"))).endsWith(QStringLiteral("\n- Исправить результат сборки: Нет тестов корзины\n")));
        // The refused result is remembered in the delivery state with its reason, apart from the
        // file that the agent can change.
        QCOMPARE(json::string(build.receipt().delivery().state()["rejected_result"], "reason"), QStringLiteral("Нет тестов корзины"));
        QVERIFY(ActionJournal::instance().pending(project.id, QStringLiteral("build/incomplete")));
        // The sent report leaves the queue on a worker once the platform took it.
        QTRY_VERIFY_WITH_TIMEOUT(testenv::offUi([&] { return build.receipt().delivery().pending(); }).isEmpty(), 5000);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A launch that waits for its confirmation sends "start" first; without a stored acknowledgement
    // nothing is delivered.
    void launchConfirmation()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        // With the build stopped, deliveries happen when the test calls retryReports(), so the
        // counts below belong to those calls.
        QVERIFY(testenv::awaitVoid(build.stop()));
        const ExpressDelivery delivery = build.receipt().delivery();
        // Puts the delivery into the state of a launch not yet confirmed and with no
        // acknowledgement to confirm it with.
        QVERIFY(testenv::awaitVoid(delivery.update(Json{{"phase", "launching"}, {"launch_ack", nullptr}})));
        QVERIFY(testenv::awaitVoid(delivery.enqueue(Json{{"version", 2}, {"state", "building"}}, QString())));
        QVERIFY(testenv::awaitVoid(build.reports().retryReports()));
        QCOMPARE(_platform.requestCount("POST", "/api/projects/*/express/versions/2/start"), 0);
        QCOMPARE(statusPosts(project), 0);

        // "p" is a made-up plan value. It needs only to come back unchanged in the confirmation.
        QVERIFY(testenv::awaitVoid(delivery.update(Json{{"launch_ack", Json{{"attempt_id", "a1"}, {"plan_sha", "p"}}}})));
        QVERIFY(testenv::awaitVoid(build.reports().retryReports()));
        const Json confirm = _platform.lastRequest("POST", "/api/projects/*/express/versions/2/start").json();
        // The request is the stored acknowledgement plus confirm_launch, compared as a whole, so
        // an extra key would fail.
        QVERIFY(confirm == (Json{{"attempt_id", "a1"}, {"plan_sha", "p"}, {"confirm_launch", true}}));
        // After the confirmation the phase moves to building and the acknowledgement is cleared,
        // and the same call goes on to deliver the waiting report.
        QCOMPARE(json::string(delivery.state(), "phase"), QStringLiteral("building"));
        QVERIFY(delivery.state()["launch_ack"].is_null());
        QCOMPARE(statusPosts(project), 1);
        QVERIFY(testenv::offUi([&] { return delivery.pending(); }).isEmpty());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Each reported commit is looked for on the remote branch as last fetched: missing, the journal asks
    // for its publication; found, the row goes.
    void publicationCheck()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QTRY_VERIFY_WITH_TIMEOUT(ActionJournal::instance().pending(project.id, QStringLiteral("git/publish")), 5000);
        const QList<Json> rows = ActionJournal::instance().local();
        // The journal is shared by all projects of the program, so the row is picked by its
        // project and its source together.
        const auto row = std::find_if(rows.begin(), rows.end(), [&project](const Json &r) {
            return json::string(r, "project") == project.id && json::string(r, "source") == QLatin1String("git/publish");
        });
        // Must come before the row is read, since end() cannot be dereferenced.
        QVERIFY(row != rows.end());
        QCOMPARE(json::string(*row, "detail"), QStringLiteral("Для другой машины нужен ") + head(project) + QStringLiteral(" в ветке main."));
        QVERIFY(json::object(*row, "checkpoint") == (Json{{"sha", json::str(head(project))}, {"branch", "main"}}));

        gitrepo::commit(folderOf(project), {{"app.txt", "магазин\n"}}, "first item");
        // Moves the local record of the remote branch to HEAD, as a fetch after a push would. No
        // remote is contacted, which fits a check that looks at the last fetched state.
        gitrepo::must(folderOf(project), {"update-ref", "refs/remotes/origin/main", "HEAD"});
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QTRY_VERIFY_WITH_TIMEOUT(!ActionJournal::instance().pending(project.id, QStringLiteral("git/publish")), 5000);
        // The commit that was checked last is remembered, and it must be the new one and not the
        // one that was missing before.
        QCOMPARE(build.reports().publicationChecked(), head(project));
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Reports go out in order, each removed once taken; when the attempt changes during a run the rest of
    // the old attempt's queue stays where it is.
    void attemptChangeEndsTheRun()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        QVERIFY(testenv::awaitVoid(build.stop()));
        const ExpressDelivery delivery = build.receipt().delivery();
        // "done" runs from 1 to 3 and serves as a label, so the order of the posts can be read
        // from their contents.
        for (int report = 1; report <= 3; ++report)
            QVERIFY(testenv::awaitVoid(delivery.enqueue(Json{{"version", 2}, {"state", "building"}, {"done", report}}, QString())));
        FakeReply slow(200, "{}");
        // Holds the second post open for 300 ms, which leaves time to change the attempt while the
        // run waits for its answer.
        slow.delayMs = 300;
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/status", FakeReply(200, "{}"));
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/status", slow);
        // Kept and not awaited, because the attempt has to change while this run is still going.
        auto delivering = build.reports().retryReports();
        // Two posts mean that the first report was taken and the second is on its way, the moment
        // the test needs.
        QTRY_COMPARE_WITH_TIMEOUT(statusPosts(project), 2, 5000);
        // Read before the change: the queue path follows the attempt, and afterwards the same call
        // would give the queue of a2.
        const QString oldQueue = delivery.queue();
        QVERIFY(testenv::awaitVoid(delivery.update(Json{{"attempt_id", "a2"}})));
        QVERIFY(testenv::awaitVoid(std::move(delivering)));
        // A second run under attempt a2 must not pick up the remaining report of a1 either, so the
        // count stays at 2.
        QVERIFY(testenv::awaitVoid(build.reports().retryReports()));
        QCOMPARE(statusPosts(project), 2);
        const QList<FakeRequest> posted = _platform.requests("POST", statusPath(project));
        QVERIFY(posted.at(0).json()["status"]["done"] == Json(1));
        QVERIFY(posted.at(1).json()["status"]["done"] == Json(2));
        // The file name is the sequence number padded with zeros to 16 digits. Files 1 and 2 are
        // gone, so the second report was removed although the attempt changed before its answer
        // came, and 3 was left alone.
        QCOMPARE(QDir(oldQueue).entryList({QStringLiteral("*.json")}, QDir::Files), QStringList{QStringLiteral("0000000000000003.json")});
        QVERIFY(testenv::offUi([&] { return delivery.pending(); }).isEmpty());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A report queued by a copy of the program that was killed before it could post goes out once.
    void queuedReportSurvivesAKill()
    {
        const Project project = freshProject();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Adds the variable to a copy of the current environment. The parent's own environment
        // stays as it is, so the parent remains a normal test run.
        environment.insert(QString::fromLatin1(queueChildVariable), folderOf(project));
        child.setProcessEnvironment(environment);
        // Starts this same test program with no arguments; the variable alone puts it into the
        // child role.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(30000));
        QByteArray said;
        // Output can arrive in pieces, so each read is added to what came before and the word is
        // looked for in the whole.
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("queued"), 60000);
        // The child gets no chance to finish anything, so whatever is delivered later must have
        // been on disk already.
        child.kill();
        QVERIFY(child.waitForFinished(30000));

        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build)); // the start delivers what was left before it prepares anew
        QCOMPARE(statusPosts(project), 1);
        // The marker commit proves that the single post is the child's report and not one made by
        // this launch.
        QCOMPARE(json::string(lastPosted(project)["status"], "commit_sha"), QStringLiteral("c1"));
        // Another delivery run finds nothing left, so the report went out exactly once.
        QVERIFY(testenv::awaitVoid(build.reports().retryReports()));
        QCOMPARE(statusPosts(project), 1);
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A denial is recognised when the text names a lock file and also says that access was denied.
    // Either one alone gives an empty result.
    void gitDenial_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("denial");

        const QString note = QStringLiteral("fatal: Unable to create '.git/index.lock': Permission denied");
        // The result joins the tick and the SHA-256 of the note with a slash. The same refusal in
        // another tick therefore gives a different value.
        QTest::newRow("lock and denial") << QByteArray(R"({"tick":"t7","note":"fatal: Unable to create '.git/index.lock': Permission denied"})")
                                         << "t7/" + QString::fromLatin1(QCryptographicHash::hash(note.toUtf8(), QCryptographicHash::Sha256).toHex());
        QTest::newRow("lock only") << QByteArray(R"({"tick":"t7","note":"index.lock exists"})") << QString();
        QTest::newRow("denial only") << QByteArray(R"({"tick":"t7","note":"Permission denied"})") << QString();
        // There is no tick, so nothing stands before the slash. The text is found in checks, and
        // the hash is taken over that list in its JSON form, brackets and quotes included.
        QTest::newRow("russian, in checks") << QByteArray(R"({"checks":["ORIG_HEAD.lock: Отказано в доступе"]})")
                                            << "/" + QString::fromLatin1(QCryptographicHash::hash(R"(["ORIG_HEAD.lock: Отказано в доступе"])",
                                                                                                  QCryptographicHash::Sha256)
                                                                             .toHex());
    }
    void gitDenial()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, denial);
        QCOMPARE(ExpressBuildReports::gitDenial(json::parse(status)), denial);
        // A status that is absent altogether is treated as no denial.
        QCOMPARE(ExpressBuildReports::gitDenial(std::nullopt), QString());
    }

    // Whether HEAD holds the result: line ends and trailing blank lines do not count, the status does.
    void matchesBuildResult_data()
    {
        // The rows vary what is asked for, while the committed files stay the same. A match needs
        // the report, the plan and the status to agree.
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("matches");

        const QByteArray status = R"({"version":2,"state":"done","note":"готово"})";
        // The commit holds the report with CRLF and this row gives it with LF, so it matches only
        // if line ends are levelled.
        QTest::newRow("same, CRLF report") << "Отчёт\n" << "## Версия 2\n- [x] 1. Каталог\n" << status << true;
        QTest::newRow("plan with more blank lines") << "Отчёт\r\n" << "## Версия 2\n- [x] 1. Каталог\n\n\n" << status << true;
        // The version as the text "2" equals the number 2, the order of keys does not matter, and
        // the added seq and commit_sha are ignored.
        QTest::newRow("added report keys") << "Отчёт\r\n" << "## Версия 2\n- [x] 1. Каталог\n"
                                           << QByteArray(R"({"state":"done","note":"готово","version":"2","seq":4,"commit_sha":"x"})") << true;
        QTest::newRow("other note") << "Отчёт\r\n" << "## Версия 2\n- [x] 1. Каталог\n" << QByteArray(R"({"version":2,"state":"done","note":"иное"})")
                                    << false;
        QTest::newRow("other report") << "Другой отчёт\n" << "## Версия 2\n- [x] 1. Каталог\n" << status << false;
        // A plan of nothing but blanks does not match, although the report and the status do.
        QTest::newRow("blank plan") << "Отчёт\n" << "  \n" << status << false;
    }
    void matchesBuildResult()
    {
        QFETCH(QString, report);
        QFETCH(QString, plan);
        QFETCH(QByteArray, status);
        QFETCH(bool, matches);
        // One repository serves all rows. The first row finds the id empty and builds it, and
        // later rows reuse it, which works because the rows only read from it.
        static Project project;
        if (project.id.isEmpty()) {
            project = freshProject();
            const QString folder = folderOf(project);
            writeText(folder + "/.trelk/express/status.json", R"({"version":2,"state":"done","note":"готово"})");
            // The plan also holds version 1, but the rows give the section of version 2 alone. The
            // comparison must therefore cut that section out of the committed file.
            writeText(folder + "/.trelk/express/PLAN.md", "## Версия 1\n- [x] 1. Старое\n## Версия 2\n- [x] 1. Каталог\n");
            writeText(folder + "/.trelk/express/REPORT.md", "Отчёт\r\n");
            gitrepo::must(folder, {"add", "-A"});
            gitrepo::must(folder, {"commit", "-q", "-m", "result"});
        }
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const QString at = head(project);
        // Results are read with the commit given by its id.
        QCOMPARE(*testenv::await(build.reports().matchesBuildResult(at, 2, *json::parse(status), report, plan, ".trelk/express/PLAN.md")), matches);
        // The name HEAD gives false in every row, also in those that match by id: the caller has
        // to pass a fixed commit and not a name that can move.
        QCOMPARE(*testenv::await(build.reports().matchesBuildResult("HEAD", 2, *json::parse(status), report, plan, ".trelk/express/PLAN.md")), false);
    }

    // The key binds to the byte: the platform forms the same text and hashes it.
    void taskQuestionKey_data()
    {
        // "form" is the exact text to be hashed: revision, tick, current item and question in a
        // JSON list with a comma and a space between them, and letters outside ASCII written as
        // they are.
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("form");

        QTest::newRow("plain") << "r1" << QByteArray(R"({"tick":"t1","current":"2"})") << "Какой цвет?"
                               << QByteArray("[\"r1\", \"t1\", \"2\", \"Какой цвет?\"]");
        // The tick stays a number and the missing current item becomes null. Quote, backslash,
        // newline, tab and the control character are escaped, while the slash and é are not.
        QTest::newRow("escapes") << "r1" << QByteArray(R"({"tick":5})") << "a\"b\\c\nd\te\u0001/é"
                                 << QByteArray("[\"r1\", 5, null, \"a\\\"b\\\\c\\nd\\te\\u0001/é\"]");
        // An empty revision is written as an empty text and not as null, while a null tick stays
        // null. The emoji is kept as its own bytes and not turned into escapes.
        QTest::newRow("no revision, emoji") << "" << QByteArray(R"({"tick":null,"current":"1"})") << "🙂 ок"
                                            << QByteArray("[\"\", null, \"1\", \"🙂 ок\"]");
    }
    void taskQuestionKey()
    {
        QFETCH(QString, revision);
        QFETCH(QByteArray, status);
        QFETCH(QString, text);
        QFETCH(QByteArray, form);
        QCOMPARE(ExpressBuildQuestions::taskQuestionKey(revision, *json::parse(status), text),
                 QString::fromLatin1(QCryptographicHash::hash(form, QCryptographicHash::Sha256).toHex()));
    }

    // A blocked agent's question: the record loads, the answer goes to the platform and into answers.md
    // with its marker, and the agent is woken; a 409 reloads instead; an answer given on the platform is
    // written once; two answers at once are both kept.
    void answeringQuestions()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        endTurnQuietly(build.coding());
        // The second question holds only blanks and is dropped, so the three entries give the two
        // questions expected after the tick.
        const Json status{{"version", 2}, {"state", "blocked"}, {"tick", "t1"}, {"current", "2"},
                          {"questions", Json::array({Json{{"text", "Какой цвет?"}}, Json{{"text", "   "}}, Json{{"text", "Какой шрифт?"}}})}};
        // The keys are computed in the same way as the build does it, so the platform's records
        // below can be matched to the questions in the status file.
        const QString colour = ExpressBuildQuestions::taskQuestionKey("r1", status, "Какой цвет?");
        const QString font = ExpressBuildQuestions::taskQuestionKey("r1", status, "Какой шрифт?");
        const QString questionsPath = "/api/projects/" + project.id + "/express/versions/2/questions";
        Json rows = Json::array({Json{{"key", colour.toStdString()}, {"revision", "r1"}, {"attempt_id", "a1"}, {"text", "Какой цвет?"}},
                                 Json{{"key", font.toStdString()}, {"revision", "r1"}, {"attempt_id", "a1"}, {"text", "Какой шрифт?"}},
                                 Json{{"key", "old"}, {"revision", "r0"}, {"attempt_id", "a1"}, {"text", "Старый вопрос"}, {"answer", "нет"}}});
        _platform.replyJson("GET", questionsPath, 200, Json{{"items", rows}, {"supports_building_questions", true}});
        _platform.replyJson("POST", questionsPath, 200, Json::object());
        writeStatus(project, status);
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QCOMPARE(build.questions().questions().size(), 2);
        // The tick shows the questions at once, but their records are loaded afterwards. Answering
        // becomes possible when the record with the matching key has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(build.questions().canAnswer("Какой цвет?"), 5000);
        QCOMPARE(build.questions().taskQuestions().size(), size_t(2)); // the other revision's record is left out

        // Somebody has answered already: the test expects one reload of the records and no entry
        // for "Inter" in the answers file.
        _platform.replyOnce("POST", questionsPath, FakeReply(409, R"({"detail":"уже отвечен"})"));
        const int loads = _platform.requestCount("GET", questionsPath);
        QVERIFY(testenv::awaitVoid(build.questions().answer("Какой шрифт?", "Inter")));
        QCOMPARE(_platform.requestCount("GET", questionsPath), loads + 1);
        const QString answers = ExpressPaths::path(folderOf(project), "answers.md");
        QVERIFY(!testfiles::readAll(answers).contains("Inter"));

        // Taken before the first answer, as one wake message is expected for both questions
        // together and not one for each.
        const int before = sentMessages(build);
        QVERIFY(testenv::awaitVoid(build.questions().answer("Какой цвет?", "  синий  ")));
        const Json sent = _platform.lastRequest("POST", questionsPath).json();
        // The blanks around the answer are cut off before it is sent, so "  синий  " arrives as
        // "синий" and is written to the file in the same form.
        QVERIFY(sent == (Json{{"attempt_id", "a1"}, {"revision", "r1"}, {"key", colour.toStdString()}, {"answer", "синий"}}));
        QVERIFY2(testfiles::readAll(answers).contains(" — Какой цвет?\n  → синий\n<!-- answer:" + colour + " -->\n"), qPrintable(testfiles::readAll(answers)));
        // The answered question leaves the list at once and the other one still waits.
        QCOMPARE(build.questions().questions().size(), 1);
        QVERIFY(!build.questions().answering("Какой цвет?"));

        // The platform holds an answer to the other question: written once, and the last answer wakes the agent.
        rows[1]["answer"] = "Inter";
        _platform.replyJson("GET", questionsPath, 200, Json{{"items", rows}, {"supports_building_questions", true}});
        QVERIFY(testenv::awaitVoid(build.questions().refreshTaskQuestions()));
        // The second refresh brings the same answer again. The marker must still occur once, so an
        // answer that is already written is recognised.
        QVERIFY(testenv::awaitVoid(build.questions().refreshTaskQuestions()));
        QCOMPARE(testfiles::readAll(answers).count("<!-- answer:" + font + " -->"), 1);
        QVERIFY(build.questions().questions().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages(build), before + 1, 5000);

        // Two answers written at once are both kept.
        auto first = build.questions()._appendAnswer("Первый?", "да", "k1");
        auto second = build.questions()._appendAnswer("Второй?", "нет", "k2");
        QVERIFY(testenv::awaitVoid(std::move(first)));
        QVERIFY(testenv::awaitVoid(std::move(second)));
        QVERIFY(testfiles::readAll(answers).contains("<!-- answer:k1 -->") && testfiles::readAll(answers).contains("<!-- answer:k2 -->"));
        // A marked entry is replaced in its place when its answer changes.
        QVERIFY(testenv::awaitVoid(build.questions()._appendAnswer("Первый?", "нет, позже", "k1")));
        QCOMPARE(testfiles::readAll(answers).count("<!-- answer:k1 -->"), 1);
        QVERIFY(testfiles::readAll(answers).contains("→ нет, позже\n<!-- answer:k1 -->\n"));
        QVERIFY(testfiles::readAll(answers).indexOf("k1") < testfiles::readAll(answers).indexOf("k2"));
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // An answer that holds a markdown list is found by its own marker: reloads write nothing again, and a
    // changed answer replaces exactly its entry.
    void listAnswersAreWrittenOnce()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const QString answers = ExpressPaths::path(folderOf(project), QStringLiteral("answers.md"));
        // Entries in the answers file are list items themselves, so lines of this answer look like
        // the beginning of further entries. Only the marker tells where the entry belongs.
        const QString list = QStringLiteral("- красный\n- синий\n  - тёмный");
        // Writes the same two answers three times, as repeated reloads would. Each text and each
        // marker must be found once afterwards.
        for (int reload = 0; reload < 3; ++reload) {
            QVERIFY(testenv::awaitVoid(build.questions()._appendAnswer(QStringLiteral("Цвета?"), list, QStringLiteral("k1")), 30000));
            QVERIFY(testenv::awaitVoid(build.questions()._appendAnswer(QStringLiteral("Шрифт?"), QStringLiteral("- Inter"), QStringLiteral("k2")), 30000));
        }
        const QString once = testfiles::readAll(answers);
        QCOMPARE(once.count(QStringLiteral("- красный")), 1);
        QCOMPARE(once.count(QStringLiteral("<!-- answer:k1 -->")), 1);
        QCOMPARE(once.count(QStringLiteral("- Inter")), 1);
        QVERIFY2(once.endsWith(QStringLiteral(" — Шрифт?\n  → - Inter\n<!-- answer:k2 -->\n")), qPrintable(once));

        QVERIFY(testenv::awaitVoid(build.questions()._appendAnswer(QStringLiteral("Цвета?"), QStringLiteral("- зелёный"), QStringLiteral("k1")), 30000));
        const QString changed = testfiles::readAll(answers);
        // The last line of the old answer is checked as well as the first, since a replacement
        // that took the answer's own list items for other entries would leave them behind.
        QVERIFY2(!changed.contains(QStringLiteral("красный")) && !changed.contains(QStringLiteral("тёмный")), qPrintable(changed));
        // The new entry must be followed directly by the start of the next one, so no line of the
        // old answer is left between them.
        QVERIFY(changed.contains(QStringLiteral(" — Цвета?\n  → - зелёный\n<!-- answer:k1 -->\n- ")));
        QVERIFY(changed.endsWith(QStringLiteral(" — Шрифт?\n  → - Inter\n<!-- answer:k2 -->\n")));
        QCOMPARE(changed.count(QStringLiteral("<!-- answer:")), 2);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The answers file is the program's own writing: a link in place of it or of its folder is never
    // written through, and a refused file is never replaced by a lone entry.
    void answersNeverThroughLinks_data()
    {
        QTest::addColumn<bool>("folderLink");
        QTest::newRow("the file") << false;
        QTest::newRow("its folder") << true;
    }

    // Whether the write is refused or not is left open for a link. What counts is that nothing
    // changes outside the project folder.
    void answersNeverThroughLinks()
    {
        QFETCH(bool, folderLink);
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        const QString answers = ExpressPaths::path(folderOf(project), QStringLiteral("answers.md"));
        QString outsideFolder;
        QString outsideFile;
        if (folderLink) {
            // The link takes the place of the folder itself, so the answers path leads outside
            // although its last part is an ordinary name.
            outsideFolder = hostile::plantFolderLink(QFileInfo(answers).absolutePath());
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(answers).absolutePath()));
            // Here the folder is real and the answers file alone is a link to an existing file
            // with known contents.
            outsideFile = hostile::outsideTarget(QFileInfo(answers).absolutePath());
            QVERIFY(QFile::link(outsideFile, answers));
        }
        try {
            testenv::awaitVoid(build.questions()._appendAnswer(QStringLiteral("Цвет?"), QStringLiteral("синий"), QStringLiteral("k1")), 30000);
        } catch (const FileError &) {
            // Refused: the right answer too.
        }
        // Hidden entries are listed too, so a temporary file left in the outside folder would also
        // fail the test.
        if (folderLink)
            QCOMPARE(QDir(outsideFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        else
            QCOMPARE(testfiles::readAll(outsideFile), QStringLiteral("outside the folder\n"));

        // An answers file past its cap stays whole.
        if (!folderLink) {
            // Clears the path, whether the link is still there or a file has replaced it, so that
            // the oversized file can be put in its place.
            QFile::remove(answers);
            const hostile::Planted planted = hostile::plant(hostile::Shape::overCap, answers, files::capOf(files::Cap::answers));
            // For a file past its cap the refusal is required, unlike for the links above: an
            // accepted write could only have worked without the full contents.
            QVERIFY_THROWS_EXCEPTION(FileError, testenv::awaitVoid(build.questions()._appendAnswer(QStringLiteral("Шрифт?"), QStringLiteral("Inter"), QStringLiteral("k2")), 30000));
            // The planted file is one byte over the cap, and it must keep that size after the
            // refusal.
            QCOMPARE(QFileInfo(answers).size(), files::capOf(files::Cap::answers) + 1);
        }
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A new attempt makes earlier work stale and the next tick progress; the task sets the mode and a
    // branch git takes as a branch name.
    void installAppliesTheTask()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        QVERIFY(!build.tick().lastHead().isEmpty());
        QVERIFY(testenv::awaitVoid(build.stop()));
        // The team as the build's mode asks for it, and no lanes made.
        class ModeTeam : public ExpressLanesTeam {
        public:
            // Records each mode the build asks for, in order, so the sequence of calls can be
            // compared at the end.
            void setTeam(ExpressBuild &, bool team) override { modes << team; }
            QList<bool> modes;
        };
        auto recording = std::make_unique<ModeTeam>();
        // The reference is taken before the recorder is moved into the build. It stays valid while
        // the build owns the team, so it must not be used after useTeam(nullptr).
        const QList<bool> &teams = recording->modes;
        build.mode().useTeam(std::move(recording));

        const int generation = build.generation();
        // The attempt is a1 again, so the generation and the remembered HEAD stay, while the new
        // branch name is taken over.
        QVERIFY(testenv::awaitVoid(build.launch()._install(buildTask("building", "a1", "feat/shop"))));
        QCOMPARE(build.generation(), generation);
        QVERIFY(!build.tick().lastHead().isEmpty());
        QCOMPARE(build.branch(), QStringLiteral("feat/shop"));

        // A different attempt, with a branch that starts with a dash. Git does not take such a
        // branch name, so the earlier feat/shop has to stay.
        Json team = buildTask("building", "a2", "-evil");
        team["agents"] = 3;
        team["lane_prompt"] = "Дорожка";
        // The hash is computed from the same text as lane_prompt, so the task's list of hashes
        // agrees with the prompt it carries.
        team["hashes"][".trelk/express/LANE.md"] = testfiles::sha256Hex("Дорожка");
        QVERIFY(testenv::awaitVoid(build.launch()._install(team)));
        QCOMPARE(build.generation(), generation + 1);
        // The new attempt clears the remembered HEAD and status text, so the next tick finds both
        // changed and counts as progress.
        QVERIFY(build.tick().lastHead().isEmpty() && build.tick().lastStatusText().isEmpty());
        QCOMPARE(build.mode().agents(), qint64(3));
        QVERIFY(build.mode().team());
        QCOMPARE(build.branch(), QStringLiteral("feat/shop"));

        // Attempt a2 again, so the generation does not rise a second time. Two dots in a row are
        // not allowed in a git branch name, and this task goes back to working without a team.
        QVERIFY(testenv::awaitVoid(build.launch()._install(buildTask("building", "a2", "a..b"))));
        QCOMPARE(build.generation(), generation + 1);
        QCOMPARE(build.branch(), QStringLiteral("feat/shop"));
        QVERIFY(!build.mode().team());
        // Three installs give three calls: no team, team, no team. This is compared before the
        // team is removed, as the list lives inside it.
        QCOMPARE(teams, (QList<bool>{false, true, false}));
        build.mode().useTeam(nullptr);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included here, after the class.
TRELK_TEST_MAIN(TestExpressBuild)
#include "test_express_build.moc"

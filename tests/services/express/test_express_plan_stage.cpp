/*
 * Drives an ExpressBuild through its plan stage and start-up paths against a fake platform and a
 * scripted agent, then checks what reached each side. Test data goes in through canned HTTP
 * replies, the prepared task and files in the project folder; results are read back from the
 * recorded requests, the prompts the session received, the build's receipt, the action journal and
 * Git. A planning prompt makes the scripted agent write PLAN.md at the moment of sending, and the
 * test then ends the turn by hand, so a test must set the folder and the write flag before it
 * starts a build. Much of the work finishes asynchronously, which is why many checks wait with a
 * timeout instead of comparing at once.
 */
#include "express_build_fixture.h"
#include "off_ui.h"

#include "services/agents/agent_processes.h"
#include "services/express/action_journal.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_plan_repair.h"
#include "core/detached.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// A plan with the heading of version 2, one open task and its check command. Requests are compared
// with these bytes exactly, and reviewOncePerDraft appends "2. [ ] ..." lines to it, so the text
// has to end with a newline.
const QByteArray stagePlan = "## Версия 2\n1. [ ] Каталог\n   проверка: npm test\n";

const char *const stageRepair = R"j({"kind":"baseline_contracts","line":3,"before":"Контракты исходной версии: api.yaml (см. пояснение)",
    "replacement":["Контракты исходной версии: api.yaml","> Исходная запись о контрактах — api.yaml (см. пояснение)"]})j";

QString stageInstruction(const QString &tail = {})
{
    return QStringLiteral(
               "Составь план версии 2 по .trelk/express/BUILD.md. Сохрани план с номерами и командами проверок в .trelk/express/PLAN.md. "
               "В .trelk/express/environment.json укажи development_os, development_abi, target_os и target_abi списками строк, например "
               "\"target_os\":[\"windows\"], \"target_abi\":[\"amd64\"]. Укажи tools (имя программы → требуемая подстрока версии, пустая "
               "для любой), target, external_test_environment и test_endpoints (список согласованных адресов готовности тестового контура "
               "без секретов). Сверь ОС, порты и доступы с интервью. Сохрани изменения плана по инструкции и закончи ход. Реализация "
               "начнётся отдельной командой пользователя.")
           + tail;
}

// Runs an operation that is expected to refuse and turns the outcome into a string for QCOMPARE:
// the message of the ExpressBuildException, "no end" if the wait did not see it finish, or a null
// string if it went through. An exception of another type is not caught here and reaches the test.
template<typename Call>
QString stageRefusal(Call call)
{
    try {
        // The call is made inside the try block, so a refusal thrown before the first suspension
        // is caught in the same way as one that surfaces while waiting.
        if (!testenv::awaitVoid(call()))
            return QStringLiteral("no end");
    } catch (const ExpressBuildException &refusal) {
        return refusal.message();
    }
    return QString();
}

} // namespace

// The plan stage, messages to the agent and plan changes, and the build's start-up paths beside them.
class TestExpressPlanStage : public ExpressBuildTest {
    Q_OBJECT

    // The agent writes the plan in its planning turn while this is set.
    bool _writesPlan = false;
    // Read through planPath() when a prompt is sent, not when the hook is installed, so it must
    // name the current project's folder before the build can send its planning prompt.
    QString _planFolder;

    // Resolved through ExpressPaths, so the scripted agent writes to the place the folder's layout
    // prescribes and no test hard-codes a directory.
    QString planPath() const { return ExpressPaths::path(_planFolder, QStringLiteral("PLAN.md")); }
    static QString versionPath(const Project &project, const QString &rest)
    {
        // The version number is fixed at 2, the one the prepared tasks and the canned replies use.
        // Replies are registered with a wildcard for the project, while this path names one
        // project, so counts taken with it leave out the requests of other projects.
        return "/api/projects/" + project.id + "/express/versions/2/" + rest;
    }
    int startPosts(const Project &project) const { return _platform.requestCount("POST", versionPath(project, "start")); }
    int checks(const Project &project) const { return _platform.requestCount("POST", versionPath(project, "plan-check")); }
    Json receiptOf(ExpressBuild &build) const { return build.receipt().delivery().state(); }

    // A build of version 2 whose kit asks for a plan; with `planned` the agent's turn wrote one and it
    // awaits approval.
    ExpressBuild &planningBuild(const Project &project, bool planned)
    {
        // Folder and flag are set before start(), because start() sends the planning prompt and
        // the session's onSend hook writes the plan during that send. Set afterwards, they would
        // leave the turn without a plan.
        _planFolder = folderOf(project);
        _writesPlan = planned;
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        // Failures here only print a warning: QVERIFY returns from the enclosing function without
        // a value, which a helper returning a reference can't do. The caller's own checks then
        // fail, and the warning tells why.
        if (!testenv::await(build.launch().start(1, false, 2, AgentTune{"codex", "", ""})).value_or(false))
            qWarning() << "plan start failed:" << build.error();
        // Ends the agent's turn. The build judges the result asynchronously, so the helper waits
        // until the planning phase is over; callers may then rely on awaitingPlanApproval()
        // reflecting this turn.
        _maker.last()->play({AgentTurnDone{}});
        if (!QTest::qWaitFor([&build] { return !build.phase().planning(); }, 5000))
            qWarning() << "the planning turn was not judged";
        return build;
    }
    // The agent's turn ends; the test runs the tick itself.
    void endTurn(ExpressBuild &build) { endTurnQuietly(build.coding()); }

    // A field of the journal's attempt: the journal's own while it holds the attempt, else the one last
    // sent to the platform, since a finished attempt is dropped once the platform has it.
    QString attemptField(qint64 id, const char *field) const
    {
        // The journal is asked first because it holds the newest state of an unfinished attempt.
        // The recorded posts serve only once the journal has let the attempt go.
        const Json held = ActionJournal::instance().attempt(id);
        if (!held.is_null())
            return json::string(held, field);
        QString sent;
        // The loop doesn't stop at the first match, so the last post about the attempt wins: after
        // "started" and then "succeeded" were sent, the result is "succeeded". The "started" field
        // of the posted body is what identifies the attempt. Without a match the result is a null
        // string.
        for (const FakeRequest &request : _platform.requests("POST", QStringLiteral("/api/projects/*/express/action-attempts")))
            if (json::integer(request.json(), "started") == id)
                sent = json::string(request.json(), field);
        return sent;
    }

private Q_SLOTS:
    // If this check fails, Qt Test runs none of the test functions, so they may rely on the shared
    // set-up.
    void initTestCase() { QVERIFY(setUpOnce()); }

    // Qt Test calls this before each test function and before each data row, so a row that
    // replaces the session hook or a canned reply doesn't affect the next one.
    void init()
    {
        setUpEach();
        _writesPlan = false;
        // The hook equips a session as it is made: it gets a fixed thread id and a reaction to
        // prompts. The inner lambda reads _writesPlan at the time of each send, which lets
        // planTurns leave the first turn without a plan and have the second one write it, in the
        // same session.
        _maker.prepare = [this](ScriptedSession &session, CodingSession &made) {
            made.threadId = [] { return QStringLiteral("thread-1"); };
            session.onSend = [this](const QString &text) {
                // Only the planning prompt writes the file. Other messages, such as the chat
                // question in planWhileTheAgentWorks or the first build instruction after an
                // approval, leave PLAN.md alone.
                if (_writesPlan && text.startsWith(QStringLiteral("Составь план")))
                    writeText(planPath(), stagePlan);
            };
        };
        // The default task is in the planning phase. A test that needs a confirmed build, another
        // branch or another revision assigns its own task before it starts the build.
        _prepared = buildTask("planning");
        // These replies stay in force for the whole test. A test can register the same route again
        // to replace one, or use replyOnce for a single different answer, after which the standing
        // reply applies again.
        _platform.replyJson("POST", "/api/projects/*/express/versions/2/plan-check", 200, Json{{"valid", true}, {"message", "план годен"}});
        _platform.replyJson("POST", "/api/projects/*/repo/build-access", 200, Json{{"branch", "main"}});
        _platform.replyJson("POST", "/api/projects/*/express/action-attempts", 200, Json::object());
    }

    // The limits are reached through a static accessor and so outlive a test. Qt Test calls
    // cleanup() after a failed test too, so changed limits don't leak into the next one.
    void cleanup() { CodingService::limits() = {}; }

    // The planning turn: the instruction, a turn that wrote no plan, then one (with the team's feedback)
    // that did, whose draft goes to the check; the journal's attempt is judged on the outcome.
    void planTurns()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        _planFolder = folderOf(project);
        // await() yields an optional, and the fallback is chosen so that a missing value fails the
        // check: value_or(false) where success is expected, value_or(true) where a refusal is.
        QVERIFY(testenv::await(build.launch().start(1, false, 2, AgentTune{"codex", "", ""})).value_or(false));
        QVERIFY(build.phase().planning() && !build.running());
        // In the folder's layout: the kit of a plan stage keeps its documents under docs/express.
        QCOMPARE(_maker.last()->sent, QStringList{ExpressPaths::taskText(folderOf(project), stageInstruction())});
        QVERIFY(_maker.last()->sent.first().startsWith(QStringLiteral("Составь план версии 2 по docs/express/BUILD.md. ")));
        QCOMPARE(build.coding().store().current()->messages.last().label, QStringLiteral("Составить план v2"));
        // A second request for a plan is turned down while the first planning turn is still
        // running.
        QCOMPARE(testenv::await(build.plan().planPrepared()).value_or(true), false);

        // The test opens the attempt itself and hands its id to the build. Recording it while the
        // turn runs decides nothing yet, so the outcome is still "started"; it is settled when the
        // turn has ended and PLAN.md has been looked at.
        const std::optional<qint64> failedAttempt = ActionJournal::instance().beginAttempt(project.id, 2, QStringLiteral("plan"), "plan");
        build.plan().recordPlanResult(failedAttempt, 2);
        QCOMPARE(attemptField(*failedAttempt, "outcome"), QStringLiteral("started"));
        endTurn(build);
        QTRY_VERIFY_WITH_TIMEOUT(!build.phase().planning(), 5000);
        QCOMPARE(build.error(), QStringLiteral("Агент закончил ход, но не сохранил раздел «Версия 2» с задачами в PLAN.md. Посмотрите ответ в "
                                               "чате или повторите подготовку."));
        // A failed attempt stays pending under its source, so it can still be offered for a retry.
        // The successful attempt further down clears the same entry.
        QVERIFY(ActionJournal::instance().pending(project.id, QStringLiteral("plan")));
        QCOMPARE(attemptField(*failedAttempt, "outcome"), QStringLiteral("failed"));
        QCOMPARE(attemptField(*failedAttempt, "reason"), QStringLiteral("plan_failed"));
        QVERIFY(!build.plan().awaitingPlanApproval());

        // A lane, or an empty text, gets no plan request.
        QCOMPARE(testenv::await(build.changes().say(QStringLiteral("x"), QStringLiteral("ui"))).value_or(true), false);
        QCOMPARE(build.error(), QStringLiteral("Проверьте план и нажмите «Начать сборку»."));
        // Has to be switched on before say(), since the file is written during the send.
        _writesPlan = true;
        // The surrounding spaces are trimmed: the prompt ends with "Уточнение команды к плану:
        // Добавь поиск". During planning a team message doesn't go out on its own but repeats the
        // whole planning instruction with the message as its tail.
        QVERIFY(testenv::await(build.changes().say(QStringLiteral("  Добавь поиск  "))).value_or(false));
        QCOMPARE(_maker.last()->sent.last(),
                 ExpressPaths::taskText(folderOf(project), stageInstruction(QStringLiteral("\nУточнение команды к плану: Добавь поиск"))));
        const std::optional<qint64> attempt = ActionJournal::instance().beginAttempt(project.id, 2, QStringLiteral("plan"), "plan");
        build.plan().recordPlanResult(attempt, 2);
        endTurn(build);
        QTRY_VERIFY_WITH_TIMEOUT(!build.phase().planning(), 5000);
        QCOMPARE(build.error(), QString());
        QVERIFY(build.plan().awaitingPlanApproval() && build.plan().hasPlanningTask());
        // The outcome is written once the review of the plan has started, which a loaded machine delays.
        QTRY_COMPARE_WITH_TIMEOUT(attemptField(*attempt, "outcome"), QStringLiteral("succeeded"), 5000);
        QVERIFY(!ActionJournal::instance().pending(project.id, QStringLiteral("plan")));
        // Once the platform has the finished attempt the journal lets it go; what was sent says how it ended.
        QTRY_VERIFY_WITH_TIMEOUT(ActionJournal::instance().attempt(*attempt).is_null(), 5000);
        QCOMPARE(attemptField(*attempt, "outcome"), QStringLiteral("succeeded"));
        QTRY_VERIFY_WITH_TIMEOUT(build.plan().planReview().has_value(), 5000);
        QVERIFY(build.plan().planReview()->valid());
        QCOMPARE(build.plan().planReview()->message(), QStringLiteral("план годен"));
        // The whole body is compared, so an added or renamed field fails the test as well.
        // Revision and attempt come from the prepared task, and plan_md is the file's text, byte
        // for byte.
        const Json sent = _platform.lastRequest("POST", versionPath(project, "plan-check")).json();
        QVERIFY(sent == (Json{{"revision", "r1"}, {"attempt_id", "a1"}, {"device_id", json::str(_settings->deviceId())}, {"plan_md", stagePlan.toStdString()}}));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A planning request while the agent works names the chat of that turn and sends nothing.
    void planWhileTheAgentWorks()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        _planFolder = folderOf(project);
        QVERIFY(testenv::await(build.launch().start(1, false, 2, AgentTune{"codex", "", ""})).value_or(false));
        // The judgement of the first turn is left out: the turn still runs when the build forgets it.
        QVERIFY(testenv::awaitVoid(build.stop()));
        QTRY_VERIFY_WITH_TIMEOUT(!build.phase().planning(), 5000);
        // The message goes straight to the chat session, past the build. The agent is now busy
        // although the build is not in its planning phase, so the refusal below has to come from
        // the state of the session and not from the phase.
        QVERIFY(testenv::await(build.coding().chatSession().send(QStringLiteral("Что нового?"))).value_or(false));
        QVERIFY(build.coding().chatSession().busy());
        // Taken after the chat message, so that the comparisons below detect a prompt sent by
        // either of the refused requests.
        const int sends = int(_maker.last()->sent.size());
        QCOMPARE(testenv::await(build.plan().planPrepared()).value_or(true), false);
        QCOMPARE(build.error(), QStringLiteral("Агент занят в чате «Сборка v2». Дождитесь конца хода и повторите подготовку."));
        QCOMPARE(_maker.last()->sent.size(), sends);
        // The same busy agent is reported differently here: planPrepared() names the chat to wait
        // for, while say() only tells that the agent is composing a plan.
        QCOMPARE(testenv::await(build.changes().say(QStringLiteral("Добавь поиск"))).value_or(true), false);
        QCOMPARE(build.error(), QStringLiteral("Агент составляет план"));
        QCOMPARE(_maker.last()->sent.size(), sends);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Each draft goes to the check once; an edit makes a new draft whose old review is not shown; a 404
    // ends the checks of that draft, another failure lets the next call check again.
    void reviewOncePerDraft()
    {
        const Project project = freshProject();
        ExpressBuild &build = planningBuild(project, true);
        // The first check is made by the build itself once the planning turn is over. The explicit
        // reviewPlan() below finds a review for the same text and sends nothing, so the count
        // stays at 1.
        QTRY_COMPARE_WITH_TIMEOUT(checks(project), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(build.plan().planReview().has_value(), 5000);
        QVERIFY(testenv::awaitVoid(build.plan().reviewPlan()));
        QCOMPARE(checks(project), 1);

        writeText(planPath(), stagePlan + "2. [ ] Корзина\n");
        // The build sees the edit once it has read the plan again, on a worker.
        QVERIFY(testenv::await(build.plan().refreshPlan()).has_value());
        QVERIFY(!build.plan().planReview());
        // The 404 is registered for one request only. If the second reviewPlan() did send a check,
        // it would get the standing valid reply, and both the count of 2 and the missing review
        // would show it.
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/plan-check", FakeReply(404, R"({"detail":"Not Found"})"));
        QVERIFY(testenv::awaitVoid(build.plan().reviewPlan()));
        QVERIFY(testenv::awaitVoid(build.plan().reviewPlan()));
        QCOMPARE(checks(project), 2);
        QVERIFY(!build.plan().planReview());

        // A different text is a new draft, so the 404 of the previous one no longer holds back the
        // check. The count goes from 2 to 3 with the 500 reply and, as that failure isn't
        // remembered as final, to 4 with the next call.
        writeText(planPath(), stagePlan + "2. [ ] Поиск\n");
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/plan-check", FakeReply(500, R"({"detail":"сбой"})"));
        QVERIFY(testenv::awaitVoid(build.plan().reviewPlan()));
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/plan-check", FakeReply::json(200, Json{{"message", "без valid"}}));
        QVERIFY(testenv::awaitVoid(build.plan().reviewPlan()));
        QCOMPARE(checks(project), 4);
        QVERIFY(!build.plan().planReview()); // a reply without a boolean "valid" is no review
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The approval: environment, branch, local plan commit, "start", the first instruction and its
    // confirmation; a second approval meanwhile is refused.
    void approvalStartsTheBuild()
    {
        // The task names the branch "dev", so the later change to "main" can be told apart from a
        // value that was there from the beginning.
        _prepared = buildTask("planning", "a1", "dev");
        const Project project = freshProject();
        ExpressBuild &build = planningBuild(project, true);
        QVERIFY(build.plan().awaitingPlanApproval());
        QCOMPARE(build.branch(), QStringLiteral("dev"));
        // The first approval is kept unfinished on purpose. The second call is made while it is
        // under way and must return false without disturbing it; only then is the first one
        // awaited.
        auto approving = build.plan().approvePlan();
        QCOMPARE(testenv::await(build.plan().approvePlan()).value_or(true), false);
        QVERIFY2(testenv::await(std::move(approving)).value_or(false), qPrintable(build.error()));

        const QString commit = head(project);
        // With an empty format, git show prints just the names of the files in the commit. gitPath
        // gives the plan's path as Git lists it for this folder's layout.
        QVERIFY(gitrepo::must(folderOf(project), {"show", "--name-only", "--format=", "HEAD"}).split('\n').contains(ExpressPaths::gitPath(folderOf(project), "PLAN.md")));
        const QList<FakeRequest> starts = _platform.requests("POST", versionPath(project, "start"));
        // "start" is posted twice with the same data: first with confirm_launch false, then with
        // true once the agent has taken the instruction. The "no agent took it" row of
        // approvalRefusals shows the case where the second post is never made.
        QCOMPARE(starts.size(), 2);
        const Json ack{{"attempt_id", "a1"}, {"device_id", json::str(_settings->deviceId())}, {"revision", "r1"},
                       {"plan_md", stagePlan.toStdString()}, {"plan_sha", json::str(commit)}};
        Json first = ack;
        first["confirm_launch"] = false;
        Json second = ack;
        second["confirm_launch"] = true;
        QVERIFY(starts.at(0).json() == first);
        QVERIFY(starts.at(1).json() == second);
        // After the confirmation the receipt has moved on to "building" and holds no launch
        // acknowledgement any more, while the commit of the approved plan stays recorded.
        const Json receipt = receiptOf(build);
        QCOMPARE(json::string(receipt, "phase"), QStringLiteral("building"));
        QVERIFY(receipt["launch_ack"].is_null());
        QCOMPARE(json::string(receipt, "plan_sha"), commit);
        // This test writes no environment.json, and the receipt still records Git with the version
        // text it reported.
        QVERIFY(json::string(receipt["environment"]["tools"], "git").startsWith(QStringLiteral("git version")));
        QCOMPARE(json::string(receipt["environment"], "abi"), QStringLiteral("windows_x64"));
        QVERIFY(build.running() && build.tick().armed() && !build.phase().approving() && !build.launch().confirmSet());
        QCOMPARE(build.stage(), QString());
        QCOMPARE(build.branch(), QStringLiteral("main")); // "start" named none: the publication branch
        QCOMPARE(_maker.last()->sent.last(), ExpressPaths::taskText(folderOf(project), fullTick));
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Approvals that end before the build starts, each with what it leaves behind.
    void approvalRefusals_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("phase");
        // The number of "start" posts expected. It separates approvals that fail on this machine
        // (0) from those where the platform was asked (1).
        QTest::addColumn<int>("starts");

        // The file written for this row lists an OS but no development_abi, which is why the
        // message shows empty brackets for the architecture.
        QTest::newRow("environment") << "environment" << "Для разработки нужны ОС [linux] и архитектура []. Эта машина: windows, windows_x64."
                                     << "planning" << 0;
        QTest::newRow("tool name") << "tool name"
                                   << "Не удалось проверить среду сборки. Проверьте настройки в environment.json и повторите запуск.\n"
                                      "Имя инструмента: git status"
                                   << "planning" << 0;
        QTest::newRow("repair after a change") << "repair" << "План изменился после проверки. Обновите Экспресс и проверьте правку заново."
                                               << "planning" << 0;
        // The detail of the 409 reply becomes the error text as it is. The platform was asked
        // once, and the receipt stays in "planning", so the plan can be approved again.
        QTest::newRow("start refused") << "refused" << "Редакция устарела" << "planning" << 1;
        // The platform accepted the first "start", but no session could take the instruction. The
        // receipt therefore stays in "launching" and no confirmation is sent. The error column is
        // empty because the text comes from the coding service; the test only requires that there
        // is one.
        QTest::newRow("no agent took it") << "undelivered" << "" << "launching" << 1;
    }
    void approvalRefusals()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(QString, phase);
        QFETCH(int, starts);
        const Project project = freshProject();
        ExpressBuild &build = planningBuild(project, true);
        // Waiting for the build's own check first keeps it from running alongside the approval,
        // and gives each row the same starting point: a draft that was found valid.
        QTRY_VERIFY_WITH_TIMEOUT(build.plan().planReview().has_value(), 5000);
        const QString environment = ExpressPaths::path(folderOf(project), QStringLiteral("environment.json"));
        std::optional<ExpressPlanRepair> repair;
        if (fault == QLatin1String("environment"))
            writeText(environment, R"({"development_os": ["linux"]})");
        if (fault == QLatin1String("tool name"))
            writeText(environment, R"({"tools": {"git status": null}})");
        if (fault == QLatin1String("repair"))
            repair = ExpressPlanRepair::parse(*json::parse(stageRepair));
        if (fault == QLatin1String("refused"))
            _platform.replyOnce("POST", "/api/projects/*/express/versions/2/start", FakeReply(409, R"({"detail":"Редакция устарела"})"));
        if (fault == QLatin1String("undelivered")) {
            // The live session is stopped first, so the approval has to open a new one, and the
            // replaced hook makes that one fail to start. init() installs the usual hook again
            // before the next row.
            QVERIFY(testenv::awaitVoid(build.coding().chatSession().stop()));
            _maker.prepare = [](ScriptedSession &session, CodingSession &) { session.failStart = true; };
        }
        QCOMPARE(testenv::await(build.plan().approvePlan(repair)).value_or(true), false);
        if (fault == QLatin1String("undelivered"))
            QVERIFY2(!build.error().isEmpty(), "the coding service's failure is the error");
        else
            QCOMPARE(build.error(), error);
        QCOMPARE(json::string(receiptOf(build), "phase"), phase);
        QVERIFY(!receiptOf(build).contains("launch_ack") || receiptOf(build)["launch_ack"].is_null());
        QCOMPARE(startPosts(project), starts);
        QVERIFY(!build.running() && !build.tick().armed() && !build.phase().approving());
        // Only the two environment faults leave an entry to retry in the journal. A plan that
        // changed, a refusal by the platform and an undelivered instruction are reported through
        // the error alone.
        QCOMPARE(ActionJournal::instance().pending(project.id, QStringLiteral("environment/start-build")),
                 fault == QLatin1String("environment") || fault == QLatin1String("tool name"));
        if (fault == QLatin1String("environment")) {
            // The journal is one shared instance, so the row is looked up by project and source
            // instead of by its position in the list.
            const QList<Json> rows = ActionJournal::instance().local();
            const auto row = std::find_if(rows.begin(), rows.end(), [&project](const Json &r) {
                return json::string(r, "project") == project.id && json::string(r, "source") == QLatin1String("environment/start-build");
            });
            QVERIFY(row != rows.end());
            const Json facts = json::object(*row, "environment");
            QCOMPARE(json::string(facts, "code"), QStringLiteral("unsupported_host"));
            QCOMPARE(json::string(facts, "tool"), QString());
            QCOMPARE(json::string(facts, "os"), QStringLiteral("windows"));
            QCOMPARE(json::string(*row, "title"), QStringLiteral("Проверка среды сборки не пройдена"));
        }
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // An offered repair is checked again, applied to the plan file and committed with the plan.
    void approvalAppliesTheRepair()
    {
        const QByteArray plan = "## Версия 2\n1. [ ] Каталог\nКонтракты исходной версии: api.yaml (см. пояснение)\n";
        const Json review{{"valid", false}, {"message", "контракты"}, {"repair", *json::parse(stageRepair)}};
        // This reply replaces the default one for the rest of the test. The check of the first
        // draft and the check during the approval therefore return the same invalid review with
        // the same repair.
        _platform.replyJson("POST", "/api/projects/*/express/versions/2/plan-check", 200, review);
        const Project project = freshProject();
        ExpressBuild &build = planningBuild(project, true);
        // The build checks the agent's draft by itself first; the edit comes after that check.
        QTRY_COMPARE_WITH_TIMEOUT(checks(project), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(build.plan().planReview().has_value(), 5000);
        writeText(planPath(), plan);
        QVERIFY(testenv::awaitVoid(build.plan().reviewPlan()));
        QVERIFY(build.plan().planReview() && !build.plan().planReview()->valid() && build.plan().planReview()->repair());
        // The review says the plan is invalid, and the approval still goes through, because the
        // offered repair is handed in with it.
        QVERIFY2(testenv::await(build.plan().approvePlan(build.plan().planReview()->repair())).value_or(false), qPrintable(build.error()));
        // One line has become two: the plan had three lines and now has four, and the note that
        // stood in brackets has moved into a quoted line. The file, the commit and the "start"
        // request must all carry this same text.
        const QString repaired = QStringLiteral("## Версия 2\n1. [ ] Каталог\nКонтракты исходной версии: api.yaml\n"
                                                "> Исходная запись о контрактах — api.yaml (см. пояснение)\n");
        QCOMPARE(testfiles::readAll(planPath()), repaired);
        QCOMPARE(gitrepo::must(folderOf(project), {"show", "HEAD:" + ExpressPaths::gitPath(folderOf(project), "PLAN.md")}), repaired);
        // The three checks are the agent's draft after its turn, the edited text in reviewPlan(),
        // and that text again during the approval.
        QCOMPARE(checks(project), 3); // the draft is checked again before its repair
        QCOMPARE(json::string(_platform.requests("POST", versionPath(project, "start")).at(0).json(), "plan_md"), repaired);
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // In "launching" without a local plan commit the platform's revision gives the commit and the
    // pinned plan text that the acknowledgement carries.
    void launchingTakesThePlatformsPin()
    {
        const Project project = freshProject();
        ExpressBuild &build = planningBuild(project, true);
        // The plan is committed by the test, not by the build, so HEAD exists as a commit the
        // platform can name while the receipt knows nothing of it.
        gitrepo::must(folderOf(project), {"add", "-A"});
        gitrepo::must(folderOf(project), {"commit", "-q", "-m", "plan"});
        const QString pinned = head(project);
        // The phase is forced in the receipt to reproduce an interrupted launch: the platform
        // regards the plan as approved, but no local plan commit was recorded.
        QVERIFY(testenv::awaitVoid(build.receipt().delivery().update(Json{{"phase", "launching"}})));
        // The plan text differs from the PLAN.md in the folder on purpose. The comparison of
        // plan_md below can only succeed if the text was taken from this reply.
        _platform.replyJson("GET", versionPath(project, "revisions/r1"), 200, Json{{"plan_sha", json::str(pinned)}, {"plan_md", "закреплённый план"}});
        QVERIFY2(testenv::await(build.plan().approvePlan()).value_or(false), qPrintable(build.error()));
        const Json sent = _platform.requests("POST", versionPath(project, "start")).at(0).json();
        QCOMPARE(json::string(sent, "plan_sha"), pinned);
        QCOMPARE(json::string(sent, "plan_md"), QStringLiteral("закреплённый план"));
        // An unchanged HEAD shows that the approval reused the pinned commit and made no new one.
        QCOMPARE(head(project), pinned);
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A plan text in the platform's version data wins, even for version 3, which is not this
    // build's. Without one, the text in the receipt is used, but only if both number and revision
    // match the build: 2 with r1 gives it, while 2 with r2 and 3 with r1 give an empty string.
    void acceptedPlan()
    {
        const Project project = freshProject();
        ExpressBuild &build = planningBuild(project, false);
        QVERIFY(testenv::awaitVoid(build.receipt().delivery().update(Json{{"plan_md", "принятый"}})));
        QCOMPARE(build.plan().acceptedPlan(Json{{"accepted_plan_md", "с платформы"}, {"number", 3}}), QStringLiteral("с платформы"));
        QCOMPARE(build.plan().acceptedPlan(Json{{"number", 2}, {"revision", "r1"}}), QStringLiteral("принятый"));
        QCOMPARE(build.plan().acceptedPlan(Json{{"number", 2}, {"revision", "r2"}}), QString());
        QCOMPARE(build.plan().acceptedPlan(Json{{"number", 3}, {"revision", "r1"}}), QString());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Team messages: refused while the launch waits or a turn runs; an empty one restarts a stopped
    // build without a journal entry; a text goes into answers.md and to the agent.
    void teamMessages()
    {
        _prepared = buildTask("building");
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        const QString answers = ExpressPaths::path(folderOf(project), QStringLiteral("answers.md"));
        // launch() leaves the agent's first turn running, so the message is refused until
        // endTurn() below.
        QCOMPARE(testenv::await(build.changes().say(QStringLiteral("Добавь поиск"))).value_or(true), false);
        QCOMPARE(build.error(), QStringLiteral("Агент сейчас работает — дождитесь конца хода"));
        endTurn(build);
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::await(build.changes().say(QString())).value_or(false));
        QVERIFY(build.running() && build.tick().armed());
        QCOMPARE(build.coding().store().current()->messages.last().label, QStringLiteral("Сборка v2: продолжить"));
        QCOMPARE(_maker.last()->sent.last(), fullTick);
        QVERIFY(!QFileInfo::exists(answers));
        endTurn(build);
        QVERIFY(testenv::await(build.changes().say(QStringLiteral(" Добавь поиск "))).value_or(false));
        QCOMPARE(build.coding().store().current()->messages.last().label, QStringLiteral("Вы: Добавь поиск"));
        // Only the end of the file is compared, since the entry starts with text that this test
        // doesn't fix. The message is stored trimmed and indented under its heading line.
        QVERIFY2(testfiles::readAll(answers).endsWith(QStringLiteral(" — Сообщение команды\n  → Добавь поиск\n")), qPrintable(testfiles::readAll(answers)));
        endTurn(build);

        // The agent is idle here and the build was not stopped, so the launching phase alone
        // accounts for the refusal that follows.
        QVERIFY(testenv::awaitVoid(build.receipt().delivery().update(Json{{"phase", "launching"}})));
        QCOMPARE(testenv::await(build.changes().say(QStringLiteral("ещё"))).value_or(true), false);
        QCOMPARE(build.error(), QStringLiteral("Дождитесь подтверждения запуска или повторите запуск утверждённого плана."));
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // A one-off request needs a confirmed build and an idle agent and leaves the tick alone; the lanes'
    // instruction at the context limit moves to the version's next chat.
    void requestsAndInstructions()
    {
        const Project project = freshProject();
        ExpressBuild &planned = planningBuild(project, false);
        QCOMPARE(testenv::await(planned.changes().askAgent(QStringLiteral("Перенеси порт"), QStringLiteral("Порт"))).value_or(true), false);
        QCOMPARE(planned.error(), QStringLiteral("Сначала утвердите план сборки."));
        QCOMPARE(testenv::await(planned.changes().instruct(QStringLiteral("Дорожка готова"), QStringLiteral("Команда"))).value_or(true), false);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));

        // The second half needs a build past its approval, so it takes a project of its own with a
        // task in "building"; the first project is closed beforehand.
        _prepared = buildTask("building");
        const Project other = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(other);
        QVERIFY(launch(build));
        QCOMPARE(testenv::await(build.changes().askAgent(QStringLiteral("Перенеси порт"), QStringLiteral("Порт"))).value_or(true), false);
        QCOMPARE(build.error(), QStringLiteral("Агент сейчас работает — дождитесь конца хода и повторите"));
        endTurn(build);
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::await(build.changes().askAgent(QStringLiteral("Перенеси порт, см. .trelk/express/BUILD.md"), QStringLiteral("Порт"))).value_or(false));
        QCOMPARE(build.coding().store().current()->messages.last().label, QStringLiteral("Порт"));
        // The request was sent to a stopped build and must not wake it: neither the running state
        // nor the timer comes back.
        QVERIFY(!build.running() && !build.tick().armed());

        // Lowers the limit to 1 thousand tokens, so that the 1000 tokens reported in the next turn
        // reach it. The following instruction then opens a second chat, "Сборка v2 · 2".
        QVERIFY(testenv::awaitVoid(_settings->setExpressContextK(1)));
        QVERIFY(testenv::awaitVoid(build.launch().resume(2)));
        QVERIFY(build.running());
        _maker.last()->play({AgentUsage{1000}});
        endTurn(build);
        QVERIFY(testenv::await(build.changes().instruct(QStringLiteral("Дорожка готова"), QStringLiteral("Команда"))).value_or(false));
        QCOMPARE(build.coding().store().current()->title, QStringLiteral("Сборка v2 · 2"));
        // The list holds this one message, which shows that the instruction went to a newly made
        // session and not to the full one.
        QCOMPARE(_maker.last()->sent, QStringList{QStringLiteral("Дорожка готова")});
        QVERIFY(testenv::awaitVoid(_settings->setExpressContextK(250)));
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(other.id)));
    }

    // A decision to apply waits in the receipt for the end of the turn; the same decision again is
    // taken, another refused; "defer" for that turn drops it; applied, the new kit asks for a new plan.
    void planChangeDecisions()
    {
        _prepared = buildTask("building");
        // The platform answers the decision with a whole new task: revision r2, back in
        // "planning". Taking it over is what ends the build and asks the agent for another plan.
        Json changed = buildTask("planning");
        changed["revision"] = "r2";
        _platform.replyJson("POST", "/api/projects/*/express/versions/2/changes/t1/decide", 200, Json{{"task", changed}});
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        const QString device = _settings->deviceId();
        const QString decide = versionPath(project, "changes/t1/decide");

        // The arguments are turn, disposition, affected tasks, reason, attempt and revision, as
        // the stored change below shows. Here only the revision is wrong: r0 against the build's
        // r1.
        QCOMPARE(stageRefusal([&] { return build.changes().decideChange("t1", "apply", {"1"}, "поиск", "a1", "r0"); }),
                 QStringLiteral("Изменились редакция или машина сборки. Обновите проект."));
        QVERIFY(testenv::awaitVoid(build.changes().decideChange("t1", "apply", {"1", "2"}, "поиск", "a1", "r1")));
        QVERIFY(build.changes().queuedChange()); // the turn still runs
        QCOMPARE(_platform.requestCount("POST", decide), 0);
        // An identical decision is accepted without an error, so a repeated click does no harm.
        QVERIFY(testenv::awaitVoid(build.changes().decideChange("t1", "apply", {"1", "2"}, "поиск", "a1", "r1")));
        // The comparison is by order as well: tasks 2 and 1 are a different decision from the
        // queued 1 and 2, and it is refused until the first is applied or dropped.
        QCOMPARE(stageRefusal([&] { return build.changes().decideChange("t1", "apply", {"2", "1"}, "поиск", "a1", "r1"); }),
                 QStringLiteral("Дождитесь применения предыдущего уточнения или снимите его с ожидания."));
        // Unlike "apply", a deferral doesn't wait for the end of the turn. It is posted at once
        // and takes the queued decision for the same turn with it.
        QVERIFY(testenv::awaitVoid(build.changes().decideChange("t1", "defer", {"1"}, "позже", "a1", "r1")));
        QVERIFY(!build.changes().queuedChange());
        QCOMPARE(json::string(_platform.lastRequest("POST", decide).json(), "disposition"), QStringLiteral("defer"));

        QVERIFY(testenv::awaitVoid(build.changes().decideChange("t1", "apply", {"1"}, "поиск", "a1", "r1")));
        // Copied while it is still queued, because applying the change removes it from the receipt
        // and the posted body is compared with it afterwards.
        const Json queued = *build.changes().queuedChange();
        QVERIFY(queued == (Json{{"turn_id", "t1"},
                                {"data", Json{{"attempt_id", "a1"}, {"device_id", json::str(device)}, {"revision", "r1"}, {"disposition", "apply"},
                                              {"affected_tasks", Json::array({"1"})}, {"reason", "поиск"}}}}));
        QVERIFY(build.changes().waitingForChange());
        endTurn(build);
        // The end of the turn may have set off a check of its own. Waiting for it keeps the
        // explicit check() below from overlapping with it.
        QTRY_VERIFY_WITH_TIMEOUT(!build.tick().checking(), 5000);
        QVERIFY(testenv::awaitVoid(build.tick().check())); // the turn boundary
        QTRY_VERIFY_WITH_TIMEOUT(!build.phase().applyingChange(), 5000);
        QVERIFY2(!build.changes().queuedChange(), qPrintable(build.error()));
        // The posted body is the queued data plus one field, the HEAD commit, which is added when
        // the change is applied and not when it is queued.
        Json applied = queued["data"];
        applied["source_sha"] = json::str(head(project));
        QVERIFY(_platform.lastRequest("POST", decide).json() == applied);
        QCOMPARE(build.receipt().activeRevision(), QStringLiteral("r2"));
        QCOMPARE(json::string(receiptOf(build), "phase"), QStringLiteral("planning"));
        QVERIFY(!build.running() && !build.tick().armed());
        QVERIFY(build.phase().planning());
        // The change is over while the planning turn it asked for goes on.
        QCOMPARE(build.phase().now(), ExpressPhase::planning);
        QVERIFY(_maker.last()->sent.last().startsWith(QStringLiteral("Составь план версии 2")));
        QVERIFY(!ActionJournal::instance().pending(project.id, QStringLiteral("change/apply")));
        // The new planning turn is still running. Closing the project ends it, and the phase must
        // then return to resting.
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
        QTRY_COMPARE_WITH_TIMEOUT(build.phase().now(), ExpressPhase::resting, 5000);
    }

    // A plan change on a version whose platform commit lags behind HEAD reports the local state first;
    // a failed application stays queued with its journal row, and the row's retry tells why.
    void planChangeReportsFirst()
    {
        _prepared = buildTask("building");
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        endTurn(build);
        QVERIFY(testenv::awaitVoid(build.tick().check()));
        // Waits until the earlier reports have been delivered, so that none of them is counted as
        // the one the plan change causes. The queue is read off the UI thread through offUi.
        QTRY_VERIFY_WITH_TIMEOUT(testenv::offUi([&] { return build.receipt().delivery().pending(); }).isEmpty(), 5000);
        QVERIFY(testenv::awaitVoid(build.stop()));
        writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"done", 1}});
        // The platform's commit is forty letters "a", which can't equal the folder's HEAD; that
        // difference is what makes a report necessary before the change.
        _platform.replyJson("GET", "/api/projects/*/express", 200,
                            Json{{"version", Json{{"number", 2}, {"revision", "r1"}, {"attempt_id", "a1"}, {"plan_sha", std::string(40, 'a')}}}});
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/plan-change", FakeReply(500, R"({"detail":"сбой платформы"})"));
        // The turn id is empty, so the change goes to "plan-change". A change with a turn id, like
        // t1 in planChangeDecisions, goes to that turn's "decide" address instead.
        const Json change{{"turn_id", ""}, {"data", Json{{"attempt_id", "a1"}, {"disposition", "apply"}}}};
        // The change is written straight into the receipt, as though it had been queued earlier,
        // so the retry can be tested without a decision first.
        QVERIFY(testenv::awaitVoid(build.receipt().delivery().update(Json{{"queued_change", change}})));
        const int reports = _platform.requestCount("POST", versionPath(project, "status"));
        QCOMPARE(stageRefusal([&] { return build.changes().retryQueuedChange(); }), QStringLiteral("сбой платформы"));
        QVERIFY(build.changes().queuedChange());
        QVERIFY(ActionJournal::instance().pending(project.id, QStringLiteral("change/apply")));
        const QList<FakeRequest> all = _platform.requests();
        // Each index ends up at the last matching request. With exactly one new status report, the
        // test proves the order: that report was sent before the plan change.
        qsizetype reportAt = -1;
        qsizetype changeAt = -1;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i).path.endsWith(QStringLiteral("/status")))
                reportAt = i;
            if (all.at(i).path.endsWith(QStringLiteral("/plan-change")))
                changeAt = i;
        }
        QCOMPARE(_platform.requestCount("POST", versionPath(project, "status")), reports + 1);
        QVERIFY(reportAt >= 0 && changeAt > reportAt);
        QCOMPARE(json::string(_platform.lastRequest("POST", versionPath(project, "status")).json()["status"], "commit_sha"), head(project));

        // Cancelling has to clear both places, the queue in the receipt and the pending journal
        // entry; otherwise a retry would be offered for a change that no longer exists.
        QVERIFY(testenv::awaitVoid(build.changes().cancelQueuedChange()));
        QVERIFY(!build.changes().queuedChange());
        QVERIFY(!ActionJournal::instance().pending(project.id, QStringLiteral("change/apply")));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Closing the project's tab while a plan request is under way ends it: planning is not left set, and
    // the next request goes out.
    void closedTabEndsThePlanRequest()
    {
        const Project project = freshProject();
        ExpressBuild &build = planningBuild(project, false);
        QVERIFY(!build.phase().planning() && !build.running());
        // The request is deliberately left unfinished. The phase is already planning when the call
        // returns, so the tab is closed in the middle of it.
        auto asking = build.plan().planPrepared();
        QVERIFY(build.phase().planning());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
        (void)testenv::await(std::move(asking), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!build.phase().planning(), 5000);

        // A request whose turn runs when the tab closes ends with the engine too.
        _writesPlan = true;
        QVERIFY(testenv::await(build.plan().planPrepared(), 30000).value_or(false));
        QVERIFY(build.phase().planning());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
        QTRY_VERIFY_WITH_TIMEOUT(!build.phase().planning(), 5000);
        QCOMPARE(build.phase().now(), ExpressPhase::resting);
    }

    // A plan change that the platform accepts while the project's tab closes leaves the queue, and the
    // build is not left applying it.
    void closedTabDropsAnAcceptedChange()
    {
        _prepared = buildTask("building");
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        endTurn(build);
        QVERIFY(testenv::awaitVoid(build.stop()));
        Json changed = buildTask("planning");
        changed["revision"] = "r2";
        const QString id = project.id;
        // The tab starts closing when the request arrives, and the reply follows 300 ms later, so
        // the acceptance reaches a build whose project is being closed. The closing runs detached
        // because the handler has to return its reply. Id and task are captured by value, which
        // keeps the handler independent of this function's locals.
        _platform.handle("POST", "/api/projects/*/express/versions/2/plan-change", [id, changed](const FakeRequest &) {
            runDetached(CodingRegistry::closeProject(id), "closing the tab");
            return FakeReply::json(200, Json{{"task", changed}}).withDelay(300);
        });
        const Json change{{"turn_id", ""}, {"data", Json{{"attempt_id", "a1"}, {"disposition", "apply"}}}};
        QVERIFY(testenv::awaitVoid(build.receipt().delivery().update(Json{{"queued_change", change}})));
        try {
            testenv::awaitVoid(build.changes().retryQueuedChange(), 30000);
        } catch (const std::exception &) {
            // Whether the retry reports the closed tab is not what this test is about.
        }
        // The platform has accepted the change, so it must not be sent a second time, whatever the
        // closing tab did to the first call.
        QCOMPARE(_platform.requestCount("POST", versionPath(project, "plan-change")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!build.phase().applyingChange(), 5000);
        QCOMPARE(build.phase().now(), ExpressPhase::resting);
        QVERIFY(!build.changes().queuedChange());
        QVERIFY(!ActionJournal::instance().pending(project.id, QStringLiteral("change/apply")));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Resume wakes a running build of the same version and leaves another version alone; take-over and
    // reconciliation check HEAD before they prepare.
    void resumeTakeOverAndReconcile()
    {
        _prepared = buildTask("building");
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        endTurn(build);
        const int messages = int(_maker.last()->sent.size());
        // Version 3 is not the one being built, so no message goes out and the build stays on
        // version 2.
        QVERIFY(testenv::awaitVoid(build.launch().resume(3)));
        QCOMPARE(_maker.last()->sent.size(), messages);
        QCOMPARE(build.version(), qint64(2));
        QVERIFY(testenv::awaitVoid(build.launch().resume(2)));
        QCOMPARE(_maker.last()->sent.size(), messages + 1);
        QCOMPARE(build.coding().store().current()->messages.last().label, QStringLiteral("Сборка v2: продолжить"));

        // The commit is the right one, but the build is still running, and that alone is enough
        // for a refusal. The same arguments succeed below once the build has been stopped.
        QCOMPARE(stageRefusal([&] { return build.launch().takeOver(2, "t-1", head(project)); }),
                 QStringLiteral("Получите опубликованную точку восстановления в свободную папку."));
        endTurn(build);
        QVERIFY(testenv::awaitVoid(build.stop()));
        // Now the build is stopped and only the commit is wrong. The message names the commit to
        // unpack, here forty letters "b".
        QCOMPARE(stageRefusal([&] { return build.launch().takeOver(2, "t-1", std::string(40, 'b').c_str()); }),
                 QStringLiteral("В разделе «Файлы» разверните коммит ") + QString(40, QLatin1Char('b')) + QStringLiteral("."));
        QVERIFY(testenv::awaitVoid(build.launch().takeOver(2, "t-1", head(project))));
        const Json taken = _platform.lastRequest("POST", versionPath(project, "prepare")).json();
        QVERIFY(taken == (Json{{"device_id", json::str(_settings->deviceId())}, {"takeover_attempt_id", "t-1"},
                               {"source_sha", json::str(head(project))}, {"agents", 0}}));
        QVERIFY(build.running());
        endTurn(build);
        QVERIFY(testenv::awaitVoid(build.stop()));

        // The code in the 409 reply makes this more than an ordinary failure: start() returns
        // false, and the detail is kept as the reconcile message, which stays until a
        // reconciliation succeeds.
        _platform.replyOnce("POST", "/api/projects/*/express/versions/2/prepare",
                            FakeReply(409, R"({"detail":"Сверьте старый проект","code":"EXPRESS_RECONCILE"})"));
        QCOMPARE(testenv::await(build.launch().start(1, false, 2, AgentTune{"codex", "", ""})).value_or(true), false);
        QCOMPARE(build.launch().reconcileMessage(), QStringLiteral("Сверьте старый проект"));
        // HEAD moves after the platform asked for the reconciliation, so the confirmation would
        // refer to a different commit and is refused. The hard reset below brings back the earlier
        // commit, and the same call then passes.
        gitrepo::commit(folderOf(project), {{"moved.txt", "новое\n"}}, "moved");
        QCOMPARE(stageRefusal([&] { return build.launch().reconcileLegacy(); }), QStringLiteral("Рабочий коммит изменился. Повторите сверку старого проекта."));
        gitrepo::must(folderOf(project), {"reset", "-q", "--hard", "HEAD~1"});
        QVERIFY(testenv::awaitVoid(build.launch().reconcileLegacy()));
        // The confirmation is another "prepare" request, this time with legacy_reconciled set, and
        // it starts the build right away.
        QVERIFY(json::boolean(_platform.lastRequest("POST", versionPath(project, "prepare")).json(), "legacy_reconciled"));
        QVERIFY(build.running());
        QVERIFY(build.launch().reconcileMessage().isEmpty());
        QVERIFY(testenv::awaitVoid(ExpressBuildRegistry::stopAll()));
        QVERIFY(!build.running() && !build.tick().armed());
        QVERIFY(ExpressBuildRegistry::workingNow().filter(QStringLiteral("Магазин")).isEmpty());
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Another agent working in the folder stops the start before the platform hears of it; stopping it
    // clears the list and the error.
    void foreignAgentStopsTheStart()
    {
        const Project project = freshProject();
        QProcess other;
        // A real process is needed, because the test later checks that it was ended. It runs for
        // 300 seconds, far longer than the test, so it can't finish by itself in between.
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        other.start(sleep, {QStringLiteral("300")});
        QVERIFY(other.waitForStarted(10000));
        // Registering the process as an agent in this folder is what makes start() notice it; a
        // plain process there would not be connected with the project.
        QVERIFY(testenv::awaitVoid(AgentProcesses::started(other.processId(), sleep, folderOf(project))));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QCOMPARE(testenv::await(build.launch().start(1, false, 2, AgentTune{"codex", "", ""})).value_or(true), false);
        QVERIFY(build.error().startsWith(QStringLiteral("В папке проекта уже работает агент (процесс ") + QString::number(other.processId())
                                         + QStringLiteral("): две сессии")));
        QCOMPARE(build.launch().foreignAgents(), QList<qint64>{other.processId()});
        QCOMPARE(_platform.requestCount("POST", versionPath(project, "prepare")), 0);
        QVERIFY(testenv::awaitVoid(build.launch().stopForeign()));
        QVERIFY(build.launch().foreignAgents().isEmpty());
        QCOMPARE(build.error(), QString());
        // QProcess learns of the exit through the event loop, so the state has to be awaited and
        // not read at once.
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 10000);
    }

    // A clarification goes to the version's interview only while the version and revision are the build's.
    void clarification()
    {
        const Project project = freshProject();
        ExpressBuild &build = planningBuild(project, false);
        // The platform's current version matches the build in number and revision, and it also
        // names the interview session to write to.
        _platform.replyJson("GET", "/api/projects/*/express", 200,
                            Json{{"version", Json{{"number", 2}, {"revision", "r1"}, {"interview_session_id", "s9"}}}});
        const QString messages = "/api/projects/" + project.id + "/interview/messages";
        _platform.replyJson("POST", messages, 200, Json::object());
        // A null string means that the call was neither refused nor left unfinished.
        QCOMPARE(stageRefusal([&] { return build.questions().submitClarification(QStringLiteral("Нужен тёмный режим")); }), QString());
        QCOMPARE(_platform.requestCount("POST", messages), 1);
        const FakeRequest posted = _platform.lastRequest("POST", messages);
        QVERIFY(posted.json() == (Json{{"text", "Нужен тёмный режим"}}));
        QCOMPARE(posted.query().queryItemValue(QStringLiteral("interview")), QStringLiteral("s9"));
        // Only the revision changes, from r1 to r0. The next clarification must be refused, and
        // the count of posts stays at 1.
        _platform.replyJson("GET", "/api/projects/*/express", 200,
                            Json{{"version", Json{{"number", 2}, {"revision", "r0"}, {"interview_session_id", "s9"}}}});
        QCOMPARE(stageRefusal([&] { return build.questions().submitClarification(QStringLiteral("ещё")); }),
                 QStringLiteral("Редакция изменилась. Обновите проект и выберите нужную версию."));
        QCOMPARE(_platform.requestCount("POST", messages), 1);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it is included
// below, after the declaration it needs.
TRELK_TEST_MAIN(TestExpressPlanStage)
#include "test_express_plan_stage.moc"

#include "express_build_fixture.h"
#include "off_ui.h"

#include "core/json.h"
#include "services/agents/agent_resume.h"
#include "services/express/action_journal.h"
#include "services/express/express_build_exception.h"

#include <QTest>

namespace {

// A continuation of the main agent's chat after a usage limit, due now.
ContinuationPtr limitsContinuation(const Project &project, const QString &chat, Json checkpoint)
{
    auto continuation = std::make_shared<AgentContinuation>();
    continuation->project = project.id;
    continuation->chat = chat;
    continuation->agent = QStringLiteral("codex");
    continuation->at = QDateTime::currentDateTimeUtc();
    continuation->created = continuation->at;
    continuation->checkpoint = std::move(checkpoint);
    return continuation;
}

} // namespace

// Usage limits and failed turns: the checkpoints that tie a continuation or a retry to one moment of
// the build, the answer before a continuation goes out, and the user's retry of a failed turn.
class TestExpressBuildLimits : public ExpressBuildTest {
    Q_OBJECT

    // The platform shows version 2 as this machine's build of revision r1, attempt a1.
    void platformShows(const char *state = "building", const char *attempt = "a1")
    {
        _platform.replyJson("GET", "/api/projects/*/express", 200,
                            Json{{"version", Json{{"number", 2}, {"revision", "r1"}, {"attempt_id", attempt}, {"state", state},
                                                  {"device_id", _settings->deviceId().toStdString()}}}});
    }
    int answerOf(ExpressBuild &build, const ContinuationPtr &continuation)
    {
        return int(testenv::await(build.usageLimits().prepareLimitContinuation(continuation), 30000).value_or(ResumeDelivery::wait));
    }
    // The receipt with one field changed.
    void changeReceipt(ExpressBuild &build, const char *key, const Json &value)
    {
        Json receipt = build.receipt().delivery().state();
        receipt[key] = value;
        testenv::offUi([&] { ExpressDelivery::write(build.receipt().delivery().receipt(), receipt); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(setUpOnce());
        QVERIFY(testenv::awaitVoid(_settings->setAutoContinueLimits(true)));
    }

    void init()
    {
        setUpEach();
        platformShows();
        AgentResume::instance().reset();
        AgentResume::instance().useSettings(_settings);
    }

    void cleanup() { AgentResume::instance().reset(); }

    // Both checkpoints read the receipt and a fresh status file; the limit checkpoint is empty once
    // the version is done, so no continuation is scheduled after the agent finished.
    void checkpoints()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"current", 3}});
        const Json retry = testenv::await(build.usageLimits().retryCheckpoint(QString())).value();
        QCOMPARE(QString::fromUtf8(json::dump(retry)), QStringLiteral(R"({"attempt_id":"a1","revision":"r1","retry_after":null,"task":"3"})"));
        const Json limit = testenv::await(build.usageLimits().limitCheckpoint(QString())).value();
        QVERIFY(limit["version"] == Json(2));
        QCOMPARE(json::string(limit, "phase"), QStringLiteral("building"));
        QCOMPARE(json::string(limit, "device"), _settings->deviceId());
        QCOMPARE(json::string(limit, "task"), QStringLiteral("3"));
        writeStatus(project, Json{{"version", 2}, {"state", "done"}, {"current", 3}});
        QVERIFY(testenv::await(build.usageLimits().limitCheckpoint(QString())).value().empty());
        QVERIFY(!testenv::await(build.usageLimits().retryCheckpoint(QString())).value().empty());
    }

    void prepareContinuation_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        const int sent = int(ResumeDelivery::sent), wait = int(ResumeDelivery::wait), gone = int(ResumeDelivery::gone);
        QTest::newRow("the build is still at its moment") << "" << sent;
        QTest::newRow("saved on another machine") << "device" << gone;
        QTest::newRow("another revision in the checkpoint") << "revision" << gone;
        QTest::newRow("the platform fixed the version") << "fixed" << gone;
        QTest::newRow("the platform moved to another attempt") << "attempt" << gone;
        QTest::newRow("the agent's questions are open") << "questions" << wait;
        QTest::newRow("the version is done") << "done" << gone;
        QTest::newRow("the main agent moved to another item") << "current" << gone;
        QTest::newRow("planning, no plan yet") << "planning" << sent;
        QTest::newRow("planning, the plan was written meanwhile") << "planned" << gone;
    }

    void prepareContinuation()
    {
        QFETCH(QString, change);
        QFETCH(int, answer);
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"current", "1"}});
        Json checkpoint = testenv::await(build.usageLimits().limitCheckpoint(QString())).value();
        if (change == QLatin1String("device"))
            checkpoint["device"] = "another";
        else if (change == QLatin1String("revision"))
            checkpoint["revision"] = "r0";
        else if (change == QLatin1String("fixed"))
            platformShows("fixed");
        else if (change == QLatin1String("attempt"))
            platformShows("building", "a2");
        else if (change == QLatin1String("questions"))
            writeStatus(project, Json{{"version", 2}, {"state", "blocked"}, {"current", "1"}, {"questions", Json::array({Json{{"text", "Какой цвет?"}}})}});
        else if (change == QLatin1String("done"))
            writeStatus(project, Json{{"version", 2}, {"state", "done"}, {"current", "1"}});
        else if (change == QLatin1String("current"))
            writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"current", "2"}});
        if (change.startsWith(QLatin1String("plan"))) {
            changeReceipt(build, "phase", "planning");
            checkpoint["phase"] = "planning";
            if (change == QLatin1String("planned"))
                writeText(ExpressPaths::path(folderOf(project), QStringLiteral("PLAN.md")), "## Версия 2\n1. [ ] Каталог\n");
        }
        const ContinuationPtr continuation = limitsContinuation(project, build.coding().store().current()->id, checkpoint);
        QCOMPARE(answerOf(build, continuation), answer);
        QVERIFY(!build.usageLimits().preparingContinuation());
    }

    // A continuation for a stopped build brings it back first: the folder readied, the kit prepared
    // again and the tick armed; while it waits, the build counts the agent as held by the limit.
    void continuationRestartsAStoppedBuild()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        QVERIFY(testenv::awaitVoid(build.stop()));
        QVERIFY(!build.running());
        const int prepares = _platform.requestCount("POST", "/api/projects/*/express/versions/2/prepare");
        AgentContinuation scheduled = *limitsContinuation(project, build.coding().store().current()->id, testenv::await(build.usageLimits().limitCheckpoint(QString())).value());
        scheduled.at = scheduled.at.addSecs(3600);
        QVERIFY(AgentResume::instance().schedule(scheduled));
        QVERIFY(build.usageLimits().waitingForLimit(QString()));
        QVERIFY(!build.usageLimits().waitingForLimit(QStringLiteral("api")));
        const ContinuationPtr stored = AgentResume::instance().forChat(project.id, QString(), scheduled.chat);
        QVERIFY(stored);
        QCOMPARE(answerOf(build, stored), int(ResumeDelivery::sent));
        QVERIFY(build.running());
        QVERIFY(build.tick().armed());
        QCOMPARE(_platform.requestCount("POST", "/api/projects/*/express/versions/2/prepare"), prepares + 1);

        // A task of another attempt meanwhile: dropped, and the build stays stopped.
        QVERIFY(testenv::awaitVoid(build.stop()));
        _prepared = buildTask("building", "a1");
        _prepared["attempt_id"] = "a9";
        QCOMPARE(answerOf(build, stored), int(ResumeDelivery::gone));
        QVERIFY(!build.running());
    }

    // The retry of a failed turn: single flight against the journal's current row, refused for another
    // machine or an early provider time, closing the row when the work is over, else continuing the task.
    void retryFailedTurn()
    {
        const Project project = freshProject();
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        QVERIFY(launch(build));
        endTurnQuietly(build.coding());
        writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"current", "4"}});
        const auto openRow = [&](const QString &detail) {
            ActionJournal::instance().report(project, QStringLiteral("agent/main"), QStringLiteral("Повторить"), detail,
                                             QStringLiteral("Задача осталась незавершённой"), 2, testenv::await(build.usageLimits().retryCheckpoint(QString())).value());
            for (const Json &row : ActionJournal::instance().local())
                if (json::string(row, "project") == project.id && json::string(row, "source") == QLatin1String("agent/main"))
                    return row;
            return Json::object();
        };
        const auto refusal = [&](const Json &row) -> QString {
            try {
                if (!testenv::awaitVoid(build.usageLimits().retryFailedTurn(row), 30000))
                    return QStringLiteral("<no end>");
            } catch (const ExpressBuildException &error) {
                return error.message();
            }
            return {};
        };
        Json row = openRow(QStringLiteral("упал"));
        QVERIFY(row.contains("sequence"));

        Json foreign = row;
        foreign["machine_id"] = "another";
        QCOMPARE(refusal(foreign), QStringLiteral("Откройте исходную версию на машине исполнителя"));
        Json early = row;
        early["checkpoint"]["retry_after"] = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODateWithMs).toStdString();
        QVERIFY(refusal(early).startsWith(QStringLiteral("Провайдер указал время повтора: ")));
        platformShows("building", "a2");
        QCOMPARE(refusal(row), QStringLiteral("Задание сменило редакцию или исполнителя. Откройте текущую карточку."));
        platformShows();

        // A row whose sequence has moved on does nothing.
        const int sentBefore = sentMessages(build);
        const Json newer = openRow(QStringLiteral("упал снова"));
        QVERIFY(json::integer(newer, "sequence") != json::integer(row, "sequence"));
        QCOMPARE(refusal(row), QString());
        QCOMPARE(sentMessages(build), sentBefore);

        // Still on the item: the agent is told to continue it from its HEAD.
        QCOMPARE(refusal(newer), QString());
        QCOMPARE(sentMessages(build), sentBefore + 1);
        // The single agent reads the team's message from its answers file.
        const QString answers = testfiles::readAll(ExpressPaths::path(folderOf(project), QStringLiteral("answers.md")));
        QVERIFY2(answers.contains(QStringLiteral("Продолжи прерванное поручение 4. Сверь HEAD ") + head(project)
                                  + QStringLiteral(", статус, уже сделанные изменения и критерий задачи. Выполни только оставшуюся работу.")),
                 qPrintable(answers));
        endTurnQuietly(build.coding());

        // The item was finished by other means: the row closes and a check runs instead.
        const Json last = openRow(QStringLiteral("упал в третий раз"));
        writeStatus(project, Json{{"version", 2}, {"state", "building"}, {"current", "5"}});
        QCOMPARE(refusal(last), QString());
        QVERIFY(!ActionJournal::instance().pending(project.id, QStringLiteral("agent/main")));
        QCOMPARE(sentMessages(build), sentBefore + 1);
        QVERIFY(!build.usageLimits().retryingLane(QString()));
    }
};

TRELK_TEST_MAIN(TestExpressBuildLimits)
#include "test_express_build_limits.moc"

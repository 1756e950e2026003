#include "services/express/action_journal.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "services/coding_chats/coding_service.h"
#include "services/platform_client/express_api.h"
#include "test_env.h"
#include "ui/projects/projects_state.h"
#include "ui/repo_sync/repo_panel_state.h"

#include "core/detached.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString actionsOf1 = QStringLiteral("/api/projects/p1/express/actions");
const QString actionsOf2 = QStringLiteral("/api/projects/p2/express/actions");
const QString attemptsOf1 = QStringLiteral("/api/projects/p1/express/action-attempts");
const QString attemptsOf2 = QStringLiteral("/api/projects/p2/express/action-attempts");

Project project(const QString &id)
{
    Project made;
    made.id = id;
    made.name = QStringLiteral("Проект ") + id;
    return made;
}

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Json rowOf(ActionJournal &journal, const QString &source)
{
    for (const Json &row : journal.local())
        if (json::string(row, "source") == source)
            return row;
    return nullptr;
}

QStringList sourcesPosted(const FakePlatform &platform)
{
    QStringList sources;
    for (const FakeRequest &request : platform.requests())
        if (request.path.endsWith(QLatin1String("/express/actions")))
            sources << json::string(request.json(), "source");
    return sources;
}

} // namespace

class TestActionJournal : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;

    Json stored() const { return json::parse(_settings->expressActions().toUtf8()).value_or(Json()); }

    void answerAll(int status)
    {
        for (const QString &path : {actionsOf1, actionsOf2, attemptsOf1, attemptsOf2})
            _platform.replyJson("POST", path, status, Json{{"ok", status == 200}});
    }

    // Waits for the push that runs now and for the settings writes it queued.
    bool settle(ActionJournal &journal)
    {
        if (!testenv::awaitVoid(journal.flush()))
            return false;
        return testenv::await(_settings->_write<bool>([]() -> QCoro::Task<bool> { co_return true; })).value_or(false);
    }

    // A journal as an earlier run left it.
    bool storeEarlier(const Json &earlier) { return testenv::awaitVoid(_settings->setExpressActions(QString::fromUtf8(json::dump(earlier)))); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setUserEmail(QStringLiteral("anna@example.test"))));
        QVERIFY(testenv::awaitVoid(_settings->setUserId(QStringLiteral("u-anna"))));
        QVERIFY(testenv::awaitVoid(_settings->setUserName(QStringLiteral("Анна"))));
        ExpressApi::limits().recordAction = 1500ms;
        ActionJournal::limits().retryDelay = 20000ms;
    }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(_settings->setUserEmail(QStringLiteral("anna@example.test"))));
        QVERIFY(testenv::awaitVoid(_settings->setExpressActions(QString())));
        ActionJournal::limits().retryDelay = 20000ms;
        answerAll(200);
    }

    // What an earlier run left: rows and attempts come back, a started attempt as interrupted with a
    // newer stamp, and the numbers go on from the stored one even when the clock is behind it.
    void restoreFromAnEarlierRun()
    {
        const qint64 ahead = nowMicros() + 3'600'000'000LL;
        const Json earlier{
            {"sequence", ahead},
            {"rows",
             {{"p1/plan", {{"project", "p1"}, {"source", "plan"}, {"title", "План задач не получен"}, {"command", "Открыть план"},
                           {"version", 3}, {"is_open", true}, {"dirty", false}, {"sequence", 5}}},
              {"p1/broken", "не объект"}}},
            {"attempts",
             {{"100", {{"project", "p1"}, {"version", 3}, {"operation", "prepare_plan"}, {"started", 100}, {"at", 100},
                       {"stage", "plan"}, {"outcome", "started"}, {"dirty", false}}},
              {"101", {{"project", "p1"}, {"version", 3}, {"operation", "start_build"}, {"started", 101}, {"at", 102},
                       {"stage", "start"}, {"outcome", "succeeded"}, {"reason", ""}, {"dirty", false}}}}},
            {"failures", {{"p1/3/start_build", 90}, {"p1/3/odd", "x"}}}};
        const QString text = QString::fromUtf8(json::dump(earlier));
        QVERIFY(testenv::awaitVoid(_settings->setExpressActions(text)));

        ActionJournal journal;
        QCOMPARE(journal.local().size(), 1);
        QCOMPARE(json::string(journal.local().first(), "title"), QStringLiteral("План задач не получен"));
        const Json interrupted = journal.attempt(100);
        QCOMPARE(json::string(interrupted, "outcome"), QStringLiteral("interrupted"));
        QCOMPARE(json::integer(interrupted, "at"), ahead + 1);
        QVERIFY(json::boolean(interrupted, "dirty"));
        QCOMPARE(json::string(journal.attempt(101), "outcome"), QStringLiteral("succeeded"));
        // Restoring alone writes nothing back.
        QCOMPARE(_settings->expressActions(), text);

        // The failure record came back: a new attempt of that operation names it.
        const std::optional<qint64> next = journal.beginAttempt(QStringLiteral("p1"), 3, QStringLiteral("start_build"), QStringLiteral("start"));
        QCOMPARE(next.value_or(-1), ahead + 2);
        QCOMPARE(json::integer(journal.attempt(*next), "previous"), 90);
        QVERIFY(settle(journal));

        // The interrupted attempt went out and is gone; the new one is kept clean while it runs.
        const QList<FakeRequest> sent = _platform.requests("POST", attemptsOf1);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(json::dump(sent.at(0).json()), json::dump(Json{{"version", 3}, {"operation", "prepare_plan"}, {"started", 100},
                                                                {"at", ahead + 1}, {"stage", "plan"}, {"outcome", "interrupted"}}));
        QCOMPARE(json::integer(sent.at(1).json(), "started"), ahead + 2);
        QVERIFY(journal.attempt(100).is_null());
        QVERIFY(!json::boolean(journal.attempt(*next), "dirty"));
        QVERIFY(!stored()["attempts"].contains("100"));
        QCOMPARE(_platform.requestCount("POST", actionsOf1), 0);
    }

    void unreadableStoredJournal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "{rows";
        QTest::newRow("a list") << "[1, 2]";
        QTest::newRow("rows not an object") << R"({"sequence": 99999999999999999, "rows": []})";
    }
    void unreadableStoredJournal()
    {
        QFETCH(QString, text);
        QVERIFY(testenv::awaitVoid(_settings->setExpressActions(text)));
        ActionJournal journal;
        const qint64 before = nowMicros();
        QVERIFY(journal.local().isEmpty());
        const std::optional<qint64> id = journal.beginAttempt(QStringLiteral("p1"), 1, QStringLiteral("start_build"), QStringLiteral("start"));
        QVERIFY(id && *id >= before && *id < before + 60'000'000LL);
    }

    // The same row twice changes nothing and sends nothing; any difference (the checkpoint by its JSON
    // text, an environment entry, a missing environment) is a new state of the row.
    void reportingDeduplicates()
    {
        ActionJournal journal;
        QSignalSpy changes(&journal, &Notifier::changed);
        const Project p1 = project(QStringLiteral("p1"));
        const Json checkpoint{{"lane", "main"}, {"head", "abc"}};
        const Json environment{{"code", "docker_missing"}, {"tool", "docker"}, {"os", "windows"}};
        journal.report(p1, QStringLiteral("environment/start-build"), QStringLiteral("Открыть план"), QStringLiteral("Нет Docker"),
                       QStringLiteral("Проверка среды сборки не пройдена"), 2, checkpoint, environment);
        QVERIFY(settle(journal));
        const qint64 first = json::integer(rowOf(journal, QStringLiteral("environment/start-build")), "sequence");
        QCOMPARE(json::integer(json::object(rowOf(journal, QStringLiteral("environment/start-build")), "environment"), "sequence"), first);

        journal.report(p1, QStringLiteral("environment/start-build"), QStringLiteral("Открыть план"), QStringLiteral("Нет Docker"),
                       QStringLiteral("Проверка среды сборки не пройдена"), 2, Json{{"lane", "main"}, {"head", "abc"}}, environment);
        QVERIFY(settle(journal));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(_platform.requestCount("POST", actionsOf1), 1);
        QCOMPARE(json::integer(rowOf(journal, QStringLiteral("environment/start-build")), "sequence"), first);

        journal.report(p1, QStringLiteral("environment/start-build"), QStringLiteral("Открыть план"), QStringLiteral("Нет Docker"),
                       QStringLiteral("Проверка среды сборки не пройдена"), 2, Json{{"head", "abc"}, {"lane", "main"}}, environment);
        journal.report(p1, QStringLiteral("environment/start-build"), QStringLiteral("Открыть план"), QStringLiteral("Нет Docker"),
                       QStringLiteral("Проверка среды сборки не пройдена"), 2, Json{{"head", "abc"}, {"lane", "main"}});
        QCOMPARE(changes.size(), 3);
        const Json replaced = rowOf(journal, QStringLiteral("environment/start-build"));
        QVERIFY(!replaced.contains("environment"));
        QVERIFY(json::integer(replaced, "sequence") > first);
        ActionJournal::limits().retryDelay = 0ms;
        QVERIFY(settle(journal));
        QTRY_VERIFY_WITH_TIMEOUT(!json::boolean(rowOf(journal, QStringLiteral("environment/start-build")), "dirty"), 10000);
        QVERIFY(settle(journal));
    }

    // What goes to the platform of a row, and what stays here; a resolved row goes out closed and is gone.
    void aRowOnItsWay()
    {
        ActionJournal journal;
        journal.report(project(QStringLiteral("p1")), QStringLiteral("git/finish"), QStringLiteral("Сохранить и синхронизировать"),
                       QStringLiteral("Сохраните и отправьте изменения."), QStringLiteral("Сохраните итог сборки в Git"), 4,
                       Json{{"head", "abc"}});
        QVERIFY(journal.pending(QStringLiteral("p1"), QStringLiteral("git/finish")));
        QVERIFY(settle(journal));
        const Json row = rowOf(journal, QStringLiteral("git/finish"));
        QCOMPARE(json::string(row, "owner_id"), QStringLiteral("u-anna"));
        QCOMPARE(json::string(row, "owner_name"), QStringLiteral("Анна"));
        QCOMPARE(json::string(row, "machine_id"), _settings->deviceId());
        QCOMPARE(json::string(row, "name"), QStringLiteral("Проект p1"));
        QVERIFY(!json::boolean(row, "dirty"));
        const FakeRequest sent = _platform.lastRequest("POST", actionsOf1);
        QCOMPARE(json::dump(sent.json()), json::dump(Json{{"source", "git/finish"}, {"sequence", json::integer(row, "sequence")},
                                                         {"version", 4}, {"is_open", true}, {"title", "Сохраните итог сборки в Git"},
                                                         {"command", "Сохранить и синхронизировать"}}));
        QCOMPARE(sent.header("X-Trelk-Device"), _settings->deviceId().toUtf8());
        QVERIFY(!journal.retryArmed());

        journal.resolve(QStringLiteral("p1"), QStringLiteral("git/finish"));
        journal.resolve(QStringLiteral("p1"), QStringLiteral("git/finish"));
        journal.resolve(QStringLiteral("p1"), QStringLiteral("nothing"));
        QVERIFY(!journal.pending(QStringLiteral("p1"), QStringLiteral("git/finish")));
        QVERIFY(settle(journal));
        const QList<FakeRequest> all = _platform.requests("POST", actionsOf1);
        QCOMPARE(all.size(), 2);
        QCOMPARE(json::boolean(all.at(1).json(), "is_open", true), false);
        QVERIFY(json::integer(all.at(1).json(), "sequence") > json::integer(row, "sequence"));
        QVERIFY(journal.local().isEmpty());
        QVERIFY(!stored()["rows"].contains("p1/git/finish"));
    }

    // Git's words go into a row and so to the platform: a password in a URL never does.
    void credentialsInUrlsAreMasked()
    {
        ActionJournal journal;
        journal.report(project(QStringLiteral("p1")), QStringLiteral("git/deploy"), QStringLiteral("Проверить снова"),
                       QStringLiteral("fatal: unable to access 'https://anna:pa55-w0rd@git.example/shop.git/': 403"),
                       QStringLiteral("Код проекта не получен из https://bot:tok3n-x@git.example"), 0);
        QVERIFY(settle(journal));
        const Json row = rowOf(journal, QStringLiteral("git/deploy"));
        QCOMPARE(json::string(row, "detail"), QStringLiteral("fatal: unable to access 'https://••••••@git.example/shop.git/': 403"));
        QCOMPARE(json::string(row, "title"), QStringLiteral("Код проекта не получен из https://••••••@git.example"));
        QVERIFY(!_settings->expressActions().contains(QStringLiteral("pa55-w0rd")));
        QVERIFY(!_platform.lastRequest("POST", actionsOf1).body.contains("tok3n-x"));
    }

    // 403 and 404 skip the entry (an attempt's project for the rest of the push), any other failure or
    // a request that never answers ends its pass; the retry timer sends what is left, nothing twice.
    void refusedAndFailedDeliveries_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("skips");
        QTest::newRow("403") << 403 << false << true;
        QTest::newRow("404") << 404 << false << true;
        QTest::newRow("500") << 500 << false << false;
        QTest::newRow("no answer") << 200 << true << false;
    }
    void refusedAndFailedDeliveries()
    {
        QFETCH(int, status);
        QFETCH(bool, hang);
        QFETCH(bool, skips);
        ExpressApi::limits().recordAction = 400ms;
        FakeReply refusal = FakeReply::json(status, Json{{"detail", "нет"}});
        if (hang)
            refusal.withDelay(30000);
        _platform.reply("POST", actionsOf1, refusal);
        _platform.reply("POST", attemptsOf1, refusal);
        const auto attemptOf = [](const char *project, const char *operation, const char *outcome) {
            return Json{{"project", project}, {"version", 1}, {"operation", operation}, {"started", 1}, {"at", 1},
                        {"stage", "start"}, {"outcome", outcome}, {"dirty", true}};
        };
        QVERIFY(storeEarlier(Json{
            {"sequence", 20},
            {"rows",
             {{"p1/plan", {{"project", "p1"}, {"source", "plan"}, {"version", 1}, {"is_open", true}, {"dirty", true}, {"sequence", 5}}},
              {"p2/run/scenario",
               {{"project", "p2"}, {"source", "run/scenario"}, {"version", 1}, {"is_open", true}, {"dirty", true}, {"sequence", 6}}}}},
            {"attempts",
             {{"7", attemptOf("p1", "prepare_plan", "failed")}, {"8", attemptOf("p1", "start_build", "cancelled")},
              {"9", attemptOf("p2", "start_build", "failed")}}}}));

        ActionJournal journal;
        ActionJournal::limits().retryDelay = 300ms;
        QVERIFY(testenv::awaitVoid(journal.flush()));
        QCOMPARE(sourcesPosted(_platform), (skips ? QStringList{"plan", "run/scenario"} : QStringList{"plan"}));
        // The attempts are tried whatever the rows met; after a refusal the project's others are skipped.
        QCOMPARE(_platform.requestCount("POST", attemptsOf1), 1);
        QCOMPARE(_platform.requestCount("POST", attemptsOf2), skips ? 1 : 0);
        QVERIFY(json::boolean(rowOf(journal, QStringLiteral("plan")), "dirty"));
        QCOMPARE(json::boolean(rowOf(journal, QStringLiteral("run/scenario")), "dirty"), !skips);
        QVERIFY(!journal.attempt(7).is_null() && !journal.attempt(8).is_null());
        QCOMPARE(journal.attempt(9).is_null(), skips);
        QVERIFY(journal.retryArmed());

        // The platform takes them now: the retry sends what was left, each once.
        _platform.clearReplies();
        answerAll(200);
        _platform.clearRequests();
        QTRY_VERIFY_WITH_TIMEOUT(journal.attempt(8).is_null() && journal.attempt(9).is_null(), 10000);
        QVERIFY(settle(journal));
        QCOMPARE(sourcesPosted(_platform), (skips ? QStringList{"plan"} : QStringList{"plan", "run/scenario"}));
        QCOMPARE(_platform.requestCount("POST", attemptsOf1), 2);
        QCOMPARE(_platform.requestCount("POST", attemptsOf2), skips ? 0 : 1);
        QVERIFY(!journal.retryArmed());
        ExpressApi::limits().recordAction = 1500ms;
    }

    // Asked twice at once, one push runs: one request at a time, in journal order, each row once, and
    // a row changed while its request was on the way is sent again with its new state.
    void twoPushesAtOnce()
    {
        ActionJournal journal;
        ActionJournal::limits().retryDelay = 3600s;
        constexpr int answerDelay = 300;
        QList<qint64> arrivals;
        QElapsedTimer clock;
        clock.start();
        _platform.clearReplies();
        _platform.handle("POST", "/api/projects/*/express/actions", [&](const FakeRequest &) {
            arrivals << clock.elapsed();
            return FakeReply::json(200, Json::object()).withDelay(answerDelay);
        });
        QVERIFY(storeEarlier(Json{
            {"sequence", 10},
            {"rows",
             {{"p1/agent/main", {{"project", "p1"}, {"source", "agent/main"}, {"title", "Задача осталась незавершённой"},
                                 {"command", "Повторить"}, {"version", 2}, {"is_open", true}, {"dirty", true}, {"sequence", 8}}},
              {"p2/load", {{"project", "p2"}, {"source", "load"}, {"title", "Состояние экспресса не получено"},
                           {"command", "Проверить снова"}, {"version", 0}, {"is_open", true}, {"dirty", true}, {"sequence", 9}}}}}}));

        bool firstDone = false;
        bool secondDone = false;
        auto waitFor = [](ActionJournal *j, bool *done) -> QCoro::Task<void> {
            auto flushing = j->flush();
            co_await std::move(flushing);
            *done = true;
        };
        waitFor(&journal, &firstDone);
        waitFor(&journal, &secondDone);
        QVERIFY(_platform.waitForRequests("POST", actionsOf1, 1));
        // While the first request is on its way, its row changes.
        journal.report(project(QStringLiteral("p1")), QStringLiteral("agent/main"), QStringLiteral("Повторить"),
                       QStringLiteral("после остановки"), QStringLiteral("Задача осталась незавершённой"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(firstDone && secondDone, 10000);

        // The changed row goes again in the same push, after the rest, without waiting for the retry.
        QCOMPARE(sourcesPosted(_platform), (QStringList{"agent/main", "load", "agent/main"}));
        QVERIFY2(arrivals.at(1) - arrivals.at(0) >= answerDelay - 20, "the second request went out before the first was answered");
        QVERIFY(!json::boolean(rowOf(journal, QStringLiteral("agent/main")), "dirty"));
        QVERIFY(!json::boolean(rowOf(journal, QStringLiteral("load")), "dirty"));
        QVERIFY(!journal.retryArmed());
        const QList<FakeRequest> sent = _platform.requests("POST", actionsOf1);
        QVERIFY(json::integer(sent.at(1).json(), "sequence") > json::integer(sent.at(0).json(), "sequence"));
    }

    // Callers that wait for a running push are resumed once each, even when a second push ends within
    // the same turn as the first.
    void waitersOfBackToBackPushes()
    {
        ActionJournal journal;
        _platform.clearReplies();
        _platform.replyJson("POST", actionsOf1, 200, Json::object()).withDelay(200);
        journal.report(project(QStringLiteral("p1")), QStringLiteral("load"), QStringLiteral("Проверить снова"), QStringLiteral("503"),
                       QStringLiteral("Состояние экспресса не получено"), 0);
        QVERIFY(_platform.waitForRequests("POST", actionsOf1, 1));
        int resumed = 0;
        auto waitFor = [](ActionJournal *j, int *count) -> QCoro::Task<void> {
            auto flushing = j->flush();
            co_await std::move(flushing);
            ++*count;
        };
        for (int waiter = 0; waiter < 3; ++waiter)
            waitFor(&journal, &resumed);
        bool again = true;
        connect(&journal, &ActionJournal::pushEnded, this, [&journal, &again] {
            if (std::exchange(again, false))
                runDetached(journal.flush(), "second push");
        });
        QTRY_COMPARE_WITH_TIMEOUT(resumed, 3, 10000);
        QVERIFY(testenv::awaitVoid(journal.flush()));
        QCOMPARE(resumed, 3);
    }

    // Begin and finish: what is kept of the details, which failure a new attempt names, and the calls
    // that do nothing.
    void attempts()
    {
        ActionJournal journal;
        ActionJournal::limits().retryDelay = 3600s;
        QSignalSpy changes(&journal, &Notifier::changed);
        QVERIFY(!journal.beginAttempt(QStringLiteral("p1"), 0, QStringLiteral("accept_release"), QStringLiteral("commit")));
        journal.finishAttempt(std::nullopt, QStringLiteral("failed"), QStringLiteral("commit"));
        journal.finishAttempt(12345, QStringLiteral("failed"), QStringLiteral("commit"));
        QCOMPARE(changes.size(), 0);

        const QString sha40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        const auto older = journal.beginAttempt(QStringLiteral("p1"), 2, QStringLiteral("accept_release"), QStringLiteral("commit"));
        const auto newer = journal.beginAttempt(QStringLiteral("p1"), 2, QStringLiteral("accept_release"), QStringLiteral("commit"));
        QVERIFY(older && newer && *newer > *older);
        journal.finishAttempt(newer, QStringLiteral("failed"), QStringLiteral("scenario"),
                              {.reason = QStringLiteral("command_failed"), .exitCode = 3, .port = 65536,
                               .expectedSha = sha40.toUpper(), .workspaceSha = sha40});
        journal.finishAttempt(older, QStringLiteral("failed"), QStringLiteral("environment"), {.port = 8080, .expectedSha = sha40.left(39)});
        journal.finishAttempt(newer, QStringLiteral("succeeded"), QStringLiteral("fix")); // already finished
        const Json finished = journal.attempt(*newer);
        QCOMPARE(json::string(finished, "outcome"), QStringLiteral("failed"));
        QCOMPARE(json::string(finished, "stage"), QStringLiteral("scenario"));
        QCOMPARE(json::string(finished, "reason"), QStringLiteral("command_failed"));
        QCOMPARE(json::integer(finished, "exit_code"), 3);
        QVERIFY(!finished.contains("port"));
        QVERIFY(!finished.contains("expected_sha"));
        QCOMPARE(json::string(finished, "workspace_sha"), sha40);
        QCOMPARE(json::integer(journal.attempt(*older), "port"), 8080);
        QVERIFY(!journal.attempt(*older).contains("expected_sha"));

        // The older failure did not replace the newer one; a success removes the record.
        const auto third = journal.beginAttempt(QStringLiteral("p1"), 2, QStringLiteral("accept_release"), QStringLiteral("commit"));
        QCOMPARE(json::integer(journal.attempt(*third), "previous"), *newer);
        QVERIFY(!journal.attempt(*older).contains("previous"));
        journal.finishAttempt(third, QStringLiteral("succeeded"), QStringLiteral("fix"));
        const auto fourth = journal.beginAttempt(QStringLiteral("p1"), 2, QStringLiteral("accept_release"), QStringLiteral("commit"));
        QVERIFY(!journal.attempt(*fourth).contains("previous"));
        // Another version is another operation.
        journal.finishAttempt(fourth, QStringLiteral("failed"), QStringLiteral("commit"), {.reason = QStringLiteral("commit_unavailable")});
        const auto elsewhere = journal.beginAttempt(QStringLiteral("p1"), 3, QStringLiteral("accept_release"), QStringLiteral("commit"));
        QVERIFY(!journal.attempt(*elsewhere).contains("previous"));
        QCOMPARE(changes.size(), 9);

        QVERIFY(settle(journal));
        ActionJournal::limits().retryDelay = 0ms;
        QVERIFY(settle(journal));
        QTRY_VERIFY_WITH_TIMEOUT(!journal.retryArmed() && !journal.attempt(*elsewhere).value("dirty", true), 10000);
        QVERIFY(settle(journal));
        // Finished attempts are gone once sent; the body never carries "project" or "dirty".
        QVERIFY(journal.attempt(*newer).is_null());
        for (const FakeRequest &request : _platform.requests("POST", attemptsOf1)) {
            QVERIFY(!request.json().contains("project"));
            QVERIFY(!request.json().contains("dirty"));
        }
    }

    void settledRows_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("planSha");
        QTest::addColumn<bool>("localPlan");
        QTest::addColumn<bool>("settled");
        QTest::newRow("plan while planning") << "plan" << "planning" << "" << false << false;
        QTest::newRow("plan with a local plan") << "plan" << "planning" << "" << true << true;
        QTest::newRow("plan with a pinned plan") << "stage/build" << "planning" << "abc" << false << true;
        QTest::newRow("plan once building") << "plan" << "building" << "" << false << true;
        QTest::newRow("stage/plan ignores a local plan") << "stage/plan" << "planning" << "abc" << true << false;
        QTest::newRow("environment once ready") << "environment/start-build" << "ready" << "" << false << true;
        QTest::newRow("scenario once ready") << "run/scenario" << "ready" << "" << false << false;
        QTest::newRow("scenario once fixed") << "run/scenario" << "fixed" << "" << false << true;
        QTest::newRow("agent row while building") << "agent/lane-2" << "building" << "" << false << false;
        QTest::newRow("agent row once ready") << "agent/lane-2" << "ready" << "" << false << true;
        QTest::newRow("git/finish once fixed") << "git/finish" << "fixed" << "" << false << true;
        QTest::newRow("git/publish only by hand") << "git/publish" << "fixed" << "abc" << true << false;
    }
    void settledRows()
    {
        QFETCH(QString, source);
        QFETCH(QString, state);
        QFETCH(QString, planSha);
        QFETCH(bool, localPlan);
        QFETCH(bool, settled);
        const Json version{{"number", 2}, {"state", state.toStdString()}, {"plan_sha", planSha.toStdString()}};
        QCOMPARE(ActionJournal::completed(source, version, localPlan), settled);
    }

    // Reconciling closes the settled rows of that project and version only.
    void reconcile()
    {
        ActionJournal journal;
        ActionJournal::limits().retryDelay = 3600s;
        for (const QString &source : {QStringLiteral("plan"), QStringLiteral("git/publish")})
            journal.report(project(QStringLiteral("p1")), source, QStringLiteral("Открыть"), QString(), QStringLiteral("Заголовок"), 2);
        journal.report(project(QStringLiteral("p1")), QStringLiteral("agent/main"), QStringLiteral("Повторить"), QString(),
                       QStringLiteral("Задача"), 1);
        journal.report(project(QStringLiteral("p2")), QStringLiteral("plan"), QStringLiteral("Открыть"), QString(), QStringLiteral("Заголовок"), 2);
        journal.reconcile(QStringLiteral("p1"), Json{{"number", 2}, {"state", "ready"}}, false);
        QVERIFY(!journal.pending(QStringLiteral("p1"), QStringLiteral("plan")));
        QVERIFY(journal.pending(QStringLiteral("p1"), QStringLiteral("git/publish")));
        QVERIFY(journal.pending(QStringLiteral("p1"), QStringLiteral("agent/main")));
        QVERIFY(journal.pending(QStringLiteral("p2"), QStringLiteral("plan")));
        QVERIFY(settle(journal));
    }

    // Another account signs in while a push runs: the push stops at its next step, arms no retry, and
    // the first account's rows wait dirty in that account's own stored journal.
    void anotherAccountStopsThePush()
    {
        _platform.reply("POST", actionsOf1, FakeReply::json(200, Json::object()).withDelay(300));
        QVERIFY(storeEarlier(Json{
            {"sequence", 10},
            {"rows",
             {{"p1/load", {{"project", "p1"}, {"source", "load"}, {"version", 0}, {"is_open", true}, {"dirty", true}, {"sequence", 8}}},
              {"p2/load", {{"project", "p2"}, {"source", "load"}, {"version", 0}, {"is_open", true}, {"dirty", true}, {"sequence", 9}}}}}}));
        const QString firstKey = QStringLiteral("express_actions@") + _settings->tabsScope();
        ActionJournal journal;
        runDetached(journal.flush(), "test push");
        QVERIFY(_platform.waitForRequests("POST", actionsOf1, 1));
        QVERIFY(testenv::awaitVoid(_settings->setUserEmail(QStringLiteral("boris@example.test"))));
        QVERIFY(journal.local().isEmpty());
        // The other account's flush waits for the push that still runs.
        QVERIFY(testenv::awaitVoid(journal.flush()));
        QVERIFY(!journal.retryArmed());
        QCOMPARE(_platform.requestCount("POST", actionsOf2), 0);
        const Json first = json::parse(_settings->_get(firstKey).toUtf8()).value_or(Json());
        QVERIFY(json::boolean(first["rows"]["p1/load"], "dirty"));
        QVERIFY(json::boolean(first["rows"]["p2/load"], "dirty"));

        QVERIFY(testenv::awaitVoid(_settings->setUserEmail(QStringLiteral("anna@example.test"))));
        QCOMPARE(journal.local().size(), 2);
        QVERIFY(settle(journal));
        QCOMPARE(_platform.requestCount("POST", actionsOf2), 1);
    }

    // The coding chats and the repository panel reach the one journal through their hooks, and the
    // project list starts its push.
    void hooksReachTheJournal()
    {
        ActionJournal::limits().retryDelay = 3600s;
        ActionJournal &journal = ActionJournal::instance();
        ExpressActionReport report;
        report.project = project(QStringLiteral("p1"));
        report.source = QStringLiteral("agent/main");
        report.command = QStringLiteral("Войти");
        report.detail = QStringLiteral("Сессия истекла");
        report.title = QStringLiteral("Требуется вход в Claude Code");
        report.version = 5;
        report.checkpoint = Json{{"lane", "main"}};
        CodingService::hooks().reportExpressAction(report);
        QVERIFY(journal.pending(QStringLiteral("p1"), QStringLiteral("agent/main")));
        QCOMPARE(json::dump(json::object(rowOf(journal, QStringLiteral("agent/main")), "checkpoint")), QByteArray(R"({"lane":"main"})"));
        CodingService::hooks().resolveExpressAction(QStringLiteral("p1"), QStringLiteral("agent/main"));
        QVERIFY(!journal.pending(QStringLiteral("p1"), QStringLiteral("agent/main")));

        journal.report(project(QStringLiteral("p1")), QStringLiteral("git/publish"), QStringLiteral("Опубликовать изменения"), QString(),
                       QStringLiteral("Коммит ещё не подтверждён в репозитории"), 5);
        QVERIFY(RepoPanelState::hooks().resolveExpressAction.installed());
        RepoPanelState::hooks().resolveExpressAction(QStringLiteral("p1"), QStringLiteral("git/publish"));
        QVERIFY(!journal.pending(QStringLiteral("p1"), QStringLiteral("git/publish")));
        QVERIFY(settle(journal));

        // Refused at first, so that the row waits for the next push.
        _platform.replyJson("POST", actionsOf2, 404, Json::object());
        journal.report(project(QStringLiteral("p2")), QStringLiteral("load"), QStringLiteral("Проверить снова"), QString(),
                       QStringLiteral("Состояние экспресса не получено"), 0);
        QVERIFY(settle(journal));
        QVERIFY(json::boolean(rowOf(journal, QStringLiteral("load")), "dirty"));
        _platform.replyJson("POST", actionsOf2, 200, Json::object());
        _platform.clearRequests();
        ProjectsState::flushExpressActions();
        QVERIFY(_platform.waitForRequests("POST", actionsOf2, 1));
        QVERIFY(settle(journal));
        QVERIFY(!json::boolean(rowOf(journal, QStringLiteral("load")), "dirty"));
        journal.resolve(QStringLiteral("p2"), QStringLiteral("load"));
        QVERIFY(settle(journal));
    }
};

TRELK_TEST_MAIN(TestActionJournal)
#include "test_action_journal.moc"

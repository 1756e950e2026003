/*
 * Runs the AgentJobs singleton against a fake HTTP platform and checks how it lists, claims, runs
 * and reports jobs. A poll fetches the listing, claims jobs and passes each to the installed
 * complete hook, which waits until the test stores an answer under the job's id; so the test
 * decides when a run ends. The hooks and the platform's request signal write to one event list,
 * which shows the order of runs, stops and results. The singleton outlives each test, so cleanup
 * must release the waiting runs before it resets it.
 */
#include "services/agents/agent_jobs.h"
#include "services/shell/exit_guard.h"

#include "fake_platform.h"
#include "stored_settings.h"
#include "test_env.h"

#include <qcoro/qcorotimer.h>

namespace {

const QString listing = QStringLiteral("/api/agent-jobs");

} // namespace

class TestAgentJobs : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> _platform;
    // Job id -> released (answer given) by the test; a run waits until then.
    QMap<QString, QString> _answers;
    // Runs, stops and results in the order they happened, as lines like "stop j1" or "result j1
    // {...}".
    QStringList _events;
    // Runs that entered and left the complete hook; cleanup waits until both are equal.
    int _started = 0;
    int _ended = 0;

    AgentJobs &jobs() { return AgentJobs::instance(); }

    // Restarts the settings from exactly these keys plus the fake platform's address and a device
    // id. Has to come before the first poll of a test.
    void startWith(Stored stored)
    {
        stored.insert(QStringLiteral("server_url"), _platform->baseUrl());
        stored.insert(QStringLiteral("device_id"), QStringLiteral("my pc#1"));
        QVERIFY(storeOnly(stored));
    }

    // Takes the items as JSON text, so that a test can mix numeric ids and entries that are no job
    // into one array.
    void replyListing(const char *items)
    {
        _platform->reply("GET", listing, FakeReply::json(200, json::parse(QByteArray("{\"items\":") + items + "}").value()));
    }

    // Reads the requests and not the answers, so a claim the platform refused is listed too.
    QStringList claimed() const
    {
        QStringList paths;
        for (const FakeRequest &request : _platform->requests())
            if (request.path.endsWith(QLatin1String("/claim")))
                paths << request.path;
        return paths;
    }

private Q_SLOTS:
    void initTestCase() { testenv::isolateUserFolders(); }
    void init()
    {
        _platform = std::make_unique<FakePlatform>();
        _answers.clear();
        _events.clear();
        _started = _ended = 0;
        connect(_platform.get(), &FakePlatform::requestReceived, this, [this](const FakeRequest &request) {
            // Section 3 of "/api/agent-jobs/j1/result" is "j1", because the leading slash makes
            // section 0 empty.
            if (request.path.endsWith(QLatin1String("/result")))
                _events << QStringLiteral("result ") + request.path.section(QLatin1Char('/'), 3, 3) + QLatin1Char(' ')
                        + QString::fromUtf8(request.body);
        });
        // The claim's answer carries the work itself, so the run events show these texts and not
        // anything from the listing.
        _platform->replyJson("POST", "/api/agent-jobs/*/claim", 200, {{"purpose", "Бриф"}, {"system", "Задача"}, {"user", "Материалы"}, {"project_id", "p1"}});
        _platform->reply("POST", "/api/agent-jobs/*/result", 200);
        AgentJobs::hooks().complete.install([this](AgentJobRun run) -> QCoro::Task<QString> {
            _events << QStringLiteral("run ") + run.job + QLatin1Char(' ') + run.system + QLatin1Char('|') + run.user
                    + QLatin1Char('|') + run.projectId;
            ++_started;
            // Sleeping in short steps gives control back to the event loop, so polls and other
            // runs go on meanwhile.
            while (!_answers.contains(run.job))
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // Counted before the throw below, so that failed runs count as ended too.
            ++_ended;
            const QString answer = _answers.value(run.job);
            // A leading "!" turns the answer into a failure: "!остановлен" throws "остановлен".
            if (answer.startsWith(QLatin1String("!")))
                throw std::runtime_error(answer.mid(1).toStdString());
            co_return answer;
        });
    }
    void cleanup()
    {
        // Runs still waiting end without reporting.
        AgentJobs::hooks().complete.remove();
        AgentJobs::hooks().stopRun.remove();
        for (const auto &[job, purpose] : jobs().running())
            _answers.insert(job, QStringLiteral("!конец теста"));
        // The reset, and the next test's clearing of answers and counters, must not happen under a
        // run that still waits.
        QTRY_COMPARE(_ended, _started);
        // stopAllAtExit leaves the singleton stopped, and the test after it needs polls that list
        // again.
        jobs().reset();
    }

    // Closes one condition at a time: first a token without local work, then local work without a
    // token. Both polls must succeed without sending anything.
    void noLocalWorkNoRequest()
    {
        startWith({{"token", "tok"}});
        replyListing(R"([{"id":"j1"}])");
        QVERIFY(!AgentJobs::enabled());
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        startWith({{"docs_engine", "local"}}); // work here, but no token
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        QVERIFY(_platform->requests().isEmpty());
    }

    void claimsAtMostTwo()
    {
        startWith({{"token", "tok"}, {"docs_engine", "local"}});
        // Ids may be text or numbers, and the number 2 becomes "2" in paths and in running(). Two
        // jobs are the limit, so j3 stays unclaimed.
        replyListing(R"([{"id":"j1"},{"id":2},{"id":"j3"},"junk"])");
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        const FakeRequest list = _platform->lastRequest("GET", listing);
        // The device id has to be encoded: an unescaped "#" would start a URL fragment and cut off
        // the rest.
        QCOMPARE(list.rawQuery, QByteArray("device=my+pc%231"));
        QCOMPARE(list.header("X-Trelk-AI"), QByteArray("local"));
        QCOMPARE(claimed(), (QStringList{"/api/agent-jobs/j1/claim", "/api/agent-jobs/2/claim"}));
        QCOMPARE(jobs().running(), (QList<std::pair<QString, QString>>{{"j1", "Бриф"}, {"2", "Бриф"}}));
        // The poll ends once the jobs are claimed, not when they are done, so the start of the
        // runs is waited for.
        QTRY_COMPARE(_events, (QStringList{"run j1 Задача|Материалы|p1", "run 2 Задача|Материалы|p1"}));
        QCOMPARE(AgentJobs::workingNow(), QStringList{"агент этого компьютера: заданий 2"});

        // Two run: a tick asks nothing.
        _platform->clearRequests();
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        QVERIFY(_platform->requests().isEmpty());

        // One answers; the next pass claims the third, not the one still running.
        _events.clear();
        _answers.insert(QStringLiteral("j1"), QStringLiteral("Ответ"));
        QTRY_COMPARE(jobs().running().size(), 1);
        // Compared without waiting: a job leaves running() only after its result request has
        // reached the platform.
        QCOMPARE(_events, QStringList{R"(result j1 {"text":"Ответ","error":""})"});
        QCOMPARE(AgentJobs::workingNow(), QStringList{"агент этого компьютера: заданий 1"});
        replyListing(R"([{"id":2},{"id":"j3"}])");
        _platform->clearRequests();
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        QCOMPARE(claimed(), QStringList{"/api/agent-jobs/j3/claim"});

        // A failing generation is reported with its text.
        _answers.insert(QStringLiteral("2"), QStringLiteral("!Агент не установлен"));
        // 2 and j3 were running, so one remains. The hook cuts off the "!", and the platform gets
        // the bare message.
        QTRY_COMPARE(jobs().running().size(), 1);
        QCOMPARE(_events.last(), QStringLiteral(R"(result 2 {"text":"","error":"Агент не установлен"})"));
    }

    // The refused claim, the failing listing and the refused result must neither make a poll fail
    // nor disturb other jobs.
    void failuresAreQuiet()
    {
        startWith({{"token", "tok"}, {"docs_engine", "local"}});
        // An empty listing: nothing more; the next tick lists again.
        replyListing("[]");
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        QCOMPARE(_platform->requestCount("GET", listing), 2);
        QVERIFY(claimed().isEmpty());

        // A taken job is skipped; a failing listing ends the pass.
        replyListing(R"([{"id":"j1"},{"id":"j2"}])");
        // Takes precedence over the general claim answer for one request, so j1 is refused while
        // j2 is still claimed in the same pass.
        _platform->replyOnce("POST", "/api/agent-jobs/j1/claim", FakeReply::json(409, {{"detail", "taken"}}));
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        QCOMPARE(jobs().running(), (QList<std::pair<QString, QString>>{{"j2", "Бриф"}}));
        _platform->reply("GET", listing, 500, "oops");
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        QCOMPARE(jobs().running().size(), 1);

        // A result the platform refuses still lets the job go.
        _platform->reply("POST", "/api/agent-jobs/*/result", 500, "down");
        // A job kept after a refused result would hold one of the two places for good.
        _answers.insert(QStringLiteral("j2"), QStringLiteral("Ответ"));
        QTRY_VERIFY(jobs().running().isEmpty());
    }

    // At exit each run is stopped before its job is reported failed; the stopped runs report nothing more.
    void stopAllAtExit()
    {
        startWith({{"token", "tok"}, {"docs_engine", "local"}});
        replyListing(R"([{"id":"j1"},{"id":"j2"}])");
        // Releases the run with a failure of its own; that text must not show up in any result.
        AgentJobs::hooks().stopRun.install([this](QString job) -> QCoro::Task<void> {
            _events << QStringLiteral("stop ") + job;
            _answers.insert(job, QStringLiteral("!остановлен"));
            co_return;
        });
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        // Both run events have to be in before the list is cleared, or a late one would land among
        // the stops.
        QTRY_COMPARE(_events.size(), 2);
        _events.clear();
        // Through the exit guard, as the program closes.
        QCOMPARE(ExitGuard::activeWork(), QStringList{"агент этого компьютера: заданий 2"});
        QVERIFY(testenv::awaitVoid(ExitGuard::stopAll(std::chrono::seconds(10))));
        const QString failed = QStringLiteral(R"({"text":"","error":"Helper закрыт до ответа агента"})");
        // The jobs are handled one after the other: stop j1, report j1, then j2. A report before
        // its stop would change this order.
        QCOMPARE(_events, (QStringList{"stop j1", "result j1 " + failed, "stop j2", "result j2 " + failed}));
        QVERIFY(AgentJobs::workingNow().isEmpty());
        // The stopped runs end without a report of their own.
        QTRY_COMPARE(_ended, 2);
        QCOMPARE(_events.size(), 4);
    }

    // A stop while a poll waits for its listing: the timer stops and the listing that arrives after
    // the stop claims nothing.
    void stopAllEndsThePolling()
    {
        startWith({{"token", "tok"}, {"docs_engine", "local"}});
        FakeReply slow = FakeReply::json(200, json::parse(QByteArrayLiteral(R"({"items":[{"id":"j1"}]})")).value());
        // Keeps the poll waiting for its listing long enough for the stop to come in between.
        slow.delayMs = 300;
        _platform->reply("GET", listing, slow);
        Poller *timer = jobs().start();
        QVERIFY(timer->active());
        auto polling = jobs().poll();
        // Without this wait the stop could come before the request was sent, and the case would
        // not be the intended one.
        QVERIFY(_platform->waitForRequests("GET", listing, 1));
        QVERIFY(testenv::awaitVoid(AgentJobs::stopAll()));
        QVERIFY(!timer->active());
        // The interrupted poll must still end normally, not with an exception.
        QVERIFY(testenv::awaitVoid(std::move(polling)));
        QVERIFY(claimed().isEmpty());
        QVERIFY(jobs().running().isEmpty());
        // A poll asked for later (a tick already queued) lists nothing either.
        QVERIFY(testenv::awaitVoid(jobs().poll()));
        // Only the request sent before the stop is counted.
        QCOMPARE(_platform->requestCount("GET", listing), 1);
    }
};

TRELK_TEST_MAIN(TestAgentJobs)
#include "test_agent_jobs.moc"

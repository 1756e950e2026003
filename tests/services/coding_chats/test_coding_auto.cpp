/*
 * Drives continuous development of a project's epics from start to stop, against a scripted
 * platform and scripted agent sessions, and checks the status line, notices, stop report and
 * requests it leaves behind. Each case takes a fresh project, registers the replies for its
 * routes, builds the service, starts development and lets the event loop turn until autoMode
 * falls. Long waits cost almost no real time, because FastClock fires them on the next turn and
 * moves the service clock instead. The clock, the platform, the session maker and the static hooks
 * and limits are shared, so each case must leave nothing running behind it.
 */
#include "coding_fixture.h"
#include "client_round_trip.h"
#include "queued_run.h"

#include "core/detached.h"
#include "git_repos.h"

#include "services/agents/agent_registry.h"
#include "services/coding_chats/stop_report.h"
#include "services/shell/notices.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// Turns JSON into text so that QCOMPARE covers the whole body and can print both sides when they
// differ.
QString dumped(const Json &value) { return QString::fromUtf8(json::dump(value)); }

// Time that runs as fast as the service waits: a timer fires on the next turn of the event loop and
// the service clock moves on by its delay. Every delay asked for is kept.
struct FastClock {
    // Runs on from case to case without being set back, so a case that measures time keeps its own
    // start value and looks at the difference.
    QDateTime at = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    // In milliseconds, noted at the moment a wait is asked for. A wait that is cancelled later
    // still stands in the list, though it does not move the clock.
    QList<qint64> delays;

    // Both lambdas hold this object's address, so the clock must stay alive and in place until
    // remove() has dropped them.
    void install()
    {
        CodingService::limits().clock = [this] { return at; };
        AutoWaits::limits().timers = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            delays << delay.count();
            // Shared by the timer and the cancel function handed back, because the caller may
            // cancel long after this call has returned. Cancelling leaves the zero timer queued;
            // when it runs it finds the flag false and neither moves the clock nor calls fire.
            auto pending = std::make_shared<bool>(true);
            QTimer::singleShot(0, [this, pending, delay, fire] {
                if (!*pending)
                    return;
                *pending = false;
                // The time moves before the callback runs, so code that reads the clock on waking
                // sees its wait as passed: asked at 12:00:00 for 4000 ms, it wakes at 12:00:04. In
                // the other order a deadline would be judged one wait too late.
                at = at.addMSecs(delay.count());
                fire();
            });
            return std::function<void()>([pending] { *pending = false; });
        };
    }
    // Assigning default-built limits also destroys the lambdas that point at the installed clock.
    // It needs no instance, since it touches static state alone.
    static void remove()
    {
        CodingService::limits() = {};
        AutoWaits::limits() = {};
    }
};

Json epic(const char *id, Json extra = Json::object())
{
    Json made{{"id", id}, {"title", std::string("Эпик ") + id}, {"component", ""}, {"status", "todo"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        made[it.key()] = it.value();
    return made;
}

Json accepted(const char *id, const char *component = "")
{
    return epic(id, Json{{"component", component}, {"review", Json{{"verdict", "accepted"}}}});
}

// Takes the first entry of the history that belongs to the project, which is the latest one as
// long as the history lists new entries first. Gives null when the project has no notice. The
// pointer leads into the history list, so read it before anything can post another notice.
const NoticeEntry *lastNotice(const QString &projectId)
{
    const QList<NoticeEntry> &history = Notices::instance().history();
    for (const NoticeEntry &entry : history)
        if (entry.project == projectId)
            return &entry;
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs cleanup() after each
// data row, not just after each function. Rows therefore count as separate cases here, each with
// its own project and service but with the same clock, platform and session maker.
class TestCodingAuto : public CodingTest {
    Q_OBJECT

    FastClock _clock;
    // A QPointer turns null when its service is deleted, so cleanup() can skip services that are
    // already gone.
    QList<QPointer<CodingService>> _services;

    // Each call raises the counter and so gives a new id, such as "a1" and then "a2". Routes,
    // request counts, notices and the sync folder all hang on that id, which keeps cases apart
    // although they share one platform.
    Project freshProject()
    {
        const Project made = shopProject(QStringLiteral("a%1").arg(++_projects));
        const QString folder = _tmp.filePath(made.id);
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(made.id, folder));
        return made;
    }
    // For the project "a1" and the rest "/coding/flow" this gives "/api/projects/a1/coding/flow".
    // The rest must begin with a slash.
    QString path(const Project &project, const QString &rest) const { return "/api/projects/" + project.id + rest; }
    // May be called again in the middle of a case: the next load of the flow then sees the new
    // answer, which is how a case moves the project on.
    void flowIs(const Project &project, const Json &flow) { _platform.replyJson("GET", path(project, "/coding/flow"), 200, flow); }
    void questionsAre(const Project &project, const Json &items)
    {
        _platform.replyJson("GET", path(project, "/prep/questions"), 200, Json{{"items", items}});
    }
    // Set up a changed project copy or a start hook before calling this, since the service is
    // fetched for the project as it is passed in. The service is also put on the list that
    // cleanup() stops.
    CodingService &serviceOf(const Project &project)
    {
        CodingService &service = CodingRegistry::of(project);
        (void)testenv::awaitVoid(service.load());
        // Replaces the folder sync by one that finishes at once, so a step goes straight on to its
        // next request. A case that needs a slow sync installs its own afterwards.
        service.folderSync().standIn.install([](QString) -> QCoro::Task<QString> { co_return QString(); });
        _services << &service;
        return service;
    }
    // Starts and waits until continuous development has stopped by itself.
    bool runToStop(CodingService &service, bool keepSkipped = false, int timeoutMs = 30000)
    {
        // Detached, because the start covers the run of steps and the caller has to keep the event
        // loop turning meanwhile. A start that is refused outright leaves autoMode off and also
        // gives true here, so callers check the line or the requests as well.
        runDetached(service.autoDev().startAuto(keepSkipped), "test start");
        return testenv::waitFor([&] { return !service.autoDev().autoMode(); }, timeoutMs);
    }
    // The route holds the project's id and no two cases share an id, so a count covers one case
    // without any reset in between.
    int count(const QByteArray &method, const QString &route) const { return _platform.requestCount(method, route); }

private Q_SLOTS:
    // The replies with "*" in the route serve every project that sets nothing of its own: no
    // branch, no questions, no affected tasks. A case that needs another answer registers the same
    // route with its project's id.
    void initTestCase()
    {
        QVERIFY(signIn());
        _platform.replyJson("POST", "/api/telemetry", 200, Json::object());
        _platform.replyJson("GET", "/api/projects/*/merge-requests", 200, Json{{"my_branch", ""}});
        _platform.replyJson("GET", "/api/projects/*/prep/questions", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/docs/impact", 200, Json{{"tasks", Json::array()}});
        _maker.install();
        // Installed once for the whole run, before any service exists, so that no service gets to
        // wait on real timers.
        _clock.install();
    }

    void cleanupTestCase() { FastClock::remove(); }

    void cleanup()
    {
        // Nothing of a finished case may run on into the next one, which shares the clock.
        for (const QPointer<CodingService> &service : std::as_const(_services))
            if (service) {
                // The cases connect lambdas that write to local lists, with this object as the
                // context. Those lists are gone once the case returns, so the connections must go
                // before stopAuto(), which may itself announce a change.
                disconnect(service, nullptr, this, nullptr);
                service->autoDev().stopAuto();
            }
        _services.clear();
        // The hooks are static and some hold references to locals of the finished case, such as
        // the review counter in audit(), so they must not outlive it. The same goes for the
        // session preparation below.
        CodingService::hooks() = {};
        _maker.prepare = nullptr;
    }

    // Allowing everything at the start holds for this run only and leaves the saved setting alone.
    void allowAllForTheRun()
    {
        const Project project = freshProject();
        flowIs(project, Json{{"current", "e1"}, {"epics", Json::array({epic("e1")})}});
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Сделай эпик"}});
        CodingService &service = serviceOf(project);
        // The session maker keeps the sessions of earlier cases. Without this mark the wait below
        // could be content with an old session that has already been sent something.
        const qsizetype before = _maker.sessions.size();
        runDetached(service.autoDev().startAuto(false, true), "test start");
        // Waits for the message too, not just for the session, so that the permission request
        // arrives in the middle of a turn.
        QTRY_VERIFY(_maker.sessions.size() > before && !_maker.last()->sent.isEmpty());
        const QPointer<ScriptedSession> session = _maker.last();
        AgentPermissionRequest asked;
        asked.requestId = QStringLiteral("r1");
        asked.toolName = QStringLiteral("Bash");
        session->play({asked});
        QTRY_COMPARE(session->responses.size(), 1);
        // Answered by the run itself: the request was allowed and none is left pending for the
        // user. The two settings checks show that the consent came from the second argument of
        // startAuto() and was not stored.
        QVERIFY(session->responses[0].allow);
        QVERIFY(!service.permissions().permission());
        QVERIFY(!CodingPermissions::allowAll());

        service.autoDev().stopAuto();
        // Stopping development leaves the agent's session alive, so the same session can ask
        // again. This time the request stays pending and the number of responses stays at 1, which
        // shows that the consent ended with the run.
        asked.requestId = QStringLiteral("r2");
        session->play({asked});
        QTRY_VERIFY(service.permissions().permission().has_value());
        QCOMPARE(service.permissions().permission()->requestId, QStringLiteral("r2"));
        QCOMPARE(session->responses.size(), 1);
        QVERIFY(!_settings->codingAllowAll());

        QVERIFY(!service.autoDev().autoAllowsAll());
        // The open request is refused and the session stopped by hand, since stopAuto() alone
        // would leave the agent's turn running into the next case.
        service.permissions().answerPermission(false);
        QVERIFY(testenv::awaitVoid(service.chatSession().stop()));
    }

    // An express project and a paused one never start.
    void notStarted_data()
    {
        QTest::addColumn<bool>("express");
        QTest::newRow("express flow") << true;
        QTest::newRow("development paused") << false;
    }
    void notStarted()
    {
        QFETCH(bool, express);
        Project project = freshProject();
        // The flow is changed on the local copy, so it has to happen before serviceOf() passes the
        // project on.
        if (express)
            project.flow = QStringLiteral("express");
        else
            CodingService::hooks().developmentPaused.install([](const QString &) { return true; });
        flowIs(project, Json{{"current", "e1"}, {"epics", Json::array({epic("e1")})}});
        CodingService &service = serviceOf(project);
        QVERIFY(testenv::awaitVoid(service.autoDev().startAuto()));
        QVERIFY(!service.autoDev().autoMode());
        // No request for the flow means that the start was refused before the first step, not
        // stopped by what a step found. The flow registered above has an epic to work on, so
        // nothing else could hold it back.
        QCOMPARE(count("GET", path(project, "/coding/flow")), 0);
    }

    // The stops a single step decides from the flow alone.
    void stopsFromTheFlow_data()
    {
        // Attention and finished are separate: a failure asks for attention, a completed round is
        // finished, and waiting for answers is neither, because development goes on without a
        // press of the button.
        QTest::addColumn<int>("status");
        QTest::addColumn<Json>("flow");
        QTest::addColumn<Json>("questions");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<bool>("finished");
        QTest::newRow("flow fails") << 500 << Json{{"detail", "сбой"}} << Json::array() << "Эпики не загрузились: сбой" << true << false;
        QTest::newRow("no epics") << 200 << Json{{"epics", Json::array()}} << Json::array()
                                  << "Эпиков нет — их собирает подготовка к разработке в ИИ-мастере" << true << false;
        // Only components listed in "my_components" count for this user. The epic e1 in "web" is
        // accepted, e2 in "api" is not, and the round still ends as finished.
        QTest::newRow("mine accepted")
            << 200 << Json{{"my_components", Json::array({"web"})}, {"epics", Json::array({accepted("e1", "web"), epic("e2", Json{{"component", "api"}})})}}
            << Json::array() << "Ваши эпики приняты — остальные делают другие разработчики по своим компонентам" << false << true;
        QTest::newRow("everything waits for answers")
            << 200 << Json{{"epics", Json::array({accepted("e1")})}, {"stalled", Json::array({Json{{"id", "s1"}}})}}
            << Json::array({Json{{"id", "q1"}, {"state", "open"}, {"critical", true}}})
            << "Разработка продолжится сама, когда ответите на вопросы" << false << false;
    }
    void stopsFromTheFlow()
    {
        QFETCH(int, status);
        QFETCH(Json, flow);
        QFETCH(Json, questions);
        const Project project = freshProject();
        _platform.replyJson("GET", path(project, "/coding/flow"), status, flow);
        questionsAre(project, questions);
        CodingService &service = serviceOf(project);
        // The service needs a current chat, because the message about open questions is looked for
        // there below.
        QVERIFY(testenv::await(service.newChat()).has_value());
        QVERIFY(runToStop(service));
        // QTEST compares with the column of that name in the current row, which is why these
        // columns have no QFETCH above.
        QTEST(service.autoDev().autoLine(), "line");
        QTEST(service.autoDev().autoAttention(), "attention");
        QTEST(service.autoDev().autoFinished(), "finished");
        // The outcome, a failed load included, belongs on the line of continuous development and
        // must not show up a second time in the general status line.
        QCOMPARE(service.statusLine(), QString());
        const NoticeEntry *notice = lastNotice(project.id);
        QVERIFY(notice);
        QCOMPARE(notice->text, service.autoDev().autoLine());
        // The notice mirrors the state: same text as the line, a title chosen by autoFinished()
        // and the error mark taken from autoAttention().
        QCOMPARE(notice->title, service.autoDev().autoFinished() ? QStringLiteral("Разработка: круг закончен") : QStringLiteral("Разработка остановилась"));
        QCOMPARE(notice->error, service.autoDev().autoAttention());
        if (!questions.empty()) {
            const CodingMsg &last = service.store().current()->messages.constLast();
            QCOMPARE(last.label, QStringLiteral("questions"));
            QVERIFY(last.text.startsWith(QStringLiteral("⏸ **Кодинг стоит:**")));
            // Nothing has been answered yet: the set holds the open critical questions whose
            // answers development is waiting for.
            QCOMPARE(service.autoDev().answeredIds(), (QSet<QString>{"q1"}));
        }
    }

    // The preparation run: started once (a run already going counts), polled every 4 s for at most
    // an hour, its progress on the line; a blocked flow after a successful run stops.
    void docsPreparation_data()
    {
        QTest::addColumn<int>("startStatus");
        QTest::addColumn<QString>("runState");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("polls");
        // 900 polls, 4 s apart, make the 3600 s after which the wait is given up.
        QTest::newRow("runs for over an hour") << 200 << "running" << "Подготовка идёт дольше часа — посмотрите её в ИИ-мастере" << 900;
        // The refusal with 409 is taken as a run already under way, so polling starts all the same
        // and the first poll finds it done.
        QTest::newRow("already going, then blocked still")
            << 409 << "done" << "Эпики по-прежнему заблокированы, хотя вопросов без ответа нет — посмотрите подготовку в ИИ-мастере" << 1;
        QTest::newRow("run failed") << 200 << "failed"
                                    << "Решения не внеслись в документацию: нет доступа. Если ответ расходится с утверждённым — оформите правку заказчика; подробности — ИИ-мастер → подготовка"
                                    << 1;
        // Any polling here would be wrong, as no run was started. The "done" state is just a
        // filler, and the line carries the "detail" text of the refusal.
        QTest::newRow("start refused") << 500 << "done" << "Решения не внеслись в документацию: занято" << 0;
    }
    void docsPreparation()
    {
        QFETCH(int, startStatus);
        QFETCH(QString, runState);
        QFETCH(int, polls);
        const Project project = freshProject();
        // The stalled task and the two pending decisions together make the step start a
        // preparation; the 2 comes back in the line as "(2)". The flow stays the same after the
        // run, which is what leaves the epics blocked on the next step.
        flowIs(project, Json{{"epics", Json::array({accepted("e1")})}, {"stalled", Json::array({Json{{"id", "s1"}}})}, {"decisions_pending", 2}});
        _platform.replyJson("POST", path(project, "/prep/runs"), startStatus, Json{{"detail", "занято"}});
        // A running preparation reports "progress" in its summary and a failed one reports
        // "error"; each text must reach the line word for word.
        Json summary{{"progress", "документ 2 из 5"}};
        if (runState == "failed")
            summary = Json{{"error", "нет доступа"}};
        _platform.replyJson("GET", path(project, "/prep/runs"), 200,
                            Json{{"items", Json::array({Json{{"id", "r1"}, {"state", runState.toStdString()}, {"summary", summary}}})}});
        CodingService &service = serviceOf(project);
        // The line is overwritten as the run goes on, so each new value is kept here. Repeats in a
        // row are dropped, because the signal also fires for other changes.
        QStringList lines;
        connect(&service, &Notifier::changed, this, [&] {
            if (lines.isEmpty() || lines.constLast() != service.autoDev().autoLine())
                lines << service.autoDev().autoLine();
        });
        // Delays of earlier cases are still in the shared list and would break the exact
        // comparison below.
        _clock.delays.clear();
        const QDateTime started = _clock.at;
        QVERIFY(runToStop(service, false, 120000));
        QTEST(service.autoDev().autoLine(), "line");
        QVERIFY(service.autoDev().autoAttention());
        QCOMPARE(count("POST", path(project, "/prep/runs")), 1);
        QCOMPARE(count("GET", path(project, "/prep/runs")), polls);
        QVERIFY(lines.contains(QStringLiteral("вношу в документацию ответы на вопросы (2) — идёт подготовка")));
        if (runState == "running") {
            QVERIFY(lines.contains(QStringLiteral("вношу в документацию ответы на вопросы: документ 2 из 5")));
            // The clock moves by the waits alone: 900 waits of 4000 ms give 3600 s, and no wait of
            // another length may have slipped in.
            QCOMPARE(started.secsTo(_clock.at), 3600);
            QVERIFY(std::all_of(_clock.delays.cbegin(), _clock.delays.cend(), [](qint64 delay) { return delay == 4000; }));
        }
        // The row whose start is refused also has the state "done", so the status is needed to
        // pick out the row that really polled.
        if (runState == "done" && startStatus == 409) {
            QVERIFY(lines.contains(QStringLiteral("ответы на вопросы внесены в документацию")));
            // The first poll already finds the run done, so no 4 s wait is asked for. The single 2
            // s wait leads to the second step, which loads the flow again, making two loads, and
            // stops without starting another run.
            QCOMPARE(_clock.delays, QList<qint64>{2000}); // the next step
            QCOMPARE(count("GET", path(project, "/coding/flow")), 2);
        }
    }

    // The audit: the full review, the wait for its conclusion and what the conclusion allows.
    void audit_data()
    {
        QTest::addColumn<int>("round");
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("applied");
        // Two epics, hence the "(2)" and "эпиков: 2" in the lines below.
        const Json gapEpics = Json::array({Json{{"id", "n1"}}, Json{{"id", "n2"}}});
        QTest::newRow("never concluded") << 1 << Json{{"conclusion", Json{{"id", "c1"}, {"state", "generating"}}}}
                                         << "Итог сверки не подвёлся — посмотрите его в ИИ-мастере" << false << 0;
        QTest::newRow("no gaps") << 1 << Json{{"conclusion", Json{{"id", "c1"}, {"state", "done"}}}}
                                 << "Разработка закончена: все эпики приняты, сверка пробелов не нашла. Дальше — локальная проверка: «Инфраструктура» → «Локально»"
                                 << true << 0;
        // Of the three gaps just g1 counts: g2 is stuck too but already has a decision, and g3 is
        // not stuck. So the line says "(1: g1)".
        QTest::newRow("stuck gaps")
            << 1
            << Json{{"conclusion", Json{{"id", "c1"}, {"state", "proposed"}, {"epics", Json::array()},
                                        {"gaps", Json::array({Json{{"id", "g1"}, {"stuck", true}}, Json{{"id", "g2"}, {"stuck", true}},
                                                              Json{{"id", "g3"}, {"stuck", false}}})}}},
                    {"decisions", Json{{"g2", "accept"}}}}
            << "Требования не прошли и после доработки (1: g1) — решите по каждому в ИИ-мастере: принять, в следующую версию, спросить заказчика или доделать ещё раз"
            << false << 0;
        QTest::newRow("blocked") << 2 << Json{{"conclusion", Json{{"id", "c1"}, {"state", "proposed"}, {"epics", gapEpics}}}, {"blocked", "нет компонента"}}
                                 << "Круг 2: эпики сами не вносятся — нет компонента. Решите в ИИ-мастере: «Ещё круг» или «Завершить с известными пробелами»"
                                 << false << 0;
        // Without "can_act" in the reply the proposal is not applied, and the line passes it on to
        // someone who may do so.
        QTest::newRow("may not act") << 1 << Json{{"conclusion", Json{{"id", "c1"}, {"state", "proposed"}, {"epics", gapEpics}}}}
                                     << "Итог сверки предлагает эпики на пробелы (2) — внести их в план может ведущий разработчик в ИИ-мастере" << false << 0;
        // Even with the right to act the third round is not applied. The second round in the row
        // below is, so the limit lies between them.
        QTest::newRow("third round") << 3 << Json{{"conclusion", Json{{"id", "c1"}, {"state", "proposed"}, {"epics", gapEpics}}}, {"can_act", true}}
                                     << "Круг 3: сверка снова нашла пробелы (эпиков: 2). Кругов без человека было уже 3 — посмотрите итог в ИИ-мастере"
                                     << false << 0;
        // Applied, then the next step's review fails.
        QTest::newRow("second round applied") << 2 << Json{{"conclusion", Json{{"id", "c1"}, {"state", "proposed"}, {"epics", gapEpics}}}, {"can_act", true}}
                                              << "Сверка не прошла: Агент уже занят — дождитесь, пока он закончит" << false << 1;
    }
    void audit()
    {
        QFETCH(int, round);
        QFETCH(Json, reply);
        QFETCH(int, applied);
        const Project project = freshProject();
        flowIs(project, Json{{"epics", Json::array({accepted("e1")})}, {"round", round}});
        // An older conclusion first, then the one of this review.
        _platform.replyOnce("GET", path(project, "/review-conclusion"), FakeReply::json(200, Json{{"conclusion", Json{{"id", "c0"}, {"state", "done"}}}}));
        _platform.replyJson("GET", path(project, "/review-conclusion"), 200, reply);
        _platform.replyJson("POST", path(project, "/review-conclusion/c1/apply"), 200, Json{{"applied", Json::array()}});
        int reviews = 0;
        // The first review succeeds and any later one fails. The flow does not change after an
        // apply, so without that failure the applied row would go round again from the same state.
        CodingService::hooks().fullReview.install([&reviews](Project) -> QCoro::Task<FullReviewOutcome> {
            if (++reviews > 1)
                co_return FullReviewOutcome{false, Json::object(), QStringLiteral("Агент уже занят — дождитесь, пока он закончит")};
            co_return FullReviewOutcome{true, Json{{"conclusion_id", "c1"}}, QString()};
        });
        CodingService &service = serviceOf(project);
        QStringList lines;
        connect(&service, &Notifier::changed, this, [&] {
            if (lines.isEmpty() || lines.constLast() != service.autoDev().autoLine())
                lines << service.autoDev().autoLine();
        });
        const QDateTime started = _clock.at;
        QVERIFY(runToStop(service));
        QTEST(service.autoDev().autoLine(), "line");
        QTEST(service.autoDev().autoFinished(), "finished");
        // In this table each outcome is either finished or asks for attention; none is left
        // waiting quietly.
        QCOMPARE(service.autoDev().autoAttention(), !service.autoDev().autoFinished());
        QVERIFY(lines.contains(QStringLiteral("все эпики приняты — сверяю сделанное с запланированным")));
        QVERIFY(lines.contains(QStringLiteral("подвожу итог сверки: что не сошлось и какие эпики это закроют")));
        QCOMPARE(count("POST", path(project, "/review-conclusion/c1/apply")), applied);
        if (applied) {
            // The apply goes out without force. The flow says round 2, so the plan that receives
            // the new epics is announced as round 3.
            QCOMPARE(dumped(_platform.lastRequest("POST", path(project, "/review-conclusion/c1/apply")).json()), dumped(Json{{"force", false}}));
            QVERIFY(lines.contains(QStringLiteral("круг 3: эпики на пробелы внесены в план")));
        }
        if (QTest::currentDataTag() == QByteArray("never concluded")) {
            // 150 polls with 4 s each give the 600 s after which the conclusion is given up. The
            // one answer with "c0" is among those 150.
            QCOMPARE(started.secsTo(_clock.at), 600);
            QCOMPARE(count("GET", path(project, "/review-conclusion")), 150);
        }
    }

    // "continue" three times without a newly closed task: the third stops with a report; a critical
    // open question stops already at the second, waiting for answers.
    void continueWithoutProgress_data()
    {
        QTest::addColumn<bool>("critical");
        QTest::addColumn<int>("turns");
        // The stop falls before the message is sent, so the third "continue" leaves two sent turns
        // and the second leaves one.
        QTest::newRow("no questions") << false << 2;
        QTest::newRow("a critical question") << true << 1;
    }
    void continueWithoutProgress()
    {
        QFETCH(bool, critical);
        QFETCH(int, turns);
        const Project project = freshProject();
        // "tasks_done" is 1 in every load of the flow, so each turn looks as if it had closed
        // nothing.
        flowIs(project, Json{{"current", "e1"}, {"epics", Json::array({epic("e1", Json{{"status", "inprogress"}, {"tasks_done", 1}})})}});
        // Just d1 belongs in the stop report: decided by default by the development agent and
        // dated after the run began. d2 comes from a review and is an hour old; d3 was not decided
        // by default. q1 is the one open question, and its "critical" value splits the two rows.
        questionsAre(project, Json::array({Json{{"id", "q1"}, {"state", "open"}, {"critical", critical}, {"origin", "analyst"}},
                                           Json{{"id", "d1"}, {"state", "answered"}, {"origin", "dev_agent"}, {"decision", Json{{"by_default", true}}},
                                                {"created_at", _clock.at.addSecs(30).toString(Qt::ISODate).toStdString()}},
                                           Json{{"id", "d2"}, {"state", "answered"}, {"origin", "review"}, {"decision", Json{{"by_default", true}}},
                                                {"created_at", _clock.at.addSecs(-3600).toString(Qt::ISODate).toStdString()}},
                                           Json{{"id", "d3"}, {"state", "answered"}, {"origin", "dev_agent"}, {"decision", Json{{"by_default", false}}}}}));
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Продолжай эпик"}});
        const QString longAnswer = QString(2500, QChar(0x044F));
        // Five turns are on offer, more than either row may use, so one "continue" too many would
        // show in the number of sent messages instead of hanging on a silent agent.
        _maker.prepare = [longAnswer](ScriptedSession &session, CodingSession &) {
            for (int i = 0; i < 5; ++i)
                session.turns << QList<AgentEvent>{AgentText{longAnswer}, AgentText{"  "}, AgentTurnDone{}};
        };
        CodingService &service = serviceOf(project);
        QVERIFY(runToStop(service));
        QCOMPARE(_maker.last()->sent.size(), turns);
        const ChatPtr chat = service.codingFlow().chatFor(QStringLiteral("e1"));
        QVERIFY(chat);
        QCOMPARE(chat->title, QStringLiteral("e1 · Эпик e1"));
        QCOMPARE(chat->messages.first().label, QStringLiteral("Продолжить эпик: e1 «Эпик e1»"));
        // An open question that is not critical is not waited for, so the set stays empty and
        // development stops with a report instead.
        QCOMPARE(service.autoDev().answeredIds(), critical ? QSet<QString>{"q1"} : QSet<QString>());
        if (critical) {
            QCOMPARE(service.autoDev().autoLine(), QStringLiteral("e1 ждёт ответа на вопросы — ответьте, и разработка продолжится сама"));
            QVERIFY(!service.autoDev().autoAttention());
            QVERIFY(!service.autoDev().stopReport());
            QCOMPARE(chat->messages.constLast().label, QStringLiteral("questions"));
            QCOMPARE(chat->messages.constLast().text,
                     QStringLiteral("⏸ **e1 ждёт ответа:** агент упёрся в вопросы (1). Ответьте — и разработка продолжится сама."));
            // This outcome has no stop report, and the checks below read through the optional.
            return;
        }
        QCOMPARE(service.autoDev().autoLine(), QStringLiteral("e1: два хода подряд агент не закрыл ни одной задачи — посмотрите его чат и решите, что дальше"));
        QVERIFY(service.autoDev().autoAttention());
        QVERIFY(service.autoDev().stopReport());
        QCOMPARE(service.autoDev().stopReport()->reason, QStringLiteral("два хода подряд агент не закрыл ни одной задачи"));
        QCOMPARE(service.autoDev().stopReport()->epicTitle, QStringLiteral("Эпик e1"));
        // The report cuts the agent's text at 2000 characters and adds an ellipsis: 2500 letters
        // go in, 2000 and "…" come out. The blank text sent after it in each turn must not replace
        // it as the last message.
        QCOMPARE(service.autoDev().stopReport()->lastMessage, QString(2000, QChar(0x044F)) + QStringLiteral("…"));
        // The report appears first and its list of decisions is filled in later, so this check has
        // to wait.
        QTRY_COMPARE(service.autoDev().stopReport()->decided.size(), 1);
        QCOMPARE(json::text(service.autoDev().stopReport()->decided.first(), "id"), QStringLiteral("d1"));
    }

    // The agent's failures stop continuous development: a failed exit and a login expiry with
    // attention, a stop from the running-agents list without; only the failed exit posts a notice.
    void agentFailuresStop_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<bool>("notice");
        // The line joins the exit code with the last status the agent gave, here 2 and "думаю".
        QTest::newRow("failed exit") << "exit" << "Агент завершился с кодом 2: думаю" << true << true;
        QTest::newRow("login expired") << "login"
                                       << "Вход в Claude Code истёк — нажмите «Войти заново»: откроется терминал и страница входа" << true << false;
        QTest::newRow("stopped from the list") << "list" << "Агент остановлен вручную («Работа с ИИ» → «Запущенные агенты»)" << false << false;
    }
    void agentFailuresStop()
    {
        QFETCH(QString, how);
        QFETCH(bool, notice);
        const Project project = freshProject();
        flowIs(project, Json{{"current", "e1"}, {"epics", Json::array({epic("e1", Json{{"status", "inprogress"}})})}});
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Продолжай"}});
        // Each failure is scripted as the agent's first turn. The "list" row scripts none, so its
        // agent stays busy until it is stopped from outside.
        _maker.prepare = [how](ScriptedSession &session, CodingSession &) {
            if (how == "exit")
                session.turns << QList<AgentEvent>{AgentStatus{"думаю"}, AgentExited{2}};
            else if (how == "login")
                session.turns << QList<AgentEvent>{AgentLoginExpired{"", "claude"}};
        };
        CodingService &service = serviceOf(project);
        runDetached(service.autoDev().startAuto(), "test start");
        if (how == "list") {
            // The run is listed once its session started; a stop before that would find nothing to stop.
            QTRY_VERIFY(service.chatSession().busy() && service.chatSession().run() && AgentRegistry::instance().runs().contains(service.chatSession().run()));
            QVERIFY(testenv::awaitVoid(AgentRegistry::instance().stop(service.chatSession().run())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!service.autoDev().autoMode(), 15000);
        QTEST(service.autoDev().autoLine(), "line");
        QTEST(service.autoDev().autoAttention(), "attention");
        const QList<NoticeEntry> &history = Notices::instance().history();
        // Searches for this project and this exact line, so notices of other cases in the shared
        // history do not count.
        QCOMPARE(std::any_of(history.cbegin(), history.cend(),
                             [&](const NoticeEntry &entry) { return entry.project == project.id && entry.text == service.autoDev().autoLine(); }),
                 notice);
    }

    // Five reviews of one epic are given, the sixth is refused; a review that ends without a verdict
    // goes on once and stops the second time.
    void reviewLimits_data()
    {
        QTest::addColumn<bool>("writesVerdict");
        QTest::addColumn<int>("reviews");
        QTest::addColumn<QString>("line");
        // The sixth review is refused before its command is asked for, so the platform sees five
        // command requests and five verdicts.
        QTest::newRow("five verdicts") << true << 5 << "e1: ревью было уже 5 раз, а эпик не принят — посмотрите вердикты в чатах ревью";
        QTest::newRow("no verdict twice") << false << 2 << "e1: ревью дважды закончилось без вердикта — посмотрите чат ревью";
    }
    void reviewLimits()
    {
        QFETCH(bool, writesVerdict);
        QFETCH(int, reviews);
        const Project project = freshProject();
        const QString folder = _tmp.filePath(project.id);
        // The status "done" without a verdict sends the step to a review instead of a "continue".
        // The flow does not change when a verdict arrives, so each following step asks for yet
        // another review.
        flowIs(project, Json{{"current", "e1"}, {"epics", Json::array({epic("e1", Json{{"status", "done"}})})}});
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Проверь эпик"}, {"output_path", ".trelk/review/e1.json"}});
        // Two findings, whose number is all that reaches the chat message: "замечаний: 2".
        _platform.replyJson("POST", path(project, "/coding/epics/e1/review"), 200, Json{{"verdict", "rework"}, {"findings", Json::array({1, 2})}});
        _maker.prepare = [folder, writesVerdict](ScriptedSession &session, CodingSession &) {
            for (int i = 0; i < 6; ++i)
                session.turns << QList<AgentEvent>{AgentTurnDone{}};
            // The file is written while the message is being sent, so it is there before the
            // scripted end of the turn makes the service look for it.
            session.onSend = [folder, writesVerdict](const QString &) {
                // The verdict stands inside prose and a code fence, as an agent may write it, and
                // must still be read.
                if (writesVerdict)
                    gitrepo::writeFile(folder + "/.trelk/review/e1.json", R"(Вердикт: ```json {"verdict": "rework"} ```)");
            };
        };
        CodingService &service = serviceOf(project);
        QVERIFY(runToStop(service));
        QTEST(service.autoDev().autoLine(), "line");
        QVERIFY(service.autoDev().autoAttention());
        QCOMPARE(count("GET", path(project, "/coding/command")), reviews);
        QCOMPARE(count("POST", path(project, "/coding/epics/e1/review")), writesVerdict ? reviews : 0);
        // Running out of reviews gives a stop report; a missing verdict stops with the line alone.
        QCOMPARE(service.autoDev().stopReport().has_value(), writesVerdict);
        QVERIFY(!service.reviews().pendingReview());
        const ChatPtr review = service.store().current();
        QCOMPARE(review->kind, QStringLiteral("review"));
        QCOMPARE(review->messages.constLast().text,
                 writesVerdict ? QStringLiteral("🔁 Эпик e1 — на доработку, замечаний: 2. Нажмите «На доработку» — агент разработки получит их списком.")
                               : QStringLiteral("Ревью закончилось без вердикта: агент не записал результат в файл. Нажмите «Ревью эпика» ещё раз."));
    }

    // Skipping the stopped epic moves on to the next one that is free; when only skipped ones are
    // left, the step names them; retrying takes the epic back.
    void skipAndRetry()
    {
        const Project project = freshProject();
        // e1 stays the current epic and no task gets closed, so each run ends on its epic after
        // idle turns. e2 is blocked and must be passed over when e1 is skipped.
        flowIs(project, Json{{"current", "e1"},
                             {"epics", Json::array({epic("e1", Json{{"status", "inprogress"}}), epic("e2", Json{{"blocked", true}}),
                                                    epic("e3", Json{{"status", "inprogress"}})})}});
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Продолжай"}});
        _maker.prepare = [](ScriptedSession &session, CodingSession &) {
            for (int i = 0; i < 9; ++i)
                session.turns << QList<AgentEvent>{AgentTurnDone{}};
        };
        CodingService &service = serviceOf(project);
        QVERIFY(runToStop(service));
        // The stop card works through its controls.
        CodingStopControls controls(&service);
        QCOMPARE(controls.stopReport()->epicId, QStringLiteral("e1"));
        QVERIFY(controls.hasChatFor(QStringLiteral("e1")));
        QVERIFY(!controls.turnRunning());
        // Opening another chat first makes e1's chat no longer the current one; otherwise
        // openChatFor() would have nothing to change.
        QVERIFY(testenv::await(service.newChat()).has_value());
        controls.openChatFor(QStringLiteral("e1"));
        QTRY_COMPARE(service.store().current(), service.codingFlow().chatFor(QStringLiteral("e1")));

        // Skipping starts development again by itself, so the next stop is awaited without a new
        // start. It must be e3, and no chat may have been opened for the blocked e2.
        controls.skipStopped();
        QTRY_VERIFY(!service.autoDev().autoMode());
        QCOMPARE(service.autoDev().stopReport()->epicId, QStringLiteral("e3"));
        QVERIFY(service.codingFlow().chatFor(QStringLiteral("e3")));
        QVERIFY(!service.codingFlow().chatFor(QStringLiteral("e2")));

        service.autoDev().skipStopped();
        QTRY_VERIFY(!service.autoDev().autoMode());
        // With e1 and e3 both skipped there is nothing left to work on. The line names the skipped
        // ones and leaves out e2, and there is no report, as no single epic caused the stop.
        QCOMPARE(service.autoDev().autoLine(),
                 QStringLiteral("Остались только пропущенные эпики: e1, e3 — вернитесь к ним кнопкой «Продолжить разработку»"));
        QVERIFY(!service.autoDev().stopReport());

        // The start button forgets the skips.
        const int commands = count("GET", path(project, "/coding/command"));
        QVERIFY(runToStop(service));
        QCOMPARE(service.autoDev().stopReport()->epicId, QStringLiteral("e1"));
        QVERIFY(count("GET", path(project, "/coding/command")) > commands);
        service.autoDev().dismissAutoNote();
        QVERIFY(!service.autoDev().stopReport());
        QCOMPARE(service.autoDev().autoLine(), QString());
    }

    // Answers to the watched questions restart development on the next flow load, once the platform
    // no longer lists one of them as open.
    void resumesAfterAnswers()
    {
        const Project project = freshProject();
        // An accepted epic, a stalled task and a critical open question bring development to the
        // stop that waits for answers.
        flowIs(project, Json{{"epics", Json::array({accepted("e1")})}, {"stalled", Json::array({Json{{"id", "s1"}}})}});
        questionsAre(project, Json::array({Json{{"id", "q1"}, {"state", "open"}, {"critical", true}}}));
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Продолжай"}});
        CodingService &service = serviceOf(project);
        QVERIFY(runToStop(service));
        QCOMPARE(service.autoDev().autoLine(), QStringLiteral("Разработка продолжится сама, когда ответите на вопросы"));
        // The new flow has work to do, yet loading it alone must not restart anything while q1 is
        // still listed as open.
        flowIs(project, Json{{"current", "e2"}, {"epics", Json::array({accepted("e1"), epic("e2", Json{{"status", "inprogress"}})})}});
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        QVERIFY(!service.autoDev().autoMode()); // still open
        // Tells the service about the answer at once; the restart comes with the next load, after
        // the platform's list has changed as well.
        service.autoDev().answered(QStringLiteral("q1"));
        questionsAre(project, Json::array({Json{{"id", "q1"}, {"state", "answered"}, {"critical", true}}}));
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        QVERIFY(service.autoDev().answeredIds().isEmpty());
        // The first request for a command in this project: the earlier run stopped before it
        // needed one. No turn is scripted for the agent, so it stays busy and autoMode holds until
        // stopAuto().
        QTRY_COMPARE(count("GET", path(project, "/coding/command")), 1);
        QVERIFY(service.autoDev().autoMode());
        QCOMPARE(service.autoDev().autoLine(), QStringLiteral("Продолжить эпик: e2 «Эпик e2»"));
        service.autoDev().stopAuto();
        QVERIFY(!service.autoDev().autoMode());
    }

    // A stop by the user ends the step and every wait at once, and nothing reaches the platform after it.
    void stopByTheUser_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("preparation poll") << "prep";
        QTest::newRow("full review") << "review";
        QTest::newRow("conclusion poll") << "conclusion";
        QTest::newRow("command preparation") << "command";
        QTest::newRow("review turn") << "verdict";
    }
    void stopByTheUser()
    {
        QFETCH(QString, during);
        const Project project = freshProject();
        const QString folder = _tmp.filePath(project.id);
        CodingService &service = serviceOf(project);
        QPointer<CodingService> guard(&service);
        // The stop comes on a later turn of the event loop, not inside the handler that asks for
        // it, so it meets the service while it is waiting. The guard covers a service deleted in
        // between.
        const auto stopSoon = [guard] {
            QTimer::singleShot(0, [guard] {
                if (guard)
                    guard->autoDev().stopAuto();
            });
        };
        // The folder sync of the "command" case pauses past the stop; what follows it would ask then.
        const auto synced = std::make_shared<bool>(during != "command");
        if (during == "prep") {
            flowIs(project, Json{{"epics", Json::array({accepted("e1")})}, {"decisions_pending", 1}});
            _platform.replyJson("POST", path(project, "/prep/runs"), 200, Json::object());
            // Stops some polls into the run, so the stop has to end a wait that follows earlier
            // ones and not just the first.
            _platform.handle("GET", path(project, "/prep/runs"), [&](const FakeRequest &) {
                if (count("GET", path(project, "/prep/runs")) == 3)
                    stopSoon();
                return FakeReply::json(200, Json{{"items", Json::array({Json{{"state", "running"}}})}});
            });
        } else if (during == "review" || during == "conclusion") {
            flowIs(project, Json{{"epics", Json::array({accepted("e1")})}});
            // The conclusion stays "generating", so the service would go on polling if the stop
            // did not end it.
            _platform.handle("GET", path(project, "/review-conclusion"), [&](const FakeRequest &) {
                stopSoon();
                return FakeReply::json(200, Json{{"conclusion", Json{{"id", "c1"}, {"state", "generating"}}}});
            });
            _platform.replyJson("POST", path(project, "/review-conclusion/c1/apply"), 200, Json::object());
            // Nothing signals this, so the review cannot finish by itself and the step ends
            // through the stop alone.
            auto never = std::make_shared<Wake>();
            CodingService::hooks().fullReview.install([during, never, stopSoon](Project) -> QCoro::Task<FullReviewOutcome> {
                if (during == "review") {
                    stopSoon();
                    co_await never->wait();
                }
                co_return FullReviewOutcome{true, Json{{"conclusion_id", "c1"}}, QString()};
            });
        } else {
            flowIs(project, Json{{"current", "e1"}, {"epics", Json::array({epic("e1", Json{{"status", "done"}})})}});
            _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Проверь"}, {"output_path", "v.json"}});
            _platform.replyJson("POST", path(project, "/coding/epics/e1/review"), 200, Json{{"verdict", "accepted"}});
            if (during == "command")
                service.folderSync().standIn.install([stopSoon, synced](QString) -> QCoro::Task<QString> {
                    stopSoon();
                    // A real pause, not one of FastClock's, so the stop's zero timer gets its turn
                    // while the sync is still under way.
                    auto pausing = QCoro::sleepFor(50ms);
                    co_await std::move(pausing);
                    *synced = true;
                    co_return QString();
                });
            // A complete "accepted" verdict lies ready in the file when the stop comes, while the
            // turn stays open because none is scripted. This makes sure that the verdict is held
            // back by the stop and not by a missing file.
            _maker.prepare = [folder, stopSoon](ScriptedSession &session, CodingSession &) {
                session.onSend = [folder, stopSoon](const QString &) {
                    gitrepo::writeFile(folder + "/v.json", R"({"verdict": "accepted"})");
                    stopSoon();
                };
            };
        }
        runDetached(service.autoDev().startAuto(), "test start");
        QTRY_VERIFY(!service.autoDev().autoMode());
        QCOMPARE(service.autoDev().autoLine(), QStringLiteral("Остановлено — продолжить можно той же кнопкой"));
        // The agent's turn outlives the stop, so the review stays pending until the turn ends.
        // Only then is it dropped, with a message in the chat and without its verdict being sent.
        if (during == "verdict") {
            QTRY_VERIFY(service.reviews().pendingReview().has_value());
            _maker.last()->play({AgentTurnDone{}});
            QTRY_VERIFY(!service.reviews().pendingReview());
            QCOMPARE(service.store().current()->messages.constLast().text,
                     QStringLiteral("Ревью остановлено до вердикта. Чтобы проверить эпик, нажмите «Ревью эпика» ещё раз."));
        }
        const auto asked = [&] {
            const QList<FakeRequest> all = _platform.requests();
            // App events and the design kit go out on their own when the session starts.
            return std::count_if(all.cbegin(), all.cend(), [&](const FakeRequest &request) {
                // The slash at the end of the prefix keeps ids apart: "/api/projects/a1/" does not
                // match requests for "a10".
                return request.path.startsWith(path(project, "/")) && !request.path.endsWith("/app-events") && !request.path.endsWith("/designs");
            });
        };
        // Taken after the stop, so any later request of this project changes the count and fails
        // the comparison below.
        const auto requests = asked();
        // Anything still running would ask now: the timers fire at once.
        QTRY_VERIFY(*synced);
        // Lets queued work run and waits for a full exchange with the platform, so that a request
        // sent late would be in the list before the second count.
        QVERIFY(testenv::queuedRun());
        QVERIFY(testenv::clientRoundTrip(_platform));
        QCOMPARE(asked(), requests);
        QCOMPARE(count("POST", path(project, "/review-conclusion/c1/apply")), 0);
        QCOMPARE(count("POST", path(project, "/coding/epics/e1/review")), 0);
        QCOMPARE(service.reviews().prepStatus(), QString());
        if (during == "command")
            QCOMPARE(count("GET", path(project, "/coding/command")), 0);
        // A stop by the user posts no notice, since the user already knows: either the project has
        // none, or the one found carries some other text.
        QVERIFY(!lastNotice(project.id) || lastNotice(project.id)->text != service.autoDev().autoLine());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc include has to follow the class
// here. Without it the meta-object, through which Qt Test finds the slots, would be missing at
// link time.
TRELK_TEST_MAIN(TestCodingAuto)
#include "test_coding_auto.moc"

/*
 * Puts a coding chat on a scripted agent session and checks what follows when the agent reports a
 * usage limit: which texts count as one, how the note reads, when a continuation is scheduled and
 * what becomes of it after a restart. Limit texts are built relative to one frozen time, which is
 * also installed as the clock of the services under test, so the expected times are exact. A chat
 * case opens a project of its own, feeds events to the session and waits for a marker status
 * before it checks the outcome. Settings, resume store and notice history are shared by the cases,
 * so notices and continuations are looked up by project.
 */
#include "coding_fixture.h"

#include "../agent_setup/usage_fake_programs.h"
#include "services/agent_setup/usage_services.h"
#include "services/agents/agent_resume.h"
#include "services/coding_chats/coding_limits.h"
#include "services/shell/notices.h"

#include <QTest>

namespace {

// The fixed "now" of every case, in UTC.
const QDateTime fixedNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

// The reset goes behind the bar as Unix seconds, so limitAt(3600) names 13:00 UTC on the fixed day
// and a negative argument gives a reset that has already passed.
QString limitAt(qint64 secondsFromNow)
{
    return QStringLiteral("Claude AI usage limit reached|%1").arg(fixedNow.toSecsSinceEpoch() + secondsFromNow);
}

// The history belongs to a singleton that outlives a case. The project filter is what lets a case
// expect an exact count, even when an earlier case raised a notice with the same title.
int noticesTitled(const QString &projectId, const QString &title)
{
    int count = 0;
    for (const NoticeEntry &entry : Notices::instance().history())
        if (entry.project == projectId && entry.title == title)
            ++count;
    return count;
}

} // namespace

// Chat cases close their project at the end, which ends the agent. A case that changes a setting
// puts it back itself or leaves that to cleanup(), since the next case runs on the same settings.
class TestCodingLimits : public CodingTest {
    Q_OBJECT

    int _marks = 0;

    // The service is a plain pointer and must not be used once closeProject() has run. The session
    // is a QPointer, so it turns null by itself when the session object is destroyed.
    struct Started {
        Project project;
        CodingService *service = nullptr;
        QPointer<ScriptedSession> session;
    };

    // Opens a project under a new number, gives it a folder and sends one message, because a
    // session exists only after a send. The results of these steps are dropped here, so a caller
    // that depends on the session checks run.session itself.
    Started start()
    {
        Started made;
        made.project = shopProject(QStringLiteral("l%1").arg(++_projects));
        const QString folder = _tmp.filePath(made.project.id);
        // The folder comes before the send: without one the send ends in a status that asks for a
        // folder, and there would be no session to script.
        QDir().mkpath(folder);
        (void)testenv::awaitVoid(_settings->setSyncDir(made.project.id, folder));
        made.service = &CodingRegistry::of(made.project);
        (void)testenv::awaitVoid(made.service->load());
        (void)testenv::await(made.service->chatSession().send(QStringLiteral("Сделай корзину")));
        // last() is the newest session of the maker, so it has to be read before any other project
        // sends.
        made.session = _maker.last();
        return made;
    }

    // Events are handled after play() has returned, so a numbered status is put behind them. Once
    // lastStatus() equals it, the events in front of it have been folded too. Returns false if
    // that takes longer than 5 s.
    bool fold(const Started &run, QList<AgentEvent> events)
    {
        const QString marker = QStringLiteral("шаг %1").arg(++_marks);
        events << AgentStatus{marker};
        run.session->play(events);
        // qWaitFor runs the event loop while it polls, and that is what lets the queued events
        // reach the service.
        return QTest::qWaitFor([&] { return run.service->chatSession().lastStatus() == marker; }, 5000);
    }

    // The store as a new run of the program reads it from the settings.
    bool restart()
    {
        // The jobs must have reached the settings before the reset below. Resetting earlier would
        // leave the new store nothing to read back.
        if (!QTest::qWaitFor([&] { return _settings->agentResumeJobs().contains(QStringLiteral("project")); }, 5000))
            return false;
        // The clock goes in between reset() and useSettings(), so that the fixed time already
        // holds when the stored jobs are read.
        AgentResume::instance().reset();
        AgentResume::instance().limits().clock = [] { return fixedNow; };
        AgentResume::instance().useSettings(_settings);
        return AgentResume::instance().enabled();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
        // Continuations are expected only with this switch on. init() then verifies that the
        // sign-in and the switch together leave the store enabled.
        QVERIFY(testenv::awaitVoid(_settings->setAutoContinueLimits(true)));
        _maker.install();
        // This clock gives local time and the one of the resume store gives UTC, but both name the
        // same instant. Cases compare through toUTC(), so the zone of the machine does not matter.
        CodingService::limits().clock = [] { return fixedNow.toLocalTime(); };
    }

    // Qt calls this before each data row as well, so rows do not share what the store holds in
    // memory. The settings do carry over from row to row.
    void init()
    {
        AgentResume::instance().reset();
        AgentResume::instance().limits().clock = [] { return fixedNow; };
        AgentResume::instance().useSettings(_settings);
        QVERIFY(AgentResume::instance().enabled());
    }

    // Qt runs this after a failed case too, so a case that returned early from a QVERIFY does not
    // leave its engine to the next one.
    void cleanup()
    {
        CodingService::hooks() = {};
        (void)testenv::awaitVoid(_settings->setCodingEngine(QStringLiteral("claude")));
    }

    // Accepted phrasings stand next to near misses. The words "limit" and "reached" alone are not
    // enough, and "monthly limit reached" is refused although "Opus limit reached" is taken.
    void recognised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("limit");
        QTest::newRow("usage limit reached") << "Claude AI usage limit reached|1767225600" << true;
        QTest::newRow("hit your limit") << "You've hit your limit · resets 5pm (Europe/Moscow)" << true;
        QTest::newRow("hit your usage limit, capitals") << "YOU HIT YOUR USAGE LIMIT" << true;
        QTest::newRow("limit reached, bar, resets") << "5-hour limit reached | resets 3am" << true;
        QTest::newRow("limit reached resets") << "limit reached resets soon" << true;
        QTest::newRow("weekly limit exceeded") << "weekly limit exceeded" << true;
        QTest::newRow("opus limit reached") << "Opus limit reached, switching" << true;
        QTest::newRow("out of extra usage") << "You're out of extra usage" << true;
        QTest::newRow("out of usage") << "out of usage" << true;
        QTest::newRow("plain answer") << "The limit of the loop is reached at 10" << false;
        QTest::newRow("monthly limit") << "monthly limit reached" << false;
        // The length bound is exclusive and counts the whole text. The head has 20 characters, so
        // 379 or 380 are added to reach 399, which is still recognised, or 400, which is not.
        const QString head = QStringLiteral("usage limit reached ");
        QTest::newRow("399 characters") << head + QString(399 - head.size(), QLatin1Char('x')) << true;
        QTest::newRow("400 characters") << head + QString(400 - head.size(), QLatin1Char('x')) << false;
    }
    void recognised()
    {
        QFETCH(QString, text);
        QTEST(isLimitMessage(text), "limit");
    }

    // A stamp behind the bar becomes a time in the given zone, and the date moves with it: 04:05
    // UTC on 3 November is 07:05 in Moscow, three hours ahead, and 23:05 on 2 November in New
    // York, five hours behind.
    void notes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("note");
        // 2025-11-03 04:05 UTC.
        QTest::newRow("epoch, Moscow") << "Claude AI usage limit reached|1762142700" << "Europe/Moscow"
                                       << "Лимит Claude исчерпан, сброс в 07:05 03.11";
        QTest::newRow("epoch, UTC") << "Claude AI usage limit reached|1762142700" << "UTC" << "Лимит Claude исчерпан, сброс в 04:05 03.11";
        QTest::newRow("epoch, New York, the day before") << "usage limit reached|1762142700" << "America/New_York"
                                                         << "Лимит Claude исчерпан, сброс в 23:05 02.11";
        // Without a stamp the agent's own words are kept and only the surrounding spaces go. The
        // zone has no effect on "5pm".
        QTest::newRow("clock time stays as said") << "  You've hit your limit · resets 5pm  " << "Europe/Moscow"
                                                  << "You've hit your limit · resets 5pm";
        // The stamps above have ten digits. With one more the number is not read as a time and the
        // text comes back unchanged.
        QTest::newRow("eleven digits are no stamp") << "usage limit reached|17621427001" << "UTC" << "usage limit reached|17621427001";
    }
    void notes()
    {
        QFETCH(QString, text);
        QFETCH(QString, zone);
        // A zone id unknown to the system's zone data gives an invalid QTimeZone. Checking it here
        // makes such a machine fail at this line and not with a puzzling note.
        const QTimeZone timeZone(zone.toUtf8());
        QVERIFY(timeZone.isValid());
        QTEST(limitText(text, timeZone), "note");
    }

    // A limit is noticed once; its continuation is stored for the chat at the reset plus 3 s.
    void limitSchedulesOnce()
    {
        const Started run = start();
        QVERIFY(run.session);
        // The limit is reported twice, as an answer and as a status, with different resets. One
        // notice and the time of the first report show that the second changes nothing: 3600 s
        // plus 3 s is 13:00:03, while 7200 s would have led to 14:00:03.
        QVERIFY(fold(run, {AgentText{limitAt(3600)}, AgentStatus{limitAt(7200)}}));
        const QString title = QStringLiteral("Агент упёрся в лимит Claude Code");
        QCOMPARE(noticesTitled(run.project.id, title), 1);
        // Only the fixed start is compared, as the time behind it depends on the zone in which it
        // is shown.
        QVERIFY(run.service->usageLimits().limitNote().startsWith(QStringLiteral("Лимит Claude исчерпан, сброс в ")));
        const ContinuationPtr continuation = AgentResume::instance().forChat(run.project.id, QString(), run.service->store().current()->id);
        QVERIFY(continuation);
        QCOMPARE(continuation->agent, QStringLiteral("claude"));
        QCOMPARE(continuation->at.toUTC(), fixedNow.addSecs(3603));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(run.project.id)));
    }

    // The rows sit a second on either side of one minute back, and at the far end on the last
    // accepted second and the one after it: 35 days are 3024000 s. The casts give the values the
    // exact type of the column, which QtTest insists on.
    void resetBounds_data()
    {
        QTest::addColumn<qint64>("fromNow");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("61 s back") << qint64(-61) << false;
        QTest::newRow("59 s back") << qint64(-59) << true;
        QTest::newRow("35 days ahead") << qint64(35) * 86400 << true;
        QTest::newRow("35 days and a second") << qint64(35) * 86400 + 1 << false;
    }
    void resetBounds()
    {
        QFETCH(qint64, fromNow);
        const Started run = start();
        QVERIFY(fold(run, {AgentStatus{limitAt(fromNow)}}));
        // A refused reset leaves no continuation, so the null pointer turns into false here.
        QTEST(bool(AgentResume::instance().forChat(run.project.id, QString(), run.service->store().current()->id)), "scheduled");
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(run.project.id)));
    }

    // A limit text that names no time takes the reset of the agent's exhausted window from fresh usage data.
    void resetFromUsageData_data()
    {
        // The age is given in seconds at the fixed time. Usage data 60 s old may still supply the
        // reset, data 720 s old may not.
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("a minute old") << 60 << true;
        QTest::newRow("twelve minutes old") << 720 << false;
    }
    void resetFromUsageData()
    {
        QFETCH(int, age);
        QFETCH(bool, scheduled);
        UsageFakeProgram usage(UsageFakeProgram::Agent::claude);
        // Two windows are reported and one of them is used up. The reset must come from that one,
        // 14:00 on the 10th, and not from the weekly window with its later date.
        usage.answer(json::dump(Json{{"result", "Current session: 100% used · resets 2026-03-10T14:00:00Z\n"
                                                "Current week: 30% used · resets 2026-03-12T14:00:00Z"}}));
        // The user's program path is remembered and put back before the poll is judged. A failing
        // QVERIFY returns at once and would otherwise leave the fake program to the following
        // cases.
        const QString program = _settings->agentPath();
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(usage.path())));
        // Only the poller's clock is set back by the age. The data is thus stamped 11:59 or 11:48,
        // while the chat still judges it at 12:00.
        UsagePoller::timeLimits().clock = [age] { return fixedNow.addSecs(-age).toLocalTime(); };
        // The wait relies on the service being busy as soon as it is enabled. It is switched off
        // right afterwards, so that no later poll replaces the data.
        UsageService::instance().setEnabled(true);
        const bool polled = QTest::qWaitFor([] { return !UsageService::instance().busy(); }, 15000);
        UsageService::instance().setEnabled(false);
        UsagePoller::timeLimits() = {};
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(program)));
        QVERIFY(polled);
        // Both windows must have been read. Otherwise the row that expects no continuation would
        // pass for lack of data and not because of its age.
        QCOMPARE(UsageService::instance().limits().size(), 2);

        const Started run = start();
        QVERIFY(run.session);
        // The text names no time, which leaves the polled data as the only source of a reset.
        QVERIFY(fold(run, {AgentStatus{QStringLiteral("You've hit your limit")}}));
        const ContinuationPtr continuation = AgentResume::instance().forChat(run.project.id, QString(), run.service->store().current()->id);
        QCOMPARE(bool(continuation), scheduled);
        if (continuation)
            QCOMPARE(continuation->at.toUTC(), QDateTime(QDate(2026, 3, 10), QTime(14, 0, 3), QTimeZone::utc()));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(run.project.id)));
    }

    // A custom command line has no usage limits of its own: a notice, no continuation.
    void customEngineOnlyNotices()
    {
        // Engine and command line are set before start(), so that the session is made for them.
        // cleanup() restores the engine, while the command line is cleared at the end of the case.
        QVERIFY(testenv::awaitVoid(_settings->setCodingEngine(QStringLiteral("cli"))));
        QVERIFY(testenv::awaitVoid(_settings->setAgentCli(QStringLiteral("my-agent --stream"))));
        const Started run = start();
        QCOMPARE(run.service->chatSession().tune()->agent, QStringLiteral("cli"));
        QVERIFY(run.session);
        QVERIFY(fold(run, {AgentStatus{limitAt(3600)}}));
        // The same text schedules a continuation for claude in limitSchedulesOnce(). Here it must
        // leave the notice and nothing else.
        QCOMPARE(noticesTitled(run.project.id, QStringLiteral("Агент упёрся в лимит Claude Code")), 1);
        QVERIFY(!AgentResume::instance().forChat(run.project.id, QString(), run.service->store().current()->id));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(run.project.id)));
        QVERIFY(testenv::awaitVoid(_settings->setAgentCli(QString())));
    }

    // After a restart the stored continuation goes out, waits for a busy chat, or is gone.
    void deliveryAcrossRestart_data()
    {
        // The situations act at different moments: "wrote" and "deleted" before the restart,
        // "engine", "permission" and "busy" after it, and "project" through the list the server
        // returns.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("result");
        QTest::newRow("sent") << "plain" << int(ResumeDelivery::sent);
        QTest::newRow("a permission waits") << "permission" << int(ResumeDelivery::wait);
        QTest::newRow("a turn runs") << "busy" << int(ResumeDelivery::wait);
        QTest::newRow("the user wrote since") << "wrote" << int(ResumeDelivery::gone);
        QTest::newRow("the chat was deleted") << "deleted" << int(ResumeDelivery::gone);
        QTest::newRow("the engine changed") << "engine" << int(ResumeDelivery::gone);
        QTest::newRow("the project is gone") << "project" << int(ResumeDelivery::gone);
    }
    void deliveryAcrossRestart()
    {
        QFETCH(QString, situation);
        QFETCH(int, result);
        const Started run = start();
        QVERIFY(run.session);
        const QString chatId = run.service->store().current()->id;
        // A reset 30 s back lies within the accepted minute and is already due, since 11:59:30
        // plus 3 s is before 12:00. The turn end frees the chat, so that the plain row can
        // deliver.
        QVERIFY(fold(run, {AgentStatus{limitAt(-30)}, AgentTurnDone{}}));
        QVERIFY(AgentResume::instance().forChat(run.project.id, QString(), chatId));
        // The server's list decides whether the project still exists for the delivery. It has to
        // carry the id used here, or be empty for the row in which the project is gone.
        Json listed = Json::array({Json{{"id", run.project.id.toStdString()}, {"slug", "shop"}, {"name", "Магазин"}}});
        if (situation == QStringLiteral("project"))
            listed = Json::array();
        _platform.replyJson("GET", "/api/projects", 200, Json{{"items", listed}});

        CodingService *service = run.service;
        // The added message is dated 12:00:05, later than the limit, and that makes the stored
        // continuation outdated.
        if (situation == QStringLiteral("wrote")) {
            // Written from elsewhere after the limit; the next turn end saves it with the chat.
            service->store().current()->messages.append(
                CodingMsg(QStringLiteral("user"), QStringLiteral("Сам продолжу"), {}, {}, fixedNow.toLocalTime().addSecs(5)));
            QVERIFY(fold(run, {AgentTurnDone{}}));
        }
        if (situation == QStringLiteral("deleted"))
            QVERIFY(testenv::awaitVoid(service->deleteChat(chatId)));
        // The service is given up before the restart, so whatever opens the project next has to
        // load the chats from disk.
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(run.project.id)));
        QVERIFY(restart());
        // The continuation survives the restart in every row, the one with the deleted chat
        // included. That it no longer applies is found out by deliver() and not by the store.
        const ContinuationPtr stored = AgentResume::instance().forChat(run.project.id, QString(), chatId);
        QVERIFY(stored);

        // The continuation was stored for claude, so with another engine chosen it must not go
        // out.
        if (situation == QStringLiteral("engine"))
            QVERIFY(testenv::awaitVoid(_settings->setCodingEngine(QStringLiteral("codex"))));
        if (situation == QStringLiteral("permission") || situation == QStringLiteral("busy")) {
            CodingService &again = CodingRegistry::of(run.project);
            QVERIFY(testenv::awaitVoid(again.load()));
            // A turn of its own in another chat holds the service.
            QVERIFY(testenv::await(again.newChat()).has_value());
            QVERIFY(testenv::await(again.chatSession().send(QStringLiteral("Другое"))).value_or(false));
            if (situation == QStringLiteral("permission")) {
                // Wrapped in a Started so that fold() can watch the new session. The turn end
                // comes before the request, so what holds the delivery back is the open permission
                // and not a running turn.
                const Started other{run.project, &again, _maker.last()};
                AgentPermissionRequest asking;
                asking.requestId = QStringLiteral("p1");
                asking.toolName = QStringLiteral("Bash");
                QVERIFY(fold(other, {AgentTurnDone{}, asking}));
                QVERIFY(again.permissions().permission());
            }
        }
        const std::optional<ResumeDelivery> delivered = testenv::await(CodingUsageLimits::deliver(stored));
        QVERIFY(delivered.has_value());
        QCOMPARE(int(*delivered), result);
        if (situation == QStringLiteral("permission"))
            QCOMPARE(stored->status, QStringLiteral("Продолжение ждёт, пока освободится чат и будут решены вопросы агента."));
        // No service was opened after the restart in this row, so the delivery has to open the
        // project itself. find() shows that it did.
        if (situation == QStringLiteral("plain")) {
            QCOMPARE(_maker.last()->sent.last(), stored->message());
            CodingService *found = CodingRegistry::find(run.project.id);
            QVERIFY(found);
            QCOMPARE(found->store().current()->id, chatId);
            QCOMPARE(found->store().current()->messages.last().label, QStringLiteral("Автопродолжение после лимита"));
            QCOMPARE(noticesTitled(run.project.id, QStringLiteral("Агенту отправлено «Продолжай»")), 1);
        }
        // A job that is still waiting would stay in the settings and be read by init() of the next
        // row.
        AgentResume::instance().cancel(stored);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(run.project.id)));
    }
};

TRELK_TEST_MAIN(TestCodingLimits)
#include "test_coding_limits.moc"

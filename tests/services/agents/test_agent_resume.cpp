/*
 * Exercises the queue of chats that are to be continued at a later time: how it is loaded and
 * saved, and how due entries are delivered, retried or dropped. The in-process queue tests go
 * through startWith, which resets the AgentResume singleton, stores chosen settings and installs a
 * manual clock and a recording delivery; they then call tick() and compare the list in memory with
 * the one in the settings. Saving may finish after the call that caused it, so the stored list is
 * polled with QTRY macros. Two tests start this same executable as child processes, where childRun
 * plays the role named by environment variables.
 */
#include "services/agents/agent_resume.h"
#include "services/shell/exit_guard.h"

#include "core/json.h"

#include "stored_settings.h"
#include "test_env.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <qcoro/qcorotimer.h>

#include <cstdio>

#include <unistd.h>

namespace {

// Scope of server "http://127.0.0.1:9" and user "u1".
const QString jobsKey = QStringLiteral("agent_resume_jobs@http%3A%2F%2F127.0.0.1%3A9@u1");
// Every fixed time in the in-process tests is an offset from this UTC moment, so ages and retry
// times come out the same on each run.
const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00.000Z"), Qt::ISODateWithMs);

// The four values are inserted last, so they win over the same names in `more`. A test that needs
// one of them absent removes it from the result, as switchedOffOrSignedOut does with the token.
Stored signedIn(Stored more = {})
{
    more.insert(QStringLiteral("server_url"), QStringLiteral("http://127.0.0.1:9"));
    more.insert(QStringLiteral("user_id"), QStringLiteral("u1"));
    more.insert(QStringLiteral("token"), QStringLiteral("tok"));
    more.insert(QStringLiteral("auto_continue_limits"), QStringLiteral("1"));
    return more;
}

// One stored entry as JSON text. `extra` is pasted right before the closing brace, so it must
// start with a comma. The lane is null here and an empty string in continuation(); both give keys
// such as "p1//fresh".
QString element(const QString &chat, const QDateTime &at, const QString &extra = {})
{
    return QStringLiteral(R"({"project":"p1","chat":"%1","lane":null,"agent":"claude","at":"%2","created":"%3"%4})")
        .arg(chat, at.toString(Qt::ISODateWithMs), at.addSecs(-60).toString(Qt::ISODateWithMs), extra);
}

// The in-memory counterpart of element(), with the same project, agent and 60 s between `created`
// and `at`.
AgentContinuation continuation(const QString &chat, const QDateTime &at, const QString &lane = {})
{
    AgentContinuation made;
    made.project = QStringLiteral("p1");
    made.chat = chat;
    made.lane = lane;
    made.agent = QStringLiteral("claude");
    made.at = at;
    made.created = at.addSecs(-60);
    return made;
}

// A key reads project/lane/chat. An empty lane leaves two slashes in a row: "p1//c1", against
// "p1/api/c2" for lane "api".
QStringList keys(const QList<ContinuationPtr> &list)
{
    QStringList out;
    for (const ContinuationPtr &item : list)
        out << item->key();
    return out;
}

// Reads the settings value, not the list in memory, and keeps the stored order. Text that does not
// parse, such as an erased setting, counts as an empty list. Callers poll it, because a change in
// memory reaches the settings a little later.
QStringList storedChats()
{
    QStringList chats;
    for (const Json &item : json::parse(AppSettings::instance()->agentResumeJobs().toUtf8()).value_or(Json::array()))
        chats << json::text(item, "chat");
    return chats;
}

using Subagents = QList<QMap<QString, QString>>;
QMap<QString, QString> subagent(const QString &description, const QString &agentId)
{
    return {{QStringLiteral("description"), description}, {QStringLiteral("agentId"), agentId}};
}

// Shared between a test and the hook installed by startWith: the hook appends to `keys`, and the
// test sets the other three before tick() to choose how the delivery ends.
struct Deliveries {
    QStringList keys;
    ResumeDelivery answer = ResumeDelivery::sent;
    QString status;
    bool fail = false;
};

} // namespace

class TestAgentResume : public QObject {
    Q_OBJECT

    QDateTime _now;
    Deliveries _deliveries;

    AgentResume &resume() { return AgentResume::instance(); }

    // A fresh start with these settings, the clock at `_now` and a delivery that records each call.
    void startWith(const Stored &stored)
    {
        // The order matters. The reset drops what the previous test left, and useSettings comes
        // last because loading already judges the age of entries: with the real clock instead of
        // `_now`, the fixed dates would be too old or too far ahead.
        resume().reset();
        QVERIFY(storeOnly(stored));
        resume().limits().clock = [this] { return _now; };
        _deliveries = {};
        AgentResume::hooks().deliver.install([this](ContinuationPtr due) -> QCoro::Task<ResumeDelivery> {
            // Recorded before the throw below, so a delivery that fails still counts as attempted.
            _deliveries.keys << due->key();
            if (_deliveries.fail)
                throw std::runtime_error("chat unreadable");
            // Written to the queue's own object through the shared pointer, which is how a
            // deliverer supplies its own wording for the wait.
            if (!_deliveries.status.isEmpty())
                due->status = _deliveries.status;
            co_return _deliveries.answer;
        });
        resume().useSettings(AppSettings::instance());
    }

private Q_SLOTS:
    void initTestCase() { testenv::isolateUserFolders(); }
    void init() { _now = start; }
    void cleanup()
    {
        // Some tests install hooks that capture their local variables by reference, so the hook
        // must not outlive the test function.
        AgentResume::hooks().deliver.remove();
        resume().reset();
    }

    void storedContinuations()
    {
        // Seven entries, of which two survive under their keys: "old" is 25 h past,
        // "bad-checkpoint" has an array where an object belongs, 42 is no object and "soon" is no
        // time. "fresh" occurs twice, 23 h and 22 h past.
        const QString stored = QLatin1Char('[')
            + QStringList{element(QStringLiteral("fresh"), start.addSecs(-23 * 3600)),
                          element(QStringLiteral("old"), start.addSecs(-25 * 3600)),
                          element(QStringLiteral("bad-checkpoint"), start, QStringLiteral(R"(,"checkpoint":[1])")),
                          QStringLiteral("42"),
                          QStringLiteral(R"({"project":"p1","chat":"no-time","at":"soon","created":"2026-03-01T11:00:00Z"})"),
                          element(QStringLiteral("later"), start.addSecs(600),
                                  QStringLiteral(R"(,"checkpoint":{"version":3},"subagents":[{"description":"Тесты","agentId":7},"x"])")),
                          element(QStringLiteral("fresh"), start.addSecs(-22 * 3600))}
                  .join(QLatin1Char(','))
            + QLatin1Char(']');
        startWith(signedIn({{jobsKey, stored}}));
        // The unreadable entries are skipped one by one; a later entry of a key replaces the earlier.
        QCOMPARE(keys(resume().forProject(QStringLiteral("p1"))), (QStringList{"p1//fresh", "p1//later"}));
        // Unusable parts inside a good entry do not cost the entry: the numeric agentId 7 is read
        // as the text "7", and the subagent "x", which is no object, is left out.
        const ContinuationPtr later = resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("later"));
        QVERIFY(later && later->express());
        QCOMPARE(later->subagents, (Subagents{subagent(QStringLiteral("Тесты"), QStringLiteral("7"))}));
        // 22 h, not 23 h: the value comes from the last entry of that key.
        QCOMPARE(resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("fresh"))->at, start.addSecs(-22 * 3600));
        QVERIFY(resume().forProject(QStringLiteral("p2")).isEmpty());

        // The next write keeps what was loaded and leaves out what was not.
        QVERIFY(resume().schedule(continuation(QStringLiteral("new"), start.addSecs(60))));
        // The stored order is not the order of due times: "new" is due after 60 s and "later"
        // after 600 s, yet "new" stands last.
        QTRY_COMPARE(storedChats(), (QStringList{"fresh", "later", "new"}));
        const Json written = json::parse(AppSettings::instance()->agentResumeJobs().toUtf8()).value();
        // Pins the exact stored form, field order included, since a later start has to read it
        // back. Times are UTC with milliseconds, and empty fields are written out rather than
        // omitted.
        QCOMPARE(QString::fromUtf8(json::dump(written[2])),
                 QStringLiteral(R"({"project":"p1","chat":"new","lane":"","agent":"claude","at":"2026-03-01T12:01:00.000Z",)"
                                R"("created":"2026-03-01T12:00:00.000Z","checkpoint":{},"subagents":[]})"));

        // The one 23 h past is delivered at the first look; the one due in 10 min waits.
        QVERIFY(testenv::awaitVoid(resume().tick()));
        QCOMPARE(_deliveries.keys, QStringList{"p1//fresh"});
        // "new" is due 60 s after `_now`, so it stays along with "later".
        QTRY_COMPARE(storedChats(), (QStringList{"later", "new"}));
    }

    void switchedOffOrSignedOut()
    {
        const QString stored = QLatin1Char('[') + element(QStringLiteral("c1"), start) + QLatin1Char(']');
        // Signed out: nothing loads, and the list waits for the next sign-in.
        Stored out = signedIn({{jobsKey, stored}});
        // With no token the feature counts as off, although auto_continue_limits is still "1".
        out.remove(QStringLiteral("token"));
        startWith(out);
        QVERIFY(!resume().enabled());
        QVERIFY(!resume().schedule(continuation(QStringLiteral("c2"), start)));
        QVERIFY(resume().forProject(QStringLiteral("p1")).isEmpty());
        // Compared as text: neither the load that was skipped nor the refused c2 may rewrite the
        // stored list.
        QCOMPARE(AppSettings::instance()->agentResumeJobs(), stored);
        // Signing in loads it; switching the feature off erases it.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setToken(QStringLiteral("tok"))));
        // Only c1 appears; the refused c2 was not kept aside for the sign-in. No second
        // useSettings call is needed, since the queue follows changes of the settings it was
        // given.
        QCOMPARE(keys(resume().forProject(QStringLiteral("p1"))), QStringList{"p1//c1"});
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setAutoContinueLimits(false)));
        QVERIFY(resume().forProject(QStringLiteral("p1")).isEmpty());
        // Switching off leaves an empty value, whereas a queue emptied by delivery is stored as
        // "[]", as childRun checks.
        QTRY_COMPARE(AppSettings::instance()->agentResumeJobs(), QString());
    }

    // One due continuation, looked at once; what happens to it.
    void firing_data()
    {
        // The columns up to `delivererStatus` set the scene, the rest are expected results.
        // `status` and `retryIn` are read only when the entry is kept, so rows that drop it carry
        // fillers there.
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("ageSeconds"); // how long ago `at` was
        QTest::addColumn<int>("answer");     // ResumeDelivery; -1 the delivery throws
        QTest::addColumn<QString>("delivererStatus");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("retryIn");
        // The column is an int rather than the enum so that -1 can stand beside the real answers.
        const int sent = int(ResumeDelivery::sent), wait = int(ResumeDelivery::wait), gone = int(ResumeDelivery::gone);
        const QString waiting = QStringLiteral("Автопродолжение отложено. Повторю проверку через 30 секунд.");
        QTest::newRow("sent") << false << 5 << sent << "" << true << false << "" << 0;
        QTest::newRow("gone") << false << 5 << gone << "" << true << false << "" << 0;
        QTest::newRow("wait") << false << 5 << wait << "" << true << true << waiting << 30;
        QTest::newRow("wait with the deliverer's status")
            << false << 5 << wait << "Чат занят" << true << true << "Чат занят" << 30;
        QTest::newRow("delivery throws") << false << 5 << -1 << "" << true << true
                                         << "Пока не удалось проверить готовность к продолжению. Попробую снова." << 30;
        // The two rows pin the limit: at 86399 s the entry is still delivered, at 86400 s it is
        // dropped without a delivery.
        QTest::newRow("just under a day") << false << 86399 << sent << "" << true << false << "" << 0;
        QTest::newRow("a day past is dropped") << false << 86400 << sent << "" << false << false << "" << 0;
        // A pause is checked before the age. An entry 200000 s old, well over two days, is kept
        // while its project is paused, and it is looked at again after 5 s instead of 30.
        QTest::newRow("paused") << true << 5 << sent << "" << false << true << "Автопродолжение ждёт снятия паузы." << 5;
        QTest::newRow("paused however old") << true << 200000 << sent << "" << false << true
                                            << "Автопродолжение ждёт снятия паузы." << 5;
    }
    // Runs one row: schedules c1 with `at` in the past, calls tick() once, then checks the
    // delivery, the list in memory and the stored list. A kept entry is also checked for its
    // status and for silence until its retry time.
    void firing()
    {
        QFETCH(bool, paused);
        QFETCH(int, ageSeconds);
        QFETCH(int, answer);
        QFETCH(QString, delivererStatus);
        startWith(signedIn());
        QVERIFY(resume().schedule(continuation(QStringLiteral("c1"), start.addSecs(-ageSeconds))));
        if (paused)
            QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDevelopmentPaused(QStringLiteral("p1"), true)));
        // A negative answer turns into a throw; the `sent` beside it is never returned, because
        // the hook throws first.
        _deliveries.answer = answer < 0 ? ResumeDelivery::sent : ResumeDelivery(answer);
        _deliveries.fail = answer < 0;
        _deliveries.status = delivererStatus;
        QVERIFY(testenv::awaitVoid(resume().tick()));

        QTEST(!_deliveries.keys.isEmpty(), "delivered");
        const ContinuationPtr left = resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("c1"));
        QTEST(bool(left), "kept");
        QTRY_COMPARE(storedChats(), left ? QStringList{"c1"} : QStringList{});
        if (!left)
            return;
        QTEST(left->status, "status");
        QFETCH(int, retryIn);
        // For "wait", 30 s gives a retry time of 12:00:30. The look at 12:00:29 further down must
        // then add no call to the hook.
        QCOMPARE(left->retryTime, std::optional<QDateTime>(start.addSecs(retryIn)));
        // While an entry waits for a retry, the status takes the place of the line with the
        // remaining time.
        QCOMPARE(left->countdown(_now), left->status);
        // Not looked at again before the retry time.
        const int calls = _deliveries.keys.size();
        _now = start.addSecs(retryIn - 1);
        QVERIFY(testenv::awaitVoid(resume().tick()));
        QCOMPARE(_deliveries.keys.size(), calls);
    }

    // Lifting the pause: a continuation kept waiting past a day is cancelled instead of delivered.
    void pauseLiftedAfterADay()
    {
        startWith(signedIn());
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDevelopmentPaused(QStringLiteral("p1"), true)));
        QVERIFY(resume().schedule(continuation(QStringLiteral("c1"), start)));
        // Looks at 0, 5 and 10 s. Each step equals the retry delay of a paused entry, so every
        // look really examines it again and has to keep it.
        for (int step = 0; step < 3; ++step) {
            QVERIFY(testenv::awaitVoid(resume().tick()));
            _now = _now.addSecs(5);
        }
        QVERIFY(resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("c1")));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDevelopmentPaused(QStringLiteral("p1"), false)));
        // Exactly 86400 s after `at`, the first age that is dropped, and long past the last retry
        // time, so this look is not skipped.
        _now = start.addSecs(86400);
        QVERIFY(testenv::awaitVoid(resume().tick()));
        QVERIFY(_deliveries.keys.isEmpty());
        QVERIFY(!resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("c1")));
    }

    void scheduling()
    {
        startWith(signedIn());
        // Stands in the second schedule call only, so finding it in the kept entry shows that it
        // was merged.
        const Subagents one{subagent(QStringLiteral("Тесты"), QStringLiteral("a1"))};
        QVERIFY(resume().schedule(continuation(QStringLiteral("c1"), start.addSecs(100))));
        AgentContinuation again = continuation(QStringLiteral("c1"), start.addSecs(500));
        again.subagents = one;
        // False means that no new entry was made, not that nothing changed: the entry keeps its
        // time of +100 s rather than +500 s but takes over the subagents, and that merge is saved
        // too.
        QVERIFY(!resume().schedule(again));
        const ContinuationPtr kept = resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("c1"));
        QCOMPARE(kept->at, start.addSecs(100));
        QCOMPARE(kept->subagents, one);
        QTRY_VERIFY(AppSettings::instance()->agentResumeJobs().contains(QStringLiteral("a1")));

        // While its delivery runs, a new one replaces it only when it is due more than 2 s later.
        bool release = false;
        // Holds the delivery open until the test sets `release`, so that schedule() can be called
        // in the middle of it. The sleeps hand control back to the event loop; without them the
        // loop would block the test.
        AgentResume::hooks().deliver.install([&](ContinuationPtr) -> QCoro::Task<ResumeDelivery> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return ResumeDelivery::sent;
        });
        _now = start.addSecs(100);
        // A QCoro task runs at once up to its first suspension, so when this returns the delivery
        // is already under way. It is not awaited here, because it cannot end before `release` is
        // set.
        auto ticking = resume().tick();
        QVERIFY(resume().sending(kept));
        // The entry being sent is due at +100 s. A new time of +101 s is only 1 s later and is
        // refused; +103 s is 3 s later and replaces it.
        QVERIFY(!resume().schedule(continuation(QStringLiteral("c1"), start.addSecs(101))));
        QCOMPARE(resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("c1")), kept);
        QVERIFY(resume().schedule(continuation(QStringLiteral("c1"), start.addSecs(103))));
        const ContinuationPtr replacing = resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("c1"));
        // The replaced entry still exists through `kept`, so current() is what tells a running
        // delivery that its entry no longer counts.
        QVERIFY(replacing != kept && !resume().current(kept) && resume().current(replacing));
        // The delivery of the replaced one ends: its result is ignored, the new one stays.
        release = true;
        // `release` has to be set before this wait, since the hook polls it every 5 ms and would
        // otherwise never finish.
        QVERIFY(testenv::awaitVoid(std::move(ticking)));
        QCOMPARE(resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("c1")), replacing);
        QVERIFY(!resume().sending(replacing));

        // Earliest first; a lane has its own key.
        QVERIFY(resume().schedule(continuation(QStringLiteral("c2"), start.addSecs(50), QStringLiteral("api"))));
        // c2 is due at +50 s and c1 at +103 s, so c2 comes first although it was scheduled last.
        QCOMPARE(keys(resume().forProject(QStringLiteral("p1"))), (QStringList{"p1/api/c2", "p1//c1"}));

        // Closing the program suspends continuation for good.
        QVERIFY(testenv::awaitVoid(ExitGuard::stopAll(std::chrono::seconds(10))));
        // The entry is still in the list, but current() denies it, so a delivery in progress would
        // not act on it any more.
        QVERIFY(!resume().current(replacing));
        QVERIFY(!resume().schedule(continuation(QStringLiteral("c3"), start)));
        _now = start.addSecs(1000);
        QVERIFY(testenv::awaitVoid(resume().tick()));
        // At +1000 s both entries are overdue, and the look leaves them alone: stopping ends
        // deliveries, it does not empty the queue.
        QCOMPARE(resume().forProject(QStringLiteral("p1")).size(), 2);
    }

    // A delivery that ends after the account changed is ignored, except that a message that went out is
    // never sent again, whichever list holds it by then.
    void accountChangedDuringDelivery_data()
    {
        // The answers differ in reach. `sent` removes the entry even when it arrives under another
        // account or after a reload, as a second message would be a duplicate. `wait` and `gone`
        // act only on the list they started from, so after a switch the entry stays.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("backBeforeTheEnd"); // the account is switched back before the delivery ends
        QTest::addColumn<bool>("keptAfterwards");
        QTest::newRow("wait, back before the end") << int(ResumeDelivery::wait) << true << true;
        QTest::newRow("sent, back before the end") << int(ResumeDelivery::sent) << true << false;
        QTest::newRow("sent, back after the end") << int(ResumeDelivery::sent) << false << false;
        QTest::newRow("gone, back after the end") << int(ResumeDelivery::gone) << false << true;
    }
    // Starts a delivery as u1, switches to u2 while it runs, and returns to u1 before or after its
    // end, depending on the row. The list of u1 is then compared in memory and in the settings.
    void accountChangedDuringDelivery()
    {
        QFETCH(int, answer);
        QFETCH(bool, backBeforeTheEnd);
        startWith(signedIn());
        QVERIFY(resume().schedule(continuation(QStringLiteral("c1"), start)));
        // Wait for the save before switching: the list of u1 is read back from the settings on
        // return, and an entry not yet written would be missing for the wrong reason.
        QTRY_COMPARE(storedChats(), QStringList{"c1"});
        bool release = false;
        AgentResume::hooks().deliver.install([&](ContinuationPtr) -> QCoro::Task<ResumeDelivery> {
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return ResumeDelivery(answer);
        });
        auto ticking = resume().tick();
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setUserId(QStringLiteral("u2"))));
        // Each account has its own list, so u2 sees nothing of c1 even though its delivery is
        // still running.
        QVERIFY(resume().forProject(QStringLiteral("p1")).isEmpty());
        if (backBeforeTheEnd)
            QVERIFY(testenv::awaitVoid(AppSettings::instance()->setUserId(QStringLiteral("u1"))));
        release = true;
        QVERIFY(testenv::awaitVoid(std::move(ticking)));
        // Only now does u1 come back, so the delivery has ended while u2 was active.
        if (!backBeforeTheEnd)
            QVERIFY(testenv::awaitVoid(AppSettings::instance()->setUserId(QStringLiteral("u1"))));
        const ContinuationPtr left = resume().forChat(QStringLiteral("p1"), QString(), QStringLiteral("c1"));
        QTEST(bool(left), "keptAfterwards");
        QTRY_COMPARE(storedChats(), left ? QStringList{"c1"} : QStringList{});
        if (left) {
            // An accepted `wait` would have set a status and a retry time 30 s ahead. Both being
            // empty shows that the late answer was ignored.
            QCOMPARE(left->status, QString());
            QVERIFY(!left->retryTime);
        }
    }

    // The general text comes first and a part on subagents is added only if there are any. That
    // part depends on the agent: "codex" gets a line like "- Тесты (a1)", "claude" one that names
    // the agentId and asks for SendMessage.
    void message_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<Subagents>("subagents");
        QTest::addColumn<QString>("ending");
        const QString first = QStringLiteral("Продолжай с места остановки. Сначала проверь уже выполненную работу. Если "
                                             "использовал субагентов, верни в работу только незавершённые поручения.");
        QTest::newRow("no subagents") << "claude" << Subagents{} << first;
        QTest::newRow("codex") << "codex" << Subagents{subagent(QStringLiteral("Тесты"), QStringLiteral("a1"))}
                               << QStringLiteral("\n\nПродолжи и незавершённые субагентские задачи из прежней сессии. Используй "
                                                 "существующие ветки, если они доступны, и сверяй уже сделанное.\n- Тесты (a1)");
        QTest::newRow("claude") << "claude" << Subagents{subagent(QStringLiteral("Тесты"), QStringLiteral("a1"))}
                                << QStringLiteral("\n\nЛимит сессии прервал и запущенных тобой субагентов. Продолжи каждого с "
                                                  "того места, где он остановился, а не запускай задачу заново.\n"
                                                  "Этих продолжи через SendMessage на их agentId — так у них сохранится весь "
                                                  "контекст:\n- «Тесты» — agentId: a1");
    }
    // Checks the beginning as well as the ending, because the rows with subagents list only the
    // added part.
    void message()
    {
        QFETCH(QString, agent);
        QFETCH(Subagents, subagents);
        QFETCH(QString, ending);
        AgentContinuation made = continuation(QStringLiteral("c"), start);
        made.agent = agent;
        made.subagents = subagents;
        QVERIFY(made.message().startsWith(QStringLiteral("Продолжай с места остановки.")));
        QVERIFY2(made.message().endsWith(ending), qPrintable(made.message()));
    }

    // The units depend on the size: 45 s shows seconds, 125 s is 2 min 5 s, and from an hour on
    // the seconds are left out, so 3600 s reads 1 h 0 min.
    void countdown_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("withSubagents");
        QTest::addColumn<QString>("line");
        QTest::newRow("45 s") << 45 << false << "Через 45 с отправлю «Продолжай».";
        QTest::newRow("125 s") << 125 << false << "Через 2 мин 5 с отправлю «Продолжай».";
        QTest::newRow("an hour") << 3600 << true << "Через 1 ч 0 мин отправлю «Продолжай» и попрошу возобновить субагентов.";
        QTest::newRow("past") << 0 << false << "Лимит должен сброситься. Проверяю, можно ли отправить «Продолжай».";
    }
    void countdown()
    {
        QFETCH(int, seconds);
        QFETCH(bool, withSubagents);
        // The extra 400 ms must not show: 45.4 s reads as 45 s, and with 0.4 s left the line
        // already says that the limit should be reset.
        AgentContinuation made = continuation(QStringLiteral("c"), start.addSecs(seconds).addMSecs(400));
        // A subagent without description or id is enough for the longer wording; only the presence
        // of one matters.
        if (withSubagents)
            made.subagents = {subagent(QString(), QString())};
        QTEST(made.countdown(start), "line");
    }

    // A program killed between storing a continuation and delivering it: the next start delivers it
    // once, and the start after that finds nothing to deliver.
    void killedBeforeDelivery()
    {
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString log = shared.filePath(QStringLiteral("delivered.log"));
        // Starts this executable with the single argument childRun, so Qt Test runs just that
        // function. The settings folder and the log are shared by all the children of this test;
        // the mode selects what each one does.
        const auto run = [&](const QString &mode) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TRELK_RESUME_CHILD"), mode);
            environment.insert(QStringLiteral("TRELK_RESUME_SETTINGS"), shared.filePath(QStringLiteral("settings")));
            environment.insert(QStringLiteral("TRELK_RESUME_LOG"), log);
            child->setProcessEnvironment(environment);
            // Only the error output is passed on. Standard output stays readable here, because the
            // child announces its progress there.
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("childRun")});
            return child;
        };
        // A log that does not exist yet means that nothing was delivered.
        const auto delivered = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                                  : QStringList();
        };

        auto storing = run(QStringLiteral("store"));
        QByteArray said;
        // The macro evaluates the condition repeatedly, and each time the new output is appended,
        // so the marker is found even if it arrives in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((said += storing->readAllStandardOutput()).contains("resume-child: stored"), 20000);
        storing->kill(); // SIGKILL: nothing more runs in it
        QTRY_COMPARE_WITH_TIMEOUT(storing->state(), QProcess::NotRunning, 10000);
        // Proves that the child died from the signal and did not end by itself, which would have
        // given it a chance to finish work on the way out.
        QCOMPARE(storing->exitStatus(), QProcess::CrashExit);
        QVERIFY(delivered().isEmpty());

        // The first restart delivers and writes one line to the log. The second must add none, so
        // the expected content is the same in both rounds.
        for (int restart = 0; restart < 2; ++restart) {
            auto again = run(QStringLiteral("deliver"));
            QTRY_COMPARE_WITH_TIMEOUT(again->state(), QProcess::NotRunning, 20000);
            // A Qt Test program exits with its number of failures, so 0 means that the child's own
            // checks passed.
            QCOMPARE(again->exitCode(), 0);
            QCOMPARE(delivered(), QStringList{"p1//c1"});
        }
    }

    // Two copies of the program on one profile, both with the same due continuation loaded: exactly one
    // delivers it, and it leaves the store.
    void twoCopiesDeliverOnce()
    {
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString log = shared.filePath(QStringLiteral("delivered.log"));
        const QString go = shared.filePath(QStringLiteral("go"));
        std::vector<std::unique_ptr<QProcess>> copies;
        // Unlike the children of killedBeforeDelivery, these also share a home folder, and they
        // are told of a file whose appearance starts the race.
        const auto run = [&](const QString &mode) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TRELK_RESUME_CHILD"), mode);
            environment.insert(QStringLiteral("TRELK_RESUME_SETTINGS"), shared.filePath(QStringLiteral("settings")));
            environment.insert(QStringLiteral("TRELK_RESUME_SUPPORT"), shared.filePath(QStringLiteral("home")));
            environment.insert(QStringLiteral("TRELK_RESUME_LOG"), log);
            environment.insert(QStringLiteral("TRELK_RESUME_GO"), go);
            child->setProcessEnvironment(environment);
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("childRun")});
            return child;
        };
        // One child fills the store and is gone before the two copies start, so they compete only
        // with each other.
        auto storing = run(QStringLiteral("store"));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += storing->readAllStandardOutput()).contains("resume-child: stored"), 20000);
        storing->kill();
        QTRY_COMPARE_WITH_TIMEOUT(storing->state(), QProcess::NotRunning, 10000);

        for (int copy = 0; copy < 2; ++copy)
            copies.push_back(run(QStringLiteral("race")));
        // Both have read the store before either looks at its continuations.
        for (const auto &copy : copies) {
            QByteArray ready;
            QTRY_VERIFY_WITH_TIMEOUT((ready += copy->readAllStandardOutput()).contains("resume-child: loaded"), 20000);
        }
        // The copies look only for the file's existence, so it stays empty. Creating it once
        // releases both at nearly the same time.
        QFile start(go);
        QVERIFY(start.open(QIODevice::WriteOnly));
        start.close();
        for (const auto &copy : copies) {
            QTRY_COMPARE_WITH_TIMEOUT(copy->state(), QProcess::NotRunning, 30000);
            QCOMPARE(copy->exitCode(), 0);
        }
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Two lines would mean that both copies delivered, an empty list that neither did.
        QCOMPARE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList{"p1//c1"});
    }

    // The child side of killedBeforeDelivery and twoCopiesDeliverOnce; skipped in an ordinary run.
    void childRun()
    {
        const QString mode = qEnvironmentVariable("TRELK_RESUME_CHILD");
        if (mode.isEmpty())
            QSKIP("runs only as the child of killedBeforeDelivery");
        // The paths must be set before any settings are opened, hence the dispose() and reset()
        // below: they let go of what was opened under the earlier paths.
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, qEnvironmentVariable("TRELK_RESUME_SETTINGS"));
        // One profile folder for the copies that share it.
        if (const QString home = qEnvironmentVariable("TRELK_RESUME_SUPPORT"); !home.isEmpty())
            qputenv("HOME", home.toUtf8());
        AppSettings::dispose();
        resume().reset();
        if (mode == QLatin1String("store")) {
            // Stored as it stands: a sealed token would need this run's own key to be read back.
            PreferencesStore().setValue(QStringLiteral("token"), QStringLiteral("tok"));
        }
        AppSettings *settings = testenv::await(AppSettings::init()).value_or(nullptr);
        QVERIFY(settings);
        if (mode == QLatin1String("store")) {
            // Server and user determine the key under which the list is stored, and the switch
            // allows scheduling, so all three are set before the queue gets the settings.
            QVERIFY(testenv::awaitVoid(settings->setServerUrl(QStringLiteral("http://127.0.0.1:9"))));
            QVERIFY(testenv::awaitVoid(settings->setUserId(QStringLiteral("u1"))));
            QVERIFY(testenv::awaitVoid(settings->setAutoContinueLimits(true)));
            resume().useSettings(settings);
            // Due in 60 s by the real clock, so it cannot fall due before the parent kills this
            // process.
            QVERIFY(resume().schedule(continuation(QStringLiteral("c1"), QDateTime::currentDateTimeUtc().addSecs(60))));
            // The parent kills at the marker, so the marker may go out only after the entry has
            // reached the settings.
            QTRY_VERIFY(settings->agentResumeJobs().contains(QStringLiteral("c1")));
            std::printf("resume-child: stored\n");
            // Standard output is a pipe here and therefore buffered; without the flush the marker
            // would stay in this process and the parent would time out.
            std::fflush(stdout);
            // Killed by the test that started it; should that test end first, it goes too.
            const pid_t parent = getppid();
            // The parent id changes once the parent is gone, which ends the wait early; otherwise
            // it lasts at most 60 s.
            testenv::waitFor([parent] { return getppid() != parent; }, 60000);
            QFAIL("not killed");
        }
        // A restart: due a minute later than the stored continuation's time.
        resume().limits().clock = [] { return QDateTime::currentDateTimeUtc().addSecs(120); };
        // Appends one line per delivery. Append mode keeps the lines of other processes, so a
        // second delivery shows up instead of overwriting the first.
        AgentResume::hooks().deliver.install([](ContinuationPtr due) -> QCoro::Task<ResumeDelivery> {
            QFile file(qEnvironmentVariable("TRELK_RESUME_LOG"));
            if (!file.open(QIODevice::Append))
                throw std::runtime_error("log not writable");
            file.write(due->key().toUtf8() + '\n');
            // Closed before the sleep, so the line is on file while the delivery still counts as
            // running.
            file.close();
            // A delivery takes its time: the other copy looks while this one still sends.
            co_await QCoro::sleepFor(std::chrono::milliseconds(300));
            co_return ResumeDelivery::sent;
        });
        // The clock and the hook are in place before the queue gets its settings, so loading and
        // the first look already use them.
        resume().useSettings(settings);
        if (mode == QLatin1String("race")) {
            // Each copy must hold the entry before the race starts; a copy that loaded an empty
            // list would prove nothing.
            QCOMPARE(resume().forProject(QStringLiteral("p1")).size(), 1);
            std::printf("resume-child: loaded\n");
            std::fflush(stdout);
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(qEnvironmentVariable("TRELK_RESUME_GO")), 20000);
        }
        // The copy that finds the continuation claimed looks again until it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(testenv::awaitVoid(resume().tick()) && resume().forProject(QStringLiteral("p1")).isEmpty(), 20000);
        // The store holds an empty list, so the next start has nothing to deliver.
        QCOMPARE(settings->agentResumeJobs(), QStringLiteral("[]"));
    }
};

// Supplies main() for ordinary runs and for the children alike. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
TRELK_TEST_MAIN(TestAgentResume)
#include "test_agent_resume.moc"

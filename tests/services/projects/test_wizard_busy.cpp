/*
 * Runs the WizardBusy singleton against a fake platform and checks three things: what it keeps
 * from each poll of a project's busy list, how long it waits for the next poll, and which notices
 * it posts when work leaves the list. The singleton and the notice history outlive a single test,
 * so each test uses its own project id and unwatches it at the end. Replies are queued before
 * watch, because watch starts the first poll.
 */
#include "core/app_settings.h"
#include "services/projects/wizard_busy.h"
#include "services/shell/notices.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

Json items(std::vector<Json> list) { return Json{{"items", Json(list)}}; }

// The history holds entries of other projects too, so it is filtered by id. Sorting lets a test
// compare titles without depending on the order they were posted in.
QStringList noticeTitles(const QString &projectId)
{
    QStringList titles;
    for (const NoticeEntry &entry : Notices::instance().history())
        if (entry.project == projectId)
            titles << entry.title;
    titles.sort();
    return titles;
}

} // namespace

class TestWizardBusy : public QObject {
    Q_OBJECT

    FakePlatform _platform;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        AppSettings *settings = testenv::signedInTo(_platform);
        // Qt Test runs no test function once initTestCase has failed, so a null pointer stops the
        // whole class here.
        QVERIFY(settings);
    }

    void pollsSlowlyWhenIdleAndFastWhileBusy()
    {
        WizardBusy &busy = WizardBusy::instance();
        // The one-time empty list answers the first poll and gives the idle period. The standing
        // reply with two items serves the later polls.
        _platform.replyOnce("GET", "/api/projects/w1/busy", FakeReply::json(200, items({})));
        _platform.replyJson("GET", "/api/projects/w1/busy", 200,
                            items({Json{{"key", "doc"}, {"label", "Документы"}}, Json{{"key", "m"}, {"label", "GPT"}, {"kind", "llm"}}}));
        busy.watch("w1", "Проект");
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/w1/busy", 1));
        // The request's arrival does not mean its answer was handled. The next delay appears only
        // after that, so the event loop has to run until it does.
        QVERIFY(QTest::qWaitFor([&] { return busy.pendingDelayMs("w1") == 30000; }, 5000));
        QVERIFY(testenv::awaitVoid(busy.refresh("w1")));
        QCOMPARE(busy.pendingDelayMs("w1"), 4000);
        // Labels are joined in list order, while the model label comes from the item whose kind is
        // llm.
        QCOMPARE(busy.labelFor("w1"), QStringLiteral("Документы, GPT"));
        QCOMPARE(busy.modelLabel("w1"), QStringLiteral("GPT"));
        // A failed poll keeps the last list and its period.
        _platform.replyOnce("GET", "/api/projects/w1/busy", FakeReply(500, "{}"));
        QVERIFY(testenv::awaitVoid(busy.refresh("w1")));
        QCOMPARE(busy.busyFor("w1").size(), 2);
        QCOMPARE(busy.pendingDelayMs("w1"), 4000);
        // Watching again with a pending poll does not poll at once: a poll would have dropped the timer.
        const int before = _platform.requestCount("GET", "/api/projects/w1/busy");
        busy.watch("w1", "Проект");
        QCOMPARE(busy.pendingDelayMs("w1"), 4000);
        QVERIFY(testenv::awaitVoid(busy.refresh("w1")));
        // Before is 3 here: the poll by watch, the refresh and the failed refresh. A poll started
        // by the second watch would make the count 5 instead of 4.
        QCOMPARE(_platform.requestCount("GET", "/api/projects/w1/busy"), before + 1);
        busy.unwatch("w1");
        // -1 stands for no pending poll.
        QCOMPARE(busy.pendingDelayMs("w1"), -1);
        QCOMPARE(busy.labelFor("w1"), QString());
    }

    void finishedWorkPostsItsNotice()
    {
        WizardBusy &busy = WizardBusy::instance();
        // Items a, b and c vanish in the next reply. The first posts its done text, b has none and
        // falls back to its label, c has neither and posts nothing; d is still running.
        _platform.replyOnce("GET", "/api/projects/w2/busy",
                            FakeReply::json(200, items({Json{{"key", "a"}, {"label", "Бриф"}, {"done", "Бриф готов"}},
                                                        Json{{"key", "b"}, {"label", "Смета"}},
                                                        Json{{"key", "c"}, {"label", ""}},
                                                        Json{{"key", "d"}, {"label", "Ещё идёт"}}})));
        _platform.replyJson("GET", "/api/projects/w2/busy", 200, items({Json{{"key", "d"}, {"label", "Ещё идёт"}}}));
        busy.watch("w2", "Проект 2");
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/w2/busy", 1));
        // Finished work is found by comparing two lists, so the first must be stored before the
        // refresh.
        QVERIFY(QTest::qWaitFor([&] { return busy.busyFor("w2").size() == 4; }, 5000));
        QCOMPARE(noticeTitles("w2"), QStringList{});
        QVERIFY(testenv::awaitVoid(busy.refresh("w2")));
        QCOMPARE(noticeTitles("w2"), (QStringList{"Бриф готов", "Смета"}));
        busy.unwatch("w2");
    }

    void unwatchDuringAPollChangesNothing()
    {
        WizardBusy &busy = WizardBusy::instance();
        _platform.replyOnce("GET", "/api/projects/w3/busy", FakeReply::json(200, items({})));
        busy.watch("w3", "Проект 3");
        QVERIFY(QTest::qWaitFor([&] { return busy.pendingDelayMs("w3") > 0; }, 5000));
        // The 200 ms delay keeps the answer on its way while the project is unwatched. Item a
        // would show up below if the late answer were stored.
        _platform.reply("GET", "/api/projects/w3/busy", FakeReply::json(200, items({Json{{"key", "a"}, {"label", "x"}}})).withDelay(200));
        QCoro::Task<void> poll = busy.refresh("w3");
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/w3/busy", 2));
        busy.unwatch("w3");
        // The task was started without waiting; it has to end before the checks, or they would run
        // ahead of the late answer.
        QVERIFY(testenv::awaitVoid(std::move(poll)));
        QCOMPARE(busy.busyFor("w3").size(), 0);
        QCOMPARE(busy.pendingDelayMs("w3"), -1);
    }

    void timedPollsFollowTheClock()
    {
        WizardBusy &busy = WizardBusy::instance();
        busy.setPeriods(40ms, 120ms);
        _platform.replyJson("GET", "/api/projects/w4/busy", 200, items({Json{{"key", "a"}, {"label", "x"}}}));
        busy.watch("w4", "Проект 4");
        // One request comes from watch and three from the timer, about 120 ms at the 40 ms busy
        // period. At 4000 ms the three would outlast the 5 s limit.
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/w4/busy", 4, 5000));
        busy.unwatch("w4");
        // The periods belong to the singleton, not to a project, so they are put back.
        busy.setPeriods(WizardBusy::busyPeriod, WizardBusy::idlePeriod);
    }
};

TRELK_TEST_MAIN(TestWizardBusy)
#include "test_wizard_busy.moc"

#include "core/action_once.h"

#include "test_env.h"

#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// A reply that comes when the test says so.
struct Reply {
    bool given = false;
    bool fails = false;
};

// An action as a screen state writes it: refused while its key runs, succeeds when the reply does.
QCoro::Task<bool> act(ActionOnce *actions, QString key, std::shared_ptr<Reply> reply)
{
    ActionOnce::Run run = actions->start(key);
    if (!run)
        co_return false;
    while (!reply->given)
        co_await testenv::pause(1);
    if (reply->fails)
        throw std::runtime_error("refused by the platform");
    run.succeeded();
    co_return true;
}

} // namespace

class TestActionOnce : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A second start of a running key is refused, another key runs alongside, and the mark goes on
    // every way out: a success, a failure, and a run moved away.
    void runsOncePerKeyAndClearsOnEveryWayOut()
    {
        ActionOnce actions;
        int changes = 0;
        QObject::connect(actions.notifier(), &ActionLedger::changed, [&] { ++changes; });
        auto first = std::make_shared<Reply>();
        auto other = std::make_shared<Reply>();
        auto running = act(&actions, QStringLiteral("card 1"), first);
        QVERIFY(actions.running(QStringLiteral("card 1")));
        QCOMPARE(testenv::await(act(&actions, QStringLiteral("card 1"), first)), std::optional<bool>(false));
        auto alongside = act(&actions, QStringLiteral("card 2"), other);
        QVERIFY(actions.running(QStringLiteral("card 2")));
        QCOMPARE(changes, 2);

        other->given = other->fails = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testenv::await(std::move(alongside)));
        QVERIFY(!actions.running(QStringLiteral("card 2")));
        first->given = true;
        QCOMPARE(testenv::await(std::move(running)), std::optional<bool>(true));
        QVERIFY(!actions.anyRunning());
        QCOMPARE(changes, 4);

        ActionOnce::Run moved = actions.start();
        ActionOnce::Run taken = std::move(moved);
        QVERIFY(!moved && taken && actions.running());
        taken = ActionOnce::Run();
        QVERIFY(!actions.running());
        QCOMPARE(actions.ledger()->succeeded(), 1);
    }

    // The state that started an action is gone before its reply (a dialog closed): the caller still
    // learns that the platform did it, or that it did not.
    void callerLearnsTheOutcomeAfterTheStateWent_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("settled");
        QTest::newRow("success") << false << true;
        QTest::newRow("failure") << true << false;
    }
    void callerLearnsTheOutcomeAfterTheStateWent()
    {
        QFETCH(bool, fails);
        QFETCH(bool, settled);
        auto actions = std::make_unique<ActionOnce>();
        auto reply = std::make_shared<Reply>();
        auto running = act(actions.get(), QString(), reply);
        std::shared_ptr<ActionLedger> ledger = actions->ledger();
        auto outcome = actionsSettled(ledger);
        actions.reset();
        QVERIFY(ledger->anyRunning());
        reply->given = true;
        reply->fails = fails;
        QCOMPARE(testenv::await(std::move(outcome)), std::optional<bool>(settled));
        QVERIFY(!ledger->anyRunning());
        try {
            (void)testenv::await(std::move(running));
        } catch (const std::runtime_error &) {
            QVERIFY(fails);
        }
    }

    // Replies of overlapping loads in any order: an older one, success or failure, never lands after
    // a newer one, and every newer one still lands as it comes.
    void olderReplyNeverCoversNewer()
    {
        LoadTickets loads;
        const quint64 first = loads.take();
        const quint64 second = loads.take();
        const quint64 third = loads.take();
        QVERIFY(loads.pending() && loads.overtaken(second) && !loads.overtaken(third));
        QVERIFY(loads.land(second));
        QVERIFY(!loads.land(first)); // an older failure is dropped as well
        QVERIFY(loads.pending());
        QVERIFY(loads.land(third));
        QVERIFY(!loads.land(second) && !loads.pending());
    }
};

TRELK_TEST_MAIN(TestActionOnce)
#include "test_action_once.moc"

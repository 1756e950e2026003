// The wizard tab's state against the fake platform: the debounce and the single-flight load, the memory
// across tab switches, the extras of the selected stage and their critic rule, the polls, the action
// runner, overlapping replies, hostile snapshots and following the hint.
#include "core/app_settings.h"
#include "core/poller.h"
#include "fake_platform.h"
#include "round_trip.h"
#include "test_env.h"
#include "ui_stall.h"
#include "services/projects/wizard_busy.h"
#include "ui/projects/wizard_memory.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Requests are counted by exactly these strings. The wizard path gives the snapshot; the others
// are the extras that a selected stage may need: "prep" asks for runs and questions, "documents"
// for the critic, "review" for its conclusion, "changes" for the list of changes.
const QString wizardPath = QStringLiteral("/api/projects/p1/wizard");
const QString runsPath = QStringLiteral("/api/projects/p1/prep/runs");
const QString questionsPath = QStringLiteral("/api/projects/p1/prep/questions");
const QString criticPath = QStringLiteral("/api/projects/p1/critic");
const QString changesPath = QStringLiteral("/api/projects/p1/changes");
const QString reviewsPath = QStringLiteral("/api/projects/p1/reviews");
const QString conclusionPath = QStringLiteral("/api/projects/p1/review-conclusion");

// Each stage made here has number 1 and the state "current", whatever its key; which one is really
// current is said by current_phase in the snapshot around it.
Json stage(const char *key, Json blocks, Json extra = Json::object())
{
    Json phase{{"key", key}, {"stage", 1}, {"title", key}, {"state", "current"}, {"blocks", std::move(blocks)}};
    // Keys in `extra` are added and also replace a default of the same name, because they are
    // written last.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        phase[it.key()] = it.value();
    return phase;
}

// `current` has to be the key of one of the phases for that stage to be selected. Several tests
// pass an empty list when just the load itself matters.
Json snapshot(Json phases, const char *current, bool team = true)
{
    return Json{{"team", team}, {"phases", std::move(phases)}, {"current_phase", current}, {"stage", 1}, {"stage_name", "Идея"}};
}

// The envelope that the list endpoints share.
Json items(Json list) { return Json{{"items", std::move(list)}}; }

} // namespace

// Drives the state object without any widget. make() wires its questions and its navigation to
// recorders, so a test can read what was asked and where it went from _asked and _went, and what
// was fetched from the platform's request log. The usual order is to set the replies, make the
// state, await load(), act, and then compare the counts.
class TestWizardScreenState : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // The time the state sees, starting at 1,000 seconds. It moves when a test adds to it and
    // init() does not set it back, so it may grow from row to row; only differences matter.
    std::chrono::microseconds _now{1'000'000'000};
    // Shared by the states a test makes one after another, which is how a later one can find what
    // an earlier one left behind.
    WizardMemory _memory;
    // One "title|button label" entry per question, in the order asked.
    QStringList _asked;
    // What the confirmation dialog answers. init() puts it back to true, so a test that declines
    // does not affect the next.
    bool _answer = true;
    // One entry per place opened or callback run, in order, so a test can check the sequence as
    // well as the set.
    QStringList _went;

    // The callbacks capture this test object, so a state must not outlive it; the tests keep
    // theirs in a local variable. `eventCount` matters to memoryRestores, which compares the count
    // at saving with the count at restoring.
    std::unique_ptr<WizardScreenState> make(int eventCount = 0)
    {
        WizardScreenState::Services services;
        services.busy = &WizardBusy::instance();
        // Reads _now at each call instead of copying it, so moving the time after make() takes
        // effect in a state that already exists.
        services.clock = [this] { return _now; };
        auto state = std::make_unique<WizardScreenState>(Project{.id = QStringLiteral("p1")}, eventCount, &_memory, services);
        WizardLinks::Dialogs dialogs;
        // Answers at once without a dialog. The body text of the question is dropped, so tests
        // check the title and the button label only. The captures of a coroutine lambda live in
        // the lambda object and not in the coroutine, which does no harm here because the body
        // never suspends.
        dialogs.confirm = [this](QString title, QString, QString confirmLabel) -> QCoro::Task<bool> {
            _asked << title + QLatin1Char('|') + confirmLabel;
            co_return _answer;
        };
        dialogs.stageInfo = [this]() -> QCoro::Task<void> {
            _went << QStringLiteral("stage-info");
            co_return;
        };
        state->links().setDialogs(std::move(dialogs));
        // openLocal is left unset, and the row "local without the tab" in hintRoutes depends on
        // that.
        WizardLinks::Navigation navigation;
        navigation.openInterview = [this] { _went << QStringLiteral("interview"); };
        navigation.openTasks = [this] { _went << QStringLiteral("tasks"); };
        // The flag is written as a number, so a call with false is recorded as "coding:0".
        navigation.openCoding = [this](bool start) { _went << QStringLiteral("coding:%1").arg(start); };
        navigation.openMockup = [this](QString id) { _went << QStringLiteral("mockup:") + id; };
        navigation.onStageChanged = [this] { _went << QStringLiteral("card"); };
        state->links().setNavigation(std::move(navigation));
        return state;
    }

    // Counts GET requests since the log was last cleared; a POST sent by an action is not
    // included.
    int count(const QString &path) { return _platform.requestCount("GET", path); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    // Both the replies and the request log are emptied, so counts in a test start from zero. _now
    // is the one shared value that stays as it was.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _memory.snapshot.reset();
        _asked.clear();
        _went.clear();
        _answer = true;
        // All extras answer with empty data by default, so a test sets just the ones it is about.
        // The snapshot itself has no default: each test has to give one before it loads.
        _platform.replyJson("GET", runsPath, 200, items(Json::array()));
        _platform.replyJson("GET", questionsPath, 200, items(Json::array()));
        _platform.replyJson("GET", changesPath, 200, items(Json::array()));
        _platform.replyJson("GET", reviewsPath, 200, items(Json::array()));
        _platform.replyJson("GET", conclusionPath, 200, Json::object());
        _platform.replyJson("GET", criticPath, 200, Json{{"items", Json::array()}});
    }

    // The calls fall at 0, 100 and 200 ms and the loop leaves the clock at 300. Another 199 ms
    // makes 499, still too early, and 1 ms more makes 500, which is 300 ms after the last call. So
    // each call starts the wait again: counted from the first call, the load would have begun at
    // 300.
    void scheduleLoadGathersBurst()
    {
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array(), "a"));
        // Made before the state, so the state and its timers are destroyed while the test clock
        // still exists.
        Poller::TestClock clock;
        auto state = make();
        for (int i = 0; i < 3; ++i) {
            state->scheduleLoad();
            clock.advance(100ms);
        }
        clock.advance(199ms);
        // The timer starts a load on the spot, so none has begun.
        QVERIFY(!state->loading());
        // Requests travel over a connection, so a count of zero proves nothing until an exchange
        // with the platform has gone through; a request sent earlier would have been counted by
        // then.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(count(wizardPath), 0);
        clock.advance(1ms);
        QVERIFY(testenv::waitFor([&] { return state->wizard() != nullptr; }, 5000));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(count(wizardPath), 1);
    }

    void loadsDuringLoadGiveOneMore()
    {
        // The delay keeps the first load in flight while the two others are asked for.
        _platform.reply("GET", wizardPath, FakeReply::json(200, snapshot(Json::array(), "a"))).withDelay(300);
        auto state = make();
        auto first = state->load();
        // Three calls end in two requests: the one in flight is left alone, and the two that come
        // during it merge into a single load afterwards. That follow-up is what makes sure changes
        // made after the first request was sent are still picked up.
        QVERIFY(testenv::awaitVoid(state->load()));
        QVERIFY(testenv::awaitVoid(state->load()));
        QVERIFY(testenv::awaitVoid(std::move(first)));
        // Waits for the follow-up to start and to finish; the round trip after it gives a wrong
        // third request time to show up.
        QVERIFY(testenv::waitFor([&] { return count(wizardPath) == 2 && !state->loading(); }, 5000));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(count(wizardPath), 2);
    }

    // The snapshot is saved at event count 3. It is good for less than 120 seconds, so 119
    // restores and 120 does not, and a count of 4 makes it stale even after one second.
    void memoryRestores_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<int>("eventCount");
        QTest::addColumn<bool>("restored");
        QTest::newRow("119 s") << qint64(119'000) << 3 << true;
        QTest::newRow("120 s") << qint64(120'000) << 3 << false;
        QTest::newRow("an event between") << qint64(1'000) << 4 << false;
    }
    void memoryRestores()
    {
        QFETCH(qint64, ageMs);
        QFETCH(int, eventCount);
        QFETCH(bool, restored);
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array()), stage("b", Json::array())}), "a"));
        {
            // The inner block destroys the first state before the second is made, as when the user
            // leaves the tab and comes back.
            auto first = make(3);
            QVERIFY(testenv::awaitVoid(first->load()));
            first->stages()._select(QStringLiteral("b"));
            QVERIFY(testenv::waitFor([&] { return _memory.snapshot != nullptr; }, 5000));
            // The load may already have stored a snapshot with "a" selected, so a non-null pointer
            // is not enough; the saved choice has to be "b" before the state goes away.
            QVERIFY(testenv::waitFor([&] { return _memory.snapshot && _memory.snapshot->selected == QLatin1String("b"); }, 5000));
        }
        _platform.clearRequests();
        // Both states read the same _now, so this is the age of the snapshot as the second one
        // sees it.
        _now += std::chrono::milliseconds(ageMs);
        auto again = make(eventCount);
        // start() decides between memory and the network, while load() always asks the server; the
        // test therefore has to go through start().
        again->start();
        if (restored) {
            // A load would have begun inside start().
            QVERIFY(!again->loading());
            QVERIFY(testenv::roundTrip(_platform));
            QVERIFY(again->wizard());
            // "b" is the user's choice. Had the state been built anew from the snapshot, it would
            // have selected "a", the current stage.
            QCOMPARE(again->stages().selected(), QStringLiteral("b"));
            QCOMPARE(count(wizardPath), 0);
        } else {
            QVERIFY(testenv::waitFor([&] { return again->wizard() != nullptr; }, 5000));
            QCOMPARE(count(wizardPath), 1);
        }
    }

    // The stage lists four kinds of blocks and has an existing "brd" document, which would bring
    // in several extras for a team member. For a customer the snapshot stays the single request,
    // and it is still remembered for the next visit.
    void customerFetchesNoExtras()
    {
        const Json documents = Json::array({Json{{"exists", true}, {"type", "brd"}}});
        _platform.replyJson("GET", wizardPath, 200,
                            snapshot(Json::array({stage("a", Json::array({"prep", "changes", "review", "documents"}), Json{{"documents", documents}})}),
                                     "a", false));
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requests().size(), 1);
        QVERIFY(_memory.snapshot);
        QVERIFY(state->fetched().isEmpty());
    }

    void prepSelectedTwiceFetchesOnce()
    {
        // "b" is current and has no blocks, so the first load brings no preparation data and the
        // counts below start from the selection of "a".
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array({"prep"})), stage("b", Json::array())}), "b"));
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        state->stages()._select(QStringLiteral("a"));
        QVERIFY(testenv::waitFor([&] { return state->fetched().contains(QStringLiteral("prep")); }, 5000));
        state->stages()._select(QStringLiteral("b"));
        state->stages()._select(QStringLiteral("a"));
        // A snapshot load fetches the selected stage's extras afresh; they went out after the reselection,
        // so by their replies a second fetch of the reselection has come too.
        QVERIFY(testenv::awaitVoid(state->load()));
        QCOMPARE(state->stages().selected(), QStringLiteral("a"));
        QVERIFY(testenv::roundTrip(_platform));
        // One fetch comes from the first selection and one from the reload. A fetch on the second
        // selection as well would make three.
        QCOMPARE(count(runsPath), 2);
        QCOMPARE(count(questionsPath), 2);
    }

    // load() ends after the extras of the selected stage have landed, so the results can be read
    // straight after it with no further wait.
    void extrasStored()
    {
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array({"prep", "review", "changes"}))}), "a"));
        // The first run in the list is the one kept, here "r1".
        _platform.replyJson("GET", runsPath, 200, items(Json::array({Json{{"id", "r1"}, {"state", "done"}}, Json{{"id", "r0"}}})));
        // Of three entries one survives: the resolved question is dropped, and so is the bare
        // number, which is no object.
        _platform.replyJson("GET", questionsPath, 200,
                            items(Json::array({Json{{"id", "q1"}, {"state", "open"}}, Json{{"id", "q2"}, {"state", "resolved"}}, 7})));
        _platform.replyJson("GET", changesPath, 200, items(Json::array({Json{{"id", 5}}})));
        // A failing extra must not spoil the rest: the list of reviews stays empty, "review" still
        // counts as fetched, and no error is raised for the tab.
        _platform.reply("GET", reviewsPath, 500);
        _platform.replyJson("GET", conclusionPath, 200, Json{{"conclusion", Json{{"state", "ready"}}}});
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        QCOMPARE(json::string(*state->prep().prepRun(), "id"), QStringLiteral("r1"));
        QCOMPARE(state->prep().prepQuestions().size(), 1);
        QCOMPARE(state->reviewLists().changes().size(), 1);
        QVERIFY(state->reviewLists().reviews().isEmpty());
        // The whole reply is kept, so the conclusion itself sits one level further in.
        QCOMPARE(json::string(json::object(*state->reviewLists().conclusion(), "conclusion"), "state"), QStringLiteral("ready"));
        QCOMPARE(state->fetched(), (QSet<QString>{"prep", "review", "changes"}));
        QVERIFY(state->error().isEmpty());
    }

    // The critic is asked for only when the stage has a document that exists and is of one of six
    // types. "estimate" fails on the type, and a "brd" that does not exist yet fails on the other
    // half.
    void criticRule_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("fetched");
        for (const char *type : {"brd", "frs", "srs", "requirements", "client_tz", "spec"})
            QTest::newRow(type) << QString::fromLatin1(type) << true << true;
        QTest::newRow("another type") << "estimate" << true << false;
        QTest::newRow("not there yet") << "brd" << false << false;
    }
    void criticRule()
    {
        QFETCH(QString, type);
        QFETCH(bool, exists);
        QFETCH(bool, fetched);
        // The second entry is plain text in place of an object, which the search through the
        // documents has to step over in each row.
        const Json documents = Json::array({Json{{"exists", exists}, {"type", type.toStdString()}}, "not an object"});
        _platform.replyJson("GET", wizardPath, 200,
                            snapshot(Json::array({stage("a", Json::array({"documents"}), Json{{"documents", documents}})}), "a"));
        _platform.replyJson("GET", criticPath, 200,
                            Json{{"can_edit", true}, {"items", Json::array({Json{{"document_id", "d1"}, {"critic", Json{{"review", Json{{"id", "rv"}}}}}}})}});
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        QCOMPARE(count(criticPath), fetched ? 1 : 0);
        QCOMPARE(state->documents().critic().has_value(), fetched);
        if (fetched) {
            QCOMPARE((*state->documents().critic())[QStringLiteral("d1")]->review->id, QStringLiteral("rv"));
            // Looking up a document the reply does not mention gives an empty result, not an
            // error.
            QVERIFY(!(*state->documents().critic())[QStringLiteral("d2")]);
            QCOMPARE(state->documents().critic()->canEdit, std::optional<bool>(true));
        }
        // An explicit reload obeys the same rule: it adds a second request where the critic
        // applies and sends nothing where it does not.
        QVERIFY(testenv::awaitVoid(state->documents().reloadCritic()));
        QCOMPARE(count(criticPath), fetched ? 2 : 0);
    }

    // While a run is going on, its state is asked for every 4 seconds. When it ends, polling stops
    // and the snapshot is loaded once more, because a finished run can change the stage itself.
    void prepPollStopsAndReloadsOnce()
    {
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array({"prep"}))}), "a"));
        _platform.replyJson("GET", runsPath, 200, items(Json::array({Json{{"id", "r1"}, {"state", "running"}}})));
        Poller::TestClock clock;
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        QVERIFY(state->prep().prepPolling());
        // Still running: the poll goes on, nothing reloads.
        QSignalSpy ticked(state.get(), &Notifier::changed);
        clock.advance(4s);
        QVERIFY(testenv::waitFor([&] { return ticked.count() == 1; }, 5000));
        // One request came with the load and one with the tick.
        QCOMPARE(count(runsPath), 2);
        // The tick's reply is in and a reload starts on the spot: none has begun.
        QVERIFY(!state->loading());
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(count(wizardPath), 1);
        _platform.replyJson("GET", runsPath, 200, items(Json::array({Json{{"id", "r1"}, {"state", "done"}}})));
        clock.advance(4s);
        QVERIFY(testenv::waitFor([&] { return count(wizardPath) == 2 && !state->loading(); }, 5000));
        QVERIFY(!state->prep().prepPolling());
        // Three more intervals pass; a poll left running would see the finished run again and
        // reload each time.
        clock.advance(12s);
        QVERIFY(!state->loading());
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(count(wizardPath), 2);
    }

    // A conclusion that is being generated is polled as well. When a reply takes longer than the
    // interval, the ticks meanwhile have to be skipped, or requests would pile up and could be
    // answered out of order.
    void slowPollTickDoesNotOverlap()
    {
        _platform.replyJson("GET", wizardPath, 200, Json{{"team", true}, {"phases", Json::array({stage("a", Json::array({"review"}))})}, {"current_phase", "a"}});
        _platform.replyJson("GET", conclusionPath, 200, Json{{"conclusion", Json{{"state", "generating"}}}});
        Poller::TestClock clock;
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        QVERIFY(state->reviewLists().conclusionPolling());
        // The slow reply is set after the load, so the load itself is quick and the first tick is
        // the one that hangs.
        _platform.reply("GET", conclusionPath, FakeReply::json(200, Json{{"conclusion", Json{{"state", "generating"}}}})).withDelay(400);
        const int before = count(conclusionPath);
        clock.advance(4s);
        QVERIFY(testenv::waitFor([&] { return count(conclusionPath) == before + 1; }, 5000));
        // Both of these ticks fall while the first poll is still unanswered, so neither may send
        // anything.
        clock.advance(4s);
        clock.advance(4s);
        // Once the slow reply is in, a tick polls again: by that poll, one a skipped tick had sent has come.
        QVERIFY(testenv::waitFor([&] {
            // The clock moves just while no new poll has been seen, one interval per check, and
            // stops moving once the next request is there.
            if (count(conclusionPath) == before + 1)
                clock.advance(4s);
            return count(conclusionPath) >= before + 2;
        }, 5000));
        QVERIFY(testenv::roundTrip(_platform));
        // Two polls in all: the slow one and the one after it. Had the skipped ticks been sent or
        // queued, the number would be higher.
        QCOMPARE(count(conclusionPath), before + 2);
        // After dispose() both polls have to be off, even though the conclusion was still being
        // generated.
        state->dispose();
        QVERIFY(!state->reviewLists().conclusionPolling());
        QVERIFY(!state->prep().prepPolling());
    }

    // Progress events can name any run, so they are matched by run_id. One for "r2" changes
    // nothing and does not even notify.
    void prepProgressOfOwnRunOnly()
    {
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array({"prep"}))}), "a"));
        _platform.replyJson("GET", runsPath, 200, items(Json::array({Json{{"id", "r1"}, {"state", "running"}, {"summary", "text"}}})));
        Poller::TestClock clock;
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        QSignalSpy changed(state.get(), &Notifier::changed);
        state->prep().onPrepProgress(Json{{"run_id", "r2"}, {"stage", "build"}, {"progress", "3/5"}});
        QCOMPARE(changed.count(), 0);
        // The run starts with a plain text as its summary; the event has to turn that into an
        // object to hold "progress", as the check below reads it from inside one.
        state->prep().onPrepProgress(Json{{"run_id", "r1"}, {"stage", "build"}, {"progress", "3/5"}});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(json::string(*state->prep().prepRun(), "stage"), QStringLiteral("build"));
        QCOMPARE(json::string(json::object(*state->prep().prepRun(), "summary"), "progress"), QStringLiteral("3/5"));
        // Work is looked up by stage number. The only stage here has number 1, so "1" shows the
        // preparation with its progress and "2" shows nothing.
        QCOMPARE(state->work()._workingAt(QStringLiteral("1")), QStringList{QStringLiteral("подготовка: 3/5")});
        QCOMPARE(state->work()._workingAt(QStringLiteral("2")), QStringList());
    }

    // An action marks the state busy, sends its request and clears the mark whatever the outcome.
    // A refusal shows the server's own text and leaves the snapshot alone; a success shows a fixed
    // text and reloads.
    void failedActionClearsBusy()
    {
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array(), "a"));
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/repo"), 409, Json{{"detail", "Репозиторий уже есть"}});
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        QSignalSpy snacks(state.get(), &WizardScreenState::snackShown);
        QStringList busySeen;
        connect(state.get(), &Notifier::changed, this, [&] { busySeen << state->busy(); });
        QVERIFY(testenv::awaitVoid(state->onwards()._createRepo()));
        // The very first notice must already carry the name of the action, so that the view can
        // disable its buttons before the reply comes.
        QCOMPARE(busySeen.first(), QStringLiteral("repo"));
        QVERIFY(state->busy().isEmpty());
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks.first().first().toString(), QStringLiteral("Репозиторий уже есть"));
        QCOMPARE(count(wizardPath), 1);
        // A success shows its text and reloads.
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/repo"), 200, Json::object());
        QVERIFY(testenv::awaitVoid(state->onwards()._createRepo()));
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("Репозиторий создан — синхронизируйте папку с кодом во вкладке «Файлы»"));
        // One load by the test and one after the success; the failed attempt added none.
        QCOMPARE(count(wizardPath), 2);
        QVERIFY(state->busy().isEmpty());
    }

    // Two fetches of the same extras overlap and the older one is answered last. The newer result
    // has to stay.
    void slowExtrasNeverCoverNewer()
    {
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array({"prep"})), stage("b", Json::array())}), "b"));
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        QCOMPARE(count(runsPath), 0);
        // The first request takes the slow, one-time reply and later ones get the regular reply,
        // so "old" belongs to the earlier fetch but arrives after "new".
        _platform.replyOnce("GET", runsPath, FakeReply::json(200, items(Json::array({Json{{"id", "old"}}})))).withDelay(800);
        _platform.replyJson("GET", runsPath, 200, items(Json::array({Json{{"id", "new"}}})));
        // The stage's extras are slow; a snapshot load meanwhile fetches them afresh.
        state->stages()._select(QStringLiteral("a"));
        QVERIFY(testenv::waitFor([&] { return count(runsPath) == 1; }, 5000));
        QVERIFY(testenv::awaitVoid(state->load()));
        QCOMPARE(count(runsPath), 2);
        QCOMPARE(json::string(*state->prep().prepRun(), "id"), QStringLiteral("new"));
        QSignalSpy late(state.get(), &Notifier::changed);
        // The late reply still causes one notice, which is how the test knows it has been handled;
        // only then does checking the id again prove anything.
        QVERIFY(testenv::waitFor([&] { return late.count() == 1; }, 5000));
        QCOMPARE(json::string(*state->prep().prepRun(), "id"), QStringLiteral("new"));
    }

    // `fails` tells the two outcomes apart: a body that cannot be read is an error, while a
    // readable one of the wrong shape is taken as a snapshot without stages.
    void hostileSnapshots_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        // A parser that calls itself for each level could run out of stack on this one, so it has
        // to be refused and not followed down.
        QByteArray nested(100'000, '[');
        nested += QByteArray(100'000, ']');
        QTest::newRow("nested 100,000 deep") << QByteArray("{\"phases\":" + nested + "}") << true;
        QTest::newRow("not JSON") << QByteArray("{\"phases\": [") << true;
        // Valid JSON with a hint of 52,428,800 characters. It must be accepted, and the point of
        // the row is how long the UI thread is held up.
        QTest::newRow("50 MB") << QByteArray("{\"team\":true,\"hint\":{\"text\":\"" + QByteArray(50 * 1024 * 1024, 'x') + "\"}}") << false;
        QTest::newRow("phases not a list") << QByteArray("{\"team\":true,\"phases\":{\"key\":\"a\"},\"current_phase\":\"a\"}") << false;
    }
    void hostileSnapshots()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        // A normal snapshot with one stage is loaded first, so it can be seen whether the bad
        // reply replaces it.
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array())}), "a"));
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        _platform.reply("GET", wizardPath, 200, body, {{"Content-Type", "application/json"}});
        UiStallMeter meter;
        QVERIFY(testenv::awaitVoid(state->load(), 60000));
        // The in-process fake server writes the 50 MB on this thread too, which a loaded machine feels.
        QVERIFY2(meter.longest() < stallBound(1500), qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(meter.longest())));
        QVERIFY(state->wizard());
        if (fails) {
            QVERIFY(!state->error().isEmpty());
            // After a failure the earlier snapshot stays usable next to the error text, so the
            // user does not lose the view.
            QCOMPARE(state->stages()._phases().size(), 1);
        } else {
            QVERIFY(state->error().isEmpty());
            // The earlier stage is gone: this reply was accepted as the new snapshot, and a
            // "phases" that is an object counts as an empty list.
            QVERIFY(state->stages()._phases().isEmpty());
        }
    }

    // `asked` holds "title|button label" or nothing when no question may appear, `went` the places
    // opened, and `selected` the stage afterwards. Stage "a" is current, so "b" means that the
    // hint moved the selection.
    void hintRoutes_data()
    {
        QTest::addColumn<QByteArray>("hint");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("went");
        QTest::addColumn<QString>("selected");
        // A numeric "advance" drops the question, and an "app" beside it decides the target:
        // coding opens and the stage is not advanced.
        QTest::newRow("advance and coding") << QByteArray(R"({"target":{"advance":1,"app":"coding"}})") << false << "" << QStringList{"coding:0"} << "a";
        // The hint's text does not become the title of the question; the default is used. In the
        // next row the hint has its own "confirm", which takes its place.
        QTest::newRow("coding asks first") << QByteArray(R"({"text":"Т","target":{"app":"coding"}})") << false << "Перейти?|Перейти"
                                           << QStringList{"coding:0"} << "a";
        QTest::newRow("own question") << QByteArray(R"({"confirm":"В чат?","target":{"app":"coding"}})") << false << "В чат?|Перейти"
                                      << QStringList{"coding:0"} << "a";
        // With no callback for the local tab the hint falls back to its phase. In the next row the
        // callback exists, so it is used and the phase is ignored.
        QTest::newRow("local without the tab") << QByteArray(R"({"target":{"app":"local","phase":"b"}})") << false << "Перейти?|Перейти"
                                               << QStringList() << "b";
        QTest::newRow("local") << QByteArray(R"({"target":{"app":"local","phase":"b"}})") << true << "Перейти?|Перейти" << QStringList{"local"} << "a";
        // The mockup's id is taken from the hint's "component", next to the target and not inside
        // it.
        QTest::newRow("mockup") << QByteArray(R"({"component":"c7","target":{"app":"mockup"}})") << false << "Перейти?|Перейти"
                                << QStringList{"mockup:c7"} << "a";
        // The value 0 advances as well: being a number is what counts, not being true. The stage
        // dialog comes before the card is told.
        QTest::newRow("advance") << QByteArray(R"({"target":{"advance":0}})") << false << "" << QStringList{"stage-info", "card"} << "a";
        // A route wins over a phase, so the interview opens and the selection stays on "a".
        QTest::newRow("interview") << QByteArray(R"({"target":{"route":"interview","phase":"b"}})") << false << "Перейти?|Перейти"
                                   << QStringList{"interview"} << "a";
        QTest::newRow("tasks") << QByteArray(R"({"target":{"route":"tasks"}})") << false << "Перейти?|Перейти" << QStringList{"tasks"} << "a";
        QTest::newRow("phase") << QByteArray(R"({"target":{"phase":"b"}})") << false << "Перейти?|Перейти" << QStringList() << "b";
        // The question is still asked, but an unknown name then leads nowhere.
        QTest::newRow("unknown app") << QByteArray(R"({"target":{"app":"rocket"}})") << false << "Перейти?|Перейти" << QStringList() << "a";
        // Without a target there is nothing to agree to, so no question appears either.
        QTest::newRow("empty target") << QByteArray(R"({"text":"ждите","action":"wait"})") << false << "" << QStringList() << "a";
        // A string is no number, so this does not advance: the question is asked and the phase is
        // followed.
        QTest::newRow("advance as text asks") << QByteArray(R"({"target":{"advance":"1","phase":"b"}})") << false << "Перейти?|Перейти"
                                              << QStringList() << "b";
    }
    void hintRoutes()
    {
        QFETCH(QByteArray, hint);
        QFETCH(bool, local);
        QFETCH(QString, asked);
        QFETCH(QStringList, went);
        QFETCH(QString, selected);
        Json body = snapshot(Json::array({stage("a", Json::array()), stage("b", Json::array())}), "a");
        body["hint"] = *json::parse(hint);
        _platform.replyJson("GET", wizardPath, 200, body);
        auto state = make();
        if (local) {
            // This set has openLocal alone, which is all the row needs; it has to be given before
            // the hint is followed.
            WizardLinks::Navigation navigation;
            navigation.openLocal = [this] { _went << QStringLiteral("local"); };
            state->links().setNavigation(navigation);
        }
        QVERIFY(testenv::awaitVoid(state->load()));
        QVERIFY(testenv::awaitVoid(state->onwards()._followHint()));
        // Joined into one string, so a second question in the same run would show up as a
        // difference.
        QCOMPARE(_asked.join(QLatin1Char(',')), asked);
        QCOMPARE(_went, went);
        QCOMPARE(state->stages().selected(), selected);
    }

    void declinedHintDoesNothing()
    {
        Json body = snapshot(Json::array({stage("a", Json::array()), stage("b", Json::array())}), "a");
        // Both a route and a phase are given, so a hint that went ahead in spite of the answer
        // would show in one of the two checks.
        body["hint"] = Json{{"target", Json{{"phase", "b"}, {"route", "tasks"}}}};
        _platform.replyJson("GET", wizardPath, 200, body);
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        _answer = false;
        QVERIFY(testenv::awaitVoid(state->onwards()._followHint()));
        QVERIFY(_went.isEmpty());
        QCOMPARE(state->stages().selected(), QStringLiteral("a"));
    }

    void advanceSelectsNewCurrent()
    {
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array()), stage("b", Json::array())}), "a"));
        auto state = make();
        QVERIFY(testenv::awaitVoid(state->load()));
        // Swapped in after the first load and before advancing, so the reload that follows the
        // move is the one to see "b" as current.
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array()), stage("b", Json::array())}), "b"));
        QVERIFY(testenv::awaitVoid(state->onwards()._advance()));
        // The order matters: the dialog has to be through before the callback says that the stage
        // changed.
        QCOMPARE(_went, (QStringList{"stage-info", "card"}));
        QCOMPARE(state->stages().selected(), QStringLiteral("b"));
        // A plain load keeps the choice.
        _platform.replyJson("GET", wizardPath, 200, snapshot(Json::array({stage("a", Json::array()), stage("b", Json::array())}), "a"));
        QVERIFY(testenv::awaitVoid(state->load()));
        // This snapshot names "a" as current again, yet "b" stays selected. Only advancing follows
        // the new current stage; an ordinary load, such as one set off by an event, must not pull
        // the user away.
        QCOMPARE(state->stages().selected(), QStringLiteral("b"));
    }

    // The bare number between the two stages has to be dropped without losing the stage after it.
    void rightsAndBlocks()
    {
        Json body = snapshot(Json::array({stage("a", Json::array({"interview"})), 5, stage("b", Json::array({"documents", "prep"}))}), "a");
        body["actions"] = Json{{"documents", true}, {"prep", "yes"}};
        _platform.replyJson("GET", wizardPath, 200, body);
        auto state = make();
        // With no snapshot yet, nothing is allowed.
        QVERIFY(!state->_allowed(QStringLiteral("documents")));
        QVERIFY(testenv::awaitVoid(state->load()));
        QVERIFY(state->_allowed(QStringLiteral("documents")));
        // A right has to be a real true: the text "yes" does not count, and neither does a name
        // that is missing from "actions".
        QVERIFY(!state->_allowed(QStringLiteral("prep")));
        QVERIFY(!state->_allowed(QStringLiteral("review")));
        QCOMPARE(state->stages()._phases().size(), 2);
        QCOMPARE(state->stages()._phaseWith(QStringLiteral("prep")), QStringLiteral("b"));
        QCOMPARE(state->stages()._phaseWith(QStringLiteral("estimate")), QString());
        // No stage has this block, so the selection stays where it was; the next call finds "prep"
        // on "b" and moves there.
        state->stages().openBlock(QStringLiteral("estimate"));
        QCOMPARE(state->stages().selected(), QStringLiteral("a"));
        state->stages().openBlock(QStringLiteral("prep"));
        QCOMPARE(state->stages().selected(), QStringLiteral("b"));
    }
};

TRELK_TEST_MAIN(TestWizardScreenState)
#include "test_wizard_screen_state.moc"

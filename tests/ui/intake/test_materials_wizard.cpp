// The materials review wizard over scripted replies of the fake platform on a test clock: the run
// states and their steps, the 3 s poll (kept after a failed load, stopped when the dialog goes, never
// overlapping, a slow reply dropped once a newer one is shown), the choice of materials, the decision
// and draft views, the apply's confirmation and the next steps, the results that reach the files
// screen, and the dialog under the layout check.
#include "core/detached.h"
#include "core/poller.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen_state.h"
#include "ui/intake/materials_wizard.h"
#include "ui/intake/materials_wizard_state.h"
#include "ui/wizard/zero_idea_card.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "round_trip.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui_stall.h"
#include "navigator_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

using namespace std::chrono_literals;

namespace {

// Serves as the GET path and as the prefix of the POST paths below it (/apply, /build, /interview,
// /drafts/d1). The "p1" in it must match the project id that state() and results() pass, or the
// requests would miss the registered replies.
const QString materialsPath = QStringLiteral("/api/projects/p1/materials");

// The states used here fall in two groups that choice() relies on: "new" and "changed" are pending
// and picked by default, "done" is settled and is not.
Json materialsOf(const char *id, const char *state, int chars = 1200)
{
    return Json{{"id", id}, {"title", std::string("Документ ") + id}, {"state", state}, {"chars", chars}};
}

// A null runState leaves the "run" key out altogether rather than writing a null, which is how a
// project that was never analysed looks.
Json materialsReply(const char *runState, Json materials = Json::array())
{
    // The order of the actions matters: decisions() picks index 0 of a document's list and expects
    // "archive".
    Json reply{{"materials", std::move(materials)}, {"can_act", true}, {"actions", {{"archive", "В архив"}, {"reference", "Выжимка в свод"}, {"keep", "Оставить"}}}};
    // The run names m1 to m3 whatever materials the caller passes, so the two lists need not
    // agree.
    if (runState)
        reply["run"] = Json{{"id", "r1"}, {"state", runState}, {"document_ids", Json::array({"m1", "m2", "m3"})}};
    return reply;
}

// Collects the label texts in the order of the object tree, not by position on screen; decisions()
// compares indexes in this list.
QStringList materialsLabelsIn(QWidget *root)
{
    QStringList texts;
    // isVisibleTo(root) asks whether a label would show if root were shown. Tests that never show
    // the view can therefore still read it, while labels of hidden steps are left out.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace

// The tests share an order: register the replies, make the state, wait for its data, then build
// the view on it. The view holds a raw pointer to the state, so it is declared later and destroyed
// first.
class TestMaterialsWizard : public QObject {
    Q_OBJECT
private:
    // One platform serves the whole class, signed in to once; init() empties its replies and its
    // request log between tests.
    FakePlatform _platform;
    // Polls come due only through advance() on this clock, so a test decides exactly how many
    // ticks happen.
    std::unique_ptr<Poller::TestClock> _clock;
    // The lines the last confirmation showed, kept so that a test can check what the user was
    // asked.
    QStringList _confirmed;
    // What the confirmation callback answers; true lets the apply go on to its POST.
    bool _answer = true;

    // Returns a state whose first load is already under way, so replies have to be registered
    // before the call.
    std::unique_ptr<MaterialsWizardState> state(QSet<QString> preselect = {}, bool importing = false)
    {
        // The callback captures this and writes to _confirmed, so the state must not outlive the
        // test object. Its coroutine never suspends: it records the lines and answers within the
        // call.
        auto made = std::make_unique<MaterialsWizardState>(QStringLiteral("p1"), importing, std::move(preselect),
                                                           [this](QStringList lines, bool) -> QCoro::Task<bool> {
                                                               _confirmed = lines;
                                                               co_return _answer;
                                                           });
        made->begin();
        return made;
    }

    // Serves the replies in turn, the last one again and again.
    void serve(QList<FakeReply> replies)
    {
        // The queue is shared because the handler outlives this call and may be copied; all copies
        // then take from the same list. The list must hold at least one reply, since first() on an
        // empty one is invalid.
        auto queue = std::make_shared<QList<FakeReply>>(std::move(replies));
        // With replies A and B the requests get A, B, B: the last entry is read without being
        // taken, so extra polls still find an answer.
        _platform.handle("GET", materialsPath, [queue](const FakeRequest &) { return queue->size() > 1 ? queue->takeFirst() : queue->first(); });
    }

private Q_SLOTS:
    // Runs once before all tests. If the sign-in check fails here, Qt Test runs none of the test
    // functions.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(_platform));
    }

    // Qt Test calls this before every data row, not just every function, so request counts start
    // at zero in each row.
    void init()
    {
        _clock = std::make_unique<Poller::TestClock>();
        _platform.clearReplies();
        _platform.clearRequests();
        _confirmed.clear();
        _answer = true;
    }

    // By the time this runs the test's locals are gone, also after a failed check, so the clock
    // outlives the pollers that used it.
    void cleanup() { _clock.reset(); }

    // Each run state opens its step; the poll runs only while the platform works.
    void runStates_data()
    {
        // The values of each row below must follow the order and types of these columns.
        QTest::addColumn<Json>("reply");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("polling");
        // With no run at all the wizard starts at the choice, and nothing is polled.
        QTest::newRow("no run") << materialsReply(nullptr, Json::array({materialsOf("m1", "new")})) << 0 << QStringLiteral("pick") << false;
        QTest::newRow("analyzing") << materialsReply("analyzing") << 1 << QStringLiteral("progress") << true;
        QTest::newRow("ready") << materialsReply("ready") << 2 << QStringLiteral("review") << false;
        // Applying shares step 3 with the review of drafts, and its name with analysing, so the
        // test needs both the number and the name to tell the states apart.
        QTest::newRow("applying") << materialsReply("applying") << 3 << QStringLiteral("progress") << true;
        QTest::newRow("review") << materialsReply("review") << 3 << QStringLiteral("drafts") << false;
        QTest::newRow("applied, nothing pending") << materialsReply("applied", Json::array({materialsOf("m1", "done")})) << 4 << QStringLiteral("done") << false;
        // Same run state as the row above, but the pending m9 takes the user back to the choice:
        // the step depends on the materials as well as on the run.
        QTest::newRow("applied, one pending") << materialsReply("applied", Json::array({materialsOf("m1", "done"), materialsOf("m9", "new")})) << 0
                                              << QStringLiteral("pick") << false;
        // A failed run leads back to the choice, where another can be started.
        QTest::newRow("failed") << materialsReply("failed") << 0 << QStringLiteral("pick") << false;
    }
    void runStates()
    {
        QFETCH(Json, reply);
        QFETCH(int, step);
        QFETCH(QString, name);
        QFETCH(bool, polling);
        _platform.replyJson("GET", materialsPath, 200, reply);
        const std::unique_ptr<MaterialsWizardState> made = state();
        // Read before the event loop has run, so the reply cannot have been handled yet.
        QCOMPARE(made->stepName(), QStringLiteral("loading"));
        // QTRY_VERIFY runs the event loop until the reply is in; the checks after it can then be
        // immediate.
        QTRY_VERIFY(made->data());
        QCOMPARE(made->step(), step);
        QCOMPARE(made->stepName(), name);
        QCOMPARE(made->polling(), polling);
        MaterialsWizard view(made.get());
        // The step chips are named materialsStep0 to materialsStep4, and the current one is told
        // by its bold font.
        auto *chip = view.findChild<QLabel *>(QStringLiteral("materialsStep%1").arg(step));
        QVERIFY(chip->styleSheet().contains(QStringLiteral("font-weight: 700")));
    }

    // "Разобрать ещё" brings the choice back while the run is still applied.
    void pickMore()
    {
        // The only material is settled, so the wizard opens at the result and not at the choice.
        _platform.replyJson("GET", materialsPath, 200, materialsReply("applied", Json::array({materialsOf("m1", "done")})));
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_COMPARE(made->step(), 4);
        MaterialsWizard view(made.get());
        auto *more = view.findChild<QPushButton *>(QStringLiteral("materials.more"));
        QCOMPARE(more->text(), QStringLiteral("Разобрать ещё"));
        more->click();
        // The step moves from 4 to 0 without a new reply: the user's wish overrides what the run
        // state would give.
        QCOMPARE(made->step(), 0);
        QCOMPARE(made->runState(), QStringLiteral("applied"));
        // The view is never shown, so isVisible() would be false for every child; isHidden() tells
        // whether the button itself was hidden.
        QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("materials.analyze"))->isHidden());
    }

    // While documents are built the result step polls every 3 s, and stops once none is.
    void buildingPolls()
    {
        // The run is "applied" in all three replies; the "building" list alone decides whether the
        // result step polls.
        Json building = materialsReply("applied", Json::array({materialsOf("m1", "done")}));
        building["building"] = Json::array({Json{{"label", "BRD"}}});
        // One reply for the first load and one for each of the two polls; the third has no
        // "building" and ends the polling.
        serve({FakeReply::json(200, building), FakeReply::json(200, building), FakeReply::json(200, materialsReply("applied", Json::array({materialsOf("m1", "done")})))});
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY(made->data());
        QCOMPARE(made->step(), 4);
        QVERIFY(made->polling());
        // One interval, hence one poll.
        _clock->advance(3s);
        // The count includes the first load, so 2 means that load plus one poll.
        QVERIFY(_platform.waitForRequests("GET", materialsPath, 2));
        // The platform having seen the request does not mean its reply was handled. Advancing
        // earlier could lose the next tick, since a poll in flight blocks another.
        QTRY_VERIFY(!made->pollInFlight());
        QVERIFY(made->polling());
        _clock->advance(3s);
        QTRY_VERIFY(!made->polling());
        QCOMPARE(made->step(), 4);
        // Enough time for three more polls, had the timer not stopped.
        _clock->advance(9s);
        // Gives a stray request time to reach the platform, so that the count below would catch
        // it.
        QVERIFY(testenv::roundTrip(_platform));
        // The first load and two polls.
        QCOMPARE(_platform.requestCount("GET", materialsPath), 3);
    }

    // Closed while the platform analyses: no further request.
    void closedWhileAnalyzing()
    {
        _platform.replyJson("GET", materialsPath, 200, materialsReply("analyzing"));
        // Not const like the states in the other tests, because it is destroyed half way through.
        auto made = state();
        QTRY_VERIFY(made->polling());
        // Destroying the state stands for closing the dialog; its poller must go with it.
        made.reset();
        _clock->advance(9s);
        QVERIFY(testenv::roundTrip(_platform));
        // The first load only: the nine seconds after the close brought no poll.
        QCOMPARE(_platform.requestCount("GET", materialsPath), 1);
    }

    // A failed poll keeps the timer and its error until a load goes through.
    void failedPollKeepsTimer()
    {
        // The first load succeeds, the first poll fails and the second brings the end of the
        // analysis.
        serve({FakeReply::json(200, materialsReply("analyzing")), FakeReply::json(500, Json{{"detail", "сервер занят"}}), FakeReply::json(200, materialsReply("ready"))});
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY(made->polling());
        _clock->advance(3s);
        // The error shown is the "detail" text from the body of the 500 reply.
        QTRY_COMPARE(made->error(), QStringLiteral("сервер занят"));
        QTRY_VERIFY(!made->pollInFlight());
        QVERIFY(made->polling());
        // A failed load leaves the last good data in place, which is also why the wizard still has
        // a reason to poll.
        QCOMPARE(made->runState(), QStringLiteral("analyzing"));
        _clock->advance(3s);
        QTRY_COMPARE(made->runState(), QStringLiteral("ready"));
        QCOMPARE(made->error(), QString());
        // "ready" with nothing being built needs no poll.
        QVERIFY(!made->polling());
    }

    // A poll slower than the apply and its load: the poll's older reply does not take the user back,
    // and ticks during the slow poll start no second one.
    void slowPollAfterApply()
    {
        // A "ready" run does not poll by itself; the FRS being built is what keeps the timer on
        // here.
        Json ready = materialsReply("ready", Json::array({materialsOf("m1", "analyzed")}));
        ready["building"] = Json::array({Json{{"label", "FRS"}}});
        // In order: the first load, the poll held back for 800 ms, and the load that follows the
        // apply and overtakes that poll.
        serve({FakeReply::json(200, ready), FakeReply::json(200, ready).withDelay(800),
               FakeReply::json(200, materialsReply("applied", Json::array({materialsOf("m1", "done")})))});
        _platform.replyJson("POST", materialsPath + QStringLiteral("/apply"), 200, Json::object());
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY(made->polling());
        _clock->advance(3s);
        // The slow poll must have taken its reply from the queue before the apply asks, or the two
        // loads would get each other's replies.
        QVERIFY(_platform.waitForRequests("GET", materialsPath, 2));
        // Two more ticks fall while the slow poll is out. A request sent by either would raise the
        // count checked at the end.
        _clock->advance(3s);
        _clock->advance(3s);
        made->decisions().setDocAction(QStringLiteral("m1"), QStringLiteral("keep"));
        made->result().apply();
        QTRY_COMPARE(made->runState(), QStringLiteral("applied"));
        // One document is kept and there are no proposals, so the user is asked about a single
        // line.
        QCOMPARE(_confirmed, QStringList{"Оставить целиком: 1"});
        const Json body = _platform.lastRequest("POST", materialsPath + QStringLiteral("/apply")).json();
        // Compared as text, so the order of the keys counts too. With no proposals decided an
        // empty object is sent, not a missing key.
        QCOMPARE(QString::fromUtf8(json::dump(body)), QStringLiteral("{\"run_id\":\"r1\",\"decisions\":{\"m1\":\"keep\"},\"proposals\":{}}"));
        // The slow poll comes back with the old "ready" and is dropped.
        QVERIFY(made->pollInFlight());
        QTRY_VERIFY(!made->pollInFlight());
        // The dropped reply listed FRS as being built. Had any of it been taken, polling would be
        // on again.
        QVERIFY(!made->polling());
        QCOMPARE(made->runState(), QStringLiteral("applied"));
        QCOMPARE(made->step(), 4);
        // The first load, the slow poll and the load after the apply; the two extra ticks added
        // nothing.
        QCOMPARE(_platform.requestCount("GET", materialsPath), 3);
    }

    // The chosen set: all pending without a preselection, else the preselected ids, kept through replies.
    void choice_data()
    {
        QTest::addColumn<QStringList>("preselect");
        QTest::addColumn<QString>("untick");
        QTest::addColumn<QString>("tick");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<bool>("canAnalyze");
        // m4 arrives with the second reply and joins the choice, because the user has not touched
        // it yet.
        QTest::newRow("no preselect") << QStringList() << QString() << QString() << QStringList{"m1", "m2", "m4"} << true;
        // A preselected id stays chosen even when it is settled (m3) or not in the reply at all
        // ("gone"), and pending ones outside the preselection stay out.
        QTest::newRow("three preselected, one missing") << QStringList{"m1", "m3", "gone"} << QString() << QString() << QStringList{"gone", "m1", "m3"} << true;
        // After one untick the choice is the user's own, so the later m4 is not added: m1 and m2
        // less m1 leaves m2.
        QTest::newRow("a new one after an untick") << QStringList() << QStringLiteral("m1") << QString() << QStringList{"m2"} << true;
        QTest::newRow("all unticked") << QStringList{"m1"} << QStringLiteral("m1") << QString() << QStringList() << false;
        // A tick fixes the choice just as an untick does: m3 is added to m1 and m2, and m4 stays
        // out.
        QTest::newRow("a settled one ticked") << QStringList() << QString() << QStringLiteral("m3") << QStringList{"m1", "m2", "m3"} << true;
    }
    void choice()
    {
        QFETCH(QStringList, preselect);
        QFETCH(QString, untick);
        QFETCH(QString, tick);
        QFETCH(QStringList, chosen);
        QFETCH(bool, canAnalyze);
        const Json first = materialsReply(nullptr, Json::array({materialsOf("m1", "new"), materialsOf("m2", "changed"), materialsOf("m3", "done")}));
        const Json later = materialsReply(nullptr, Json::array({materialsOf("m1", "new"), materialsOf("m2", "changed"), materialsOf("m3", "done"), materialsOf("m4", "new")}));
        serve({FakeReply::json(200, first), FakeReply::json(200, later)});
        // An empty list gives an empty set, which counts as no preselection rather than as
        // choosing nothing.
        const std::unique_ptr<MaterialsWizardState> made = state(QSet<QString>(preselect.cbegin(), preselect.cend()));
        QTRY_VERIFY(made->data());
        // The ticks change between the two loads, so the second load shows whether they survive a
        // reply.
        if (!untick.isEmpty())
            made->choice().setPicked(untick, false);
        if (!tick.isEmpty())
            made->choice().setPicked(tick, true);
        // Loaded by hand because a project without a run does not poll.
        QVERIFY(testenv::awaitVoid(made->load()));
        // Proves that the second reply, the one with m4, is in before the choice is read.
        QCOMPARE(made->list("materials").size(), 4);
        QStringList got = made->choice().chosen();
        // The expected lists are sorted, so the order in which the state gives the ids does not
        // matter.
        got.sort();
        QCOMPARE(got, chosen);
        QCOMPARE(made->choice().canAnalyze(), canAnalyze);
        MaterialsWizard view(made.get());
        // The button counts all chosen ids, including one the reply does not have: the row with
        // "gone" reads 3.
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("materials.analyze"))->text(), QStringLiteral("Разобрать (%1)").arg(got.size()));
    }

    // Tiles: the size from "chars" (0.0 without), the path when there is one; all settled.
    void choiceView()
    {
        // The size is removed, not set to zero, to cover a reply without the key.
        Json noChars = materialsOf("m1", "done");
        noChars.erase("chars");
        // 12345 characters are shown in thousands with one decimal, as 12.3.
        Json withPath = materialsOf("m2", "done", 12345);
        withPath["path"] = "docs/план.md";
        _platform.replyJson("GET", materialsPath, 200, materialsReply(nullptr, Json::array({noChars, withPath})));
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY(made->data());
        MaterialsWizard view(made.get());
        view.resize(920, 780);
        view.show();
        const QStringList texts = materialsLabelsIn(&view);
        QVERIFY(texts.contains(QStringLiteral("Новых материалов нет — всё разобрано. Чтобы разобрать документ заново, отметьте его среди разобранных.")));
        // The settled documents are folded away at first, and this button opens them.
        view.findChild<QPushButton *>(QStringLiteral("materials.settled"))->click();
        // The new tiles are laid out on a queued call, so the labels are read only after it has
        // run.
        QVERIFY(testenv::queuedRun());
        const QStringList open = materialsLabelsIn(&view);
        QVERIFY2(open.contains(QStringLiteral("в архиве, выжимка — в своде · 0.0 тыс. знаков")), qPrintable(open.join('\n')));
        QVERIFY(open.contains(QStringLiteral("в архиве, выжимка — в своде · 12.3 тыс. знаков · docs/план.md")));
        QVERIFY(!made->choice().canAnalyze());
        // Ticking a settled document is enough to allow analysing it again.
        view.findChild<QCheckBox *>(QStringLiteral("materials.pick.m2"))->click();
        QVERIFY(made->choice().canAnalyze());
        QCOMPARE(made->choice().chosen(), QStringList{"m2"});
    }

    // The decision step: its header counts, the action of each document, the proposals by target
    // and the bulk choice.
    void decisions()
    {
        // m1 carries an action that is not offered, m2 a valid one, and m3 failed to be read and
        // has only an error.
        Json reply = materialsReply("ready", Json::array({Json{{"id", "m1"}, {"title", "Старое ТЗ"}, {"state", "analyzed"},
                                                               {"review", {{"relevance", "no"}, {"superseded_by", "Новое ТЗ"}, {"action", "mystery"}}}},
                                                          Json{{"id", "m2"}, {"title", "Письмо"}, {"state", "analyzed"}, {"review", {{"relevance", "no"}, {"action", "keep"}}}},
                                                          Json{{"id", "m3"}, {"title", "Скан"}, {"state", "failed"}, {"review", {{"error", "не прочёл"}}}}}));
        // Only "brd" is described, so the proposal for "srs" has no label and its group falls back
        // to the bare type.
        reply["targets"] = Json::array({Json{{"type", "brd"}, {"label", "BRD"}, {"title", "Требования"}}});
        reply["proposals"] = Json::array({Json{{"id", "p1"}, {"kind", "change"}, {"text", "сроки"}, {"target", "brd"}},
                                          Json{{"id", "p2"}, {"kind", "contradiction"}, {"text", "оплата"}, {"target", "srs"}},
                                          Json{{"id", "p3"}, {"kind", "add"}, {"text", "роли"}, {"target", "brd"}, {"sources", {"Письмо"}}}});
        _platform.replyJson("GET", materialsPath, 200, reply);
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY(made->data());
        // Of the three documents m1 and m2 have relevance "no", which gives 2, and only m1 is
        // superseded, which gives 1.
        QCOMPARE(made->decisions().decisionHeader(), QStringLiteral("Разобрано документов: 3, не о проекте: 2, устарели: 1. Проверьте, что с каждым сделать, и решите по "
                                                        "каждой правке основных документов: без решения правка не вносится."));
        MaterialsWizard view(made.get());
        // An unknown action leaves the list without a selection instead of falling to its first
        // entry, which would archive the document.
        QCOMPARE(view.findChild<QComboBox *>(QStringLiteral("materials.action.m1"))->currentIndex(), -1);
        QCOMPARE(view.findChild<QComboBox *>(QStringLiteral("materials.action.m2"))->currentText(), QStringLiteral("Оставить"));
        QVERIFY(!view.findChild<QComboBox *>(QStringLiteral("materials.action.m3")));
        // The action suggested for m2 is displayed but not recorded as the user's own decision.
        QVERIFY(made->decisions().docActions().isEmpty());
        // A contradiction offers two choices.
        QCOMPARE(view.findChild<QComboBox *>(QStringLiteral("materials.choice.p2"))->count(), 2);
        // Groups in the order targets first appear: BRD with two rows, then the bare "srs".
        const QStringList texts = materialsLabelsIn(&view);
        const qsizetype brd = texts.indexOf(QStringLiteral("BRD «Требования»"));
        QVERIFY(brd >= 0);
        QCOMPARE(texts.indexOf(QStringLiteral("srs")), brd + 4); // p1, then p3 with its sources
        QVERIFY(texts.contains(QStringLiteral("из «Письмо»")));
        view.findChild<QPushButton *>(QStringLiteral("materials.allAccept"))->click();
        QVERIFY(testenv::queuedRun());
        // "Accept all" does not accept the contradiction p2: it becomes a question to the
        // customer.
        QCOMPARE(made->decisions().proposalChoices(), (QMap<QString, QString>{{"p1", "accept"}, {"p2", "ask"}, {"p3", "accept"}}));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("materialsDecided"))->text(), QStringLiteral("Решено: 3 из 3"));
        // Setting the index from code does not emit activated(), which Qt keeps for choices by the
        // user, so the signal is sent by hand on the next line.
        view.findChild<QComboBox *>(QStringLiteral("materials.action.m1"))->setCurrentIndex(0);
        Q_EMIT view.findChild<QComboBox *>(QStringLiteral("materials.action.m1"))->activated(0);
        QCOMPARE(made->decisions().docActions().value(QStringLiteral("m1")), QStringLiteral("archive"));
        // m1 is archived by the user's choice and m2 kept by its suggestion, while the failed m3
        // counts nowhere. p1 and p3 are the two accepted edits, p2 the one question.
        QCOMPARE(made->result().applyLines(), (QStringList{"В архив: 1 — вернуть можно кнопкой в архиве", "Оставить целиком: 1",
                                                  "Внести в основные документы: 2 — ИИ запишет сразу новой версией", "Спросить заказчика в интервью: 1"}));
    }

    // Three drafts of three states; the outdated ready one can only be declined; sections as objects.
    void drafts()
    {
        Json reply = materialsReply("review");
        // The changed sections mix an object with a plain string; both must come out as names.
        reply["drafts"] = Json::array({Json{{"id", "d1"}, {"state", "ready"}, {"outdated", true}, {"label", "BRD"}, {"title", "Требования"},
                                            {"diff", {{"sections_changed", Json::array({Json{{"section", "Цели"}}, "Роли"})}, {"lines_added", 4}}},
                                            {"changes", Json::array({Json{{"op", "+"}, {"text", "новая"}}, Json{{"op", "-"}, {"text", "старая"}}})}},
                                       Json{{"id", "d2"}, {"state", "accepted"}, {"label", "FRS"}, {"title", "Функции"}},
                                       Json{{"id", "d3"}, {"state", "stale"}, {"note", "документ изменён"}, {"label", "SRS"}, {"title", "Система"}}});
        _platform.replyJson("GET", materialsPath, 200, reply);
        // The reply brings a new list of drafts but no run.
        _platform.replyJson("POST", materialsPath + QStringLiteral("/drafts/d1"), 200, Json{{"state", "declined"}, {"drafts", Json::array()}});
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY(made->data());
        MaterialsWizard view(made.get());
        const QStringList texts = materialsLabelsIn(&view);
        // Only d1 still waits: d2 is accepted and d3 is stale, hence 1 of 3.
        QVERIFY(texts.first().endsWith(QStringLiteral("Ждут решения: 1 из 3.")) || texts.contains(QStringLiteral(
                    "ИИ подготовил правки по отмеченным пунктам — черновиками. Документы пока прежние: сравните и решите по каждому. Ждут решения: 1 из 3.")));
        QVERIFY(texts.contains(QStringLiteral("✅ Записан новой версией")));
        QVERIFY(texts.contains(QStringLiteral("⚠ Не записан: документ изменён")));
        // The diff has no figure for removed lines, and that is shown as 0.
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("materialsDraftStats"))->text(), QStringLiteral("~ изменены: Цели, Роли · строк +4 −0"));
        // Outdated, so it cannot be accepted although it is "ready"; the accepted d2 below has no
        // such button at all.
        QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("materials.draft.accept.d1"))->isEnabled());
        QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("materials.draft.accept.d2")));
        auto *decline = view.findChild<QPushButton *>(QStringLiteral("materials.draft.decline.d1"));
        QVERIFY(decline->isEnabled());
        decline->click();
        // Both are needed: right after the click the state may not be busy yet, so finishedHere()
        // shows that the decision really went through.
        QTRY_VERIFY(!made->busy() && made->finishedHere());
        // The reply had no run: the old one stays.
        QCOMPARE(made->runState(), QStringLiteral("review"));
        // The empty list in the decline's reply replaced the three drafts, so no further load is
        // needed to see it.
        QCOMPARE(made->objects("drafts").size(), 0);
    }

    // A draft of 50 MB: its reply decodes off the UI thread and the box shows its first lines only.
    void hugeDraft()
    {
        Json changes = Json::array();
        const std::string line(100, 'x');
        // 500000 lines of 100 characters make the 50 MB; the marks alternate between added and
        // unchanged.
        for (int i = 0; i < 500000; ++i)
            changes.push_back(Json{{"op", i % 2 ? "+" : " "}, {"text", line}});
        Json reply = materialsReply("review");
        reply["drafts"] = Json::array({Json{{"id", "d1"}, {"state", "ready"}, {"label", "BRD"}, {"title", "Большой"}, {"changes", std::move(changes)},
                                            {"content_md", std::string(5 * 1024 * 1024, 'y')}}});
        _platform.replyJson("GET", materialsPath, 200, reply);
        UiStallMeter meter;
        const std::unique_ptr<MaterialsWizardState> made = state();
        // A reply of this size can take far longer than the default five seconds of QTRY_VERIFY.
        QTRY_VERIFY_WITH_TIMEOUT(made->data(), 60000);
        // Forgets any stall from before the data came, so the bound covers only building the view
        // and opening the draft.
        meter.restart();
        MaterialsWizard view(made.get());
        made->drafts().toggleDraft(QStringLiteral("d1"));
        QVERIFY(testenv::queuedRun());
        QVERIFY2(meter.longest() < stallBound(1500), qPrintable(QString::number(meter.longest())));
        QCOMPARE(view.findChild<QTextEdit *>(QStringLiteral("materialsDraftChanges"))->document()->blockCount(), draftLinesShown);
        // 500000 lines less the 498000 reported here leaves 2000 in the box.
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("materialsDraftMore"))->text(), QStringLiteral("ещё 498000 строк"));
    }

    // The result: the counts, the missing documents to build, the idea card, the interview.
    void nextSteps()
    {
        // One missing document can be built now and the other cannot, its note saying what it
        // needs first.
        Json reply = materialsReply("applied", Json::array({materialsOf("m1", "done")}));
        reply["missing"] = Json::array({Json{{"type", "brd"}, {"label", "BRD"}, {"available", true}},
                                        Json{{"type", "srs"}, {"label", "SRS"}, {"available", false}, {"note", "нужен BRD"}}});
        reply["summary_document_id"] = "sum1";
        Json building = reply;
        building["building"] = Json::array({Json{{"label", "BRD"}}});
        // The first reply is for the opening load, the second for the load after the build has
        // been started.
        serve({FakeReply::json(200, reply), FakeReply::json(200, building)});
        _platform.replyJson("POST", materialsPath + QStringLiteral("/build"), 200, Json::object());
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY(made->data());
        MaterialsWizard view(made.get());
        QVERIFY(materialsLabelsIn(&view).contains(QStringLiteral("Правок не было.")));
        // What can be built is ticked from the start; what cannot is neither ticked nor enabled.
        QVERIFY(view.findChild<QCheckBox *>(QStringLiteral("materials.build.brd"))->isChecked());
        QVERIFY(!view.findChild<QCheckBox *>(QStringLiteral("materials.build.srs"))->isChecked());
        QVERIFY(!view.findChild<QCheckBox *>(QStringLiteral("materials.build.srs"))->isEnabled());
        // Picking an unavailable type through the state has no effect, so the build request cannot
        // contain it.
        made->result().setBuildPicked(QStringLiteral("srs"), true);
        QCOMPARE(made->result().buildTicked(), QStringList{"brd"});
        auto *build = view.findChild<QPushButton *>(QStringLiteral("materials.build"));
        QCOMPARE(build->text(), QStringLiteral("Собрать отмеченные (1)"));
        QVERIFY(view.findChild<QPushButton *>(QStringLiteral("materials.interview")));
        QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("materials.summary"))->isHidden());
        build->click();
        // Polling starts once the load after the POST brings the "building" list.
        QTRY_VERIFY(made->polling());
        QVERIFY(testenv::queuedRun());
        QCOMPARE(QString::fromUtf8(json::dump(_platform.lastRequest("POST", materialsPath + QStringLiteral("/build")).json())), QStringLiteral("{\"types\":[\"brd\"]}"));
        // Looked up again by name, since the step may have been laid out anew and old pointers may
        // be gone.
        QVERIFY(!view.findChild<QCheckBox *>(QStringLiteral("materials.build.brd"))->isEnabled());
        QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("materials.build"))->isEnabled());
        // A project without documents asks for its idea instead of the interview.
        Json zero = reply;
        zero["zero_missing"] = true;
        zero["missing"] = Json::array();
        zero["idea"] = "Сервис записи к врачу";
        // A fresh handler with its own queue; what was left of the earlier replies is no longer
        // served.
        serve({FakeReply::json(200, zero)});
        QVERIFY(testenv::awaitVoid(made->load()));
        QVERIFY(testenv::queuedRun());
        QVERIFY(view.findChild<ZeroIdeaCard *>());
        QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("materials.interview")));
        // The card the user types in stays across a reload that changes the view, and keeps the focus.
        ZeroIdeaCard *card = view.findChild<ZeroIdeaCard *>();
        // Keyboard focus needs a shown and active window, unlike the checks above.
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto *field = card->findChild<QPlainTextEdit *>();
        field->setFocus();
        // The field already holds the idea from the reply, so the typed text must go after it.
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, QStringLiteral(" 24/7"));
        QVERIFY(field->hasFocus());
        // Makes the reply differ from the last one; an identical one would not redraw anything and
        // would prove nothing.
        zero["interview"] = Json{{"open", 3}};
        serve({FakeReply::json(200, zero)});
        QVERIFY(testenv::awaitVoid(made->load()));
        QVERIFY(testenv::queuedRun());
        // Compares the pointer, not just the count: the same card must survive, as a new one would
        // lose the typed text and the focus.
        QCOMPARE(view.findChildren<ZeroIdeaCard *>(), QList<ZeroIdeaCard *>{card});
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->toPlainText(), QStringLiteral("Сервис записи к врачу 24/7"));
    }

    // A poll that brings the same reply lays nothing out again: a list the user is choosing in stays.
    void samePollRedrawsNothing()
    {
        Json ready = materialsReply("ready", Json::array({Json{{"id", "m1"}, {"title", "ТЗ"}, {"state", "analyzed"}, {"review", {{"action", "keep"}}}}}));
        // Keeps a "ready" run polling, so that ticks happen while the user decides.
        ready["building"] = Json::array({Json{{"label", "FRS"}}});
        Json changed = ready;
        // An empty list both changes the reply and ends the polling.
        changed["building"] = Json::array();
        serve({FakeReply::json(200, ready), FakeReply::json(200, ready), FakeReply::json(200, changed)});
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY(made->polling());
        MaterialsWizard view(made.get());
        view.show();
        QVERIFY(testenv::queuedRun());
        // QPointer turns null when its widget is deleted, so it tells a list that survived from
        // one that was rebuilt under the same name.
        const QPointer<QComboBox> action = view.findChild<QComboBox *>(QStringLiteral("materials.action.m1"));
        QVERIFY(action);
        _clock->advance(3s);
        QVERIFY(_platform.waitForRequests("GET", materialsPath, 2));
        QTRY_VERIFY(!made->pollInFlight());
        QVERIFY(testenv::queuedRun());
        // Still set after the poll: the list was not deleted.
        QVERIFY(action);
        QCOMPARE(view.findChild<QComboBox *>(QStringLiteral("materials.action.m1")), action.data());
        // A reply that differs is shown.
        _clock->advance(3s);
        QTRY_VERIFY(!made->polling());
        QVERIFY(testenv::queuedRun());
        // Null now: the differing reply replaced the step, and the next line finds the new list.
        QVERIFY(!action);
        QVERIFY(view.findChild<QComboBox *>(QStringLiteral("materials.action.m1")));
    }

    // A poll that brings the same 50 MB reply is told apart off the UI thread: the thread stays free.
    void aHugeSamePollStaysOffTheUiThread()
    {
        Json changes = Json::array();
        const std::string line(100, 'x');
        for (int i = 0; i < 500000; ++i)
            changes.push_back(Json{{"op", i % 2 ? "+" : " "}, {"text", line}});
        // An analysing run polls, so the large reply is fetched again on the first tick.
        Json reply = materialsReply("analyzing");
        reply["drafts"] = Json::array({Json{{"id", "d1"}, {"state", "ready"}, {"label", "BRD"}, {"changes", std::move(changes)}}});
        serve({FakeReply::json(200, reply)});
        const std::unique_ptr<MaterialsWizardState> made = state();
        QTRY_VERIFY_WITH_TIMEOUT(made->data(), 60000);
        QVERIFY(made->polling());
        // Created after the first load, so it counts only what the poll announces.
        QSignalSpy changed(made.get(), &Notifier::changed);
        UiStallMeter meter;
        _clock->advance(3s);
        QVERIFY(_platform.waitForRequests("GET", materialsPath, 2, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(!made->pollInFlight(), 60000);
        QVERIFY(testenv::queuedRun());
        // Not one change is announced for an equal reply, so a view has no cause to redraw.
        QCOMPARE(changed.size(), 0);
        // A tenth of the bound in hugeDraft(), because here nothing is laid out.
        QVERIFY2(meter.longest() < stallBound(150), qPrintable(QString::number(meter.longest())));
    }

    // What the dialog ends with reaches the files screen's hook: the interview or the summary document.
    void results_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("result");
        // "@interview" is a marker in place of a document id; the summary row below returns the id
        // from the reply.
        QTest::newRow("interview") << QStringLiteral("materials.interview") << QStringLiteral("@interview");
        QTest::newRow("summary") << QStringLiteral("materials.summary") << QStringLiteral("sum1");
        // Closing with the plain button gives an empty result, not a missing one.
        QTest::newRow("done") << QStringLiteral("materials.finish") << QString();
    }
    void results()
    {
        QFETCH(QString, button);
        QFETCH(QString, result);
        Json reply = materialsReply("applied", Json::array({materialsOf("m1", "done")}));
        reply["summary_document_id"] = "sum1";
        _platform.replyJson("GET", materialsPath, 200, reply);
        _platform.replyJson("POST", materialsPath + QStringLiteral("/interview"), 200, Json::object());
        testui::NavigatorHost host;
        QStackedWidget &window = host.stack;
        window.resize(layoutcheck::windowSize);
        window.show();
        // Unset while the dialog is open. The empty result of the "done" row needs the optional to
        // differ from "not closed yet".
        std::optional<QString> got;
        // The coroutine reaches got by reference and its captures live in this lambda, so both
        // must last until the dialog has closed; the wait for got below ensures that.
        auto opening = [&]() -> QCoro::Task<void> {
            auto showing = FilesScreenState::defaultIntake().materialsWizard(QStringLiteral("p1"), true, {});
            got = co_await std::move(showing);
        };
        // Started without waiting, so the test can go on and press a button in the open dialog.
        runDetached(opening(), "materials under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("materialsWizard")));
        auto *dialog = qobject_cast<MaterialsWizard *>(testui::shownDialog(QStringLiteral("materialsWizard")));
        QTRY_COMPARE(dialog->state()->step(), 4);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("📥 Перенос документов: разбор"));
        // The step's content is built on a queued call after the step changes.
        QTRY_VERIFY(testui::shownChild<QPushButton>(dialog, button));
        testui::shownChild<QPushButton>(dialog, button)->click();
        QTRY_VERIFY(got);
        QCOMPARE(*got, result);
    }

    void layout_data()
    {
        // An empty run state stands for no run and is turned into a null pointer for
        // materialsReply().
        QTest::addColumn<QString>("runState");
        QTest::newRow("choice") << QString();
        QTest::newRow("decisions") << QStringLiteral("ready");
        QTest::newRow("result") << QStringLiteral("applied");
    }
    void layout()
    {
        QFETCH(QString, runState);
        // This name hides the member function state() within the test, which is why it is called
        // through this-> further down.
        const QString &state = runState;
        // The bytes from toUtf8() last until the end of this statement, which is long enough
        // because the reply stores its own copy of the text.
        Json reply = materialsReply(state.isEmpty() ? nullptr : state.toUtf8().constData(),
                                    Json::array({materialsOf("m1", state.isEmpty() ? "new" : "done", 48000), materialsOf("m2", "changed"),
                                                 Json{{"id", "m3"}, {"title", "Переписка с заказчиком о сроках запуска и составе первой версии"}, {"state", "analyzed"},
                                                      {"review", {{"relevance", "partial"}, {"summary", "Сроки и состав первой версии."}, {"extract_md", "# Сроки\nЗапуск весной."}}}}}));
        // Long texts on purpose of the check: they have to wrap within the width instead of
        // widening the dialog.
        reply["proposals"] = Json::array({Json{{"id", "p1"}, {"kind", "change"}, {"text", "Перенести запуск на апрель и убрать оплату картой из первой версии"}, {"target", "brd"}}});
        reply["targets"] = Json::array({Json{{"type", "brd"}, {"label", "BRD"}, {"title", "Требования"}}});
        reply["missing"] = Json::array({Json{{"type", "srs"}, {"label", "SRS"}, {"available", true}, {"note", "по своду материалов"}}});
        reply["summary_document_id"] = "sum1";
        // Left as they are, the "changed" m2 would count as pending and the applied run would open
        // at the choice instead of the result.
        if (state == QLatin1String("applied"))
            for (Json &material : reply["materials"])
                material["state"] = "done";
        _platform.replyJson("GET", materialsPath, 200, reply);
        const std::unique_ptr<MaterialsWizardState> made = this->state({}, true);
        QTRY_VERIFY(made->data());
        MaterialsWizard view(made.get());
        // The row's name goes into the title, so a failed check tells which step it was.
        LAYOUT_CHECK(&view, QSize(910, 780), QStringLiteral("materials wizard ") + QTest::currentDataTag());
        testshots::shoot(&view, QStringLiteral("materials-") + QString::fromLatin1(QTest::currentDataTag()));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
TRELK_TEST_MAIN(TestMaterialsWizard)
#include "test_materials_wizard.moc"

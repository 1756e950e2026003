// The estimate view and its document card on the fake platform: the blocks for each kind of reply, the AI
// build and the loads that follow it under a test clock, a failed or slow reload, the card's edits, totals
// and actions with their questions and request bodies, the PDF button, and both at their sizes in both themes.
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/poller.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "services/wizard/estimate_rules.h"
#include "ui/common/app_style.h"
#include "ui/files/system_opener.h"
#include "ui/wizard/estimate_doc.h"
#include "ui/wizard/estimate_view.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Runs the estimate view and its cards against canned replies and checks both what is on screen
// and what is sent. Most tests go through one helper, which registers a reply, builds the view in
// a scroll area and waits for the first load. Later steps act on the view's state or the card's
// state, or type into the fields, and the effects are read back from widgets, signals and recorded
// requests. Questions to the user are answered from a queue and opened files are only noted down,
// so nothing waits for a person or starts another program.
const QString estimatePath = QStringLiteral("/api/projects/p1/estimate");
const QString generatePath = QStringLiteral("/api/projects/p1/estimate/generate");

// The answers a test gives to the questions, and the questions asked.
struct Questions {
    // Holds one line per question in the order asked, "title | message", or the title alone when
    // there is no message.
    QStringList asked;
    QList<bool> answers;
    // The callback keeps a pointer to this object, so the object must stay where it is. Resetting
    // it by assignment, as init() does, leaves callbacks already handed out working.
    EstimateViewState::Confirm confirm()
    {
        return [this](QString title, QString message, QString) -> QCoro::Task<bool> {
            asked << (message.isEmpty() ? title : title + QStringLiteral(" | ") + message);
            // Answers are used up from the front, and once the queue is empty the answer is yes. A
            // test therefore lists answers only as far as it needs a no.
            const bool answer = answers.isEmpty() ? true : answers.takeFirst();
            // The answer travels as a parameter, which the coroutine copies into its own frame.
            // The recording above happens in an ordinary function, at the moment of the call.
            return [](bool yes) -> QCoro::Task<bool> { co_return yes; }(answer);
        };
    }
};

// Takes the place of the system's file opener and notes each path without launching anything. The
// list belongs to the caller and must outlive the recorder.
class RecordingOpener : public SystemOpener::Backend {
public:
    explicit RecordingOpener(QStringList *opened) : _opened(opened) {}
    void openFile(const QString &path) override { *_opened << path; }
    void openFolder(const QString &) override {}

private:
    QStringList *_opened;
};

// Extra fields are merged last, so they can add to the standard row or replace parts of it. A row
// without a rate of its own is priced at the document's.
Json row(const char *title, Json hours, Json extra = Json::object())
{
    Json out{{"title", title}, {"description", "Что получит заказчик"}, {"hours", std::move(hours)}};
    out.update(extra);
    return out;
}

// Builds an estimate with id 7 and a rate of 3000. Its totals are fixed at 12345.5 whatever the
// rows say, which lets a test tell the platform's total from one the card works out itself. Extra
// fields override these defaults too.
Json document(const char *status, Json rows, Json extra = Json::object())
{
    Json out{{"id", 7}, {"version", 2}, {"status", status}, {"title", "Смета проекта"}, {"rate", 3000}, {"rows", std::move(rows)},
             {"totals", Json{{"hours", 4}, {"price", 12345.5}}}};
    out.update(extra);
    return out;
}

// The whole label has to match, not a part of it, and a label that is hidden within the root does
// not count.
bool showsText(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && label->text() == text)
            return true;
    return false;
}

} // namespace

class TestEstimateView : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    std::unique_ptr<QWidget> _window;
    Questions _questions;
    QStringList _opened;

    // Shows a new view and returns it once its first load has succeeded or failed, or null if
    // neither happened in time, so callers check the pointer. A null reply registers nothing and
    // leaves in force what the test set up before.
    EstimateView *shownView(bool isClient = false, const Json &reply = Json())
    {
        if (!reply.is_null())
            _platform.replyJson("GET", estimatePath, 200, reply);
        auto *state = new EstimateViewState(QStringLiteral("p1"), QStringLiteral("Демо"), isClient, [] {});
        state->setConfirm(_questions.confirm());
        // Replacing the window destroys the one before it together with its view and cards, so
        // pointers from an earlier call must not be used after this.
        _window = std::make_unique<QWidget>();
        _window->setAutoFillBackground(true);
        auto *host = new QVBoxLayout(_window.get());
        host->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(_window.get());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        host->addWidget(scroll);
        auto *view = new EstimateView(state);
        scroll->setWidget(view);
        _window->resize(layoutcheck::windowSize);
        _window->show();
        // An error ends the wait as well; without that, a test of a failing first load would sit
        // out the full ten seconds.
        if (!testenv::waitFor([state] { return state->reply() || !state->error().isEmpty(); }, 10000))
            return nullptr;
        // Lets events already posted by the load be handled, so the widgets are up to date when
        // the caller looks at them.
        QCoreApplication::processEvents();
        return view;
    }

    // Gives null for a missing view and for any number of cards other than one, so a test that
    // checks the result also checks the count.
    EstimateDoc *onlyCard(EstimateView *view) { return view && view->cards().size() == 1 ? view->cards().first() : nullptr; }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        SystemOpener::setBackend(std::make_unique<RecordingOpener>(&_opened));
        applyTrelkTheme(false);
    }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        // The view's callback points at this very object, so it is emptied in place and not
        // replaced by another.
        _questions = {};
        _opened.clear();
        // The limits are shared by all views, so they go back to their defaults before each test.
        EstimateViewState::Limits::limits() = {};
    }

    void cleanup() { _window.reset(); }

    // The recorder writes into a member of this object, so it is taken out of use before the
    // object goes away.
    void cleanupTestCase() { SystemOpener::setBackend(nullptr); }

    void emptyReply_data()
    {
        QTest::addColumn<bool>("isClient");
        QTest::newRow("team") << false;
        QTest::newRow("customer") << true;
    }

    // Nothing in the reply: the team is led to the preparation, the customer told to wait.
    void emptyReply()
    {
        QFETCH(bool, isClient);
        // The body is registered by hand because a null passed to shownView() means "register
        // nothing".
        _platform.reply("GET", estimatePath, 200, "null");
        EstimateView *view = shownView(isClient);
        QVERIFY(view);
        // The notice and the button leading to the preparation are meant for the team; a customer
        // must get neither.
        QCOMPARE(bool(testui::shownChild<QWidget>(view, QStringLiteral("estimatePrepNotice"))), !isClient);
        QCOMPARE(bool(testui::shownChild<QPushButton>(view, QStringLiteral("estimate.to-prep"))), !isClient);
        QVERIFY(!testui::shownChild<QWidget>(view, QStringLiteral("estimateBasis")));
        QVERIFY(!testui::shownChild<QPushButton>(view, QStringLiteral("estimate.generate")));
        QCOMPARE(testui::shownChild<QLabel>(view, QStringLiteral("estimateEmpty"))->text(),
                 isClient ? QStringLiteral("Смета готовится — она появится здесь, когда финансовый директор её утвердит.") : QStringLiteral("Сметы ещё нет."));
        QCOMPARE(showsText(view, QStringLiteral("Смету собирает ИИ по эпикам и задачам подготовки к разработке, утверждённые документы — её контекст; правит, утверждает и показывает заказчику финансовый директор. Заказчик видит её только после «Показать заказчику». По утверждённой смете собирается счёт-договор.")),
                 !isClient);
        QVERIFY(view->cards().isEmpty());
    }

    void managerReadyWithoutMain()
    {
        // The reply has a basis but no "main": the preparation is done and no estimate has been
        // built yet.
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"ready", true},
                                                   {"basis", Json{{"epics", 3}, {"tasks", 12}, {"documents", Json::array({Json{{"id", 5}, {"title", "ТЗ"}, {"version", 2}}})}}}});
        QVERIFY(view);
        QVERIFY(testui::shownChild<QWidget>(view, QStringLiteral("estimateBasis")));
        QVERIFY(!testui::shownChild<QWidget>(view, QStringLiteral("estimatePrepNotice")));
        QVERIFY(showsText(view, QStringLiteral("📋 эпиков: 3, задач: 12 — из подготовки к разработке")));
        QVERIFY(showsText(view, QStringLiteral("📄 контекст оценки — утверждённые документы:")));
        // The button's text joins the title and version of the basis document, here "ТЗ" and 2.
        QCOMPARE(testui::shownChild<QPushButton>(view, QStringLiteral("estimate.document"))->text(), QStringLiteral("ТЗ v2"));
        auto *build = testui::shownChild<QPushButton>(view, QStringLiteral("estimate.generate"));
        QVERIFY(build && build->isEnabled());
        QCOMPARE(build->text(), QStringLiteral("🤖 Собрать смету"));
        QCOMPARE(testui::shownChild<QLabel>(view, QStringLiteral("estimateEmpty"))->text(), QStringLiteral("Сметы ещё нет."));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("estimate without main"));
    }

    void mainStates_data()
    {
        // The second column is the build state inside the document, apart from its status; the
        // last two say whether a rebuild may be started and whether the notice about a running one
        // shows.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("buildEnabled");
        QTest::addColumn<bool>("notice");
        QTest::newRow("draft") << "draft" << "" << true << false;
        // A signed estimate may not be rebuilt, even though the reply marks it as stale just like
        // the others.
        QTest::newRow("signed") << "signed" << "" << false << false;
        // The build was started elsewhere and is found running by the first load, so the button is
        // locked and the notice shown.
        QTest::newRow("generating on the first load") << "draft" << "generating" << false << true;
    }

    void mainStates()
    {
        QFETCH(QString, status);
        QFETCH(QString, state);
        QFETCH(bool, buildEnabled);
        QFETCH(bool, notice);
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"ready", true},
                                                   {"main", document(status.toUtf8().constData(), Json::array({row("Вёрстка", 2)}),
                                                                     Json{{"state", state.toStdString()}, {"stale", true}})}});
        QVERIFY(view);
        auto *build = testui::shownChild<QPushButton>(view, QStringLiteral("estimate.generate"));
        QVERIFY(build);
        // An estimate already exists, so the button offers to build it again.
        QCOMPARE(build->text(), QStringLiteral("🤖 Пересобрать"));
        QCOMPARE(build->isEnabled(), buildEnabled);
        QCOMPARE(bool(testui::shownChild<QWidget>(view, QStringLiteral("estimateBuildNotice"))), notice);
        // Holds for the generating row as well: seeing a build in progress does not make this view
        // busy, as it did not start one.
        QVERIFY(!view->state()->busy());
        QVERIFY(testui::shownChild<QWidget>(view, QStringLiteral("estimateStale")));
        QVERIFY(onlyCard(view));
    }

    void buildFollowsUntilDone_data()
    {
        QTest::addColumn<int>("generatingLoads");
        QTest::addColumn<int>("expectedLoads");
        // With three generating replies, the load right after the request and the first two polls
        // still see the build running. The third poll sees it done, which makes 1 + 3 = 4 loads.
        QTest::newRow("done at the third poll") << 3 << 4;
        // The build never ends within the test, so the limit decides: one load after the request
        // plus 60 polls gives 61.
        QTest::newRow("never done: 60 polls") << 1000 << 61;
        QTest::newRow("done at once") << 0 << 1;
    }

    // After the build request: one load, then one every 3 s while "generating", at most 60, then no more.
    void buildFollowsUntilDone()
    {
        QFETCH(int, generatingLoads);
        QFETCH(int, expectedLoads);
        // Poll time is moved by hand, so an hour-glass of sixty polls three seconds apart passes
        // without the real three minutes.
        Poller::TestClock clock;
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"ready", true}});
        QVERIFY(view);
        // The platform keeps the handler after this function returns, so the counter is shared and
        // not a local captured by reference.
        auto loads = std::make_shared<int>(0);
        _platform.clearReplies();
        _platform.handle("GET", estimatePath, [loads, generatingLoads](const FakeRequest &) {
            // The count is compared before it goes up: with a limit of 3, loads see 0, 1 and 2 as
            // generating, and the fourth sees 3 and is done.
            const bool generating = (*loads)++ < generatingLoads;
            return FakeReply::json(200, Json{{"can_manage", true}, {"ready", true},
                                             {"main", document("draft", Json::array(), Json{{"state", generating ? "generating" : "done"}})}});
        });
        _platform.replyJson("POST", generatePath, 200, Json::object());
        // Drops the request of the view's first load, so that what is counted afterwards belongs
        // to the build.
        _platform.clearRequests();
        _questions.answers = {true};
        // The build is left running on its own because it has to be followed while the clock is
        // moved below.
        runDetached(view->state()->_generate(), "test build");
        QVERIFY(testenv::waitFor([&] { return *loads == 1; }, 10000));
        QCOMPARE(_questions.asked, QStringList{QStringLiteral("Собрать смету ИИ? | Агент разложит работу на позиции с оценкой в часах по заданию на разработку и эпикам. Сумму посчитает платформа: часы × ставка.")});
        QCOMPARE(_platform.requestCount("POST", generatePath), 1);
        QVERIFY(_platform.lastRequest("POST", generatePath).json() == Json::object());
        QSignalSpy changes(view->state(), &Notifier::changed);
        // Seventy steps go well past the limit of sixty polls, so a poll too many would show up in
        // the count.
        for (int tick = 0; tick < 70; ++tick) {
            const qsizetype seen = changes.size();
            clock.advance(std::chrono::milliseconds(3000));
            // Each step waits for a change or for the end of the work before time moves on;
            // otherwise several steps could pass while one reply is still on its way.
            QVERIFY(testenv::waitFor([&] { return changes.size() > seen || !view->state()->busy(); }, 5000));
        }
        // Busy until the last load's reply: every load asked for has come by its end.
        QTRY_VERIFY(!view->state()->busy());
        // A last exchange with the platform lets a load that should not have been sent arrive
        // before the count is compared.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(*loads, expectedLoads);
        // True for the two rows that end, where 4 > 3 and 1 > 0. After 61 loads of a build that
        // never finishes, the last reply still says generating and the button stays locked.
        QCOMPARE(testui::shownChild<QPushButton>(view, QStringLiteral("estimate.generate"))->isEnabled(), expectedLoads <= generatingLoads ? false : true);
    }

    void buildFailsAndDeclined()
    {
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"ready", true}, {"main", document("draft", Json::array({row("Вёрстка", 2)}))}});
        QVERIFY(view);
        // The single no is used by the first attempt; the second attempt further down finds the
        // queue empty and so gets a yes.
        _questions.answers = {false};
        QVERIFY(testenv::awaitVoid(view->state()->_generate()));
        QCOMPARE(_questions.asked.size(), 1);
        QVERIFY(_questions.asked.first().startsWith(QStringLiteral("Пересобрать смету? | Позиции, собранные ИИ,")));
        // Declining must stop the build before anything reaches the platform.
        QCOMPARE(_platform.requestCount("POST", generatePath), 0);
        _platform.replyJson("POST", generatePath, 409, Json{{"detail", "Смета уже собирается"}});
        QSignalSpy snacks(view->state(), &EstimateViewState::snackShown);
        QVERIFY(testenv::awaitVoid(view->state()->_generate()));
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().first().toString(), QStringLiteral("Смета уже собирается"));
        // A refused request has to release the busy mark, or no further build could be started
        // from this view.
        QVERIFY(!view->state()->busy());
    }

    // A reload that fails keeps what was shown; a slow reply never covers a newer one.
    void reloadsKeepTheLatest()
    {
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"ready", true}, {"main", document("draft", Json::array({row("Вёрстка", 2)}))}});
        QVERIFY(view);
        EstimateDoc *card = onlyCard(view);
        QVERIFY(card);
        _platform.replyJson("GET", estimatePath, 500, Json{{"detail", "Сбой"}});
        QVERIFY(testenv::awaitVoid(view->state()->load()));
        QCoreApplication::processEvents();
        // Comparing pointers shows that the card itself survived the failed reload, not just one
        // that looks the same.
        QCOMPARE(onlyCard(view), card);
        QVERIFY(!testui::shownChild<QLabel>(view, QStringLiteral("estimateError")));

        // The one-time reply is served first and held back for 400 ms. It carries an older draft,
        // so it would be noticed if it replaced the approved version.
        _platform.replyOnce("GET", estimatePath, FakeReply::json(200, Json{{"main", document("draft", Json::array(), Json{{"version", 1}})}}).withDelay(400));
        _platform.replyJson("GET", estimatePath, 200, Json{{"can_manage", true}, {"main", document("approved", Json::array({row("Вёрстка", 2)}))}});
        QCoro::Task<void> slow = view->state()->load();
        // The third request is the slow one, after the first load and the failed one. Waiting for
        // it makes sure the delayed reply goes to this load and not to the next.
        QVERIFY(_platform.waitForRequests("GET", estimatePath, 3));
        QVERIFY(testenv::awaitVoid(view->state()->load()));
        QCOMPARE(json::string(view->state()->main(), "status"), QStringLiteral("approved"));
        // The older reply has come in by now, and the newer status must still stand.
        QVERIFY(testenv::awaitVoid(std::move(slow)));
        QCOMPARE(json::string(view->state()->main(), "status"), QStringLiteral("approved"));
    }

    void firstLoadFails()
    {
        _platform.replyJson("GET", estimatePath, 503, Json{{"detail", "Платформа занята"}});
        // No reply is passed, so the 503 registered above is what the first load meets.
        EstimateView *view = shownView();
        QVERIFY(view);
        QCOMPARE(testui::shownChild<QLabel>(view, QStringLiteral("estimateError"))->text(), QStringLiteral("Платформа занята"));
        QVERIFY(!testui::shownChild<QLabel>(view, QStringLiteral("estimateEmpty")));
    }

    // The card keeps its edits while its key stays; a new status gives a fresh card.
    void cardsKeyed()
    {
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"main", document("draft", Json::array({row("Вёрстка", 2)}))},
                                                   {"addenda", Json::array({document("draft", Json::array(), Json{{"id", "a1"}})})}});
        QVERIFY(view);
        QCOMPARE(view->cards().size(), 2);
        EstimateDoc *main = nullptr;
        // One id is a number and the other a string, so both are compared as text; the order of
        // the cards is not relied on.
        for (EstimateDoc *card : view->cards())
            if (json::asText(json::field(card->state()->doc(), "id")) == QLatin1String("7"))
                main = card;
        QVERIFY(main);
        main->state()->addRow();
        // The same document comes back, so the card stays and the row added a moment ago must not
        // be lost.
        QVERIFY(testenv::awaitVoid(view->state()->load()));
        QVERIFY(view->cards().contains(main));
        QVERIFY(main->state()->unsaved());
        _platform.replyJson("GET", estimatePath, 200, Json{{"can_manage", true}, {"main", document("approved", Json::array({row("Вёрстка", 2)}))}});
        QVERIFY(testenv::awaitVoid(view->state()->load()));
        QCOMPARE(view->cards().size(), 1);
        // The old card is only looked for by its address and not used, as it may already be gone.
        QVERIFY(!view->cards().contains(main));
        QVERIFY(!view->cards().first()->state()->unsaved());
    }

    // The card's cases, each from a document and a few steps on it.
    void cardCases_data()
    {
        // The name picks both the document and the steps done on it in the test body, so a new row
        // here needs a branch there.
        QTest::addColumn<QString>("name");
        QTest::newRow("edited draft") << "edited";
        QTest::newRow("no rows") << "empty";
        QTest::newRow("comma and words") << "numbers";
        QTest::newRow("default rate") << "rate";
        QTest::newRow("past the bounds") << "bounds";
        QTest::newRow("signed, manager") << "signed";
        QTest::newRow("paid") << "paid";
        QTest::newRow("customer") << "customer";
        QTest::newRow("read-only row") << "readonly";
    }

    void cardCases()
    {
        QFETCH(QString, name);
        const bool client = name == QLatin1String("customer");
        Json doc;
        if (name == QLatin1String("edited") || name == QLatin1String("numbers") || name == QLatin1String("rate") || name == QLatin1String("bounds"))
            doc = document("draft", Json::array({row("Вёрстка", 2), row("Сервер", 1, Json{{"rate", 5000}})}));
        else if (name == QLatin1String("empty"))
            doc = document("draft", Json::array());
        else if (name == QLatin1String("signed"))
            doc = document("signed", Json::array({row("Вёрстка", 2)}));
        else if (name == QLatin1String("paid"))
            doc = document("signed", Json::array({row("Вёрстка", 2)}), Json{{"paid", true}, {"invoice", Json{{"number", "С-12"}}}});
        else if (name == QLatin1String("customer"))
            doc = document("pending_signature", Json::array({row("Вёрстка", 2)}), Json{{"client_visible", true}});
        else
            doc = document("approved", Json::array({row("Вёрстка", 2)}));
        // Two cases lack the right to manage: the customer, and a team member who may look but not
        // edit.
        EstimateView *view = shownView(client, Json{{"can_manage", !client && name != QLatin1String("readonly")}, {"main", doc}});
        EstimateDoc *card = onlyCard(view);
        QVERIFY(card);
        EstimateDocState *state = card->state();
        // Looks a widget up by object name whatever its class, and counts it only if it is on view
        // inside the card.
        const auto visible = [card](const char *object) { return bool(testui::shownChild<QWidget>(card, QString::fromLatin1(object))); };
        if (name == QLatin1String("edited")) {
            QVERIFY(visible("estimate.approve"));
            QVERIFY(!testui::shownChild<QPushButton>(card, QStringLiteral("estimate.save"))->isEnabled());
            auto *hours = testui::shownChild<QLineEdit>(card, QStringLiteral("0-hours"));
            // The key goes in after the 2 already there and makes 20 hours: 20 × 3000 + 1 × 5000 =
            // 65 000.
            QTest::keyClicks(hours, QStringLiteral("0"));
            QCOMPARE(testui::shownChild<QLabel>(card, QStringLiteral("estimateTotal"))->text(), QStringLiteral("65 000 ₽"));
            QTest::keyClick(hours, Qt::Key_Backspace);
            // The hours are back to 2 and the total to 11 000, but a field once touched still
            // counts as an unsaved edit. Approval stays hidden until the edits are saved.
            QVERIFY(state->unsaved());
            QVERIFY(!visible("estimate.approve"));
            QVERIFY(testui::shownChild<QPushButton>(card, QStringLiteral("estimate.save"))->isEnabled());
            QCOMPARE(testui::shownChild<QLabel>(card, QStringLiteral("estimateTotal"))->text(), QStringLiteral("11 000 ₽"));
            QCOMPARE(testui::shownChild<QPushButton>(card, QStringLiteral("estimate.pdf"))->toolTip(),
                     QStringLiteral("В PDF попадёт сохранённая смета — несохранённые правки в неё не войдут"));
            // Typing went into the same field throughout: nothing was rebuilt under it.
            QCOMPARE(testui::shownChild<QLineEdit>(card, QStringLiteral("0-hours")), hours);
        } else if (name == QLatin1String("empty")) {
            QVERIFY(!visible("estimate.approve"));
            QVERIFY(!visible("estimate.pdf"));
            state->addRow();
            QCoreApplication::processEvents();
            // A blank added row is not yet content: there is still nothing to approve or print.
            QVERIFY(!visible("estimate.pdf"));
            QVERIFY(!visible("estimate.approve"));
        } else if (name == QLatin1String("numbers")) {
            auto *hours = testui::shownChild<QLineEdit>(card, QStringLiteral("0-hours"));
            hours->selectAll();
            QTest::keyClicks(hours, QStringLiteral("1,5"));
            // A comma is read as the decimal sign, so the row holds 1.5 hours and the total is
            // 4500 + 5000 = 9500.
            QCOMPARE(estimate::readNumber(state->rows().first(), "hours"), std::optional(1.5));
            QCOMPARE(state->total(), 1.5 * 3000 + 5000);
            hours->selectAll();
            QTest::keyClicks(hours, QStringLiteral("abc"));
            // Faulty fields are remembered by row and field name, the same key that serves as the
            // widget's object name.
            QVERIFY(state->invalid().contains(QStringLiteral("0-hours")));
            QCOMPARE(hours->property("invalid").toString(), QStringLiteral("true"));
            QVERIFY(!testui::shownChild<QPushButton>(card, QStringLiteral("estimate.save"))->isEnabled());
            // Emptied, the row has no hours: a fixed price field takes the rate's place.
            hours->clear();
            // Clearing a line edit from code does not emit textEdited, so the edit is passed to
            // the state by hand.
            state->_touch(0, QStringLiteral("hours"), QString());
            QCoreApplication::processEvents();
            QVERIFY(state->invalid().isEmpty());
            QVERIFY(testui::shownChild<QLineEdit>(card, QStringLiteral("0-price")));
            QVERIFY(!testui::shownChild<QLineEdit>(card, QStringLiteral("0-rate")));
            QCOMPARE(testui::shownChild<QLineEdit>(card, QStringLiteral("0-price"))->toolTip(), QStringLiteral("Готовая цена — для позиций без часов"));
        } else if (name == QLatin1String("rate")) {
            auto *rate = testui::shownChild<QLineEdit>(card, QStringLiteral("estimateRate"));
            QCOMPARE(rate->text(), QStringLiteral("3000"));
            state->addRow();
            rate->clear();
            state->setRateText(QString());
            // An emptied rate falls back to 3000 and does not become zero, and the change still
            // counts as unsaved.
            QCOMPARE(state->rate(), 3000.0);
            QVERIFY(state->unsaved());
            state->_touch(2, QStringLiteral("hours"), QStringLiteral("1"));
            state->setRateText(QStringLiteral("4000"));
            // The added row keeps its own 3000; the first has none and is repriced; the second keeps 5000.
            QCOMPARE(estimate::rowPrice(state->rows()[2], state->rate()), 3000.0);
            QCOMPARE(estimate::rowPrice(state->rows()[0], state->rate()), 8000.0);
            // 2 × 4000 for the first row, 1 × 5000 for the second and 1 × 3000 for the added one
            // make 16 000.
            QCOMPARE(state->total(), 16000.0);
        } else if (name == QLatin1String("bounds")) {
            // A number the rule reads but no one means is refused with its reason; the sum keeps what was valid.
            auto *hours = testui::shownChild<QLineEdit>(card, QStringLiteral("0-hours"));
            state->_touch(0, QStringLiteral("hours"), QStringLiteral("1e18"));
            QCOMPARE(hours->property("invalid").toString(), QStringLiteral("true"));
            auto *error = testui::shownChild<QLabel>(card, QStringLiteral("estimateInputError"));
            QVERIFY(error);
            QCOMPARE(error->text(), QStringLiteral("Часов в позиции — не больше 100 000"));
            // The refused value does not enter the sum: the row still counts with its last valid 2
            // hours.
            QCOMPARE(testui::shownChild<QLabel>(card, QStringLiteral("estimateTotal"))->text(), QStringLiteral("11 000 ₽"));
            QVERIFY(!testui::shownChild<QPushButton>(card, QStringLiteral("estimate.save"))->isEnabled());
            state->setRateText(QStringLiteral("1e9"));
            // Both reasons are shown together, the rate's line before the row's, and in the same
            // label as before.
            QCOMPARE(error->text(), QStringLiteral("Ставка — не больше 10 000 000 ₽/ч\nЧасов в позиции — не больше 100 000"));
            state->setRateText(QStringLiteral("3000"));
            hours->selectAll();
            // Valid input clears the message and unlocks saving: 3 × 3000 + 5000 = 14 000.
            QTest::keyClicks(hours, QStringLiteral("3"));
            QVERIFY(!testui::shownChild<QLabel>(card, QStringLiteral("estimateInputError")));
            QCOMPARE(testui::shownChild<QLabel>(card, QStringLiteral("estimateTotal"))->text(), QStringLiteral("14 000 ₽"));
            QVERIFY(testui::shownChild<QPushButton>(card, QStringLiteral("estimate.save"))->isEnabled());
        } else if (name == QLatin1String("signed") || name == QLatin1String("paid")) {
            QVERIFY(card->findChildren<QLineEdit *>().isEmpty());
            QVERIFY(!visible("estimate.row.remove"));
            QVERIFY(!visible("estimate.save"));
            // An invoice can be raised for a signed estimate that has not been paid; payment takes
            // the button away.
            QCOMPARE(visible("estimate.invoice"), name == QLatin1String("signed"));
            QCOMPARE(showsText(card, QStringLiteral("💰 оплачена")), name == QLatin1String("paid"));
            // In the paid case the reply does carry invoice С-12, yet the paid mark stands in for
            // the line about it.
            QVERIFY(!showsText(card, QStringLiteral("счёт С-12 выставлен")));
        } else if (name == QLatin1String("customer")) {
            QVERIFY(visible("estimate.sign"));
            QVERIFY(visible("estimate.pdf"));
            QVERIFY(!visible("estimate.approve"));
            // The document is marked as visible to the customer, but that mark is information for
            // the team.
            QVERIFY(!showsText(card, QStringLiteral("👁 заказчик видит")));
            _platform.replyJson("POST", QStringLiteral("/api/projects/p1/documents/7/sign"), 200, Json::object());
            QVERIFY(testenv::awaitVoid(state->_sign()));
            // The platform's total of the saved rows, not a sum of the card's own.
            QCOMPARE(_questions.asked, QStringList{QStringLiteral("Подписать смету? | Подписывая, вы соглашаетесь с составом работ и итогом 12 345,50 ₽.")});
            QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/p1/documents/7/sign")), 1);
        } else {
            QVERIFY(card->findChildren<QLineEdit *>().isEmpty());
            // Without the right to edit, rate and sum appear as plain labels: 3 000 an hour and 2
            // × 3000 = 6 000.
            QVERIFY(showsText(card, QStringLiteral("3 000")));
            QVERIFY(showsText(card, QStringLiteral("6 000")));
            QVERIFY(!visible("estimate.show"));
        }
    }

    // 1,500 rows: the card opens with the first rows made and makes the next as they come near the
    // screen; a keystroke brings its own row and the totals up to date and leaves every other row alone
    // (a mark put on another row's sum stays).
    void aLongEstimate()
    {
        Json rows = Json::array();
        for (int i = 0; i < 1500; ++i)
            rows.push_back(row("Позиция", 1));
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"main", document("draft", rows)}});
        EstimateDoc *card = onlyCard(view);
        QVERIFY(card);
        QVERIFY(testenv::queuedRun());
        // Counts the rows made so far by their hours fields, whose names are the row number
        // followed by "-hours".
        const auto made = [card] { return card->findChildren<QLineEdit *>(QRegularExpression(QStringLiteral("^\\d+-hours$"))).size(); };
        QVERIFY2(made() > 0 && made() < 200, qPrintable(QString::number(made())));
        // The total covers rows that have no widgets yet: 1500 × 1 × 3000.
        QCOMPARE(testui::shownChild<QLabel>(card, QStringLiteral("estimateTotal"))->text(), QStringLiteral("4 500 000 ₽"));
        // Finds a row's sum by its text, so it works while the sum ends in " 000". Once the mark
        // below is written, this row can no longer be found that way, and the pointer is kept
        // instead.
        const auto sumOf = [card](int key) -> QLabel * {
            QWidget *line = card->findChild<QLineEdit *>(QStringLiteral("%1-hours").arg(key))->parentWidget();
            for (QLabel *label : line->findChildren<QLabel *>())
                if (label->isVisibleTo(line) && label->text().endsWith(QStringLiteral(" 000")))
                    return label;
            return nullptr;
        };
        QLabel *other = sumOf(5);
        QVERIFY(other);
        other->setText(QStringLiteral("метка"));
        auto *hours = card->findChild<QLineEdit *>(QStringLiteral("30-hours"));
        hours->setFocus();
        hours->selectAll();
        // The field ends in a bare comma, as it does halfway through typing a fraction, and must
        // already read as 25. Row 30 goes from 3 000 to 75 000, and the total from 4 500 000 to 4
        // 572 000.
        QTest::keyClicks(hours, QStringLiteral("25,"));
        QCOMPARE(testui::shownChild<QLabel>(card, QStringLiteral("estimateTotal"))->text(), QStringLiteral("4 572 000 ₽"));
        QCOMPARE(sumOf(30)->text(), QStringLiteral("75 000"));
        QCOMPARE(other->text(), QStringLiteral("метка"));
        // A change every row depends on still reaches every row.
        card->state()->setRateText(QStringLiteral("4000"));
        // One hour at the new rate gives 4 000, which overwrites the mark left in the row.
        QCOMPARE(other->text(), QStringLiteral("4 000"));
        // Scrolled down to the end, every row is made, in order.
        auto *area = qobject_cast<QScrollArea *>(view->parentWidget()->parentWidget());
        // A scroll area puts its widget inside a viewport, so the area is the view's grandparent.
        QVERIFY(area);
        QScrollBar *bar = area->verticalScrollBar();
        // The comma expression scrolls to the end again at each retry, because the end moves down
        // as more rows are made.
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), made() == 1500), 30000);
        QVERIFY(card->findChild<QLineEdit *>(QStringLiteral("1499-hours")));
    }

    // What goes to the platform: rows without `_k` and without a title, the rate; the questions first.
    void saveAndActions()
    {
        // The row carries "refs" and "extra", which must come back unchanged in the saved body.
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"main", document("draft", Json::array({row("Вёрстка", 2, Json{{"refs", Json::array({"T-1"})}, {"extra", 1}})}), Json{{"client_visible", true}})}});
        EstimateDocState *state = onlyCard(view)->state();
        state->addRow();
        state->_touch(1, QStringLiteral("price"), QStringLiteral("700"));
        state->addRow();
        // The second row has a price but no title and is counted in the question. This third one
        // has nothing but spaces and is not, so the question names one row and not two.
        state->_touch(2, QStringLiteral("title"), QStringLiteral("   "));
        const QString savePath = QStringLiteral("/api/projects/p1/estimate/7");
        _platform.replyJson("PUT", savePath, 200, Json::object());
        // Yes to closing the estimate to the customer, no to dropping the untitled row: the second
        // answer alone must stop the save.
        _questions.answers = {true, false};
        QVERIFY(testenv::awaitVoid(state->_save()));
        QCOMPARE(_questions.asked, (QStringList{QStringLiteral("Смета уже у заказчика | Сохранение правок снова закроет её от заказчика до нового утверждения."),
                                                QStringLiteral("Строки без названия не сохранятся (1). Сохранить?")}));
        QCOMPARE(_platform.requestCount("PUT", savePath), 0);
        _questions.asked.clear();
        QSignalSpy snacks(state, &EstimateDocState::snackShown);
        // The queue is empty now, so both questions get a yes and the save goes through.
        QVERIFY(testenv::awaitVoid(state->_save()));
        QCOMPARE(_platform.requestCount("PUT", savePath), 1);
        const Json sent = _platform.lastRequest("PUT", savePath).json();
        // Of three rows one is sent, with its extra fields kept, and the rate goes along as a
        // number.
        QVERIFY2(sent == (Json{{"rows", Json::array({Json{{"title", "Вёрстка"}, {"description", "Что получит заказчик"}, {"hours", 2}, {"refs", Json::array({"T-1"})}, {"extra", 1}}})},
                       {"rate", 3000.0}}), json::dump(sent).constData());
        QCOMPARE(snacks.first().first().toString(), QStringLiteral("Черновик сметы сохранён"));

        // The first window and its card are destroyed by this call, so the earlier state pointer
        // is not used from here on.
        EstimateView *signedView = shownView(false, Json{{"can_manage", true}, {"main", document("signed", Json::array({row("Вёрстка", 2)}))}});
        EstimateDocState *signedState = onlyCard(signedView)->state();
        const QString invoicePath = QStringLiteral("/api/projects/p1/estimate/7/invoice");
        _platform.replyJson("POST", invoicePath, 500, Json{{"detail", "Финансы недоступны"}});
        // Clears the questions of the save in place; the new view's callback goes on pointing at
        // the same object.
        _questions = {};
        QSignalSpy failures(signedState, &EstimateDocState::snackShown);
        QVERIFY(testenv::awaitVoid(signedState->_act(QStringLiteral("invoice"))));
        // The amount is the platform's total from the reply. The single row would come to 2 × 3000
        // = 6 000.
        QCOMPARE(_questions.asked, QStringList{QStringLiteral("Выставить счёт по смете? | Будет выставлен счёт на 12 345,50 ₽. Оплату отмечают во вкладке «Финансы».")});
        QVERIFY(_platform.lastRequest("POST", invoicePath).json() == Json::object());
        QCOMPARE(failures.first().first().toString(), QStringLiteral("Финансы недоступны"));
        // A failed action must leave the card ready for another try.
        QVERIFY(!signedState->busy());
    }

    // The PDF lands in the downloads folder and is handed to the system to open.
    void pdfButton()
    {
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"main", document("approved", Json::array({row("Вёрстка", 2)}))}});
        EstimateDoc *card = onlyCard(view);
        QSignalSpy snacks(card->state(), &EstimateDocState::snackShown);
        testui::shownChild<QPushButton>(card, QStringLiteral("estimate.pdf"))->click();
        // The message marks the end of the whole job, saving and writing included, so the wait is
        // long.
        QVERIFY(testenv::waitFor([&] { return !snacks.isEmpty(); }, 60000));
        const QString text = snacks.first().first().toString();
        QVERIFY2(text.startsWith(QStringLiteral("PDF сохранён: ")), qPrintable(text));
        // The prefix "PDF сохранён: " is 14 characters long; what follows is the path, and the
        // same path must have been handed to the opener.
        QCOMPARE(_opened, QStringList{text.mid(14)});
        // A size over 1000 bytes shows that the file was really written and is not just an empty
        // one with the right name.
        QVERIFY(QFileInfo(_opened.first()).size() > 1000);
    }

    void layout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("window") << layoutcheck::windowSize;
        QTest::newRow("narrow") << QSize(760, 720);
    }

    void layout()
    {
        QFETCH(QSize, size);
        // The rows cover the three ways to a price: a rate of its own, a ready price with no
        // hours, and hours at the document's rate.
        Json rows = Json::array({row("Вёрстка главной страницы с адаптивом", 12, Json{{"rate", 2500}}), row("Интеграция с платёжным шлюзом", 0, Json{{"price", 45000}}),
                                 row("Сервер", 4)});
        // The note, the assumptions and a signed addendum with an invoice fill the view with as
        // many blocks as one reply can bring here, all of which have to fit at both widths.
        EstimateView *view = shownView(false, Json{{"can_manage", true}, {"ready", true},
                                                   {"basis", Json{{"epics", 3}, {"tasks", 12}, {"documents", Json::array()}}},
                                                   {"main", document("draft", rows, Json{{"note", "Проверьте ставку"}, {"assumptions", Json::array({"Хостинг оплачивает заказчик"})}})},
                                                   {"addenda", Json::array({document("signed", rows, Json{{"id", "a1"}, {"title", "Доп. работы: отчёты"}, {"invoice", Json{{"number", "С-3"}}}})})}});
        QVERIFY(view);
        onlyCard(view);
        LAYOUT_CHECK(_window.get(), size, QStringLiteral("estimate"));
        // The width goes into the picture's name, such as estimate-760, so the two sizes do not
        // overwrite each other.
        testshots::shoot(_window.get(), QStringLiteral("estimate-%1").arg(size.width()));
    }
};

TRELK_TEST_MAIN(TestEstimateView)
#include "test_estimate_view.moc"

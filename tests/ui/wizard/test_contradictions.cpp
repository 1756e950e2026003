// The contradictions dialog against the fake platform: the fix-all row and its count, what counts as
// all settled, the cards busy during a fix of all, the decisions' bodies, the manual edit's refusals,
// the 5 s reload while the AI fixes, the result however the dialog closes, and the dialog on screen.
#include "core/app_settings.h"
#include "core/poller.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "test_env.h"
#include "ui/common/navigator.h"
#include "ui/wizard/contradictions_dialog.h"
#include "ui/wizard/contradictions_dialog_state.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The ids p1 and d1 match those the cases pass to the dialog and its state. A decision on one card
// goes to this path plus "/" and the card's id, while fixing all has a path of its own beside it.
const QString listPath = QStringLiteral("/api/projects/p1/documents/d1/contradictions");
const QString documentPath = QStringLiteral("/api/projects/p1/documents/d1");
const QString fixAllPath = QStringLiteral("/api/projects/p1/documents/d1/contradictions-fix");

// Fills all the texts whatever the state, so a case varies only the id and the state. What a card
// shows or hides then depends on its state and not on a missing field. The suggested question
// comes back as the initial text of the ask prompt.
Json contradiction(const char *id, const char *state)
{
    return Json{{"id", id},         {"state", state},         {"question", std::string("Вопрос ") + id},
                {"answer", "Да"},   {"explanation", "Нет"},   {"asked_text", "Уточните"},
                {"clarified", "Да"}, {"suggested_question", "Так ли?"}};
}

// Builds the answer used for loading the list as well as for decisions and fixing all: these
// replies carry the whole list. The order is kept, so onScreen can reach the fourth entry by index
// 3.
Json listOf(std::initializer_list<std::pair<const char *, const char *>> states)
{
    Json items = Json::array();
    for (const auto &[id, state] : states)
        items.push_back(contradiction(id, state));
    return Json{{"items", items}};
}

// A body in one canonical text, for comparing.
QString contradictionBody(const QByteArray &body) { return QString::fromUtf8(json::dump(*json::parse(body))); }

// Visibility is judged relative to root, so it doesn't matter whether root itself is on screen. A
// null name matches every button, which theBusyCardOnScreen uses to show that a card has none at
// all.
QStringList visibleButtons(QWidget *root, const QString &name)
{
    QStringList texts;
    for (QPushButton *button : root->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(root))
            texts << button->text();
    return texts;
}

} // namespace

// Cases work on two levels. Some open the whole dialog through showContradictions and press its
// buttons; others call the dialog's state directly, with the prompts answered by this object. Both
// talk to the same fake platform, whose replies and recorded requests are cleared before each
// case.
class TestContradictions : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // The navigator is built on this window, so it must go first. The order of the two members and
    // the order in cleanup both keep to that.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // The answer given to a prompt. No value means the prompt was cancelled, while an empty string
    // means it was confirmed without text; the decisions treat the two differently.
    std::optional<QString> _answer;
    // Prompts in the order they were asked. Cases read the first with value(0), which gives a
    // default prompt and doesn't crash when none was asked.
    QList<ContradictionPrompt> _prompts;

    // Builds a state for document d1 whose prompt is answered at once from _answer and recorded in
    // _prompts. Nothing is loaded until a case calls open or _load. The other dialogs are left
    // unset; manualEdit puts in its own.
    std::unique_ptr<ContradictionsDialogState> make()
    {
        auto state = std::make_unique<ContradictionsDialogState>(QStringLiteral("p1"), Json{{"id", "d1"}, {"label", "BRD"}});
        ContradictionsDialogState::Dialogs dialogs;
        dialogs.prompt = [this](ContradictionPrompt prompt) -> QCoro::Task<std::optional<QString>> {
            _prompts << prompt;
            co_return _answer;
        };
        state->setDialogs(std::move(dialogs));
        return state;
    }

    // The task isn't read; taking it makes the caller start the dialog before looking for it.
    // Gives nullptr after 10 seconds, so callers check the result before use.
    QDialog *openDialog(QCoro::Task<bool> &)
    {
        QDialog *dialog = nullptr;
        // The pointer is assigned inside the condition and may hold a dialog that was found but
        // never became visible, hence the explicit nullptr on a timeout.
        if (!testenv::waitFor([&] { return (dialog = _window->findChild<QDialog *>(QStringLiteral("contradictions"))) && dialog->isVisible(); }, 10000))
            return nullptr;
        return dialog;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        // One sign-in serves all the cases.
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    void init()
    {
        _platform.clearReplies();
        // The cases compare absolute request counts, so requests of the case before must not be
        // left over.
        _platform.clearRequests();
        _prompts.clear();
        // A case that sets no answer therefore behaves as if its prompts were cancelled.
        _answer.reset();
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
        _window->resize(layoutcheck::windowSize);
        _window->show();
    }

    void cleanup()
    {
        _navigator.reset();
        _window.reset();
    }

    void fixAllRow_data()
    {
        // One state per card, joined by commas and split again in fixAllRow.
        QTest::addColumn<QByteArray>("states");
        QTest::addColumn<QStringList>("fixAll");
        QTest::addColumn<bool>("fixingNote");
        QTest::addColumn<bool>("allResolved");
        // The count takes the open and the answered one; the asked one still waits for the
        // customer, hence 2 out of 3.
        QTest::newRow("open and answered") << QByteArray("open,answered,asked") << QStringList{"Исправить все ИИ (2)"} << false << false;
        // With just one left to fix the row for fixing all isn't offered.
        QTest::newRow("a single one") << QByteArray("open,accepted") << QStringList() << false << false;
        // Two could be fixed, but a fix already going on replaces the button with the note.
        QTest::newRow("one being fixed") << QByteArray("open,answered,fixing") << QStringList() << true << false;
        // Accepted cards need no decision, yet they don't count as all resolved; only the row with
        // resolved cards does.
        QTest::newRow("all accepted") << QByteArray("accepted,accepted") << QStringList() << false << false;
        QTest::newRow("all resolved") << QByteArray("resolved,resolved") << QStringList() << false << true;
    }
    void fixAllRow()
    {
        QFETCH(QByteArray, states);
        QFETCH(QStringList, fixAll);
        QFETCH(bool, fixingNote);
        QFETCH(bool, allResolved);
        Json items = Json::array();
        int n = 0;
        // Numbers the cards from 1. The temporary string behind c_str lives until the end of the
        // statement, which is long enough because the JSON keeps its own copy.
        for (const QByteArray &state : states.split(','))
            items.push_back(contradiction(std::to_string(++n).c_str(), state.constData()));
        _platform.replyJson("GET", listPath, 200, Json{{"items", items}});
        // The task ends with the dialog, so it is kept here and awaited after the reject. This
        // document has a title and no label, and the window title is expected to end with that
        // title.
        auto showing = showContradictions(_navigator.get(), QStringLiteral("p1"), Json{{"id", "d1"}, {"title", "Требования"}});
        QDialog *dialog = openDialog(showing);
        QVERIFY(dialog);
        // The dialog is visible before its list has arrived; the checks below make sense only once
        // the cards are there.
        QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("contradictions.item")).size(), int(items.size()));
        QCOMPARE(visibleButtons(dialog, QStringLiteral("contradictions.fix-all")), fixAll);
        QWidget *note = dialog->findChild<QWidget *>(QStringLiteral("contradictions.fixing"));
        // A missing note and a hidden one are the same here: both give false.
        QCOMPARE(note && note->isVisibleTo(dialog), fixingNote);
        // Unlike the note, this widget has to exist in every row and is merely hidden when it
        // doesn't apply.
        QCOMPARE(dialog->findChild<QWidget *>(QStringLiteral("contradictions.all-resolved"))->isVisibleTo(dialog), allResolved);
        // While one is being fixed, no other fix may start.
        for (QPushButton *fix : dialog->findChildren<QPushButton *>(QStringLiteral("contradictions.fix-ai")))
            QCOMPARE(fix->isEnabled(), !fixingNote);
        QVERIFY(dialog->windowTitle().endsWith(QStringLiteral(" · Требования")));
        dialog->reject();
        // The result says whether anything was changed, not how the dialog was closed; here
        // nothing was.
        QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(false));
    }

    void cardsBusyDuringFixAll()
    {
        _platform.replyJson("GET", listPath, 200, listOf({{"1", "open"}, {"2", "answered"}, {"3", "asked"}}));
        // The delay of 1.5 s holds the reply back, which leaves time to look at the cards while
        // the request is out.
        _platform.reply("POST", fixAllPath, FakeReply::json(200, listOf({{"1", "fixing"}, {"2", "fixing"}, {"3", "asked"}})).withDelay(1500));
        auto showing = showContradictions(_navigator.get(), QStringLiteral("p1"), Json{{"id", "d1"}, {"label", "BRD"}});
        QDialog *dialog = openDialog(showing);
        QVERIFY(dialog);
        QPushButton *all = nullptr;
        QTRY_VERIFY((all = dialog->findChild<QPushButton *>(QStringLiteral("contradictions.fix-all"))));
        all->click();
        // Two cards are covered by the fix, the open and the answered one, so two show progress.
        QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("contradictions.progress")).size(), 2);
        // The asked one keeps its button; the others wait.
        QCOMPARE(visibleButtons(dialog, QStringLiteral("contradictions.reopen")), QStringList{"Вернуть на решение"});
        QCOMPARE(visibleButtons(dialog, QStringLiteral("contradictions.fix-ai")), QStringList());
        QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("contradictions.fixing")));
        // Progress marks a request that is out, not the AI's work: after the reply both cards are
        // in the fixing state, but the marks are gone and the note takes over.
        QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("contradictions.progress")).size(), 0);
        QCOMPARE(contradictionBody(_platform.lastRequest("POST", fixAllPath).body), contradictionBody(R"({"local":false})"));
        // An outside close after a change still reports it.
        dialog->reject();
        QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(true));
    }

    void decisions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<QString>>("answer");
        // An empty body means that no request may be sent at all.
        QTest::addColumn<QByteArray>("body");
        // Confirming without a reason is still a decision and is sent with an empty note. Compare
        // the cancelled row, which sends nothing.
        QTest::newRow("accept, no reason") << "accept" << std::optional<QString>(QString()) << QByteArray(R"({"action":"accept","note":"","text":""})");
        QTest::newRow("accept, a preset") << "accept" << std::optional<QString>(QStringLiteral("Противоречия нет — аудит ошибся"))
                                          << QByteArray(R"({"action":"accept","note":"Противоречия нет — аудит ошибся","text":""})");
        QTest::newRow("accept cancelled") << "accept" << std::optional<QString>() << QByteArray();
        // The spaces at both ends are dropped before sending.
        QTest::newRow("ask") << "ask" << std::optional<QString>(QStringLiteral("  Нужен ли экспорт?  "))
                             << QByteArray(R"({"action":"ask","note":"","text":"Нужен ли экспорт?"})");
        // Trimmed, this leaves no question, so it ends like a cancelled prompt.
        QTest::newRow("ask with blanks") << "ask" << std::optional<QString>(QStringLiteral("   ")) << QByteArray();
        // Fixing and reopening ask nothing, so the missing answer here doesn't stop the request.
        QTest::newRow("fix") << "fix" << std::optional<QString>() << QByteArray(R"({"action":"fix","note":"","text":""})");
        QTest::newRow("reopen") << "reopen" << std::optional<QString>() << QByteArray(R"({"action":"reopen","note":"","text":""})");
    }
    void decisions()
    {
        QFETCH(QString, action);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QByteArray, body);
        const QString path = listPath + QStringLiteral("/c1");
        // The reply is the same whatever the action: the case checks what is sent and which marks
        // remain, not the new list.
        _platform.replyJson("POST", path, 200, listOf({{"c1", "accepted"}}));
        _answer = answer;
        auto state = make();
        const Json item = contradiction("c1", "open");
        // Accepting and asking go through a prompt first; the other actions are passed straight to
        // _decide.
        if (action == QLatin1String("accept"))
            QVERIFY(testenv::awaitVoid(state->_accept(item)));
        else if (action == QLatin1String("ask"))
            QVERIFY(testenv::awaitVoid(state->_ask(item)));
        else
            QVERIFY(testenv::awaitVoid(state->_decide(item, action)));
        // Gives a request that should not have been sent the time to arrive, so that a count of 0
        // means something.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", path), body.isEmpty() ? 0 : 1);
        // The state counts as changed only when a decision went out; a cancelled prompt leaves it
        // as it was.
        QCOMPARE(state->changed(), !body.isEmpty());
        QVERIFY(!state->anyBusy());
        if (!body.isEmpty())
            QCOMPARE(contradictionBody(_platform.lastRequest("POST", path).body), contradictionBody(body));
        if (action == QLatin1String("accept")) {
            // Checked in the cancelled row too, since the prompt is recorded before it is
            // answered. Being optional is what allows an empty reason.
            QCOMPARE(_prompts.value(0).presets.size(), 4);
            QVERIFY(_prompts.value(0).optional);
        }
        if (action == QLatin1String("ask")) {
            // The field starts with the card's suggested question, and unlike the reason for
            // accepting, this text is required.
            QCOMPARE(_prompts.value(0).initialText, QStringLiteral("Так ли?"));
            QVERIFY(!_prompts.value(0).optional);
        }
    }

    void failedDecisionKeepsTheList()
    {
        _platform.replyJson("GET", listPath, 200, listOf({{"c1", "open"}}));
        _platform.replyJson("POST", listPath + QStringLiteral("/c1"), 409, Json{{"detail", "Версия устарела"}});
        auto state = make();
        // Loaded first, so there is a list that the failed decision could lose.
        QVERIFY(testenv::awaitVoid(state->_load()));
        // The await succeeds although the platform answers 409: the failure is kept in error(),
        // with the text taken from the reply's detail.
        QVERIFY(testenv::awaitVoid(state->_decide(contradiction("c1", "open"), QStringLiteral("reopen"))));
        QCOMPARE(state->error(), QStringLiteral("Версия устарела"));
        QCOMPARE(state->items()->size(), 1);
        QVERIFY(!state->changed());
        QVERIFY(!state->anyBusy());
    }

    void aSlowLoadYieldsToANewerDecision()
    {
        const QString path = listPath + QStringLiteral("/c1");
        // The load gets the old list, with c1 open, but 800 ms late. The decision sent after it is
        // answered at once with c1 accepted.
        _platform.reply("GET", listPath, FakeReply::json(200, listOf({{"c1", "open"}})).withDelay(800));
        _platform.replyJson("POST", path, 200, listOf({{"c1", "accepted"}}));
        auto state = make();
        auto loading = state->_load();
        // Makes sure the load really was sent first. Without this wait the decision might overtake
        // it, and the reply that comes last wouldn't be the older one.
        QVERIFY(_platform.waitForRequests("GET", listPath, 1));
        QVERIFY(testenv::awaitVoid(state->_decide(contradiction("c1", "open"), QStringLiteral("reopen"))));
        QVERIFY(testenv::awaitVoid(std::move(loading)));
        // Both replies are in by now, the old list last. It must be dropped, or the card would
        // fall back to open.
        QCOMPARE(json::string(state->items()->value(0), "state"), QStringLiteral("accepted"));
    }

    void manualEdit_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("error");
        // How many times the editor opens. The same number is expected for reloads of the list,
        // and 1 also means changed.
        QTest::addColumn<int>("edited");
        QTest::newRow("signed") << QByteArray(R"({"id":"d1","status":"signed"})")
                                << "Документ подписан — подписанный текст не меняется. Исправление — запросом на изменение (правка заказчика) или «Документ прав» с пояснением."
                                << 0;
        // The refusal names the file, so file_name has to reach the message.
        QTest::newRow("a file") << QByteArray(R"({"id":"d1","status":"draft","file_name":"brd.pdf","mime_type":"application/pdf"})")
                                << "Документ загружен файлом (brd.pdf) — его текст лишь показ файла. Исправьте файл и загрузите новую версию." << 0;
        QTest::newRow("text") << QByteArray(R"({"id":"d1","status":"draft"})") << "" << 1;
    }
    void manualEdit()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        QFETCH(int, edited);
        // The document is fetched anew when editing starts: its status and file fields decide, and
        // make() passes neither.
        _platform.replyJson("GET", documentPath, 200, *json::parse(document));
        _platform.replyJson("GET", listPath, 200, listOf({{"c1", "open"}}));
        auto state = make();
        int edits = 0;
        QStringList snacks;
        // Replaces the whole set given by make(), so no prompt is available here. The editor
        // returns a document, which counts as saved.
        ContradictionsDialogState::Dialogs dialogs;
        dialogs.edit = [&edits](Json) -> QCoro::Task<std::optional<Json>> {
            ++edits;
            co_return Json{{"id", "d1"}};
        };
        dialogs.snack = [&snacks](QString text) { snacks << text; };
        state->setDialogs(std::move(dialogs));
        QVERIFY(testenv::awaitVoid(state->_edit()));
        QCOMPARE(state->error(), error);
        QCOMPARE(edits, edited);
        QCOMPARE(state->changed(), edited == 1);
        QCOMPARE(snacks, edited ? QStringList{"Сохранено — новую версию проверят, противоречие снимется само"} : QStringList());
        // The list is asked for once after a saved edit and not at all after a refusal; nothing
        // else in this case loads it.
        QCOMPARE(_platform.requestCount("GET", listPath), edited);
    }

    void reloadsWhileTheAiFixes()
    {
        // Time moves only through advance, so the 5 s interval takes no real waiting. Declared
        // before the state, it also outlives it.
        Poller::TestClock clock;
        _platform.replyJson("GET", listPath, 200, listOf({{"c1", "fixing"}, {"c2", "open"}}));
        auto state = make();
        state->open();
        QTRY_VERIFY(state->items().has_value());
        QCOMPARE(_platform.requestCount("GET", listPath), 1);
        // A card is being fixed, so one interval brings one more load: 1 becomes 2.
        clock.advance(5s);
        QTRY_COMPARE(_platform.requestCount("GET", listPath), 2);
        // The second load must be over before the reply is swapped and the clock moves on;
        // otherwise the next tick could meet a load still running.
        QTRY_VERIFY(!state->loading());
        // The fix is over: the list stays as it is.
        _platform.replyJson("GET", listPath, 200, listOf({{"c1", "resolved"}, {"c2", "open"}}));
        // This tick still loads, because the list held so far says fixing. Its reply ends the fix.
        clock.advance(5s);
        QTRY_COMPARE(_platform.requestCount("GET", listPath), 3);
        QTRY_VERIFY(!state->fixing());
        // Three intervals pass, enough for three more loads if the polling had gone on.
        clock.advance(15s);
        // A tick starts its load on the spot: none has begun.
        QVERIFY(!state->loading());
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("GET", listPath), 3);
        state->close();
    }

    void noReloadUnderADecision()
    {
        Poller::TestClock clock;
        const QString path = listPath + QStringLiteral("/c2");
        // The fixing card keeps the polling active, so the missing reload below can only be due to
        // the decision.
        _platform.replyJson("GET", listPath, 200, listOf({{"c1", "fixing"}, {"c2", "asked"}}));
        _platform.reply("POST", path, FakeReply::json(200, listOf({{"c1", "fixing"}, {"c2", "open"}})).withDelay(800));
        auto state = make();
        state->open();
        QTRY_VERIFY(state->items().has_value());
        auto deciding = state->_decide(contradiction("c2", "asked"), QStringLiteral("reopen"));
        // Holds right after the call: the coroutine runs up to its first wait before it returns,
        // and the mark is set by then.
        QVERIFY(state->anyBusy());
        clock.advance(5s);
        QVERIFY(testenv::awaitVoid(std::move(deciding)));
        // Still the load from open(): the tick that fell into the decision was skipped, and the
        // decision's own reply brings the list anyway.
        QCOMPARE(_platform.requestCount("GET", listPath), 1);
        state->close();
    }

    // Two cards decided at once: each keeps its own mark until its own reply, so the first card offers
    // no second decision, and neither the poll nor a fix of all runs, while its request is out.
    void eachCardBusyUntilItsReply()
    {
        Poller::TestClock clock;
        const QString first = listPath + QStringLiteral("/c1");
        const QString second = listPath + QStringLiteral("/c2");
        // c3 is being fixed, which would make the tick below reload if no decision were out.
        _platform.replyJson("GET", listPath, 200, listOf({{"c1", "open"}, {"c2", "open"}, {"c3", "fixing"}}));
        _platform.reply("POST", first, FakeReply::json(200, listOf({{"c1", "accepted"}, {"c2", "accepted"}, {"c3", "fixing"}})).withDelay(1500));
        _platform.replyJson("POST", second, 200, listOf({{"c1", "open"}, {"c2", "accepted"}, {"c3", "fixing"}}));
        // Prepared although it must not be used: a wrongly sent fix would be answered normally and
        // show up in the count.
        _platform.replyJson("POST", fixAllPath, 200, listOf({{"c1", "fixing"}, {"c2", "fixing"}, {"c3", "fixing"}}));
        auto state = make();
        state->open();
        QTRY_VERIFY(state->items().has_value());
        auto deciding = state->_decide(contradiction("c1", "open"), QStringLiteral("reopen"));
        QVERIFY(_platform.waitForRequests("POST", first, 1));
        // Runs to its end while the first request waits out its 1.5 s. Its reply lists c1 as open,
        // and that must not clear the mark of c1.
        QVERIFY(testenv::awaitVoid(state->_decide(contradiction("c2", "open"), QStringLiteral("reopen"))));
        QVERIFY(state->busy(QStringLiteral("c1")));
        QVERIFY(!state->busy(QStringLiteral("c2")));
        // Both this second decision on c1 and the fix of all return without sending anything,
        // because c1 is still marked.
        QVERIFY(testenv::awaitVoid(state->_decide(contradiction("c1", "open"), QStringLiteral("reopen"))));
        QVERIFY(testenv::awaitVoid(state->_fixAll()));
        clock.advance(5s);
        QVERIFY(testenv::roundTrip(_platform));
        // One decision on c1, no fix of all and just the load from open(), even after the clock
        // has passed an interval.
        QCOMPARE(_platform.requestCount("POST", first), 1);
        QCOMPARE(_platform.requestCount("POST", fixAllPath), 0);
        QCOMPARE(_platform.requestCount("GET", listPath), 1);
        QVERIFY(testenv::awaitVoid(std::move(deciding)));
        QVERIFY(!state->anyBusy());
        state->close();
    }

    // The card whose decision is out shows its progress and no buttons after another card's reply.
    void theBusyCardOnScreen()
    {
        const QString first = listPath + QStringLiteral("/c1");
        _platform.replyJson("GET", listPath, 200, listOf({{"c1", "open"}, {"c2", "open"}}));
        _platform.reply("POST", first, FakeReply::json(200, listOf({{"c1", "accepted"}, {"c2", "accepted"}})).withDelay(1500));
        _platform.replyJson("POST", listPath + QStringLiteral("/c2"), 200, listOf({{"c1", "open"}, {"c2", "accepted"}}));
        // Ownership passes from the unique_ptr to the dialog, which deletes the state as its
        // child. The dialog sits on the stack, so the state ends with the case.
        auto *state = make().release();
        ContradictionsDialog dialog(state);
        state->setParent(&dialog);
        dialog.show();
        state->open();
        QTRY_VERIFY(state->items().has_value());
        auto deciding = state->_decide(contradiction("c1", "open"), QStringLiteral("reopen"));
        QVERIFY(testenv::awaitVoid(state->_decide(contradiction("c2", "open"), QStringLiteral("reopen"))));
        QWidget *card = nullptr;
        // The card is found by its property and not by position, and only if visible in the
        // dialog, since the reply for c2 may have led to new cards.
        for (QWidget *item : dialog.findChildren<QWidget *>(QStringLiteral("contradictions.item")))
            if (item->isVisibleTo(&dialog) && item->property("contradiction").toString() == QLatin1String("c1"))
                card = item;
        QVERIFY(card);
        QVERIFY(card->findChild<QWidget *>(QStringLiteral("contradictions.progress")));
        QVERIFY(visibleButtons(card, QString()).isEmpty());
        // Awaited before the dialog goes, so the pending decision doesn't outlive the state it
        // works on.
        QVERIFY(testenv::awaitVoid(std::move(deciding)));
    }

    void theTextPrompt()
    {
        ContradictionPrompt prompt;
        prompt.name = QStringLiteral("contradiction-accept");
        prompt.title = QStringLiteral("Документ прав — закрыть противоречие");
        prompt.label = QStringLiteral("Почему (необязательно) — это увидит команда");
        prompt.okLabel = QStringLiteral("Закрыть противоречие");
        prompt.presets = {QStringLiteral("Заказчик уточнил устно — документ верен"), QStringLiteral("Противоречия нет — аудит ошибся")};
        auto asking = showContradictionPrompt(_navigator.get(), prompt);
        QDialog *dialog = nullptr;
        // The dialog takes its object name from the prompt, which is how it is found here.
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(prompt.name)) && dialog->isVisible());
        QCOMPARE(dialog->width(), 520);
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("contradiction-text.ok"));
        auto *field = dialog->findChild<QPlainTextEdit *>();
        // Not optional: blanks may not be confirmed.
        QVERIFY(!ok->isEnabled());
        field->setPlainText(QStringLiteral("   "));
        QVERIFY(!ok->isEnabled());
        // Takes the last of the two presets. The text must then equal the preset exactly: it
        // replaces the blanks typed before and isn't added to them.
        dialog->findChildren<QPushButton *>(QStringLiteral("contradiction-text.preset")).last()->click();
        QCOMPARE(field->toPlainText(), QStringLiteral("Противоречия нет — аудит ошибся"));
        QVERIFY(ok->isEnabled());
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("contradiction prompt"));
        testshots::shoot(dialog, QStringLiteral("contradiction-prompt"));
        ok->click();
        // Two optionals: the outer one says that the task finished, the inner one holds the text,
        // or nothing if cancelled.
        QCOMPARE(testenv::await(std::move(asking)), std::optional<std::optional<QString>>(QStringLiteral("Противоречия нет — аудит ошибся")));
    }

    void onScreen()
    {
        // One card per known state except fixing, plus "strange", which no code knows: its label
        // must show the raw state and not vanish.
        Json items = listOf({{"1", "open"}, {"2", "answered"}, {"3", "asked"}, {"4", "accepted"}, {"5", "resolved"}, {"6", "strange"}});
        // Index 3 is card 4, the accepted one. Its note and the name of who decided are expected
        // together in one line, joined by a dash.
        items["items"][3]["note"] = "Решили на встрече";
        items["items"][3]["decided_by"] = "Анна";
        // 400 letters without a space, like the 300 in the label below, give no place to break a
        // line; the dialog must still keep its 720 by 520.
        items["items"][0]["question"] = std::string(400, 'x');
        _platform.replyJson("GET", listPath, 200, items);
        auto showing = showContradictions(_navigator.get(), QStringLiteral("p1"), Json{{"id", "d1"}, {"label", std::string(300, 'Z')}});
        QDialog *dialog = openDialog(showing);
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("contradictions.item")).size(), 6);
        QCOMPARE(dialog->size(), QSize(720, 520));
        QStringList states;
        // Collected in the order of the cards, so the comparison checks the order as well as the
        // texts.
        for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("contradictions.state")))
            states << label->text();
        QCOMPARE(states, (QStringList{"ждёт решения", "заказчик уточнил — поправьте документ", "спросили заказчика — ждём ответа",
                                      "документ прав — решил аналитик", "снято новой версией", "strange"}));
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Почему документ прав: Решили на встрече — Анна")));
        QVERIFY(texts.contains(QStringLiteral("Заказчик уточнил: Да")));
        QCOMPARE(visibleButtons(dialog, QStringLiteral("contradictions.ask-customer")).size(), 1);
        // Two of the six cards can be put back for a decision; cardsBusyDuringFixAll shows that
        // the asked one is among them.
        QCOMPARE(visibleButtons(dialog, QStringLiteral("contradictions.reopen")).size(), 2);
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("contradictions"));
        testshots::shoot(dialog, QStringLiteral("contradictions"));
        dialog->findChild<QPushButton *>(QStringLiteral("contradictions.done"))->click();
        // Closing with the done button reports false as well when nothing was decided.
        QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(false));
    }
};

TRELK_TEST_MAIN(TestContradictions)
#include "test_contradictions.moc"

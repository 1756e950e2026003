/*
 * Drives the agent question card and its dialog against a fake platform, through the same clicks
 * and keys a user would give. Tests first set the replies for the HTTP paths they need, then put a
 * card or dialog into a real window, press widgets found by object name, and check texts, request
 * bodies and callback order. The platform, window, navigator and call log are shared members that
 * init() makes anew for each test or data row. Requests run asynchronously, so results are awaited
 * with QTRY checks, while states that last only during a request are read right after the click.
 */
#include "ui/agents/agent_questions_dialog.h"
#include "ui/agents/agent_questions_panel.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/common/option_tile.h"

#include "../../services/agents/stored_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Builds a question record the way the platform would send it. Keys in "more" are written over the
// defaults, so {"state", "open"} replaces "answered" instead of adding a second state.
Json question(const char *id, const char *summary, Json options = Json::array(), Json more = Json::object())
{
    Json record = {{"id", id}, {"state", "answered"}, {"summary", summary}, {"options", std::move(options)}};
    for (auto it = more.begin(); it != more.end(); ++it)
        record[it.key()] = it.value();
    return record;
}

// Four entries, but only two usable options: the blank label and the bare number 3 must give no
// tile, so cards built from this have two. The spaces around "Postgres" check trimming, and only
// SQLite carries "amends", which brings in the change to approved documents.
const Json twoOptions = Json::array({Json{{"label", " Postgres "}, {"description", "Надёжно"}},
                                     Json{{"label", "SQLite"}, {"description", "Просто"}, {"consequence", "Один пользователь"},
                                          {"amends", "Архитектура, раздел Хранение"}},
                                     Json{{"label", "  "}}, 3});

Project project()
{
    Project made;
    made.id = QStringLiteral("p1");
    return made;
}

// Visibility is taken relative to the window, so a label on a hidden part of the card is left out
// even though it still exists. The default name is a null string, which Qt matches against labels
// of whatever object name.
QStringList questionTexts(const QWidget *root, const QString &name = {})
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty())
            out << label->text();
    return out;
}

// Searches the card's current buttons on each call, because picking an option changes which ones
// are offered. Gives nullptr for a button that is not offered, so use the result directly only
// where the card must have it.
QPushButton *buttonOf(AgentQuestionCard *card, const QString &name)
{
    for (QPushButton *button : card->buttons())
        if (button->objectName() == name)
            return button;
    return nullptr;
}

// Marks disabled buttons with "(off)", so one list comparison checks which buttons exist, their
// order and their enabled state.
QStringList buttonNames(AgentQuestionCard *card)
{
    QStringList out;
    for (QPushButton *button : card->buttons())
        out << button->objectName() + (button->isEnabled() ? QString() : QStringLiteral("(off)"));
    return out;
}

// Several bars may hang under the window at once, so the last one found counts. With no bar the
// result is an empty string, which fails a comparison instead of crashing.
QString lastSnack(QWidget *window)
{
    const QList<QLabel *> bars = window->findChildren<QLabel *>(QStringLiteral("snackBar"));
    return bars.isEmpty() ? QString() : bars.last()->text();
}

using testshots::shoot;

} // namespace

class TestAgentQuestions : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> _platform;
    // The navigator works on this window, so it is created after the window and destroyed before
    // it.
    std::unique_ptr<QStackedWidget> _window;
    // Also registered as the application's navigator, a global pointer that cleanup() has to clear
    // before this object goes.
    std::unique_ptr<Navigator> _navigator;
    // Log of the card's callbacks in the order they ran. An empty log after an action means the
    // card reported nothing to its owner.
    QStringList _calls;

    // A card in a dialog-wide column of the main window.
    AgentQuestionCard *cardFor(Json record, QStringList holds = {})
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        // The three callbacks only write to the log: "changed" is a coroutine, as the card expects
        // a task there, while "answered" also records the question's id. A successful answer to q1
        // therefore reads "answered q1", "changed", "done".
        auto *card = new AgentQuestionCard(project(), std::move(record),
                                           {[this]() -> QCoro::Task<void> {
                                                _calls << QStringLiteral("changed");
                                                co_return;
                                            },
                                            [this](QString id) { _calls << QStringLiteral("answered ") + id; },
                                            [this] { _calls << QStringLiteral("done"); }},
                                           std::move(holds), page);
        column->addWidget(card);
        // The stretch takes the spare height, so the card is not pulled to the full height of the
        // page.
        column->addStretch(1);
        _navigator->push(page);
        return card;
    }

private Q_SLOTS:
    // Runs once, before init() stores any settings, so the server address and token written there
    // land in the isolated folders.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
    }
    void init()
    {
        // The platform comes first because its address goes into the stored settings.
        _platform = std::make_unique<FakePlatform>();
        QVERIFY(storeOnly({{"server_url", _platform->baseUrl()}, {"token", "tok"}}));
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
        setAppNavigator(_navigator.get());
        _window->resize(760, 680);
        _window->show();
        _calls.clear();
        // Default answer for any question id. Tests that need a delay or an error register the
        // exact path afterwards, and that reply is the one used.
        _platform->reply("POST", "/api/projects/p1/prep/questions/*/answer", 200, "{}");
    }
    void cleanup()
    {
        // The global pointer is cleared first, so nothing can reach the navigator while it is
        // being destroyed; the navigator then goes before the window it was built on.
        setAppNavigator(nullptr);
        _navigator.reset();
        _window.reset();
    }

    // One record fills many parts of the card at once, with untidy values mixed in: padded texts,
    // a repeated id, a number among the ids and a source without a path.
    void cardShowsTheQuestion()
    {
        AgentQuestionCard *card = cardFor(
            question("q1", "Где хранить данные?", twoOptions,
                     {{"critical", true}, {"customer", {{"status", "asked"}}}, {"affected_entity_ids", Json::array({"E2", "E1", 7})},
                      {"source_refs", Json::array({Json{{"path", "docs/arch.md"}, {"section_path", "Хранение"}}, Json{{"path", ""}},
                                                   Json{{"path", "docs/brief.md"}}})},
                      {"required_answer", "  Нужен выбор СУБД  "}, {"recommendation", "SQLite "},
                      {"decision", {{"answer", "Postgres"}, {"by_default", true}}}}),
            {"E1"});
        // The first chip comes from "critical", the second from the customer status "asked".
        QCOMPARE(questionTexts(card, QStringLiteral("questionChip")),
                 (QStringList{"стоит работа", "у заказчика — ждёт ответа в интервью"}));
        // The caller's own list goes first and the record's ids follow without repeats: {E1} and
        // {E2, E1, 7} give E1, E2, 7. The number is printed as text.
        QCOMPARE(questionTexts(card, QStringLiteral("questionHolds")), QStringList{"Держит: E1, E2, 7"});
        // A source with a section shows path and section, one without shows the path alone, and
        // the one with an empty path is left out.
        QCOMPARE(questionTexts(card, QStringLiteral("questionSources")), QStringList{"Основание: docs/arch.md → Хранение; docs/brief.md"});
        QCOMPARE(questionTexts(card, QStringLiteral("questionSummary")), QStringList{"Где хранить данные?"});
        QCOMPARE(questionTexts(card, QStringLiteral("questionRequired")), QStringList{"Нужен выбор СУБД"});
        // The decision's "by_default" flag adds the remark that the agent decided by itself.
        QCOMPARE(questionTexts(card, QStringLiteral("questionDecision")), QStringList{"Сейчас: «Postgres» — агент решил сам"});
        QCOMPARE(card->tiles().size(), 2);
        // The recommendation is "SQLite " with a trailing space, so it has to be trimmed before it
        // can match the label.
        QCOMPARE(card->tiles()[1]->badge(), QStringLiteral("рекомендует ИИ"));
        // The consequence and the amended section share one label, separated by a line break.
        QVERIFY(questionTexts(card->tiles()[1]).contains(QStringLiteral("Один пользователь\n⚠ меняет утверждённое: Архитектура, раздел Хранение")));
        // With the customer: no "ask the customer" button.
        QCOMPARE(buttonNames(card), QStringList{"agent-question.answer(off)"});
        LAYOUT_CHECK(_window.get(), QSize(760, 680), QStringLiteral("agent question card"));
        LAYOUT_CHECK(_window.get(), QSize(360, 680), QStringLiteral("agent question card, narrow"));

        // Picking the option that amends the approved documents offers the change; picking it again clears it.
        card->tiles()[1]->setFocus();
        // The tile must work from the keyboard too: Space on the focused tile acts like a click
        // and toggles the choice.
        QTest::keyClick(card->tiles()[1], Qt::Key_Space);
        QCOMPARE(card->selected(), QStringLiteral("SQLite"));
        QVERIFY(card->findChild<QLabel *>(QStringLiteral("amendsNote"))->isVisible());
        // The button that also files a change stands first and is there only while an option with
        // "amends" is picked.
        QCOMPARE(buttonNames(card), (QStringList{"agent-question.answer-amend", "agent-question.answer"}));
        shoot(_window.get(), QStringLiteral("agent-question-card"));
        LAYOUT_CHECK(_window.get(), QSize(760, 680), QStringLiteral("agent question card with amends"));
        // With the choice cleared and no text typed there is nothing to send, so the answer button
        // goes back to disabled.
        QTest::keyClick(card->tiles()[1], Qt::Key_Space);
        QCOMPARE(card->selected(), QString());
        QVERIFY(!card->findChild<QLabel *>(QStringLiteral("amendsNote"))->isVisible());
        QCOMPARE(buttonNames(card), QStringList{"agent-question.answer(off)"});
    }

    void answerNeedsAChoiceOrText()
    {
        AgentQuestionCard *card = cardFor(question("q1", "Где?", twoOptions));
        QCOMPARE(buttonNames(card), (QStringList{"agent-question.answer(off)", "agent-question.ask-customer"}));
        // A lone space counts as no text.
        QTest::keyClicks(card->ownText(), QStringLiteral(" "));
        QVERIFY(!buttonOf(card, QStringLiteral("agent-question.answer"))->isEnabled());
        // The field now holds " Своя база ", with a space on both sides; the request below must
        // carry it trimmed.
        card->ownText()->insertPlainText(QStringLiteral("Своя база "));
        QVERIFY(buttonOf(card, QStringLiteral("agent-question.answer"))->isEnabled());

        // While the answer goes out everything is disabled.
        _platform->reply("POST", "/api/projects/p1/prep/questions/q1/answer", FakeReply(200, "{}").withDelay(300));
        // The reply is held back for 300 ms, so the checks right after the click see the card in
        // the middle of sending.
        buttonOf(card, QStringLiteral("agent-question.answer"))->click();
        QCOMPARE(card->action(), QStringLiteral("answer"));
        QVERIFY(!card->tiles()[0]->isEnabled());
        QCOMPARE(buttonNames(card), (QStringList{"agent-question.answer(off)", "agent-question.ask-customer(off)"}));
        QTRY_COMPARE(_calls, (QStringList{"answered q1", "changed", "done"}));
        // The whole body is compared, so field names, their order and the empty values are fixed
        // too. "option" is empty because no tile was picked.
        QCOMPARE(_platform->lastRequest("POST", "/api/projects/p1/prep/questions/q1/answer").body,
                 QByteArray(R"({"option":"","answer":"Своя база","rationale":"","rerun":false})"));
        QCOMPARE(lastSnack(_window.get()),
                 QStringLiteral("Ответ принят — агент получит его в задании; в документацию решение внесётся перед сверкой"));
        // Waited for separately, since the card may still be finishing its action when "done" is
        // logged.
        QTRY_VERIFY(card->action().isEmpty());
    }

    // A refused answer shows the platform's own "detail" text, frees the card for another try and
    // runs none of the callbacks, so the question stays open for the owner.
    void answerFails()
    {
        AgentQuestionCard *card = cardFor(question("q1", "Где?", twoOptions));
        _platform->reply("POST", "/api/projects/p1/prep/questions/q1/answer", FakeReply::json(409, {{"detail", "Вопрос уже закрыт"}}));
        QTest::mouseClick(card->tiles()[0], Qt::LeftButton);
        buttonOf(card, QStringLiteral("agent-question.answer"))->click();
        QTRY_VERIFY(card->action().isEmpty());
        QCOMPARE(lastSnack(_window.get()), QStringLiteral("Вопрос уже закрыт"));
        QVERIFY(_calls.isEmpty());
        // The option goes out as its trimmed label: " Postgres " in the record becomes "Postgres".
        QVERIFY(_platform->lastRequest("POST", "/api/projects/p1/prep/questions/q1/answer").json()["option"] == "Postgres");
    }

    void answerWithAChange_data()
    {
        // The reply column is for the change request only; the answer itself succeeds in both rows
        // through the default from init().
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("snack");
        // The number in the reply, 7, is the one named in the message.
        QTest::newRow("filed") << FakeReply::json(200, {{"number", 7}})
                               << "Ответ принят, правка №7 создана — ИИ разберёт её по документам, она на вкладке «Правки заказчика»";
        QTest::newRow("refused") << FakeReply::json(400, {{"detail", "Правки закрыты"}})
                                 << "Ответ принят, а правку оформить не вышло: Правки закрыты";
    }
    // Answering with a change takes two requests, the answer and the change. If the second is
    // refused, the answer still stands, so only the message differs between the rows.
    void answerWithAChange()
    {
        QFETCH(FakeReply, reply);
        _platform->reply("POST", "/api/projects/p1/changes", reply);
        AgentQuestionCard *card = cardFor(question("q1", "Где хранить?", twoOptions));
        QTest::mouseClick(card->tiles()[1], Qt::LeftButton);
        // Text typed next to a picked option serves as a remark and ends up in brackets after the
        // option in the change.
        card->ownText()->insertPlainText(QStringLiteral("на первое время"));
        buttonOf(card, QStringLiteral("agent-question.answer-amend"))->click();
        // The same three callbacks run even when the change was refused.
        QTRY_COMPARE(_calls, (QStringList{"answered q1", "changed", "done"}));
        // The change text is put together from the question's summary, the picked label, the typed
        // remark, and the option's "amends" and "consequence".
        QCOMPARE(QString::fromStdString(_platform->lastRequest("POST", "/api/projects/p1/changes").json()["text"].get<std::string>()),
                 QStringLiteral("По ходу разработки агент спросил: «Где хранить?».\nРешили: «SQLite» (на первое время).\n"
                                "Это меняет утверждённое: Архитектура, раздел Хранение.\nПоследствия: Один пользователь"));
        QTEST(lastSnack(_window.get()), "snack");
    }

    void suggestions()
    {
        _platform->reply("POST", "/api/projects/p1/prep/questions/*/suggest", 200, "{}");
        // Open without options: asks once by itself.
        AgentQuestionCard *open = cardFor(question("q1", "Как назвать?", Json::array(), {{"state", "open"}}));
        QTRY_COMPARE(_platform->requestCount("POST", "/api/projects/p1/prep/questions/q1/suggest"), 1);
        QTRY_COMPARE(_calls, QStringList{"changed"});
        QTRY_VERIFY(open->action().isEmpty());
        // Hiding and showing again must not trigger a second automatic request; the count of 1 for
        // q1 is checked further down, after other requests have had time to arrive.
        open->hide();
        open->show();
        QCOMPARE(buttonNames(open).first(), QStringLiteral("agent-question.suggest"));
        // Another state: only the button, which asks when pressed.
        AgentQuestionCard *answered = cardFor(question("q2", "Как назвать?"));
        // An automatic request would start around the first showing, so events are run before
        // checking that none was sent.
        QCoreApplication::processEvents(); // its first frame
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/prep/questions/q2/suggest"), 0);
        buttonOf(answered, QStringLiteral("agent-question.suggest"))->click();
        // The button changes its text at once, before the platform has replied.
        QCOMPARE(buttonOf(answered, QStringLiteral("agent-question.suggest"))->text(), QStringLiteral("ИИ разбирает требования и макеты…"));
        QTRY_COMPARE(_platform->requestCount("POST", "/api/projects/p1/prep/questions/q2/suggest"), 1);
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/prep/questions/q1/suggest"), 1);
        // A reload with options: the tiles appear and the own text stays.
        answered->ownText()->insertPlainText(QStringLiteral("моё"));
        // The new record has the same id, so this is a refresh of the question on screen and must
        // not wipe what the user is typing.
        answered->setQuestion(question("q2", "Как назвать?", twoOptions));
        QCOMPARE(answered->tiles().size(), 2);
        QCOMPARE(answered->ownText()->toPlainText(), QStringLiteral("моё"));
    }

    void askTheCustomer_data()
    {
        // Rows with an empty "sent" expect no request at all.
        QTest::addColumn<QString>("typed"); // replaces the summary; "-" cancels
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("cancelled") << "-" << QByteArray();
        QTest::newRow("empty") << "   " << QByteArray();
        QTest::newRow("sent trimmed") << "  Нужен ли вход по почте?  " << QByteArray(R"({"text":"Нужен ли вход по почте?"})");
    }
    // The customer's question is edited in a dialog of its own before it is sent. Cancelling and
    // sending blank text must end alike: the dialog closes, nothing goes out and no callback runs.
    void askTheCustomer()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        _platform->reply("POST", "/api/projects/p1/prep/questions/q1/ask-customer", 200, "{}");
        AgentQuestionCard *card = cardFor(question("q1", "Вход по почте?", twoOptions));
        buttonOf(card, QStringLiteral("agent-question.ask-customer"))->click();
        QDialog *dialog = nullptr;
        // The dialog opens some time after the click, so it is polled for. Being found under the
        // main window shows that it was made its child.
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(QStringLiteral("ask-customer"))) && dialog->isVisible());
        auto *field = dialog->findChild<QPlainTextEdit *>(QStringLiteral("askCustomerText"));
        // The field starts with the question's summary and has the focus, so the user can edit it
        // straight away.
        QCOMPARE(field->toPlainText(), QStringLiteral("Вход по почте?"));
        QCOMPARE(dialog->focusWidget(), field);
        LAYOUT_CHECK(dialog, QSize(520, 320), QStringLiteral("ask the customer"));
        if (typed == QLatin1String("-")) {
            dialog->reject();
        } else {
            field->setPlainText(typed);
            dialog->findChild<QPushButton *>(QStringLiteral("ask-customer.send"))->click();
        }
        if (sent.isEmpty()) {
            QTRY_VERIFY(!dialog || !dialog->isVisible());
            QVERIFY(_calls.isEmpty());
            // An answer given afterwards reaches the platform; no question to the customer went before it.
            QTest::mouseClick(card->tiles()[0], Qt::LeftButton);
            buttonOf(card, QStringLiteral("agent-question.answer"))->click();
            // Waiting for this later request gives a wrongly sent customer question time to show
            // up, which makes the zero count below meaningful.
            QVERIFY(_platform->waitForRequests("POST", "/api/projects/p1/prep/questions/q1/answer", 1));
            QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/prep/questions/q1/ask-customer"), 0);
            return;
        }
        // There is no "answered" entry: passing the question on closes the card's work without an
        // answer from the user.
        QTRY_COMPARE(_calls, (QStringList{"changed", "done"}));
        QCOMPARE(_platform->lastRequest("POST", "/api/projects/p1/prep/questions/q1/ask-customer").body, sent);
        QCOMPARE(lastSnack(_window.get()), QStringLiteral("Вопрос ушёл в интервью с заказчиком — аналитик получил уведомление"));
    }

    // Three questions are answered in the order b, c, a to check moving in both directions,
    // wrapping round at the ends, and what a closed question shows before and after a successful
    // reload.
    void dialogWalksThroughTheQuestions()
    {
        // The first reload fails and changes nothing; the later ones bring the platform's decision on "b".
        _platform->replyOnce("GET", "/api/projects/p1/prep/questions", FakeReply(500, "down"));
        // Served from the second request on. "x" is not among the dialog's questions and must be
        // ignored; "a" and "c" are absent from the reply and must still be kept.
        _platform->replyJson("GET", "/api/projects/p1/prep/questions", 200,
                             {{"items", Json::array({question("b", "Второй", twoOptions, {{"decision", {{"answer", "Postgres"}}}}),
                                                     question("x", "Чужой")})}});
        QStringList answered;
        const QList<Json> three{question("a", "Первый", twoOptions), question("b", "Второй", twoOptions),
                                question("c", "Третий", twoOptions)};
        // The returned task holds the dialog's result and is awaited only at the end, so the test
        // can work the dialog in between. The last argument says what is held up, by question id,
        // here only for "b".
        auto showing = showAgentQuestionsDialog([&](QString id) { answered << id; }, project(), three,
                                                QStringLiteral("Агент ждёт ответа"), {{"b", {"Эпик E1"}}});
        // A guarded pointer, because the dialog is destroyed after closing and the pointer then
        // becomes null.
        QPointer<AgentQuestionsDialog> dialog;
        QTRY_VERIFY((dialog = _window->findChild<AgentQuestionsDialog *>()) && dialog->isVisible());
        // Both sides are 64 less than the 760 by 680 window set in init().
        QCOMPARE(dialog->size(), QSize(696, 616));
        const auto position = [&] { return dialog->findChild<QLabel *>(QStringLiteral("questionsPosition"))->text(); };
        const auto press = [&](const char *name) { dialog->findChild<QPushButton *>(QLatin1String(name))->click(); };
        // The card is fetched on each call because moving to another question replaces it.
        const auto answerShown = [&] {
            AgentQuestionCard *card = dialog->card();
            QTest::mouseClick(card->tiles()[0], Qt::LeftButton);
            buttonOf(card, QStringLiteral("agent-question.answer"))->click();
        };
        QCOMPARE(position(), QStringLiteral("Вопрос 1 из 3"));
        LAYOUT_CHECK(dialog.data(), dialog->size(), QStringLiteral("agent questions dialog"));
        shoot(dialog, QStringLiteral("agent-questions-dialog"));

        press("agent-questions.next");
        // The card's object name carries the question's id, which tells the shown question apart
        // from its neighbours.
        QCOMPARE(dialog->card()->objectName(), QStringLiteral("dialog-b"));
        QVERIFY(questionTexts(dialog->card(), QStringLiteral("questionHolds")).contains(QStringLiteral("Держит: Эпик E1")));
        answerShown();
        // Answering the second question moves on to the next open one, the third, and the counter
        // gains the closed part.
        QTRY_COMPARE(position(), QStringLiteral("Вопрос 3 из 3 · закрыто 1"));
        QCOMPARE(dialog->card()->objectName(), QStringLiteral("dialog-c"));
        // Back to the closed one: its summary and the closed line instead of a card.
        press("agent-questions.prev");
        // A closed question has no card, so card() is null here and must not be used.
        QVERIFY(!dialog->card());
        QCOMPARE(questionTexts(dialog, QStringLiteral("closedSummary")), QStringList{"Второй"});
        // The first reload failed, so the dialog knows that "b" is closed but has no decision to
        // quote.
        QCOMPARE(questionTexts(dialog, QStringLiteral("closedLine")), QStringList{"✓ Закрыт — передан заказчику"});
        press("agent-questions.next");
        answerShown();
        // After the last question the search for an open one wraps round to the first. This
        // answer's reload succeeds and brings the decision on "b".
        QTRY_COMPARE(position(), QStringLiteral("Вопрос 1 из 3 · закрыто 2"));
        // From "a", one step back wraps to "c" and the next reaches "b", whose line now quotes the
        // decision.
        press("agent-questions.prev");
        press("agent-questions.prev");
        QCOMPARE(questionTexts(dialog, QStringLiteral("closedLine")), QStringList{"✓ Закрыт: «Postgres»"});
        // Still three, so the foreign "x" was not added.
        QCOMPARE(dialog->state()->items().size(), 3);
        // From "b" forward through the closed "c" and round to "a", the only one still open.
        // Stepping by hand does visit closed questions.
        press("agent-questions.next");
        press("agent-questions.next");
        answerShown();
        // Closing the last open question ends the dialog by itself, with the number closed as the
        // result.
        QCOMPARE(testenv::await(std::move(showing)), std::optional<int>(3));
        // The callback follows the order of answering, not the order of the list.
        QCOMPARE(answered, (QStringList{"b", "c", "a"}));
    }

    void dialogOfOneAndDismissal()
    {
        // An empty list from the platform must not drop the dialog's own questions or the closed
        // count.
        _platform->replyJson("GET", "/api/projects/p1/prep/questions", 200, {{"items", Json::array()}});
        auto showing = showAgentQuestionsDialog({}, project(), {question("a", "Первый", twoOptions)}, QStringLiteral("Агент решил сам — проверьте"));
        QPointer<AgentQuestionsDialog> dialog;
        QTRY_VERIFY((dialog = _window->findChild<AgentQuestionsDialog *>()) && dialog->isVisible());
        // With a single question there is nowhere to move, so both arrows are disabled.
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("agent-questions.prev"))->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("agent-questions.next"))->isEnabled());
        QTest::mouseClick(dialog->card()->tiles()[0], Qt::LeftButton);
        buttonOf(dialog->card(), QStringLiteral("agent-question.answer"))->click();
        QCOMPARE(testenv::await(std::move(showing)), std::optional<int>(1));

        // Dismissed after closing one: 0; the close button reports the closed ones.
        for (bool dismiss : {true, false}) {
            auto again = showAgentQuestionsDialog({}, project(), {question("a", "Первый", twoOptions), question("b", "Второй", twoOptions)},
                                                  QStringLiteral("Агент ждёт ответа"));
            QTRY_VERIFY((dialog = _window->findChild<AgentQuestionsDialog *>()) && dialog->isVisible() && dialog->card());
            QTest::mouseClick(dialog->card()->tiles()[0], Qt::LeftButton);
            buttonOf(dialog->card(), QStringLiteral("agent-question.answer"))->click();
            // Waits until the answer has been counted; closing earlier would leave the close
            // button reporting 0 as well.
            QTRY_COMPARE(dialog->state()->closedCount(), 1);
            if (dismiss)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton *>(QStringLiteral("agent-questions.close"))->click();
            // Escape gives 0 although one question was closed, while the close button gives 1.
            QCOMPARE(testenv::await(std::move(again)), std::optional<int>(dismiss ? 0 : 1));
            // The old dialog must be gone before the next is opened, or the search by type could
            // find the wrong one.
            QTRY_VERIFY(!_window->findChild<AgentQuestionsDialog *>());
        }

        // Nothing to ask.
        auto empty = showAgentQuestionsDialog({}, project(), {}, QStringLiteral("Агент ждёт ответа"));
        // An empty list still opens the dialog, with a line saying so, and closing it gives 0.
        QTRY_VERIFY((dialog = _window->findChild<AgentQuestionsDialog *>()) && dialog->isVisible());
        QVERIFY(questionTexts(dialog).contains(QStringLiteral("Вопросов нет — агенту ничего не мешает.")));
        dialog->findChild<QPushButton *>(QStringLiteral("agent-questions.close"))->click();
        QCOMPARE(testenv::await(std::move(empty)), std::optional<int>(0));
    }
};

// The test class is declared in a .cpp file, so the moc output included below is needed to link
// it.
TRELK_TEST_MAIN(TestAgentQuestions)
#include "test_agent_questions.moc"

/*
 * Tests the cards that agents put above a chat: a planned automatic "continue", the offer to skip
 * the coding stage, and the notice that development stopped by itself. The first two are driven
 * through the AgentResume singleton and a fake platform that serves HTTP replies, the third
 * through a fake service that logs what the card asks of it. init() builds a new platform and
 * resets AgentResume before each test, so replies and continuations do not pass from one to the
 * next. Tests place a card in a host window and read it by object names.
 */
#include "services/agents/agent_resume.h"
#include "core/notifier.h"
#include "ui/agents/agent_continuation_card.h"
#include "ui/agents/agent_questions_dialog.h"
#include "ui/agents/auto_stop_card.h"
#include "ui/agents/skip_coding_card.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/navigator.h"

#include "../../services/agents/stored_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"
#include "navigator_host.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The fixed "now" of these tests, in UTC. init() makes it the clock of the continuations, and due
// times are counted from it.
const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00.000Z"), Qt::ISODateWithMs);

// Makes a continuation due inSeconds after the fixed start. An empty lane stands for the main
// agent. With express off there is no checkpoint, and such a continuation appears on its chat's
// card but not on the express one.
AgentContinuation continuation(const QString &chat, int inSeconds, const QString &lane = {}, bool express = true)
{
    AgentContinuation made;
    made.project = QStringLiteral("p1");
    made.chat = chat;
    made.lane = lane;
    made.agent = QStringLiteral("claude");
    made.at = start.addSecs(inSeconds);
    made.created = start;
    if (express)
        made.checkpoint = {{"version", 4}};
    return made;
}

// Keeps only labels that would be visible if the window were shown, so it also works on a window
// that was never opened, and a hidden card contributes no text.
QStringList texts(const QWidget *root, const QString &name)
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        if (label->isVisibleTo(root->window()))
            out << label->text();
    return out;
}

// A chat-wide column with the card on top, as the coding and express screens place it.
QWidget *hostFor(QWidget *card)
{
    // The window has no parent, so the caller must own it or hand it to a navigator. The layout
    // makes the card its child, and deleting the window deletes the card too.
    auto *window = new QWidget;
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(card);
    column->addStretch(1);
    return window;
}

using testshots::shoot;

// The coding service as the auto-stop card sees it, recording what the card asks of it.
class FakeStopService : public Notifier, public AutoStopControls {
public:
    // Tests change these fields directly, and that alone tells the card nothing. stopReport()
    // returns a copy, so a change reaches the card only when it reads the service again after
    // changedNow().
    std::optional<StopReport> report;
    bool running = false;
    QList<Json> open;
    bool chat = false;
    // Requests in the order they came. Tests compare the whole list, so an extra or repeated
    // request fails as well as a missing one.
    QStringList calls;

    void changedNow() { notifyChanged(); }
    // The fake is its own notifier, so changedNow() reaches whoever listens to changes().
    Notifier *changes() override { return this; }
    std::optional<StopReport> stopReport() const override { return report; }
    bool turnRunning() const override { return running; }
    QList<Json> openQuestions() const override { return open; }
    bool hasChatFor(const QString &epicId) const override { return chat && epicId == QLatin1String("E1"); }
    void dismissAutoNote() override { calls << QStringLiteral("dismiss"); }
    void retryStopped() override { calls << QStringLiteral("retry"); }
    void skipStopped() override { calls << QStringLiteral("skip"); }
    void openChatFor(const QString &epicId) override { calls << QStringLiteral("chat ") + epicId; }
    void answered(QString id) override { calls << QStringLiteral("answered ") + id; }
    // A QCoro task starts running as soon as it is called, so the entry is logged even before the
    // caller awaits it.
    QCoro::Task<void> loadDecided() override
    {
        calls << QStringLiteral("loadDecided");
        co_return;
    }
    QCoro::Task<void> loadFlow() override
    {
        calls << QStringLiteral("loadFlow");
        co_return;
    }
};

// A report on epic E1 with a fixed reason. Tests vary only the parts that change the card's look:
// the title, the message and the questions the agent decided itself.
StopReport stopReport(const QString &title, const QString &message, QList<Json> decided = {})
{
    return {QStringLiteral("E1"), title, QStringLiteral("два хода подряд агент не закрыл ни одной задачи"), message, std::move(decided)};
}

// Gives count lines of width characters with a break between them but none at the end: lines(10,
// 3) has 9 breaks and 39 characters.
QString lines(int count, int width)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString(width, QLatin1Char('x'));
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestAgentCards : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> _platform;

private Q_SLOTS:
    // The folders are isolated before anything touches the settings, so the tests do not write
    // into the real user's data.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
    }
    void init()
    {
        // The platform comes first because its address goes into the stored settings. AgentResume
        // is given the settings last, once they hold the address and the switch for automatic
        // continuation.
        _platform = std::make_unique<FakePlatform>();
        QVERIFY(storeOnly({{"server_url", _platform->baseUrl()}, {"user_id", "u1"}, {"token", "tok"}, {"auto_continue_limits", "1"}}));
        AgentResume::instance().reset();
        // A stopped clock makes the countdown exact: something due 45 s after start reads as 45 s
        // however slowly the test runs.
        AgentResume::instance().limits().clock = [] { return start; };
        AgentResume::instance().useSettings(AppSettings::instance());
    }
    // AgentResume is a singleton, so what a test scheduled has to be dropped here, before the
    // platform it was meant for is replaced.
    void cleanup() { AgentResume::instance().reset(); }

    void continuationCards()
    {
        AgentResume &resume = AgentResume::instance();
        // Scheduled out of order on purpose of the check below: the one due after 3725 s goes in
        // before the one due after 45 s, yet the card lists the 45 s one first.
        QVERIFY(resume.schedule(continuation(QStringLiteral("lane-chat"), 3725, QStringLiteral("api"))));
        QVERIFY(resume.schedule(continuation(QStringLiteral("main"), 45)));
        QVERIFY(resume.schedule(continuation(QStringLiteral("c1"), 125, {}, false)));

        // The express screen: the express ones, earliest first, with whose they are.
        std::unique_ptr<QWidget> express(hostFor(new AgentContinuationCard(QStringLiteral("p1"), std::nullopt, {})));
        LAYOUT_CHECK(express.get(), QSize(720, 300), QStringLiteral("express continuations"));
        shoot(express.get(), QStringLiteral("continuations-express"));
        // The text has at most two units. 3725 s is 1 h 2 min 5 s and loses its seconds, while 125
        // s on the chat card keeps them as 2 min 5 s.
        QCOMPARE(texts(express.get(), QStringLiteral("continuationTitle")),
                 (QStringList{"Через 45 с отправлю «Продолжай».", "Через 1 ч 2 мин отправлю «Продолжай»."}));
        QCOMPARE(texts(express.get(), QStringLiteral("continuationSubtitle")), (QStringList{"Главный агент", "Дорожка • api"}));

        // The coding screen: only its chat's card, without a subtitle.
        std::unique_ptr<QWidget> chat(hostFor(new AgentContinuationCard(QStringLiteral("p1"), QStringLiteral("c1"), {})));
        LAYOUT_CHECK(chat.get(), QSize(420, 200), QStringLiteral("chat continuation"));
        QCOMPARE(texts(chat.get(), QStringLiteral("continuationTitle")), QStringList{"Через 2 мин 5 с отправлю «Продолжай»."});
        QVERIFY(texts(chat.get(), QStringLiteral("continuationSubtitle")).isEmpty());

        // A paused project: every card says so instead of counting down.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDevelopmentPaused(QStringLiteral("p1"), true)));
        // These are the same card objects as before, so the pause has to reach cards that already
        // exist.
        QCOMPARE(texts(express.get(), QStringLiteral("continuationTitle")),
                 (QStringList{"Автопродолжение ждёт снятия паузы.", "Автопродолжение ждёт снятия паузы."}));
        QCOMPARE(texts(chat.get(), QStringLiteral("continuationTitle")), QStringList{"Автопродолжение ждёт снятия паузы."});

        // Cancelling from the card removes the continuation; the empty card shows nothing.
        QToolButton *cancel = chat->findChild<QToolButton *>(QStringLiteral("continuationCancel"));
        QVERIFY(cancel);
        QCOMPARE(cancel->toolTip(), QStringLiteral("Отменить автопродолжение"));
        cancel->click();
        // Polls, because the removal may finish after click() returns. The chat's continuation has
        // no lane, hence the empty second argument.
        QTRY_VERIFY(!resume.forChat(QStringLiteral("p1"), {}, QStringLiteral("c1")));
        auto *card = chat->findChild<AgentContinuationCard *>();
        QVERIFY(card->shown().isEmpty() && !card->isVisibleTo(chat.get()));
        // Cancelling in one chat must leave the two express continuations alone.
        QCOMPARE(express->findChild<AgentContinuationCard *>()->shown().size(), 2);
    }

    // An empty reply makes the check fail with status 500, and an empty text means that the card
    // stays hidden. The button column tells someone who may skip from someone who is only told who
    // decides.
    void skipCodingCheck_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("button");
        QTest::newRow("not available") << QByteArray(R"({"available":false,"can":true})") << "" << false;
        QTest::newRow("admin decides") << QByteArray(R"({"available":true,"can":false})")
                                       << "Код уже в проекте, документы собраны — «Кодинг» можно пропустить. Это решает "
                                          "администратор проекта."
                                       << false;
        QTest::newRow("can skip") << QByteArray(R"({"available":true,"can":true})")
                                  << "Код уже в проекте, документы собраны — «Кодинг» можно пропустить и сразу перейти к "
                                     "выкладке в инфраструктуре."
                                  << true;
        QTest::newRow("check fails") << QByteArray() << "" << false;
    }
    void skipCodingCheck()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QFETCH(bool, button);
        if (reply.isEmpty())
            _platform->reply("GET", "/api/projects/p1/skip-coding", 500, "down");
        else
            _platform->reply("GET", "/api/projects/p1/skip-coding", 200, reply);
        // The reply is registered before the card exists, because the test sends no request
        // itself: the card asks on its own.
        auto *card = new SkipCodingCard(QStringLiteral("p1"));
        std::unique_ptr<QWidget> window(hostFor(card));
        window->resize(720, 240);
        window->show();
        QVERIFY(_platform->waitForRequests("GET", "/api/projects/p1/skip-coding", 1));
        if (reply.isEmpty())
            QTRY_VERIFY(!card->check() && card->isHidden());
        else
            QTRY_VERIFY(card->check().has_value());
        // A successful check is not enough to show the card. With "available" false, check() has a
        // value and the card is still hidden.
        QCOMPARE(card->isVisibleTo(window.get()), !text.isEmpty());
        if (text.isEmpty())
            return;
        QCOMPARE(texts(window.get(), QStringLiteral("skipCodingText")), QStringList{text});
        QCOMPARE(card->findChild<BusyButton *>(QStringLiteral("skip-coding.open"))->isVisibleTo(window.get()), button);
        LAYOUT_CHECK(window.get(), QSize(720, 240), QStringLiteral("skip coding"));
        LAYOUT_CHECK(window.get(), QSize(420, 300), QStringLiteral("skip coding, narrow"));
        // The row's name becomes part of the file name, with spaces turned to hyphens: "can skip"
        // gives "skip-coding-can-skip".
        shoot(window.get(), QStringLiteral("skip-coding-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    void skipCoding()
    {
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        _platform->replyJson("GET", "/api/projects/p1/skip-coding", 200,
                             {{"available", true}, {"can", true}, {"target", {{"name", "Выкладка"}}}});
        // The refusal is served once, for the first POST; the next POST gets the success
        // registered below it. This lets one test go through a refusal and then a retry.
        _platform->replyOnce("POST", "/api/projects/p1/skip-coding", FakeReply::json(403, {{"detail", "Только администратор"}}));
        _platform->replyJson("POST", "/api/projects/p1/skip-coding", 200, {{"name", "Проверка"}, {"infra", true}});
        int done = 0;
        auto *card = new SkipCodingCard(QStringLiteral("p1"), [&] { ++done; });
        auto *page = hostFor(card);
        navigator.push(page);
        stack.resize(720, 400);
        stack.show();
        QTRY_VERIFY(card->isVisibleTo(&stack));
        // Opens the question from the card, checks its wording, then accepts or rejects it and
        // waits until it has gone. A check that fails in here leaves only the lambda, so the test
        // itself goes on.
        const auto confirm = [&](bool yes) {
            card->findChild<BusyButton *>(QStringLiteral("skip-coding.open"))->click();
            QDialog *dialog = nullptr;
            // The search is inside the polled expression, so it is repeated until the dialog
            // exists and is visible.
            QTRY_VERIFY((dialog = stack.window()->findChild<QDialog *>(QStringLiteral("skip-coding"))) && dialog->isVisible());
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Пропустить «Кодинг»?"));
            QVERIFY(card->confirmText().startsWith(
                QStringLiteral("Код уже в репозитории проекта, документы собраны. Проект перейдёт на этап «Выкладка» —")));
            if (yes)
                dialog->findChild<QPushButton *>(QStringLiteral("skip-coding.confirm"))->click();
            else
                dialog->reject();
            QTRY_VERIFY(!dialog->isVisible() || dialog->isHidden());
        };
        confirm(false);
        // Rejecting the dialog must not send the request.
        QCOMPARE(_platform->requestCount("POST", "/api/projects/p1/skip-coding"), 0);

        // A refusal shows the platform's text and the button works again.
        confirm(true);
        QTRY_COMPARE(card->error(), QStringLiteral("Только администратор"));
        QVERIFY(!card->busy() && card->findChild<BusyButton *>(QStringLiteral("skip-coding.open"))->isEnabled());
        QCOMPARE(texts(page, QStringLiteral("skipCodingError")), QStringList{"Только администратор"});

        confirm(true);
        QTRY_VERIFY(card->isHidden());
        // Two requests were sent, but the callback ran once: a refusal must not count as a
        // finished skip.
        QCOMPARE(done, 1);
        QCOMPARE(_platform->lastRequest("POST", "/api/projects/p1/skip-coding").body, QByteArray("{}"));
        QLabel *snack = stack.window()->findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(snack);
        // The stage name comes from the reply to the POST, "Проверка", and not from the "Выкладка"
        // that the earlier check announced.
        QCOMPARE(snack->text(), QStringLiteral("Проект на этапе «Проверка» — окружения заводятся"));
    }

    void autoStopIsLong_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("isLong");
        QTest::newRow("501 on one line") << QString(501, QLatin1Char('a')) << true;
        // Nine lines of 55 are 495 characters plus 8 breaks, 503 in all. Cutting to 500 takes
        // three characters off the last line and keeps the breaks, so the text sits on both limits
        // at once.
        const QString edge = lines(9, 55).left(500);
        QVERIFY(edge.size() == 500 && edge.count(QLatin1Char('\n')) == 8);
        QTest::newRow("500 with 8 breaks") << edge << false;
        // Only 39 characters, so the number of breaks alone makes this one long, just as the
        // length alone does for the 501 characters on one line.
        QTest::newRow("9 breaks") << lines(10, 3) << true;
    }
    void autoStopIsLong()
    {
        QFETCH(QString, message);
        QTEST(AutoStopCard::isLong(message), "isLong");
    }

    void autoStopCard()
    {
        // Declared before the window, so it is destroyed after it: the card holds a pointer to
        // this service while it lives.
        FakeStopService service;
        // No epic title, so the heading names just E1. The message has 720 characters and 19
        // breaks, over both limits, so the card offers to expand it.
        service.report = stopReport({}, QString(501, QLatin1Char('a')) + lines(20, 10));
        service.running = true;
        Project project;
        project.id = QStringLiteral("p1");
        auto *card = new AutoStopCard(project, &service, *service.report);
        std::unique_ptr<QWidget> window(hostFor(card));
        LAYOUT_CHECK(window.get(), QSize(720, 640), QStringLiteral("auto-stop card"));
        LAYOUT_CHECK(window.get(), QSize(420, 720), QStringLiteral("auto-stop card, narrow"));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("autoStopTitle"))->text(),
                 QStringLiteral("Разработка остановилась на E1: два хода подряд агент не закрыл ни одной задачи"));
        // No questions: no question row; no chat: no chat button; a turn runs: continue and skip are off.
        QVERIFY(!card->button(QStringLiteral("coding.auto.questions"))->isVisibleTo(card));
        QVERIFY(!card->button(QStringLiteral("coding.auto.decisions"))->isVisibleTo(card));
        QVERIFY(!card->button(QStringLiteral("coding.auto.open-chat"))->isVisibleTo(card));
        QVERIFY(!card->button(QStringLiteral("coding.auto.continue"))->isEnabled());
        QVERIFY(!card->button(QStringLiteral("coding.auto.skip"))->isEnabled());

        // The long message: 8 lines until expanded.
        auto *message = card->findChild<QPlainTextEdit *>(QStringLiteral("autoStopMessage"));
        const int collapsed = message->height();
        QPushButton *details = card->button(QStringLiteral("coding.auto.details"));
        QCOMPARE(details->text(), QStringLiteral("Показать целиком"));
        // Room for fewer than nine lines, with 12 px allowed on top for what surrounds the text.
        QVERIFY(collapsed < 9 * message->fontMetrics().lineSpacing() + 12);
        details->click();
        QCOMPARE(details->text(), QStringLiteral("Свернуть"));
        // The message has 20 lines even before wrapping, so opening it from 8 reveals at least 12
        // more. The check asks for growth of more than ten.
        QVERIFY(message->height() > collapsed + 10 * message->fontMetrics().lineSpacing());
        LAYOUT_CHECK(window.get(), QSize(720, 900), QStringLiteral("auto-stop card, expanded"));
        shoot(window.get(), QStringLiteral("auto-stop-expanded"));
        details->click();
        QCOMPARE(message->height(), collapsed);

        // The service changes: questions and decisions appear, the turn ends, the epic has a chat.
        service.open = {Json{{"id", "q1"}, {"summary", "Где?"}}, Json{{"id", "q2"}, {"summary", "Как?"}}};
        // This changes the service's report, not the one given to the card when it was built. The
        // decisions button can count it only if the card asks the service again.
        service.report->decided = {Json{{"id", "d1"}, {"summary", "Решил сам"}}};
        service.running = false;
        service.chat = true;
        service.changedNow();
        // Read straight after changedNow() with no wait, so the card has to update itself within
        // the notification.
        QCOMPARE(card->button(QStringLiteral("coding.auto.questions"))->text(), QStringLiteral("Ответить на вопросы агента (2)"));
        QCOMPARE(card->button(QStringLiteral("coding.auto.decisions"))->text(), QStringLiteral("Проверить решения агента (1)"));
        QVERIFY(card->button(QStringLiteral("coding.auto.open-chat"))->isVisibleTo(card));
        LAYOUT_CHECK(window.get(), QSize(420, 720), QStringLiteral("auto-stop card with questions"));
        shoot(window.get(), QStringLiteral("auto-stop-questions"));
        // click() on a disabled button does nothing, so "retry" and "skip" also prove that the end
        // of the turn enabled both. Where button() finds no push button of that name, the loop
        // looks for a tool button instead.
        for (const char *action : {"coding.auto.continue", "coding.auto.skip", "coding.auto.open-chat", "coding.auto.hide-note"}) {
            if (QPushButton *button = card->button(QLatin1String(action)))
                button->click();
            else
                card->findChild<QToolButton *>(QLatin1String(action))->click();
        }
        // The full list also shows that building, expanding and refreshing the card asked nothing
        // of the service.
        QCOMPARE(service.calls, (QStringList{"retry", "skip", "chat E1", "dismiss"}));
    }

    void autoStopQuestions()
    {
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        FakeStopService service;
        // With an empty message the card makes no message field at all, and the title given here
        // appears in quotes after the epic's id.
        service.report = stopReport(QStringLiteral("Вход"), QString(), {Json{{"id", "d1"}, {"summary", "Решил сам"}}});
        Project project;
        project.id = QStringLiteral("p1");
        auto *card = new AutoStopCard(project, &service, *service.report);
        navigator.push(hostFor(card));
        stack.resize(720, 600);
        stack.show();
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("autoStopTitle"))->text(),
                 QStringLiteral("Разработка остановилась на E1 «Вход»: два хода подряд агент не закрыл ни одной задачи"));
        QVERIFY(!card->findChild<QPlainTextEdit *>(QStringLiteral("autoStopMessage")));
        card->button(QStringLiteral("coding.auto.decisions"))->click();
        // A QPointer turns null if the dialog is deleted, so it does not dangle when closing
        // destroys the dialog.
        QPointer<AgentQuestionsDialog> dialog;
        QTRY_VERIFY((dialog = stack.window()->findChild<AgentQuestionsDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Агент решил сам — проверьте"));
        dialog->reject();
        // The dialog closed: the service reloads its decided questions and its flow.
        QTRY_COMPARE(service.calls, (QStringList{"loadDecided", "loadFlow"}));
    }
};

TRELK_TEST_MAIN(TestAgentCards)
#include "test_agent_cards.moc"

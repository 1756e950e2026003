/*
 * Checks when the critic dialog loads its document, how overlapping events, polls and actions
 * share those loads, and what the dialog shows and returns. The fake server answers the requests,
 * and the number of GETs on the document's path is the main measure. Timer tests move a test clock
 * by hand, while slow replies are delayed by the server. Some tests use the state alone; others
 * hand it to a dialog, or open the dialog through showCritic() and await its result after closing.
 */
#include "core/app_settings.h"
#include "core/poller.h"
#include "services/platform_client/project_sockets.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/critic/critic_dialog.h"
#include "ui/critic/critic_dialog_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString dialogPath = QStringLiteral("/api/projects/p1/critic/documents/d1");

Json dialogDetail(const char *text)
{
    return json::parse(QByteArray(text)).value_or(Json::object());
}

// Fills nearly every block of the header for look(): a failed check beside an older review, a
// stale version and the lists. It holds no proposal, which focusOnce() relies on for its missing
// anchor.
const char *const richDetail = R"({"document": {"type": "brief", "title": "Бриф магазина", "version": 3, "stage_title": "Бриф"},
  "review": {"id": "r1", "score": 6, "verdict": "Есть пробелы", "summary": "Бриф в целом понятен, но оплата описана не до конца.",
             "subject_version": 2, "stale": true, "finished_at": "2026-12-17T10:05:00Z", "auto": true, "model": "m-1", "prompt_version": 4,
             "counts": {"stop": 1, "problem": 2, "advice": 1}, "pending": 3, "repeat": true, "new": 1,
             "good": ["Цели ясны", "Роли описаны"], "drift": "Добавлен раздел о доставке, которого не просили.",
             "keep_top3": ["Каталог", "Корзина", "Оплата"], "not_checked": ["Юридические тексты"]},
  "failed": {"error": "Модель не ответила...", "at": "2026-12-16T09:00:00Z"},
  "rounds": {"used": 1, "max": 3}, "can_edit": true})";

QStringList dialogTexts(QWidget *root)
{
    QStringList texts;
    // isVisibleTo() asks whether a label would be visible if the root were shown, so this also
    // works on a dialog that is not on screen yet, and labels in hidden blocks are left out.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace

class TestCriticDialog : public QObject {
    Q_OBJECT

    FakePlatform _platform;

    int loads() const { return _platform.requestCount("GET", dialogPath); }

    // A state whose first load is in.
    std::unique_ptr<CriticDialogState> opened(const Json &detail, bool canEdit = true, const QString &focus = {})
    {
        _platform.replyJson("GET", dialogPath, 200, detail);
        auto state = std::make_unique<CriticDialogState>("p1", "d1", canEdit, focus);
        // Counted before open(), so the wait below needs a request made by this state.
        const int before = loads();
        state->open();
        // open() returns nothing to await, so the event loop runs until the detail is in. After 10
        // seconds without one the result is null, and the caller's check fails.
        if (!QTest::qWaitFor([&] { return state->detail().has_value() && loads() > before; }, 10000))
            return nullptr;
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        applyTrelkTheme(false);
    }

    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
    }

    // A burst gives one load 300 ms after its last event; other documents and types give none.
    void eventsAreDebounced()
    {
        // Declared before the state, so it is in place when the state opens and is destroyed after
        // it.
        Poller::TestClock clock;
        std::unique_ptr<CriticDialogState> state = opened(dialogDetail(R"({"review": {"id": "r1"}})"));
        QVERIFY(state);
        const Json mine{{"document_id", "d1"}};
        const int first = loads();
        // Events come at 0, 100 and 200 ms and the loop ends at 300, when the first event's delay
        // is already over. Each event restarts the wait, so the load is due at 200 + 300 = 500 ms:
        // 499 gives none, and one more millisecond gives it.
        for (int i = 0; i < 3; ++i) {
            state->_onEvent("critic.updated", mine);
            clock.advance(100ms);
        }
        clock.advance(199ms);
        // Work already queued gets its turn before the count is read; otherwise a load started too
        // early could be missed.
        testenv::queuedRun();
        QCOMPARE(loads(), first);
        clock.advance(1ms);
        QTRY_COMPARE(loads(), first + 1);
        state->_onEvent("critic.updated", Json{{"document_id", "d2"}});
        state->_onEvent("critic.other", mine);
        // An id of the wrong JSON type must be ignored like a foreign document, not converted. The
        // 1000 ms after it are well past the 300 ms delay.
        state->_onEvent("critic.updated", Json{{"document_id", 1}});
        clock.advance(1000ms);
        testenv::queuedRun();
        QCOMPARE(loads(), first + 1);

        // The project's event stream reaches it.
        QVERIFY(_platform.waitForWsClients(1));
        // The push below goes to a room, so the test waits until the client has sent a message,
        // not merely until it has connected.
        QTRY_VERIFY(!_platform.wsMessages().isEmpty());
        _platform.wsPushToRoom("project:p1", Json{{"type", "critic.updated"}, {"payload", {{"document_id", "d1"}}}});
        // The event arrives over a real socket at an unknown moment, while the debounce runs on
        // the test clock. Each try therefore moves the clock another 300 ms, until a try after the
        // arrival sets off the load.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(300ms);
                                     return loads() == first + 2;
                                 }()),
                                 5000);
        // Closed: no subscription, no timer.
        state->_onEvent("critic.updated", mine);
        // Closed with an event still waiting: its load must not come, although the clock moves
        // well past the delay.
        state->close();
        clock.advance(1000ms);
        testenv::queuedRun();
        QCOMPARE(loads(), first + 2);
        QTRY_COMPARE(_platform.connectedWsClients(), 0);
    }

    // An event while an action runs gives no load of its own; the action's reload follows.
    void eventDuringAction()
    {
        Poller::TestClock clock;
        std::unique_ptr<CriticDialogState> state = opened(dialogDetail(R"({"can_edit": true})"));
        QVERIFY(state);
        // The slow answer keeps the action running while the event's 300 ms pass on the test
        // clock.
        _platform.reply("POST", dialogPath + "/review", FakeReply::json(200, Json::object()).withDelay(300));
        const int first = loads();
        auto acting = state->_next();
        // The event must fall inside the action, so the test first waits until the state reports
        // it as running.
        QTRY_COMPARE(state->busy(), QString("next"));
        state->_onEvent("critic.updated", Json{{"document_id", "d1"}});
        clock.advance(300ms);
        QVERIFY(testenv::awaitVoid(std::move(acting)));
        // One load for both: the action's closing reload already brings what the event announced.
        QCOMPARE(loads(), first + 1);
        QVERIFY(state->changed());
        QVERIFY(state->busy().isEmpty());
        // Without a review the next step is a check, sent as an ordinary one with "force" false.
        QCOMPARE(json::dump(_platform.lastRequest("POST", dialogPath + "/review").json()), QByteArray(R"({"force":false})"));
    }

    void pollOnlyWhileWorking()
    {
        Poller::TestClock clock;
        std::unique_ptr<CriticDialogState> state = opened(dialogDetail(R"({"review": {"id": "r1", "pending": 1}})"));
        QVERIFY(state);
        const int first = loads();
        // Three poll intervals of 5 s pass without a load, because a review waiting for decisions
        // is not work in progress on the server.
        clock.advance(15s);
        testenv::queuedRun();
        QCOMPARE(loads(), first);

        _platform.replyJson("GET", dialogPath, 200, dialogDetail(R"({"running": {"kind": "full"}})"));
        QVERIFY(testenv::awaitVoid(state->_load()));
        QVERIFY(state->detail()->working());
        // Counted after the load that brought the running check, so the numbers below cover the
        // polls and the action's reload.
        const int working = loads();
        clock.advance(5s);
        QTRY_COMPARE(loads(), working + 1);
        // While an action runs the poll waits.
        _platform.reply("POST", dialogPath + "/review", FakeReply::json(200, Json::object()).withDelay(400));
        // _run() gets its own slow request, so that an action is in flight while the detail still
        // reports a running check and polling would otherwise be due.
        auto running = state->_run("full", []() -> QCoro::Task<void> {
            auto reviewing = TrelkApi::criticReview("p1", "d1", true);
            co_await std::move(reviewing);
        });
        clock.advance(5s);
        testenv::queuedRun();
        QCOMPARE(loads(), working + 1);
        QVERIFY(testenv::awaitVoid(std::move(running)));
        // The skipped poll is not made up for: after the poll's one load, the action's reload is
        // the second and last.
        QCOMPARE(loads(), working + 2);
    }

    // A reply yields only to a newer one already shown, also when it failed.
    void loadsAnsweredOutOfOrder_data()
    {
        QTest::addColumn<int>("olderStatus");
        QTest::newRow("older succeeds late") << 200;
        QTest::newRow("older fails late") << 500;
    }
    void loadsAnsweredOutOfOrder()
    {
        QFETCH(int, olderStatus);
        std::unique_ptr<CriticDialogState> state = opened(dialogDetail(R"({"document": {"title": "v0"}})"));
        QVERIFY(state);
        // One-time replies go out in the order of the requests: the older load gets v1, or the
        // failure, after 400 ms, and the newer one gets v2 at once.
        _platform.replyOnce("GET", dialogPath, FakeReply::json(olderStatus, dialogDetail(R"({"document": {"title": "v1"}})")).withDelay(400));
        _platform.replyOnce("GET", dialogPath, FakeReply::json(200, dialogDetail(R"({"document": {"title": "v2"}})")));
        auto older = state->_load();
        // Two requests are the one from opened() and the older load. Waiting for both makes sure
        // that the older load has taken the slow reply before the newer one is sent.
        QVERIFY(_platform.waitForRequests("GET", dialogPath, 2));
        auto newer = state->_load();
        QVERIFY(testenv::awaitVoid(std::move(newer)));
        QCOMPARE(state->detail()->document.title, QString("v2"));
        QVERIFY(testenv::awaitVoid(std::move(older)));
        QCOMPARE(state->detail()->document.title, QString("v2"));
        // In the 500 row the late failure must not put an error over the newer content.
        QVERIFY(!state->loadError());

        // Before any detail, a failure shows with its retry; a later success replaces it.
        _platform.replyJson("GET", dialogPath, 503, Json{{"detail", "нет"}});
        CriticDialogState fresh("p1", "d1", true, {});
        QVERIFY(testenv::awaitVoid(fresh._load()));
        QVERIFY(fresh.loadError() && !fresh.detail());
        // A newer reply shown first: a slow failure of an older load after it is dropped.
        _platform.replyOnce("GET", dialogPath, FakeReply::json(500, Json::object()).withDelay(300));
        _platform.replyJson("GET", dialogPath, 200, dialogDetail(R"({"document": {"title": "ok"}})"));
        auto slowFailure = fresh._load();
        QVERIFY(testenv::awaitVoid(fresh._load()));
        QVERIFY(testenv::awaitVoid(std::move(slowFailure)));
        QCOMPARE(fresh.detail()->document.title, QString("ok"));
        // The 503 above had left an error here. Its absence shows both that the success cleared it
        // and that the slow 500 did not bring one back.
        QVERIFY(!fresh.loadError());
    }

    // The focus scrolls once, after the first load; a block that is not shown is not scrolled to.
    void focusOnce()
    {
        _platform.replyJson("GET", dialogPath, 200, dialogDetail(richDetail));
        auto *state = new CriticDialogState("p1", "d1", true, "findings");
        CriticDialog dialog(state);
        // The spy is connected before open(), so the signal of the first load cannot be missed.
        QSignalSpy wanted(state, &CriticDialogState::scrollWanted);
        dialog.resize(920, 480);
        dialog.show();
        state->open();
        QTRY_COMPARE(wanted.size(), 1);
        QCOMPARE(wanted[0][0].toString(), QString("findings"));
        QVERIFY(dialog.findingsAnchor());
        // A second load with the same focus must leave the count at 1, so a refresh does not pull
        // the reader back to the block.
        QVERIFY(testenv::awaitVoid(state->_load()));
        QCOMPARE(wanted.size(), 1);
        QVERIFY(!dialog.proposalAnchor());
        dialog.close();
    }

    // Any way of closing gives true once an action succeeded; a failed action alone gives false. Closed
    // while the action runs, the result is what the action ends with.
    void resultAfterActions_data()
    {
        QTest::addColumn<int>("status"); // of the action; 0: no action
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("whileRunning");
        QTest::addColumn<bool>("result");
        QTest::newRow("Escape after a success") << 200 << true << false << true;
        QTest::newRow("Готово after a success") << 200 << false << false << true;
        QTest::newRow("Готово after a failure") << 500 << false << false << false;
        QTest::newRow("Escape, nothing done") << 0 << true << false << false;
        QTest::newRow("Готово while it runs, then a success") << 200 << false << true << true;
        QTest::newRow("Escape while it runs, then a success") << 200 << true << true << true;
        QTest::newRow("Escape while it runs, then a failure") << 500 << true << true << false;
    }
    void resultAfterActions()
    {
        QFETCH(int, status);
        QFETCH(bool, escape);
        QFETCH(bool, whileRunning);
        QFETCH(bool, result);
        _platform.replyJson("GET", dialogPath, 200, dialogDetail(R"({"can_edit": true})"));
        // The delay is used just for the rows that close the dialog while the action is still
        // running.
        _platform.reply("POST", dialogPath + "/review", FakeReply::json(status, Json{{"detail", "Критик занят"}}).withDelay(whileRunning ? 300 : 0));
        QStackedWidget stack;
        Navigator navigator(&stack);
        stack.resize(1280, 720);
        stack.show();
        // Called with the caller's right set to false, while the detail says "can_edit": true. The
        // task stays pending until the dialog is closed and gives its result at the end.
        auto showing = showCritic(&navigator, "p1", "d1", false);
        CriticDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = stack.window()->findChild<CriticDialog *>(QStringLiteral("critic"))) && dialog->isVisible());
        QCOMPARE(dialog->size(), QSize(920, 480));
        QPushButton *next = nullptr;
        // The server's right counts over the caller's.
        QTRY_VERIFY((next = dialog->findChild<QPushButton *>(QStringLiteral("critic.next.review"))));
        if (status != 0) {
            next->click();
            // The request has to reach the server before the dialog closes; this is what puts the
            // close in the middle of the action in the "while it runs" rows.
            QVERIFY(_platform.waitForRequests("POST", dialogPath + "/review", 1));
            // In the other rows the action is allowed to finish first, and its error is checked
            // while the dialog is still open.
            if (!whileRunning) {
                QTRY_VERIFY(dialog->state()->busy().isEmpty());
                QCOMPARE(bool(dialog->state()->actionError()), status != 200);
            }
        }
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->findChild<QPushButton *>(QStringLiteral("critic.done"))->click();
        // For the rows closed early the result waits for the action's reply: 200 gives true, 500
        // gives false, though the dialog was already told to close.
        QCOMPARE(testenv::await(std::move(showing)), std::optional<bool>(result));
    }

    // The server's edit flag false hides the editing actions even when the caller passed true.
    void editRight_data()
    {
        QTest::addColumn<QByteArray>("flag"); // the detail's "can_edit"
        QTest::addColumn<bool>("caller");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("full");
        QTest::newRow("server false, review") << QByteArray("false") << true << "review" << false << false;
        QTest::newRow("server false, check") << QByteArray("false") << true << "check" << false << false;
        // Deciding and viewing a proposal need no edit right, so their buttons remain when the
        // server says false; the full review goes in each row without the right.
        QTest::newRow("server false, decide") << QByteArray("false") << true << "decide" << true << false;
        QTest::newRow("server false, proposal") << QByteArray("false") << true << "proposal" << true << false;
        // JSON null counts as no flag, and then the caller's value decides. With a real true or
        // false from the server the caller's value has no effect, as the rows around show.
        QTest::newRow("no flag, caller false") << QByteArray("null") << false << "review" << false << false;
        QTest::newRow("no flag, caller true") << QByteArray("null") << true << "check" << true << true;
        QTest::newRow("server true, caller false") << QByteArray("true") << false << "review" << true << true;
    }
    void editRight()
    {
        QFETCH(QByteArray, flag);
        QFETCH(bool, caller);
        QFETCH(QString, next);
        QFETCH(bool, button);
        QFETCH(bool, full);
        Json detail = dialogDetail(R"({"review": {"id": "r1", "pending": 1}})");
        // The explicit step takes precedence over the one that the pending finding would lead to,
        // so each row can test its own button.
        detail["next"] = Json{{"action", next.toStdString()}};
        detail["can_edit"] = *json::parse(flag);
        std::unique_ptr<CriticDialogState> state = opened(detail, caller);
        QVERIFY(state);
        // release() hands the state over to the dialog, so the unique_ptr no longer deletes it.
        CriticDialogState *shown = state.release();
        CriticDialog dialog(shown);
        QCOMPARE(bool(dialog.findChild<QPushButton *>("critic.next." + next)), button);
        bool hasFull = false;
        for (QPushButton *pushed : dialog.findChildren<QPushButton *>())
            hasFull = hasFull || pushed->text() == QStringLiteral("Полная проверка заново");
        QCOMPARE(hasFull, full);
        // Refreshing and closing have to be possible whatever the right and the step.
        for (const char *always : {"critic.refresh", "critic.done"})
            QVERIFY(dialog.findChild<QPushButton *>(QString::fromLatin1(always)));
    }

    void texts()
    {
        // An empty message gets a built-in opening sentence; a message from the server, as in the
        // next check, gets a capital letter and a full stop: "лимит раундов" becomes "Лимит
        // раундов." The blank line and the question follow.
        QCOMPARE(CriticDialogState::limitText({}),
                 QString("Раунды правок с ИИ исчерпаны.\n\nОбычно дальше полезнее править вручную или уточнить у заказчика. Продолжить и запросить у ИИ "
                         "ещё одну правку?"));
        QVERIFY(CriticDialogState::limitText("лимит раундов").startsWith("Лимит раундов.\n\n"));
        // Capitalising has to cope with an empty string, which has no first letter.
        QCOMPARE(CriticDialogState::_capital(""), QString());
        QCOMPARE(CriticDialogState::_stamp(std::nullopt), QString());
        // Day and month come first and are padded to two digits, so 4 March at 5:06 gives
        // "04.03.2026 05:06". A missing time gives an empty text.
        QCOMPARE(CriticDialogState::_stamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6))), QString("04.03.2026 05:06"));
    }

    // The header shows the whole review; the layout holds at the dialog's sizes in both themes.
    void look()
    {
        std::unique_ptr<CriticDialogState> state = opened(dialogDetail(richDetail));
        QVERIFY(state);
        CriticDialog dialog(state.release());
        // Read before the dialog is shown, which dialogTexts() allows for.
        const QStringList texts = dialogTexts(&dialog);
        for (const char *line : {"Критик · Бриф магазина", "Бриф · редакция 3", "ждут решения: 3", "Раунд 1 из 3", "стоп-факторы: 1 · проблемы: 2 · советы: 1",
                                 "Повторная проверка: новых замечаний — 1", "Оценка относится к редакции 2: бриф с тех пор изменился.", "Что получилось",
                                 "• Цели ясны", "Дрейф от цели", "Если оставить три функции", "• Оплата", "Что не проверено", "• Юридические тексты",
                                 "Что дальше", "Ждут решения: 3."})
            QVERIFY2(texts.contains(QString::fromUtf8(line)), line);
        // The time in the middle of the line is left out of the check; its beginning and end are
        // fixed. The error's trailing dots are gone before the bracket.
        QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [](const QString &text) {
            return text.startsWith("Проверка сорвалась: Модель не ответила (") && text.endsWith("). Прежняя оценка и замечания остались.");
        }));
        auto *stamp = dialog.findChild<QLabel *>("critic.stamp");
        // "auto" gives the words that the critic looked by itself, and the model and prompt
        // version follow. Here too the time after the first word is left open.
        QVERIFY(stamp && stamp->text().startsWith("проверено ") && stamp->text().endsWith(" · критик посмотрел сам · модель m-1 · промпт v4"));
        LAYOUT_CHECK(&dialog, QSize(920, 480), QStringLiteral("critic dialog"));
        // The same content has to fit at about half the width, where long lines must wrap.
        LAYOUT_CHECK(&dialog, QSize(480, 360), QStringLiteral("critic dialog, narrow"));
        dialog.resize(920, 600);
        dialog.show();
        testshots::shoot(&dialog, QStringLiteral("critic-dialog"));
    }
};

TRELK_TEST_MAIN(TestCriticDialog)
#include "test_critic_dialog.moc"

/*
 * Runs the review widgets against one shared FakePlatform, which answers requests with replies set
 * by each test and records what was asked. Panel tests turn a run from runWith() into a panel
 * state through inputs(), then compare buttons and texts; the policy tests start from a platform
 * reply instead. An acceptance is observed through an Accepted record that inputs() wires in as a
 * callback, with answering() taking the place of the two dialogs. A reply has to be registered
 * before the load that uses it starts, and loads can start in a constructor. Since a load is busy
 * from its start, tests wait for busy to end before reading its result.
 */
#include "core/app_settings.h"
#include "ui/common/app_style.h"
#include "ui/common/wrap_combo_box.h"
#include "ui/critic/independent_review_panel.h"
#include "ui/critic/independent_review_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Both routes contain the project id "p1", which has to match the id passed in inputs() and to
// CodeReviewPolicyControl, or the replies and request counts would refer to a route nobody asks
// for.
const QString latestRoute = QStringLiteral("/api/projects/p1/code-review/latest");
const QString policyRoute = QStringLiteral("/api/projects/p1/code-review");

// Text that does not parse becomes a null Json instead of failing here, so a typo in a data row
// shows up later as a wrong title, mode or text.
Json runJson(const QByteArray &text) { return json::parse(text).value_or(Json()); }

// A run in `state` whose checks exited with `codes` ("-" for no "checks" at all).
Json runWith(const QString &state, const QString &codes)
{
    // The id 9 is what acceptance() looks for in the accepted run, and the first eight characters
    // of head_sha, "01234567", are what the subtitles show.
    Json run{{"id", 9}, {"state", state.toStdString()}, {"head_sha", "0123456789abcdef"}};
    Json result{{"summary", "Итог проверки"}};
    // "-" leaves the "checks" key out, while "" still writes it as an empty array; buttons() has a
    // row for each.
    if (codes != QLatin1String("-")) {
        Json checks = Json::array();
        // Skipping empty parts is what makes "" give no checks. Otherwise it would split into one
        // empty part, toInt() would turn that into 0, and the row for empty checks would get a
        // check that passed. "0,125" gives two checks, with exit codes 0 and 125.
        for (const QString &code : codes.split(QLatin1Char(','), Qt::SkipEmptyParts))
            checks.push_back(Json{{"task", "TASK-1"}, {"exit_code", code.toInt()}, {"log", "bash scripts/verify.sh TASK-1 · код 0 · проверок 2\n"}});
        result["checks"] = checks;
    }
    run["result"] = result;
    return run;
}

// What the accept callback received. The callback keeps a plain pointer to this record, so it has
// to outlive the panel state that may call it; calls tells "never called" from "called with empty
// texts".
struct Accepted {
    int calls = 0;
    Json run;
    QString note;
    QString reason;
};

} // namespace

// The independent review panel, its acceptance questions and the code-review policy control.
class TestIndependentReviewPanel : public QObject {
    Q_OBJECT

    FakePlatform _platform;

    // Inputs for project p1 and epic e1. With std::nullopt for the run the state loads the latest
    // one itself; with a run it asks nothing. Leaving `accepted` null gives a state with no
    // acceptance callback, which hides both decision buttons.
    IndependentReviewPanelState::Inputs inputs(std::optional<Json> run, const QString &mode = QStringLiteral("required"), bool canOverride = true,
                                               Accepted *accepted = nullptr)
    {
        // The values are matched by position, so this list has to follow the order of the fields
        // in Inputs.
        IndependentReviewPanelState::Inputs given{QStringLiteral("p1"), QStringLiteral("epic"), QStringLiteral("e1"), mode, std::move(run),
                                                  canOverride, {}};
        // The captured pointer lives in the lambda object, not in the coroutine frame. That holds
        // here because the body never suspends; with a co_await before the last use of `accepted`,
        // the lambda object would have to stay alive until the coroutine resumed.
        if (accepted)
            given.onAccept = [accepted](Json run, QString note, QString reason) -> QCoro::Task<void> {
                ++accepted->calls;
                accepted->run = std::move(run);
                accepted->note = std::move(note);
                accepted->reason = std::move(reason);
                co_return;
            };
        return given;
    }

    // Dialogs that answer at once, without a window: the first gives the note, the second the
    // override reason, and std::nullopt means the user cancelled. Both add to the same counter, so
    // a test can tell how many questions were put.
    static IndependentReviewPanelState::Dialogs answering(std::optional<QString> note, std::optional<QString> reason, int *asked = nullptr)
    {
        return {[note, asked]() -> QCoro::Task<std::optional<QString>> {
                    if (asked)
                        ++*asked;
                    co_return note;
                },
                [reason, asked]() -> QCoro::Task<std::optional<QString>> {
                    if (asked)
                        ++*asked;
                    co_return reason;
                }};
    }

private Q_SLOTS:
    // If signing in fails, QVERIFY fails initTestCase() and Qt Test runs none of the test
    // functions.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        applyTrelkTheme(false);
    }

    // Qt Test calls this before each test function and again before each data row. The checks for
    // exactly 0 or 1 requests depend on it, because _platform is shared by the whole class.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
    }

    // In these rows plain acceptance shows for "pass" under "required". The override shows for
    // "changes_requested" or "not_verified" under "required", when the user has the right and
    // there is at least one check and all of them exited with 0.
    void buttons_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("codes"); // the checks' exit codes, "-" for no checks
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("canOverride");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("decision");
        QTest::newRow("pass, required") << "pass" << "0" << "required" << true << true << false;
        QTest::newRow("pass, advisory") << "pass" << "0" << "advisory" << true << false << false;
        QTest::newRow("changes, all checks 0") << "changes_requested" << "0,0" << "required" << true << false << true;
        QTest::newRow("not verified, all checks 0") << "not_verified" << "0" << "required" << true << false << true;
        QTest::newRow("changes, without the right") << "changes_requested" << "0" << "required" << false << false << false;
        // One nonzero exit code is enough to hide the override, even beside a check that passed.
        QTest::newRow("changes, one check 125") << "changes_requested" << "0,125" << "required" << true << false << false;
        QTest::newRow("changes, one check 1") << "changes_requested" << "1" << "required" << true << false << false;
        QTest::newRow("changes, no checks") << "changes_requested" << "-" << "required" << true << false << false;
        QTest::newRow("changes, empty checks") << "changes_requested" << "" << "required" << true << false << false;
        QTest::newRow("changes, advisory") << "changes_requested" << "0" << "advisory" << true << false << false;
        QTest::newRow("stale") << "stale" << "0" << "required" << true << false << false;
        QTest::newRow("running") << "running" << "0" << "required" << true << false << false;
    }
    void buttons()
    {
        QFETCH(QString, state);
        QFETCH(QString, codes);
        QFETCH(QString, mode);
        QFETCH(bool, canOverride);
        QFETCH(bool, manual);
        QFETCH(bool, decision);
        Accepted accepted;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // The dialogs are left empty because this test never clicks either button.
        auto *panel = new IndependentReviewPanel(new IndependentReviewPanelState(inputs(runWith(state, codes), mode, canOverride, &accepted), {}), &window);
        column->addWidget(panel);
        column->addStretch(1);
        panel->setExpanded(true);
        window.resize(420, 600);
        window.show();
        // isVisibleTo() looks at whether the button or a parent below the window was hidden, so
        // the result does not depend on the window system having mapped the window yet. The panel
        // is expanded first because a collapsed parent could hide the button as well.
        QCOMPARE(panel->acceptButton()->isVisibleTo(&window), manual);
        QCOMPARE(panel->overrideButton()->isVisibleTo(&window), decision);
        // Without an acceptance to give, neither shows.
        IndependentReviewPanelState bare(inputs(runWith(state, codes), mode, canOverride), {});
        // This matters in the rows where a button was just visible, such as "pass, required": the
        // run, mode and right are the same, and only the callback is gone.
        QVERIFY(!bare.manualAcceptShown() && !bare.overrideShown());
        // A run given by the host is shown without asking the platform: a load is busy from its start.
        QVERIFY(!panel->state()->busy());
        QCOMPARE(_platform.requestCount("GET", latestRoute), 0);
    }

    // The title ends in the mode's label, or in the raw key if it is unknown, as with "strict".
    // The subtitle joins the state's label to the first eight characters of the commit id.
    void subtitles_data()
    {
        // Values for this column are wrapped in QByteArray explicitly, because Qt Test stores a
        // bare string literal as a QString, which would not match the column's type.
        QTest::addColumn<QByteArray>("run"); // "" for none
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("no run yet") << QByteArray() << "advisory" << "Независимый критик · Рекомендации" << "Проверки ещё не было";
        QTest::newRow("a full commit id") << QByteArray(R"({"state": "pass", "head_sha": "0123456789abcdef"})") << "required"
                                          << "Независимый критик · Обязательная проверка" << "Критик не нашёл препятствий · 01234567";
        // Seven characters are one short of the eight shown, so the id and its separator are
        // dropped altogether; the next row has exactly eight and keeps them.
        QTest::newRow("seven characters") << QByteArray(R"({"state": "changes_requested", "head_sha": "0123456"})") << "required"
                                          << "Независимый критик · Обязательная проверка" << "Нужна доработка";
        QTest::newRow("unknown keys") << QByteArray(R"({"state": "queued", "head_sha": "01234567"})") << "strict" << "Независимый критик · strict"
                                      << "queued · 01234567";
        // With neither a state nor an id the subtitle is empty, not "Проверки ещё не было": that
        // text is for having no run at all.
        QTest::newRow("no state") << QByteArray(R"({"head_sha": ""})") << "off" << "Независимый критик · Выкл." << "";
    }
    void subtitles()
    {
        QFETCH(QByteArray, run);
        QFETCH(QString, mode);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        // Needed by the row without a run, whose state starts loading in its constructor. The
        // reply holds no run either, so the expected subtitle is the same before and after it
        // arrives.
        _platform.replyJson("GET", latestRoute, 200, Json::object());
        IndependentReviewPanelState state(inputs(run.isEmpty() ? std::nullopt : std::optional<Json>(runJson(run)), mode), {});
        QCOMPARE(state.title(), title);
        QCOMPARE(state.subtitle(), subtitle);
    }

    // Created with a run, the panel asks nothing until "Обновить результат"; a failed refresh keeps the run.
    void refreshKeepsTheShownRunOnFailure()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *panel = new IndependentReviewPanel(new IndependentReviewPanelState(inputs(runWith(QStringLiteral("pass"), QStringLiteral("0"))), {}),
                                                 &window);
        column->addWidget(panel);
        panel->setExpanded(true);
        window.resize(420, 600);
        window.show();
        // A load is busy from its start: not busy, none went out.
        QVERIFY(!panel->state()->busy());
        QCOMPARE(_platform.requestCount("GET", latestRoute), 0);
        // Registered only now, after the check that building the panel sent nothing. The "detail"
        // text is what the panel is expected to show as its error.
        _platform.replyJson("GET", latestRoute, 500, Json{{"detail", "Сервер занят, попробуйте позже"}});
        panel->refreshButton()->click();
        // The request count alone could be met while the reply is still on its way, and "not busy"
        // alone was already true before the click, so the two are awaited together.
        QVERIFY(testenv::waitFor([&] { return _platform.requestCount("GET", latestRoute) == 1 && !panel->state()->busy(); }, 10000));
        QCOMPARE(panel->state()->error(), QStringLiteral("Сервер занят, попробуйте позже"));
        QCOMPARE(json::string(*panel->state()->run(), "state"), QStringLiteral("pass"));
        QVERIFY(testui::shownTexts(panel).contains(QStringLiteral("Сервер занят, попробуйте позже")));
        QVERIFY(testui::shownTexts(panel).contains(QStringLiteral("Итог проверки")));
        QVERIFY(panel->refreshButton()->isEnabled());
        // The next refresh shows the platform's newer run in place.
        _platform.replyJson("GET", latestRoute, 200, Json{{"run", runWith(QStringLiteral("stale"), QStringLiteral("0"))}});
        panel->refreshButton()->click();
        // Waits for the new state rather than a request count: the failed refresh is still
        // counted, and a count would not show that the reply had been taken in.
        QVERIFY(testenv::waitFor([&] { return json::string(*panel->state()->run(), "state") == QLatin1String("stale"); }, 10000));
        QCOMPARE(panel->state()->error(), QString());
        QCOMPARE(panel->subtitleLabel()->text(), QStringLiteral("Результат устарел · 01234567"));
        // The query has to name the same subject that inputs() gave the panel: the kind in
        // "target" and the id in "subject".
        const FakeRequest asked = _platform.lastRequest("GET", latestRoute);
        QCOMPARE(asked.query().queryItemValue(QStringLiteral("target")), QStringLiteral("epic"));
        QCOMPARE(asked.query().queryItemValue(QStringLiteral("subject")), QStringLiteral("e1"));
    }

    // Without a run the panel loads at once; a reply without one shows that there was none yet.
    void loadsWithoutARun()
    {
        _platform.replyJson("GET", latestRoute, 200, Json::object());
        // The load starts during construction, which is why the reply is set up on the line
        // before.
        IndependentReviewPanel panel(new IndependentReviewPanelState(inputs(std::nullopt), {}));
        QVERIFY(testenv::waitFor([&] { return _platform.requestCount("GET", latestRoute) == 1 && !panel.state()->busy(); }, 10000));
        QVERIFY(!panel.state()->run());
        QCOMPARE(panel.subtitleLabel()->text(), QStringLiteral("Проверки ещё не было"));
    }

    // A null QString stands for a cancelled dialog, and acceptance() turns it into std::nullopt.
    // An empty but non-null string would count as an answer.
    void acceptance_data()
    {
        QTest::addColumn<bool>("override");
        QTest::addColumn<QString>("note");    // null: the acceptance dialog cancelled
        QTest::addColumn<QString>("reason");  // null: the override reason cancelled
        QTest::addColumn<int>("accepted");
        QTest::newRow("plain acceptance") << false << "Проверили вход" << QString() << 1;
        QTest::newRow("acceptance cancelled") << false << QString() << QString() << 0;
        QTest::newRow("override given") << true << "Проверили вход" << "Критик ошибся в разборе" << 1;
        // The note is asked for first and the reason second, so cancelling the reason has to
        // discard a note that was already given.
        QTest::newRow("override reason cancelled") << true << "Проверили вход" << QString() << 0;
    }
    void acceptance()
    {
        // `override` is a keyword only in certain places of a declaration, so it is a valid
        // variable name here.
        QFETCH(bool, override);
        QFETCH(QString, note);
        QFETCH(QString, reason);
        QFETCH(int, accepted);
        Accepted got;
        int asked = 0;
        // Each kind of acceptance gets a run that offers it: "changes_requested" with a passed
        // check for the override, "pass" for the plain one.
        const Json run = runWith(override ? QStringLiteral("changes_requested") : QStringLiteral("pass"), QStringLiteral("0"));
        IndependentReviewPanelState state(inputs(run, QStringLiteral("required"), true, &got),
                                          answering(note.isNull() ? std::nullopt : std::optional<QString>(note),
                                                    reason.isNull() ? std::nullopt : std::optional<QString>(reason), &asked));
        // Awaits the acceptance coroutine directly instead of clicking a button, so both questions
        // and the callback are done before the checks below.
        QVERIFY(testenv::awaitVoid(state._accept(override)));
        QCOMPARE(got.calls, accepted);
        // A cancelled note ends the flow after one question. With a note, an override asks a
        // second one and a plain acceptance does not: the row "override reason cancelled" gives 2
        // questions and 0 acceptances.
        QCOMPARE(asked, note.isNull() ? 1 : (override ? 2 : 1));
        QVERIFY(!state.accepting());
        // The state itself sends nothing: the decision leaves it through onAccept alone, and the
        // run it was given spares it a load.
        QCOMPARE(_platform.requests().size(), 0);
        if (accepted) {
            QCOMPARE(json::integer(got.run, "id"), 9);
            QCOMPARE(got.note, note);
            QCOMPARE(got.reason, override ? reason : QString());
        }
    }

    // Both questions need a text that is not blank; the field keeps at most 3000 characters.
    void reasonDialog()
    {
        ReviewReasonDialog dialog(QStringLiteral("Принять вопреки результату критика?"), QStringLiteral("Основание решения"),
                                  QStringLiteral("Причина попадёт в журнал. Обязательные тесты остаются в силе."), QStringLiteral("Подтвердить решение"));
        dialog.show();
        // Width and focus are read only after the window is exposed, since both are settled by
        // showing it.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.field()->width(), 460);
        QVERIFY(dialog.field()->hasFocus());
        QVERIFY(!dialog.confirmButton()->isEnabled());
        QTest::keyClicks(dialog.field(), QStringLiteral("   "));
        QVERIFY(!dialog.confirmButton()->isEnabled());
        // click() does nothing on a disabled button, so the dialog has to stay open.
        dialog.confirmButton()->click();
        QVERIFY(dialog.isVisible());
        // The text goes in at the cursor, after the three spaces typed above, so the field holds "
        // Причина " and reason() has to trim both ends.
        dialog.field()->insertPlainText(QStringLiteral("Причина "));
        QVERIFY(dialog.confirmButton()->isEnabled());
        QCOMPARE(dialog.reason(), QStringLiteral("Причина"));
        // Sets the text in one go, past the keyboard, so the limit has to work on the document and
        // not on key presses: of 3100 characters, the last 100 are cut.
        dialog.field()->setPlainText(QString(3100, QLatin1Char('x')));
        QCOMPARE(dialog.field()->toPlainText().size(), 3000);
        LAYOUT_CHECK(&dialog, dialog.sizeHint(), QStringLiteral("override reason"));
        testshots::shoot(&dialog, QStringLiteral("code-review-override"));
    }

    // What the control makes of the first read. 404 means a platform without this setting: a
    // disabled drop-down and a hint, but no error. Any other failure here hides the drop-down and
    // offers a retry.
    void policy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("canChange");
        QTest::addColumn<QString>("shown");    // the selected entry's label, "" for no drop-down
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("description");
        const QString off = QStringLiteral("Независимый Codex не запускается. Текущие правила приёмки не меняются.");
        const QString required = QStringLiteral("Для приёмки нужны результат критика и проверки того же коммита. Эпик подтверждает разработчик, выпуск по-прежнему проходит финальный сценарий.");
        QTest::newRow("a platform without reviews") << 404 << QByteArray(R"({"detail": "нет"})") << true << "Выкл." << false << true << QString() << off;
        // `enabled` is not compared in this row, because there is no drop-down. The description
        // stays that of "off", as no mode was read.
        QTest::newRow("a failed read") << 500 << QByteArray(R"({"detail": "Сбой платформы"})") << true << "" << true << false << "Сбой платформы" << off;
        QTest::newRow("required") << 200 << QByteArray(R"({"mode": "required", "epoch": 3})") << true << "Обязательная проверка" << true << false
                                  << QString() << required;
        // Without the right the current mode can still be read: the drop-down is shown but
        // disabled.
        QTest::newRow("without the right") << 200 << QByteArray(R"({"mode": "advisory"})") << false << "Рекомендации" << false << false << QString()
                                           << QStringLiteral("Codex оставляет замечания. Они не мешают принять эпик или отметить выпуск.");
        // A successful reply without "mode" counts as "off" and, unlike the 404, leaves the
        // drop-down usable.
        QTest::newRow("no mode") << 200 << QByteArray(R"({})") << true << "Выкл." << true << false << QString() << off;
    }
    void policy()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, canChange);
        QFETCH(QString, shown);
        QFETCH(bool, enabled);
        QFETCH(bool, legacy);
        QFETCH(QString, error);
        QFETCH(QString, description);
        // Has to come before the control is built, because its constructor starts the read.
        _platform.replyOnce("GET", policyRoute, FakeReply::json(status, runJson(reply)));
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *control = new CodeReviewPolicyControl(QStringLiteral("p1"), canChange, &window);
        column->addWidget(control);
        column->addStretch(1);
        QVERIFY(testenv::waitFor([&] { return !control->state()->busy(); }, 10000));
        window.resize(420, 400);
        window.show();
        QCOMPARE(control->modeBox()->isVisibleTo(&window), !shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(control->modeBox()->currentText(), shown);
            QCOMPARE(control->modeBox()->isEnabled(), enabled);
        }
        // Compared with `legacy` in both directions, so the hint must also be absent in the rows
        // other than the 404 one.
        QCOMPARE(testui::shownTexts(control).contains(QStringLiteral("Настройка станет доступна после обновления платформы.")), legacy);
        QCOMPARE(control->state()->error(), error);
        QCOMPARE(control->retryButton()->isVisibleTo(&window), !error.isEmpty());
        QVERIFY(testui::shownTexts(control).contains(description));
        LAYOUT_CHECK(&window, QSize(420, 400), QStringLiteral("policy ") + QString::fromLatin1(QTest::currentDataTag()));
        testshots::shoot(&window, QStringLiteral("code-review-policy-") + QString::number(status) + (canChange ? QString() : QStringLiteral("-view")));
        // Only the failed read shows the retry button, so the second read is tested for that row
        // alone.
        if (status == 500) {
            // "Повторить" reads again and sends nothing.
            _platform.replyJson("GET", policyRoute, 200, Json{{"mode", "advisory"}});
            control->retryButton()->click();
            QVERIFY(testenv::waitFor([&] { return control->state()->mode() == QStringLiteral("advisory"); }, 10000));
            QCOMPARE(control->modeBox()->currentText(), QStringLiteral("Рекомендации"));
            QVERIFY(!control->retryButton()->isVisibleTo(&window));
            // Retrying must not write a mode back to the platform, where it could replace a
            // setting the control had failed to read.
            QCOMPARE(_platform.requestCount("POST", policyRoute), 0);
        }
    }

    // A change the platform refuses leaves the last good mode selected, with the error under it.
    void policyChangeFails()
    {
        _platform.replyJson("GET", policyRoute, 200, Json{{"mode", "required"}});
        CodeReviewPolicyControl control(QStringLiteral("p1"), true);
        // Also asks for a mode, because a failed read would end the busy state too, without a last
        // good mode to fall back to.
        QVERIFY(testenv::waitFor([&] { return control.state()->mode().has_value() && !control.state()->busy(); }, 10000));
        _platform.replyJson("POST", policyRoute, 500, Json{{"detail", "Нельзя сменить режим"}});
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the
        // user, so the signal is emitted by hand. Index 1 is "advisory", as the request body below
        // confirms.
        control.modeBox()->setCurrentIndex(1);
        Q_EMIT control.modeBox()->activated(1);
        QVERIFY(testenv::waitFor([&] { return _platform.requestCount("POST", policyRoute) == 1 && !control.state()->busy(); }, 10000));
        QCOMPARE(_platform.lastRequest("POST", policyRoute).json()["mode"].get<std::string>(), std::string("advisory"));
        QCOMPARE(control.state()->error(), QStringLiteral("Нельзя сменить режим"));
        QCOMPARE(control.state()->mode(), std::optional<QString>(QStringLiteral("required")));
        // The box was moved to entry 1 above, so this shows that the refusal moved it back and did
        // not just leave it alone.
        QCOMPARE(control.modeBox()->currentText(), QStringLiteral("Обязательная проверка"));
        // A change that goes through shows the platform's answer.
        _platform.replyJson("POST", policyRoute, 200, Json::object());
        // The POST reply above is an empty object and cannot supply the new mode, so a read that
        // follows it has to answer "advisory" too.
        _platform.replyJson("GET", policyRoute, 200, Json{{"mode", "advisory"}});
        Q_EMIT control.modeBox()->activated(1);
        // Waits for the mode itself, since the refused POST is still in the request count.
        QVERIFY(testenv::waitFor([&] { return control.state()->mode() == QStringLiteral("advisory") && !control.state()->busy(); }, 10000));
        QCOMPARE(control.state()->error(), QString());
    }

    // In the 420 px side panel and at the express screen's width, with every part of a run shown.
    void layout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("side panel") << layoutcheck::panelSize;
        QTest::newRow("express screen") << layoutcheck::windowSize;
    }
    void layout()
    {
        QFETCH(QSize, size);
        Json run = runWith(QStringLiteral("changes_requested"), QStringLiteral("0,0"));
        // The findings cover a complete entry, one with only a title, and a string where an object
        // is expected, which must not keep the others from showing. The line break inside the raw
        // string falls between two members, where JSON allows whitespace.
        run["result"]["findings"] = runJson(R"([{"severity": "blocking", "title": "Вход без пароля проходит, если поле логина пустое и форма отправлена дважды",
            "evidence": "app/login.cpp:120-134: проверка пустого логина стоит после отправки"}, {"title": "Нет теста на выход"}, "не объект"])");
        run["result"]["not_checked"] = runJson(R"(["Экран оплаты на телефоне", "Письмо о регистрации"])");
        Accepted accepted;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *panel = new IndependentReviewPanel(new IndependentReviewPanelState(inputs(run, QStringLiteral("required"), true, &accepted), {}), &window);
        panel->setExpanded(true);
        column->addWidget(panel);
        // Left collapsed below the expanded panel, so one layout check covers both forms.
        auto *collapsed = new IndependentReviewPanel(new IndependentReviewPanelState(inputs(runWith(QStringLiteral("pass"), QStringLiteral("0"))), {}), &window);
        column->addWidget(collapsed);
        column->addStretch(1);
        // QStringList::contains() compares whole entries, so "TASK-1 · код 0" has to be a text of
        // its own; the check's log, which has the same words inside a longer line, does not
        // satisfy it.
        const QStringList texts = testui::shownTexts(panel);
        for (const char *line : {"Вход без пароля проходит, если поле логина пустое и форма отправлена дважды", "Нет теста на выход",
                                 "TASK-1 · код 0", "Не проверено: Экран оплаты на телефоне", "Итог проверки"})
            QVERIFY2(texts.contains(QString::fromUtf8(line)), line);
        // Works although the window has not been shown here, because visibility is asked relative
        // to the panel.
        QVERIFY(panel->overrideButton()->isVisibleTo(panel));
        LAYOUT_CHECK(&window, size, QStringLiteral("independent review ") + QString::fromLatin1(QTest::currentDataTag()));
        testshots::shoot(&window, QStringLiteral("independent-review-") + QString::number(size.width()));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included at the
// end, after the class definition; without it the meta-object code would be missing at link time.
TRELK_TEST_MAIN(TestIndependentReviewPanel)
#include "test_independent_review_panel.moc"

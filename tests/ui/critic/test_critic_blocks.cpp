/*
 * Drives the critic dialog against a fake server: a test hands over a detail as JSON, loads it
 * into the dialog's state, then finds widgets by object name and compares their presence, text and
 * enabled state. The shown() helper does the first load; a later poll is imitated by registering a
 * changed detail for the same path and calling _load() again. One fake platform serves the whole
 * class, signed in once and emptied before each test, so a test registers the replies it needs
 * before the action that asks for them. The two decision dialogs are run apart from this, on a
 * navigator of their own.
 */
#include "core/app_settings.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/critic/critic_dialog.h"
#include "ui/critic/critic_dialog_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// The ids p1 and d1 are the ones passed to CriticDialogState in this class; change them together,
// or the load asks for a path that has no reply.
const QString blocksPath = QStringLiteral("/api/projects/p1/critic/documents/d1");

// Text that doesn't parse becomes an empty object, so a typing error in a literal shows up as
// missing widgets and not as a parse error. Where a test dereferences json::parse() directly, the
// text has to be valid.
Json blocksDetail(const char *text)
{
    return json::parse(QByteArray(text)).value_or(Json::object());
}

// The texts come in the order of the object tree, not by position on the screen, and tests that
// compare whole lists rely on it. Hidden and empty labels are left out.
QStringList blocksTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Goes through all matches and not just the first, since a hidden button may carry the same name
// as the shown one. Null means that no such button is visible within the root.
QPushButton *button(QWidget *root, const QString &name)
{
    for (QPushButton *found : root->findChildren<QPushButton *>(name))
        if (found->isVisibleTo(root))
            return found;
    return nullptr;
}

} // namespace

// The findings, proposal, re-check and history blocks of the critic dialog, through its widgets.
class TestCriticBlocks : public QObject {
    Q_OBJECT

    FakePlatform _platform;

    // Returns null when the load doesn't finish or leaves no detail, because QVERIFY returns
    // without a value and can't be used here; callers check the pointer first. The canEdit
    // argument goes to the state only, while the detail carries a can_edit of its own.
    std::unique_ptr<CriticDialog> shown(const Json &detail, bool canEdit = true)
    {
        // Registered before the load, which requests this path as soon as it runs.
        _platform.replyJson("GET", blocksPath, 200, detail);
        auto *state = new CriticDialogState("p1", "d1", canEdit, {});
        auto dialog = std::make_unique<CriticDialog>(state);
        if (!testenv::awaitVoid(state->_load()) || !state->detail())
            return nullptr;
        dialog->resize(920, 480);
        dialog->show();
        return dialog;
    }

private Q_SLOTS:
    // The sign-in is done once for the class; init() doesn't repeat it.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        applyTrelkTheme(false);
    }

    // Qt Test runs this before each data row as well as each plain test, so a reply or a recorded
    // request of one row can't answer or be counted in the next.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
    }

    void findings_data()
    {
        QTest::addColumn<QByteArray>("detail");
        QTest::addColumn<bool>("section");
        QTest::addColumn<bool>("controls");
        QTest::addColumn<bool>("decisions");
        // Findings alone make no section: without a review it is missing even for a user who may
        // edit.
        QTest::newRow("findings without review") << QByteArray(R"({"findings": [{"id": "a", "state": "open"}], "can_edit": true})") << false << false << false;
        // Fixed and kept findings can't be selected, so the controls go while the decisions line
        // stays. The kept one has a reason key but no title, which brings the last check of the
        // test into play.
        QTest::newRow("none selectable") << QByteArray(R"({"review": {"id": "r"}, "findings": [{"id": "a", "state": "fixed"}, {"id": "b", "state": "kept", "reason": "later"}], "can_edit": true})")
                                         << true << false << true;
        QTest::newRow("selectable") << QByteArray(R"({"review": {"id": "r"}, "findings": [{"id": "a", "state": "open"}], "can_edit": true})") << true << true << true;
        // The state is still created with canEdit true here, so it is the detail's can_edit that
        // removes the controls and the decisions line. The findings themselves stay readable.
        QTest::newRow("no right") << QByteArray(R"({"review": {"id": "r"}, "findings": [{"id": "a", "state": "open"}], "can_edit": false})") << true << false << false;
    }
    void findings()
    {
        QFETCH(QByteArray, detail);
        QFETCH(bool, section);
        QFETCH(bool, controls);
        QFETCH(bool, decisions);
        std::unique_ptr<CriticDialog> dialog = shown(*json::parse(detail));
        QVERIFY(dialog);
        QCOMPARE(bool(dialog->findChild<QWidget *>("critic.findings")), section);
        // The buttons count only when visible, whereas the section, the hint and the decisions
        // line are looked up by existence: a label that was merely hidden would still count as
        // there.
        for (const char *name : {"critic.select-all", "critic.fix", "critic.check"})
            QCOMPARE(bool(button(dialog.get(), QString::fromLatin1(name))), controls);
        QCOMPARE(bool(dialog->findChild<QLabel *>("critic.findings-hint")), controls);
        QCOMPARE(bool(dialog->findChild<QLabel *>("critic.decisions")), decisions);
        // A kept finding without a reason title shows its reason's key.
        if (QLabel *kept = dialog->findChild<QLabel *>("critic.kept"))
            QCOMPARE(kept->text(), QString("Оставлено как есть: later"));
    }

    // Ticks change the controls in place; the re-check waits for a version above the reviewed one.
    void ticksAndCheck_data()
    {
        // Compared with subject_version 2 in the detail below: version 2 equals it and leaves
        // nothing to check, version 3 is above it and allows the re-check.
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("checkable");
        QTest::newRow("at the reviewed version") << 2 << false;
        QTest::newRow("edited after it") << 3 << true;
    }
    void ticksAndCheck()
    {
        QFETCH(int, version);
        QFETCH(bool, checkable);
        // Open and asked findings can be ticked, the fixed one can't, so two ticks are a full
        // selection of these three findings.
        Json detail = blocksDetail(R"({"review": {"id": "r1", "subject_version": 2}, "can_edit": true,
            "findings": [{"id": "a", "number": 1, "state": "open"}, {"id": "b", "number": 2, "state": "asked"}, {"id": "c", "number": 3, "state": "fixed"}]})");
        detail["document"] = {{"version", version}};
        std::unique_ptr<CriticDialog> dialog = shown(detail);
        QVERIFY(dialog);
        QPushButton *fix = button(dialog.get(), "critic.fix");
        QPushButton *check = button(dialog.get(), "critic.check");
        QPushButton *all = button(dialog.get(), "critic.select-all");
        QVERIFY(fix && check && all);
        QCOMPARE(fix->toolTip(), QString("Отметьте замечания галочками"));
        // With nothing ticked the button stays visible but off, and its tooltip tells the user
        // what to do first.
        QVERIFY(!fix->isEnabled());
        QVERIFY(!dialog->findChild<QCheckBox *>("critic.select.c"));
        // The address of the section serves as proof that it wasn't rebuilt: it is compared again
        // after the ticks.
        QWidget *layoutBefore = dialog->findChild<QWidget *>("critic.findings");
        dialog->findChild<QCheckBox *>("critic.select.a")->click();
        QCOMPARE(fix->text(), QString("Исправить с ИИ (1)"));
        QVERIFY(fix->isEnabled());
        QCOMPARE(all->text(), QString("Выбрать все"));
        // This tick completes the selection, as finding c has no box. The select-all button
        // therefore changes its caption from selecting to clearing.
        dialog->findChild<QCheckBox *>("critic.select.b")->click();
        QCOMPARE(all->text(), QString("Снять выбор"));
        QCOMPARE(check->text(), QString("Проверить правки (2)"));
        QCOMPARE(check->isEnabled(), checkable);
        QCOMPARE(check->toolTip(), checkable ? QString() : QString("После правки руками: документ не менялся с полной проверки — проверять нечего"));
        // Laid out once per reload, not per tick.
        QCOMPARE(dialog->findChild<QWidget *>("critic.findings"), layoutBefore);
        // With everything ticked the same button clears the selection, and both the state's list
        // and the boxes have to follow.
        all->click();
        QVERIFY(dialog->state()->picked().isEmpty());
        QVERIFY(!dialog->findChild<QCheckBox *>("critic.select.a")->isChecked());
    }

    // A finding being decided shows a bar in place of its buttons; the others' buttons are off.
    void findingBeingDecided()
    {
        std::unique_ptr<CriticDialog> dialog = shown(blocksDetail(R"({"review": {"id": "r1"}, "can_edit": true,
            "findings": [{"id": "a", "number": 1, "state": "open"}, {"id": "b", "number": 2, "state": "kept"}]})"));
        QVERIFY(dialog);
        // The delay keeps the request under way for 400 ms, which is the time the checks below
        // have to see the dialog in its busy look.
        _platform.reply("POST", "/api/projects/p1/critic/findings/a/decide", FakeReply::json(200, Json::object()).withDelay(400));
        // The task is kept and not awaited yet, so the test can look at the dialog while the
        // decision is pending. The request goes out even though finding a is open already.
        auto running = dialog->state()->_reopen(dialog->state()->detail()->findings[0]);
        // The card being decided is made anew (shown on the next turn); the one it replaces is hidden until it goes.
        QWidget *a = nullptr;
        QTRY_VERIFY((a = testui::shownChild<QWidget>(dialog.get(), "critic.finding.a")));
        // Finding b is kept, so its button is the one for reopening. It must remain in place but
        // be off while a is being decided.
        QWidget *b = testui::shownChild<QWidget>(dialog.get(), "critic.finding.b");
        QVERIFY(b);
        QVERIFY(a->findChild<QProgressBar *>());
        QVERIFY(!a->findChild<QPushButton *>("critic.ask"));
        QPushButton *reopen = b->findChild<QPushButton *>("critic.reopen");
        QVERIFY(reopen && !reopen->isEnabled());
        // Awaited before the test ends, so the coroutine doesn't outlive the dialog whose state it
        // works on; the request body is read only afterwards.
        QVERIFY(testenv::awaitVoid(std::move(running)));
        QCOMPARE(json::toQString(_platform.lastRequest("POST", "/api/projects/p1/critic/findings/a/decide").json().value("action", Json())), QString("reopen"));
    }

    void proposal_data()
    {
        QTest::addColumn<QByteArray>("proposal");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QStringList>("buttons"); // shown, in order
        QTest::addColumn<bool>("note");
        // The only row that expects the note, which goes together with the accept button.
        QTest::newRow("ready") << QByteArray(R"({"id": "x", "state": "ready", "content_md": "Бриф: **цели**"})") << true << QStringList{"critic.accept", "critic.reject"} << true;
        // An outdated proposal without a text can be turned down but not accepted, although its
        // state is still ready.
        QTest::newRow("ready and outdated") << QByteArray(R"({"id": "x", "state": "ready", "outdated": true})") << true << QStringList{"critic.reject"} << false;
        // Stale and failed proposals leave nothing to decide, so one hide button replaces the pair
        // of accept and reject.
        QTest::newRow("stale") << QByteArray(R"({"id": "x", "state": "stale"})") << true << QStringList{"critic.hide"} << false;
        QTest::newRow("failed") << QByteArray(R"({"id": "x", "state": "failed", "error": "нет ответа"})") << true << QStringList{"critic.hide"} << false;
        QTest::newRow("running") << QByteArray(R"({"id": "x", "state": "running"})") << true << QStringList{} << false;
        // The same proposal as in the first row. Without the right to edit the decisions
        // disappear, but the button that opens the text is still expected below.
        QTest::newRow("no right") << QByteArray(R"({"id": "x", "state": "ready", "content_md": "Бриф: **цели**"})") << false << QStringList{} << false;
    }
    void proposal()
    {
        QFETCH(QByteArray, proposal);
        QFETCH(bool, canEdit);
        QFETCH(QStringList, buttons);
        QFETCH(bool, note);
        Json detail = blocksDetail(R"({"review": {"id": "r1"}})");
        detail["proposal"] = *json::parse(proposal);
        // The right is set in the detail; shown() keeps its default of true for the state.
        detail["can_edit"] = canEdit;
        std::unique_ptr<CriticDialog> dialog = shown(detail);
        QVERIFY(dialog);
        QWidget *block = dialog->findChild<QWidget *>("critic.proposal");
        QVERIFY(block);
        QStringList found;
        // The names are tried in a fixed order, so the list found follows this array and the
        // expected lists must be written in the same order.
        for (const char *name : {"critic.accept", "critic.reject", "critic.hide"})
            if (button(block, QString::fromLatin1(name)))
                found << QString::fromLatin1(name);
        QCOMPARE(found, buttons);
        QCOMPARE(bool(block->findChild<QLabel *>("critic.accept-note")), note);
        if (detail["proposal"].contains("content_md"))
            QVERIFY(button(block, "critic.proposal-text"));
        // In each row that has buttons the last one is reject or hide, and both post to the same
        // reject path. For the row ready that is critic.reject, for stale critic.hide. Accept is
        // never clicked here.
        if (!buttons.isEmpty() && buttons.last() != QLatin1String("critic.accept")) {
            _platform.replyJson("POST", "/api/projects/p1/critic/proposals/x/reject", 200, Json::object());
            button(block, buttons.last())->click();
            QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/critic/proposals/x/reject", 1));
            // Waits until the state has finished the action, so that the dialog isn't destroyed in
            // the middle of it.
            QTRY_VERIFY(dialog->state()->busy().isEmpty());
        }
    }

    void changesAndDiff()
    {
        // The first change has no done field and counts as done; the second says false and is
        // listed as skipped, which makes the count of findings not covered 1. The diff gives only
        // lines_removed, so the added lines read as 0 and the line becomes +0 / −3.
        std::unique_ptr<CriticDialog> dialog = shown(blocksDetail(R"({"review": {"id": "r1"}, "can_edit": true, "proposal": {"id": "x", "state": "ready",
            "changes": [{"number": 1, "note": "оплата"}, {"number": 2, "note": "возврат", "done": false}], "diff": {"lines_removed": 3}}})"));
        QVERIFY(dialog);
        const QStringList texts = blocksTexts(dialog.get());
        QCOMPARE(blocksTexts(dialog->findChild<QWidget *>("critic.change-done")), (QStringList{"✓", "№1: оплата"}));
        QCOMPARE(blocksTexts(dialog->findChild<QWidget *>("critic.change-skipped")), (QStringList{"⚠", "№2: возврат"}));
        for (const char *line : {"Что сделано", "Не учтено замечаний: 1 — их правка не закрывает.", "Что поменяется", "Строк: +0 / −3"})
            QVERIFY2(texts.contains(QString::fromUtf8(line)), line);
        // The whole list is compared: as the diff names no sections, the block holds its title and
        // the line count and nothing else.
        QWidget *diff = dialog->findChild<QWidget *>("critic.diff");
        QCOMPARE(blocksTexts(diff), (QStringList{"Что поменяется", "Строк: +0 / −3"}));
        // A diff with an empty section list and no line counts has nothing to tell, so the block
        // isn't made at all, though the diff object is present.
        std::unique_ptr<CriticDialog> empty = shown(blocksDetail(R"({"can_edit": true, "proposal": {"id": "x", "state": "ready", "diff": {"sections_added": []}}})"));
        QVERIFY(empty && !empty->findChild<QWidget *>("critic.diff"));
    }

    void checkBlock_data()
    {
        QTest::addColumn<QByteArray>("detail");
        QTest::addColumn<QString>("block"); // "" for none
        // A running check has neither of the two blocks.
        QTest::newRow("running") << QByteArray(R"({"check": {"id": "c1", "state": "running"}})") << "";
        // The check and the failed run share the id c1, so the check gets no block of its own. In
        // the next row the ids are c1 and c0, and the failed check is shown.
        QTest::newRow("failed, the failed run") << QByteArray(R"({"check": {"id": "c1", "state": "failed"}, "failed": {"id": "c1", "kind": "fixes"}})") << "";
        QTest::newRow("failed, another") << QByteArray(R"({"check": {"id": "c1", "state": "failed", "error": "сбой"}, "failed": {"id": "c0"}})") << "critic.check-failed";
        // Title and place of a new issue are joined into one line, here "• Дубль — §2".
        QTest::newRow("done") << QByteArray(R"({"check": {"id": "c1", "state": "done", "new_issues": [{"title": "Дубль", "place": "§2"}]}})") << "critic.check-done";
    }
    void checkBlock()
    {
        QFETCH(QByteArray, detail);
        QFETCH(QString, block);
        std::unique_ptr<CriticDialog> dialog = shown(*json::parse(detail));
        QVERIFY(dialog);
        // Both blocks are compared in each row, so an unexpected one fails the test as surely as a
        // missing one. With an empty name both must be absent.
        QCOMPARE(bool(dialog->findChild<QWidget *>("critic.check-failed")), block == QLatin1String("critic.check-failed"));
        QCOMPARE(bool(dialog->findChild<QWidget *>("critic.check-done")), block == QLatin1String("critic.check-done"));
        if (block == QLatin1String("critic.check-failed"))
            QVERIFY(blocksTexts(dialog.get()).contains("Не прошла: сбой"));
        if (block == QLatin1String("critic.check-done"))
            QVERIFY(blocksTexts(dialog.get()).contains("• Дубль — §2"));
    }

    void history()
    {
        // The first entry is a failed check of fixes; the second has neither kind nor state and is
        // read as a full check with its score of 7. Both count towards the 2 on the button.
        std::unique_ptr<CriticDialog> dialog = shown(blocksDetail(R"({"history": [{"kind": "fixes", "state": "failed"}, {"score": 7, "created_at": "2026-12-17T10:00:00Z"}]})"));
        QVERIFY(dialog);
        QPushButton *open = button(dialog.get(), "critic.history");
        QVERIFY(open && open->text() == QStringLiteral("История проверок: 2"));
        open->click();
        auto *lines = dialog->findChild<QWidget *>("critic.history-lines");
        QVERIFY(lines);
        const QStringList texts = blocksTexts(lines);
        QCOMPARE(texts.first(), QString("проверка правок · не прошла"));
        // Only the end is compared, so the test doesn't depend on how the date in front of it is
        // written.
        QVERIFY(texts.last().endsWith(" · полная проверка · 7 из 10"));
    }

    // A proposal of 1 MB opens at once; its text is laid out when asked for, at most 420 px high.
    void bigProposal()
    {
        // The length is counted in UTF-16 units; as UTF-8 the Cyrillic text sent to the dialog
        // takes more bytes than that.
        QString markdown;
        while (markdown.size() < 1024 * 1024)
            markdown += QStringLiteral("## Раздел\n\nТекст раздела с **выделением** и списком:\n\n- один\n- два\n\n");
        Json detail = blocksDetail(R"({"review": {"id": "r1", "score": 7}, "can_edit": true})");
        detail["proposal"] = {{"id", "x"}, {"state", "ready"}, {"content_md", markdown.toStdString()}};
        // shown() isn't used here: the dialog has to be on screen and the meter running before the
        // load, so that building the blocks falls within the measured time.
        _platform.replyJson("GET", blocksPath, 200, detail);
        auto *state = new CriticDialogState("p1", "d1", true, {});
        CriticDialog dialog(state);
        dialog.resize(920, 480);
        dialog.show();
        UiStallMeter meter;
        QVERIFY(testenv::awaitVoid(state->_load()));
        // Gives work queued by the load its turn before the meter is read; otherwise a stall put
        // off to the next turn would go unnoticed.
        testenv::queuedRun();
        QVERIFY2(meter.longest() < stallBound(300), qPrintable(QStringLiteral("opening stood still for %1 ms").arg(meter.longest())));
        QPushButton *open = button(&dialog, "critic.proposal-text");
        QVERIFY(open);
        open->click();
        auto *scroll = dialog.findChild<QScrollArea *>("critic.proposal-scroll");
        QVERIFY(scroll && scroll->maximumHeight() == 420);
    }

    // 500 findings are laid out once per reload; a tick changes the controls, not the layout.
    void manyFindings()
    {
        Json detail = blocksDetail(R"({"review": {"id": "r1", "score": 7}, "can_edit": true})");
        // The detail has no findings yet: indexing creates a null value, and the first push_back
        // turns it into an array. Ids count from 0 and numbers from 1, so f7 is finding number 8.
        for (int i = 0; i < 500; ++i)
            detail["findings"].push_back({{"id", "f" + std::to_string(i)}, {"number", i + 1}, {"state", "open"}, {"severity", "risk"}, {"title", "Замечание"}});
        std::unique_ptr<CriticDialog> dialog = shown(detail);
        QVERIFY(dialog);
        QWidget *laidOut = dialog->findChild<QWidget *>("critic.findings");
        // Started only once the dialog is up, so the cost of laying out 500 cards isn't charged to
        // the ticks.
        UiStallMeter meter;
        dialog->findChild<QCheckBox *>("critic.select.f7")->click();
        dialog->findChild<QCheckBox *>("critic.select.f8")->click();
        QVERIFY2(meter.longest() < stallBound(100), qPrintable(QStringLiteral("a tick took %1 ms").arg(meter.longest())));
        QCOMPARE(dialog->findChild<QWidget *>("critic.findings"), laidOut);
        QCOMPARE(button(dialog.get(), "critic.fix")->text(), QString("Исправить с ИИ (2)"));
    }

    // A poll of the critic at work updates only what changed: the same detail makes and removes no
    // widget, a changed finding replaces its own card, a new one adds one; the other cards, the head
    // and what the user opened stay as they were.
    void aPollUpdatesOnlyWhatChanged_data()
    {
        // Here findings is an object keyed by position in the array, not an array: "3" changes the
        // fourth finding, f3, and "50" is one past the last of the fifty and adds a finding.
        QTest::addColumn<QByteArray>("change"); // a JSON object merged into the detail
        QTest::addColumn<QStringList>("remade"); // the cards made anew
        QTest::newRow("the same detail") << QByteArray("{}") << QStringList{};
        QTest::newRow("one finding kept") << QByteArray(R"({"findings": {"3": {"state": "kept", "reason_title": "принимаю риск"}}})") << QStringList{"f3"};
        QTest::newRow("a finding more") << QByteArray(R"({"findings": {"50": {"id": "f50", "number": 51, "state": "open", "title": "Ещё"}}})")
                                        << QStringList{"f50"};
        // Only the running part changes, so no card is made anew and the number of widgets must
        // stay the same: the step has to be updated in place.
        QTest::newRow("a step of the run") << QByteArray(R"({"running": {"kind": "review", "step": "второй проход"}})") << QStringList{};
    }
    void aPollUpdatesOnlyWhatChanged()
    {
        QFETCH(QByteArray, change);
        QFETCH(QStringList, remade);
        Json detail = blocksDetail(R"({"review": {"id": "r1", "score": 7}, "can_edit": true, "running": {"kind": "review", "step": "первый проход"},
            "proposal": {"id": "x", "state": "ready", "content_md": "Бриф: **цели**"}, "history": [{"score": 5, "created_at": "2026-12-17T10:00:00Z"}]})");
        for (int i = 0; i < 50; ++i)
            detail["findings"].push_back({{"id", "f" + std::to_string(i)}, {"number", i + 1}, {"state", "open"}, {"severity", "risk"}, {"title", "Замечание"}});
        std::unique_ptr<CriticDialog> dialog = shown(detail);
        QVERIFY(dialog);
        // Text and history are opened before the poll, so that the checks at the end can tell
        // whether it closed them.
        button(dialog.get(), "critic.proposal-text")->click();
        button(dialog.get(), "critic.history")->click();
        testenv::queuedRun();
        QHash<QString, QWidget *> cards;
        // Goes one past the fifty findings, so f50 is stored as null. In the row that adds it the
        // later lookup finds a card and counts as a change; in the others null equals null and
        // counts as none.
        for (int i = 0; i < 51; ++i)
            cards.insert(QStringLiteral("f%1").arg(i), testui::shownChild<QWidget>(dialog.get(), QStringLiteral("critic.finding.f%1").arg(i)));
        QWidget *proposal = testui::shownChild<QWidget>(dialog.get(), "critic.proposal");
        // Counted after the two parts were opened, because opening them adds widgets.
        const int widgets = int(dialog->findChildren<QWidget *>().size());

        const Json merged = *json::parse(change);
        // Merges the change by hand: fields of a finding are updated one by one, so "3" gets its
        // new state and keeps its id and title, while any other key is replaced whole.
        for (auto it = merged.begin(); it != merged.end(); ++it)
            if (it.key() == "findings")
                for (auto one = it->begin(); one != it->end(); ++one) {
                    const size_t at = std::stoul(one.key());
                    // A position equal to the size means a new finding; a smaller one points at an
                    // existing entry.
                    if (at == detail["findings"].size())
                        detail["findings"].push_back(*one);
                    else
                        detail["findings"][at].update(*one);
                }
            else
                detail[it.key()] = *it;
        // Replaces the reply for the same path, so the next load brings the merged detail.
        _platform.replyJson("GET", blocksPath, 200, detail);
        QVERIFY(testenv::awaitVoid(dialog->state()->_load()));
        testenv::queuedRun();
        for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
            QWidget *now = testui::shownChild<QWidget>(dialog.get(), QStringLiteral("critic.finding.") + it.key());
            // Works both ways: a card named in the column must be a different widget now, and one
            // that isn't named must be the very same.
            QCOMPARE(now != it.value(), remade.contains(it.key()));
        }
        QCOMPARE(testui::shownChild<QWidget>(dialog.get(), "critic.proposal"), proposal);
        QVERIFY(testui::shownChild<QScrollArea>(dialog.get(), "critic.proposal-scroll"));
        QVERIFY(testui::shownChild<QWidget>(dialog.get(), "critic.history-lines"));
        // The total is compared only where no card is remade, as a new or changed card may bring a
        // different number of widgets.
        if (remade.isEmpty())
            QCOMPARE(int(dialog->findChildren<QWidget *>().size()), widgets);
    }

    // What the user opened stays open when its own block is made anew (a new round of the proposal, a
    // new entry of the history).
    void openPartsStayOpenWhenTheirBlockChanges()
    {
        Json detail = blocksDetail(R"({"review": {"id": "r1"}, "can_edit": true, "proposal": {"id": "x", "state": "ready", "round": 1, "content_md": "Бриф: **цели**"},
            "history": [{"score": 5, "created_at": "2026-12-17T10:00:00Z"}]})");
        std::unique_ptr<CriticDialog> dialog = shown(detail);
        QVERIFY(dialog);
        button(dialog.get(), "critic.proposal-text")->click();
        button(dialog.get(), "critic.history")->click();
        // A higher round changes the proposal block and a second entry changes the history block,
        // so both are made anew while their parts are open.
        detail["proposal"]["round"] = 2;
        detail["history"].push_back({{"score", 6}, {"created_at", "2026-12-18T10:00:00Z"}});
        _platform.replyJson("GET", blocksPath, 200, detail);
        QVERIFY(testenv::awaitVoid(dialog->state()->_load()));
        // Retried and not checked at once, since a block made anew may be shown only on a later
        // turn of the event loop.
        QTRY_VERIFY(testui::shownChild<QScrollArea>(dialog.get(), "critic.proposal-scroll"));
        QTRY_VERIFY(testui::shownChild<QWidget>(dialog.get(), "critic.history-lines"));
        // The count went from 1 to 2, which proves that the new detail really reached the block
        // and the open part isn't just left over from before.
        QCOMPARE(button(dialog.get(), "critic.history")->text(), QString("История проверок: 2"));
    }

    // "Оставить как есть" with a reason: the list stays where the user had scrolled to and a line says
    // what was done.
    void keepingAFindingKeepsThePlace()
    {
        Json detail = blocksDetail(R"({"review": {"id": "r1"}, "can_edit": true})");
        for (int i = 0; i < 30; ++i)
            detail["findings"].push_back({{"id", "f" + std::to_string(i)}, {"number", i + 1}, {"state", "open"}, {"severity", "risk"}, {"title", "Замечание"}});
        std::unique_ptr<CriticDialog> dialog = shown(detail);
        QVERIFY(dialog);
        CriticDialogState::Dialogs dialogs;
        // Takes the place of the real dialog and answers at once, so _keep() runs through without
        // a user.
        dialogs.keep = [](CriticFinding, QList<CriticKeepReason>) -> QCoro::Task<std::optional<CriticKeepChoice>> {
            co_return CriticKeepChoice{QString(), QStringLiteral("later")};
        };
        dialog->state()->setDialogs(std::move(dialogs));
        testenv::queuedRun();
        QScrollBar *bar = dialog->scroll()->verticalScrollBar();
        // Until the list is laid out the bar has no range; setValue() would then be clamped to 0
        // and the comparison at the end would prove nothing.
        QTRY_VERIFY(bar->maximum() > 0);
        // Two thirds of the way down, away from both ends, so a jump to the top or the bottom
        // would be noticed: with a maximum of 900 the place is 600.
        bar->setValue(bar->maximum() * 2 / 3);
        const int place = bar->value();
        // Both replies are in place before _keep() is called: the one to the decision, and the
        // detail in which the finding at index 20 is already kept. That finding has number 21,
        // which is what the notice names.
        _platform.replyJson("POST", "/api/projects/p1/critic/findings/f20/decide", 200, Json::object());
        detail["findings"][20].update({{"state", "kept"}, {"reason", "later"}, {"reason_title", "откладываю исправление"}});
        _platform.replyJson("GET", blocksPath, 200, detail);
        QVERIFY(testenv::awaitVoid(dialog->state()->_keep(dialog->state()->detail()->findings[20])));
        testenv::queuedRun();
        QCOMPARE(bar->value(), place);
        QLabel *notice = testui::shownChild<QLabel>(dialog.get(), "critic.notice");
        QVERIFY(notice);
        QCOMPARE(notice->text(), QString("Замечание №21: оставлено как есть"));
    }

    // The two small dialogs: the question is sent trimmed and never blank; a reason must be chosen.
    void decisionDialogs()
    {
        // Dialogs opened through the navigator are searched for from the window of this stack, so
        // it has to be shown and to live until both have been answered.
        QStackedWidget stack;
        Navigator navigator(&stack);
        stack.resize(1280, 720);
        stack.show();
        CriticFinding finding;
        finding.number = 4;
        finding.title = QStringLiteral("Не описан возврат");
        // A question of blanks only is as good as none: the send button starts off and comes on
        // when real text is entered.
        finding.question = QStringLiteral("   ");
        // The task is held while the test works the dialog, and awaited only after the click that
        // ends it.
        auto asking = showCriticAsk(&navigator, finding);
        QDialog *ask = nullptr;
        QTRY_VERIFY((ask = stack.window()->findChild<QDialog *>("critic-ask")) && ask->isVisible());
        QCOMPARE(ask->windowTitle(), QString("Спросить заказчика · №4"));
        auto *send = ask->findChild<QPushButton *>("critic-ask.send");
        QVERIFY(send && !send->isEnabled());
        ask->findChild<QPlainTextEdit *>("critic-ask.text")->setPlainText("  why? ");
        QVERIFY(send->isEnabled());
        send->click();
        // Two optionals lie one in the other: the outer comes from await(), the inner is the
        // dialog's answer. The text "  why? " arrives without its blanks.
        QCOMPARE(testenv::await(std::move(asking)), std::optional<std::optional<QString>>(QString("why?")));

        // The first reason has a title, whose first letter is shown as a capital; the second has
        // an empty one, which must give a button without text that can still be chosen.
        auto keeping = showCriticKeep(&navigator, finding, {{"k1", "своя причина"}, {"k2", ""}});
        QDialog *keep = nullptr;
        QTRY_VERIFY((keep = stack.window()->findChild<QDialog *>("critic-keep")) && keep->isVisible());
        QCOMPARE(keep->findChild<QRadioButton *>("critic-keep.reason.k1")->text(), QString("Своя причина"));
        QCOMPARE(keep->findChild<QRadioButton *>("critic-keep.reason.k2")->text(), QString());
        auto *ok = keep->findChild<QPushButton *>("critic-keep.ok");
        QVERIFY(ok && !ok->isEnabled());
        keep->findChild<QRadioButton *>("critic-keep.reason.k2")->click();
        // Choosing a reason is enough to confirm; the note is filled in only afterwards and is
        // optional.
        QVERIFY(ok->isEnabled());
        keep->findChild<QPlainTextEdit *>("critic-keep.note")->setPlainText(" позже ");
        // Uses the dialog's own size but at least 460 by 360: a dialog of 400 by 500 would be
        // checked at 460 by 500.
        LAYOUT_CHECK(keep, keep->size().expandedTo(QSize(460, 360)), QStringLiteral("critic keep dialog"));
        ok->click();
        const std::optional<std::optional<CriticKeepChoice>> kept = testenv::await(std::move(keeping));
        // Checks both levels before the fields are read: that the wait gave a result, and that the
        // result holds a choice.
        QVERIFY(kept && *kept);
        QCOMPARE((*kept)->reason, QString("k2"));
        QCOMPARE((*kept)->note, QString("позже"));
    }

    void look()
    {
        // Fills every block at once, so that they are laid out together: document and review, a
        // ready proposal with changes and diff, a finished check, one open and one kept finding,
        // and the history.
        std::unique_ptr<CriticDialog> dialog = shown(blocksDetail(R"({"document": {"type": "brief", "title": "Бриф", "version": 4},
            "review": {"id": "r1", "score": 5, "verdict": "Есть пробелы", "pending": 2, "subject_version": 3},
            "proposal": {"id": "x", "state": "ready", "round": 1, "finding_ids": ["a"], "content_md": "Бриф: **цели**",
                         "changes": [{"number": 1, "note": "описан возврат"}], "diff": {"sections_changed": [{"section": "Оплата"}], "lines_added": 4}},
            "check": {"id": "c", "state": "done", "summary": "Исправлено одно из двух.", "subject_version": 4, "finding_ids": ["a"]},
            "findings": [{"id": "a", "number": 1, "state": "open", "severity": "problem", "category_title": "Полнота", "title": "Не описан возврат",
                          "place": "Оплата", "detail": "Нет сроков возврата", "new": true},
                         {"id": "b", "number": 2, "state": "kept", "severity": "advice", "title": "Мелочь", "reason_title": "принимаю риск"}],
            "history": [{"score": 5, "created_at": "2026-12-17T10:00:00Z"}], "can_edit": true, "rounds": {"used": 1, "max": 3}})"));
        QVERIFY(dialog);
        LAYOUT_CHECK(dialog.get(), QSize(920, 480), QStringLiteral("critic dialog blocks"));
        // The layout is checked at the smaller height first; the window is then made taller so
        // that the picture takes in more of the blocks.
        dialog->resize(920, 900);
        testshots::shoot(dialog.get(), QStringLiteral("critic-dialog-blocks"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the .moc included after this line has to stay:
// it carries the meta-object code through which Qt Test finds the slots.
TRELK_TEST_MAIN(TestCriticBlocks)
#include "test_critic_blocks.moc"

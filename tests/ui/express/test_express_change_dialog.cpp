// The change dialog: a plan-scope review opened from the missing items (plan fetched by revision), a
// platform clarification with its impact and disposition, the refusals that keep it open, the busy
// save, and the dialog at its width in both themes.
#include "core/app_settings.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/express/express_change_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The id "pc" is repeated in the scripted paths, and the registry is asked for the build of this
// same project, so the dialog works with the build that initTestCase() prepared.
const Project changeProject{.id = QStringLiteral("pc"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")};
// The path contains version 2 and turn "t1", the values of "number" in acceptedVersion() and
// "turn_id" in clarification(). Changing one of them means changing this too.
const QString changeDecide = QStringLiteral("/api/projects/pc/express/versions/2/changes/t1/decide");

// The expectations rest on these dependencies. Item 1 is done, so 3, which follows it, can go
// ahead. Item 4 waits for 2, which is open. Items 2 and 5 wait for nothing.
const char *const changePlan = "## Версия 2\n"
                               "1. [x] Вход по коду из SMS\n"
                               "2. [ ] Запись к врачу\n"
                               "   критерий: окно подтверждено в течение минуты\n"
                               "   владелец: Анна\n"
                               "3. [ ] Напоминания за сутки и за два часа\n"
                               "   после: 1\n"
                               "4. [ ] Отчёт администратора\n"
                               "   после: 2\n"
                               "5. [ ] Оплата картой\n";

// Carries the dialog's answer out of a coroutine that nobody awaits. Both parameters are taken by
// value, so the coroutine keeps them alive while the dialog is open.
QCoro::Task<void> changeOutcome(QCoro::Task<bool> deciding, std::shared_ptr<std::optional<bool>> out)
{
    const bool decided = co_await std::move(deciding);
    *out = decided;
}

// The dialog is opened inside a detached coroutine, so no pointer to it comes back and it has to
// be found among the top-level windows. It gives null after five seconds, which callers check.
QDialog *changeDialog()
{
    QDialog *found = nullptr;
    (void)QTest::qWaitFor([&found] {
        // Asking for a visible dialog keeps one that was already closed, but not yet deleted, from
        // being taken for the new one. refusalsAndBusy() opens two in a row.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("express-change"))
                found = dialog;
        return found != nullptr;
    }, 5000);
    return found;
}

// An empty list means that no label of that name is on show, which the tests use to check that a
// section is absent.
QStringList changeTexts(QDialog *dialog, const QString &name)
{
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>(name))
        if (label->isVisibleTo(dialog))
            texts << label->text();
    return texts;
}

// The ticked boxes' captions, and all of them.
QStringList changeBoxes(QDialog *dialog, bool tickedOnly)
{
    QStringList boxes;
    // The caption is read from the accessible name, so these comparisons also hold the boxes to
    // having one.
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>(QStringLiteral("express-change.task")))
        if (box->isVisibleTo(dialog) && (!tickedOnly || box->isChecked()))
            boxes << box->accessibleName();
    return boxes;
}

// Finds the first visible child of that type and name, or null. Since a part of the dialog may be
// rebuilt after a choice, the tests call it again instead of keeping an old pointer.
template<typename T>
T *changeChild(QDialog *dialog, const QString &name)
{
    for (T *found : dialog->findChildren<T *>(name))
        if (found->isVisibleTo(dialog))
            return found;
    return nullptr;
}

} // namespace

class TestExpressChangeDialog : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    QTemporaryDir _folder;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // Empty while the dialog is open, then true for a saved decision or false for a dismissed one.
    std::shared_ptr<std::optional<bool>> _outcome;

    QDialog *opened(Json change, Json version, QStringList missing = {})
    {
        // A new holder for each dialog. The coroutine has its own share of it, so an earlier
        // dialog that ends late cannot write into the answer of the next one.
        _outcome = std::make_shared<std::optional<bool>>();
        // Detached because the decision ends only when the dialog closes; awaiting it here would
        // leave the test no chance to click anything.
        runDetached(changeOutcome(decideExpressChange(_navigator.get(), &ExpressBuildRegistry::of(changeProject), std::move(change), std::move(version),
                                                      std::move(missing)),
                                  _outcome),
                    "change dialog in a test");
        return changeDialog();
    }
    bool closedWith(bool decided)
    {
        // The value is read only after the wait has succeeded, so a dialog that stays open gives
        // false instead of reading an empty optional.
        return QTest::qWaitFor([this] { return _outcome->has_value(); }, 5000) && **_outcome == decided;
    }
    static Json clarification()
    {
        // The impact holds the edge cases: task 7 is not in the plan, the reason has spaces around
        // it, and "checks" is empty and must give no line. Of the three lists only the scenarios
        // and the components are therefore expected on screen.
        return Json{{"text", "Добавить оплату картой при записи"},
                    {"turn_id", "t1"},
                    {"impact",
                     {{"affected_tasks", Json::array({7, 2})},
                      {"reason", "  Клиника просит оплату заранее  "},
                      {"scenarios", Json::array({"Запись", "Оплата"})},
                      {"components", Json::array({"app"})},
                      {"checks", Json::array()},
                      {"irreversible", true}}}};
    }
    static Json acceptedVersion()
    {
        // Revision and attempt match the receipt set in initTestCase(), which the build requires
        // before it accepts a decision. The plan comes along, so the dialog does not have to fetch
        // it.
        return Json{{"number", 2}, {"revision", "r1"}, {"attempt_id", "a1"}, {"accepted_plan_md", changePlan}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(changeProject.id, _folder.path())));
        ExpressBuild &build = ExpressBuildRegistry::of(changeProject);
        build.setIdleVersion(2);
        // Gives the build a receipt for this device, revision "r1" and attempt "a1".
        // refusedByTheBuild() relies on it by sending another revision.
        QVERIFY(testenv::awaitVoid(
            build.receipt().delivery().update(Json{{"revision", "r1"}, {"attempt_id", "a1"}, {"device_id", _settings->deviceId().toStdString()}})));
    }

    void init()
    {
        // Replies are cleared too, not just requests, so each slot scripts the answers it depends
        // on.
        _platform.clearReplies();
        _platform.clearRequests();
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    void cleanup()
    {
        // The navigator was given a raw pointer to the window, so it goes first.
        _navigator.reset();
        _window.reset();
    }

    // The new plan lacks items 2, 5 and 9: without an accepted plan the revision's plan is read; the
    // dialog opens on "apply" with the guidance, the two known items listed and ticked, what their
    // choice frees, and no disposition to choose.
    void planScopeReview()
    {
        _platform.replyJson("GET", "/api/projects/pc/express/versions/2/revisions/r1", 200, Json{{"plan_md", changePlan}});
        // The numbers come unsorted and 9 is not in the plan. The dialog is expected to drop 9 and
        // list the rest in plan order, 2 before 5.
        QDialog *dialog = opened(Json::object(), Json{{"number", 2}, {"revision", "r1"}, {"attempt_id", "a1"}}, {"5", "9", "2"});
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Уточнение к сборке"));
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.text")), QStringList());
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.guidance")).size(), 1);
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.item")),
                 (QStringList{"По текущему плану: 2. Запись к врачу — окно подтверждено в течение минуты · исполнитель: Анна",
                              "По текущему плану: 5. Оплата картой"}));
        // Item 3 is free because item 1 is done. Item 4 is not listed, since it waits for 2, which
        // is itself among the chosen items.
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.ready")),
                 QStringList{"Доступен по зависимостям: 3. Напоминания за сутки и за два часа"});
        QVERIFY(!changeChild<QComboBox>(dialog, QStringLiteral("express-change.disposition")));
        QCOMPARE(changeBoxes(dialog, true), (QStringList{"2. Запись к врачу", "5. Оплата картой"}));
        // All five items can be ticked, including item 1, which is already done.
        QCOMPARE(changeBoxes(dialog, false).size(), 5);
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.revision")), QStringList{"Принятая редакция: r1"});
        const QStringList found = layoutcheck::checkBothThemes(dialog, dialog->size(), QStringLiteral("change dialog, plan scope"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        testshots::shoot(dialog, QStringLiteral("express-change-scope"));
        changeChild<QPushButton>(dialog, QStringLiteral("express-change.close"))->click();
        QVERIFY(closedWith(false));
    }

    // A clarification: unknown task numbers select nothing, the impact is listed, the disposition
    // starts on "defer"; the boxes of "apply" go with the choice but their ticks are kept and sent.
    void clarificationDecided()
    {
        _platform.replyJson("POST", changeDecide, 200, Json::object());
        QDialog *dialog = opened(clarification(), acceptedVersion());
        QVERIFY(dialog);
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.text")), QStringList{"Новое уточнение: Добавить оплату картой при записи"});
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.guidance")), QStringList());
        // Of the tasks 7 and 2 only 2 is in the plan, so one item is left.
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.item")).size(), 1);
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.impact")), (QStringList{"Сценарии: Запись, Оплата", "Компоненты: app"}));
        QCOMPARE(changeTexts(dialog, QStringLiteral("express-change.irreversible")).size(), 1);
        QCOMPARE(changeBoxes(dialog, false), QStringList());
        auto *choice = changeChild<QComboBox>(dialog, QStringLiteral("express-change.disposition"));
        QVERIFY(choice);
        QCOMPARE(choice->currentText(), QStringLiteral("В следующую итерацию"));
        testshots::shoot(dialog, QStringLiteral("express-change-clarification"));

        // Setting the index from code does not send activated(), which QComboBox keeps for a
        // choice by the user, so the signal is sent by hand. Index 0 is "defer", 1 is "journal"
        // and 2 is the choice that shows the task boxes.
        choice->setCurrentIndex(2);
        Q_EMIT choice->activated(2);
        // The boxes appear some time after the choice, hence a wait and not a direct comparison.
        QVERIFY(QTest::qWaitFor([dialog] { return changeBoxes(dialog, false).size() == 5; }, 3000));
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>(QStringLiteral("express-change.task")))
            if (box->accessibleName().startsWith(QLatin1String("4.")))
                box->click();
        // Item 2 was ticked from the impact, and the click adds item 4.
        QVERIFY(QTest::qWaitFor([dialog] { return changeBoxes(dialog, true).size() == 2; }, 3000));
        const QStringList found = layoutcheck::checkBothThemes(dialog, dialog->size(), QStringLiteral("change dialog, apply"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        // Looked up again because the earlier choice may have replaced the combo box.
        choice = changeChild<QComboBox>(dialog, QStringLiteral("express-change.disposition"));
        choice->setCurrentIndex(0);
        Q_EMIT choice->activated(0);
        QVERIFY(QTest::qWaitFor([dialog] { return changeBoxes(dialog, false).isEmpty(); }, 3000));

        changeChild<QPushButton>(dialog, QStringLiteral("express-change.save"))->click();
        QVERIFY(closedWith(true));
        const QList<FakeRequest> posted = _platform.requests("POST", changeDecide);
        QCOMPARE(posted.size(), 1);
        const Json body = posted.first().json();
        QCOMPARE(json::string(body, "disposition"), QStringLiteral("defer"));
        // The boxes are hidden by now, yet both ticks are sent. The numbers go out as strings,
        // although the clarification gave them as integers, and the unknown 7 is not among them.
        QCOMPARE(json::stringList(body, "affected_tasks"), (QStringList{"2", "4"}));
        // The reason was shown and sent without the spaces around it.
        QCOMPARE(json::string(body, "reason"), QStringLiteral("Клиника просит оплату заранее"));
        QCOMPARE(json::string(body, "revision"), QStringLiteral("r1"));
    }

    // Refusals keep the dialog open and usable; while the decision is saved both actions are off; a
    // dialog dismissed otherwise gives false.
    void refusalsAndBusy()
    {
        // The delay keeps the save unfinished long enough for the checks of the busy dialog below.
        _platform.replyJson("POST", changeDecide, 200, Json::object()).withDelay(400);
        Json change = clarification();
        // With no tasks and a reason of spaces alone, two refusals can be met one after the other.
        change["impact"]["affected_tasks"] = Json::array();
        change["impact"]["reason"] = "   ";
        QDialog *dialog = opened(change, acceptedVersion());
        QVERIFY(dialog);
        auto *save = changeChild<QPushButton>(dialog, QStringLiteral("express-change.save"));
        auto *choice = changeChild<QComboBox>(dialog, QStringLiteral("express-change.disposition"));
        QVERIFY(save && choice);
        choice->setCurrentIndex(2);
        Q_EMIT choice->activated(2);
        QVERIFY(QTest::qWaitFor([dialog] { return changeBoxes(dialog, false).size() == 5; }, 3000));
        save->click();
        // Both the tasks and the reason are missing here, and the tasks are complained about
        // first. The next choice needs no tasks, so the reason is what remains.
        QVERIFY(QTest::qWaitFor([dialog] { return changeTexts(dialog, QStringLiteral("express-change.error")) == QStringList{"Выберите затронутые задачи"}; }, 3000));

        choice = changeChild<QComboBox>(dialog, QStringLiteral("express-change.disposition"));
        QVERIFY(choice);
        choice->setCurrentIndex(1);
        Q_EMIT choice->activated(1);
        QVERIFY(QTest::qWaitFor([dialog] { return changeBoxes(dialog, false).isEmpty(); }, 3000));
        save->click();
        QVERIFY(QTest::qWaitFor([dialog] { return changeTexts(dialog, QStringLiteral("express-change.error")) == QStringList{"Опишите причину изменения."}; }, 3000));
        QVERIFY(save->isEnabled());
        // Both refusals came from the dialog itself; nothing was sent to the platform.
        QCOMPARE(_platform.requests("POST", changeDecide).size(), 0);

        auto *reason = changeChild<QPlainTextEdit>(dialog, QStringLiteral("express-change.reason"));
        auto *close = changeChild<QPushButton>(dialog, QStringLiteral("express-change.close"));
        QVERIFY(reason && close);
        reason->setPlainText(QStringLiteral("Уточнили с клиникой"));
        save->click();
        // Checked straight after the click, before the event loop runs: the buttons must go off at
        // once, or a second click could send the decision twice.
        QVERIFY(!save->isEnabled());
        QVERIFY(!close->isEnabled());
        // While it saves, neither Escape nor the window's close dismisses it: the answer decides.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        QVERIFY(!_outcome->has_value());
        QVERIFY(dialog->isVisible());
        // The reason field goes off a little later than the buttons, so it is waited for and
        // looked up afresh each time.
        QVERIFY(QTest::qWaitFor([dialog] {
            auto *field = changeChild<QPlainTextEdit>(dialog, QStringLiteral("express-change.reason"));
            return field && !field->isEnabled();
        }, 3000));
        QVERIFY(!save->isEnabled());
        QVERIFY(closedWith(true));
        QCOMPARE(json::string(_platform.requests("POST", changeDecide).first().json(), "disposition"), QStringLiteral("journal"));

        // A second dialog in the same slot shows that the build takes a new decision after a
        // finished save, and that a plain reject() gives false once nothing is being saved.
        dialog = opened(clarification(), acceptedVersion());
        QVERIFY(dialog);
        dialog->reject();
        QVERIFY(closedWith(false));
    }

    // The build refuses a decision for another revision: the message shows in the open dialog.
    void refusedByTheBuild()
    {
        Json version = acceptedVersion();
        // The receipt holds "r1", so "r0" stands for a version that has changed since the dialog
        // was given it. No reply to the POST is scripted: the refusal is the build's own.
        version["revision"] = "r0";
        QDialog *dialog = opened(clarification(), version);
        QVERIFY(dialog);
        changeChild<QPushButton>(dialog, QStringLiteral("express-change.save"))->click();
        QVERIFY(QTest::qWaitFor([dialog] {
            return changeTexts(dialog, QStringLiteral("express-change.error")) == QStringList{"Изменились редакция или машина сборки. Обновите проект."};
        }, 3000));
        // A refusal must end the busy state, so that the user can try again or close the dialog.
        QVERIFY(changeChild<QPushButton>(dialog, QStringLiteral("express-change.save"))->isEnabled());
        dialog->reject();
        QVERIFY(closedWith(false));
    }
};

TRELK_TEST_MAIN(TestExpressChangeDialog)
#include "test_express_change_dialog.moc"

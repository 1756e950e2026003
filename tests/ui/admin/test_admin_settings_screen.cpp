// The administration section's settings cards and danger-zone dialogs as the user meets them: the
// agents' segments and chips, the lock, the express account's missing flow card, the gates switch
// and its question, the notification switches under the program's switch-off, the slug check of the
// reset and deletion dialogs, the done dialog's ways on, and all of it under the layout check.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "round_trip.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "services/platform_client/account.h"
#include "ui/admin/admin_danger_dialogs.h"
#include "ui/admin/project_admin_screen.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/standups/my_color.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

// The URL path and the members, invites, agents and gates replies set in init() name the same p1
// as cardsProject(). A different id in one of them would leave the screen asking for something the
// fake has no reply to.
const QString cardsProjectPath = QStringLiteral("/api/projects/p1");

// Project handed to the screen under test. The mixed case of the slug and the long name are
// deliberate inputs: theColourTileSaves() compares a dialog title with the full name, and
// dialogsLayout() uses the name to stretch the deletion dialog. Changing the name means changing
// that title as well.
Project cardsProject()
{
    Project project;
    project.id = QStringLiteral("p1");
    project.slug = QStringLiteral("MyProj");
    project.name = QStringLiteral("Магазин цветов с доставкой по городу и области");
    project.workgroup = QStringLiteral("Цветы");
    return project;
}

} // namespace

// The fake platform and the signed-in settings last for the whole run, while the window and the
// navigator are rebuilt for each test row. Whatever a test changes in the lasting part has to be
// put back by init() or cleanup(), or the next row starts from it.
class TestAdminSettingsScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Set once in initTestCase() and not deleted here. Its state carries over from row to row,
    // which is why init() writes the notification switch back.
    AppSettings *_settings = nullptr;
    // Parent of the screens: addWidget() takes ownership, so a screen made with a bare new goes
    // when the window is reset.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // Builds the screen on the given project record and returns it once the first load is over.
    // The record has to be registered before the constructor runs, because the load asks for it.
    // Default membership is an administrator, so the danger zone is there unless a test passes
    // something else. The returned pointer belongs to _window.
    ProjectAdminScreen *shown(Json record, Json membership = Json{{"permission", "admin"}})
    {
        _platform.replyJson("GET", cardsProjectPath, 200, record);
        auto *screen = new ProjectAdminScreen(cardsProject(), std::move(membership), {}, _navigator.get());
        _window->addWidget(screen);
        _window->setCurrentWidget(screen);
        // The member list is empty as an optional until its reply is in, so a value marks the load
        // as done, even with zero members. QVERIFY can't be used here, since it returns without a
        // value and this function returns a pointer; a timeout therefore only warns, and the
        // caller's own checks fail afterwards.
        const bool done = QTest::qWaitFor([screen] { return screen->state()->team().members().has_value(); }, 10000);
        if (!done)
            qWarning("the first load did not end");
        // Lets work queued by the load run, so the cards are built from the loaded record before a
        // test looks for them.
        testenv::queuedRun();
        return screen;
    }

    // Tests use a null result to say that a card or label is not on the screen, so callers that go
    // on to use the pointer either check it first or rely on the record having put the widget
    // there.
    template<typename T>
    static T *child(QWidget *root, const QString &name)
    {
        return testui::shownChild<T>(root, name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, so the settings created below are already made under the isolated folders
        // and not under the user's own.
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        // A failure here makes Qt Test skip the test functions, so the other slots may use
        // _settings without checking it.
        QVERIFY(_settings);
    }

    // Runs before every row, not just before every function. Replies are cleared first and then
    // the defaults are laid down; a test overrides one by registering its own reply before it
    // builds the screen. Requests are cleared too, because tests count them from zero.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        // shown() waits for this reply: without it the member list would not arrive and each test
        // would sit out the timeout.
        _platform.replyJson("GET", "/api/projects/p1/members", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/p1/invites", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/p1/code-review", 200, Json{{"mode", "off"}});
        // The project's colour is the first of four palette entries. theColourTileSaves() depends
        // on both the number and the order: it expects four swatches and clicks the second,
        // #DC2626.
        _platform.replyJson("GET", "/api/me/colors", 200,
                            Json{{"colors", Json{{"p:p1", "#2563EB"}}}, {"palette", Json::array({"#2563EB", "#DC2626", "#16A34A", "#64748B"})}});
        _platform.replyJson("POST", "/api/projects/p1/express-agents", 200, Json::object());
        _platform.replyJson("POST", "/api/projects/p1/gates-off", 200, Json::object());
        // The account is a singleton, so an express flag applied by an earlier row would otherwise
        // decide which cards this one shows.
        Account::instance().reset();
        // Undoes allNotificationsOffDisablesTheSwitches(), whose change lives in the settings
        // shared by the run.
        QVERIFY(testenv::awaitVoid(_settings->setNotificationsOff(false)));
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        // The calendar colour's picker opens on the program's navigator.
        setAppNavigator(_navigator.get());
    }

    // Also runs after a failed test, which may have left a dialog open with a task waiting on it.
    // The order matters: dialogs are rejected and the queued continuations run while the window
    // and navigator still exist; then the global pointer is cleared before its navigator goes, and
    // the navigator goes before the window it was given.
    void cleanup()
    {
        testui::rejectShownDialogs();
        testenv::queuedRun();
        setAppNavigator(nullptr);
        _navigator.reset();
        _window.reset();
        Account::instance().reset();
    }

    // "held" is the number of agents in the project record, "sent" the numbers expected in the
    // posted bodies, in order. An empty list means that the click must not post at all. Moving
    // from one agent to a team sends 3, and moving back sends 1.
    void agentsChoices_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("a team from one agent") << 1 << "admin.agents.team" << QList<int>{3};
        QTest::newRow("one agent from a team") << 3 << "admin.agents.one" << QList<int>{1};
        QTest::newRow("the selected segment") << 2 << "admin.agents.team" << QList<int>{};
        QTest::newRow("the selected chip") << 3 << "admin.agents.count-3" << QList<int>{};
        QTest::newRow("another chip") << 3 << "admin.agents.count-2" << QList<int>{2};
    }
    void agentsChoices()
    {
        QFETCH(int, held);
        QFETCH(QString, clicked);
        QFETCH(QList<int>, sent);
        ProjectAdminScreen *screen = shown(Json{{"flow", "express"}, {"express_agents", held}});
        auto *button = child<QPushButton>(screen, clicked);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->click();
        // Busy from the click to the reply: a choice sent has arrived by the end.
        QTRY_VERIFY(!screen->state()->busy());
        // In the rows where nothing should be sent the screen is not busy to begin with, so the
        // wait above passes at once. This exchange gives a request sent by mistake time to reach
        // the fake before the bodies are counted.
        QVERIFY(testenv::roundTrip(_platform));
        // Comparing the whole list catches a wrong number, a second post and an unwanted one with
        // a single check.
        QList<int> bodies;
        for (const FakeRequest &request : _platform.requests("POST", "/api/projects/p1/express-agents"))
            bodies << int(json::integer(request.json(), "agents"));
        QCOMPARE(bodies, sent);
        testenv::queuedRun();
        // The segments and chips show what is held, also after a click on the selected one.
        const int now = screen->state()->cards().effectiveAgents();
        QCOMPARE(child<QPushButton>(screen, QStringLiteral("admin.agents.team"))->isChecked(), now > 1);
        QCOMPARE(child<QPushButton>(screen, QStringLiteral("admin.agents.one"))->isChecked(), now == 1);
        QCOMPARE(child<QPushButton>(screen, QStringLiteral("admin.agents.count-2")) != nullptr, now > 1);
    }

    // The record holds 1 agent while the lock says 4, so the two disagree on purpose. The lock has
    // to win: the chips appear although 1 alone would hide them, the chip for 4 is checked, and
    // the description speaks of 4 helpers.
    void aLockDisablesTheAgents()
    {
        ProjectAdminScreen *screen =
            shown(Json{{"flow", "express"}, {"express_agents", 1}, {"express_agents_lock", Json{{"agents", 4}, {"number", "1.3"}}}});
        for (const QString &name : {QStringLiteral("admin.agents.one"), QStringLiteral("admin.agents.team"), QStringLiteral("admin.agents.count-2"),
                                    QStringLiteral("admin.agents.count-3"), QStringLiteral("admin.agents.count-4")}) {
            auto *button = child<QPushButton>(screen, name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY2(!button->isEnabled(), qPrintable(name));
        }
        QVERIFY(child<QPushButton>(screen, QStringLiteral("admin.agents.count-4"))->isChecked());
        QCOMPARE(child<QLabel>(screen, QStringLiteral("admin.agents.lock"))->text(),
                 QStringLiteral("Версия 1.3 собирается командой агентов — способ закреплён за ней, сменить можно со следующей итерации."));
        QVERIFY(child<QLabel>(screen, QStringLiteral("admin.agents.about"))->text().contains(QStringLiteral("до 4 помощников")));
    }

    // Two separate conditions are covered: the flow card depends on the account and is missing for
    // an express one, while the agents card depends on the project's flow. The middle row tells
    // them apart, since an express account with a classic project shows neither card.
    void cardsByAccountAndFlow_data()
    {
        QTest::addColumn<bool>("expressAccount");
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("flowCard");
        QTest::addColumn<bool>("agentsCard");
        QTest::newRow("express account, express project") << true << "express" << false << true;
        QTest::newRow("express account, classic project") << true << "classic" << false << false;
        QTest::newRow("plain account, classic project") << false << "classic" << true << false;
    }
    void cardsByAccountAndFlow()
    {
        QFETCH(bool, expressAccount);
        QFETCH(QString, flow);
        QFETCH(bool, flowCard);
        QFETCH(bool, agentsCard);
        // Applied before the screen is built, so the cards are laid out for this account from the
        // start.
        Account::instance().apply(Json{{"express", expressAccount}});
        ProjectAdminScreen *screen = shown(Json{{"flow", flow.toStdString()}});
        QCOMPARE(child<QWidget>(screen, QStringLiteral("flowCard")) != nullptr, flowCard);
        QCOMPARE(child<QWidget>(screen, QStringLiteral("agentsCard")) != nullptr, agentsCard);
    }

    // Builds the screen by hand because shown() passes no callbacks, and this test needs onFlow to
    // see what the screen reports to its owner.
    void switchingToExpressShowsTheAgentsAndTheGatesOff()
    {
        // The reply to the switch carries gates_off as true, while the project record below says
        // false. The unchecked gates box at the end can thus only come from the screen taking over
        // what this reply says.
        _platform.replyJson("POST", "/api/projects/p1/flow", 200, Json{{"flow", "express"}, {"gates_off", true}});
        QStringList told;
        _platform.replyJson("GET", cardsProjectPath, 200, Json{{"flow", "classic"}, {"gates_off", false}});
        ProjectAdminScreen::Callbacks callbacks;
        callbacks.onFlow = [&told](QString flow) { told << flow; };
        auto *screen = new ProjectAdminScreen(cardsProject(), Json{{"permission", "admin"}}, callbacks, _navigator.get());
        _window->addWidget(screen);
        _window->setCurrentWidget(screen);
        QTRY_VERIFY(screen->state()->team().members().has_value());
        testenv::queuedRun();
        QVERIFY(!child<QWidget>(screen, QStringLiteral("agentsCard")));
        child<QPushButton>(screen, QStringLiteral("admin.flow.express"))->click();
        // Compares the complete list, so the callback must have been called with the new flow and,
        // up to this moment, just once.
        QTRY_COMPARE(told, QStringList{"express"});
        QTRY_VERIFY(child<QWidget>(screen, QStringLiteral("agentsCard")));
        // The box reads the other way round from the field: checked means the gates are on, so
        // gates_off true shows as unchecked and brings up the warning.
        QVERIFY(!child<QCheckBox>(screen, QStringLiteral("admin.gates"))->isChecked());
        QVERIFY(child<QLabel>(screen, QStringLiteral("admin.gates.warning")));
    }

    // Goes through the question twice on one screen: refused, which must put the box back and send
    // nothing, then confirmed, which must send one request.
    void gatesOffAsksFirst()
    {
        ProjectAdminScreen *screen = shown(Json{{"flow", "classic"}, {"gates_off", false}});
        auto *gates = child<QCheckBox>(screen, QStringLiteral("admin.gates"));
        QVERIFY(gates->isChecked());
        QVERIFY(!child<QLabel>(screen, QStringLiteral("admin.gates.warning")));
        gates->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("gates-off")));
        testui::shownDialog(QStringLiteral("gates-off"))->reject();
        // The click itself already flips the box; it returns to checked after the waiting code has
        // received the refusal, hence the retrying check.
        QTRY_VERIFY(gates->isChecked());
        gates->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("gates-off")));
        testui::shownDialog(QStringLiteral("gates-off"))->findChild<QPushButton *>(QStringLiteral("gates-off.confirm"))->click();
        QVERIFY(_platform.waitForRequests("POST", "/api/projects/p1/gates-off", 1));
        // Waits for the box to be enabled again as well as unchecked, so the look is judged after
        // the switch has finished and not while it is under way.
        QTRY_VERIFY(!gates->isChecked() && gates->isEnabled());
        // The confirmed switch went out after the refused one, so one the refusal sent has come by now.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requests("POST", "/api/projects/p1/gates-off").size(), 1);
        QVERIFY(child<QLabel>(screen, QStringLiteral("admin.gates.warning")));
    }

    void allNotificationsOffDisablesTheSwitches()
    {
        QVERIFY(testenv::awaitVoid(_settings->setNotificationsOff(true)));
        ProjectAdminScreen *screen = shown(Json{{"flow", "classic"}});
        QVERIFY(child<QLabel>(screen, QStringLiteral("admin.notify.all-off")));
        // Matches by name prefix. The label admin.notify.all-off shares the prefix but is not a
        // QCheckBox, so it does not count among the nine.
        const QList<QCheckBox *> switches = screen->findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^admin\\.notify\\.")));
        QCOMPARE(switches.size(), 9);
        // The switches must be disabled yet still checked: the program's switch-off blocks them
        // without changing how the project's own choices are shown.
        for (QCheckBox *toggle : switches)
            QVERIFY2(!toggle->isEnabled() && toggle->isChecked(), qPrintable(toggle->objectName()));
    }

    void theDangerZoneIsForAdministrators_data()
    {
        QTest::addColumn<Json>("membership");
        QTest::addColumn<bool>("shown");
        QTest::newRow("administrator") << Json(Json{{"permission", "admin"}}) << true;
        QTest::newRow("analyst") << Json(Json{{"permission", "edit"}, {"func", "ba"}}) << false;
    }
    void theDangerZoneIsForAdministrators()
    {
        QFETCH(Json, membership);
        QFETCH(bool, shown);
        // The local variable made by QFETCH hides the method of the same name, so the call needs
        // "this->".
        ProjectAdminScreen *screen = this->shown(Json{{"flow", "classic"}}, membership);
        QCOMPARE(child<QWidget>(screen, QStringLiteral("dangerZone")) != nullptr, shown);
    }

    // Both dialogs get the same four inputs, eight rows in all. The dialog's name goes into each
    // row's name to keep the names distinct.
    void theSlugEnablesTheConfirmation_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        for (const char *dialog : {"docs-reset", "project-destroy"}) {
            // The dialog is given "myproj", so this row passes only if blanks at the ends and
            // letter case are both ignored.
            QTest::addRow("%s, other case and blanks", dialog) << dialog << " MyProj " << true;
            QTest::addRow("%s, lower case", dialog) << dialog << "myproj" << true;
            QTest::addRow("%s, one letter short", dialog) << dialog << "MyPro" << false;
            QTest::addRow("%s, empty", dialog) << dialog << "" << false;
        }
    }
    void theSlugEnablesTheConfirmation()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        ProjectAdminScreenState::ResetPreview preview;
        // The call returns a task that stays pending while the dialog is open. It is kept in a
        // variable so that the test can work the dialog first and collect the answer afterwards.
        auto asking = dialog == u"docs-reset" ? askDocsReset(_navigator.get(), preview, QStringLiteral("myproj"))
                                              : askProjectDestroy(_navigator.get(), QStringLiteral("Магазин"), QStringLiteral("myproj"));
        QTRY_VERIFY(testui::shownDialog(dialog));
        QDialog *shownDialog = testui::shownDialog(dialog);
        auto *field = shownDialog->findChild<QLineEdit *>(dialog + QStringLiteral(".slug"));
        auto *confirm = shownDialog->findChild<QPushButton *>(dialog + QStringLiteral(".confirm"));
        QVERIFY(field && confirm);
        // Checked before typing, so the rows that end enabled prove that the typing did it.
        QVERIFY(!confirm->isEnabled());
        QTest::keyClicks(field, typed);
        QCOMPARE(confirm->isEnabled(), enabled);
        if (enabled)
            confirm->click();
        else
            shownDialog->reject();
        // Two optionals are nested here. The outer one is empty if the task did not finish in
        // time; the inner one is empty if the user backed out.
        const auto answer = testenv::await(std::move(asking));
        QVERIFY(answer);
        QCOMPARE(answer->has_value(), enabled);
        // The answer is what was typed without the outer blanks, in the user's own case: " MyProj
        // " gives "MyProj", not the "myproj" the dialog was asked with.
        if (enabled)
            QCOMPARE(**answer, typed.trimmed());
    }

    // "confirm" says whether the reset can be carried out from the dialog. One signed document is
    // enough to replace the list with a refusal; an empty preview still allows the reset and says
    // there are no documents.
    void theResetDialogShowsWhatGoes_data()
    {
        QTest::addColumn<Json>("preview");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("one signed document")
            << Json(Json{{"documents", Json::array({Json{{"title", "BRD"}}})}, {"signed", Json::array({"Смета"})}})
            << QStringList{"Сбросить нельзя: подписано заказчиком — Смета. Подписанное меняют только через заказчика."} << false;
        QTest::newRow("no documents") << Json(Json::object()) << QStringList{"• документов для сброса нет"} << true;
        // Designs are 0 here on purpose: a kind with a zero count gets no line, which the test
        // checks by looking for the absent "макетов: 0". The component already in the
        // infrastructure goes to a closing line of its own about what stays.
        QTest::newRow("everything")
            << Json(Json{{"documents", Json::array({Json{{"title", "BRD"}}, Json{{"title", "ФТ"}}})},
                         {"components", Json::array({Json{{"name", "api"}}, Json{{"name", "bot"}}})},
                         {"components_kept", Json::array({Json{{"name", "web"}}})},
                         {"mockups", 3},
                         {"designs", 0},
                         {"briefs", 1},
                         {"questions", 12}})
            << QStringList{"• документы: BRD, ФТ", "• состав компонентов из кода: api, bot", "• прототипов (версий): 3", "• брифов дизайна: 1",
                           "• вопросов интервью от разбора кода: 12", "Останутся — уже выложены в инфраструктуру: web."}
            << true;
    }
    void theResetDialogShowsWhatGoes()
    {
        QFETCH(Json, preview);
        QFETCH(QStringList, lines);
        QFETCH(bool, confirm);
        auto asking = askDocsReset(_navigator.get(), ProjectAdminScreenState::ResetPreview::fromJson(preview), QStringLiteral("MyProj"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("docs-reset")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("docs-reset"));
        const QStringList texts = testui::shownTexts(dialog);
        for (const QString &line : lines)
            QVERIFY2(texts.contains(line), qPrintable(line));
        QVERIFY(!texts.contains(QStringLiteral("• макетов: 0")));
        // The slug field and the confirm button come and go together: a refused reset has nothing
        // to confirm, so just the cancel button is left.
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("docs-reset.confirm")) != nullptr, confirm);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("docs-reset.slug")) != nullptr, confirm);
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("docs-reset.cancel")));
        dialog->reject();
        QVERIFY(testenv::await(std::move(asking)));
    }

    // The first row has a folder and nothing to reset, the second has counts and no folder. The
    // button that goes on to the documents from code is expected where a folder is known; without
    // one the text asks the user to choose it.
    void theDoneDialogsWaysOn_data()
    {
        QTest::addColumn<Json>("result");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fromCode");
        QTest::newRow("nothing") << Json(Json{{"nothing", true}}) << "/work/shop"
                                 << "Сбрасывать было нечего — документов разбора в проекте нет." << true;
        QTest::newRow("no working folder")
            << Json(Json{{"documents", 4}, {"components", 2}, {"mockups", 1}, {"designs", 0}}) << ""
            << "Сброшено документов: 4, компонентов: 2, прототипов: 1, макетов: 0. Тексты — в архивном документе «Документы до сброса» (папка "
               "«Архив»).\n\nЧтобы собрать документы заново по коду, выберите папку проекта во «Файлах»."
            << false;
    }
    void theDoneDialogsWaysOn()
    {
        QFETCH(Json, result);
        QFETCH(QString, folder);
        QFETCH(QString, text);
        QFETCH(bool, fromCode);
        auto telling = showDocsResetDone(_navigator.get(), result, folder);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("docs-reset-done")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("docs-reset-done"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("docs-reset-done.text"))->text(), text);
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("docs-reset-done.cancel")));
        // This button's name starts with "docs-reset.", unlike the dialog's other parts, which
        // start with "docs-reset-done.".
        auto *wizard = dialog->findChild<QPushButton *>(QStringLiteral("docs-reset.code-docs"));
        QCOMPARE(wizard != nullptr, fromCode);
        if (wizard)
            wizard->click();
        else
            dialog->reject();
        const auto answer = testenv::await(std::move(telling));
        QVERIFY(answer);
        // The task answers true when the user went on by the button and false when the dialog was
        // closed.
        QCOMPARE(*answer, fromCode);
    }

    void theWarningsAreListed()
    {
        auto telling = showDestroyWarnings(_navigator.get(), {QStringLiteral("кластер не ответил"), QStringLiteral("CI: проект не найден")});
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("project-destroy-warnings")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("project-destroy-warnings"));
        QStringList lines;
        // The line labels share one object name, so they are collected together and compared in
        // the order in which the dialog holds them.
        for (QLabel *line : dialog->findChildren<QLabel *>(QStringLiteral("project-destroy-warnings.line")))
            lines << line->text();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(lines, (QStringList{"• кластер не ответил", "• CI: проект не найден"}));
        dialog->findChild<QPushButton *>(QStringLiteral("project-destroy-warnings.done"))->click();
        QVERIFY(testenv::awaitVoid(std::move(telling)));
    }

    // The card holds the calendar's own colour row: the key is the project's, the picker's title names it.
    void theColourTileSaves()
    {
        // The colour key p:p1 is one path segment, so its colon arrives percent-encoded as %3A.
        // The fake matches on that form, here and in the request count below.
        _platform.replyJson("PUT", "/api/me/colors/p%3Ap1", 200, Json{{"color", "#DC2626"}});
        ProjectAdminScreen *screen = shown(Json{{"flow", "classic"}});
        auto *tile = screen->findChild<standups::MyColorTile *>();
        QVERIFY(tile);
        // The tile's colour comes from the /api/me/colors reply, which shown() does not wait for
        // explicitly, so the check retries.
        QTRY_COMPARE(tile->current(), QStringLiteral("#2563EB"));
        child<QPushButton>(screen, QStringLiteral("color.open"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("color-picker")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("color-picker"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Цвет проекта «Магазин цветов с доставкой по городу и области»"));
        const QList<QAbstractButton *> swatches = dialog->findChildren<QAbstractButton *>(QStringLiteral("color-picker.swatch"));
        QCOMPARE(swatches.size(), 4);
        // Swatches follow the palette's order, so index 1 is #DC2626, the colour expected in both
        // the tile and the PUT body.
        swatches.at(1)->click();
        QTRY_COMPARE(tile->current(), QStringLiteral("#DC2626"));
        const QList<FakeRequest> put = _platform.requests("PUT", "/api/me/colors/p%3Ap1");
        QCOMPARE(put.size(), 1);
        QCOMPARE(json::string(put.first().json(), "color"), QStringLiteral("#DC2626"));
    }

    void layout_data()
    {
        QTest::addColumn<Json>("record");
        // This record brings out the lock text, the disabled agents and the gates warning
        // together. The row's name also ends the screenshot's file name, with blanks turned into
        // hyphens, so renaming a row renames its picture.
        QTest::newRow("express with a lock and gates off")
            << Json(Json{{"flow", "express"}, {"gates_off", true}, {"express_agents", 3}, {"express_agents_lock", Json{{"agents", 3}, {"number", "2.1"}}}});
        QTest::newRow("classic") << Json(Json{{"flow", "classic"}, {"gates_off", false}});
    }
    void layout()
    {
        QFETCH(Json, record);
        ProjectAdminScreen *screen = shown(record);
        QVERIFY(child<QWidget>(screen, QStringLiteral("dangerZone")));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("administration settings"));
        // The whole column, below the window's height too.
        testshots::shoot(screen->findChild<QScrollArea *>()->widget(),
                         QStringLiteral("admin-settings-") + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // The names double as the dialogs' object names, with one exception: "docs-reset-signed" is
    // the docs-reset dialog in its refusing form.
    void dialogsLayout_data()
    {
        QTest::addColumn<QString>("dialog");
        for (const char *name : {"gates-off", "docs-reset", "docs-reset-signed", "docs-reset-done", "project-destroy", "project-destroy-warnings", "color-picker"})
            QTest::newRow(name) << name;
    }
    void dialogsLayout()
    {
        QFETCH(QString, dialog);
        const QStringList longNames{QStringLiteral("Бизнес-требования к системе заказов цветов (BRD)"), QStringLiteral("Функциональные требования"),
                                    QStringLiteral("Спецификация программных требований"), QStringLiteral("Пояснительная записка к смете")};
        ProjectAdminScreenState::ResetPreview preview;
        // Eight long titles in one line of the preview, to make the text wrap.
        preview.documents = longNames + longNames;
        preview.components = {QStringLiteral("backend-api"), QStringLiteral("telegram-bot"), QStringLiteral("admin-web")};
        preview.componentsKept = {QStringLiteral("web")};
        preview.mockups = 3;
        preview.questions = 12;
        // Holds whichever task the chosen branch starts. It has to outlive the checks, because the
        // dialog is open for as long as its task is waiting.
        std::optional<QCoro::Task<void>> waiting;
        // Name to look the dialog up by. It parts from the row's name in the signed case, while
        // the screenshot and the layout report keep using the row's name, so the two forms of
        // docs-reset do not overwrite each other.
        QString name = dialog;
        // The asking functions answer with different types; this wraps each one in a task without
        // a value, so one variable fits them all. The inner task is taken by value and lives in
        // the coroutine's own frame, and the lambda captures nothing that could go away while it
        // is suspended. showDestroyWarnings() has no answer and needs no wrapping.
        const auto drop = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
        if (dialog == u"gates-off")
            waiting = drop(askGatesOff(_navigator.get()));
        else if (dialog == u"docs-reset")
            waiting = drop(askDocsReset(_navigator.get(), preview, QStringLiteral("MyProj")));
        else if (dialog == u"docs-reset-signed") {
            // Set in this branch alone, since a signed document turns the dialog into a refusal
            // and the plain docs-reset row has to keep its slug field.
            preview.signedBy = longNames;
            name = QStringLiteral("docs-reset");
            waiting = drop(askDocsReset(_navigator.get(), preview, QStringLiteral("MyProj")));
        } else if (dialog == u"docs-reset-done")
            waiting = drop(showDocsResetDone(_navigator.get(), Json{{"documents", 4}, {"components", 2}, {"mockups", 1}, {"designs", 0}}, QString()));
        else if (dialog == u"project-destroy")
            waiting = drop(askProjectDestroy(_navigator.get(), cardsProject().name, QStringLiteral("MyProj")));
        else if (dialog == u"project-destroy-warnings")
            waiting = showDestroyWarnings(_navigator.get(), {QStringLiteral("Кластер не ответил при удалении окружения prod: повторите позже"),
                                                             QStringLiteral("CI: проект не найден")});
        else
            waiting = drop(standups::pickMyColor(_window.get(), QStringLiteral("p:p1"), QStringLiteral("#dc2626"),
                                                 {"#2563EB", "#DC2626", "#16A34A", "#F59E0B", "#9333EA", "#0891B2", "#DB2777", "#65A30D", "#64748B"},
                                                 QStringLiteral("Цвет проекта «Магазин»")));
        QTRY_VERIFY(testui::shownDialog(name));
        QDialog *shownDialog = testui::shownDialog(name);
        // Lets pending layout and paint events run, so that the size read on the next line is the
        // settled one.
        QCoreApplication::processEvents();
        LAYOUT_CHECK(shownDialog, shownDialog->size(), dialog);
        testshots::shoot(shownDialog, QStringLiteral("admin-dialog-") + dialog);
        shownDialog->reject();
        // Rejecting ends the dialog's task; waiting for it here means nothing is still suspended
        // when the row's local data goes.
        QVERIFY(testenv::awaitVoid(std::move(*waiting)));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included at the end, after the class is complete.
TRELK_TEST_MAIN(TestAdminSettingsScreen)
#include "test_admin_settings_screen.moc"

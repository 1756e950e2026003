// The administration section's widgets: the tab's registration, what an administrator and an analyst
// see, the progress indicator under a failed first read, the role dialog's forced right and customer
// warning, the invitation and link dialogs, and the screen and dialogs under the layout check.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/admin/member_dialogs.h"
#include "ui/admin/project_admin_screen.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/navigator.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

// The id in this path has to match the one adminProject gives, because the fake platform's replies
// and request counts are kept by method and path.
const QString screenMembersPath = QStringLiteral("/api/projects/p1/members");

// The name matters to the typing tests: they type " 2" after it and expect "Магазин 2".
Project adminProject()
{
    Project project;
    project.id = QStringLiteral("p1");
    project.slug = QStringLiteral("shop");
    project.name = QStringLiteral("Магазин");
    project.description = QStringLiteral("Заказы цветов с доставкой");
    project.workgroup = QStringLiteral("Цветы");
    return project;
}

// The four members are picked for the counts in whatEachOneSees. The one with via_team belongs to
// the project through a team, so nobody edits or removes it there. The last one has no full_name,
// which puts a row without a name on the screen.
Json teamReply()
{
    return Json{{"items", Json::array({Json{{"id", "u1"}, {"full_name", "Анна Демидова"}, {"email", "anna@x.ru"}, {"func", "admin"}, {"permission", "admin"}},
                                       Json{{"id", "u2"}, {"full_name", "Игорь Петров"}, {"email", "igor@x.ru"}, {"func", "developer"}, {"permission", "edit"}},
                                       Json{{"id", "u3"}, {"full_name", "Мария"}, {"email", "maria@x.ru"}, {"func", "lead"}, {"permission", "edit"}, {"via_team", "Бэкенд"}},
                                       Json{{"id", "u4"}, {"email", "oleg@client.ru"}, {"func", "client"}, {"permission", "comment"}}})}};
}

// Counts the widgets of that name that would show if the root did. A widget under a hidden parent
// counts as hidden, but the root's own visibility plays no part, so a hidden button that still
// exists is not mistaken for a visible one.
int shownCount(QWidget *root, const QString &name)
{
    int count = 0;
    for (QWidget *found : root->findChildren<QWidget *>(name))
        count += found->isVisibleTo(root) ? 1 : 0;
    return count;
}

} // namespace

// The tests build the real screen in a real window and let it talk to the fake platform. The
// platform and the signed-in settings last for the whole run, while the window and navigator are
// made anew around each test. Widgets are found by object name, so renaming one in the screen or
// the dialogs breaks the lookups here. Widgets follow the state a little later, which is why many
// checks wait or turn the event loop first.
class TestProjectAdminScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // Declared before the navigator, which keeps a raw pointer to it, so that member destruction
    // also takes the navigator first.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // The stack takes ownership of the screen, so the returned pointer is good until cleanup drops
    // the window. No load is started here: the screen begins reading by itself, and tests call
    // loaded() to wait for it.
    ProjectAdminScreen *shown(Json membership)
    {
        auto *screen = new ProjectAdminScreen(adminProject(), std::move(membership), {}, _navigator.get());
        _window->addWidget(screen);
        _window->setCurrentWidget(screen);
        return screen;
    }

    // Waits up to ten seconds and returns false on a timeout, so callers must verify the result
    // before they look at rows.
    static bool loaded(ProjectAdminScreen *screen)
    {
        // Both conditions are needed: the state can have its members while the progress indicator
        // is still on screen, and a missing indicator alone does not show that the members
        // arrived.
        const bool done = QTest::qWaitFor([screen] { return screen->state()->team().members().has_value() && !testui::shownChild<QProgressBar>(screen, QStringLiteral("admin.members.loading")); }, 10000);
        // The new rows show on the next turn.
        QCoreApplication::processEvents();
        return done;
    }

private Q_SLOTS:
    // Runs once, before the tests. If signing in gives no settings, the check fails here and Qt
    // Test runs none of the test functions.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    // Runs before each test function and each data row. Clearing comes first so that an override
    // from the previous test, such as the 503 for the members, does not leak into the next one.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _platform.replyJson("GET", screenMembersPath, 200, teamReply());
        // One invitation, matching the count of 1 in whatEachOneSees. Its long address gives the
        // row a hard case when layout() checks the screen.
        _platform.replyJson("GET", "/api/projects/p1/invites", 200,
                            Json{{"items", Json::array({Json{{"id", "i1"}, {"email", "new.person.with.a.long.address@example.com"}, {"func", "developer"},
                                                             {"invited_by", "Анна"}, {"expires_at", "2025-03-05T12:00:00Z"}, {"url", "https://trelk.local/i/1"}}})}});
        _platform.replyJson("GET", "/api/projects/p1", 200, Json{{"id", "p1"}, {"workgroup_id", "wg1"}});
        _window = std::make_unique<QStackedWidget>();
        // The same size that layout() passes to the layout check, so the screen is measured as it
        // was laid out.
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    // The navigator goes first because it points at the window. Dropping the window then deletes
    // the screens added to it.
    void cleanup()
    {
        _navigator.reset();
        _window.reset();
    }

    // Makes the section through the registry instead of its constructor. With nothing registered
    // for the tab the cast gives null and the test fails. The members request at the end shows
    // that a section made this way starts loading without being shown.
    void theTabIsRegistered()
    {
        ProjectScreenState screen(adminProject(), QStringLiteral("me"));
        ProjectSectionContext context;
        context.project = adminProject();
        context.screen = &screen;
        // Nothing else owns this widget, so the test does. It is declared after the screen state
        // and the context, so it is destroyed before the state the context points at.
        std::unique_ptr<QWidget> section(ProjectSections::create(ProjectTab::admin, context));
        QVERIFY(qobject_cast<ProjectAdminScreen *>(section.get()));
        QVERIFY(_platform.waitForRequests("GET", screenMembersPath, 1));
    }

    // The expected counts come from teamReply. An administrator edits and removes 3 of the 4
    // members, all but the one who came by a team. An analyst edits nobody and removes 2, the
    // developer and the customer. With only the right to comment, the same role gets nothing.
    void whatEachOneSees_data()
    {
        QTest::addColumn<QByteArray>("membership");
        QTest::addColumn<bool>("invite");
        QTest::addColumn<int>("edits");
        QTest::addColumn<int>("removals");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("invites");
        // The workgroup role makes the administrator here, even though the project permission is
        // just "view".
        QTest::newRow("administrator") << QByteArray(R"({"permission":"view","wg_role":"owner"})") << true << 3 << 3 << true << true;
        QTest::newRow("analyst") << QByteArray(R"({"permission":"edit","func":"ba"})") << true << 0 << 2 << false << true;
        QTest::newRow("analyst who comments") << QByteArray(R"({"permission":"comment","func":"ba"})") << false << 0 << 0 << false << false;
    }
    void whatEachOneSees()
    {
        QFETCH(QByteArray, membership);
        // The row holds JSON text. Text that does not parse would become an empty membership, not
        // a failure at this point.
        ProjectAdminScreen *screen = shown(json::parse(membership).value_or(Json::object()));
        QVERIFY(loaded(screen));
        QTEST(bool(testui::shownChild<QPushButton>(screen, QStringLiteral("admin.invite"))), "invite");
        QTEST(shownCount(screen, QStringLiteral("admin.member.edit")), "edits");
        QTEST(shownCount(screen, QStringLiteral("admin.member.remove")), "removals");
        QTEST(bool(testui::shownChild<QPushButton>(screen, QStringLiteral("admin.save"))), "save");
        // Compares with 1 because init() serves exactly one invitation.
        QTEST(shownCount(screen, QStringLiteral("admin.invitation")) == 1, "invites");
        // The name field exists for everyone, so it is looked up even when disabled, and it must
        // be enabled exactly when the save button is shown.
        QCOMPARE(screen->findChild<QLineEdit *>(QStringLiteral("admin.name"))->isEnabled(), bool(testui::shownChild<QPushButton>(screen, QStringLiteral("admin.save"))));
    }

    // After a failed first read there are no members to show, so the indicator stays and the error
    // appears above it.
    void aFailedFirstReadKeepsTheProgressUnderTheError()
    {
        // Replaces the good reply from init() before the screen is made, since the screen starts
        // reading on its own.
        _platform.replyJson("GET", screenMembersPath, 503, Json{{"detail", "Платформа занята"}});
        ProjectAdminScreen *screen = shown(Json{{"permission", "admin"}});
        // Waits for the state first and the widget next, because the notice appears some time
        // after the state has its error.
        QTRY_VERIFY(!screen->state()->error().isEmpty());
        QTRY_VERIFY(testui::shownChild<ErrorNotice>(screen, QStringLiteral("admin.error")));
        // Another load's reply refreshes the card and makes the ring again; a layout shows a new child a turn later.
        QTRY_VERIFY(testui::shownChild<QProgressBar>(screen, QStringLiteral("admin.members.loading")));
        auto *error = testui::shownChild<ErrorNotice>(screen, QStringLiteral("admin.error"));
        // The two widgets may have different parents, so both corners are mapped to the screen's
        // coordinates before their heights are compared.
        QVERIFY(error->mapTo(screen, QPoint()).y() < testui::shownChild<QProgressBar>(screen, QStringLiteral("admin.members.loading"))->mapTo(screen, QPoint()).y());
    }

    // A reload must neither rebuild the name field nor overwrite what was typed. The pointer
    // comparison catches a new field that happens to hold the same text, and the last check shows
    // that the typing reached the state too.
    void typingSurvivesAReload()
    {
        ProjectAdminScreen *screen = shown(Json{{"permission", "admin"}});
        QVERIFY(loaded(screen));
        auto *name = screen->findChild<QLineEdit *>(QStringLiteral("admin.name"));
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral(" 2"));
        QVERIFY(testenv::awaitVoid(screen->state()->_load()));
        QCoreApplication::processEvents();
        QCOMPARE(screen->findChild<QLineEdit *>(QStringLiteral("admin.name")), name);
        QCOMPARE(name->text(), QStringLiteral("Магазин 2"));
        QCOMPARE(screen->state()->name(), QStringLiteral("Магазин 2"));
    }

    // Saving the name changes the tab's state twice (under way, saved): the member rows stay as they are.
    void savingTheNameKeepsTheMemberRows()
    {
        _platform.replyJson("PATCH", "/api/projects/p1", 200, Json::object());
        ProjectAdminScreen *screen = shown(Json{{"permission", "admin"}});
        QVERIFY(loaded(screen));
        // A QPointer turns null when its widget is deleted, so the loop at the end can tell a kept
        // row from a rebuilt one.
        QList<QPointer<QWidget>> rows;
        for (QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("admin.member")))
            rows << row;
        // Without this check an empty list would let the final loop pass without testing anything.
        QCOMPARE(rows.size(), 4);
        auto *name = screen->findChild<QLineEdit *>(QStringLiteral("admin.name"));
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral(" 2"));
        QVERIFY(testenv::awaitVoid(screen->state()->_save()));
        QCoreApplication::processEvents();
        // Rows dropped with deleteLater() may survive processEvents(), so the deferred deletions
        // are sent by hand. Otherwise a replaced row could still look alive below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(screen->state()->saved(), QStringLiteral("Сохранено"));
        for (const QPointer<QWidget> &row : std::as_const(rows))
            QVERIFY(row);
    }

    // Walks one dialog through two role changes. Choosing admin sets the right to "admin" and
    // locks it. Choosing client unlocks it but leaves "admin" in place instead of going back to
    // the first "view", so the saved choice is client with "admin".
    void theRoleDialogForcesTheAdminRight()
    {
        auto choosing = askMemberRole(_navigator.get(), Json{{"id", "u2"}, {"full_name", "Игорь"}, {"func", "developer"}, {"permission", "view"}});
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("member-role")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("member-role"));
        auto *role = dialog->findChild<QComboBox *>(QStringLiteral("member-role.func"));
        auto *right = dialog->findChild<QComboBox *>(QStringLiteral("member-role.permission"));
        QCOMPARE(right->currentData().toString(), QStringLiteral("view"));
        QVERIFY(right->isEnabled());
        QVERIFY(!testui::shownChild<QLabel>(dialog, QStringLiteral("member-role.warning")));
        const int admin = role->findData(QStringLiteral("admin"));
        role->setCurrentIndex(admin);
        // Qt emits activated() for a user's choice and not for setCurrentIndex(), so the test
        // emits it to set off the dialog's reaction.
        Q_EMIT role->activated(admin);
        QCOMPARE(right->currentData().toString(), QStringLiteral("admin"));
        QVERIFY(!right->isEnabled());
        QVERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("member-role.help")));
        QVERIFY(!testui::shownChild<QLabel>(dialog, QStringLiteral("member-role.warning")));
        const int client = role->findData(QStringLiteral("client"));
        role->setCurrentIndex(client);
        Q_EMIT role->activated(client);
        QVERIFY(right->isEnabled());
        QCOMPARE(testui::shownChild<QLabel>(dialog, QStringLiteral("member-role.warning"))->text(),
                 QStringLiteral("Заказчик видит только то, что открыто заказчику: внутренняя кухня команды для него закроется."));
        dialog->findChild<QPushButton *>(QStringLiteral("member-role.save"))->click();
        const auto choice = testenv::await(std::move(choosing));
        // The outer value says that the task ended, the inner one that the dialog was saved and
        // not dismissed.
        QVERIFY(choice && *choice);
        QCOMPARE((*choice)->func, QStringLiteral("client"));
        QCOMPARE((*choice)->permission, QStringLiteral("admin"));
    }

    // The warning depends on crossing the customer line in either direction. Staying a customer,
    // or moving between two team roles, gives none.
    void theCustomerWarningOnlyOnAChange_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("warning");
        QTest::newRow("customer stays customer") << "client" << "client" << "";
        QTest::newRow("customer becomes developer") << "client" << "developer"
                                                    << "Человек перестанет быть заказчиком и увидит внутреннюю кухню команды.";
        QTest::newRow("developer becomes lead") << "developer" << "lead" << "";
    }
    void theCustomerWarningOnlyOnAChange()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, warning);
        // The member carries no permission, and the dialog is expected to start at "edit" in that
        // case.
        auto choosing = askMemberRole(_navigator.get(), Json{{"id", "u4"}, {"func", from.toStdString()}});
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("member-role")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("member-role"));
        auto *role = dialog->findChild<QComboBox *>(QStringLiteral("member-role.func"));
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("member-role.permission"))->currentData().toString(), QStringLiteral("edit"));
        const int index = role->findData(to);
        role->setCurrentIndex(index);
        // Needed even when the role stays the same: the index does not change then, but a user's
        // choice would still be reported.
        Q_EMIT role->activated(index);
        QLabel *shownWarning = testui::shownChild<QLabel>(dialog, QStringLiteral("member-role.warning"));
        // A warning that is not shown counts as a null string, which Qt treats as equal to an
        // empty one.
        QCOMPARE(shownWarning ? shownWarning->text() : QString(), warning);
        dialog->reject();
        const auto choice = testenv::await(std::move(choosing));
        // A rejected dialog ends its task with no choice inside.
        QVERIFY(choice && !*choice);
    }

    // Copying leaves the dialog open, and the task ends after the done button.
    void theLinkDialogCopies()
    {
        auto showing = showInviteLink(_navigator.get(), QStringLiteral("far@x.ru"), QStringLiteral("https://trelk.local/i/abc"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("invite-link")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("invite-link"));
        // Cleared first so that the text found below can only come from the copy button.
        QGuiApplication::clipboard()->clear();
        dialog->findChild<QPushButton *>(QStringLiteral("invite-link.copy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://trelk.local/i/abc"));
        QVERIFY(dialog->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("invite-link.done"))->click();
        QVERIFY(testenv::awaitVoid(std::move(showing)));
    }

    void theInviteDialogFillsTheEmail()
    {
        auto asking = askInvite(_navigator.get(), {Json{{"email", "new@x.ru"}, {"full_name", "Новый"}}, Json{{"email", "bare@x.ru"}, {"full_name", " "}}},
                                {QStringLiteral("developer"), QStringLiteral("client")}, false);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("member-invite")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("member-invite"));
        auto *pick = dialog->findChild<QComboBox *>(QStringLiteral("member-invite.pick"));
        // The candidates start at index 1, since entry 0 is not one of them. A blank full name,
        // here a single space, leaves just the address.
        QCOMPARE(pick->itemText(1), QStringLiteral("Новый · new@x.ru"));
        QCOMPARE(pick->itemText(2), QStringLiteral("bare@x.ru"));
        pick->setCurrentIndex(1);
        Q_EMIT pick->activated(1);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("member-invite.email"))->text(), QStringLiteral("new@x.ru"));
        dialog->findChild<QPushButton *>(QStringLiteral("member-invite.send"))->click();
        const auto choice = testenv::await(std::move(asking));
        QVERIFY(choice && *choice);
        QCOMPARE((*choice)->email, QStringLiteral("new@x.ru"));
        // The test never touches the role, so the result is the first one offered.
        QCOMPARE((*choice)->func, QStringLiteral("developer"));
    }

    void layout()
    {
        ProjectAdminScreen *screen = shown(Json{{"permission", "admin"}});
        QVERIFY(loaded(screen));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("administration"));
        testshots::shoot(_window.get(), QStringLiteral("admin-screen"));
    }

    // The one column serves as the dialog's object name, the label of the layout check and the end
    // of the screenshot's name.
    void dialogsLayout_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("member-role") << "member-role";
        QTest::newRow("member-invite") << "member-invite";
        QTest::newRow("invite-link") << "invite-link";
        QTest::newRow("member-remove") << "member-remove";
    }
    // Opens the real dialogs through the same set of functions the state uses, with long texts to
    // strain the layout. Each is checked at its own size and then rejected.
    void dialogsLayout()
    {
        QFETCH(QString, dialog);
        const ProjectAdminScreenState::Dialogs dialogs = projectAdminDialogs(_navigator.get());
        const Json member{{"id", "u4"}, {"full_name", "Олег Заказчиков"}, {"func", "client"}, {"permission", "comment"}};
        // The dialogs' tasks have different result types, so the small coroutines below await them
        // and drop the result, which lets one variable hold any of them.
        std::optional<QCoro::Task<void>> waiting;
        if (dialog == u"member-role")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.memberRole(member));
        else if (dialog == u"member-invite")
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.invite(
                {Json{{"email", "someone.with.a.really.long.mail.address@very-long-company-domain.example.com"}, {"full_name", "Очень Длинное Имя Человека"}}},
                {QStringLiteral("developer"), QStringLiteral("lead"), QStringLiteral("ba"), QStringLiteral("client")}, true));
        else if (dialog == u"invite-link")
            waiting = dialogs.showLink(QStringLiteral("far@x.ru"), QStringLiteral("https://trelk.local/invite/0123456789abcdef0123456789abcdef"));
        else
            waiting = [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(dialogs.memberRemove(member));
        QTRY_VERIFY(testui::shownDialog(dialog));
        QDialog *shownDialog = testui::shownDialog(dialog);
        QCoreApplication::processEvents();
        LAYOUT_CHECK(shownDialog, shownDialog->size(), dialog);
        testshots::shoot(shownDialog, QStringLiteral("admin-dialog-") + dialog);
        shownDialog->reject();
        // Rejecting must end the task for each kind of dialog. Waiting here finishes it before
        // cleanup() takes the navigator away.
        QVERIFY(testenv::awaitVoid(std::move(*waiting)));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
TRELK_TEST_MAIN(TestProjectAdminScreen)
#include "test_project_admin_screen.moc"

/*
 * Opens the root window against real stored settings and checks which page it starts on, then
 * takes the exit question through Enter, a button click and the case with no window. The cases
 * share one settings object, fetched before the first of them, and the stored token in it decides
 * the starting page. The exit question is asynchronous: a case starts it, waits for a visible
 * dialog, acts on that, and awaits the answer last.
 */
#include "core/app_settings.h"
#include "services/shell/exit_guard.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/shell/exit_dialog.h"
#include "ui/shell/login_screen.h"
#include "ui/shell/signed_in_root.h"
#include "ui/shell/trelk_helper_app.h"

#include "layout_check.h"
#include "test_env.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace {

QDialog *openDialog()
{
    // The list also holds hidden top-level widgets, so the visibility test keeps a dialog that was
    // answered but still exists from being taken for the current one.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

QStringList labels(QWidget *widget)
{
    QStringList texts;
    for (auto *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

class TestRoot : public QObject {
    Q_OBJECT
private:
    AppSettings *settings = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        settings = *testenv::await(AppSettings::init());
    }

    void firstScreenFollowsTheStoredToken()
    {
        testenv::awaitVoid(settings->logout());
        {
            // The inner scope destroys this root before the next check, which expects the global
            // navigator pointer to be null again.
            TrelkHelperApp root(nullptr);
            QVERIFY(qobject_cast<LoginScreen *>(root.navigator().currentPage()));
            QCOMPARE(appNavigator(), &root.navigator());
        }
        QCOMPARE(appNavigator(), nullptr);

        testenv::awaitVoid(settings->setToken(QStringLiteral("tok-1")));
        setSignedInRootFactory([] { return new QLabel(QStringLiteral("проекты")); });
        TrelkHelperApp root(nullptr);
        auto *page = qobject_cast<QLabel *>(root.navigator().currentPage());
        QVERIFY(page);
        QCOMPARE(page->text(), QStringLiteral("проекты"));
        // An empty factory brings the default page back. The factory is global, so leaving the
        // label in place would change what later roots show.
        setSignedInRootFactory({});
        QCOMPARE(createSignedInRoot()->objectName(), QStringLiteral("signedInHost"));
    }

    // Enter keeps the program running: "Не закрывать" has the focus.
    void exitDialogListsTheWorkAndDefaultsToStaying()
    {
        testenv::awaitVoid(settings->logout());
        TrelkHelperApp root(nullptr);
        root.resize(900, 600);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto answer = showExitDialog({QStringLiteral("Экспресс-сборка «Альфа»"), QStringLiteral("Запись интервью — она оборвётся на этом месте")});
        QTRY_VERIFY(openDialog());
        QDialog *dialog = openDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Закрыть Trelk Helper?"));
        const QStringList texts = labels(dialog);
        QVERIFY(texts.contains(QStringLiteral("Сейчас идёт работа — при закрытии она прервётся:")));
        // The entries must be neighbours in the order given. If both were missing, -1 + 1 is 0
        // against -1, so the check still fails.
        QCOMPARE(texts.indexOf(QStringLiteral("• Экспресс-сборка «Альфа»")) + 1,
                 texts.indexOf(QStringLiteral("• Запись интервью — она оборвётся на этом месте")));
        auto *focused = qobject_cast<QPushButton *>(dialog->focusWidget());
        QVERIFY(focused);
        QCOMPARE(focused->text(), QStringLiteral("Не закрывать"));
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("exit dialog"));
        // The key goes to the dialog and not to the button, so activation and focus are set again
        // right before it.
        dialog->activateWindow();
        focused->setFocus();
        QTest::keyClick(dialog, Qt::Key_Return);
        const auto result = testenv::await(std::move(answer));
        QCOMPARE(*result, ExitGuard::Confirmation::Refused);

        auto confirm = showExitDialog({QStringLiteral("Расшифровка записей")});
        QTRY_VERIFY(openDialog());
        // The click has to come before the await below, since nothing else answers the dialog.
        for (auto *button : openDialog()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Закрыть всё равно"))
                button->click();
        QCOMPARE(*testenv::await(std::move(confirm)), ExitGuard::Confirmation::Confirmed);
    }

    void withoutAWindowThereIsNoDialog()
    {
        // This holds because the roots of the other cases live on their stacks and are gone by
        // now.
        QCOMPARE(appNavigator(), nullptr);
        const auto result = testenv::await(showExitDialog({QStringLiteral("Расшифровка записей")}));
        QCOMPARE(*result, ExitGuard::Confirmation::NoWindow);
    }
};

TRELK_TEST_MAIN(TestRoot)
#include "test_root.moc"

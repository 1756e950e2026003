/*
 * Exercises the dialog that asks for a login and token to an outside git host, and the question
 * whether to point a folder's origin at the project's repository. Both run as detached coroutines
 * that write their result into a shared answer; the tests fill in fields, press a button by its
 * text and wait for the answer to be done before reading it. Saved access is checked in the
 * settings object, which lives across tests, so init() puts its two hosts back to a known state
 * each time. The origin question is checked against a real git folder.
 */
#include "ui/repo_sync/git_access_dialog.h"

#include "core/app_settings.h"
#include "git_repos.h"
#include "layout_check.h"
#include "services/repo_sync/git_sync_exception.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// Matches the exact text and passes over hidden buttons, so null also serves to check that an
// action is not offered.
QPushButton *visibleButton(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisibleTo(dialog))
            return button;
    return nullptr;
}

// `done` is separate from `value` because false is a proper answer too: forgetting the access ends
// that way.
struct Answer {
    bool done = false;
    bool value = false;
};

} // namespace

class TestGitAccessDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<QStackedWidget> window;
    std::unique_ptr<Navigator> navigator;
    AppSettings *settings = nullptr;

    // Opens the dialog without waiting for it. The answer is shared by the caller and the
    // coroutine, so it stays alive until both have let go of it.
    std::shared_ptr<Answer> ask(const QString &url, const QString &problem = {})
    {
        auto answer = std::make_shared<Answer>();
        [](Navigator *n, QString url, QString problem, std::shared_ptr<Answer> answer) -> QCoro::Task<void> {
            auto asking = showGitAccessDialog(n, url, problem);
            answer->value = co_await std::move(asking);
            // Set last, so a test that sees `done` can rely on `value`.
            answer->done = true;
        }(navigator.get(), url, problem, answer);
        return answer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        settings = *testenv::await(AppSettings::init());
        applyTrelkTheme(false);
    }

    void init()
    {
        window = std::make_unique<QStackedWidget>();
        window->resize(1280, 720);
        window->show();
        navigator = std::make_unique<Navigator>(window.get());
        // An empty login and token remove what an earlier test saved for this host.
        QVERIFY(testenv::awaitVoid(settings->setGitAccess(QStringLiteral("code.example.com"), {}, {})));
        // A second host that no test edits, kept to show that forgetting one leaves the others
        // alone.
        QVERIFY(testenv::awaitVoid(settings->setGitAccess(QStringLiteral("other.example.com"), QStringLiteral("o"), QStringLiteral("o-token"))));
    }

    void cleanup()
    {
        // The navigator holds a raw pointer to the window, so it goes first.
        navigator.reset();
        window.reset();
    }

    void withoutSavedAccessATokenIsNeeded()
    {
        const auto answer = ask(QStringLiteral("https://code.example.com/me/app.git"), QStringLiteral("git: доступ запрещён"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("git-access")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("git-access"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Доступ к code.example.com"));
        const QStringList shown = testui::shownTexts(dialog);
        QVERIFY(shown.contains(QStringLiteral("git: доступ запрещён")));
        QVERIFY(shown.contains(QStringLiteral("Код проекта живёт во внешнем репозитории\nhttps://code.example.com/me/app.git\nПускает туда сам "
                                              "code.example.com — по вашей учётной записи на нём; токен Trelk там не действует.")));
        QVERIFY(shown.contains(QStringLiteral("Логин на code.example.com")));
        // The hint that an empty token keeps the saved one, and the button to forget the access,
        // make sense only when something is saved.
        QVERIFY(!shown.contains(QStringLiteral("пусто — оставить сохранённый")));
        QVERIFY(!visibleButton(dialog, QStringLiteral("Забыть доступ")));
        // The link to the token page is built from the host in the repository's address.
        QVERIFY(visibleButton(dialog, QStringLiteral("https://code.example.com/user/settings/applications")));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("git-access.token"))->echoMode(), QLineEdit::Password);
        LAYOUT_CHECK(dialog, QSize(560, 640), QStringLiteral("git access dialog"));

        // Spaces alone count as no token: the dialog must stay open, with nothing saved and no
        // answer given.
        dialog->findChild<QLineEdit *>(QStringLiteral("git-access.token"))->setText(QStringLiteral("   "));
        visibleButton(dialog, QStringLiteral("Сохранить"))->click();
        // Lets queued work run first, so that a wrongly accepted save would have a chance to show
        // before the negative checks.
        QCoreApplication::processEvents();
        QVERIFY(!answer->done);
        QVERIFY(dialog->isVisible());
        QVERIFY(!settings->gitAccessFor(QStringLiteral("code.example.com")));

        // Spaces around both values are dropped: " me " is saved as "me" and " tok-1 " as "tok-1".
        dialog->findChild<QLineEdit *>(QStringLiteral("git-access.login"))->setText(QStringLiteral(" me "));
        dialog->findChild<QLineEdit *>(QStringLiteral("git-access.token"))->setText(QStringLiteral(" tok-1 "));
        visibleButton(dialog, QStringLiteral("Сохранить"))->click();
        QTRY_VERIFY(answer->done);
        QVERIFY(answer->value);
        const auto access = settings->gitAccessFor(QStringLiteral("code.example.com"));
        QVERIFY(access);
        QCOMPARE(access->user, QStringLiteral("me"));
        QCOMPARE(access->token, QStringLiteral("tok-1"));
    }

    void savedAccessKeepsItsTokenAndCanBeForgotten()
    {
        QVERIFY(testenv::awaitVoid(settings->setGitAccess(QStringLiteral("code.example.com"), QStringLiteral("me"), QStringLiteral("saved"))));
        // The access was saved under the host in lower case; the mixed-case address must still
        // find it.
        auto answer = ask(QStringLiteral("https://CODE.Example.com/me/app.git"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("git-access")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("git-access"));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("git-access.login"))->text(), QStringLiteral("me"));
        // The saved token is not put into the field; only the hint tells that there is one.
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("git-access.token"))->text(), QString());
        QVERIFY(testui::shownTexts(dialog).contains(QStringLiteral("пусто — оставить сохранённый")));
        LAYOUT_CHECK(dialog, QSize(560, 640), QStringLiteral("git access dialog, saved"));
        // Only the login changes. The token field stays blank, so "saved" must be kept alongside
        // the new login "me2".
        dialog->findChild<QLineEdit *>(QStringLiteral("git-access.login"))->setText(QStringLiteral("me2"));
        visibleButton(dialog, QStringLiteral("Сохранить"))->click();
        QTRY_VERIFY(answer->done);
        QVERIFY(answer->value);
        QCOMPARE(settings->gitAccessFor(QStringLiteral("code.example.com"))->token, QStringLiteral("saved"));
        QCOMPARE(settings->gitAccessFor(QStringLiteral("code.example.com"))->user, QStringLiteral("me2"));

        // A fresh answer replaces the first one, whose `done` is already true and would end the
        // wait below at once.
        answer = ask(QStringLiteral("https://code.example.com/me/app.git"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("git-access")));
        visibleButton(testui::shownDialog(QStringLiteral("git-access")), QStringLiteral("Забыть доступ"))->click();
        QTRY_VERIFY(answer->done);
        // Forgetting finishes the dialog with false, as no access is left to use.
        QVERIFY(!answer->value);
        QVERIFY(!settings->gitAccessFor(QStringLiteral("code.example.com")));
        QCOMPARE(settings->gitAccessFor(QStringLiteral("other.example.com"))->token, QStringLiteral("o-token"));
    }

    // The first row has no remote to keep, so only "origin" exists afterwards. In the second the
    // old address moves to "before-trelk", and `git remote` lists the names in alphabetical order.
    void switchingTheFolderToTheProjectRepository_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("remotes");
        QTest::newRow("no origin") << QString() << "В папке свой git, но без удалённого репозитория." << "origin";
        QTest::newRow("other origin") << "https://old.example.com/x.git" << "Папка сейчас подключена к другому репозиторию:\nhttps://old.example.com/x.git"
                                      << "before-trelk\norigin";
    }

    void switchingTheFolderToTheProjectRepository()
    {
        QFETCH(QString, current);
        QFETCH(QString, first);
        QFETCH(QString, remotes);
        QTemporaryDir folder;
        gitrepo::must(folder.path(), {QStringLiteral("init"), QStringLiteral("-q")});
        // An empty `current` stands for a folder without an origin, so no remote is added.
        if (!current.isEmpty())
            gitrepo::must(folder.path(), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), current});
        auto answer = std::make_shared<Answer>();
        [](Navigator *n, GitForeignOrigin foreign, QString dir, std::shared_ptr<Answer> answer) -> QCoro::Task<void> {
            auto asking = confirmSwitchOrigin(n, foreign, dir);
            answer->value = co_await std::move(asking);
            // By this point the remotes must already be changed, since the test reads them as soon
            // as it sees `done`.
            answer->done = true;
        }(navigator.get(), GitForeignOrigin(current, QStringLiteral("https://git.trelk.example/p.git")), folder.path(), answer);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("switch-origin")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("switch-origin"));
        // The question's first line is the second text shown. value() gives an empty string when
        // there are fewer, so a missing text fails the comparison instead of reading past the
        // list.
        QCOMPARE(testui::shownTexts(dialog, {}, testui::Blanks::keep).value(1), first);
        LAYOUT_CHECK(dialog, QSize(540, 480), QStringLiteral("switch origin question"));
        visibleButton(dialog, QStringLiteral("Переключить на Trelk"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(answer->done, 10000);
        QVERIFY(answer->value);
        QCOMPARE(gitrepo::must(folder.path(), {QStringLiteral("remote")}).trimmed(), remotes);
        // Whatever the folder had before, origin must now lead to the project's repository.
        QCOMPARE(gitrepo::must(folder.path(), {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}).trimmed(),
                 QStringLiteral("https://git.trelk.example/p.git"));
    }
};

TRELK_TEST_MAIN(TestGitAccessDialog)
#include "test_git_access_dialog.moc"

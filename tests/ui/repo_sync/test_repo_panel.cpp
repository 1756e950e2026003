#include "ui/common/elided_label.h"
#include "ui/repo_sync/repo_history.h"
#include "ui/repo_sync/repo_panel.h"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "repo_screen_fixture.h"
#include "screenshots.h"
#include "round_trip.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/repo_sync/repo_panel_state.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QWheelEvent>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

const QString rotatePath = QStringLiteral("/api/git/token");

Json connectReply(const QString &key, bool legacy = false, bool withBranch = true)
{
    Json reply{{"clone_url", "https://git.example.test/team/p1.git"}, {"login", "me"}, {"key", key.toStdString()}, {"legacy", legacy},
               {"clone_command", "git clone https://me:" + key.toStdString() + "@git.example.test/team/p1.git"}};
    if (withBranch)
        reply["branch"] = "me/work";
    return reply;
}

QString labelText(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

} // namespace

class TestRepoPanel : public RepoScreenTest {
    Q_OBJECT
    int _syncs = 0;

    RepoPanel *openPanel()
    {
        return pushPanel([this]() -> QCoro::Task<void> {
            ++_syncs;
            co_return;
        });
    }

    static bool loaded(RepoPanel *panel) { return panel->state()->repo().has_value() || !panel->state()->error().isEmpty(); }

    void openConnectCard(RepoPanel *panel)
    {
        auto *head = panel->findChild<QPushButton *>(QStringLiteral("repo-connect"));
        QVERIFY(head);
        head->click();
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.key.rotate")));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(signIn()); }

    void init()
    {
        forgetPlatform();
        _platform.replyJson("GET", mergePath, 200, Json{{"items", Json::array()}, {"can_lead", false}, {"my_branch", "me/work"}});
        _platform.replyJson("GET", flowPath, 200, Json{{"to_dev", Json::array()}, {"to_prod", Json::array()}, {"can_move", false}});
        _platform.replyJson("GET", connectPath, 200, connectReply(QStringLiteral("k-1234567890abcdefghij")));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
        _syncs = 0;
        showWindow();
    }

    void cleanup() { closeWindow(); }

    void aFailedLoadShowsTheErrorBoxAndItsRetryLoadsAgain()
    {
        _platform.replyOnce("GET", repoPath, FakeReply::json(503, Json{{"detail", "Gitea недоступна"}}).withDelay(100));
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        RepoPanel *panel = openPanel();
        QVERIFY(panel->findChild<QProgressBar *>(QStringLiteral("repo.loading")));
        QTRY_VERIFY(!panel->state()->error().isEmpty());
        QVERIFY2(panel->state()->error().contains(QStringLiteral("Gitea недоступна")), qPrintable(panel->state()->error()));
        QVERIFY(panel->findChild<QWidget *>(QStringLiteral("repo.error")));
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, failed load"));

        QVERIFY(testenv::awaitVoid(panel->state()->load()));
        QVERIFY(panel->state()->error().isEmpty());
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("repo.error")));
    }

    void whatThePanelShowsForEachRepository_data()
    {
        QTest::addColumn<QString>("repo");
        QTest::addColumn<bool>("flowFails");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("connectCard");
        QTest::newRow("gitea, flow fails") << R"({"exists":true,"provider":"gitea"})" << true << "ветки local → dev → prod" << false << true;
        QTest::newRow("external with web") << R"({"exists":true,"provider":"external","web_url":"https://code.example.com/me/app","clone_url":"https://code.example.com/me/app.git"})"
                                           << false << "внешний репозиторий · https://code.example.com/me/app" << true << false;
        QTest::newRow("external, clone only") << R"({"exists":true,"provider":"external","clone_url":"https://code.example.com/me/app.git"})" << false
                                              << "внешний репозиторий · https://code.example.com/me/app.git" << false << false;
        QTest::newRow("external, web not http") << R"({"exists":true,"provider":"external","web_url":"code.example.com/me/app"})" << false
                                                << "внешний репозиторий · code.example.com/me/app" << false << false;
        QTest::newRow("other provider") << R"({"exists":true,"provider":"forgejo"})" << false << "встроенный git платформы" << false << true;
    }

    void whatThePanelShowsForEachRepository()
    {
        QFETCH(QString, repo);
        QFETCH(bool, flowFails);
        QFETCH(QString, subtitle);
        QFETCH(bool, browser);
        QFETCH(bool, connectCard);
        _platform.replyJson("GET", repoPath, 200, *json::parse(repo.toUtf8()));
        if (flowFails)
            _platform.replyJson("GET", flowPath, 500, Json{{"detail", "нет"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        QVERIFY(panel->state()->error().isEmpty());
        auto *shown = panel->findChild<ElidedLabel *>(QStringLiteral("repo.subtitle"));
        QVERIFY(shown);
        QCOMPARE(shown->fullText(), subtitle);
        bool hasBrowser = false;
        for (QToolButton *button : panel->findChildren<QToolButton *>())
            hasBrowser |= button->toolTip() == QStringLiteral("Открыть внешний репозиторий в браузере");
        QCOMPARE(hasBrowser, browser);
        QCOMPARE(bool(panel->findChild<QPushButton *>(QStringLiteral("repo-connect"))), connectCard);
        QCOMPARE(_platform.requestCount("GET", connectPath), connectCard ? 1 : 0);
        QCOMPARE(_platform.requestCount("GET", flowPath), flowFails ? 1 : 0);
        QCOMPARE(panel->state()->workBranch(), QStringLiteral("me/work"));
    }

    void noRepositoryShowsOnlyItsText()
    {
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", false}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        QVERIFY(labelText(panel, QStringLiteral("repo.none")).startsWith(QStringLiteral("Репозитория ещё нет.")));
        QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("repo.subtitle")));
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("repo.view")));
        QCOMPARE(_platform.requestCount("GET", connectPath), 0);
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, no repository"));
    }

    // The commits and the pushes are one history view in place of the overview; the overview comes back.
    void viewSwitchShowsOneHistoryForCommitsAndPushes()
    {
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.view.0"))->isChecked());
        QVERIFY(!panel->findChild<RepoHistory *>());
        panel->findChild<QPushButton *>(QStringLiteral("repo.view.1"))->click();
        QTRY_VERIFY(panel->findChild<RepoHistory *>());
        RepoHistory *history = panel->findChild<RepoHistory *>();
        QCOMPARE(history->objectName(), QStringLiteral("history-p1"));
        QVERIFY(history->isVisible());
        QVERIFY(!history->state()->params().pushes);
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.view.1"))->isChecked());
        panel->findChild<QPushButton *>(QStringLiteral("repo.view.2"))->click();
        QTRY_VERIFY(panel->findChild<RepoHistory *>()->state()->params().pushes);
        QCOMPARE(panel->findChild<RepoHistory *>(), history);
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, pushes"));
        LAYOUT_CHECK(_window.get(), QSize(1000, 720), QStringLiteral("repository panel, pushes, 1000 px"));
        testshots::shoot(_window.get(), QStringLiteral("repo_panel_pushes"));
        // The list takes the height the pane has, not a box of its own at the top.
        QWidget *pane = panel->scrollArea()->viewport();
        const int bottomGap = pane->height() - (history->mapTo(pane, QPoint(0, history->height())).y());
        QVERIFY2(bottomGap < 40, qPrintable(QStringLiteral("history %1 high, %2 px left under it").arg(history->height()).arg(bottomGap)));
        panel->findChild<QPushButton *>(QStringLiteral("repo.view.0"))->click();
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QVERIFY(!history->isVisible());
        QCOMPARE(panel->state()->view(), 0);
    }

    // Turning the wheel up past the top reloads; turns while the list is scrolled down only scroll it.
    void pullingDownAtTheTopReloads()
    {
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        const int before = _platform.requestCount("GET", repoPath);
        QWidget *viewport = panel->scrollArea()->viewport();
        auto wheel = [viewport](int delta) {
            const QPointF at(viewport->width() / 2.0, 20);
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(viewport, &event);
        };
        wheel(120);
        wheel(120);
        wheel(120);
        QTRY_COMPARE(_platform.requestCount("GET", repoPath), before + 1);
        // The third turn's load went out after the first two: by its arrival, a load either had asked for has come.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("GET", repoPath), before + 1);
        // A downward turn in between starts over: one turn more than the last two loads, and only once.
        wheel(240);
        wheel(-120);
        wheel(240);
        wheel(120);
        QTRY_COMPARE(_platform.requestCount("GET", repoPath), before + 2);
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("GET", repoPath), before + 2);
    }

    void theFolderSideComesFromARealGitFolder()
    {
        QTemporaryDir root;
        const QString bare = gitrepo::makeBare(root.path(), QStringLiteral("origin.git"), {{QStringLiteral("a.txt"), QStringLiteral("a")}});
        const QString folder = root.path() + QStringLiteral("/work");
        gitrepo::clone(bare, folder);
        gitrepo::commit(folder, {{QStringLiteral("b.txt"), QStringLiteral("b")}}, QStringLiteral("second"));
        gitrepo::writeFile(folder + QStringLiteral("/c.txt"), QStringLiteral("c"));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY_WITH_TIMEOUT(loaded(panel), 10000);
        QCOMPARE(panel->state()->branches().branch(), QStringLiteral("main"));
        QCOMPARE(panel->state()->branches().changes().unpushed, 1);
        QCOMPARE(panel->state()->branches().changes().files, QStringList{QStringLiteral("?? c.txt")});
    }

    void branchNamesKeepOnlyTheAllowedCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << " payment-form " << "payment-form";
        QTest::newRow("blank inside") << "payment form" << "payment-form";
        QTest::newRow("only outside characters") << "оплата картой" << "";
        QTest::newRow("outside characters at the ends") << "!оплата: fix-login?" << "fix-login";
        QTest::newRow("dashes typed at the ends") << "--fix--" << "fix";
        QTest::newRow("mixed run") << "fix: вход  v2.1_b/x" << "fix-v2.1_b/x";
        QTest::newRow("spaces only") << "   " << "";
    }

    void branchNamesKeepOnlyTheAllowedCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QCOMPARE(branchNameFrom(typed), name);
    }

    void theFolderCardsCommitAndBranchInARealFolder()
    {
        QTemporaryDir root;
        const QString bare = gitrepo::makeBare(root.path(), QStringLiteral("origin.git"), {{QStringLiteral("a.txt"), QStringLiteral("a")}});
        const QString folder = root.path() + QStringLiteral("/work");
        gitrepo::clone(bare, folder);
        for (int n = 0; n < 11; ++n)
            gitrepo::writeFile(folder + QStringLiteral("/new%1.txt").arg(n, 2, 10, QLatin1Char('0')), QStringLiteral("x"));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}, {"branches", {"local", "dev"}}});
        _platform.replyJson("GET", mergePath, 200, Json{{"items", Json::array()}, {"my_branch", "me/work"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY_WITH_TIMEOUT(panel->findChild<QLabel *>(QStringLiteral("repo.changes.summary")), 10000);
        QCOMPARE(labelText(panel, QStringLiteral("repo.branch.where")), QStringLiteral("В папке открыта ветка: main"));
        QCOMPARE(labelText(panel, QStringLiteral("repo.branch.list")), QStringLiteral("Ветки в репозитории: local, dev"));
        QCOMPARE(labelText(panel, QStringLiteral("repo.changes.summary")), QStringLiteral("не закоммичено файлов: 11"));
        QCOMPARE(panel->findChildren<QLabel *>(QStringLiteral("repo.changes.file")).size(), 8);
        QCOMPARE(labelText(panel, QStringLiteral("repo.changes.more")), QStringLiteral("…и ещё 3"));
        QVERIFY(buttonNamed(panel, QStringLiteral("Перейти в me/work")));
        for (const QString &fixed : {QStringLiteral("Забрать local"), QStringLiteral("Забрать dev"), QStringLiteral("Забрать prod")})
            QVERIFY2(buttonNamed(panel, fixed) && buttonNamed(panel, fixed)->isEnabled(), qPrintable(fixed));
        QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("repo.push"))->text(), QStringLiteral("Закоммитить и отправить"));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, folder with changes"));

        QStringList messages;
        connect(panel->state(), &RepoPanelState::message, this, [&](const QString &note) { messages << note; });
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.commit")));
        panel->findChild<QPushButton *>(QStringLiteral("repo.commit"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("commit-new")));
        QDialog *asked = testui::shownDialog(QStringLiteral("commit-new"));
        QCOMPARE(asked->windowTitle(), QStringLiteral("Создать коммит · файлов 11"));
        auto *field = asked->findChild<QLineEdit *>(QStringLiteral("commit-new.field"));
        QVERIFY(!field->text().isEmpty());
        field->setText(QStringLiteral("Новые файлы"));
        buttonNamed(asked, QStringLiteral("Создать коммит"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(messages.contains(QStringLiteral("Коммит создан: файлов 11 — отправьте его в репозиторий")), 10000);
        QTRY_COMPARE(labelText(panel, QStringLiteral("repo.changes.summary")), QStringLiteral("не отправлено коммитов: 1"));
        QCOMPARE(gitrepo::must(folder, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(), QStringLiteral("Новые файлы"));
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.commit"))->isEnabled());
        QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("repo.push"))->text(), QStringLiteral("Отправить в репозиторий"));

        // A new branch lives under the user's login and takes only allowed characters.
        QTRY_VERIFY(panel->state()->idle());
        panel->findChild<QPushButton *>(QStringLiteral("repo.branch.new"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("branch-new")));
        asked = testui::shownDialog(QStringLiteral("branch-new"));
        QCOMPARE(labelText(asked, QStringLiteral("branch-new.prefix")), QStringLiteral("me/"));
        QCOMPARE(labelText(asked, QStringLiteral("branch-new.note")), QStringLiteral("Свои ветки — только под своим логином: чужую репозиторий не примет"));
        LAYOUT_CHECK(asked, QSize(520, 260), QStringLiteral("new branch dialog"));
        asked = testui::shownDialog(QStringLiteral("branch-new"));
        // A name with no Latin letter stops in the dialog, saying what a branch name takes, before git runs.
        const QString before = panel->state()->branches().branch();
        asked->findChild<QLineEdit *>(QStringLiteral("branch-new.field"))->setText(QStringLiteral("оплата картой"));
        buttonNamed(asked, QStringLiteral("Создать"))->click();
        QCOMPARE(testui::shownDialog(QStringLiteral("branch-new")), asked);
        auto *refused = asked->findChild<QLabel *>(QStringLiteral("branch-new.refused"));
        QVERIFY(refused && refused->isVisible());
        QCOMPARE(refused->text(), QStringLiteral("В имени ветки — латинские буквы, цифры, «.», «_», «/» и «-», например payment-form"));
        LAYOUT_CHECK(asked, QSize(520, 260), QStringLiteral("new branch dialog, name refused"));
        QCOMPARE(panel->state()->branches().branch(), before);
        asked->findChild<QLineEdit *>(QStringLiteral("branch-new.field"))->setText(QStringLiteral("payment form"));
        buttonNamed(asked, QStringLiteral("Создать"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(labelText(panel, QStringLiteral("repo.branch.where")), QStringLiteral("В папке открыта ветка: me/payment-form"), 10000);
        QTRY_VERIFY(labelText(panel, QStringLiteral("repo.changes.summary")).contains(QStringLiteral("ветки me/payment-form ещё нет в репозитории")));
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.push"))->isEnabled());
    }

    void theSyncButtonRunsTheFilesSyncUnderTheBusyLabelThenReloads()
    {
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        const int loadsBefore = _platform.requestCount("GET", repoPath);
        QStringList busyLabels;
        connect(panel->state(), &RepoPanelState::changed, this, [&] {
            if (!panel->state()->busy().isEmpty())
                busyLabels << panel->state()->busy();
        });
        panel->findChild<QPushButton *>(QStringLiteral("repo.sync"))->click();
        QTRY_COMPARE(_platform.requestCount("GET", repoPath), loadsBefore + 1);
        QTRY_VERIFY(panel->state()->idle());
        QCOMPARE(_syncs, 1);
        QCOMPARE(busyLabels.value(0), QStringLiteral("синхронизирую"));
    }

    void theConnectionCardShowsCopiesAndHidesTheKey()
    {
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.key.rotate")));
        openConnectCard(panel);
        QCOMPARE(labelText(panel, QStringLiteral("repo-connect.Ключ")), QString(16, QChar(0x2022)));
        QCOMPARE(labelText(panel, QStringLiteral("repo-connect.Адрес")), QStringLiteral("https://git.example.test/team/p1.git"));
        QVERIFY(labelText(panel, QStringLiteral("repo-connect.note")).endsWith(QStringLiteral("в ветку me/work.")));
        QVERIFY(labelText(panel, QStringLiteral("repo-connect.legacy")).isEmpty());
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, git connection"));
        LAYOUT_CHECK(_window.get(), QSize(700, 720), QStringLiteral("repository panel, git connection, narrow"));

        auto *eye = panel->findChild<QToolButton *>(QStringLiteral("repo.key.show"));
        QCOMPARE(eye->toolTip(), QStringLiteral("Показать ключ"));
        eye->click();
        QTRY_COMPARE(labelText(panel, QStringLiteral("repo-connect.Ключ")), QStringLiteral("k-1234567890abcdefghij"));
        QCOMPARE(panel->findChild<QToolButton *>(QStringLiteral("repo.key.show"))->toolTip(), QStringLiteral("Скрыть ключ"));

        // A reload keeps the card open and the key shown.
        QVERIFY(testenv::awaitVoid(panel->state()->load()));
        QCOMPARE(labelText(panel, QStringLiteral("repo-connect.Ключ")), QStringLiteral("k-1234567890abcdefghij"));

        panel->findChild<QPushButton *>(QStringLiteral("repo.key.copy"))->click();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("k-1234567890abcdefghij"));
        panel->findChild<QPushButton *>(QStringLiteral("repo.clone.copy"))->click();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("git clone https://me:k-1234567890abcdefghij@git.example.test/team/p1.git"));
    }

    void aLegacyKeyCannotBeShownOrCopied()
    {
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        _platform.replyJson("GET", connectPath, 200, connectReply(QString(), true, false));
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        openConnectCard(panel);
        QCOMPARE(labelText(panel, QStringLiteral("repo-connect.Ключ")), QStringLiteral("—"));
        QVERIFY(!panel->findChild<QToolButton *>(QStringLiteral("repo.key.show")));
        QVERIFY(!labelText(panel, QStringLiteral("repo-connect.legacy")).isEmpty());
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.clone.copy"))->isEnabled());
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.key.copy"))->isEnabled());
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.key.rotate"))->isEnabled());
        QVERIFY(labelText(panel, QStringLiteral("repo-connect.note")).endsWith(QStringLiteral("в ветку local.")));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("repository panel, legacy key"));
    }

    void rotatingTheKeyAsksThenReloadsWithTheNewKey()
    {
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        openConnectCard(panel);

        // "Отмена" changes nothing.
        panel->findChild<QPushButton *>(QStringLiteral("repo.key.rotate"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-confirm")));
        QCOMPARE(testui::shownDialog(QStringLiteral("repo-confirm"))->windowTitle(), QStringLiteral("Выпустить новый ключ?"));
        buttonNamed(testui::shownDialog(QStringLiteral("repo-confirm")), QStringLiteral("Отмена"))->click();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("repo-confirm")));
        QCOMPARE(_platform.requestCount("POST", rotatePath), 0);

        _platform.reply("POST", rotatePath, FakeReply::json(200, Json{{"token", "new-key"}}).withDelay(200));
        panel->findChild<QPushButton *>(QStringLiteral("repo.key.rotate"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-confirm")));
        _platform.replyJson("GET", connectPath, 200, connectReply(QStringLiteral("new-key")));
        buttonNamed(testui::shownDialog(QStringLiteral("repo-confirm")), QStringLiteral("Да"))->click();
        // While it runs, the action buttons wait but the copy buttons and the eye stay usable.
        QTRY_COMPARE(panel->state()->busy(), QStringLiteral("выпускаю ключ"));
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.key.rotate")));
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.key.rotate"))->isEnabled());
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("repo.sync"))->isEnabled());
        QVERIFY(!panel->findChild<QToolButton *>(QStringLiteral("repo.refresh"))->isEnabled());
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.key.copy"))->isEnabled());
        QVERIFY(panel->findChild<QToolButton *>(QStringLiteral("repo.key.show"))->isEnabled());
        QCOMPARE(labelText(panel, QStringLiteral("repo.busy")), QStringLiteral("выпускаю ключ"));
        QTRY_VERIFY(panel->state()->idle());
        QTRY_COMPARE(json::string(*panel->state()->connect(), "key"), QStringLiteral("new-key"));
        QCOMPARE(_platform.requestCount("POST", rotatePath), 1);
    }

    void aFailedRotationKeepsTheOldKey()
    {
        _platform.replyJson("GET", repoPath, 200, Json{{"exists", true}, {"provider", "gitea"}});
        _platform.replyJson("POST", rotatePath, 500, Json{{"detail", "Сервер ключей недоступен"}});
        RepoPanel *panel = openPanel();
        QTRY_VERIFY(loaded(panel));
        QStringList messages;
        connect(panel->state(), &RepoPanelState::message, this, [&](const QString &note) { messages << note; });
        const int connectReads = _platform.requestCount("GET", connectPath);
        openConnectCard(panel);
        panel->findChild<QPushButton *>(QStringLiteral("repo.key.rotate"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("repo-confirm")));
        buttonNamed(testui::shownDialog(QStringLiteral("repo-confirm")), QStringLiteral("Да"))->click();
        QTRY_COMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(QStringLiteral("Сервер ключей недоступен")), qPrintable(messages.first()));
        QTRY_VERIFY(panel->state()->idle());
        QCOMPARE(_platform.requestCount("GET", connectPath), connectReads);
        QCOMPARE(json::string(*panel->state()->connect(), "key"), QStringLiteral("k-1234567890abcdefghij"));
    }
};

TRELK_TEST_MAIN(TestRepoPanel)
#include "test_repo_panel.moc"

#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/repo_sync/auto_sync.h"
#include "services/repo_sync/git_sync.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen.h"
#include "ui/files/files_screen_state.h"
#include "ui/projects/project_sections.h"
#include "ui/repo_sync/repo_panel.h"
#include "ui/repo_sync/repo_panel_state.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <qcoro/qcorosignal.h>

// The files tab's repository panel runs the files screen's folder sync, which says why it did not go.
class TestFilesSection : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    QTemporaryDir _folder;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // The project's files tab, shown at the window's width, switched to its repository panel once the
    // sync that opening the tab starts has ended.
    static std::unique_ptr<QWidget> filesTab(const Project &project, RepoPanel **panel, QSize size = QSize(1280, 720))
    {
        ProjectSectionContext context;
        context.project = project;
        std::unique_ptr<QWidget> section(ProjectSections::create(ProjectTab::files, context));
        section->resize(size);
        section->show();
        auto *screen = qobject_cast<FilesScreen *>(section.get());
        if (!screen)
            return section;
        // The sync that opening the tab starts asks for a folder or tells its failure; that is let go.
        (void)QTest::qWaitFor([screen] { return appNavigator()->hasOpenDialog() || (screen->state()->loads().docs() && !screen->state()->busy()); }, 20000);
        testui::rejectShownDialogs();
        if (!QTest::qWaitFor([screen] { return !screen->state()->busy() && !appNavigator()->hasOpenDialog(); }, 20000))
            return section;
        screen->findChild<QPushButton *>(QStringLiteral("files.view.repo"))->click();
        if (!QTest::qWaitFor([&] { return (*panel = screen->findChild<RepoPanel *>()) != nullptr; }, 5000))
            qWarning("no repository panel");
        return section;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        setAppNavigator(_navigator.get());
        _platform.replyJson("GET", "/api/projects/p1/documents", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/p1/materials", 200, Json::object());
        _platform.replyJson("GET", "/api/projects/p1/merge-requests", 200, Json{{"items", Json::array()}, {"can_lead", false}});
        _platform.replyJson("GET", "/api/projects/p1/repo/flow", 200, Json{{"to_dev", Json::array()}, {"to_prod", Json::array()}});
        _platform.replyJson("GET", "/api/projects/p1/repo", 200,
                            Json{{"exists", true}, {"provider", "gitea"}, {"clone_url", _platform.baseUrl().toStdString() + "/git/p1.git"}});
        _platform.replyJson("POST", "/api/git/token", 503, Json{{"detail", "Сервер ключей недоступен"}});
    }

    void cleanupTestCase() { setAppNavigator(nullptr); }

    void cleanup()
    {
        testui::rejectShownDialogs();
        QTRY_VERIFY(!_navigator->hasOpenDialog());
    }

    // Without a folder the panel's sync asks for one; a sync that fails tells why in its dialog.
    void aFailedSyncIsShown_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no folder") << false << "sync-folder" << "";
        QTest::newRow("no git token") << true << "sync-error" << "Платформа не выдала git-токен: Сервер ключей недоступен";
    }

    void aFailedSyncIsShown()
    {
        QFETCH(bool, withFolder);
        QFETCH(QString, dialog);
        QFETCH(QString, shown);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), withFolder ? _folder.path() : QString())));
        QVERIFY(testenv::awaitVoid(_settings->setGitToken(QString())));
        RepoPanel *panel = nullptr;
        const std::unique_ptr<QWidget> section = filesTab(Project{.id = QStringLiteral("p1")}, &panel);
        auto *screen = qobject_cast<FilesScreen *>(section.get());
        QVERIFY(screen);
        QVERIFY(panel);
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QTRY_VERIFY(panel->state()->idle());
        panel->findChild<QPushButton *>(QStringLiteral("repo.sync"))->click();
        QTRY_VERIFY(testui::shownDialog(dialog));
        if (!shown.isEmpty()) {
            const QString text = testui::shownDialog(dialog)->findChild<QPlainTextEdit *>(dialog + QStringLiteral(".text"))->toPlainText();
            QVERIFY2(text.contains(shown), qPrintable(text));
        }
        testshots::shoot(testui::shownDialog(dialog), QStringLiteral("files-sync-dialog-") + dialog);
        testui::shownDialog(dialog)->reject();
        QTRY_VERIFY(panel->state()->idle());
        QTRY_VERIFY(!screen->state()->busy());
        testshots::shoot(section.get(), QStringLiteral("files-repo-sync-failed-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // The repository panel beside the folder pane shows whole at the tab's widths: the tab's part of a
    // window of 1280, 1000 and 700 px beside the project's section rail; its cards never reach under the
    // folder pane.
    void theRepositoryFitsTheTab_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280") << QSize(1147, 616);
        QTest::newRow("1000") << QSize(867, 616);
        QTest::newRow("700") << QSize(567, 616);
    }
    void theRepositoryFitsTheTab()
    {
        QFETCH(QSize, size);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
        RepoPanel *panel = nullptr;
        const std::unique_ptr<QWidget> section = filesTab(Project{.id = QStringLiteral("p1")}, &panel, size);
        QVERIFY(panel);
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("repo.sync")));
        QTRY_VERIFY(panel->state()->idle());
        QCoreApplication::processEvents();
        auto *page = panel->findChild<QScrollArea *>();
        QVERIFY(page && page->widget());
        QVERIFY2(page->widget()->width() <= page->viewport()->width(),
                 qPrintable(QStringLiteral("the panel's page is %1 wide in a viewport of %2").arg(page->widget()->width()).arg(page->viewport()->width())));
        // Narrower than 1000 the documents page beneath holds the tab at its own least width.
        if (size.width() >= 867)
            LAYOUT_CHECK(section.get(), size, QStringLiteral("files tab, repository"));
        testshots::shoot(section.get(), QStringLiteral("files-repository-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // A sync the user asks for while the automatic one runs waits for it, then runs itself.
    void aSyncAskedDuringTheAutomaticOneWaitsItsTurn()
    {
        QVERIFY(QDir(_folder.path()).mkpath(QStringLiteral(".git")));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), _folder.path())));
        QVERIFY(testenv::awaitVoid(_settings->setGitToken(QString())));
        AutoSync &autoSync = AutoSync::instance();
        autoSync.limits().first = std::chrono::milliseconds(10);
        QObject release;
        autoSync.folderWork().runSync = [&release](Project, QString folder) -> QCoro::Task<SyncOutcome> {
            // The real automatic sync holds the folder's turn for as long as it runs.
            return GitSync::queued(folder, [&release]() -> QCoro::Task<SyncOutcome> {
                co_await qCoro(&release, &QObject::objectNameChanged);
                co_return SyncOutcome{};
            });
        };
        const Project project{.id = QStringLiteral("p1")};

        RepoPanel *panel = nullptr;
        const std::unique_ptr<QWidget> section = filesTab(project, &panel);
        auto *screen = qobject_cast<FilesScreen *>(section.get());
        QVERIFY(screen);
        QVERIFY(panel);
        // Once the panel has read the folder (which also waits for the folder's turn).
        QTRY_VERIFY(panel->state()->idle());
        autoSync.watch(project);
        QTRY_VERIFY(autoSync.syncingFor(project.id));
        const int asked = _platform.requestCount("GET", QStringLiteral("/api/projects/p1/repo"));
        // The tab's sync as its button runs it (the button itself waits while the panel rereads the folder).
        auto syncing = panel->state()->syncNow();
        QCoreApplication::processEvents();
        QCOMPARE(_platform.requestCount("GET", QStringLiteral("/api/projects/p1/repo")), asked);

        release.setObjectName(QStringLiteral("done"));
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("sync-error")));
        const QString text = testui::shownDialog(QStringLiteral("sync-error"))->findChild<QPlainTextEdit *>(QStringLiteral("sync-error.text"))->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Платформа не выдала git-токен")), qPrintable(text));
        testui::shownDialog(QStringLiteral("sync-error"))->reject();
        QTRY_VERIFY(panel->state()->idle());
        QTRY_VERIFY(!screen->state()->busy());
        autoSync.unwatch(project.id);
        autoSync.folderWork() = AutoSync::defaultFolderWork();
        Q_UNUSED(syncing);
    }
};

TRELK_TEST_MAIN(TestFilesSection)
#include "test_files_section.moc"

// The folder sync of the files section with the git side replaced: the folder question on first use,
// the stages, the new-files question with its ten-file rule, every failure kind routed to its dialog
// (a 30-file conflict among them) with the retry after new access, credentials masked in what is
// shown, the automatic sync's line, and changing the folder.
#include "core/app_settings.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen.h"
#include "ui/files/files_screen_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>
#include <stdexcept>

Q_DECLARE_METATYPE(SyncState)

namespace {

QCoro::Task<QString> syncPicked(QString path) { co_return path; }

struct SyncPicker : NativePicker::Backend {
    QString directory;
    int asked = 0;
    QCoro::Task<QStringList> openFiles(bool) override { return syncPickedFiles(); }
    QCoro::Task<QString> chooseDirectory() override
    {
        ++asked;
        return syncPicked(directory);
    }
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList) override { return syncPicked(QString()); }
    static QCoro::Task<QStringList> syncPickedFiles() { co_return QStringList(); }
};

using SyncStep = std::function<QCoro::Task<SyncOutcome>(SyncOptions)>;

QCoro::Task<SyncOutcome> syncThrows(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return SyncOutcome{};
}

SyncStep failingWith(std::exception_ptr failure)
{
    return [failure](SyncOptions) { return syncThrows(failure); };
}

QCoro::Task<SyncOutcome> syncSucceeds(SyncOptions options, SyncOutcome outcome)
{
    if (options.onStage)
        options.onStage(QStringLiteral("забираю свежее из репозитория"));
    co_return outcome;
}

// Reports a stage, then holds until released.
QCoro::Task<SyncOutcome> syncHeld(SyncOptions options, SyncOutcome outcome, std::shared_ptr<bool> release)
{
    options.onStage(QStringLiteral("отправляю изменения в репозиторий"));
    while (!*release) {
        auto pausing = testenv::pause(10);
        co_await std::move(pausing);
    }
    co_return outcome;
}

QCoro::Task<SyncOutcome> syncAsksUpload(SyncOptions options, QStringList paths, std::shared_ptr<std::optional<QStringList>> chosen)
{
    auto asking = options.confirmUpload(paths);
    *chosen = co_await std::move(asking);
    co_return SyncOutcome{};
}

QCoro::Task<SyncOutcome> resolutionHeld(bool fails, std::shared_ptr<bool> release)
{
    while (!*release) {
        auto pausing = testenv::pause(10);
        co_await std::move(pausing);
    }
    if (fails)
        throw GitSyncException(QStringLiteral("git не смог свести правки даже так: CONFLICT"));
    SyncOutcome outcome;
    outcome.pulled = true;
    co_return outcome;
}

SyncStep succeeding(SyncOutcome outcome = {})
{
    return [outcome](SyncOptions options) { return syncSucceeds(std::move(options), outcome); };
}

} // namespace

class TestFilesSync : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    QTemporaryDir _tmp;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    FilesScreenState::Services _services = FilesScreenState::Services::global();
    std::deque<SyncStep> _steps;
    QStringList _folders;
    QStringList _resolved;
    std::function<QCoro::Task<SyncOutcome>()> _resolution;
    QStringList _told;
    SyncPicker *_picker = nullptr;

    QString folder() const { return _tmp.filePath(QStringLiteral("project")); }

    std::unique_ptr<FilesScreen> screen()
    {
        auto shown = std::make_unique<FilesScreen>(Project{.id = QStringLiteral("p1"), .slug = QStringLiteral("shop")}, _navigator.get(), nullptr, _services);
        shown->resize(1280, 720);
        shown->show();
        connect(shown->state(), &FilesScreenState::message, this, [this](const QString &text) { _told << text; });
        return shown;
    }

    static GitSyncException conflictOf(int files)
    {
        QStringList paths;
        for (int i = 1; i <= files; ++i)
            paths << QStringLiteral("src/file%1.cs").arg(i);
        return GitSync::conflictException(QStringLiteral("local"), paths);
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
    }

    void init()
    {
        _platform.clearReplies();
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/documents"), 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/materials"), 200, Json::object());
        _steps.clear();
        _folders.clear();
        _resolved.clear();
        _told.clear();
        _resolution = [] { return []() -> QCoro::Task<SyncOutcome> { co_return SyncOutcome{}; }(); };
        _services = FilesScreenState::Services::global();
        _services.gitOps = FilesFolderSync::GitOps{
            [this](Project, QString dir, SyncOptions options) -> QCoro::Task<SyncOutcome> {
                _folders << dir;
                if (_steps.empty())
                    return succeeding()(std::move(options));
                SyncStep step = _steps.front();
                _steps.pop_front();
                return step(std::move(options));
            },
            [this](Project, QString side) {
                _resolved << side;
                return _resolution();
            }};
        auto picker = std::make_unique<SyncPicker>();
        _picker = picker.get();
        NativePicker::setBackend(std::move(picker));
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
    }

    void cleanup()
    {
        NativePicker::setBackend(nullptr);
        testui::rejectShownDialogs();
        QTRY_VERIFY(!_navigator->hasOpenDialog());
    }

    // Without a folder, or with one that is gone, the sync asks for one first: declining the question or
    // the chooser starts nothing; a chosen folder is stored, synchronised and offered for code
    // documentation, which a sync of an existing folder never is.
    void theFolderComesFirst_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("pick");
        QTest::newRow("none, question declined") << false << false << false;
        QTest::newRow("none, chooser cancelled") << false << true << false;
        QTest::newRow("gone from disk, folder chosen") << true << true << true;
        QTest::newRow("none, folder chosen") << false << true << true;
    }

    void theFolderComesFirst()
    {
        QFETCH(bool, stored);
        QFETCH(bool, agree);
        QFETCH(bool, pick);
        const QString chosen = _tmp.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkpath(chosen));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), stored ? _tmp.filePath(QStringLiteral("gone")) : QString())));
        _picker->directory = pick ? chosen : QString();
        // The chosen folder holds code, so the offer to document it follows a first sync there.
        gitrepo::writeFile(chosen + QStringLiteral("/package.json"), QStringLiteral("{}"));
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        auto ended = std::make_shared<bool>(false);
        runDetached([](FilesScreenState *syncing, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            auto running = syncing->folderSync().startSync();
            co_await std::move(running);
            *done = true;
        }(state, ended), "sync under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("sync-folder")));
        QDialog *question = testui::shownDialog(QStringLiteral("sync-folder"));
        QCOMPARE(question->windowTitle(), QStringLiteral("Папка проекта на этом компьютере"));
        // A second start while the question is open asks nothing more.
        runDetached(state->folderSync().startSync(), "second sync under test");
        if (!agree) {
            question->reject();
            QTRY_VERIFY(!testui::shownDialog(QStringLiteral("sync-folder")));
        } else {
            question->findChild<QPushButton *>(QStringLiteral("sync-folder.pick"))->click();
            QTRY_COMPARE(_picker->asked, 1);
        }
        if (!pick) {
            QTRY_VERIFY(*ended);
            QVERIFY(_folders.isEmpty());
            QVERIFY(!state->busy());
            return;
        }
        QTRY_COMPARE(_told, QStringList{QStringLiteral("Синхронизация: всё уже синхронизировано")});
        QCOMPARE(_folders, QStringList{chosen});
        QCOMPARE(_settings->syncDir(QStringLiteral("p1")), chosen);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("code-docs-offer")));
        testui::shownDialog(QStringLiteral("code-docs-offer"))->reject();
        QTRY_VERIFY(!testui::shownDialog(QStringLiteral("code-docs-offer")));
        QCOMPARE(state->folderSync().treeRevision(), 1);
        QVERIFY(!state->busy());
        QVERIFY(state->syncStage().isEmpty());

        QVERIFY(testenv::awaitVoid(state->folderSync().startSync()));
        QCOMPARE(_folders.size(), 2);
        QCoreApplication::processEvents();
        QVERIFY(!testui::shownDialog(QStringLiteral("code-docs-offer")));
        QVERIFY(!testui::shownDialog(QStringLiteral("sync-folder")));
    }

    // The sync button shows the stage while it runs and is disabled; the documents that the sync brought
    // replace the updated list.
    void stagesAndOutcome()
    {
        SyncOutcome outcome;
        outcome.docChanges = {DocChange{QStringLiteral("docs/brd.md"), QStringLiteral("BRD"), QStringLiteral("d1"), 1, 2}};
        auto release = std::make_shared<bool>(false);
        _steps.push_back([outcome, release](SyncOptions options) { return syncHeld(std::move(options), outcome, release); });
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        runDetached(state->folderSync().sync(), "sync under test");
        QTRY_COMPARE(state->syncStage(), QStringLiteral("отправляю изменения в репозиторий"));
        QVERIFY(state->busy());
        QTRY_COMPARE(view->findChild<QPushButton *>(QStringLiteral("files.sync"))->text(), QStringLiteral("отправляю изменения в репозиторий"));
        QVERIFY(!view->findChild<QPushButton *>(QStringLiteral("files.sync"))->isEnabled());
        QVERIFY(!view->findChild<QPushButton *>(QStringLiteral("files.upload"))->isEnabled());
        QVERIFY(testenv::awaitVoid(state->folderSync().startSync()));
        QCOMPARE(_folders.size(), 1);
        *release = true;
        QTRY_VERIFY(!state->busy());
        QCOMPARE(state->folderSync().recentChanges().size(), 1);
        QTRY_VERIFY(view->findChild<QWidget *>(QStringLiteral("updatedBanner")));
        QTRY_VERIFY(view->findChild<QPushButton *>(QStringLiteral("files.sync"))->isEnabled());
    }

    // Up to ten new files come ticked; eleven outside docs come with nothing ticked and the upload
    // disabled; "Отметить все" and "Снять все" swap; a closed question uploads nothing.
    void newFilesQuestion_data()
    {
        QTest::addColumn<int>("outside");
        QTest::addColumn<int>("inDocs");
        QTest::addColumn<int>("ticked");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("one file") << 1 << 0 << 1 << true;
        QTest::newRow("ten files") << 8 << 2 << 10 << true;
        QTest::newRow("eleven outside docs") << 11 << 0 << 0 << true;
        QTest::newRow("eleven, two in docs, closed") << 9 << 2 << 2 << false;
    }

    void newFilesQuestion()
    {
        QFETCH(int, outside);
        QFETCH(int, inDocs);
        QFETCH(int, ticked);
        QFETCH(bool, confirm);
        QStringList paths;
        const QString root = QDir::toNativeSeparators(folder());
        for (int i = 0; i < outside; ++i)
            paths << root + QDir::separator() + QStringLiteral("notes%1.txt").arg(i);
        for (int i = 0; i < inDocs; ++i)
            paths << root + QDir::separator() + QStringLiteral("docs") + QDir::separator() + QStringLiteral("brief%1.md").arg(i);
        auto chosen = std::make_shared<std::optional<QStringList>>();
        _steps.push_back([paths, chosen](SyncOptions options) { return syncAsksUpload(std::move(options), paths, chosen); });
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        runDetached(state->folderSync().sync(), "sync under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("new-files")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("new-files"));
        testshots::shoot(dialog, QStringLiteral("files-new-files-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Новые файлы в папке — ") + QString::number(paths.size()));
        auto *upload = dialog->findChild<QPushButton *>(QStringLiteral("new-files.upload"));
        auto *all = dialog->findChild<QPushButton *>(QStringLiteral("new-files.pick-all"));
        QCOMPARE(upload->text(), QStringLiteral("Загрузить выбранные (%1)").arg(ticked));
        QCOMPARE(upload->isEnabled(), ticked > 0);
        QCOMPARE(all->text(), ticked == paths.size() ? QStringLiteral("Снять все") : QStringLiteral("Отметить все"));
        QStringList shown;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->text().endsWith(QStringLiteral(" — в docs/ всей команды")))
                shown << label->text();
        QCOMPARE(shown.size(), inDocs);
        if (inDocs > 0)
            QCOMPARE(shown.first(), QStringLiteral("docs") + QDir::separator() + QStringLiteral("brief0.md — в docs/ всей команды"));
        if (!confirm) {
            dialog->reject();
            QTRY_VERIFY(chosen->has_value());
            QVERIFY(chosen->value().isEmpty());
            QTRY_VERIFY(!state->busy());
            QCOMPARE(_told.size(), 1);
            return;
        }
        if (ticked == 0) {
            all->click();
            QCOMPARE(all->text(), QStringLiteral("Снять все"));
            QCOMPARE(upload->text(), QStringLiteral("Загрузить выбранные (11)"));
            all->click();
            QVERIFY(!upload->isEnabled());
            dialog->findChildren<QCheckBox *>(QStringLiteral("new-files.pick")).at(4)->click();
            QCOMPARE(upload->text(), QStringLiteral("Загрузить выбранные (1)"));
            upload->click();
            QTRY_VERIFY(chosen->has_value());
            QCOMPARE(chosen->value(), QStringList{paths.at(4)});
            return;
        }
        upload->click();
        QTRY_VERIFY(chosen->has_value());
        QCOMPARE(chosen->value(), paths);
    }

    // Each failure kind reaches its own dialog: another repository asks to switch, refused access asks
    // for access (with the problem when saved access was tried), a conflict lists its files and offers
    // its fixes, anything else is told in "sync-error" with credentials masked.
    void failuresReachTheirDialogs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("another repository") << "foreign" << "switch-origin";
        QTest::newRow("access refused, saved access tried") << "access" << "git-access";
        QTest::newRow("no fixes") << "plain" << "sync-error";
        QTest::newRow("not a git failure") << "other" << "sync-error";
        QTest::newRow("conflict of 30 files") << "conflict" << "sync-conflict";
    }

    void failuresReachTheirDialogs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, dialog);
        std::exception_ptr failure;
        if (kind == QLatin1String("foreign"))
            failure = std::make_exception_ptr(GitForeignOrigin(QStringLiteral("https://github.com/me/shop.git"), QStringLiteral("https://git.trelk/p1.git")));
        else if (kind == QLatin1String("access"))
            failure = std::make_exception_ptr(GitAccessNeeded(QStringLiteral("https://github.com/me/shop.git"), QStringLiteral("fatal: denied"), true));
        else if (kind == QLatin1String("plain"))
            failure = std::make_exception_ptr(GitSyncException(QStringLiteral("git push: fatal: unable to access 'https://anna:s3cr3t-t0ken@git.trelk/p1.git/'")));
        else if (kind == QLatin1String("other"))
            failure = std::make_exception_ptr(std::runtime_error("Exception: remote https://bob:hunter22@host/x.git hung up"));
        else
            failure = std::make_exception_ptr(conflictOf(30));
        _steps.push_back(failingWith(failure));
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        runDetached(state->folderSync().sync(), "sync under test");
        QTRY_VERIFY(testui::shownDialog(dialog));
        QDialog *shown = testui::shownDialog(dialog);
        testshots::shoot(shown, QStringLiteral("files-failure-") + dialog);
        QVERIFY(state->busy());
        if (dialog == QLatin1String("sync-error")) {
            QCOMPARE(shown->windowTitle(), QStringLiteral("Синхронизация не прошла"));
            const QString text = shown->findChild<QPlainTextEdit *>(QStringLiteral("sync-error.text"))->toPlainText();
            QVERIFY2(!text.contains(QStringLiteral("s3cr3t")) && !text.contains(QStringLiteral("hunter22")), qPrintable(text));
            QVERIFY2(!text.startsWith(QStringLiteral("Exception: ")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("git.trelk/p1.git")) || text.contains(QStringLiteral("host/x.git")), qPrintable(text));
        } else if (dialog == QLatin1String("git-access")) {
            QStringList texts;
            for (QLabel *label : shown->findChildren<QLabel *>())
                texts << label->text();
            QVERIFY2(texts.join(QLatin1Char('\n')).contains(QStringLiteral("Сохранённый доступ сервер не принял — нужен новый токен.")),
                     qPrintable(texts.join(QLatin1Char('\n'))));
        } else if (dialog == QLatin1String("sync-conflict")) {
            QCOMPARE(shown->windowTitle(), QStringLiteral("Правки разошлись"));
            const QList<QLabel *> files = shown->findChildren<QLabel *>(QStringLiteral("sync-conflict.file"));
            QCOMPARE(files.size(), 12);
            QCOMPARE(files.first()->text(), QStringLiteral("• src/file1.cs"));
            QCOMPARE(shown->findChild<QLabel *>(QStringLiteral("sync-conflict.more"))->text(), QStringLiteral("…и ещё 18"));
            QCOMPARE(shown->findChild<QPushButton *>(QStringLiteral("sync-conflict.fix.ours"))->text(), QStringLiteral("Оставить мои файлы"));
            QCOMPARE(shown->findChild<QPushButton *>(QStringLiteral("sync-conflict.fix.theirs"))->text(), QStringLiteral("Взять из репозитория"));
        }
        shown->reject();
        QTRY_VERIFY(!state->busy());
        QVERIFY(state->syncStage().isEmpty());
        QCOMPARE(_folders.size(), 1);
        QVERIFY(_resolved.isEmpty());
        QCOMPARE(state->folderSync().treeRevision(), 0);
    }

    // A fix chosen in the conflict dialog is applied and reported; a failed one is told in its own
    // dialog; "Ничего не менять" applies nothing.
    void conflictFixes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("fails");
        QTest::newRow("take theirs") << "sync-conflict.fix.theirs" << false;
        QTest::newRow("keep mine, fails") << "sync-conflict.fix.ours" << true;
        QTest::newRow("change nothing") << "sync-conflict.keep" << false;
    }

    void conflictFixes()
    {
        QFETCH(QString, button);
        QFETCH(bool, fails);
        _steps.push_back(failingWith(std::make_exception_ptr(conflictOf(3))));
        auto release = std::make_shared<bool>(false);
        _resolution = [fails, release] { return resolutionHeld(fails, release); };
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        runDetached(state->folderSync().sync(), "sync under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("sync-conflict")));
        testui::shownDialog(QStringLiteral("sync-conflict"))->findChild<QPushButton *>(button)->click();
        if (button == QLatin1String("sync-conflict.keep")) {
            QTRY_VERIFY(!state->busy());
            QVERIFY(_resolved.isEmpty());
            QVERIFY(_told.isEmpty());
            return;
        }
        QTRY_COMPARE(state->syncStage(), QStringLiteral("развожу спорные файлы"));
        *release = true;
        if (fails) {
            QTRY_VERIFY(testui::shownDialog(QStringLiteral("sync-conflict-result")));
            QDialog *result = testui::shownDialog(QStringLiteral("sync-conflict-result"));
            QCOMPARE(result->windowTitle(), QStringLiteral("Развести не удалось"));
            QCOMPARE(result->findChild<QPlainTextEdit *>(QStringLiteral("sync-conflict-result.text"))->toPlainText(),
                     QStringLiteral("git не смог свести правки даже так: CONFLICT"));
            result->reject();
        } else {
            QTRY_VERIFY(_told.size() == 1);
            QVERIFY2(_told.first().startsWith(QStringLiteral("Разведено: ")), qPrintable(_told.first()));
            QCOMPARE(state->folderSync().treeRevision(), 1);
        }
        QTRY_VERIFY(!state->busy());
        QCOMPARE(_resolved, QStringList{fails ? QStringLiteral("ours") : QStringLiteral("theirs")});
        QCOMPARE(_folders.size(), 1);
    }

    // New access saved in the access dialog runs the sync again by itself.
    void accessSavedRunsAgain()
    {
        _steps.push_back(failingWith(std::make_exception_ptr(GitAccessNeeded(QStringLiteral("https://github.com/me/shop.git"), QStringLiteral("denied"), false))));
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        runDetached(state->folderSync().sync(), "sync under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("git-access")));
        QDialog *access = testui::shownDialog(QStringLiteral("git-access"));
        access->findChild<QLineEdit *>(QStringLiteral("git-access.login"))->setText(QStringLiteral("me"));
        access->findChild<QLineEdit *>(QStringLiteral("git-access.token"))->setText(QStringLiteral("ghp_new_token"));
        access->findChild<QPushButton *>(QStringLiteral("git-access.save"))->click();
        QTRY_COMPARE(_folders.size(), 2);
        QTRY_COMPARE(_told, QStringList{QStringLiteral("Синхронизация: всё уже синхронизировано")});
        QVERIFY(!state->busy());
        QVERIFY(testenv::awaitVoid(_settings->setGitAccess(QStringLiteral("github.com"), QString(), QString())));
    }

    // The automatic sync's line for each state, the time with leading zeros, the first line of a failure,
    // credentials masked.
    void autoSyncLine_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<SyncState>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("role");
        QTest::newRow("turned off") << false << SyncState::failed << "x" << "" << "автосинхронизация выключена в настройках" << int(DocStatusRole::muted);
        QTest::newRow("failed") << true << SyncState::failed << "git: fatal https://a:tok3n-value@h/r.git\nподробно" << ""
                                << "⚠ не сошлось: git: fatal https://••••••@h/r.git" << int(DocStatusRole::error);
        QTest::newRow("offline") << true << SyncState::offline << "нет связи с сервером — повторю сам" << ""
                                 << "⚠ нет связи с сервером — повторю сам" << int(DocStatusRole::warning);
        QTest::newRow("syncing") << true << SyncState::syncing << "" << "" << "синхронизирую…" << int(DocStatusRole::accent);
        QTest::newRow("never synced") << true << SyncState::idle << "" << "" << "сходится сама при изменениях" << int(DocStatusRole::muted);
        QTest::newRow("five past nine") << true << SyncState::idle << "" << "09:05" << "синхронизировано в 09:05" << int(DocStatusRole::muted);
    }

    void autoSyncLine()
    {
        QFETCH(bool, enabled);
        QFETCH(SyncState, state);
        QFETCH(QString, error);
        QFETCH(QString, last);
        QFETCH(QString, text);
        QFETCH(int, role);
        std::optional<QDateTime> when;
        if (!last.isEmpty())
            when = QDateTime(QDate(2026, 3, 2), QTime::fromString(last, QStringLiteral("HH:mm")));
        const AutoSyncLine line = FilesFolderSync::autoSyncLineOf(enabled, state, error, when);
        QCOMPARE(line.text, text);
        QCOMPARE(int(line.role), role);
    }

    // Changing the folder stores the chosen one and starts no sync; a cancelled chooser changes nothing.
    void changingTheFolder()
    {
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        QCoreApplication::processEvents();
        auto *chip = view->findChild<QPushButton *>(QStringLiteral("files.sync-folder"));
        QVERIFY(chip);
        QCOMPARE(chip->text(), QStringLiteral("📁 project"));
        QCOMPARE(chip->toolTip(), QDir::toNativeSeparators(folder()));
        _picker->directory = QString();
        QVERIFY(testenv::awaitVoid(state->folderSync().changeSyncDir()));
        QCOMPARE(_settings->syncDir(QStringLiteral("p1")), folder());
        const QString other = _tmp.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other));
        _picker->directory = other;
        chip->click();
        QTRY_COMPARE(_settings->syncDir(QStringLiteral("p1")), other);
        QTRY_COMPARE(view->findChild<QPushButton *>(QStringLiteral("files.sync-folder"))->text(), QStringLiteral("📁 other"));
        QVERIFY(_folders.isEmpty());
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("files.auto-sync")));
    }
};

TRELK_TEST_MAIN(TestFilesSync)
#include "test_files_sync.moc"

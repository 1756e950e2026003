// Receiving the express version's code on this computer against a bare repository (the materials-only
// commit, the product commit on "local" with the tag v3) and the fake platform's /express and
// /express/build-task: a fixed version as its own copy, a version being built at its commit (with the
// confirmation when the platform names none), the build task's documents, the materials stage, and a
// folder that holds other work (local edits, an unfinished merge, another repository), with the
// journal row each outcome leaves.
#include "core/app_settings.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/express/action_journal.h"
#include "services/local_run/version_runs.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "test_files.h"
#include "ui/common/app_style.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen.h"
#include "ui/files/files_screen_state.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The path is taken by value, so the coroutine frame holds its own copy and the task stays valid
// after the caller's string is gone.
QCoro::Task<QString> receivePicked(QString path) { co_return path; }
QCoro::Task<QStringList> receivePickedFiles() { co_return QStringList(); }

// Answers the native dialogs without showing them. Choosing a folder gives whatever the test last
// put in "directory" (empty until then); opening and saving files give nothing.
struct ReceivePicker : NativePicker::Backend {
    QString directory;
    int asked = 0;
    QCoro::Task<QStringList> openFiles(bool) override { return receivePickedFiles(); }
    QCoro::Task<QString> chooseDirectory() override
    {
        // Counted before the answer is given, so a test can tell that the folder was asked for
        // apart from what came of it.
        ++asked;
        return receivePicked(directory);
    }
    QCoro::Task<QString> saveFile(QString, QString, QString, QStringList) override { return receivePicked(QString()); }
};

// Trimmed because git ends its output with a newline, which would break comparisons with a bare
// SHA or branch name.
QString receiveGit(const QString &dir, const QStringList &args) { return gitrepo::must(dir, args).trimmed(); }

// The open journal row of the project's receive, or null.
Json deployRow(ActionJournal &journal)
{
    // Rows of other projects, other sources and closed rows are skipped, and the first match wins.
    // A settled failure therefore reads as null here, which is how the tests check that a receive
    // left nothing open.
    for (const Json &row : journal.local())
        if (json::string(row, "project") == QLatin1String("p1") && json::string(row, "source") == QLatin1String("git/deploy")
            && json::boolean(row, "is_open"))
            return row;
    return Json();
}

// A snack bar message kept together with the closure behind its button, so that a test can press
// the button by calling "act".
struct ReceiveSnack {
    QString text;
    QString action;
    std::function<void()> act;
};

} // namespace

// Each test serves a version through the fake platform, builds a screen with screen(), runs the
// receive and then reads four places: the messages, the snack bars, the journal row and the git
// state of the folder. The repository, settings, window and journal last for the whole run, while
// init() renews the folder, the replies and the picker before every test and every data row. What
// a test leaves in the shared objects has to be undone there, or the next row starts from it.
class TestFilesReceive : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // One journal serves all tests, so a row left open by one would be seen by the next if init()
    // did not resolve it.
    ActionJournal _journal;
    // Holds the bare repository and the clone it was filled from for the whole run; "_tmp" is the
    // one replaced for each test.
    QTemporaryDir _root;
    std::unique_ptr<QTemporaryDir> _tmp;
    std::unique_ptr<QStackedWidget> _window;
    // Declared after the window it was given a pointer to: members are destroyed in reverse order,
    // so the navigator goes first.
    std::unique_ptr<Navigator> _navigator;
    // Not owned: the object is handed over to NativePicker in init(), and this pointer must not be
    // used once cleanup() has reset the backend.
    ReceivePicker *_picker = nullptr;
    // The product commit is the child of the materials one and adds src/main.py, so the presence
    // of that file tells which of the two a folder holds.
    QString _bare, _materialsSha, _productSha;
    QStringList _told;
    QList<ReceiveSnack> _snacks;

    // Follows "_tmp", so the path differs from test to test and may be asked for only after init()
    // has made the directory.
    QString folder() const { return _tmp->filePath(QStringLiteral("project")); }

    // Builds a shown screen whose services are the global ones except for the journal and the
    // sync. Loading goes on after it returns, so the callers wait for loads().docs() before they
    // act. The replies a test needs have to be set before this call.
    std::unique_ptr<FilesScreen> screen(const QString &flow = QStringLiteral("express"))
    {
        FilesScreenState::Services services = FilesScreenState::Services::global();
        // The receive writes its rows into the test's own journal, where deployRow() can read
        // them.
        services.journal = &_journal;
        // The receive's own sync brings nothing.
        services.gitOps.sync = [](Project, QString, SyncOptions) -> QCoro::Task<SyncOutcome> { co_return SyncOutcome{}; };
        auto shown = std::make_unique<FilesScreen>(Project{.id = QStringLiteral("p1"), .slug = QStringLiteral("shop"), .flow = flow}, _navigator.get(),
                                                   nullptr, services);
        shown->resize(1280, 720);
        shown->show();
        // Connected after the screen is built and shown, so only messages sent from here on are
        // collected.
        connect(shown->state(), &FilesScreenState::message, this, [this](const QString &text) { _told << text; });
        connect(shown->state(), &FilesScreenState::actionMessage, this,
                [this](const QString &text, const QString &action, const QString &, std::function<void()> act) { _snacks << ReceiveSnack{text, action, act}; });
        return shown;
    }

    void serveExpress(const Json &version) { _platform.replyJson("GET", "/api/projects/p1/express", 200, Json{{"version", version}, {"components", Json::array({Json{{"path", "src"}}})}}); }

    // The folder as a clone of the project's repository on "local" at the materials commit.
    void cloneAtMaterials()
    {
        gitrepo::clone(_bare, folder());
        // "-B" creates the branch or moves an existing one, so this works whether or not the clone
        // has already made "local". The bare repository's own "local" is at the product commit by
        // then, which leaves this folder one commit behind.
        receiveGit(folder(), {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-B"), QStringLiteral("local"), _materialsSha});
    }

    // True means only that the receive ended within a minute, not that the code arrived: the row
    // without a tag returns true as well. The outcome has to be read from the messages, the
    // journal and the folder.
    bool received(FilesScreenState *state) { return testenv::awaitVoid(state->receive().receiveCode(), 60000); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // A stored git token: the repository is fetched without asking the platform for one.
        QVERIFY(testenv::awaitVoid(_settings->setGitToken(QStringLiteral("gt-1"))));
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
        // The repository only serves fetches, so one is enough for every test.
        _bare = gitrepo::makeBare(_root.path(), QStringLiteral("app.git"),
                                  {{QStringLiteral("docs/brief.md"), QStringLiteral("бриф")}, {QStringLiteral("README.md"), QStringLiteral("readme\n")}},
                                  QStringLiteral("local"));
        const QString work = _root.filePath(QStringLiteral("work"));
        gitrepo::clone(_bare, work);
        // Read before the next commit is made, while HEAD is still the materials commit.
        _materialsSha = receiveGit(work, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        gitrepo::commit(work, {{QStringLiteral("src/main.py"), QStringLiteral("print(1)\n")}}, QStringLiteral("Продукт"));
        _productSha = receiveGit(work, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        // A lightweight tag on the product commit, so a checkout of v3 has exactly "_productSha"
        // as its HEAD.
        receiveGit(work, {QStringLiteral("tag"), QStringLiteral("v3")});
        // Branch and tag go in one push. From here "local" in the bare repository points at the
        // product commit, which is the SHA the question shows when a version names none.
        receiveGit(work, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("HEAD:local"), QStringLiteral("v3")});
    }

    // Runs before every test and every data row, so each one starts with an empty project folder
    // that is not yet a repository.
    void init()
    {
        _tmp = std::make_unique<QTemporaryDir>();
        _platform.clearReplies();
        _platform.clearRequests();
        // The tests wait for the documents as the sign that the screen has loaded, so this reply
        // is needed even where documents play no part.
        _platform.replyJson("GET", "/api/projects/p1/documents", 200, Json{{"items", Json::array({Json{{"id", "d1"}, {"type", "brd"}, {"title", "BRD"}}})}});
        _platform.replyJson("GET", "/api/projects/p1/materials", 200, Json::object());
        // The clone address is the bare repository made in initTestCase(), so the fetches are real
        // git work without a remote server.
        _platform.replyJson("GET", "/api/projects/p1/repo", 200, Json{{"clone_url", _bare.toStdString()}, {"web_url", ""}, {"provider", "trelk"}});
        _platform.replyJson("POST", "/api/projects/p1/express/actions", 200, Json::object());
        auto picker = std::make_unique<ReceivePicker>();
        // The pointer is taken before the move, which leaves "picker" null.
        _picker = picker.get();
        NativePicker::setBackend(std::move(picker));
        QVERIFY(QDir().mkpath(folder()));
        // Stored anew each time because the folder test ends with another folder stored for the
        // same project.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
        // Closes a row that an earlier test left open on purpose, as "no tag" does; otherwise the
        // checks for no open row would fail in the next one.
        _journal.resolve(QStringLiteral("p1"), QStringLiteral("git/deploy"));
        _told.clear();
        _snacks.clear();
    }

    // Also runs when a check has failed and returned from the test early, possibly with the commit
    // question still on screen.
    void cleanup()
    {
        NativePicker::setBackend(nullptr);
        testui::rejectShownDialogs();
        // Retried, since the navigator may notice the rejected dialogs only once the event loop
        // has run.
        QTRY_VERIFY(!_navigator->hasOpenDialog());
    }

    // The button stands in an express project only, and the screen with it passes the layout check.
    void theButton()
    {
        {
            const std::unique_ptr<FilesScreen> classic = screen(QStringLiteral("classic"));
            // The absence of the button means something only after loading; checked earlier, it
            // could pass just because the screen was not filled in yet.
            QTRY_VERIFY(classic->state()->loads().docs());
            QVERIFY(!classic->findChild<QPushButton *>(QStringLiteral("files.receive")));
        }
        const std::unique_ptr<FilesScreen> view = screen();
        QTRY_VERIFY(view->state()->loads().docs());
        QPushButton *button = view->findChild<QPushButton *>(QStringLiteral("files.receive"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Развернуть на этой машине"));
        LAYOUT_CHECK(view.get(), layoutcheck::windowSize, QStringLiteral("files screen of an express project"));
        testshots::shoot(view.get(), QStringLiteral("files-receive"));
    }

    // A fixed version comes as its own copy beside the project folder, made from its tag (a commit is
    // not needed); the project folder stays the one stored. Without a tag the journal says the code was
    // not received and the snack bar offers to try again.
    void aFixedVersion_data()
    {
        QTest::addColumn<bool>("tagged");
        QTest::newRow("tag, no commit") << true;
        QTest::newRow("no tag") << false;
    }

    void aFixedVersion()
    {
        QFETCH(bool, tagged);
        // Both versions are fixed, have number 3 and name no commit, so the tag alone decides the
        // outcome.
        serveExpress(tagged ? Json{{"number", 3}, {"state", "fixed"}, {"git_tag", "v3"}} : Json{{"number", 3}, {"state", "fixed"}});
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        QVERIFY(received(state));
        QVERIFY(!state->busy());
        QVERIFY(state->syncStage().isEmpty());
        // Checked for both rows: neither a copy made beside the folder nor a failure may change
        // which folder is stored.
        QCOMPARE(_settings->syncDir(QStringLiteral("p1")), folder());
        if (!tagged) {
            QCOMPARE(json::string(deployRow(_journal), "title"), QStringLiteral("Код проекта не получен"));
            QCOMPARE(json::string(deployRow(_journal), "command"), QStringLiteral("Проверить снова"));
            // The row carries the number of the version that failed, 3 here, and not just the
            // project.
            QCOMPARE(json::integer(deployRow(_journal), "version"), 3);
            QCOMPARE(_snacks.size(), 1);
            QCOMPARE(_snacks.first().text, QStringLiteral("В истории выпуска нет тега. Уточните исходный коммит у разработчика."));
            QCOMPARE(_snacks.first().action, QStringLiteral("Повторить"));
            return;
        }
        const QString copy = VersionRuns::dirOf(folder(), QStringLiteral("v3"));
        // The version gave no SHA, so the product commit can only have been reached through the
        // tag.
        QCOMPARE(receiveGit(copy, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), _productSha);
        QVERIFY(QFileInfo::exists(copy + QStringLiteral("/src/main.py")));
        // The code went into the copy alone; the project folder did not get the product's file.
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/src/main.py")));
        QCOMPARE(_told, QStringList{QStringLiteral("Код получен: ") + _productSha + QStringLiteral(". Папка: ") + copy
                                    + QStringLiteral(". Запуск доступен в экспрессе и версиях.")});
        QVERIFY(deployRow(_journal).is_null());
    }

    // A version being built is checked out in the project folder at its commit: the first candidate
    // that is set, with no question; with none, the branch's commit after the user confirms it. A
    // version without any commit that is not building waits for its materials stage to end.
    void aVersionBeingBuilt_data()
    {
        // "@P" stands for the product commit and "@M" for the materials one.
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("asks");
        // Read only when "asks" is true; in the rows without a question its value has no effect.
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("checkedOut");
        QTest::newRow("plan_sha only") << QByteArray(R"({"number": 2, "state": "building", "plan_sha": "@P"})") << false << false << true;
        // The two candidates differ on purpose: build.commit_sha is the product commit and
        // plan_sha the materials one. Taking plan_sha first would leave HEAD at the materials
        // commit and fail the check below.
        QTest::newRow("build commit first") << QByteArray(R"({"number": 2, "state": "ready", "build": {"commit_sha": "@P"}, "plan_sha": "@M"})")
                                            << false << false << true;
        // An empty plan_sha counts as not set, so the commit comes from the branch: "local" is at
        // the product commit, which is what gets checked out after the confirmation.
        QTest::newRow("no candidate, confirmed") << QByteArray(R"({"number": 2, "state": "building", "plan_sha": ""})") << true << true << true;
        QTest::newRow("no candidate, called off") << QByteArray(R"({"number": 2, "state": "ready"})") << true << false << false;
        QTest::newRow("materials stage") << QByteArray(R"({"number": 2, "state": "interview"})") << false << false << false;
    }

    void aVersionBeingBuilt()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, asks);
        QFETCH(bool, confirm);
        QFETCH(bool, checkedOut);
        // Both replacements change the fetched copy in place before parsing, so {"plan_sha": "@P"}
        // becomes the full SHA of the product commit. The SHAs exist only after initTestCase(),
        // which is why the rows hold marks.
        const std::optional<Json> parsed = json::parse(version.replace("@P", _productSha.toUtf8()).replace("@M", _materialsSha.toUtf8()));
        QVERIFY(parsed);
        const QString stateName = json::string(*parsed, "state");
        serveExpress(*parsed);
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        // Shared with the coroutine, which may still be running when a failed check returns from
        // the test; a plain local would be gone by then.
        auto ended = std::make_shared<bool>(false);
        // The receive runs detached because the test has to answer the question while it waits;
        // received() would block until the time ran out. The lambda takes its values as
        // parameters, not captures: the lambda object dies at the end of this statement, while
        // parameters are kept in the coroutine frame.
        runDetached([](FilesScreenState *receiving, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            auto running = receiving->receive().receiveCode();
            co_await std::move(running);
            *done = true;
        }(state, ended), "receive under test");
        if (asks) {
            // A longer wait than the default, as the question names the published commit and so
            // can appear only after git has been asked for it.
            QTRY_VERIFY_WITH_TIMEOUT(testui::shownDialog(QStringLiteral("receive-commit")), 30000);
            QDialog *question = testui::shownDialog(QStringLiteral("receive-commit"));
            QCOMPARE(question->windowTitle(), QStringLiteral("Сверьте коммит с исходной машиной"));
            QCOMPARE(question->findChild<QLabel *>(QStringLiteral("receive-commit.text"))->text(),
                     QStringLiteral("История этой версии не содержит SHA. В ветке local опубликован ") + _productSha
                         + QStringLiteral(". Сверьте его с коммитом на машине исполнителя перед развёртыванием."));
            // The receive is still going on while the question is open, so the screen stays busy
            // and keeps its stage text.
            QVERIFY(state->busy());
            QCOMPARE(state->syncStage(), QStringLiteral("получаю код"));
            if (confirm)
                testshots::shoot(question, QStringLiteral("files-receive-commit"));
            if (confirm)
                question->findChild<QPushButton *>(QStringLiteral("receive-commit.confirm"))->click();
            else
                question->reject();
        }
        QTRY_VERIFY_WITH_TIMEOUT(*ended, 60000);
        QVERIFY(!state->busy());
        // Holds for every row: calling off the question or waiting for the materials stage is not
        // a failure and opens no row.
        QVERIFY(deployRow(_journal).is_null());
        if (checkedOut) {
            QCOMPARE(receiveGit(folder(), {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), _productSha);
            // symbolic-ref fails on a detached HEAD, so this proves that the commit was checked
            // out on the branch and not just by its SHA.
            QCOMPARE(receiveGit(folder(), {QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")}), QStringLiteral("local"));
            QCOMPARE(_told, QStringList{QStringLiteral("Код получен: ") + _productSha + QStringLiteral(". Папка: ") + folder()
                                        + QStringLiteral(". Запуск доступен в экспрессе и версиях.")});
        } else if (stateName == QLatin1String("interview")) {
            QCOMPARE(_told, QStringList{QStringLiteral("Проект пока на этапе материалов. Код будет доступен после первого опубликованного коммита продукта.")});
            // The state of the version is enough to decide, so the receive ends before it asks for
            // the repository.
            QCOMPARE(_platform.requestCount("GET", "/api/projects/p1/repo"), 0);
        } else {
            // Calling off is silent: no message, and the product's file is not in the folder.
            QVERIFY(_told.isEmpty());
            QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/src/main.py")));
        }
        QVERIFY(_snacks.isEmpty());
    }

    // A commit with only materials settles the row and says why; the build task's revision must be the
    // version's, and its documents are installed into the folder.
    void materialsAndTheBuildTask_data()
    {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("taskRevision");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("snack");
        // The third column is only the start of the expected message, and an empty fourth one
        // means that no snack bar may appear.
        QTest::newRow("materials only") << "M" << "" << "В коммите " << "";
        QTest::newRow("revision changed") << "P" << "r3" << "" << "Редакция изменилась во время получения. Проверьте снова.";
        QTest::newRow("revision kept") << "P" << "r2" << "Код получен: " << "";
    }

    void materialsAndTheBuildTask()
    {
        QFETCH(QString, commit);
        QFETCH(QString, taskRevision);
        QFETCH(QString, told);
        QFETCH(QString, snack);
        Json version{{"number", 2}, {"state", "building"}, {"plan_sha", (commit == QLatin1String("M") ? _materialsSha : _productSha).toStdString()}};
        // An empty task revision leaves out both the version's "revision" and the build-task
        // reply, so the materials row runs without a build task.
        if (!taskRevision.isEmpty()) {
            version["revision"] = "r2";
            const QByteArray notes = "Заметки к сборке\n";
            // The version says r2, and this reply says r3 or r2 depending on the row; only equal
            // revisions let the documents in. The hash of the notes is computed from the same
            // bytes that are served, so the two agree.
            _platform.replyJson("GET", "/api/projects/p1/express/build-task", 200,
                                Json{{"revision", taskRevision.toStdString()}, {"prompt", ""}, {"files", Json{{"docs/build-notes.md", notes.toStdString()}}},
                                     {"hashes", Json{{"docs/build-notes.md", testfiles::sha256Hex(notes)}, {".trelk/express/BUILD.md", testfiles::sha256Hex("")}}}});
        }
        serveExpress(version);
        // An earlier failure of the receive stays open until this one settles it.
        _journal.report(Project{.id = QStringLiteral("p1")}, QStringLiteral("git/deploy"), QStringLiteral("Проверить снова"),
                                         QStringLiteral("раньше"), QStringLiteral("Код проекта не получен"), 2);
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        QVERIFY(received(state));
        if (!snack.isEmpty()) {
            QCOMPARE(_snacks.size(), 1);
            QCOMPARE(_snacks.first().text, snack);
            QCOMPARE(_snacks.first().action, QStringLiteral("Повторить"));
            // The detail is the new reason and no longer "раньше", so the open row tells of the
            // latest failure.
            QCOMPARE(json::string(deployRow(_journal), "detail"), snack);
            QVERIFY(_told.isEmpty());
            // A changed revision is refused before any of the task's documents reach the folder.
            QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/docs/build-notes.md")));
            return;
        }
        // Both remaining rows close the failure reported above, including the one where the commit
        // had only materials and no code came.
        QVERIFY(deployRow(_journal).is_null());
        QVERIFY(_snacks.isEmpty());
        QCOMPARE(_told.size(), 1);
        QVERIFY2(_told.first().startsWith(told), qPrintable(_told.first()));
        // The notes must be there exactly when a build task was served: present for "revision
        // kept", absent for "materials only".
        QCOMPARE(QFileInfo::exists(folder() + QStringLiteral("/docs/build-notes.md")), !taskRevision.isEmpty());
        if (!taskRevision.isEmpty())
            QCOMPARE(gitrepo::readFile(folder() + QStringLiteral("/docs/build-notes.md")), QStringLiteral("Заметки к сборке\n"));
    }

    // A folder that holds other work is never changed: the failure asks for a separate folder, and
    // "Выбрать папку" asks for one even though a folder is set; the code then goes there and that
    // folder is stored.
    void aFolderWithOtherWork_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("local edits") << "edits";
        QTest::newRow("an unfinished merge") << "merge";
        QTest::newRow("another repository") << "foreign";
    }

    void aFolderWithOtherWork()
    {
        QFETCH(QString, work);
        // The empty folder made by init() is removed so that each kind of work starts from
        // nothing; its path stays stored in the settings.
        QDir(folder()).removeRecursively();
        if (work == QLatin1String("foreign")) {
            QVERIFY(QDir().mkpath(folder()));
            receiveGit(folder(), {QStringLiteral("init"), QStringLiteral("-q")});
            receiveGit(folder(), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), QStringLiteral("https://git.example.invalid/other.git")});
        } else {
            cloneAtMaterials();
            if (work == QLatin1String("edits")) {
                // README.md is a tracked file, so this is an uncommitted change that a checkout
                // could lose.
                gitrepo::writeFile(folder() + QStringLiteral("/README.md"), QStringLiteral("моя правка\n"));
            } else {
                // "side" and "local" each change README.md from the same parent commit, so merging
                // one into the other has to end in a conflict.
                receiveGit(folder(), {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")});
                gitrepo::commit(folder(), {{QStringLiteral("README.md"), QStringLiteral("сбоку\n")}}, QStringLiteral("сбоку"));
                receiveGit(folder(), {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("local")});
                gitrepo::commit(folder(), {{QStringLiteral("README.md"), QStringLiteral("здесь\n")}}, QStringLiteral("здесь"));
                // Uses run() and looks at the exit code because the merge is meant to fail here; a
                // clean merge would leave nothing unfinished to test.
                QVERIFY(gitrepo::run(folder(), {QStringLiteral("merge"), QStringLiteral("side")}).code != 0);
                QVERIFY(QFileInfo::exists(folder() + QStringLiteral("/.git/MERGE_HEAD")));
            }
        }
        // Taken after the work is set up. In the merge case it includes the conflict marks, so
        // even tidying up the conflict would show as a change.
        const QString before = gitrepo::readFile(folder() + QStringLiteral("/README.md"));
        serveExpress(Json{{"number", 2}, {"state", "building"}, {"plan_sha", _productSha.toStdString()}});
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        QVERIFY(received(state));
        QCOMPARE(_snacks.size(), 1);
        QCOMPARE(_snacks.first().action, QStringLiteral("Выбрать папку"));
        QCOMPARE(json::string(deployRow(_journal), "title"), QStringLiteral("Код проекта не получен"));
        QCOMPARE(gitrepo::readFile(folder() + QStringLiteral("/README.md")), before);
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/src/main.py")));
        if (work == QLatin1String("merge"))
            QVERIFY(QFileInfo::exists(folder() + QStringLiteral("/.git/MERGE_HEAD")));
        // The failure by itself does not replace the stored folder; that happens only after the
        // user picks another one.
        QCOMPARE(_settings->syncDir(QStringLiteral("p1")), folder());

        const QString other = _tmp->filePath(QStringLiteral("separate"));
        QVERIFY(QDir().mkpath(other));
        // Set before the button is pressed, because the picker answers with this value as soon as
        // it is asked.
        _picker->directory = other;
        // Starts the second receive and returns before it is over, so the steps are awaited in
        // turn: the picker asked once, the message, then the end of the busy state.
        _snacks.first().act();
        QTRY_COMPARE(_picker->asked, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!_told.isEmpty(), 60000);
        QTRY_VERIFY(!state->busy());
        // The picked folder was empty, so the whole checkout at the product commit comes from this
        // second receive.
        QCOMPARE(receiveGit(other, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), _productSha);
        QCOMPARE(_settings->syncDir(QStringLiteral("p1")), other);
        // The successful second receive settles the row that the first one opened, though the code
        // went to a different folder.
        QVERIFY(deployRow(_journal).is_null());
    }
};

// The class with Q_OBJECT is defined in this .cpp and not in a header, so its moc output has to be
// included here, after the class.
TRELK_TEST_MAIN(TestFilesReceive)
#include "test_files_receive.moc"

// The files section's state and view against the fake platform: loads and their failures, the poll
// while documents are generated, only the newest load shown, the documents mirror, the automatic sync,
// the project screen's calls, clients, dropping files, and the screen at its sizes in both themes.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "services/repo_sync/auto_sync.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/files/files_screen.h"
#include "ui/files/folder_tree.h"
#include "ui/files/folder_tree_state.h"
#include "ui/files/files_screen_state.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"
#include "overlapping_loads.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The p1 in these paths is the id that screen() gives its project by default. A section for a
// project with another id would ask for paths that have no reply here.
const QString docsPath = QStringLiteral("/api/projects/p1/documents");
const QString materialsPath = QStringLiteral("/api/projects/p1/materials");
const QString manifestPath = QStringLiteral("/api/projects/p1/docs/manifest");

// Only the generating flag decides whether a list holding this document sets off the poll. The
// other fields are the same for every document built here.
Json doc(const char *id, const char *title, bool generating = false)
{
    return Json{{"id", id}, {"title", title}, {"type", "brd"}, {"status", "draft"}, {"version", 2}, {"generating", generating}};
}

// Starting from Json::array() keeps listOf({}) an empty list, {"items": []}. A default Json would
// be null, which is a different answer from "no documents".
Json listOf(std::initializer_list<Json> docs)
{
    Json items = Json::array();
    for (const Json &one : docs)
        items.push_back(one);
    return Json{{"items", items}};
}

// A list that never loaded and a loaded but empty one both give an empty result here. Tests that
// need the difference look at docs() itself.
QStringList titles(const FilesScreenState &state)
{
    QStringList out;
    for (const Json &one : state.loads().docs().value_or(QList<Json>()))
        out << json::string(one, "title");
    return out;
}

// The timer is recognised by its interval of 10000 ms alone, among all objects below the state,
// and whether it runs is not looked at. Null therefore means that no such timer exists any more,
// not just that it has stopped. A change of the poll's interval has to be made here too.
QTimer *pollOf(FilesScreenState *state)
{
    for (QTimer *timer : state->findChildren<QTimer *>())
        if (timer->interval() == 10000)
            return timer;
    return nullptr;
}

} // namespace

// All tests share one fake platform, one settings object and one temporary folder. init() runs
// before every test and every data row and puts them back to a known start, so no test may count
// on what an earlier one left.
class TestFilesScreen : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    // Null until initTestCase() has signed in. The check there ends the run when that fails, so
    // the tests use it without looking.
    AppSettings *_settings = nullptr;
    QTemporaryDir _tmp;
    // Text by document path, filled by serveManifest(). The content handler looks in it when a
    // request comes, so a newer version of a path is served without registering the handler again.
    QHash<QString, QByteArray> _content;

    // A folder inside the temporary one, so that init() can delete and recreate it while the
    // temporary folder itself stays.
    QString folder() const { return _tmp.filePath(QStringLiteral("project")); }

    // The tests keep the returned pointer to their end, since they work on plain pointers taken
    // from it. Showing the screen matters: the checks on the current page and the layout need a
    // live widget.
    std::unique_ptr<FilesScreen> screen(Project project = Project{.id = QStringLiteral("p1")})
    {
        auto shown = std::make_unique<FilesScreen>(std::move(project), nullptr);
        shown->resize(1280, 720);
        shown->show();
        return shown;
    }

    // The platform's manifest for documents of these versions; /docs/content serves their text.
    void serveManifest(const QList<std::pair<QString, int>> &docs)
    {
        Json items = Json::array();
        for (const auto &[path, version] : docs) {
            // The version is part of the text, so a raised version also changes the hash:
            // docs/a.md goes from "# docs/a.md v1" to "# docs/a.md v2". The bytes stored for the
            // content handler must be exactly those hashed below, or the manifest would not match
            // what is served.
            const QByteArray text = QStringLiteral("# %1 v%2\n").arg(path).arg(version).toUtf8();
            _content.insert(path, text);
            items.push_back(Json{{"path", path.toStdString()}, {"hash", QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().toStdString()},
                                 {"title", path.toStdString()}, {"doc_id", path.toStdString()}, {"version", version}});
        }
        // The manifest's own hash stays "m" on every call and only the items' hashes differ. A
        // mirror that compared just the outer hash would miss the second version in
        // theMirrorRecordsWhatChanged().
        _platform.replyJson("GET", manifestPath, 200, Json{{"hash", "m"}, {"tracked", true}, {"items", items}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        _platform.handle("GET", "/api/projects/p1/docs/content", [this](const FakeRequest &request) {
            // The keys of _content are plain paths, while a query may carry the slash as %2F.
            // Without full decoding, docs/a.md might not be found and the answer would be 404.
            const QString path = request.query().queryItemValue("path", QUrl::FullyDecoded);
            return _content.contains(path) ? FakeReply(200, _content.value(path)) : FakeReply(404, R"({"detail":"нет"})");
        });
    }

    // Replies for the documents list are not set here, so each test registers its own before it
    // opens a screen, which loads at once.
    void init()
    {
        _platform.clearReplies();
        _platform.handle("GET", "/api/projects/p1/docs/content", [this](const FakeRequest &request) {
            const QString path = request.query().queryItemValue("path", QUrl::FullyDecoded);
            return _content.contains(path) ? FakeReply(200, _content.value(path)) : FakeReply(404, R"({"detail":"нет"})");
        });
        // Request counts start at zero for each test, which lets a test compare with exact numbers
        // such as no manifest request at all.
        _platform.clearRequests();
        _platform.replyJson("GET", materialsPath, 200, Json{{"pending", 0}, {"materials", Json::array()}});
        // Documents mirrored by one test, or a .git folder it made, would otherwise change what
        // the next one finds.
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        // The setting outlives a test, so it is emptied here. Tests that want a sync folder set it
        // themselves, either before opening the screen or after its first load.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
    }

    // A first load that fails shows the error block; its retry loads the list. A later failure hides the
    // list again until a load succeeds.
    void failuresShowTheErrorBlock()
    {
        // The one-time reply is used up first and the standing one answers from then on: the
        // opening load gets the 500, the retry gets the list.
        _platform.replyOnce("GET", docsPath, FakeReply::json(500, Json{{"detail", "Сервер упал"}}));
        _platform.replyJson("GET", docsPath, 200, listOf({doc("d1", "Бриф")}));
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_COMPARE(state->loads().error(), QStringLiteral("Сервер упал"));
        // The body is one page of a stacked widget and the error block another, so the parent
        // tells which of the two is showing.
        auto *pages = view->documentsBody()->parentWidget();
        QTRY_VERIFY(qobject_cast<QStackedWidget *>(pages)->currentWidget() == view->findChild<ErrorNotice *>(QStringLiteral("filesError")));
        QVERIFY(!state->loads().docs());

        // The button is found by its label, and only inside the error block, so a button with the
        // same label elsewhere on the screen cannot be clicked by mistake.
        QPushButton *retry = nullptr;
        for (QPushButton *button : view->findChild<ErrorNotice *>(QStringLiteral("filesError"))->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Повторить"))
                retry = button;
        QVERIFY(retry);
        retry->click();
        QTRY_COMPARE(titles(*state), QStringList{QStringLiteral("Бриф")});
        QTRY_VERIFY(qobject_cast<QStackedWidget *>(pages)->currentWidget() == view->documentsBody());
        QCOMPARE(view->list()->model()->rowCount(), 1);

        _platform.replyOnce("GET", docsPath, FakeReply::json(502, Json{{"detail", "Шлюз"}}));
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(state->loads().error(), QStringLiteral("Шлюз"));
        // Unlike the failed first load, a failed reload leaves the earlier documents in the state.
        // Only the page is switched, so the list must not be read as empty while an error is set.
        QCOMPARE(titles(*state), QStringList{QStringLiteral("Бриф")});
        QTRY_VERIFY(qobject_cast<QStackedWidget *>(pages)->currentWidget() != view->documentsBody());
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QVERIFY(state->loads().error().isEmpty());
    }

    // One generating document starts one 10 s poll; later loads keep that timer; the first load
    // without one ends it.
    void generatingDocumentsArePolled()
    {
        _platform.replyJson("GET", docsPath, 200, listOf({doc("d1", "Бриф", true)}));
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        QTimer *poll = pollOf(state);
        QVERIFY(poll);
        QVERIFY(poll->isActive());
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        // Comparing the pointers shows that the second load kept the timer. One made anew for each
        // load would be active too, but its ten seconds would start over.
        QCOMPARE(pollOf(state), poll);
        QVERIFY(poll->isActive());
        _platform.replyJson("GET", docsPath, 200, listOf({doc("d1", "Бриф")}));
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QVERIFY(!state->loads().generatingWatched());
        QVERIFY(!pollOf(state));
    }

    // A slow reply of an older load arrives after a newer load's: the newer list stays.
    void onlyTheNewestLoadIsShown()
    {
        // The replies go out in the order of the requests: the opening load gets the old title
        // after 800 ms, the second load the new one at once.
        _platform.replyOnce("GET", docsPath, FakeReply::json(200, listOf({doc("d1", "Старый")})).withDelay(800));
        _platform.replyOnce("GET", docsPath, FakeReply::json(200, listOf({doc("d1", "Новый")})));
        // A third load, answered after the first: once it has failed, the first one's reply has come too.
        _platform.replyOnce("GET", docsPath, FakeReply::json(500, Json{{"detail", "позже"}}).withDelay(1200));
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        // The opening load must have taken its delayed reply before the next load starts.
        // Otherwise the second load could take it and the order under test would be turned round.
        QVERIFY(_platform.waitForRequests("GET", docsPath, 1));
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(titles(*state), QStringList{QStringLiteral("Новый")});
        QVERIFY(testenv::awaitVoid(state->loads().load()));
        QCOMPARE(state->loads().error(), QStringLiteral("позже"));
        // The third load takes 1200 ms and started after the first, whose reply was due at 800 ms.
        // Had that late reply been applied, the title would be the old one by now.
        QCOMPARE(titles(*state), QStringList{QStringLiteral("Новый")});
    }

    // Loads that start faster than their replies come (the poll against a slow server, bursts of
    // events): each newer reply still shows while the loads go on, and an older one never covers it.
    void loadsFasterThanTheirReplies()
    {
        // Titles are numbered as requests arrive, so v3 belongs to the third load whenever it is
        // shown. The order of the titles seen is thus the order of the loads behind them.
        int served = 0;
        _platform.handle("GET", docsPath, [&served](const FakeRequest &) {
            const std::string title = "v" + std::to_string(++served);
            return FakeReply::json(200, listOf({doc("d1", title.c_str())})).withDelay(300);
        });
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        // The second function reads what is shown and gives an empty string as long as nothing has
        // loaded. With one document per reply the joined titles are a single one, such as v3.
        const QStringList shown = testenv::overlappingLoads(
            state, [state] { return state->loads().load(); }, [state] { return state->loads().docs() ? titles(*state).join(QString()) : QString(); });
        QVERIFY2(!shown.isEmpty(), "nothing shown while the loads went on");
        QVERIFY2(testenv::inReplyOrder(shown), qPrintable(shown.join(QLatin1Char(' '))));
        // The handler refers to the local counter, so it is taken off the platform before the
        // function ends.
        _platform.clearReplies();
    }

    // The user's own file in docs/ is set aside, never written over, and the section says where it went.
    void theMirrorKeepsTheUsersFile()
    {
        // The documents list stays empty on purpose: the mirror works from the manifest, which is
        // a separate request.
        _platform.replyJson("GET", docsPath, 200, listOf({}));
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QStringList told;
        connect(state, &FilesScreenState::message, this, [&told](const QString &text) { told << text; });
        QTRY_VERIFY(state->loads().docs());
        // The folder is set only once the opening load is done, so the user's file and the
        // manifest can be laid out before the refresh below.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
        QVERIFY(QDir().mkpath(folder() + QStringLiteral("/docs")));
        QFile own(folder() + QStringLiteral("/docs/a.md"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("мои заметки");
        own.close();
        // The manifest names the very path the user's file has, and with other text, which makes
        // the conflict.
        serveManifest({{QStringLiteral("docs/a.md"), 1}});
        QVERIFY(testenv::awaitVoid(state->folderSync().refreshDocs()));
        QCOMPARE(told, QStringList{QStringLiteral("Ваша версия сохранена рядом: docs/a.md → a.md.local")});
        QFile kept(folder() + QStringLiteral("/docs/a.md.local"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(kept.readAll()), QStringLiteral("мои заметки"));
    }

    // Without a sync folder nothing is mirrored; a mirror that changed documents lists each once, the
    // newest at the end, and raises the tree's revision; one that changed nothing leaves both.
    void theMirrorRecordsWhatChanged()
    {
        _platform.replyJson("GET", docsPath, 200, listOf({}));
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        QVERIFY(testenv::awaitVoid(state->folderSync().refreshDocs()));
        QCOMPARE(_platform.requestCount("GET", manifestPath), 0);

        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
        serveManifest({{QStringLiteral("docs/a.md"), 1}, {QStringLiteral("docs/b.md"), 1}});
        QVERIFY(testenv::awaitVoid(state->folderSync().refreshDocs()));
        // Two documents were written but the revision went up by one: it counts mirrors that
        // changed something, not documents.
        QCOMPARE(state->folderSync().treeRevision(), 1);
        QCOMPARE(state->folderSync().recentChanges().size(), 2);

        // The folder tree shows the mirrored folder; a folder opened in it is closed again by the next revision.
        QTRY_VERIFY(view->folderTree() && view->folderTree()->state()->root() == folder() && view->folderTree()->state()->tree());
        view->folderTree()->state()->toggle(QStringLiteral("docs"));
        // A new revision replaces the tree widget. The guarded pointer turns null when the old one
        // is deleted, whereas a plain pointer could by chance equal the address of the new widget.
        const QPointer<FolderTree> before = view->folderTree();
        QVERIFY(before->state()->expanded(QStringLiteral("docs")));

        // Only docs/a.md gets a new version. docs/b.md keeps its text and hash, so it must not be
        // listed a second time.
        serveManifest({{QStringLiteral("docs/a.md"), 2}, {QStringLiteral("docs/b.md"), 1}});
        QVERIFY(testenv::awaitVoid(state->folderSync().refreshDocs()));
        QCOMPARE(state->folderSync().treeRevision(), 2);
        QTRY_VERIFY(view->folderTree() != before);
        QVERIFY(!view->folderTree()->state()->expanded(QStringLiteral("docs")));
        QStringList paths;
        for (const DocChange &change : state->folderSync().recentChanges())
            paths << change.path + QLatin1Char('@') + QString::number(change.toVersion);
        // After the first mirror the list held a and b, both at version 1. The second one drops
        // the entry of a and appends it at version 2, which leaves b@1, a@2.
        QCOMPARE(paths, (QStringList{QStringLiteral("docs/b.md@1"), QStringLiteral("docs/a.md@2")}));

        // The manifest is the same as before and the files already match it, so this run finds
        // nothing to write.
        QVERIFY(testenv::awaitVoid(state->folderSync().refreshDocs()));
        QCOMPARE(state->folderSync().treeRevision(), 2);
        QCOMPARE(state->folderSync().recentChanges().size(), 2);
    }

    // A notice of the automatic sync without a new revision changes nothing; a new revision reloads
    // the documents and the tree.
    void theAutomaticSyncRefreshes()
    {
        _platform.replyJson("GET", docsPath, 200, listOf({doc("d1", "Бриф")}));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
        QVERIFY(QDir(folder()).mkpath(QStringLiteral(".git")));
        AutoSync &autoSync = AutoSync::instance();
        autoSync.limits().first = std::chrono::milliseconds(10);
        autoSync.folderWork().runSync = [](Project, QString) -> QCoro::Task<SyncOutcome> { co_return SyncOutcome{}; };
        ProjectSectionContext context;
        context.project = Project{.id = QStringLiteral("p1")};
        const std::unique_ptr<FilesScreen> view = screen();
        FilesScreenState *state = view->state();
        QTRY_VERIFY(state->loads().docs());
        // Taken as a baseline instead of a fixed number, so the test does not depend on how many
        // loads the opening makes.
        const int loads = _platform.requestCount("GET", docsPath);
        // The signal is sent by hand while the project is not watched yet, so its revision has not
        // moved and the section has nothing to fetch.
        Q_EMIT autoSync.changed();
        QCoreApplication::processEvents();
        QCOMPARE(_platform.requestCount("GET", docsPath), loads);
        QCOMPARE(state->folderSync().treeRevision(), 0);

        autoSync.watch(context.project);
        QTRY_VERIFY(autoSync.revisionFor(QStringLiteral("p1")) > 0);
        QTRY_VERIFY(_platform.requestCount("GET", docsPath) > loads);
        QCOMPARE(state->folderSync().autoSyncRevision(), autoSync.revisionFor(QStringLiteral("p1")));
        // More than one automatic run may end before this line, so only a lower bound is sure.
        QVERIFY(state->folderSync().treeRevision() >= 1);
        autoSync.unwatch(QStringLiteral("p1"));
        autoSync.folderWork() = AutoSync::defaultFolderWork();
    }

    // The project screen's calls reach the live section: news of documents reloads them, news of
    // materials reloads those, the documents refresh mirrors.
    void theProjectScreenReachesTheSection()
    {
        _platform.replyJson("GET", docsPath, 200, listOf({doc("d1", "Бриф")}));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
        serveManifest({{QStringLiteral("docs/a.md"), 1}});
        ProjectScreenState project(Project{.id = QStringLiteral("p1")}, QStringLiteral("u1"));
        ProjectSectionContext context;
        context.project = project.project();
        context.screen = &project;
        // The section comes from the same factory as in the project screen and gets that screen in
        // its context, which screen() leaves out. It is declared after the project state and so
        // destroyed before it.
        std::unique_ptr<QWidget> section(ProjectSections::create(ProjectTab::files, context));
        auto *view = qobject_cast<FilesScreen *>(section.get());
        QVERIFY(view);
        QTRY_VERIFY(view->state()->loads().docs());
        // With a sync folder the opening goes on after the documents are in. The counts below are
        // exact, so they are taken once that work has ended.
        QTRY_VERIFY(!view->state()->busy());
        const int loads = _platform.requestCount("GET", docsPath);
        const int materials = _platform.requestCount("GET", materialsPath);
        Q_EMIT project.events().reloadRequested(ProjectTab::files);
        QTRY_COMPARE(_platform.requestCount("GET", docsPath), loads + 1);
        // A reload meant for another tab must leave the documents alone. The materials request
        // that follows gives the point at which the count can be checked again: it still is one
        // above the start.
        Q_EMIT project.events().reloadRequested(ProjectTab::express);
        Q_EMIT project.events().materialsReloadRequested();
        QTRY_VERIFY(_platform.requestCount("GET", materialsPath) > materials);
        QCOMPARE(_platform.requestCount("GET", docsPath), loads + 1);
        Q_EMIT project.events().docsRefreshRequested();
        // The manifest has one document and a path is listed once, so the count is one.
        QTRY_COMPARE(view->state()->folderSync().recentChanges().size(), 1);
    }

    // A client's section asks for no materials and takes no dropped files; a team member's hands the
    // dropped paths, in order, to the import.
    void dropsAndClients_data()
    {
        QTest::addColumn<QString>("func");
        QTest::addColumn<bool>("imports");
        QTest::newRow("team member") << "admin" << true;
        QTest::newRow("client") << "client" << false;
    }

    void dropsAndClients()
    {
        QFETCH(QString, func);
        QFETCH(bool, imports);
        _platform.replyJson("GET", docsPath, 200, listOf({doc("d1", "Бриф")}));
        QStringList imported;
        const std::unique_ptr<FilesScreen> view = screen(Project{.id = QStringLiteral("p1"), .func = func});
        FilesScreenState *state = view->state();
        state->intake().importWizard = [&imported](QString, QStringList paths) -> QCoro::Task<QStringList> {
            imported = paths;
            co_return QStringList();
        };
        QTRY_VERIFY(state->loads().docs());
        // The same flag stands for both rights: a team member's section asks for materials exactly
        // once on opening, a client's not at all.
        QTRY_COMPARE(_platform.requestCount("GET", materialsPath), imports ? 1 : 0);
        QCOMPARE(view->documentsBody()->acceptDrops(), imports);

        // The names are deliberately out of alphabetical order, b.txt before a, so a sorted list
        // would fail the check. Neither file is created, since only the paths are handed on.
        const QString first = QDir(folder()).filePath(QStringLiteral("b.txt"));
        const QString second = QDir(folder()).filePath(QStringLiteral("a"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers before it returns, so the dragging mark can be compared right away.
        QCoreApplication::sendEvent(view->documentsBody(), &enter);
        QCOMPARE(state->marks().dragging(), imports);
        if (imports) {
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->documentsBody(), &drop);
            QVERIFY(!state->marks().dragging());
            // The import runs as a coroutine, hence the waiting compare. Paths reach it with the
            // system's separators, which on Windows are backslashes.
            QTRY_COMPARE(imported, (QStringList{QDir::toNativeSeparators(first), QDir::toNativeSeparators(second)}));
        } else {
            // The import is also asked for directly, past the drop handling: for a client it must
            // end without ever reaching the wizard.
            QVERIFY(testenv::awaitVoid(state->offers().importPaths({first})));
            QVERIFY(imported.isEmpty());
        }
    }

    // The screen as the project screen shows it, with a sync folder, in both themes.
    void theScreenAtItsSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("empty");
        QTest::newRow("window") << layoutcheck::windowSize << false;
        QTest::newRow("narrow") << QSize(1100, 720) << false;
        QTest::newRow("empty") << layoutcheck::windowSize << true;
    }

    void theScreenAtItsSizes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, empty);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
        // The filled list mixes a draft, a document being generated and one with a file name. The
        // last has neither version nor generating, so the list also has to show a document without
        // them.
        _platform.replyJson("GET", docsPath, 200,
                            empty ? listOf({})
                                  : listOf({doc("d1", "Бизнес-требования (BRD)"), doc("d2", "Функциональные требования", true),
                                            Json{{"id", "d3"}, {"title", "Смета"}, {"type", "estimate"}, {"status", "approved"}, {"file_name", "смета.pdf"}}}));
        const std::unique_ptr<FilesScreen> view = screen();
        QTRY_VERIFY(view->state()->loads().docs());
        QTRY_VERIFY(!view->state()->busy());
        // isVisibleTo() asks about the label within the screen, so the result does not depend on
        // whether the window itself is on display.
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("filesEmpty"))->isVisibleTo(view.get()), empty);
        LAYOUT_CHECK(view.get(), size, QStringLiteral("files screen"));
        // The row's name ends the picture's name, as in files-screen-narrow, so the rows do not
        // overwrite each other's pictures.
        testshots::shoot(view.get(), QStringLiteral("files-screen-") + QString::fromLatin1(QTest::currentDataTag()));
    }
};

TRELK_TEST_MAIN(TestFilesScreen)
#include "test_files_screen.moc"

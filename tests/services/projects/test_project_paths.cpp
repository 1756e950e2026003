/*
 * Checks where ProjectPaths puts a project's data, using a fake platform, switched user folders
 * and real project folders. setFolder() ties a project id to a folder, writeSample() plants older
 * data below support(), and ensure() or an area call such as chatsDir() then brings it under the
 * folder's .trelk. Settings, platform and temporary directory are shared by the tests, so each
 * test uses project ids of its own and puts back the limits or settings it changes. Work that
 * continues in the background is polled with a time limit.
 */
#include "core/app_settings.h"
#include "core/files.h"
#include "services/projects/project_paths.h"
#include "services/projects/project_work.h"
#include "services/platform_client/http_client.h"

#include "dripping_server.h"
#include "fake_platform.h"
#include "hostile_files.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The default content is enough where a test asks only about a file's place; tests that compare an
// older copy with the project's own pass distinct bytes.
void writeSample(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// await() wraps the task's result in an optional, and the star takes the path out.
QString support() { return *testenv::await(ProjectPaths::support()); }

// Expected paths are put together with '/', while ProjectPaths returns native separators; on
// Windows the two would not compare equal.
QString n(const QString &path) { return QDir::toNativeSeparators(path); }

// A source of design ids whose reply never ends.
QCoro::Task<QStringList> endlessDesignIds(QUrl url)
{
    // url is a by-value parameter, so it lives in the coroutine's frame across the wait. The whole
    // reply is awaited, so with a server that keeps dripping the coroutine stays suspended here
    // until it is cancelled.
    const HttpResponse response = co_await HttpClient::send("GET", url, {});
    co_return QStringList{QString::number(response.status)};
}

} // namespace

class TestProjectPaths : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    // Null until initTestCase() signs in; this class does not delete it.
    AppSettings *_settings = nullptr;
    FakePlatform _platform;

    // Waits until the setting is stored, so an ensure() on the next line already sees the new
    // folder.
    void setFolder(const QString &projectId, const QString &folder)
    {
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(projectId, folder)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, so that the settings and support() are looked up after the user folders
        // have been switched.
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // Default answer for each project: no designs. A test that needs some registers a reply
        // for its own project id.
        _platform.replyJson("GET", "/api/projects/*/designs", 200, Json{{"items", Json::array()}});
        // A short interval lets the deferred test see several retries within its wait of five
        // seconds.
        ProjectPaths::limits().retry = 50ms;
    }

    void missingFolderMeansLegacyPlaces()
    {
        setFolder("p-missing", _tmp.filePath("gone"));
        // The stored folder was never created, so it is reported as an empty string, and ensure()
        // gives no report instead of creating it.
        QCOMPARE(ProjectPaths::folder("p-missing"), QString());
        QVERIFY(!testenv::await(ProjectPaths::ensure("p-missing"))->has_value());
        // The older place is built from the project id; the slug has no part in it. A lane adds
        // lanes/2 below, and demo is one folder without an id.
        QCOMPARE(*testenv::await(ProjectPaths::chatsDir("p-missing", "shop")), n(support() + "/coding/p-missing"));
        QCOMPARE(*testenv::await(ProjectPaths::chatsDir("p-missing", "shop", "2")), n(support() + "/coding/p-missing/lanes/2"));
        QCOMPARE(*testenv::await(ProjectPaths::demoDir("p-missing")), n(support() + "/demo"));
    }

    // A linked .trelk (a repository can carry one) or a linked area below it is never the project's: each
    // area is refused in Russian, nothing is made behind the link and the older data is not moved there.
    void aLinkedAreaIsRefused_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("level");
        // Five areas at two levels make ten rows. The level is the path of the link relative to
        // the project folder.
        for (const char *area : {"chats", "designs", "mockups", "demo", "tmp"}) {
            QTest::addRow("%s behind a linked .trelk", area) << QString::fromLatin1(area) << ".trelk";
            QTest::addRow("%s linked itself", area) << QString::fromLatin1(area) << QStringLiteral(".trelk/") + QString::fromLatin1(area);
        }
    }
    void aLinkedAreaIsRefused()
    {
        QFETCH(QString, area);
        QFETCH(QString, level);
        // The rows share the temporary directory and support(), so each needs its own project,
        // built here from the row's tag.
        const QString id = QStringLiteral("p-link-%1").arg(QString::number(qHash(QTest::currentDataTag())));
        const QString folder = _tmp.filePath(id);
        QDir().mkpath(folder);
        writeSample(support() + "/coding/" + id + "/chat-1.json");
        setFolder(id, folder);
        const QString outside = hostile::plantLevelLink(folder, level, QString(), false);
        // Taken before the call, so that anything created behind the link shows up as a difference
        // afterwards.
        const QStringList before = QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QString refusal;
        // The results are dropped because only the exception matters. If nothing is thrown,
        // refusal stays empty and the check after the block fails.
        try {
            if (area == QLatin1String("chats"))
                (void)testenv::await(ProjectPaths::chatsDir(id, "shop"));
            else if (area == QLatin1String("designs"))
                (void)testenv::await(ProjectPaths::designsRoot(id));
            else if (area == QLatin1String("mockups"))
                (void)testenv::await(ProjectPaths::mockupsRoot(id, id));
            else if (area == QLatin1String("demo"))
                (void)testenv::await(ProjectPaths::demoDir(id));
            else
                (void)testenv::await(ProjectPaths::tmpDir(id, "docs"));
        } catch (const std::exception &error) {
            refusal = QString::fromUtf8(error.what());
        }
        QVERIFY2(refusal.contains(QStringLiteral("ведёт по ссылке")), qPrintable(refusal));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // Checked only when .trelk itself is the link. With a single linked area, chats may still
        // be a proper folder, and moving the older chat there is allowed.
        if (level == QLatin1String(".trelk"))
            QVERIFY(QFileInfo::exists(support() + "/coding/" + id + "/chat-1.json"));
    }

    void ensureMovesOncePerFolderAndSlug()
    {
        const QString folder = _tmp.filePath("p1");
        QDir().mkpath(folder);
        writeSample(support() + "/coding/p1/chat-1.json");
        writeSample(support() + "/mockups/p1/a.html");
        writeSample(support() + "/mockups/shop/b.html");
        setFolder("p1", folder);

        // Two optionals are nested: the outer one comes from await(), the inner one is empty when
        // ensure() did no move run. value_or() folds both into one.
        const std::optional<MoveReport> first = testenv::await(ProjectPaths::ensure("p1")).value_or(std::nullopt);
        QVERIFY(first);
        QVERIFY(first.has_value());
        // One move for the chats and one for mockups/p1. mockups/shop stays, because no slug has
        // been given yet.
        QCOMPARE(first->moved, 2);
        QVERIFY(QFileInfo::exists(folder + "/.trelk/chats/chat-1.json"));
        QVERIFY(QFileInfo::exists(folder + "/.trelk/mockups/a.html"));
        QVERIFY(QFileInfo::exists(support() + "/mockups/shop/b.html"));

        // Planted after the first run as a probe: it would disappear from here if the next call
        // moved anything.
        writeSample(support() + "/coding/p1/late.json");
        const std::optional<MoveReport> again = testenv::await(ProjectPaths::ensure("p1")).value_or(std::nullopt);
        QVERIFY(again);
        QCOMPARE(again->moved, 2); // the same report, nothing moved
        QVERIFY(QFileInfo::exists(support() + "/coding/p1/late.json"));

        // A slug not seen before starts a new run over the older places, so it takes late.json
        // along with b.html: two moves.
        const std::optional<MoveReport> withSlug = testenv::await(ProjectPaths::ensure("p1", "shop")).value_or(std::nullopt);
        QVERIFY(withSlug);
        QVERIFY(QFileInfo::exists(folder + "/.trelk/mockups/b.html"));
        QVERIFY(QFileInfo::exists(folder + "/.trelk/chats/late.json"));
        QCOMPARE(withSlug->text(), QStringLiteral("перенесено 2, скопировано файлов 0, дублей 0, рядом с суффиксом 0, ошибок 0"));
        QCOMPARE(ProjectPaths::lastReport("p1")->moved, 2);
    }

    void concurrentEnsureSharesOneRun()
    {
        const QString folder = _tmp.filePath("p-twice");
        QDir().mkpath(folder);
        writeSample(support() + "/coding/p-twice/c.json");
        setFolder("p-twice", folder);
        // The outer optional tells whether the coroutine has finished, the inner one is what
        // ensure() returned.
        std::optional<std::optional<MoveReport>> a, b;
        // Writes through a reference, so a and b must outlive both coroutines; the wait below
        // keeps the test here until both are filled.
        auto run = [](std::optional<std::optional<MoveReport>> &out) -> QCoro::Task<void> {
            out = co_await ProjectPaths::ensure("p-twice");
        };
        run(a);
        run(b);
        QVERIFY(QTest::qWaitFor([&] { return a && b; }, 10000));
        // There is only one file to move. A second run of its own would find nothing left and
        // report 0, so 1 on both sides shows a shared result.
        QCOMPARE((*a)->moved, 1);
        QCOMPARE((*b)->moved, 1);
    }

    void deferredWhileCodingRunsThenRetried()
    {
        const QString folder = _tmp.filePath("p-busy");
        QDir().mkpath(folder);
        writeSample(support() + "/recordings/lane-slug/a.wav");
        setFolder("p-busy", folder);
        bool busy = true;
        int asked = 0;
        // Answers for this project only, so retries for others neither raise the counter nor count
        // as busy. It refers to busy and asked by reference, which lets the test change the answer
        // later.
        ProjectWork::hooks().codingBusy.install([&](const QString &id) {
            if (id != QLatin1String("p-busy"))
                return false;
            ++asked;
            return busy;
        });

        // No report means put off, not failed: the request is remembered and retrying() turns
        // true.
        QVERIFY(!testenv::await(ProjectPaths::ensure("p-busy", "lane-slug"))->has_value());
        QVERIFY(ProjectPaths::retrying());
        QVERIFY(!ProjectPaths::lastReport("p-busy"));
        // Ticks while still busy change nothing.
        const int first = asked;
        // Three more questions prove that the timer really ticked before the file is checked to be
        // still in place.
        QVERIFY(QTest::qWaitFor([&] { return asked >= first + 3; }, 5000));
        QVERIFY(QFileInfo::exists(support() + "/recordings/lane-slug/a.wav"));
        QVERIFY(!ProjectPaths::lastReport("p-busy"));

        // No further ensure() follows; the next tick alone has to notice the change and make the
        // move.
        busy = false;
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(folder + "/.trelk/media/a.wav"); }, 5000));
        QVERIFY(QTest::qWaitFor([] { return !ProjectPaths::retrying(); }, 5000));
        // The hook refers to locals of this test, so it must not outlast them.
        ProjectWork::hooks() = {};
    }

    void folderChosenTakesThePreviousHiddenFolder()
    {
        const QString old = _tmp.filePath("old");
        const QString fresh = _tmp.filePath("fresh");
        writeSample(old + "/.trelk/chats/c.json");
        writeSample(old + "/.trelk/express/BUILD.md");
        QDir().mkpath(fresh);
        setFolder("p-move", old);
        QVERIFY(testenv::await(ProjectPaths::ensure("p-move"))->has_value());
        setFolder("p-move", fresh);
        // Called after the setting already points to the new folder; the old one is passed in
        // because the settings no longer know it.
        const std::optional<MoveReport> report = testenv::await(ProjectPaths::folderChosen("p-move", old, "")).value_or(std::nullopt);
        QVERIFY(report);
        // Only chats goes over. express stays with the old folder, as the checks below show.
        QCOMPARE(report->moved, 1);
        QVERIFY(QFileInfo::exists(fresh + "/.trelk/chats/c.json"));
        QVERIFY(QFileInfo::exists(old + "/.trelk/express/BUILD.md"));

        // The same folder again is no previous folder.
        writeSample(fresh + "/.trelk/x.txt");
        const std::optional<MoveReport> same = testenv::await(ProjectPaths::folderChosen("p-move", fresh, "")).value_or(std::nullopt);
        QVERIFY(same);
        // Source and target are the same here, so nothing may be counted and x.txt must stay where
        // it is.
        QCOMPARE(same->moved + same->copied, 0);
        QVERIFY(QFileInfo::exists(fresh + "/.trelk/x.txt"));
    }

    void unreadablePreviousHiddenFolderFailsAndIsRetried()
    {
        const QString old = _tmp.filePath("old-locked");
        const QString fresh = _tmp.filePath("fresh-locked");
        writeSample(old + "/.trelk/chats/c.json");
        QDir().mkpath(fresh);
        setFolder("p-locked", fresh);
        const QString hidden = n(old + "/.trelk");
        // nullopt stands for a folder that cannot be read, which is not the same as an empty list.
        // Treating it as empty would look like nothing to move and leave the old chats behind
        // unnoticed. Other folders are really listed.
        ProjectLayout::hooks().list.install([hidden](const QString &dir) -> std::optional<QStringList> {
            if (n(dir) == hidden)
                return std::nullopt;
            bool ok = false;
            const QStringList names = files::list(dir, &ok);
            return ok ? std::optional<QStringList>(names) : std::nullopt;
        });
        QVERIFY_THROWS_EXCEPTION(LayoutError, testenv::await(ProjectPaths::folderChosen("p-locked", old, "")));
        // An area call fails as well. Handing out the new chats folder now would let work begin
        // there while the older chats are still elsewhere.
        QVERIFY_THROWS_EXCEPTION(LayoutError, testenv::await(ProjectPaths::chatsDir("p-locked", "")));
        // A failed run leaves no report, so it cannot pass for a finished one.
        QVERIFY(!ProjectPaths::lastReport("p-locked"));
        QVERIFY(QFileInfo::exists(old + "/.trelk/chats/c.json"));

        // Readable again: the next ensure still knows the previous folder and moves it.
        ProjectLayout::hooks().list.remove();
        const std::optional<MoveReport> report = testenv::await(ProjectPaths::ensure("p-locked")).value_or(std::nullopt);
        QVERIFY(report);
        QCOMPARE(report->moved, 1);
        QVERIFY(QFileInfo::exists(fresh + "/.trelk/chats/c.json"));
    }

    void projectFolderNeverMovesIntoItsOwnHiddenFolder()
    {
        const QString folder = _tmp.filePath("work/shop");
        writeSample(folder + "/src/main.c");
        setFolder("p-self", folder);
        // With slug "shop" the work folder's candidate is work/shop, the project folder itself,
        // and its target would lie inside it.
        QVERIFY(testenv::awaitVoid(_settings->setWorkDir(_tmp.filePath("work"))));
        // The expected zero also needs support()/mockups/shop to be empty, since anything under
        // this slug would be moved and counted.
        const std::optional<MoveReport> report = testenv::await(ProjectPaths::ensure("p-self", "shop")).value_or(std::nullopt);
        QVERIFY(report);
        QCOMPARE(report->moved + report->copied, 0);
        QVERIFY(QFileInfo::exists(folder + "/src/main.c"));
        // Settings are shared, so the work folder is cleared for the tests that follow.
        QVERIFY(testenv::awaitVoid(_settings->setWorkDir(QString())));
    }

    void designsAdoptedFromThePlatformList()
    {
        const QString folder = _tmp.filePath("p-designs");
        QDir().mkpath(folder);
        writeSample(support() + "/designs/d-7/index.html", "<html>");
        writeSample(support() + "/designs/d-other/index.html", "<html>");
        // The entry without an id must be passed over without spoiling the one beside it.
        _platform.replyJson("GET", "/api/projects/p-designs/designs", 200,
                            Json{{"items", Json::array({Json{{"id", "d-7"}}, Json{{"title", "no id"}}})}});
        setFolder("p-designs", folder);
        QVERIFY(testenv::await(ProjectPaths::ensure("p-designs"))->has_value());
        // Polled because the list is fetched in the background: ensure() may return its report
        // before the designs have arrived.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(folder + "/.trelk/designs/d-7/index.html"); }, 5000));
        // d-other is not in this project's list, so it stays for whichever project it belongs to.
        QVERIFY(QFileInfo::exists(support() + "/designs/d-other/index.html"));
    }

    // A design list that never ends is given up at its limit, and its request ends with it: one open
    // connection more per project opened otherwise.
    void endlessDesignListIsCutOff()
    {
        DrippingServer server;
        ProjectPaths::limits().designIds = 300ms;
        // The hook only starts the coroutine and passes the address by value, so the running
        // request does not depend on the lambda's captures.
        ProjectPaths::hooks().designIds.install(
            [url = QUrl(server.baseUrl() + "/designs")](const QString &) { return endlessDesignIds(url); });
        // Runs on an early return too; otherwise a failed check would leave later tests with the
        // endless source and the short limit.
        const auto restore = qScopeGuard([] {
            ProjectPaths::hooks().designIds.remove();
            ProjectPaths::limits().designIds = ProjectPaths::designIdsTimeout;
        });
        const QString folder = _tmp.filePath("p-endless");
        QDir().mkpath(folder);
        setFolder("p-endless", folder);
        // The report must come although the design list never does.
        QVERIFY(testenv::await(ProjectPaths::ensure("p-endless"))->has_value());
        // The accepted connection is awaited first. Without it, zero open connections would hold
        // before the request was even made.
        QTRY_COMPARE_WITH_TIMEOUT(server.accepted(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(server.open(), 0, 5000);
    }

    void areas()
    {
        const QString folder = _tmp.filePath("p-areas");
        QDir().mkpath(folder);
        setFolder("p-areas", folder);
        QCOMPARE(*testenv::await(ProjectPaths::chatsDir("p-areas", "", "2")), n(folder + "/.trelk/chats/lanes/2"));
        QCOMPARE(*testenv::await(ProjectPaths::tmpDir("p-areas", "docs")), n(folder + "/.trelk/tmp/docs"));
        // Without a project the system's temporary folder is used with the prefix "trelk-"; a
        // third argument replaces that whole name, as the next check shows.
        QCOMPARE(*testenv::await(ProjectPaths::tmpDir("", "docs")), n(QDir::tempPath() + "/trelk-docs"));
        QCOMPARE(*testenv::await(ProjectPaths::tmpDir("", "docs", "mine")), n(QDir::tempPath() + "/mine"));
        QCOMPARE(*testenv::await(ProjectPaths::mockupsRoot("p-areas", "p-areas")), n(folder + "/.trelk/mockups"));
        // A lane becomes part of a path, so one that climbs out is refused with an exception
        // instead of being rewritten.
        QVERIFY_THROWS_EXCEPTION(LayoutError, testenv::await(ProjectPaths::chatsDir("p-areas", "", "../x")));
    }

    void designCopyMergesLegacyOnlyWhenNeeded()
    {
        const QString folder = _tmp.filePath("p-copy");
        QDir().mkpath(folder);
        setFolder("p-copy", folder);
        writeSample(support() + "/designs/c1/index.html", "legacy");
        writeSample(support() + "/designs/c2/index.html", "legacy");
        writeSample(folder + "/.trelk/designs/c2/index.html", "own");
        // c1 has no copy in the project yet, so asking for it brings the older one over.
        QCOMPARE(*testenv::await(ProjectPaths::designCopy("p-copy", "c1")), n(folder + "/.trelk/designs/c1"));
        QVERIFY(QFileInfo::exists(folder + "/.trelk/designs/c1/index.html"));
        // c2 already has its own index.html, so the older copy is neither merged nor set aside but
        // left in place.
        QCOMPARE(*testenv::await(ProjectPaths::designCopy("p-copy", "c2")), n(folder + "/.trelk/designs/c2"));
        QVERIFY(QFileInfo::exists(support() + "/designs/c2/index.html"));

        writeSample(support() + "/designs/c3/index.html", "legacy");
        // p-none has no folder set, so the older place itself is returned and its data stays
        // there.
        QCOMPARE(*testenv::await(ProjectPaths::designCopy("p-none", "c3")), n(support() + "/designs/c3"));
        QVERIFY(QFileInfo::exists(support() + "/designs/c3/index.html"));
    }
};

TRELK_TEST_MAIN(TestProjectPaths)
#include "test_project_paths.moc"

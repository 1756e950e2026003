/*
 * Drives the lane code against git repositories and files in temporary folders, then compares what
 * is left on disk, what git answers and what the status calls return. Most tests start from a rig,
 * which is an ExpressLanes on a fake host whose fields stand in for the build, so changing a field
 * between calls is how the build is made to change. The work under test is asynchronous: a call
 * hands back something to wait for, and the test waits with a time limit before it looks at a
 * file. Preparation, saving and finishing write to the folder, so a check made before that wait
 * could see the old content. The status tests need no repository, because they fill the plan and
 * the lane fields in memory.
 */
#include "services/express/express_lanes.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_paths.h"
#include "git_repos.h"
#include "test_env.h"
#include "hostile_files.h"
#include "test_files.h"
#include "ui_stall.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The build as the agent team sees it; a test changes it between calls.
struct LanesFakeHost : LaneHost {
    // Filled by lanesRigFor with an id of its own, which also serves as the slug.
    Project shown;
    QString dir;
    // Has to agree with the "## Версия 3" heading of the test plans and with "version": 3 in the
    // saved state, since a state file of another version is not loaded.
    qint64 number = 3;
    // The first half of a lane's branch name: "main" here and the lane id "api" give "main-api".
    QString working = QStringLiteral("main");
    // Ends up as "agents" in the state file, which is where lanesSavedAgents finds it again.
    qint64 count = 2;
    // {{lane}} stands here twice on purpose: the expected LANE.md text has the id in both places,
    // so replacing just the first occurrence fails the test.
    QString prompt = QStringLiteral("Дорожка {{lane}} «{{lane_title}}» в ветке {{lane_branch}}; {{lane}} снова.");
    // Engines are told apart by address, so a test marks a turn as running by inserting the very
    // object the lanes hold, such as &lanes.main() or a lane's service.
    QSet<const CodingService *> running;

    Project project() const override { return shown; }
    QString folder() const override { return dir; }
    qint64 version() const override { return number; }
    QString branch() const override { return working; }
    qint64 agents() const override { return count; }
    QString lanePrompt() const override { return prompt; }
    bool turnRuns(const CodingService &engine) const override { return running.contains(&engine); }
};

// The lanes own the host; the raw pointer is only a way back to it for changing its fields, and it
// is valid for as long as lanes lives.
struct LanesRig {
    LanesFakeHost *host = nullptr;
    std::unique_ptr<ExpressLanes> lanes;
};

// Builds lanes for a folder under a project id not used before in this process. Two rigs on one
// folder are therefore different projects, and whatever the second one knows of the first has come
// through the files in that folder.
LanesRig lanesRigFor(const QString &folder)
{
    // Static, so the number goes on rising across tests: "lanes-project-1", then
    // "lanes-project-2".
    static int made = 0;
    auto host = std::make_unique<LanesFakeHost>();
    host->shown.id = QStringLiteral("lanes-project-") + QString::number(++made);
    host->shown.slug = host->shown.id;
    host->shown.name = QStringLiteral("Магазин");
    host->dir = folder;
    LanesRig rig;
    // Taken before the move below, after which the local unique_ptr is null.
    rig.host = host.get();
    rig.lanes = std::make_unique<ExpressLanes>(std::move(host));
    return rig;
}

// Runs git through gitrepo::must and trims the output, so a hash or branch name compares without
// git's final line break.
QString lanesGit(const QString &dir, const QStringList &args) { return gitrepo::must(dir, args).trimmed(); }

QString lanesText(const QString &path) { return testfiles::readAll(path); }

// The saved agent count, read on a worker as the build reads it.
qint64 lanesSavedAgents(const QString &folder, qint64 version)
{
    // -1 stands for no answer in time. It differs from 1, the count the tests expect when the file
    // gives no usable number, so a timeout cannot pass for that case.
    return testenv::await(onWorker([folder, version] { return ExpressLanesStore::savedAgents(folder, version); })).value_or(-1);
}

// A clone "shop" of a bare origin on "main" with a committed kit; the lanes go to "shop.lanes".
QString lanesProject(const QTemporaryDir &temp)
{
    // BUILD.md and design/look.md are committed, so a fresh worktree has them from the checkout.
    // Files a test adds to the folder later are uncommitted and have to be copied into the lane.
    // The text "вид" of look.md is what preparationKeepsTheLaneEdits expects to find there.
    const QString origin = gitrepo::makeBare(temp.path(), QStringLiteral("origin.git"),
                                             {{QStringLiteral("README.md"), QStringLiteral("магазин\n")},
                                              {QStringLiteral(".gitignore"), QStringLiteral(".venv/\n")},
                                              {QStringLiteral(".trelk/express/BUILD.md"), QStringLiteral("сборка\n")},
                                              {QStringLiteral(".trelk/express/design/look.md"), QStringLiteral("вид\n")}});
    const QString folder = temp.filePath(QStringLiteral("shop"));
    gitrepo::clone(origin, folder);
    return folder;
}

// Gives an empty string when the lane was prepared and the refusal text when it was not. The "<no
// answer>" fallback keeps a timeout from looking like success.
QString lanesPrepare(ExpressLanes &lanes, const QString &id, const QString &title)
{
    // _prepare works on an agent by pointer, so the agent is fetched first. A second call with the
    // same id comes back to the same lane, which the repeated preparations rely on.
    LaneAgent &agent = lanes._agent(id, title);
    return testenv::await(lanes.worktrees()._prepare(&agent), 30000).value_or(QStringLiteral("<no answer>"));
}

// The existing target comes first and the new name second. QFile::link does not replace a name
// that is taken, so callers remove the old file or folder beforehand.
bool lanesLink(const QString &target, const QString &link) { return QFile::link(target, link); }

// Linked worktrees share the info/exclude of the main repository, so this one file also decides
// what git ignores inside the lanes.
QString lanesExcludeFile(const QString &folder) { return folder + QStringLiteral("/.git/info/exclude"); }

// Compared character by character, so the heading and the order of the four paths are part of the
// expectation. In the docs layout one more line for docs/express/LANE.md follows it.
const QString lanesBlock = QStringLiteral("# Trelk Helper: помощники сборки экспресса\n"
                                          ".trelk/express/lanes.json\n.trelk/express/lane-status.json\n"
                                          ".trelk/express/lane-ports.json\n.trelk/express/LANE.md\n");

// Item 1 stands before any lane heading and is the main agent's. Lane api has 2, 3 and 4, where 3
// waits for 2 and 4 is marked blocked. Lane web has the finished item 5. Item 6 waits for the
// blocked 4, which is where the blocked reason naming 4 comes from.
const QString lanesStatusPlan = QStringLiteral("## Версия 3\n"
                                               "1. [ ] Основа\n"
                                               "### Дорожка api — Сервер\n"
                                               "2. [ ] Эндпоинты\n"
                                               "3. [ ] Ещё\n"
                                               "   после: 2\n"
                                               "4. [!] Сломано\n"
                                               "### Дорожка web — Веб\n"
                                               "5. [x] Страница\n"
                                               "### Итог\n"
                                               "6. [ ] Сводка\n"
                                               "   после: 4\n");

} // namespace

// The agent team's lanes against real git: worktrees beside the project folder, the files a lane gets,
// the exclude block, the lane state file and the status lines derived from the team's state.
class TestExpressLanes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The settings have to be there before the next line and the later tests use
        // AppSettings::instance(). No answer in time becomes a null pointer and fails here.
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setUserEmail(QStringLiteral("dev@example.ru"))));
    }

    // The lane status and the plan are the agents' files: refused at once whatever stands there, read
    // on a worker, and never anything from outside the folder.
    void hostileLaneFiles_data()
    {
        QTest::addColumn<bool>("plan"); // else the lane status
        QTest::addColumn<int>("shape");
        // Crosses both files with the whole list of shapes, so a shape added to
        // hostile::allShapes() is tested on both without a change here. The shape travels as an
        // int and is cast back in the test.
        for (const bool plan : {false, true})
            for (const hostile::Shape shape : hostile::allShapes())
                QTest::addRow("%s, %s", plan ? "plan" : "lane status", hostile::nameOf(shape)) << plan << int(shape);
    }

    // Plants one bad file, reads it through the same calls the lanes use, and checks four things:
    // the total time, the longest pause of the UI thread, that nothing from outside leaked in, and
    // the value given back.
    void hostileLaneFiles()
    {
        QFETCH(bool, plan);
        QFETCH(int, shape);
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("shop"));
        LanesRig rig = lanesRigFor(folder);
        // The plan is read from the project folder, the lane status from the lane's own worktree
        // folder; neither needs a git repository for this test.
        const QString file = plan ? folder + QStringLiteral("/.trelk/express/PLAN.md")
                                  : rig.lanes->laneDir(QStringLiteral("api")) + QStringLiteral("/.trelk/express/lane-status.json");
        // The cap handed over is the one that belongs to the file being read, as plan and status
        // have limits of their own.
        const hostile::Planted planted =
            hostile::plant(hostile::Shape(shape), file, files::capOf(plan ? files::Cap::plan : files::Cap::status));
        // Started after the planting, so the time spent making the file does not count as a stall.
        UiStallMeter meter;
        QElapsedTimer clock;
        clock.start();
        const QString read = plan ? testenv::await(rig.lanes->_readPlan(), 30000).value_or(QStringLiteral("<none>"))
                                  : QString::fromUtf8(json::dump(testenv::await(rig.lanes->_laneStatus(QStringLiteral("api")), 30000)
                                                                     .value_or(Json("<none>"))));
        // Stricter than the 30 second wait above: a read that answers after 25 seconds has a value
        // but still fails.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // A fast total is not enough, because a read done on the UI thread would block it; the
        // meter catches that separately.
        QVERIFY2(meter.longest() < stallBound(200), qPrintable(QString::number(meter.longest())));
        QVERIFY(!read.contains(QStringLiteral("outside the folder")));
        // A refused plan reads as an empty string and a refused status as an empty object. The
        // growing file is left out of this exact comparison, while the checks above still hold for
        // it.
        if (hostile::Shape(shape) != hostile::Shape::growing)
            QCOMPARE(read, plan ? QString() : QStringLiteral("{}"));
    }

    // An unchanged lane status or plan is not read again: the kept value stands until the stamp moves.
    void unchangedFilesReadOnce()
    {
        // Changes both files behind an unchanged stamp and expects the old values, then lets the
        // stamp move and expects the new ones. The first half is what proves that the second read
        // did not open the file.
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("shop"));
        LanesRig rig = lanesRigFor(folder);
        const QString status = rig.lanes->laneDir(QStringLiteral("api")) + QStringLiteral("/.trelk/express/lane-status.json");
        const QString planFile = folder + QStringLiteral("/.trelk/express/PLAN.md");
        testfiles::writeFile(status, R"({"state":"done"})");
        testfiles::writeFile(planFile, "## Версия 3\n- [ ] a\n");
        struct stat statusStat {};
        struct stat planStat {};
        // The times are noted before the first read, so they are the ones the kept values belong
        // to and can be put back later.
        QCOMPARE(::stat(QFile::encodeName(status).constData(), &statusStat), 0);
        QCOMPARE(::stat(QFile::encodeName(planFile).constData(), &planStat), 0);
        QCOMPARE(json::string(*testenv::await(rig.lanes->_laneStatus(QStringLiteral("api"))), "state"), QStringLiteral("done"));
        QCOMPARE(*testenv::await(rig.lanes->_readPlan()), QStringLiteral("## Версия 3\n- [ ] a\n"));

        // The same size, the same file, its time put back: the kept values.
        for (const auto &[path, bytes, before] : {std::tuple{status, QByteArray(R"({"state":"todo"})"), statusStat},
                                                  std::tuple{planFile, QByteArray("## Версия 3\n- [x] a\n"), planStat}}) {
            {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QCOMPARE(file.write(bytes), qint64(bytes.size()));
            }
            // utimensat takes the access time first and the modification time second. It cannot
            // restore the inode's change time, so the test also requires that the stamp does not
            // depend on that.
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        QCOMPARE(json::string(*testenv::await(rig.lanes->_laneStatus(QStringLiteral("api"))), "state"), QStringLiteral("done"));
        QCOMPARE(*testenv::await(rig.lanes->_readPlan()), QStringLiteral("## Версия 3\n- [ ] a\n"));

        // A change of the stamp reads them again.
        testfiles::writeFile(status, R"({"state":"blocked"})");
        // Both new texts are longer than the kept ones, 19 bytes against 16 for the status, so the
        // stamp differs by size even where the file clock is too coarse to show a later time.
        testfiles::writeFile(planFile, "## Версия 3\n- [x] a\n- [ ] b\n");
        QCOMPARE(json::string(*testenv::await(rig.lanes->_laneStatus(QStringLiteral("api"))), "state"), QStringLiteral("blocked"));
        QCOMPARE(*testenv::await(rig.lanes->_readPlan()), QStringLiteral("## Версия 3\n- [x] a\n- [ ] b\n"));
    }

    // The lanes folder is a sibling of the project folder, not a child: "shop" gives "shop.lanes".
    // Windows paths are worked out as text, so these rows hold on other platforms too.
    void lanesRoot_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("root");
        QTest::newRow("windows") << "C:\\work\\shop" << "C:\\work\\shop.lanes";
        QTest::newRow("trailing separator") << "D:\\work\\store\\" << "D:\\work\\store.lanes";
        // With the C++ escapes resolved, the input has two backslashes before "store" and two
        // after it. The inner pair shrinks to one and the final pair goes; otherwise the suffix
        // would land behind a separator and name a folder inside the project.
        QTest::newRow("doubled separators") << "D:\\work\\\\store\\\\" << "D:\\work\\store.lanes";
        QTest::newRow("posix") << "/home/dev/shop/" << "/home/dev/shop.lanes";
    }

    void lanesRoot()
    {
        QFETCH(QString, folder);
        QFETCH(QString, root);
        QCOMPARE(ExpressLanes::lanesRoot(folder), root);
    }

    // Follows two lanes through a first preparation, one on a new branch and one on a branch that
    // exists already, then prepares the first again to see what is reused, rewritten and left
    // alone.
    void prepareMakesAndRefreshesTheLane()
    {
        QTemporaryDir temp;
        const QString folder = lanesProject(temp);
        // Kit files not committed yet still reach the lane.
        gitrepo::writeFile(folder + QStringLiteral("/.trelk/express/changes/c1.md"), QStringLiteral("правка\n"));
        // A branch left over from an earlier attempt, one commit ahead.
        lanesGit(folder, {"branch", "main-web"});
        // A temporary worktree lets the test commit to main-web while the project folder stays on
        // main.
        const QString web = temp.filePath(QStringLiteral("old-web"));
        lanesGit(folder, {"worktree", "add", web, "main-web"});
        gitrepo::commit(web, {{QStringLiteral("web.txt"), QStringLiteral("веб\n")}}, QStringLiteral("веб"));
        // Remembered to show later that the lane continues this branch and does not restart it
        // from main.
        const QString webHead = lanesGit(web, {"rev-parse", "HEAD"});
        // Git refuses to check out a branch in two worktrees at once, so main-web has to be free
        // again before the web lane can take it.
        lanesGit(folder, {"worktree", "remove", web});

        LanesRig rig = lanesRigFor(folder);
        ExpressLanes &lanes = *rig.lanes;
        // Comes before the single lanes, as this step writes the exclude block and sets the
        // excluded flag checked next.
        QVERIFY(testenv::awaitVoid(lanes.worktrees().prepareForPlan(), 30000));
        QVERIFY(lanes.worktrees().excluded);
        QCOMPARE(lanesPrepare(lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        QCOMPARE(lanesPrepare(lanes, QStringLiteral("web"), QStringLiteral("Веб")), QString());

        const QString api = temp.filePath(QStringLiteral("shop.lanes/api"));
        QCOMPARE(lanes.laneDir(QStringLiteral("api")), api);
        // In a linked worktree .git is a small file pointing to the main repository; a directory
        // here would mean a separate clone.
        QVERIFY(QFileInfo(api + QStringLiteral("/.git")).isFile());
        QCOMPARE(lanesGit(api, {"rev-parse", "--abbrev-ref", "HEAD"}), QStringLiteral("main-api"));
        // A new lane branch starts at the tip of the working branch.
        QCOMPARE(lanesGit(api, {"rev-parse", "HEAD"}), lanesGit(folder, {"rev-parse", "main"}));
        const QString webLane = temp.filePath(QStringLiteral("shop.lanes/web"));
        // The leftover branch keeps its extra commit; resetting it to main would lose the work
        // done in the earlier attempt.
        QCOMPARE(lanesGit(webLane, {"rev-parse", "HEAD"}), webHead);
        QCOMPARE(lanesText(webLane + QStringLiteral("/.trelk/express/LANE.md")), QStringLiteral("Дорожка web «Веб» в ветке main-web; web снова."));
        QCOMPARE(lanesText(api + QStringLiteral("/.trelk/express/changes/c1.md")), QStringLiteral("правка\n"));
        // The service found through the registry has to know the worktree folder already, since
        // that is the copy the lane works in.
        QCOMPARE(CodingRegistry::forLane(rig.host->shown, QStringLiteral("api")).laneDir(), api);

        const QString portsFile = api + QStringLiteral("/.trelk/express/lane-ports.json");
        const QString ports = lanesText(portsFile);
        // The raw text is checked as well as the parsed value, because the two-space indent and
        // the leading "web" would not show in the parsed object alone.
        QVERIFY2(ports.startsWith(QStringLiteral("{\n  \"web\": ")), qPrintable(ports));
        // Text that does not parse becomes a null value with no items, so names stays empty and
        // the comparison below fails.
        const Json parsed = json::parse(ports.toUtf8()).value_or(Json());
        QStringList names;
        for (const auto &[name, port] : parsed.items()) {
            names << QString::fromStdString(name);
            QVERIFY(port.is_number_integer());
        }
        // The order is that of the file and not alphabetical, so this also relies on the Json type
        // keeping the order of keys.
        QCOMPARE(names, (QStringList{"web", "api", "db", "admin", "extra"}));
        // The lane files stay out of git in the project folder and in every lane.
        QVERIFY(lanesText(lanesExcludeFile(folder)).endsWith(lanesBlock));
        // Git lists an untracked file here unless it is ignored, so empty output shows that the
        // exclude file of the main repository works inside the lane.
        QCOMPARE(lanesGit(api, {"status", "--porcelain", "--", ".trelk/express/LANE.md", ".trelk/express/lane-ports.json"}), QString());

        // A second preparation reuses the worktree, rewrites LANE.md and keeps the lane's ports.
        const QString worktrees = lanesGit(folder, {"worktree", "list"});
        // Both a changed prompt and a changed ports file are set up before the second run, because
        // the two files follow opposite rules: LANE.md is written anew, while the ports file stays
        // byte for byte, though it now names one port instead of five.
        rig.host->prompt = QStringLiteral("Новое для {{lane_title}}");
        testfiles::writeFile(portsFile, "{\"web\": 1}");
        QCOMPARE(lanesPrepare(lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        // The list has the path, commit and branch of each worktree, so equality rules out both an
        // added worktree and a moved lane.
        QCOMPARE(lanesGit(folder, {"worktree", "list"}), worktrees);
        QCOMPARE(lanesText(api + QStringLiteral("/.trelk/express/LANE.md")), QStringLiteral("Новое для Сервер"));
        QCOMPARE(lanesText(portsFile), QStringLiteral("{\"web\": 1}"));
    }

    // Covers both directions of the copy: a link in the project's kit must not bring outside
    // content in, and a link in the lane must not let the copy write outside. The folder "outside"
    // holds one file for each case.
    void laneCopyNeverFollowsLinks()
    {
        QTemporaryDir temp;
        const QString folder = lanesProject(temp);
        const QString outside = temp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        gitrepo::writeFile(outside + QStringLiteral("/secret.txt"), QStringLiteral("секрет\n"));
        gitrepo::writeFile(outside + QStringLiteral("/victim.txt"), QStringLiteral("чужое\n"));
        QVERIFY(lanesLink(outside + QStringLiteral("/secret.txt"), folder + QStringLiteral("/.trelk/express/design/secret.md")));
        gitrepo::writeFile(folder + QStringLiteral("/.trelk/express/changes/c1.md"), QStringLiteral("правка\n"));
        gitrepo::writeFile(folder + QStringLiteral("/.trelk/express/audit/a1.md"), QStringLiteral("аудит\n"));

        LanesRig rig = lanesRigFor(folder);
        ExpressLanes &lanes = *rig.lanes;
        QCOMPARE(lanesPrepare(lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        const QString api = lanes.laneDir(QStringLiteral("api"));
        // A link in the project's kit is not copied into the lane.
        QVERIFY(!QFileInfo(api + QStringLiteral("/.trelk/express/design/secret.md")).exists());
        // The control for the check above: an ordinary uncommitted file did arrive, so the missing
        // link is not explained by a copy that never ran.
        QCOMPARE(lanesText(api + QStringLiteral("/.trelk/express/audit/a1.md")), QStringLiteral("аудит\n"));

        // Links the lane agent planted: a file link and a folder link in the lane's kit folders.
        const QString look = api + QStringLiteral("/.trelk/express/design/look.md");
        // The file has to go before the link can take its name; the same holds for the changes
        // folder below.
        QVERIFY(QFile::remove(look));
        QVERIFY(lanesLink(outside + QStringLiteral("/victim.txt"), look));
        QVERIFY(QDir(api + QStringLiteral("/.trelk/express/changes")).removeRecursively());
        QVERIFY(lanesLink(outside, api + QStringLiteral("/.trelk/express/changes")));
        // Gives the second preparation a newer text to deliver. Without it the copy might have
        // nothing to do for look.md, and an untouched victim.txt would prove nothing.
        gitrepo::writeFile(folder + QStringLiteral("/.trelk/express/design/look.md"), QStringLiteral("новый вид\n"));
        QCOMPARE(lanesPrepare(lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        // Writing through the file link would have left "новый вид" here.
        QCOMPARE(lanesText(outside + QStringLiteral("/victim.txt")), QStringLiteral("чужое\n"));
        // The project still has changes/c1.md, so following the folder link would create it in the
        // outside folder.
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/c1.md")));
        // Catches stray files under other names too. entryList sorts by name by default, so the
        // fixed order is reliable.
        QCOMPARE(QDir(outside).entryList(QDir::Files), (QStringList{"secret.txt", "victim.txt"}));
    }

    // The .layout marker under docs/express switches the project to the docs layout. The lane must
    // then take up that layout itself, get LANE.md in the new place and receive the project's
    // other docs.
    void prepareInTheDocsLayout()
    {
        QTemporaryDir temp;
        const QString folder = lanesProject(temp);
        gitrepo::writeFile(folder + QStringLiteral("/docs/express/.layout"), QStringLiteral("1\n"));
        gitrepo::writeFile(folder + QStringLiteral("/docs/express/PLAN.md"), QStringLiteral("план главной папки\n"));
        gitrepo::writeFile(folder + QStringLiteral("/docs/guide.md"), QStringLiteral("руководство\n"));
        gitrepo::writeFile(temp.filePath(QStringLiteral("secret.md")), QStringLiteral("секрет\n"));
        QVERIFY(lanesLink(temp.filePath(QStringLiteral("secret.md")), folder + QStringLiteral("/docs/secret.md")));

        LanesRig rig = lanesRigFor(folder);
        QVERIFY(testenv::awaitVoid(rig.lanes->worktrees().prepareForPlan(), 30000));
        QCOMPARE(lanesPrepare(*rig.lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        const QString api = rig.lanes->laneDir(QStringLiteral("api"));
        // The marker was never committed, so the checkout alone would not bring it; the
        // preparation has to carry it over.
        QVERIFY(ExpressPaths::usesDocs(api));
        QCOMPARE(lanesText(api + QStringLiteral("/docs/express/LANE.md")), QStringLiteral("Дорожка api «Сервер» в ветке main-api; api снова."));
        QVERIFY(!QFileInfo::exists(api + QStringLiteral("/.trelk/express/LANE.md")));
        QCOMPARE(lanesText(api + QStringLiteral("/docs/guide.md")), QStringLiteral("руководство\n"));
        // The project's own express documents stay its own; a link in its docs is not copied.
        QVERIFY(!QFileInfo::exists(api + QStringLiteral("/docs/express/PLAN.md")));
        // The link's target exists, so a copied link would be found here as well as a copied file.
        QVERIFY(!QFileInfo::exists(api + QStringLiteral("/docs/secret.md")));
        // The extra line comes after the common block, because in this layout LANE.md has a second
        // possible place that git must ignore.
        QVERIFY(lanesText(lanesExcludeFile(folder)).endsWith(lanesBlock + QStringLiteral("docs/express/LANE.md\n")));
    }

    // A preparation after the lane agent edited a copied file (a usage limit, a team message, the next
    // item) leaves the edit, refreshes what the lane did not touch and says which files it kept.
    void preparationKeepsTheLaneEdits_data()
    {
        QTest::addColumn<bool>("docs");
        QTest::addColumn<QString>("edited"); // relative to the folder
        QTest::addColumn<QString>("untouched");
        // Both rows start from the same pair of texts, "вид" in the edited file and "сборка" in
        // the untouched one, so one test body serves the two layouts.
        QTest::newRow("kit files") << false << QStringLiteral(".trelk/express/design/look.md") << QStringLiteral(".trelk/express/BUILD.md");
        QTest::newRow("docs layout") << true << QStringLiteral("docs/guide.md") << QStringLiteral("docs/notes/b.md");
    }

    // Works like a three-way comparison between the last copied text, the lane's text and the
    // project's text. If the lane still has what was copied, the project's new text goes in; if
    // the lane has changed it, the lane's text stays and the path is listed in kept.
    void preparationKeepsTheLaneEdits()
    {
        QFETCH(bool, docs);
        QFETCH(QString, edited);
        QFETCH(QString, untouched);
        QTemporaryDir temp;
        const QString folder = lanesProject(temp);
        if (docs) {
            gitrepo::writeFile(folder + QStringLiteral("/docs/express/.layout"), QStringLiteral("1\n"));
            gitrepo::writeFile(folder + QStringLiteral("/docs/guide.md"), QStringLiteral("вид\n"));
            gitrepo::writeFile(folder + QStringLiteral("/docs/notes/b.md"), QStringLiteral("сборка\n"));
        }
        LanesRig rig = lanesRigFor(folder);
        QVERIFY(testenv::awaitVoid(rig.lanes->worktrees().prepareForPlan(), 30000));
        QCOMPARE(lanesPrepare(*rig.lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        const QString api = rig.lanes->laneDir(QStringLiteral("api"));
        // The starting point has to be the copied text, or the edit below would not count as a
        // change made by the lane.
        QCOMPARE(lanesText(api + QLatin1Char('/') + edited), QStringLiteral("вид\n"));

        // Lane and project now both differ from the copied text and from each other, while the
        // untouched file differs on the project's side only.
        gitrepo::writeFile(api + QLatin1Char('/') + edited, QStringLiteral("правка дорожки\n"));
        gitrepo::writeFile(folder + QLatin1Char('/') + edited, QStringLiteral("новый вид\n"));
        gitrepo::writeFile(folder + QLatin1Char('/') + untouched, QStringLiteral("новая сборка\n"));
        // The second round matters: if the first one had recorded the lane's text as the copied
        // one, the next would see no edit and overwrite it.
        for (int round = 0; round < 2; ++round)
            QCOMPARE(lanesPrepare(*rig.lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        QCOMPARE(lanesText(api + QLatin1Char('/') + edited), QStringLiteral("правка дорожки\n"));
        QCOMPARE(lanesText(api + QLatin1Char('/') + untouched), QStringLiteral("новая сборка\n"));
        LaneAgent &agent = *rig.lanes->agentOf(QStringLiteral("api"));
        // Holds the path relative to the folder and once, although the file was kept in two
        // rounds.
        QCOMPARE(agent.kept, QStringList{edited});
        // The idle lane still says that it waits for an assignment, with the kept files added
        // behind it for the user to see.
        QCOMPARE(rig.lanes->status().laneLine(agent), QStringLiteral("ждёт поручения; свои правки дорожки оставлены: ") + edited);

        // What was copied survives a restart: a lane restored from its saved entry still keeps the edit.
        LaneAgent restored(QStringLiteral("api"), QStringLiteral("Сервер"), *agent.service);
        // Goes through the same JSON as the state file. Without the saved copies a restarted lane
        // could not tell its own edit from an old copy.
        restored.restore(agent.toJson());
        QCOMPARE(restored.copies, agent.copies);

        // Once the lane's edit is the project's too, the lane gets the project's later copies again.
        gitrepo::writeFile(folder + QLatin1Char('/') + edited, QStringLiteral("правка дорожки\n"));
        // Both sides now have the same text, so there is no conflict left and this text becomes
        // the new basis for comparison.
        QCOMPARE(lanesPrepare(*rig.lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        QVERIFY(agent.kept.isEmpty());
        gitrepo::writeFile(folder + QLatin1Char('/') + edited, QStringLiteral("ещё новее\n"));
        QCOMPARE(lanesPrepare(*rig.lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        // The lane's file matched the last agreed text, so it counts as untouched and the
        // project's version replaces it.
        QCOMPARE(lanesText(api + QLatin1Char('/') + edited), QStringLiteral("ещё новее\n"));
    }

    void badLaneBranchIsRefused_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("lane");
        QTest::addColumn<QString>("reason");
        // The name joins branch and lane id, "-f" and "api" to "-f-api". Git could take a leading
        // dash for an option.
        QTest::newRow("leading dash") << "-f" << "api" << "недопустимое имя ветки «-f-api»";
        // Two dots mean a range of commits in git and are not allowed in a branch name.
        QTest::newRow("double dot") << "main..x" << "api" << "недопустимое имя ветки «main..x-api»";
        // The message names the lane and not the joined branch "main-x.lock", so the id is judged
        // before the branch is. Git itself does not allow a ref name ending in ".lock".
        QTest::newRow("lock suffix") << "main" << "x.lock" << "недопустимое имя дорожки «x.lock»";
        // Joined to the lanes folder, this id would lead to "escape" beside it, which is the path
        // the test looks for afterwards.
        QTest::newRow("path in the id") << "main" << "../escape" << "недопустимое имя дорожки «../escape»";
    }

    void badLaneBranchIsRefused()
    {
        QFETCH(QString, branch);
        QFETCH(QString, lane);
        QFETCH(QString, reason);
        QTemporaryDir temp;
        const QString folder = lanesProject(temp);
        LanesRig rig = lanesRigFor(folder);
        // Changes what the host reports and nothing in the repository, which stays on main.
        rig.host->working = branch;
        QCOMPARE(lanesPrepare(*rig.lanes, lane, QStringLiteral("Сервер")), QStringLiteral("Копия репозитория для «Сервер» не создалась: ") + reason);
        // The refusal has to come before anything is made: no lanes folder, no folder outside it
        // and, as checked last, no new branch.
        QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("shop.lanes"))));
        QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("escape"))));
        QCOMPARE(lanesGit(folder, {"branch", "--list"}), QStringLiteral("* main"));
    }

    // Each row gives the exclude file before and after. Lines that were there stay in place,
    // missing ones are appended under the heading, and the docs layout also takes one line out.
    void excludeBlock_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("docs");
        QTest::addColumn<QString>("after");
        const QString kept = QStringLiteral(".trelk/*\n!.trelk/express/\n");
        // The missing line break is added first; otherwise "*.log" and the heading would run into
        // one line and the pattern would be lost.
        QTest::newRow("no final line break") << kept + "*.log" << false << kept + "*.log\n" + lanesBlock;
        // With all the lines present the file stays as it was, so repeated preparations do not
        // make it grow.
        QTest::newRow("all lines there") << kept + lanesBlock << false << kept + lanesBlock;
        // One of the four paths is there already without its heading. It is not repeated, and the
        // other three follow under a new heading.
        QTest::newRow("one line missing") << kept + ".trelk/express/LANE.md\n" << false
                                          << kept + ".trelk/express/LANE.md\n# Trelk Helper: помощники сборки экспресса\n"
                                                    ".trelk/express/lanes.json\n.trelk/express/lane-status.json\n.trelk/express/lane-ports.json\n";
        // "/docs" ignores the whole folder, and git cannot bring back a file below an ignored
        // folder, so the documents in this layout would stay out of git.
        QTest::newRow("docs layout drops /docs") << kept + "/docs\n" + lanesBlock + "docs/express/LANE.md\n" << true
                                                 << kept + lanesBlock + "docs/express/LANE.md\n";
        // The block is not rewritten: the one missing line gets a heading of its own, so the
        // heading then stands twice.
        QTest::newRow("docs layout adds its LANE.md") << kept + lanesBlock << true
                                                      << kept + lanesBlock + "# Trelk Helper: помощники сборки экспресса\ndocs/express/LANE.md\n";
    }

    void excludeBlock()
    {
        QFETCH(QString, before);
        QFETCH(bool, docs);
        QFETCH(QString, after);
        QTemporaryDir temp;
        const QString folder = lanesProject(temp);
        if (docs)
            gitrepo::writeFile(folder + QStringLiteral("/docs/express/.layout"), QStringLiteral("1\n"));
        // Replaces whatever the clone put there, so the row's text is the whole starting content.
        gitrepo::writeFile(lanesExcludeFile(folder), before);
        LanesRig rig = lanesRigFor(folder);
        QVERIFY(testenv::awaitVoid(rig.lanes->worktrees().prepareForPlan(), 30000));
        QCOMPARE(lanesText(lanesExcludeFile(folder)), after);
    }

    // Saves a filled team, compares the file as text, then loads it into a second rig. Progress
    // survives the trip, but a running state does not.
    void stateFileRoundTrip()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("shop"));
        QVERIFY(QDir().mkpath(folder));
        LanesRig rig = lanesRigFor(folder);
        ExpressLanes &lanes = *rig.lanes;
        lanes.task = QStringLiteral("merge");
        lanes.sent = {{QStringLiteral("api"), QStringLiteral("2")}, {QStringLiteral("web"), QStringLiteral("5")}};
        // Not written to the file at all; after loading, the main agent is "idle", since a new
        // start has no turn in progress.
        lanes.state = QStringLiteral("working");
        LaneAgent &api = lanes._agent(QStringLiteral("api"), QStringLiteral("Сервер"));
        api.item = QStringLiteral("3");
        api.addDone(QStringLiteral("2"));
        api.addDone(QStringLiteral("10"));
        // Set as 10 and then 2, and expected in that order in the file and after loading, while
        // done reads 2 and then 10. Sorting both lists by number would break the comparison.
        api.ready.set(QStringLiteral("10"), QStringLiteral("c10"));
        api.ready.set(QStringLiteral("2"), QStringLiteral("c2"));
        api.state = QStringLiteral("working");
        LaneAgent &web = lanes._agent(QStringLiteral("web"), QStringLiteral("Веб"));
        web.blocked.set(QStringLiteral("5"), QStringLiteral("нет доступа"));
        // The one lane state in this test that outlives a restart: it is stored through its note
        // under "stuck", and that key brings back both state and note.
        web.state = QStringLiteral("stuck");
        web.note = QStringLiteral("пункт 5 не закончен");
        lanes.store().save();
        // save() does not wait for the write, so the file is read only after the store has
        // settled.
        QVERIFY(testenv::awaitVoid(lanes.store().settled(), 30000));

        const QString file = folder + QStringLiteral("/.trelk/express/lanes.json");
        // Compared as exact text: the order of the keys, the one-space indent and the empty lists
        // and objects are all part of the format. Neither agent's "working" appears anywhere.
        QCOMPARE(lanesText(file), QStringLiteral(R"({
 "version": 3,
 "agents": 2,
 "lane_prompt": "Дорожка {{lane}} «{{lane_title}}» в ветке {{lane_branch}}; {{lane}} снова.",
 "main": {
  "task": "merge",
  "sent": [
   [
    "api",
    "2"
   ],
   [
    "web",
    "5"
   ]
  ]
 },
 "lanes": {
  "api": {
   "title": "Сервер",
   "item": "3",
   "done": [
    "2",
    "10"
   ],
   "ready": {
    "10": "c10",
    "2": "c2"
   },
   "blocked": {}
  },
  "web": {
   "title": "Веб",
   "item": "",
   "done": [],
   "ready": {},
   "blocked": {
    "5": "нет доступа"
   },
   "stuck": "пункт 5 не закончен"
  }
 }
})"));
        QCOMPARE(lanesSavedAgents(folder, 3), 2);
        // The file is for version 3, so for version 4 its count does not apply and the answer
        // falls back to 1.
        QCOMPARE(lanesSavedAgents(folder, 4), 1);

        // The same folder under a new project id, so what comes back can only have been read from
        // the file.
        LanesRig again = lanesRigFor(folder);
        QVERIFY(testenv::awaitVoid(again.lanes->store()._loadOnce(), 30000));
        QCOMPARE(again.lanes->task, QStringLiteral("merge"));
        QCOMPARE(again.lanes->sent, lanes.sent);
        QCOMPARE(again.lanes->state, QStringLiteral("idle"));
        QCOMPARE(int(again.lanes->laneAgents().size()), 2);
        const LaneAgent *apiBack = again.lanes->agentOf(QStringLiteral("api"));
        QVERIFY(apiBack);
        QCOMPARE(apiBack->item, QStringLiteral("3"));
        QCOMPARE(apiBack->done, (QStringList{"2", "10"}));
        QCOMPARE(apiBack->ready.keys(), (QStringList{"10", "2"}));
        QCOMPARE(apiBack->state, QStringLiteral("idle"));
        const LaneAgent *webBack = again.lanes->agentOf(QStringLiteral("web"));
        QVERIFY(webBack);
        QCOMPARE(webBack->state, QStringLiteral("stuck"));
        QCOMPARE(webBack->note, QStringLiteral("пункт 5 не закончен"));
        QCOMPARE(webBack->blocked.value(QStringLiteral("5")), QStringLiteral("нет доступа"));
    }

    void stateFileLoading_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("loaded"); // task | sent pairs | lane ids
        QTest::addColumn<int>("agents");
        // The host is at version 3, so neither the task nor the lanes of this file are taken, and
        // the agent count falls back to 1.
        QTest::newRow("another version")
            << R"({"version": 4, "agents": 3, "main": {"task": "plan"}, "lanes": {"api": {}}})" << "||" << 1;
        // The version may be text. Of the sent entries only pairs count: ["api", 2] gives api:2
        // and [7, "8"] gives 7:8, while the single entry, the bare string and the triple are
        // skipped.
        QTest::newRow("version as text, odd sent entries")
            << R"({"version": "3", "agents": 3, "main": {"task": "merge", "sent": [["api", 2], ["x"], "y", [1, 2, 3], [7, "8"]]}})"
            << "merge|api:2,7:8|" << 3;
        // The bad key is skipped alone and the rest of the object still loads, so web is kept.
        QTest::newRow("a lane key that is no lane id")
            << R"({"version": 3, "agents": 2, "lanes": {"../up": {"item": "1"}, "web": {"title": "Веб", "item": 4}}})" << "||web" << 2;
        // The values are taken in order until one has the wrong type. The task is already set when
        // "sent" turns out to be a number, so "finish" stays and lane api is not reached. A count
        // given as text is not accepted either and reads as 1.
        QTest::newRow("wrong type stops, earlier kept")
            << R"({"version": 3, "agents": "2", "main": {"task": "finish", "sent": 5}, "lanes": {"api": {}}})" << "finish||" << 1;
        // A file cut short leaves the team empty instead of failing the load.
        QTest::newRow("not JSON") << "{\"version\": 3," << "||" << 1;
    }

    void stateFileLoading()
    {
        QFETCH(QString, file);
        QFETCH(QString, loaded);
        QFETCH(int, agents);
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("shop"));
        gitrepo::writeFile(folder + QStringLiteral("/.trelk/express/lanes.json"), file);
        LanesRig rig = lanesRigFor(folder);
        QVERIFY(testenv::awaitVoid(rig.lanes->store()._loadOnce(), 30000));
        QStringList sent;
        for (const auto &[lane, item] : rig.lanes->sent)
            sent << lane + QLatin1Char(':') + item;
        QStringList ids;
        for (const auto &agent : rig.lanes->laneAgents())
            ids << agent->id;
        // Everything loaded goes into one string, task, sent pairs and lane ids, so each row
        // states its whole expectation at once.
        QCOMPARE(rig.lanes->task + QLatin1Char('|') + sent.join(QLatin1Char(',')) + QLatin1Char('|') + ids.join(QLatin1Char(',')), loaded);
        QCOMPARE(lanesSavedAgents(folder, 3), qint64(agents));
    }

    // Finishing removes a worktree with nothing uncommitted in it and leaves one that has changes.
    // The branches and the lanes' entries stay in both cases.
    void finishRemovesCleanWorktrees()
    {
        QTemporaryDir temp;
        const QString folder = lanesProject(temp);
        LanesRig rig = lanesRigFor(folder);
        ExpressLanes &lanes = *rig.lanes;
        QVERIFY(testenv::awaitVoid(lanes.worktrees().prepareForPlan(), 30000));
        QCOMPARE(lanesPrepare(lanes, QStringLiteral("api"), QStringLiteral("Сервер")), QString());
        QCOMPARE(lanesPrepare(lanes, QStringLiteral("web"), QStringLiteral("Веб")), QString());
        const QString api = lanes.laneDir(QStringLiteral("api"));
        const QString web = lanes.laneDir(QStringLiteral("web"));
        // README.md is tracked, so this makes the web worktree dirty and removing it would lose
        // the text.
        gitrepo::writeFile(web + QStringLiteral("/README.md"), QStringLiteral("не закоммичено\n"));
        // Gives finish() a state to clear: the lane must end as done, and its "stuck" entry must
        // leave the file.
        lanes._agent(QStringLiteral("web"), QStringLiteral("Веб")).state = QStringLiteral("stuck");

        QVERIFY(testenv::awaitVoid(lanes.worktrees().finish(), 30000));
        QVERIFY(testenv::awaitVoid(lanes.store().settled(), 30000));
        QVERIFY(!QFileInfo::exists(api));
        QCOMPARE(lanesText(web + QStringLiteral("/README.md")), QStringLiteral("не закоммичено\n"));
        for (const auto &agent : lanes.laneAgents()) {
            // Holds for web as well, although its folder is still there: the state speaks of the
            // work and not of the folder.
            QCOMPARE(agent->state, QStringLiteral("done"));
            QCOMPARE(agent->note, QString());
        }
        // Removing a worktree does not delete its branch. The pattern leaves out main itself, and
        // git sorts the names.
        QCOMPARE(lanesGit(folder, {"for-each-ref", "--format=%(refname:short)", "refs/heads/main-*"}), QStringLiteral("main-api\nmain-web"));
        const Json saved = json::parse(lanesText(folder + QStringLiteral("/.trelk/express/lanes.json")).toUtf8()).value_or(Json());
        QVERIFY(saved["lanes"].contains("web") && !saved["lanes"]["web"].contains("stuck"));
    }

    // Each row sets the main agent and one lane, and gives the line for either plus the blocked
    // reason. In these rows the reason appears just where there is no task and no turn runs; a
    // task or a running turn leaves it empty.
    void statusLines_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("mainState");
        QTest::addColumn<QString>("mainNote");
        QTest::addColumn<bool>("mainRuns");
        QTest::addColumn<QString>("laneState");
        QTest::addColumn<QString>("laneItem");
        QTest::addColumn<bool>("laneRuns");
        QTest::addColumn<QString>("mainLine");
        QTest::addColumn<QString>("laneLine");
        QTest::addColumn<QString>("blocked");
        // Follows from the plan: open item 6 waits for 4, and 4 is marked blocked.
        const QString reason = QStringLiteral("Оставшиеся задачи ждут заблокированные пункты: 4.");
        QTest::newRow("plan") << "plan" << "working" << "" << true << "idle" << "" << false << "пишет план дорожками" << "ждёт поручения" << "";
        // The pairs sent are api with item 2 and ghost with item 4. No agent exists for ghost, so
        // its id stands in for the title.
        QTest::newRow("merge names lanes, unknown by id")
            << "merge" << "working" << "" << false << "merging" << "" << false << "вливает: Сервер — пункт 2, ghost — пункт 4"
            << "ждёт слияния: 2" << "";
        // The task "item:1" is split at the prefix and the title is looked up in the plan.
        QTest::newRow("own item, lane item") << "item:1" << "working" << "" << false << "working" << "3" << true << "пункт 1: Основа"
                                             << "пункт 3: Ещё" << "";
        // Item 9 has no title to find, so the line ends after the colon instead of failing.
        QTest::newRow("items the plan lacks") << "item:9" << "working" << "" << true << "working" << "9" << false << "пункт 9: "
                                              << "пункт 9: " << "";
        QTest::newRow("finish") << "finish" << "working" << "" << false << "done" << "" << false
                                << "заканчивает версию: прогон с нуля и отчёт" << "своё сделал, всё влито" << "";
        QTest::newRow("waiting on blocked items") << "" << "waiting" << reason << false << "limit" << "" << false << reason
                                                  << "Ждёт автопродолжения после лимита" << reason;
        // Lane api runs with no item, so its line is the plain "работает" and not the old note it
        // still carries.
        QTest::newRow("a lane turn runs") << "" << "waiting" << "ждёт помощников" << false << "working" << "" << true << "ждёт помощников"
                                          << "работает" << "";
        QTest::newRow("the main turn runs") << "" << "working" << "" << true << "queued" << "" << false << "работает"
                                            << "ждёт свободного места: одновременно — 2" << "";
        QTest::newRow("stuck note beats the task") << "plan" << "stuck" << "поручение не выполнено" << false << "stuck" << "" << false
                                                   << "поручение не выполнено" << "причина" << "";
        // The main note is "старое", yet the reason is the full sentence: it is worked out from
        // the plan and not taken from the note.
        QTest::newRow("idle keeps its last note") << "" << "idle" << "старое" << false << "waiting" << "" << false << "старое"
                                                  << "пункт 3 ждёт 2" << reason;
    }

    void statusLines()
    {
        QFETCH(QString, task);
        QFETCH(QString, mainState);
        QFETCH(QString, mainNote);
        QFETCH(bool, mainRuns);
        QFETCH(QString, laneState);
        QFETCH(QString, laneItem);
        QFETCH(bool, laneRuns);
        QFETCH(QString, mainLine);
        QFETCH(QString, laneLine);
        QFETCH(QString, blocked);
        QTemporaryDir temp;
        LanesRig rig = lanesRigFor(temp.path());
        ExpressLanes &lanes = *rig.lanes;
        lanes.plan = parseLanePlan(lanesStatusPlan, 3);
        lanes.task = task;
        lanes.state = mainState;
        lanes.note = mainNote;
        // Without a merge nothing has been sent, so the list is left empty in the other rows.
        if (task == QLatin1String("merge"))
            lanes.sent = {{QStringLiteral("api"), QStringLiteral("2")}, {QStringLiteral("ghost"), QStringLiteral("4")}};
        LaneAgent &api = lanes._agent(QStringLiteral("api"), QStringLiteral("Сервер"));
        api.state = laneState;
        api.item = laneItem;
        // Working and idle lanes get an outdated note on purpose: their lines come from the item
        // or a fixed text, so the note must not show. For "done" there is no entry and the note is
        // empty.
        const QMap<QString, QString> notes{{QStringLiteral("merging"), QStringLiteral("ждёт слияния: 2")},
                                           {QStringLiteral("limit"), QStringLiteral("Ждёт автопродолжения после лимита")},
                                           {QStringLiteral("queued"), QStringLiteral("ждёт свободного места: одновременно — 2")},
                                           {QStringLiteral("stuck"), QStringLiteral("причина")},
                                           {QStringLiteral("waiting"), QStringLiteral("пункт 3 ждёт 2")},
                                           {QStringLiteral("working"), QStringLiteral("старая заметка")},
                                           {QStringLiteral("idle"), QStringLiteral("старая заметка")}};
        api.note = notes.value(laneState);
        if (mainRuns)
            rig.host->running.insert(&lanes.main());
        if (laneRuns)
            rig.host->running.insert(api.service);
        // Counts running turns and not states. In the row with item 9 the lane is "working" but no
        // turn runs, so the answer is 0; a running main agent does not count either.
        QCOMPARE(lanes.status().busyLanes(), laneRuns ? 1 : 0);
        QCOMPARE(lanes.status().mainLine(), mainLine);
        QCOMPARE(lanes.status().laneLine(api), laneLine);
        QCOMPARE(lanes.status().blockedReason(), blocked);
    }

    // Goes through the build's own entry points instead of a rig: switching the team on makes the
    // lanes and saves their state, switching it off drops them.
    void buildTeamMakesAndDropsTheLanes()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("store"));
        QVERIFY(QDir().mkpath(folder));
        Project project;
        project.id = QStringLiteral("lanes-hooks");
        project.slug = project.id;
        project.name = QStringLiteral("Склад");
        // The folder is set before the build is fetched, because the lanes root is derived from
        // it.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setSyncDir(project.id, folder)));
        ExpressBuild &build = ExpressBuildRegistry::of(project);
        ExpressBuildTeam &team = build.mode().lanesTeam();
        QCOMPARE(team.lanesRoot(build), ExpressLanes::lanesRoot(folder));

        team.setTeam(build, true);
        ExpressLanes *lanes = ExpressLanes::of(&build);
        QVERIFY(lanes);
        // Making the team already starts a save, though there are no lanes yet; the file is read
        // once that is written.
        QVERIFY(testenv::awaitVoid(lanes->store().settled(), 30000));
        const Json saved = json::parse(lanesText(folder + QStringLiteral("/.trelk/express/lanes.json")).toUtf8()).value_or(Json());
        QCOMPARE(QString::fromUtf8(json::dump(saved["main"])), QStringLiteral(R"({"task":"","sent":[]})"));
        // Run on a worker, with the folder and version copied into the lambda beforehand so that
        // the build is not touched from there.
        QCOMPARE(testenv::await(onWorker([&team, folder, version = build.version()] { return team.savedAgents(folder, version); })).value_or(-1),
                 build.mode().agents());
        // Switching on a team that is already on must keep the same object; a new one would lose
        // the state of lanes at work.
        team.setTeam(build, true);
        QCOMPARE(ExpressLanes::of(&build), lanes);
        QCOMPARE(QString::fromUtf8(json::dump(team.summary(build))),
                 QStringLiteral(R"([{"id":"","title":"Главный агент","state":"idle","item":"","note":""}])"));
        team.setTeam(build, false);
        QVERIFY(!ExpressLanes::of(&build));
        // Asking a build without lanes is allowed and gives an empty reason.
        QCOMPARE(team.blockedReason(build), QString());
        // The settings are shared by the whole test run, so the folder is cleared again before the
        // temporary directory goes.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setSyncDir(project.id, QString())));
    }

    // Fills three lanes whose items overlap with each other and with the plan, to fix which entry
    // counts when they disagree.
    void summaryAndItemViews()
    {
        QTemporaryDir temp;
        LanesRig rig = lanesRigFor(temp.path());
        ExpressLanes &lanes = *rig.lanes;
        QCOMPARE(QString::fromUtf8(json::dump(lanes.status().summary())),
                 QStringLiteral(R"([{"id":"","title":"Главный агент","state":"idle","item":"","note":""}])"));

        lanes.plan = parseLanePlan(lanesStatusPlan, 3);
        lanes.task = QStringLiteral("item:1");
        lanes.state = QStringLiteral("working");
        LaneAgent &api = lanes._agent(QStringLiteral("api"), QStringLiteral("Сервер"));
        api.state = QStringLiteral("working");
        api.item = QStringLiteral("3");
        // Item 2 is in both done and ready but counts once. With 4 from ready, api has 2 of its 3
        // plan items.
        api.addDone(QStringLiteral("2"));
        api.ready.set(QStringLiteral("2"), QStringLiteral("c2"));
        api.ready.set(QStringLiteral("4"), QStringLiteral("c4")); // marked blocked in the plan meanwhile
        LaneAgent &web = lanes._agent(QStringLiteral("web"), QStringLiteral("Веб"));
        web.state = QStringLiteral("limit");
        web.note = QStringLiteral("лимит до 18:00");
        web.item = QStringLiteral("3"); // a later lane wins the same item
        web.ready.set(QStringLiteral("5"), QStringLiteral("c5")); // done in the plan already
        LaneAgent &spare = lanes._agent(QStringLiteral("spare"), QStringLiteral("Запас"));
        // Item 2 belongs to lane api in the plan, so it adds nothing to the count of this lane,
        // which stays 0 of 0. It does replace api as the owner in readyItems.
        spare.ready.set(QStringLiteral("2"), QStringLiteral("c2b"));

        QCOMPARE(QString::fromUtf8(json::dump(lanes.status().summary())),
                 QStringLiteral(R"([{"id":"","title":"Главный агент","state":"working","item":"1","note":"пункт 1: Основа"},)"
                                R"({"id":"api","title":"Сервер","state":"working","item":"3","done":2,"total":3,"note":"пункт 3: Ещё"},)"
                                R"({"id":"web","title":"Веб","state":"limit","item":"3","done":1,"total":1,"note":"лимит до 18:00"},)"
                                R"({"id":"spare","title":"Запас","state":"idle","item":"","done":0,"total":0,"note":"ждёт поручения"}])"));
        const QMap<QString, LaneWork> active = lanes.status().activeItems();
        // Item 1 comes from the main agent's task and item 3 from both api and web, which makes
        // two keys and not three.
        QCOMPARE(active.keys(), (QStringList{"1", "3"}));
        QCOMPARE(active["1"].title, QStringLiteral("Главный агент"));
        // No turn is marked as running in this test, so moving() follows the state: "working"
        // moves, and the "limit" of web does not.
        QVERIFY(active["1"].moving());
        QCOMPARE(active["3"].title, QStringLiteral("Веб"));
        QVERIFY(!active["3"].moving());
        const QMap<QString, QString> ready = lanes.status().readyItems();
        // Of the ready items 2, 4 and 5, the plan has 4 as blocked and 5 as done, so just 2 is
        // left.
        QCOMPARE(ready.keys(), QStringList{"2"});
        QCOMPARE(ready["2"], QStringLiteral("Запас"));
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included here, after the class.
TRELK_TEST_MAIN(TestExpressLanes)
#include "test_express_lanes.moc"

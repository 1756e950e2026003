/*
 * Checks when automatic sync decides to run, by counting calls instead of running git.
 * initTestCase shortens the waits and swaps the two folder operations for coroutines that raise
 * syncs, syncsEnded and checks. A typical case then picks a folder, watches the project, pokes it
 * or writes files, and lets the event loop turn until the counts move. The AutoSync object, the
 * settings and the hooks outlive a case, so init resets the counters, settings and hook, and
 * cleanup ends the watch. The last two cases need no folder: they check how paths and error texts
 * are sorted.
 */
#include "services/repo_sync/auto_sync.h"

#include "core/app_settings.h"
#include "git_repos.h"
#include "platform/folder_watch.h"
#include "services/platform_client/network_exception.h"
#include "services/projects/project_work.h"
#include "services/repo_sync/git_sync_exception.h"
#include "queued_run.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// QVERIFY returns only from the function it stands in, so after a failed task the case is marked
// failed but its next lines still run.
void done(QCoro::Task<void> task) { QVERIFY(testenv::awaitVoid(std::move(task))); }

} // namespace

// Automatic sync driven with short waits and a stand-in sync that records its calls.
class TestAutoSync : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> root;
    QString folder;
    Project project;
    // Raised when a run starts, while syncsEnded rises when it is over; a case that needs the
    // finished run has to wait for more than this count.
    int syncs = 0;
    int syncsEnded = 0;
    int checks = 0;
    bool changes = true;
    std::chrono::milliseconds syncTakes{0};
    std::function<SyncOutcome()> result;
    AutoSync &autoSync = AutoSync::instance();
    // The coding chats' answer, put back after each case.
    const Hook<bool(const QString &)> codingBusy = ProjectWork::hooks().codingBusy;

    void useFolder(bool withGit = true)
    {
        folder = root->filePath(QStringLiteral("проект"));
        QDir().mkpath(folder + (withGit ? QStringLiteral("/.git") : QString()));
        done(AppSettings::instance()->setSyncDir(project.id, folder));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
        project.id = QStringLiteral("p-auto");
        // The cases lean on how these waits compare: pokeQuiet is longer than poke, failed is
        // longer than offline, and periodic, at 60 s, is far beyond the 5 s limit of the waits
        // below, so no run seen there comes from the periodic timer.
        autoSync.limits() = {.debounce = 250ms, .first = 100ms, .poke = 50ms, .pokeQuiet = 700ms, .busy = 150ms,
                              .offline = 300ms, .failed = 600ms, .periodic = 60s};
        autoSync.folderWork().hasChanges = [this](QString) -> QCoro::Task<bool> {
            ++checks;
            co_return changes;
        };
        autoSync.folderWork().runSync = [this](Project, QString) -> QCoro::Task<SyncOutcome> {
            ++syncs;
            if (syncTakes.count() > 0)
                co_await QCoro::sleepFor(syncTakes);
            // Counted before result() is called, so a run that throws is counted as ended too. The
            // exception leaves through the task to whoever awaits it.
            ++syncsEnded;
            co_return result();
        };
    }

    void init()
    {
        // The previous directory is deleted by this assignment; cleanup has already ended the
        // watch on it.
        root = std::make_unique<QTemporaryDir>();
        syncs = syncsEnded = checks = 0;
        changes = true;
        syncTakes = 0ms;
        result = [] { return SyncOutcome{}; };
        done(AppSettings::instance()->setAutoSync(true));
        // Clears the folder of the case before. Without this, watch would find that old path and
        // the first case could not show that choosing a folder starts the sync.
        done(AppSettings::instance()->setSyncDir(project.id, QString()));
        ProjectWork::hooks().codingBusy = codingBusy;
    }

    // Qt Test calls this after a failed case as well, so a watch does not carry over into the next
    // one.
    void cleanup() { autoSync.unwatch(project.id); }

    void aFolderIsWatchedOnceItIsChosen()
    {
        // Watching comes first, while no folder is set, so the run below can only come from the
        // change of the setting.
        autoSync.watch(project);
        useFolder();
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 1, 5000);
        QCOMPARE(autoSync.revisionFor(project.id), 1);
        QCOMPARE(autoSync.stateFor(project.id), SyncState::idle);
        QVERIFY(autoSync.lastFor(project.id));
    }

    void aFolderWithoutGitNeverSyncs()
    {
        useFolder(false);
        autoSync.watch(project);
        autoSync.poke(project.id);
        // The poke's run comes due and finds no repository.
        QVERIFY(autoSync.pendingFor(project.id));
        QTRY_VERIFY_WITH_TIMEOUT(!autoSync.pendingFor(project.id), 5000);
        QCOMPARE(syncs, 0);
    }

    void switchedOffNothingRunsAndOnAgainItRuns()
    {
        done(AppSettings::instance()->setAutoSync(false));
        useFolder();
        autoSync.watch(project);
        autoSync.poke(project.id);
        gitrepo::writeFile(folder + QStringLiteral("/a.txt"), QStringLiteral("a"));
        QVERIFY(testenv::queuedRun());
        QVERIFY(!autoSync.pendingFor(project.id));
        // Neither count goes below zero, so a sum of 0 means that no sync ran and no check was
        // made.
        QCOMPARE(syncs + checks, 0);
        done(AppSettings::instance()->setAutoSync(true));
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 1, 5000);
    }

    void pokesSoonAfterARunAreDropped()
    {
        useFolder();
        autoSync.watch(project);
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 1, 5000);
        autoSync.poke(project.id);
        // The early poke is dropped, not put off: nothing is left pending that could run later.
        QVERIFY(!autoSync.pendingFor(project.id));
        QCOMPARE(syncs, 1);
        // 750 ms is just past the 700 ms of pokeQuiet, counted from the end time that lastFor
        // gives, so the next poke is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(autoSync.lastFor(project.id)->msecsTo(QDateTime::currentDateTime()) > 750, 5000);
        autoSync.poke(project.id);
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 2, 5000);
    }

    void folderChangesWakeItUnlessTheyAreNoise()
    {
        useFolder();
        // The folders are there before the watch: creating one is a change of its own.
        for (const char *sub : {"/.trelk/chats", "/.trelk/express", "/web/node_modules", "/src"})
            QDir().mkpath(folder + QLatin1String(sub));
        // A watch of the test's own: once it has seen a change, the sync's watch has it to read too.
        FolderWatch probe(folder);
        QSet<QString> seen;
        connect(&probe, &FolderWatch::changed, this, [&seen](const QString &path) { seen << path; });
        const auto saw = [&](const char *path) { return seen.contains(folder + QLatin1Char('/') + QLatin1String(path)); };
        // With no changes reported, a check ends without a sync, which lets the case count checks
        // and syncs apart. The first run still happens, since it does not ask hasChanges; checks
        // is still 0 further down.
        changes = false;
        autoSync.watch(project);
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 1, 5000);
        for (const char *noise : {".trelk/chats/c.json", "web/node_modules/x.js", "yarn.lock"})
            gitrepo::writeFile(folder + QLatin1Char('/') + QLatin1String(noise), QStringLiteral("x"));
        // Without this wait the assertions below could pass merely because the notifications had
        // not arrived yet.
        QTRY_VERIFY_WITH_TIMEOUT(saw(".trelk/chats/c.json") && saw("web/node_modules/x.js") && saw("yarn.lock"), 5000);
        QVERIFY(testenv::queuedRun());
        QVERIFY(!autoSync.pendingFor(project.id));
        QCOMPARE(checks, 0);
        // A burst of real changes is one check after the last of them; nothing changed, so no sync.
        for (int i = 0; i < 3; ++i)
            gitrepo::writeFile(folder + QStringLiteral("/.trelk/express/PLAN.md"), QString::number(i));
        QTRY_COMPARE_WITH_TIMEOUT(checks, 1, 5000);
        QVERIFY(!autoSync.pendingFor(project.id));
        QCOMPARE(checks, 1);
        QCOMPARE(syncs, 1);
        changes = true;
        gitrepo::writeFile(folder + QStringLiteral("/src/код.py"), QStringLiteral("print()"));
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 2, 5000);
    }

    void changesDuringARunLeadToOneCheckAfterIt()
    {
        useFolder();
        // 500 ms is twice the 250 ms debounce, so the debounce of the two writes can run out while
        // the first run is still going.
        syncTakes = 500ms;
        autoSync.watch(project);
        QTRY_VERIFY_WITH_TIMEOUT(autoSync.syncingFor(project.id), 5000);
        gitrepo::writeFile(folder + QStringLiteral("/a.txt"), QStringLiteral("1"));
        gitrepo::writeFile(folder + QStringLiteral("/b.txt"), QStringLiteral("2"));
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 2, 5000);
        // The first run made no check and the two writes share one, which leads to the second run.
        QCOMPARE(checks, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!autoSync.syncingFor(project.id), 5000);
        QVERIFY(!autoSync.pendingFor(project.id));
        QCOMPARE(syncs, 2);
    }

    void outcomesAndFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<SyncState>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("revision");
        // The revision goes up when the sync returns an outcome, even one with a push error, and
        // stays at 0 when the sync throws. A refused push keeps its text but leaves the state
        // idle.
        QTest::newRow("push offline") << 0 << SyncState::offline << "нет связи с сервером: работа закоммичена и уйдёт, когда связь вернётся" << 1;
        QTest::newRow("push refused") << 1 << SyncState::idle << "нет права записи" << 1;
        QTest::newRow("socket error") << 2 << SyncState::offline << "нет связи с сервером — повторю сам" << 0;
        QTest::newRow("other failure") << 3 << SyncState::failed << "git pull не прошёл:\nfatal: bad" << 0;
    }

    void outcomesAndFailures()
    {
        QFETCH(int, kind);
        QFETCH(SyncState, state);
        QFETCH(QString, error);
        QFETCH(int, revision);
        result = [kind]() -> SyncOutcome {
            SyncOutcome outcome;
            if (kind == 0)
                outcome.pushError = QStringLiteral("fatal: unable to access 'https://h/': Could Not Resolve Host: h");
            if (kind == 1)
                outcome.pushError = QStringLiteral("нет права записи");
            if (kind == 2)
                throw NetworkException(NetworkException::Kind::Socket, QStringLiteral("refused"), QUrl(QStringLiteral("http://127.0.0.1:9")));
            if (kind == 3)
                throw GitSyncException(QStringLiteral("git pull не прошёл:\nfatal: bad"));
            return outcome;
        };
        useFolder();
        autoSync.watch(project);
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 1, 5000);
        // syncs rises at the start of a run, so the state, error and revision are read only once
        // the run is over.
        QTRY_VERIFY_WITH_TIMEOUT(!autoSync.syncingFor(project.id), 5000);
        QCOMPARE(autoSync.stateFor(project.id), state);
        QCOMPARE(autoSync.errorFor(project.id), error);
        QCOMPARE(autoSync.revisionFor(project.id), revision);
        // Offline retries after its short wait, a failure after its longer one; a plain result waits for the timer.
        QElapsedTimer clock;
        clock.start();
        if (state == SyncState::idle) {
            QVERIFY(!autoSync.pendingFor(project.id));
            QCOMPARE(syncs, 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(syncs, 2, 5000);
            // The clock starts a little after the retry wait did, so the bounds sit below the
            // limits: 200 for 300 ms and 450 for 600 ms. As 450 is above 300, a failure retried
            // after the offline wait would be caught.
            QVERIFY(clock.elapsed() >= (state == SyncState::offline ? 200 : 450));
        }
    }

    void aWritingAgentDelaysTheRun()
    {
        bool writing = true;
        int asked = 0;
        // The hook refers to locals of this case, so it must not be called after the case returns;
        // cleanup ends the watch and init puts the saved hook back.
        ProjectWork::hooks().codingBusy.install([&writing, &asked](const QString &) {
            ++asked;
            return writing;
        });
        useFolder();
        autoSync.watch(project);
        // The run came due twice and was put off each time.
        QTRY_VERIFY_WITH_TIMEOUT(asked >= 2, 5000);
        QVERIFY(autoSync.pendingFor(project.id));
        QCOMPARE(syncs, 0);
        writing = false;
        QTRY_COMPARE_WITH_TIMEOUT(syncs, 1, 5000);
    }

    void unwatchDuringARunEndsIt()
    {
        useFolder();
        syncTakes = 300ms;
        autoSync.watch(project);
        QTRY_VERIFY_WITH_TIMEOUT(autoSync.syncingFor(project.id), 5000);
        gitrepo::writeFile(folder + QStringLiteral("/a.txt"), QStringLiteral("1"));
        autoSync.unwatch(project.id);
        QCOMPARE(autoSync.stateFor(project.id), SyncState::idle);
        // The run ends, and of the change during it nothing follows.
        QTRY_COMPARE_WITH_TIMEOUT(syncsEnded, 1, 5000);
        QVERIFY(testenv::queuedRun());
        QVERIFY(!autoSync.pendingFor(project.id));
        QCOMPARE(syncs, 1);
        QCOMPARE(checks, 0);
    }

    void noise_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ignored");
        // Both kinds of slash and a leading one must be understood. The express folder is the
        // exception inside .trelk, whose other content is noise, so a test for .trelk alone would
        // be too broad.
        QTest::newRow("express") << "/.trelk\\express\\PLAN.md" << false;
        QTest::newRow("express folder") << ".trelk/express" << false;
        QTest::newRow("chats") << "/.trelk\\chats\\a.json" << true;
        QTest::newRow("trelk itself") << ".trelk" << true;
        QTest::newRow("modules") << "/web/node_modules/a/b.js" << true;
        QTest::newRow("lock") << "/package.lock" << true;
        QTest::newRow("backup") << "/a.txt~" << true;
        // Folder names are compared whole: a match on the beginning would lose changes in a folder
        // like this one.
        QTest::newRow("build-like name") << "/builder/a.txt" << false;
        QTest::newRow("git") << "/.git/index" << true;
        QTest::newRow("source") << "/src/main.cpp" << false;
    }

    void noise()
    {
        QFETCH(QString, path);
        QFETCH(bool, ignored);
        QCOMPARE(AutoSync::ignored(path), ignored);
    }

    void offlineTexts()
    {
        QVERIFY(AutoSync::offline(QStringLiteral("fatal: unable to access 'x'")));
        // The capitals differ from the usual system wording, so letter case must not matter.
        QVERIFY(AutoSync::offline(QStringLiteral("Connection Reset by peer")));
        QVERIFY(!AutoSync::offline(QStringLiteral("нет права записи")));
        QVERIFY(AutoSync::offline(std::make_exception_ptr(
            NetworkException(NetworkException::Kind::TimeOut, QStringLiteral("t"), QUrl(QStringLiteral("http://127.0.0.1:9"))))));
        QVERIFY(!AutoSync::offline(std::make_exception_ptr(GitSyncException(QStringLiteral("у проекта нет адреса репозитория")))));
    }
};

// The moc include below has to stay after the class: Q_OBJECT in a .cpp file gets its meta-object
// code from there, and linking fails without it.
TRELK_TEST_MAIN(TestAutoSync)
#include "test_auto_sync.moc"

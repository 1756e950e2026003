/*
 * Plants small program files in temporary folders, points the environment and the stored settings
 * at them, and checks which path AgentPrograms answers and when its search counts as finished. A
 * case usually sets the child PATH with usePath(), writes the settings with storeOnly() and then
 * builds AgentPrograms or AgentRunner, since the answer depends on both. The environment
 * variables, the registry key list, the account and the global thread pool belong to the whole
 * process, so cleanup() restores them after a case. Cases about the course of a search count
 * change signals, so the spy has to be created before the step it measures.
 */
#include "services/agent_sessions/agent_programs.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/codex_paths.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/platform_client/account.h"

#include "../agents/stored_settings.h"
#include "core/detached.h"
#include "real_agents.h"
#include "test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {

// Makes the missing parent folders, replaces earlier content and adds the owner's execute bit to
// the permissions the file already has, so the file can pass for a program. The default text is a
// script with nothing but its interpreter line.
void touch(const QString &path, const QByteArray &text = "#!/bin/sh\n")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// Paths found by a search are compared in the platform's separators; a path taken from the
// settings is compared as it was written.
QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// The child PATH becomes these folders (then the system's, for the shells of fake programs); only
// folders that exist count, so they are made first.
void usePath(const QStringList &folders)
{
    // Blank entries and names ending in "/none" are not created, which lets a case put a blank or
    // missing folder on the PATH on purpose.
    for (const QString &folder : folders)
        if (!folder.trimmed().isEmpty() && !folder.endsWith("/none"))
            QDir().mkpath(folder);
    // The given folders come first, so a planted program is met before one of the same name in the
    // system folders.
    qputenv("PATH", (folders + QStringList{"/usr/bin", "/bin"}).join(QDir::listSeparator()).toUtf8());
    // Awaited, so that the lookups of the case start after the new PATH has been taken over.
    QVERIFY(testenv::await(ShellEnv::refresh()).has_value());
}

} // namespace

// The saved variables are read while the object is built, before a case can change them, and
// cleanup() writes the same bytes back.
class TestAgentPrograms : public QObject {
    Q_OBJECT
    QByteArray _path = qgetenv("PATH");
    QByteArray _profile = qgetenv("USERPROFILE");
    QByteArray _appData = qgetenv("APPDATA");
    QByteArray _localAppData = qgetenv("LOCALAPPDATA");
    // Lets the stand-in listing of package folders end.
    std::atomic<bool> _listingMayEnd = true;
    // Raised on a worker thread and read on the test's thread, hence atomic.
    std::atomic<int> _listings = 0;

private Q_SLOTS:
    void cleanup()
    {
        // Runs after failed cases too, so a case may return early from a failed check without
        // restoring anything itself.
        qputenv("PATH", _path);
        qputenv("USERPROFILE", _profile);
        qputenv("APPDATA", _appData);
        qputenv("LOCALAPPDATA", _localAppData);
        // No listing is left inside the stand-in when it goes.
        _listingMayEnd = true;
        QThreadPool::globalInstance()->waitForDone();
        // Takes back the key list that searchState() sets.
        ShellEnv::useRegistryKeys(std::nullopt);
        Account::instance().reset();
    }

    // The folder order wins over the name order; blank entries are skipped; a configured path that
    // no longer exists falls back to the search.
    void claudeOnThePath()
    {
        QTemporaryDir root;
        const QString first = root.filePath("first");
        const QString second = root.filePath("second");
        touch(first + "/claude.cmd");
        touch(second + "/claude.exe");
        // The list holds a blank, an empty entry, a missing folder and then the two real ones.
        // "first" has claude.cmd and "second" has claude.exe, so getting claude.cmd shows that the
        // folder's position decides before the file's extension.
        usePath({" ", "", second + "/none", first, second});
        QVERIFY(storeOnly({{"agent_path", root.filePath("gone/claude.exe")}}));
        AgentPrograms programs;
        QCOMPARE(programs.binaryPath(), native(first + "/claude.cmd"));
        // The same object has to follow a changed setting without being built again.
        QVERIFY(storeOnly({{"agent_path", second + "/claude.exe"}}));
        QCOMPARE(programs.binaryPath(), second + "/claude.exe");
        QVERIFY(programs.hasAgent("claude-server"));
        usePath({root.filePath("empty")});
        // The setting still names the existing claude.exe in "second", yet the answer is empty:
        // autoPath() reports the search alone and leaves the configured path out.
        QCOMPARE(programs.autoPath("claude"), QString());
    }

    // One object is asked three times while files appear: nothing at first, then the program under
    // the user's profile, then one on the PATH. The last answer shows that the PATH goes before
    // Kimi's own folder and that an earlier find is not held on to.
    void kimiInItsOwnFolder()
    {
        QTemporaryDir root;
        usePath({root.filePath("bin")});
        qputenv("USERPROFILE", root.path().toUtf8());
        QVERIFY(storeOnly({}));
        AgentPrograms programs;
        QCOMPARE(programs.kimiPath(), QString());
        QVERIFY(!programs.hasAgent("kimi"));
        touch(root.filePath(".kimi-code/bin/kimi.exe"));
        QCOMPARE(programs.kimiPath(), native(root.filePath(".kimi-code/bin/kimi.exe")));
        touch(root.filePath("bin/kimi.bat"));
        QCOMPARE(programs.kimiPath(), native(root.filePath("bin/kimi.bat")));
    }

    void codexPlaces()
    {
        QTemporaryDir root;
        usePath({root.filePath("bin")});
        // APPDATA points into the temporary folder, so a Codex installed for the current user
        // cannot turn up through it.
        qputenv("APPDATA", root.filePath("roaming").toUtf8());
        QVERIFY(storeOnly({}));
        AgentPrograms programs;
        QCOMPARE(programs.codexPath(), QString());
        touch(root.filePath("bin/codex.exe"));
        QCOMPARE(programs.codexPath(), native(root.filePath("bin/codex.exe")));

        const QString configured = root.filePath("configured/codex.exe");
        const QString working = root.filePath("working/codex.exe");
        touch(configured);
        touch(working);
        QVERIFY(storeOnly({{"codex_path", configured}}));
        QCOMPARE(programs.codexPath(), configured);
        // The remembered program goes before the configured one while the setting stays as it was
        // when the program was remembered.
        programs.rememberWorkingCodex(working);
        QCOMPARE(programs.codexPath(), working);
        // A new setting ends the remembered one.
        const QString other = root.filePath("other/codex.exe");
        touch(other);
        QVERIFY(storeOnly({{"codex_path", other}}));
        QCOMPARE(programs.codexPath(), other);
        programs.rememberWorkingCodex(working);
        QCOMPARE(programs.codexPath(), working);
        // A remembered program that is gone from the disk is passed over, and the configured path
        // answers again.
        QVERIFY(QFile::remove(working));
        QCOMPARE(programs.codexPath(), other);
    }

    // Codex in a WinGet package folder, the last place looked in: the folders are listed on a worker
    // beside the search, the search's end is heard without waiting for them, and listeners hear again
    // once a later listing gives the Codex; a path call lists nothing itself.
    void codexInAPackageFolder()
    {
        QTemporaryDir root;
        usePath({root.filePath("bin")});
        qputenv("APPDATA", root.filePath("roaming").toUtf8());
        qputenv("LOCALAPPDATA", root.filePath("local").toUtf8());
        // Windows' separators make one name here: the package folder and the file inside it as Windows
        // spells them.
        const QString packages = root.filePath("local\\Microsoft\\WinGet\\Packages");
        // Two packages lie side by side, so the right one has to be picked by its name.
        QVERIFY(QDir().mkpath(packages + "/OpenAI.Codex_8wekyb3d8bbwe"));
        QVERIFY(QDir().mkpath(packages + "/Git.Git_8wekyb3d8bbwe"));
        const QString codex = packages + "\\OpenAI.Codex_8wekyb3d8bbwe\\codex.exe";
        // Where a backslash is an ordinary character, this creates one file with a long name
        // directly in the temporary root, beside the packages folder; the two folders made above
        // are what the listing returns.
        touch(codex);
        QVERIFY(storeOnly({}));
        // Lowered before the object is built, because its search may reach the listing at once.
        _listingMayEnd = false;
        _listings = 0;
        AgentPrograms programs(nullptr, [this, packages](const QString &folder) {
            while (!_listingMayEnd)
                QThread::msleep(1);
            // Other folders may be listed as well, so the count takes in this one folder alone.
            if (folder == packages)
                ++_listings;
            return listSubfolders(folder);
        });
        QSignalSpy changes(&programs, &Notifier::changed);
        QCOMPARE(programs.codexPath(), QString());
        QVERIFY(testenv::waitFor([&] { return programs.searched(); }, 20000));
        // The first signal comes while the listing is still held, so the search has ended without
        // a Codex and the path stays empty.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(programs.codexPath(), QString());
        _listingMayEnd = true;
        QVERIFY(testenv::waitFor([&] { return changes.count() == 2; }, 20000));
        QCOMPARE(programs.codexPath(), codex);
        // By now codexPath() has been called three times, and one listing shows that none of those
        // calls started another.
        QCOMPARE(_listings.load(), 1);
    }

    void hasAgent_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("present");
        // With no settings stored, the platform's model and an unknown id both count as present: a
        // missing program is reported just for engines known to need something.
        QTest::newRow("platform model") << Stored{} << "trelk" << true;
        QTest::newRow("unknown id") << Stored{} << "something" << true;
        // Two spaces are not empty text, so this row checks that the command is trimmed before it
        // is judged.
        QTest::newRow("cli without command") << Stored{{"agent_cli", "  "}} << "cli" << false;
        QTest::newRow("cli") << Stored{{"agent_cli", "aider {prompt}"}} << "cli" << true;
        // Together with the next row this shows that the model name decides for "remote": an
        // address without a model is not enough, a model without an address is.
        QTest::newRow("remote without model") << Stored{{"mockup_api_base", "http://127.0.0.1:1/v1"}} << "remote" << false;
        QTest::newRow("remote model, default base") << Stored{{"mockup_api_model", "qwen"}} << "remote" << true;
    }
    void hasAgent()
    {
        QFETCH(Stored, stored);
        QFETCH(QString, engine);
        QFETCH(bool, present);
        QVERIFY(storeOnly(stored));
        AgentPrograms programs;
        QCOMPARE(programs.hasAgent(engine), present);
    }

    // While the first search runs, programs are not reported missing; engines without one are at once.
    // The runner's listeners hear the search's end once.
    void searchState()
    {
        QTemporaryDir root;
        const QString release = root.filePath("release");
        touch(root.filePath("bin/reg"), "#!/bin/sh\ni=0\nwhile [ ! -e \"" + release.toUtf8()
                                             + "\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
        usePath({root.filePath("bin")});
        ShellEnv::useRegistryKeys(QStringList{"HKCU\\Environment"});
        // missingFor() names a missing engine for this kind of account; the last check of the case
        // resets the account and gets an empty answer for the same missing Claude.
        Account::instance().apply(Json{{"express", true}});
        QVERIFY(storeOnly({{"coding_engine", "claude"}}));
        // Started without waiting, so that the checks below run while the search is still held.
        runDetached([]() -> QCoro::Task<void> { co_await ShellEnv::refresh(); }(), "PATH under test");

        AgentRunner runner;
        QSignalSpy changes(&runner, &AgentRunner::changed);
        QVERIFY(runner.searchingBinary());
        QCOMPARE(runner.binaryPath(), QString());
        QVERIFY(runner.searching());
        // Claude is not found yet, but an unfinished search is no proof that it is missing, so
        // nothing is named.
        QCOMPARE(runner.missingFor({"coding"}), QString());
        QVERIFY(storeOnly({{"coding_engine", "remote"}}));
        QVERIFY(!runner.searchingBinary());
        // No model is stored, and "remote" needs no search for a program, so it is named while the
        // search is still running.
        QCOMPARE(runner.missingFor({"interview", "coding"}), QStringLiteral("remote"));
        QVERIFY(storeOnly({{"coding_engine", "cli"}, {"agent_cli", "aider"}}));
        QVERIFY(!runner.searchingBinary());
        QCOMPARE(runner.missingFor({"coding"}), QString());

        QVERIFY(storeOnly({{"coding_engine", "claude"}}));
        touch(release);
        QTRY_VERIFY_WITH_TIMEOUT(runner.searched(), 30000);
        QVERIFY(!runner.searching());
        // The settings were switched three times since the spy was made, yet one signal is
        // counted, the one for the search's end.
        QCOMPARE(changes.count(), 1);
        QVERIFY(!runner.searchingBinary());
        QCOMPARE(runner.missingFor({"interview", "coding"}), QStringLiteral("claude"));
        Account::instance().reset();
        QCOMPARE(runner.missingFor({"coding"}), QString());
    }

    void recheckFindsANewProgram()
    {
        QTemporaryDir root;
        usePath({root.filePath("bin")});
        QVERIFY(storeOnly({}));
        AgentPrograms programs;
        // The first search is awaited before the spy is made, so the signals counted below belong
        // to recheck().
        QVERIFY(!*testenv::await(programs.claudeFound()));
        QSignalSpy changes(&programs, &AgentPrograms::changed);
        touch(root.filePath("late/claude.exe"));
        // Written straight to the environment without usePath(), so recheck() itself has to take
        // over the new PATH.
        qputenv("PATH", root.filePath("late").toUtf8());
        QVERIFY(testenv::awaitVoid(programs.recheck()));
        QCOMPARE(changes.count(), 2);
        QVERIFY(programs.searched());
        QVERIFY(*testenv::await(programs.agentFound("claude")));
        QVERIFY(!*testenv::await(programs.agentFound("codex")));
    }

    // The real programs from npm are found on the PATH and tell their versions.
    void realPrograms()
    {
        REAL_AGENT_BIN(bin);
        QTemporaryDir root;
        // The empty folder comes first and has nothing to offer, so the search must go on to the
        // npm folder.
        usePath({root.filePath("empty"), bin});
        QVERIFY(storeOnly({}));
        AgentPrograms programs;
        QCOMPARE(programs.binaryPath(), native(bin + "/claude"));
        QCOMPARE(programs.codexPath(), native(bin + "/codex"));
        const QMap<QString, QString> env = *testenv::await(ShellEnv::env());
        // The program gets 60 s and the wait 70 s, so a hanging program meets its own limit before
        // the test stops waiting.
        const AgentOutput claude = *testenv::await(ChildProcess::output(programs.binaryPath(), {"--version"}, env, std::chrono::seconds(60)), 70000);
        QCOMPARE(claude.exitCode, 0);
        // Compared as exact text, so installing another release of either program means changing
        // the expected line here.
        QCOMPARE(claude.out.trimmed(), QStringLiteral("2.1.347 (Claude Code)"));
        const AgentOutput codex = *testenv::await(ChildProcess::output(programs.codexPath(), {"--version"}, env, std::chrono::seconds(60)), 70000);
        QCOMPARE(codex.exitCode, 0);
        QCOMPARE(codex.out.trimmed(), QStringLiteral("codex-cli 0.177.3"));
    }
};

TRELK_TEST_MAIN(TestAgentPrograms)
#include "test_agent_programs.moc"

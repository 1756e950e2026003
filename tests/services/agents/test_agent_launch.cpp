#include "services/agents/agent_launch.h"
#include "services/agents/codex_paths.h"

#include "test_env.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString shimText = QStringLiteral(
    "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\nSETLOCAL\r\nCALL :find_dp0\r\n\r\n"
    "IF EXIST \"%dp0%\\node.exe\" (\r\n  SET \"_prog=%dp0%\\node.exe\"\r\n) ELSE (\r\n  SET \"_prog=node\"\r\n"
    "  SET PATHEXT=%PATHEXT:;.JS;=;%\r\n)\r\n\r\n"
    "endLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & \"%_prog%\"  \"%dp0%\\node_modules\\@openai\\codex\\bin\\codex.js\" %*\r\n");
const QString tildeShimText = QStringLiteral(
    "@IF EXIST \"%~dp0\\node.exe\" (\r\n  \"%~dp0\\node.exe\"  \"%~dp0\\node_modules\\@anthropic-ai\\claude-code\\cli.js\" %*\r\n"
    ") ELSE (\r\n  @SETLOCAL\r\n  @SET PATHEXT=%PATHEXT:;.JS;=;%\r\n  node  \"%~dp0\\node_modules\\@anthropic-ai\\claude-code\\cli.js\" %*\r\n)\r\n");

// A Windows-like disk: the files that exist and the texts of those that can be read.
struct FakeDisk {
    QSet<QString> files;
    QVariantMap texts;

    FileTest test() const
    {
        return [files = files](const QString &path) { return files.contains(path); };
    }
    FileReader reader() const
    {
        return [texts = texts](const QString &path) {
            if (!texts.contains(path))
                throw std::runtime_error("access denied");
            return texts.value(path).toString();
        };
    }
};

QStringList take(QCoro::Generator<QString> candidates, int most = 1000)
{
    QStringList taken;
    // Stops without asking for the next candidate once `most` are taken.
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        taken << *it;
        if (taken.size() == most)
            break;
    }
    return taken;
}

} // namespace

// Launch rules with Windows paths on fake disks, the Codex candidate lists, and real starts of POSIX programs.
class TestAgentLaunch : public QObject {
    Q_OBJECT

    QTemporaryDir bin;

    QString script(const QString &name, const QByteArray &body)
    {
        QFile file(bin.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return file.fileName();
    }

private Q_SLOTS:
    void runnablePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << QStringList{} << "";
        QTest::newRow("exe in capitals kept") << "C:\\bin\\Claude.EXE" << QStringList{} << "C:\\bin\\Claude.EXE";
        QTest::newRow("com kept") << "C:\\bin\\tool.com" << QStringList{} << "C:\\bin\\tool.com";
        QTest::newRow("bat kept") << "C:\\bin\\run.Bat" << QStringList{"C:\\bin\\run.Bat.exe"} << "C:\\bin\\run.Bat";
        QTest::newRow("exe before cmd") << "C:\\bin\\codex" << QStringList{"C:\\bin\\codex.cmd", "C:\\bin\\codex.exe"}
                                        << "C:\\bin\\codex.exe";
        QTest::newRow("cmd before bat") << "C:\\bin\\codex" << QStringList{"C:\\bin\\codex.bat", "C:\\bin\\codex.cmd"}
                                        << "C:\\bin\\codex.cmd";
        QTest::newRow("bat") << "C:\\bin\\codex" << QStringList{"C:\\bin\\codex.bat"} << "C:\\bin\\codex.bat";
        QTest::newRow("com is not tried") << "C:\\bin\\codex" << QStringList{"C:\\bin\\codex.com"} << "C:\\bin\\codex";
        QTest::newRow("nothing exists") << "kimi" << QStringList{} << "kimi";
    }

    void runnablePath()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, files);
        FakeDisk disk{QSet<QString>(files.begin(), files.end()), {}};
        QTEST(::runnablePath(path, disk.test()), "expected");
    }

    void npmShimScript_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "-" for none
        QTest::newRow("current shim") << shimText << "node_modules\\@openai\\codex\\bin\\codex.js";
        QTest::newRow("tilde shim") << tildeShimText << "node_modules\\@anthropic-ai\\claude-code\\cli.js";
        QTest::newRow("capitals") << "\"%~DP0\\NODE_MODULES\\X\\BIN\\X.CJS\" %*" << "NODE_MODULES\\X\\BIN\\X.CJS";
        QTest::newRow("module script") << "\"%dp0%\\lib\\main.mjs\" %*" << "lib\\main.mjs";
        QTest::newRow("shortest run") << "\"%dp0%\\a.js.bak\\b.js\"" << "a.js";
        QTest::newRow("not an npm shim") << "@echo off\r\npython \"%~dp0\\tool.py\" %*\r\n" << "-";
        QTest::newRow("script elsewhere") << "node \"C:\\tools\\cli.js\" %*" << "-";
        QTest::newRow("empty") << "" << "-";
    }

    void npmShimScript()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QString> script = ::npmShimScript(text);
        QCOMPARE(script.value_or(QStringLiteral("-")), expected);
    }

    void agentLaunch_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("pathText");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QVariantMap>("texts");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("prefix");

        const QString codexScript = "C:\\Users\\u\\AppData\\Roaming\\npm\\node_modules\\@openai\\codex\\bin\\codex.js";
        const QString shim = "C:\\Users\\u\\AppData\\Roaming\\npm\\codex.cmd";
        const QVariantMap shimTexts{{shim, shimText}};
        QTest::newRow("exe") << "C:\\bin\\claude.exe" << "C:\\nodejs" << QStringList{"C:\\nodejs\\node.exe"} << QVariantMap{}
                             << "C:\\bin\\claude.exe" << QStringList{};
        QTest::newRow("com") << "C:\\bin\\tool.com" << "" << QStringList{} << QVariantMap{} << "C:\\bin\\tool.com"
                             << QStringList{};
        QTest::newRow("nothing to complete") << "C:\\bin\\kimi" << "" << QStringList{} << QVariantMap{} << "C:\\bin\\kimi"
                                             << QStringList{};
        QTest::newRow("shim, node beside it")
            << "C:\\Users\\u\\AppData\\Roaming\\npm\\codex" << "C:\\nodejs"
            << QStringList{shim, codexScript, "C:\\Users\\u\\AppData\\Roaming\\npm\\node.exe", "C:\\nodejs\\node.exe"}
            << shimTexts << "C:\\Users\\u\\AppData\\Roaming\\npm\\node.exe" << QStringList{codexScript};
        QTest::newRow("shim, node on PATH with trailing separators")
            << shim << " ; C:\\Empty ;C:\\Program Files\\nodejs\\\\ ;C:\\Other"
            << QStringList{shim, codexScript, "C:\\Program Files\\nodejs\\node.exe", "C:\\Other\\node.exe"} << shimTexts
            << "C:\\Program Files\\nodejs\\node.exe" << QStringList{codexScript};
        QTest::newRow("shim, node nowhere") << shim << "C:\\Windows" << QStringList{shim, codexScript} << shimTexts << "node"
                                            << QStringList{codexScript};
        QTest::newRow("tilde shim, forward slashes")
            << "C:/npm/claude.cmd" << "" << QStringList{"C:/npm/claude.cmd", "C:/npm/node_modules\\@anthropic-ai\\claude-code\\cli.js"}
            << QVariantMap{{"C:/npm/claude.cmd", tildeShimText}} << "node"
            << QStringList{"C:/npm/node_modules\\@anthropic-ai\\claude-code\\cli.js"};
        QTest::newRow("shim whose script is missing") << shim << "C:\\nodejs" << QStringList{shim, "C:\\nodejs\\node.exe"}
                                                      << shimTexts << "cmd.exe" << QStringList{"/d", "/c", shim};
        QTest::newRow("unreadable batch file") << shim << "" << QStringList{shim, codexScript} << QVariantMap{} << "cmd.exe"
                                               << QStringList{"/d", "/c", shim};
        QTest::newRow("plain batch file in capitals")
            << "C:\\Build\\MAKE.BAT" << "" << QStringList{"C:\\Build\\MAKE.BAT"}
            << QVariantMap{{"C:\\Build\\MAKE.BAT", "@echo off\r\nmsbuild %*\r\n"}} << "cmd.exe"
            << QStringList{"/d", "/c", "C:\\Build\\MAKE.BAT"};
    }

    void agentLaunch()
    {
        QFETCH(QString, executable);
        QFETCH(QString, pathText);
        QFETCH(QStringList, files);
        QFETCH(QVariantMap, texts);
        QFETCH(QString, program);
        QFETCH(QStringList, prefix);
        const FakeDisk disk{QSet<QString>(files.begin(), files.end()), texts};
        const LaunchPair pair = ::agentLaunch(executable, pathText, disk.test(), disk.reader());
        QCOMPARE(pair.executable, program);
        QCOMPARE(pair.prefix, prefix);
    }

    void batchCommandLine_data()
    {
        QTest::addColumn<QString>("batchFile");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "C:\\x\\run.cmd" << QStringList{"--help", "-m", "o4"} << "/d /c \"C:\\x\\run.cmd --help -m o4\"";
        QTest::newRow("blanks") << "C:\\Program Files\\x.cmd" << QStringList{"a b", ""}
                                << "/d /c \"\"C:\\Program Files\\x.cmd\" \"a b\" \"\"\"";
        QTest::newRow("operators stay text") << "C:\\x.cmd" << QStringList{"a&calc", "b|c>d", "^(x)"}
                                             << "/d /c \"C:\\x.cmd \"a&calc\" \"b|c>d\" \"^(x)\"\"";
        QTest::newRow("quotes doubled") << "C:\\x.cmd" << QStringList{"say \"hi\" & run", "a\\\"b"}
                                        << "/d /c \"C:\\x.cmd \"say \"\"hi\"\" & run\" \"a\\\\\"\"b\"\"";
        QTest::newRow("no variable expanded") << "C:\\x.cmd" << QStringList{"%PATH%"}
                                              << "/d /c \"C:\\x.cmd \"%%cd:~,%PATH%%cd:~,%\"\"";
        QTest::newRow("trailing backslash") << "C:\\x.cmd" << QStringList{"C:\\a b\\"} << "/d /c \"C:\\x.cmd \"C:\\a b\\\\\"\"";
    }

    void batchCommandLine()
    {
        QFETCH(QString, batchFile);
        QFETCH(QStringList, arguments);
        QTEST(::batchCommandLine(batchFile, arguments), "line");
    }

    void batchCommandLineRefusesLineBreaks()
    {
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, ::batchCommandLine("C:\\x.cmd", {"one\r\ntwo"}));
    }

    void pickWhere_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extensionless first") << "C:\\Users\\u\\AppData\\Roaming\\npm\\codex\r\nC:\\Users\\u\\AppData\\Roaming\\npm\\codex.cmd\r\n"
                                             << "C:\\Users\\u\\AppData\\Roaming\\npm\\codex.cmd";
        QTest::newRow("blanks and capitals") << "\n   \n  C:\\Tools\\Claude.EXE  \nC:\\x\\claude.cmd" << "C:\\Tools\\Claude.EXE";
        QTest::newRow("com") << "C:\\x\\tool.com\n" << "C:\\x\\tool.com";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("nothing runnable") << "C:\\x\\codex\nC:\\x\\codex.ps1" << "";
    }

    void pickWhere()
    {
        QFETCH(QString, output);
        QTEST(::pickWhere(output), "expected");
    }

    void agentNames() { QCOMPARE(::agentNames("kimi"), (QStringList{"kimi.exe", "kimi.cmd", "kimi.bat"})); }

    void installedWindowsNpmCodex_data()
    {
        QTest::addColumn<QString>("appData");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        const QString shim = "C:\\Users\\u\\AppData\\Roaming\\npm\\codex.cmd";
        const QString script = "C:\\Users\\u\\AppData\\Roaming\\npm\\node_modules\\@openai\\codex\\bin\\codex.js";
        QTest::newRow("installed") << "C:\\Users\\u\\AppData\\Roaming" << QStringList{shim, script} << shim;
        QTest::newRow("shim without package") << "C:\\Users\\u\\AppData\\Roaming" << QStringList{shim} << "";
        QTest::newRow("package without shim") << "C:\\Users\\u\\AppData\\Roaming" << QStringList{script} << "";
        QTest::newRow("no folder") << "" << QStringList{"\\npm\\codex.cmd", "\\npm\\node_modules\\@openai\\codex\\bin\\codex.js"}
                                   << "";
    }

    void installedWindowsNpmCodex()
    {
        QFETCH(QString, appData);
        QFETCH(QStringList, files);
        const FakeDisk disk{QSet<QString>(files.begin(), files.end()), {}};
        QTEST(::installedWindowsNpmCodex(appData, disk.test()), "expected");
    }

    void windowsCodexPathsOrder()
    {
        const QHash<QString, QString> environment{{"LOCALAPPDATA", "C:\\L"},  {"USERPROFILE", "C:\\U"},
                                                  {"CODEX_INSTALL_DIR", "D:\\codex"}, {"APPDATA", "C:\\R"},
                                                  {"ProgramFiles", "C:\\PF"}};
        QStringList listed;
        const FolderLister lister = [&listed](const QString &folder) -> QStringList {
            listed << folder;
            if (folder == "C:\\L\\Microsoft\\WinGet\\Packages")
                return {"Git.Git_8wekyb3d8bbwe", "OpenAI.Codex_Microsoft.Winget.Source_8wekyb3d8bbwe"};
            throw std::runtime_error("no such folder");
        };
        QCOMPARE(take(windowsCodexPaths(environment, " \"C:\\Tools\" ;; C:\\bin ", lister)),
                 (QStringList{"D:\\codex\\codex.exe",
                              "C:\\L\\Programs\\OpenAI\\Codex\\bin\\codex.exe",
                              "C:\\U\\.codex\\packages\\standalone\\current\\bin\\codex.exe",
                              "C:\\U\\.codex\\packages\\standalone\\current\\codex.exe",
                              "C:\\R\\npm\\codex.cmd",
                              "C:\\U\\.local\\bin\\codex.exe",
                              "C:\\Tools\\codex.exe",
                              "C:\\Tools\\codex.cmd",
                              "C:\\Tools\\codex.bat",
                              "C:\\bin\\codex.exe",
                              "C:\\bin\\codex.cmd",
                              "C:\\bin\\codex.bat",
                              "C:\\L\\Microsoft\\WinGet\\Links\\codex.exe",
                              "C:\\L\\Microsoft\\WinGet\\Packages\\OpenAI.Codex_Microsoft.Winget.Source_8wekyb3d8bbwe\\bin\\codex.exe",
                              "C:\\L\\Microsoft\\WinGet\\Packages\\OpenAI.Codex_Microsoft.Winget.Source_8wekyb3d8bbwe\\codex.exe",
                              "C:\\L\\Microsoft\\WinGet\\Packages\\OpenAI.Codex_Microsoft.Winget.Source_8wekyb3d8bbwe\\codex-x86_64-pc-windows-msvc.exe",
                              "C:\\L\\Microsoft\\WinGet\\Packages\\OpenAI.Codex_Microsoft.Winget.Source_8wekyb3d8bbwe\\codex-aarch64-pc-windows-msvc.exe",
                              "C:\\PF\\WinGet\\Links\\codex.exe"}));
        QCOMPARE(listed, (QStringList{"C:\\L\\Microsoft\\WinGet\\Packages", "C:\\PF\\WinGet\\Packages"}));
    }

    void windowsCodexPathsSparse()
    {
        // A Codex home of its own; without LOCALAPPDATA or ProgramFiles there is no WinGet root to list.
        bool listed = false;
        const FolderLister lister = [&listed](const QString &) {
            listed = true;
            return QStringList{};
        };
        QCOMPARE(take(windowsCodexPaths({{"CODEX_HOME", "E:\\ch"}}, "", lister)),
                 (QStringList{"E:\\ch\\packages\\standalone\\current\\bin\\codex.exe",
                              "E:\\ch\\packages\\standalone\\current\\codex.exe"}));
        QVERIFY(!listed);
        QCOMPARE(take(windowsCodexPaths({}, "", lister)), QStringList{});
    }

    void windowsCodexPathsIsLazy()
    {
        bool listed = false;
        const FolderLister lister = [&listed](const QString &) {
            listed = true;
            return QStringList{};
        };
        QCOMPARE(take(windowsCodexPaths({{"LOCALAPPDATA", "C:\\L"}}, "C:\\bin", lister), 5),
                 (QStringList{"C:\\L\\Programs\\OpenAI\\Codex\\bin\\codex.exe", "C:\\bin\\codex.exe", "C:\\bin\\codex.cmd",
                              "C:\\bin\\codex.bat", "C:\\L\\Microsoft\\WinGet\\Links\\codex.exe"}));
        QVERIFY(!listed);
    }

    void startAgentRuns()
    {
        const QString program = script("echoer", "echo \"$#|$1|$2|$TRELK_TOKEN|$(pwd)\"; read line; echo \"got $line\" >&2; exit 3");
        QTemporaryDir work;
        const QString folder = QFileInfo(work.path()).canonicalFilePath();
        auto process = testenv::await(startAgent(program, {"a b", "$(echo no) & ;"}, {{"TRELK_TOKEN", "secret-1"}}, folder));
        QVERIFY(process && *process);
        QProcess &child = **process;
        QVERIFY(child.processId() > 0);
        QSignalSpy finished(&child, &QProcess::finished);
        child.write("hello\n");
        child.closeWriteChannel();
        QVERIFY(finished.wait(10000));
        QCOMPARE(child.exitCode(), 3);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), "2|a b|$(echo no) & ;|secret-1|" + folder + "\n");
        QCOMPARE(QString::fromUtf8(child.readAllStandardError()), QStringLiteral("got hello\n"));
    }

    void startAgentFailure()
    {
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(startAgent(bin.filePath("missing"), {}, {})));
    }

    void runAgentRuns()
    {
        const QString program = script("runner", "echo \"$1 $EXTRA\"; echo \"warn ü\" >&2; exit 7");
        const auto output = testenv::await(runAgent(program, {"--help"}, {{"EXTRA", "x=1"}}));
        QVERIFY(output);
        QCOMPARE(output->exitCode, 7);
        QCOMPARE(output->out, QStringLiteral("--help x=1\n"));
        QCOMPARE(output->err, QStringLiteral("warn ü\n"));
    }

    void runAgentLimits()
    {
        const QString program = script("sleeper", "exec sleep 30");
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(ProcessTimeout, testenv::await(runAgent(program, {}, {}, 300ms)));
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(runAgent(bin.filePath("missing"), {}, {})));
    }
};

TRELK_TEST_MAIN(TestAgentLaunch)
#include "test_agent_launch.moc"

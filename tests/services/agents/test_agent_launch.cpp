/*
 * Checks how an agent's program is found, turned into an executable with leading arguments, and
 * started. The Windows rules take their disk, environment and folder listing as parameters, so
 * they are tested with Windows paths on fake ones. Batch command lines are compared with golden
 * texts and then passed through a small model of cmd.exe and an argument splitter, which must give
 * back the original arguments. The last tests write shell scripts to a temporary folder and start
 * them as real processes, so they need a POSIX system.
 */
#include "platform/cmd_line.h"
#include "services/agents/child_process.h"
#include "services/agents/codex_paths.h"

#include "core/files.h"
#include "core/worker.h"

#include "batch_line_cases.h"
#include "hostile_files.h"
#include "test_env.h"
#include "warning_capture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The npm shim form that keeps its own folder in the variable dp0. "%dp0%\node.exe" comes before
// the script and must be passed over by the search for the script.
const QString shimText = QStringLiteral(
    "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\nSETLOCAL\r\nCALL :find_dp0\r\n\r\n"
    "IF EXIST \"%dp0%\\node.exe\" (\r\n  SET \"_prog=%dp0%\\node.exe\"\r\n) ELSE (\r\n  SET \"_prog=node\"\r\n"
    "  SET PATHEXT=%PATHEXT:;.JS;=;%\r\n)\r\n\r\n"
    "endLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & \"%_prog%\"  \"%dp0%\\node_modules\\@openai\\codex\\bin\\codex.js\" %*\r\n");
// The other npm form uses "%~dp0" directly and names the script once in each branch, both times
// with the same relative path.
const QString tildeShimText = QStringLiteral(
    "@IF EXIST \"%~dp0\\node.exe\" (\r\n  \"%~dp0\\node.exe\"  \"%~dp0\\node_modules\\@anthropic-ai\\claude-code\\cli.js\" %*\r\n"
    ") ELSE (\r\n  @SETLOCAL\r\n  @SET PATHEXT=%PATHEXT:;.JS;=;%\r\n  node  \"%~dp0\\node_modules\\@anthropic-ai\\claude-code\\cli.js\" %*\r\n)\r\n");

// A Windows-like disk: the files that exist and the texts of those that can be read.
struct FakeDisk {
    // Compared character by character, unlike on Windows: a row must list a path with the very
    // slashes and capitals the tested code builds.
    QSet<QString> files;
    // Keyed by path. A file listed above but absent here exists and cannot be read.
    QVariantMap texts;

    FileTest test() const
    {
        // The set is copied into the lambda, so the returned function stays valid after the disk
        // is gone.
        return [files = files](const QString &path) { return files.contains(path); };
    }
    FileReader reader() const
    {
        return [texts = texts](const QString &path) {
            // Throws instead of returning an empty text, so a caller can tell an unreadable batch
            // file from an empty one.
            if (!texts.contains(path))
                throw std::runtime_error("access denied");
            return texts.value(path).toString();
        };
    }
};

// What the program after "/c" receives from a cmd.exe line, by cmd.exe's rules for a command line
// (not a batch file), with delayed expansion on unless the line turns it off (the registry may turn
// it on): the first and the last quote after "/c" go; "%name%" of a defined variable expands ("%cd:~,%"
// to nothing), an undefined one stays, a lone "%" stays; then, outside quotes, "^" takes the next
// character as text and "&", "|", "<" or ">" would run another command (nothing is returned); last,
// "!name!" expands. PATH is "C:\Windows" here.
std::optional<QString> cmdReceives(const QString &line)
{
    // Keys are in capitals because names are looked up with toUpper(); cmd.exe ignores case in
    // variable names.
    const QHash<QString, QString> variables{{"PATH", "C:\\Windows"}, {"CD", "C:\\work"}};
    const qsizetype c = line.indexOf(QStringLiteral("/c "));
    if (c < 0)
        return std::nullopt;
    // Only the part before "/c" is searched, so the same text inside an argument does not count as
    // the switch.
    const bool delayed = !line.left(c).contains(QStringLiteral("/v:off"));
    QString rest = line.mid(c + 3);
    if (rest.startsWith(QLatin1Char('"'))) {
        rest.remove(0, 1);
        // Only the outermost pair goes: "x "a&b"" with its outer quotes becomes x "a&b", and the
        // inner quotes still protect the "&".
        const qsizetype last = rest.lastIndexOf(QLatin1Char('"'));
        if (last >= 0)
            rest.remove(last, 1);
    }
    QString expanded;
    for (qsizetype i = 0; i < rest.size();) {
        // -1 covers both an ordinary character and a "%" without a partner; either is copied as it
        // stands.
        const qsizetype close = rest[i] == QLatin1Char('%') ? rest.indexOf(QLatin1Char('%'), i + 1) : -1;
        if (close < 0) {
            expanded += rest[i++];
            continue;
        }
        const QString name = rest.mid(i + 1, close - i - 1);
        // Needs a branch of its own, since the table has no key for a substring form. The whole
        // reference disappears.
        if (name.compare(QStringLiteral("cd:~,"), Qt::CaseInsensitive) == 0) {
            i = close + 1;
        } else if (variables.contains(name.toUpper())) {
            expanded += variables.value(name.toUpper());
            i = close + 1;
        } else {
            // Copies only the opening "%" and goes on right behind it, so the closing one may open
            // the next reference: "%A%PATH%" becomes "%AC:\Windows".
            expanded += QLatin1Char('%');
            i += 1;
        }
    }
    // This pass works on the expanded text, so a quote or operator that came out of a variable
    // counts like a typed one.
    QString received;
    bool quoted = false;
    for (qsizetype i = 0; i < expanded.size(); ++i) {
        const QChar ch = expanded[i];
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        // The escaped character skips the checks around it, so "^&" runs nothing and "^"" does not
        // open quotes. Inside quotes, or as the last character, "^" is plain text.
        if (!quoted && ch == QLatin1Char('^') && i + 1 < expanded.size()) {
            received += expanded[++i];
            continue;
        }
        if (!quoted && QStringLiteral("&|<>").contains(ch))
            return std::nullopt;
        received += ch;
    }
    if (!delayed)
        return received;
    static const QRegularExpression reference(QStringLiteral("!([^!]+)!"));
    QString result;
    qsizetype last = 0;
    auto matches = reference.globalMatch(received);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // An undefined name gives an empty string here, so "!NOPE!" disappears, whereas "%NOPE%"
        // stays.
        result += received.mid(last, match.capturedStart() - last) + variables.value(match.captured(1).toUpper());
        last = match.capturedEnd();
    }
    return result + received.mid(last);
}

// Collects candidates from a lazy generator. The default limit also ends the loop for a generator
// that would never finish.
QStringList take(QCoro::Generator<QString> candidates, int most = 1000)
{
    QStringList taken;
    // Stops without asking for the next candidate once `most` are taken.
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        taken << *it;
        // Leaves before ++it, which would resume the generator and run its code up to the next
        // candidate.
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

    // Writes an executable shell script into the shared temporary folder and returns its path, or
    // an empty string when the file can't be opened.
    QString script(const QString &name, const QByteArray &body)
    {
        QFile file(bin.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n" + body + "\n");
        // Closed before anyone starts it: the text has to be on disk, and Linux can refuse to
        // execute a file still open for writing.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return file.fileName();
    }

private Q_SLOTS:
    // A path that already ends in a runnable extension stays as it is. Otherwise .exe, .cmd and
    // .bat are tried in this order, and with no match the path comes back unchanged.
    void runnablePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << QStringList{} << "";
        QTest::newRow("exe in capitals kept") << "C:\\bin\\Claude.EXE" << QStringList{} << "C:\\bin\\Claude.EXE";
        QTest::newRow("com kept") << "C:\\bin\\tool.com" << QStringList{} << "C:\\bin\\tool.com";
        // The existing "run.Bat.exe" would win if the known ending did not stop the search first.
        QTest::newRow("bat kept") << "C:\\bin\\run.Bat" << QStringList{"C:\\bin\\run.Bat.exe"} << "C:\\bin\\run.Bat";
        // Windows drops the trailing blank, so this already names a batch file and nothing may be
        // appended.
        QTest::newRow("cmd with a trailing blank kept") << "C:\\bin\\run.cmd " << QStringList{"C:\\bin\\run.cmd .exe"}
                                                        << "C:\\bin\\run.cmd ";
        QTest::newRow("exe before cmd") << "C:\\bin\\codex" << QStringList{"C:\\bin\\codex.cmd", "C:\\bin\\codex.exe"}
                                        << "C:\\bin\\codex.exe";
        QTest::newRow("cmd before bat") << "C:\\bin\\codex" << QStringList{"C:\\bin\\codex.bat", "C:\\bin\\codex.cmd"}
                                        << "C:\\bin\\codex.cmd";
        QTest::newRow("bat") << "C:\\bin\\codex" << QStringList{"C:\\bin\\codex.bat"} << "C:\\bin\\codex.bat";
        // ".com" is accepted when written out but is not among the endings tried.
        QTest::newRow("com is not tried") << "C:\\bin\\codex" << QStringList{"C:\\bin\\codex.com"} << "C:\\bin\\codex";
        QTest::newRow("nothing exists") << "kimi" << QStringList{} << "kimi";
    }

    void runnablePath()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, files);
        FakeDisk disk{QSet<QString>(files.begin(), files.end()), {}};
        // The "::" is needed here and in the tests below: the slot has the same name and would
        // hide the function.
        QTEST(::runnablePath(path, disk.test()), "expected");
    }

    void npmShimScript_data()
    {
        // Only a script given relative to the shim's own folder counts, and the result is that
        // relative part.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "-" for none
        QTest::newRow("current shim") << shimText << "node_modules\\@openai\\codex\\bin\\codex.js";
        QTest::newRow("tilde shim") << tildeShimText << "node_modules\\@anthropic-ai\\claude-code\\cli.js";
        // The match ignores case, but the path comes back with its own capitals.
        QTest::newRow("capitals") << "\"%~DP0\\NODE_MODULES\\X\\BIN\\X.CJS\" %*" << "NODE_MODULES\\X\\BIN\\X.CJS";
        QTest::newRow("module script") << "\"%dp0%\\lib\\main.mjs\" %*" << "lib\\main.mjs";
        // The match ends at the first script extension, so "a.js.bak\b.js" gives "a.js" and not
        // the longer path.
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
        // "-" keeps "no script found" apart from an empty path that was found.
        QCOMPARE(script.value_or(QStringLiteral("-")), expected);
    }

    // Three outcomes are expected: an .exe or .com starts directly, an npm shim is replaced by
    // node with its script as the leading argument, and any other batch file goes through "cmd.exe
    // /d /c".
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
        // The path has no extension: it is first completed to codex.cmd, whose text then leads to
        // the script. The node.exe in the shim's folder wins over the one on PATH.
        QTest::newRow("shim, node beside it")
            << "C:\\Users\\u\\AppData\\Roaming\\npm\\codex" << "C:\\nodejs"
            << QStringList{shim, codexScript, "C:\\Users\\u\\AppData\\Roaming\\npm\\node.exe", "C:\\nodejs\\node.exe"}
            << shimTexts << "C:\\Users\\u\\AppData\\Roaming\\npm\\node.exe" << QStringList{codexScript};
        // Entries are trimmed and lose their trailing backslashes, and blank ones are skipped.
        // "C:\Empty" has no node.exe, so the next folder gives the result before "C:\Other" is
        // reached.
        QTest::newRow("shim, node on PATH with trailing separators")
            << shim << " ; C:\\Empty ;C:\\Program Files\\nodejs\\\\ ;C:\\Other"
            << QStringList{shim, codexScript, "C:\\Program Files\\nodejs\\node.exe", "C:\\Other\\node.exe"} << shimTexts
            << "C:\\Program Files\\nodejs\\node.exe" << QStringList{codexScript};
        // Without a node.exe on the disk the bare name remains, still with the script as its
        // argument.
        QTest::newRow("shim, node nowhere") << shim << "C:\\Windows" << QStringList{shim, codexScript} << shimTexts << "node"
                                            << QStringList{codexScript};
        // The folder is taken as written and the shim's relative part appended, so both kinds of
        // slash meet in one path.
        QTest::newRow("tilde shim, forward slashes")
            << "C:/npm/claude.cmd" << "" << QStringList{"C:/npm/claude.cmd", "C:/npm/node_modules\\@anthropic-ai\\claude-code\\cli.js"}
            << QVariantMap{{"C:/npm/claude.cmd", tildeShimText}} << "node"
            << QStringList{"C:/npm/node_modules\\@anthropic-ai\\claude-code\\cli.js"};
        // Node could not run a script that isn't there, so the shim itself is started, although
        // node.exe was found.
        QTest::newRow("shim whose script is missing") << shim << "C:\\nodejs" << QStringList{shim, "C:\\nodejs\\node.exe"}
                                                      << shimTexts << "cmd.exe" << QStringList{"/d", "/c", shim};
        // The reader throws for this path; the failure must not escape, and the launch falls back
        // to cmd.exe.
        QTest::newRow("unreadable batch file") << shim << "" << QStringList{shim, codexScript} << QVariantMap{} << "cmd.exe"
                                               << QStringList{"/d", "/c", shim};
        // The text is readable but names no script, and the ending is recognized in capitals too.
        QTest::newRow("plain batch file in capitals")
            << "C:\\Build\\MAKE.BAT" << "" << QStringList{"C:\\Build\\MAKE.BAT"}
            << QVariantMap{{"C:\\Build\\MAKE.BAT", "@echo off\r\nmsbuild %*\r\n"}} << "cmd.exe"
            << QStringList{"/d", "/c", "C:\\Build\\MAKE.BAT"};
        // Windows drops trailing dots and blanks from a name: these are batch files too.
        QTest::newRow("batch file with a trailing dot") << "C:\\x\\agent.bat." << "" << QStringList{"C:\\x\\agent.bat."}
                                                        << QVariantMap{} << "cmd.exe" << QStringList{"/d", "/c", "C:\\x\\agent.bat."};
        QTest::newRow("batch file with trailing blanks and dots")
            << "C:\\x\\agent.CMD . " << "" << QStringList{"C:\\x\\agent.CMD . "} << QVariantMap{} << "cmd.exe"
            << QStringList{"/d", "/c", "C:\\x\\agent.CMD . "};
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

    // A batch file is whoever installed the agent's: whatever stands in its place is not read (logged),
    // holds nothing up, and the file still starts through cmd.exe.
    void batchFileRefusesHostileFiles_data()
    {
        QTest::addColumn<int>("shapeIndex"); // a hostile::Shape
        for (const hostile::Shape kind : hostile::allShapes())
            QTest::newRow(hostile::nameOf(kind)) << int(kind);
    }
    // Uses the real file functions in place of the fake disk, on a worker, so that a read that
    // blocks or runs on shows up as elapsed time.
    void batchFileRefusesHostileFiles()
    {
        QFETCH(int, shapeIndex);
        const auto kind = hostile::Shape(shapeIndex);
        QTemporaryDir folder;
        const QString batch = folder.filePath("agent.cmd");
        const hostile::Planted planted = hostile::plant(kind, batch, files::capOf(files::Cap::manifest));
        // Has to exist before the read, whose warning is looked for below.
        const WarningCapture warnings;
        QElapsedTimer clock;
        clock.start();
        const std::optional<LaunchPair> pair =
            testenv::await(onWorker([batch] { return ::agentLaunch(batch, {}, isExistingFile, readTextFile); }));
        QVERIFY2(clock.elapsed() < 5000, "the read held on");
        QVERIFY(pair);
        QCOMPARE(pair->executable, QStringLiteral("cmd.exe"));
        QCOMPARE(pair->prefix, (QStringList{"/d", "/c", batch}));
        // A growing file is the one shape for which no warning is demanded; the launch through
        // cmd.exe is required for it as well.
        if (kind != hostile::Shape::growing)
            QVERIFY2(WarningCapture::saw("batch file read failed:"), qPrintable(WarningCapture::lines().join('\n')));
    }

    // Rows carry an index into the shared case table, and the case's name becomes the row's name.
    void batchCommandLine_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(batchLineCases().size()); ++i)
            QTest::newRow(batchLineCases()[std::size_t(i)].name) << i;
    }

    // The golden line, and what the batch file receives from it by cmd.exe's rules, split again by
    // CommandLineToArgvW's: the arguments as they were given.
    void batchCommandLine()
    {
        QFETCH(int, index);
        const BatchLineCase &golden = batchLineCases()[std::size_t(index)];
        QStringList arguments;
        for (const std::wstring &argument : golden.arguments)
            arguments << QString::fromStdWString(argument);
        const QString line = ::batchCommandLine(QString::fromStdWString(golden.batchFile), arguments);
        QCOMPARE(line, QString::fromStdWString(golden.line));

        const std::optional<QString> received = cmdReceives(line);
        // The model returns nothing when an operator stands outside quotes, which means part of an
        // argument would run as a command.
        QVERIFY2(received, qPrintable("cmd.exe would run an operator of " + line));
        const std::wstring text = received->toStdWString();
        QStringList split;
        // Cases with a quote go through runtimeSplit, the others through
        // cmdline::splitCommandLine, whose own handling of doubled quotes is pinned in
        // splitCommandLine_data.
        for (const std::wstring &argument : holdsQuote(golden) ? runtimeSplit(text) : cmdline::splitCommandLine(text))
            split << QString::fromStdWString(argument);
        // The batch file is the first word of what arrives, so its path must survive the trip just
        // as the arguments do.
        QCOMPARE(split, QStringList{QString::fromStdWString(golden.batchFile)} + arguments);
    }

    // The model itself: it expands what cmd.exe would and refuses what would run.
    void cmdModel_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("received"); // "-" when an operator runs
        // The outer quotes go, PATH expands, the undefined NOPE keeps its signs and "%cd:~,%"
        // vanishes. What is left ends with the blank that stood before it.
        QTest::newRow("variable") << "/d /c \"x %PATH% %NOPE% %cd:~,%\"" << "x C:\\Windows %NOPE% ";
        // Quotes do not hold back delayed expansion; only "/v:off" in the next row does.
        QTest::newRow("delayed expansion on") << "/d /c \"x \"!PATH!\"\"" << "x \"C:\\Windows\"";
        QTest::newRow("delayed expansion off") << "/d /v:off /c \"x \"!PATH!\"\"" << "x \"!PATH!\"";
        QTest::newRow("operator") << "/d /c \"x a&calc\"" << "-";
        QTest::newRow("escaped operator") << "/d /c \"x a^&b\"" << "x a&b";
        QTest::newRow("operator in quotes") << "/d /c \"x \"a&b\"\"" << "x \"a&b\"";
    }

    void cmdModel()
    {
        QFETCH(QString, line);
        QTEST(cmdReceives(line).value_or(QStringLiteral("-")), "received");
    }

    // The first word follows simpler rules than the rest: backslashes are never escapes in it.
    void splitCommandLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("program in quotes") << "\"C:\\Program Files\\a.exe\" x" << QStringList{"C:\\Program Files\\a.exe", "x"};
        QTest::newRow("program keeps its backslashes") << "C:\\a\\b.exe\\ y" << QStringList{"C:\\a\\b.exe\\", "y"};
        // A run of blanks and tabs is one separator, and a blank at the end adds no empty
        // argument.
        QTest::newRow("blanks and tabs") << "p  a\t\tb " << QStringList{"p", "a", "b"};
        // Before a quote, backslashes count in pairs: two give one backslash and the quote opens a
        // quoted part, three give one backslash and a literal quote.
        QTest::newRow("backslashes before a quote") << "p a\\\\\"b c\" d\\\\\\\"e" << QStringList{"p", "a\\b c", "d\\\"e"};
        QTest::newRow("backslashes elsewhere") << "p a\\\\b\\" << QStringList{"p", "a\\\\b\\"};
        // The doubled quote gives one quote character and ends the quoted part, so the blank after
        // "b" separates. In the last word a quote opens before the blank, and the final pair again
        // gives a quote: "c "" without its outer quotes.
        QTest::newRow("doubled quote in quotes ends them") << "p \"a\"\"b c\" \"\"" << QStringList{"p", "a\"b", "c \""};
        // The first two quotes give a literal one and end the quoted part; the third opens it
        // again, so the blank stays inside the argument.
        QTest::newRow("three quotes in quotes go on") << "p \"a\"\"\"b c\"" << QStringList{"p", "a\"b c"};
        QTest::newRow("escaped quote, then a quote") << "p a\\\"\"b c\"" << QStringList{"p", "a\"b c"};
    }

    void splitCommandLine()
    {
        QFETCH(QString, line);
        QStringList split;
        for (const std::wstring &argument : cmdline::splitCommandLine(line.toStdWString()))
            split << QString::fromStdWString(argument);
        QTEST(split, "arguments");
    }

    // cmd.exe ends a command at a line break, so such an argument cannot be passed on whole; it is
    // refused with an exception instead of being shortened.
    void batchCommandLineRefusesLineBreaks()
    {
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, ::batchCommandLine("C:\\x.cmd", {"one\r\ntwo"}));
    }

    // The input lists one path per line. The first line with a runnable ending wins, trimmed but
    // otherwise unchanged.
    void pickWhere_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected");
        // npm puts an extensionless script for POSIX shells beside the .cmd. It comes first in the
        // list but Windows can't start it.
        QTest::newRow("extensionless first") << "C:\\Users\\u\\AppData\\Roaming\\npm\\codex\r\nC:\\Users\\u\\AppData\\Roaming\\npm\\codex.cmd\r\n"
                                             << "C:\\Users\\u\\AppData\\Roaming\\npm\\codex.cmd";
        QTest::newRow("blanks and capitals") << "\n   \n  C:\\Tools\\Claude.EXE  \nC:\\x\\claude.cmd" << "C:\\Tools\\Claude.EXE";
        QTest::newRow("com") << "C:\\x\\tool.com\n" << "C:\\x\\tool.com";
        QTest::newRow("empty") << "" << "";
        // A .ps1 file does not count as runnable, so the result is empty rather than the first
        // line.
        QTest::newRow("nothing runnable") << "C:\\x\\codex\nC:\\x\\codex.ps1" << "";
    }

    void pickWhere()
    {
        QFETCH(QString, output);
        QTEST(::pickWhere(output), "expected");
    }

    // The same order of endings as the one runnablePath tries.
    void agentNames() { QCOMPARE(::agentNames("kimi"), (QStringList{"kimi.exe", "kimi.cmd", "kimi.bat"})); }

    // Both the shim and the package's script must exist: either may be left over without the
    // other, and then nothing is reported.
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
        // The listed files are just what joining an empty folder would produce, so the row passes
        // only if an empty folder is refused before any lookup.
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
        // Each variable has its own short root, so an expected path shows which variable it came
        // from.
        const QHash<QString, QString> environment{{"LOCALAPPDATA", "C:\\L"},  {"USERPROFILE", "C:\\U"},
                                                  {"CODEX_INSTALL_DIR", "D:\\codex"}, {"APPDATA", "C:\\R"},
                                                  {"ProgramFiles", "C:\\PF"}};
        QStringList listed;
        const FolderLister lister = [&listed](const QString &folder) -> QStringList {
            listed << folder;
            // Of the two packages only the OpenAI.Codex one may yield candidates.
            if (folder == "C:\\L\\Microsoft\\WinGet\\Packages")
                return {"Git.Git_8wekyb3d8bbwe", "OpenAI.Codex_Microsoft.Winget.Source_8wekyb3d8bbwe"};
            // Reached for the ProgramFiles root. The exception must stay inside the generator,
            // which then simply has no packages from there.
            throw std::runtime_error("no such folder");
        };
        // The order is the preference: the explicit install folder, the installer's places, npm,
        // the user's bin folder, then PATH, and WinGet last. PATH entries lose their blanks and
        // quotes, and the empty one between ";;" is skipped.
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
        // Both roots are asked, the one from LOCALAPPDATA first, although the second can't be
        // listed.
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
        // CODEX_HOME takes the place of the ".codex" folder under USERPROFILE, so no user profile
        // is needed.
        QCOMPARE(take(windowsCodexPaths({{"CODEX_HOME", "E:\\ch"}}, "", lister)),
                 (QStringList{"E:\\ch\\packages\\standalone\\current\\bin\\codex.exe",
                              "E:\\ch\\packages\\standalone\\current\\codex.exe"}));
        QVERIFY(!listed);
        // An absent variable yields no candidate at all, rather than a path starting at an empty
        // root.
        QCOMPARE(take(windowsCodexPaths({}, "", lister)), QStringList{});
    }

    void windowsCodexPathsIsLazy()
    {
        bool listed = false;
        const FolderLister lister = [&listed](const QString &) {
            listed = true;
            return QStringList{};
        };
        // The fifth candidate is the last one before the WinGet packages folder would have to be
        // listed; asking for a sixth would call the lister.
        QCOMPARE(take(windowsCodexPaths({{"LOCALAPPDATA", "C:\\L"}}, "C:\\bin", lister), 5),
                 (QStringList{"C:\\L\\Programs\\OpenAI\\Codex\\bin\\codex.exe", "C:\\bin\\codex.exe", "C:\\bin\\codex.cmd",
                              "C:\\bin\\codex.bat", "C:\\L\\Microsoft\\WinGet\\Links\\codex.exe"}));
        QVERIFY(!listed);
    }

    void startAgentRuns()
    {
        // The output shows the argument count, both arguments, the added variable and the working
        // folder. The script then waits for a line, writes to the other stream and exits with 3.
        const QString program = script("echoer", "echo \"$#|$1|$2|$TRELK_TOKEN|$(pwd)\"; read line; echo \"got $line\" >&2; exit 3");
        QTemporaryDir work;
        // The temporary folder may be reached through a symbolic link, while the script may print
        // the resolved path.
        const QString folder = QFileInfo(work.path()).canonicalFilePath();
        // The second argument is full of shell syntax and must arrive as plain text, which shows
        // that no shell interprets the arguments on the way.
        auto process = testenv::await(ChildProcess::start(program, {"a b", "$(echo no) & ;"}, {{"TRELK_TOKEN", "secret-1"}}, folder));
        QVERIFY(process && *process);
        QProcess &child = **process;
        QVERIFY(child.processId() > 0);
        // Created before the input is sent: the script is still waiting in "read" at this point,
        // so its end can't be missed.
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
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(ChildProcess::start(bin.filePath("missing"), {}, {})));
    }

    // Only absolute folders of the PATH the child gets are searched: never the child's working folder
    // (the project) or this program's current folder.
    void programIsNeverTakenFromTheFolders()
    {
        QTemporaryDir project;
        QTemporaryDir tools;
        for (const QString &folder : {project.path(), tools.path()}) {
            QFile file(folder + "/tool");
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each copy prints its own path and leaves a file "ran" beside itself, so a start is
            // noticed even when its output is never seen.
            file.write("#!/bin/sh\necho \"$0\"; touch \"$(dirname \"$0\")/ran\"\n");
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Back to the program's own current folder however the checks end.
        struct RestoreCurrent {
            QString folder = QDir::currentPath();
            ~RestoreCurrent() { QDir::setCurrent(folder); }
        } restore;
        // With the project as the current folder, "./tool" and a "." on PATH would both lead to a
        // real, runnable file.
        QVERIFY(QDir::setCurrent(project.path()));
        // Three relative entries: ".", an empty one, which POSIX reads as the current folder, and
        // "tools".
        const QMap<QString, QString> relativePath{{"PATH", ".::tools"}};
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(ChildProcess::start("./tool", {}, {}, project.path())));
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(ChildProcess::start("tool", {}, relativePath, project.path())));
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(ChildProcess::output("tool", {}, relativePath)));
        // A relative path with a folder in it: from the current folder it leads up and straight
        // back to the project's tool.
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(ChildProcess::output("../" + QFileInfo(project.path()).fileName() + "/tool", {}, {})));
        QVERIFY(!QFile::exists(project.filePath("ran")));

        // The relative entry is skipped without ending the search, and the absolute folder after
        // it is used.
        const auto output = testenv::await(ChildProcess::output("tool", {}, {{"PATH", "relative:" + tools.path()}}));
        QVERIFY(output);
        QCOMPARE(output->out, tools.path() + "/tool\n");
    }

    void runAgentRuns()
    {
        const QString program = script("runner", "echo \"$1 $EXTRA\"; echo \"warn ü\" >&2; exit 7");
        const auto output = testenv::await(ChildProcess::output(program, {"--help"}, {{"EXTRA", "x=1"}}));
        QVERIFY(output);
        // A nonzero exit is a result and not an exception; only a failed start or a timeout
        // throws, as the next test shows.
        QCOMPARE(output->exitCode, 7);
        QCOMPARE(output->out, QStringLiteral("--help x=1\n"));
        // The "ü" checks that the bytes of the error stream are decoded as UTF-8.
        QCOMPARE(output->err, QStringLiteral("warn ü\n"));
    }

    void runAgentLimits()
    {
        // "exec" puts sleep in the shell's place, so ending the child ends the sleeper itself and
        // no grandchild keeps the output pipes open.
        const QString program = script("sleeper", "exec sleep 30");
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(ProcessTimeout, testenv::await(ChildProcess::output(program, {}, {}, 300ms)));
        // Far below the 30 seconds of the sleeper, so the call must have given up at its limit and
        // not waited for the program to end.
        QVERIFY(clock.elapsed() < 10000);
        // A program that can't be started is reported as such, not as a timeout.
        QVERIFY_THROWS_EXCEPTION(ProcessStartError, testenv::await(ChildProcess::output(bin.filePath("missing"), {}, {})));
    }
};

TRELK_TEST_MAIN(TestAgentLaunch)
#include "test_agent_launch.moc"

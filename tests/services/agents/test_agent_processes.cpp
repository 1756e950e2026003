#include "services/agents/child_process.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"

#include "core/json.h"
#include "platform/process_tree.h"
#include "hostile_files.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

QString journal() { return *testenv::await(AgentProcesses::journalPath()); }

void writeRaw(const QByteArray &bytes)
{
    QFile file(journal());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readRaw()
{
    QFile file(journal());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "pid|exe|dir|at" for each record; an "at" written within the test shows as "now".
QStringList records(const QDateTime &since)
{
    QStringList shown;
    const std::optional<Json> parsed = json::parse(readRaw());
    if (!parsed || !parsed->is_array())
        return {QStringLiteral("not an array")};
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    for (const Json &record : *parsed) {
        QString at = json::string(record, "at");
        const QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
        if (stamp.match(at).hasMatch() && when >= since.addMSecs(-1) && when <= QDateTime::currentDateTime())
            at = QStringLiteral("now");
        shown << QStringLiteral("%1|%2|%3|%4")
                     .arg(QString::fromUtf8(json::dump(json::field(record, "pid") ? record["pid"] : Json())),
                          json::string(record, "exe"), json::string(record, "dir"), at);
    }
    return shown;
}

QString sleepProgram();

// The journal as the next start of the program finds it: every record's recorder has ended.
void orphanJournal()
{
    QProcess ended;
    ended.start(sleepProgram(), {QStringLiteral("300")});
    QVERIFY(ended.waitForStarted(10000));
    const qint64 gone = ended.processId();
    ended.kill();
    QVERIFY(ended.waitForFinished(10000));
    std::optional<Json> parsed = json::parse(readRaw());
    QVERIFY(parsed && parsed->is_array());
    for (Json &record : *parsed) {
        QCOMPARE(json::integer(record, "parent"), QCoreApplication::applicationPid());
        record["parent"] = gone;
    }
    writeRaw(json::dump(*parsed));
}


QString sleepProgram() { return QStandardPaths::findExecutable(QStringLiteral("sleep")); }

std::unique_ptr<QProcess> startSleep()
{
    auto process = std::make_unique<QProcess>();
    process->start(sleepProgram(), {QStringLiteral("300")});
    if (!process->waitForStarted(10000))
        qWarning("sleep did not start");
    return process;
}

// A tree of three levels: the top waits; the middle starts a grandchild that ignores SIGTERM and ends at
// once, so the grandchild's parent is gone. Each writes its id into `folder`.
QString treeScript(const QString &folder)
{
    const QString path = folder + "/tree.sh";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n"
               "echo $$ > \"$1/top\"\n"
               "/bin/sh -c 'echo $$ > \"$1/middle\"; (trap \"\" TERM; exec sleep 300) & echo $! > \"$1/grandchild\"' middle \"$1\"\n"
               "exec sleep 300\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

qint64 idIn(const QString &folder, const QString &name)
{
    QFile file(folder + "/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// The tree's ids once the middle has ended (its parent has collected it) and the others run.
QList<qint64> grownTree(const QString &folder)
{
    QList<qint64> ids;
    const bool grown = QTest::qWaitFor([&] {
        ids = {idIn(folder, "top"), idIn(folder, "middle"), idIn(folder, "grandchild")};
        return ids[0] > 0 && ids[1] > 0 && ids[2] > 0 && !QFile::exists(QStringLiteral("/proc/%1").arg(ids[1]))
            && testenv::processRunning(ids[0]) && testenv::processRunning(ids[2]);
    }, 10000);
    return grown ? ids : QList<qint64>{};
}

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 1).simplified().split(' ').value(1).toLongLong();
}

// Whether `root` is the parent or grandparent of the process.
bool descendsFrom(qint64 pid, qint64 root)
{
    const qint64 parent = parentOf(pid);
    return parent == root || (parent > 1 && parentOf(parent) == root);
}

// The kill returns once the process is gone, so its QProcess may have seen the end already.
bool hasEnded(QProcess &process)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
}

bool allGoneWithin(const QList<qint64> &ids, int ms)
{
    return QTest::qWaitFor([&] { return std::none_of(ids.begin(), ids.end(), testenv::processRunning); }, ms);
}

} // namespace

class TestAgentProcesses : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QFile::remove(journal()); }

    void journalPathIsInTheSupportFolder()
    {
        QCOMPARE(journal(), QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                                     + QStringLiteral("/agent-processes.json")));
    }

    // Each row issues all its operations at once; the queue must apply them in order.
    void journalOperations_data()
    {
        QTest::addColumn<QByteArray>("before"); // "-" for no file
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QStringList>("after");

        const QByteArray none = "-";
        const QByteArray old = R"([{"pid":3,"exe":"/bin/a","dir":"/w","at":"2026-01-01T10:00:00.000"}])";
        QTest::newRow("two at once") << none << QStringList{"start 11 /bin/claude /p", "start 12 /bin/codex /q"}
                                     << QStringList{"11|/bin/claude|/p|now", "12|/bin/codex|/q|now"};
        QTest::newRow("same id replaced") << old << QStringList{"start 3 /bin/b /w2"} << QStringList{"3|/bin/b|/w2|now"};
        QTest::newRow("added after the old") << old << QStringList{"start 4 /bin/b /w"}
                                             << QStringList{"3|/bin/a|/w|2026-01-01T10:00:00.000", "4|/bin/b|/w|now"};
        QTest::newRow("exit drops") << none << QStringList{"start 5 /bin/a /w", "start 6 /bin/b /w", "exit 5"}
                                    << QStringList{"6|/bin/b|/w|now"};
        QTest::newRow("start after exit") << none << QStringList{"exit 5", "start 5 /bin/a /w"}
                                          << QStringList{"5|/bin/a|/w|now"};
        QTest::newRow("null") << QByteArray("null") << QStringList{"start 5 /bin/a /w"} << QStringList{"5|/bin/a|/w|now"};
        QTest::newRow("object") << QByteArray(R"({"pid":9,"exe":"/bin/x"})") << QStringList{"start 5 /bin/a /w"}
                                << QStringList{"5|/bin/a|/w|now"};
        QTest::newRow("broken text") << QByteArray("[{\"pid\":9,\"ex") << QStringList{"start 5 /bin/a /w"}
                                     << QStringList{"5|/bin/a|/w|now"};
        QTest::newRow("empty file") << QByteArray() << QStringList{"start 5 /bin/a /w"} << QStringList{"5|/bin/a|/w|now"};
        QTest::newRow("records kept among junk")
            << QByteArray(R"([1,"x",null,{"pid":3,"exe":"/bin/a","dir":"/w","at":"2026-01-01T10:00:00.000"},[2],{"note":1}])")
            << QStringList{"start 4 /bin/b /w"}
            << QStringList{"3|/bin/a|/w|2026-01-01T10:00:00.000", "null|||", "4|/bin/b|/w|now"};
        QTest::newRow("fractional id is its integer part")
            << QByteArray(R"([{"pid":5.9,"exe":"/bin/old","dir":"/w","at":"x"},{"pid":6,"exe":"/bin/c","dir":"/w","at":"y"}])")
            << QStringList{"start 5 /bin/new /w"} << QStringList{"6|/bin/c|/w|y", "5|/bin/new|/w|now"};
        QTest::newRow("exit of a fractional id")
            << QByteArray(R"([{"pid":5.2,"exe":"/bin/old","dir":"/w","at":"x"}])") << QStringList{"exit 5"} << QStringList{};
    }
    void journalOperations()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, operations);
        QFETCH(QStringList, after);
        if (before != "-")
            writeRaw(before);
        const QDateTime since = QDateTime::currentDateTime();

        std::vector<QCoro::Task<void>> issued;
        for (const QString &operation : operations) {
            const QStringList words = operation.split(QLatin1Char(' '));
            if (words[0] == QLatin1String("start"))
                issued.push_back(AgentProcesses::started(words[1].toLongLong(), words[2], words[3]));
            else
                issued.push_back(AgentProcesses::exited(words[1].toLongLong()));
        }
        for (QCoro::Task<void> &task : issued)
            QVERIFY(testenv::awaitVoid(std::move(task)));

        QCOMPARE(records(since), after);
        // Written compactly, the keys in their order.
        QVERIFY2(readRaw() == "[]" || readRaw().startsWith(R"([{"pid":)"), readRaw().constData());
        QVERIFY(!readRaw().contains('\n'));
    }

    // A journal that `exited` has nothing to remove from is left exactly as it was, readable or not.
    void exitOfAnUnknownIdLeavesTheFileAlone_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("other ids") << QByteArray("[ {\"pid\": 7, \"exe\": \"x\"} ]\n");
        QTest::newRow("broken") << QByteArray("[{\"pid\": 8");
        QTest::newRow("not an array") << QByteArray("{\"pid\": 8}");
    }
    void exitOfAnUnknownIdLeavesTheFileAlone()
    {
        QFETCH(QByteArray, before);
        writeRaw(before);
        QVERIFY(testenv::awaitVoid(AgentProcesses::exited(8)));
        QCOMPARE(readRaw(), before);
    }

    // The journal is the program's own: a link planted in place of the file or of its folder is never
    // written through, and whatever it points at stays as it was.
    void journalNeverWritesThroughALink_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a link in place of the journal") << false;
        QTest::newRow("a link in place of its folder") << true;
    }
    void journalNeverWritesThroughALink()
    {
        QFETCH(bool, folder);
        const QString path = journal();
        const QString support = QFileInfo(path).absolutePath();
        const QString kept = support + QStringLiteral(".kept");
        QString outside;
        if (folder) {
            QDir(kept).removeRecursively();
            QVERIFY(QDir().rename(support, kept));
            outside = hostile::plantFolderLink(support);
        } else {
            hostile::plant(hostile::Shape::linkOutside, path, 0);
            outside = hostile::outsideTarget(support);
        }
        const QDateTime since = QDateTime::currentDateTime();
        QVERIFY(testenv::awaitVoid(AgentProcesses::started(41, QStringLiteral("/bin/a"), QStringLiteral("/w"))));
        if (folder) {
            QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
            QVERIFY(QFile::remove(support));
            QVERIFY(QDir().rename(kept, support));
        } else {
            QFile target(outside);
            QVERIFY(target.open(QIODevice::ReadOnly));
            QCOMPARE(target.readAll(), QByteArray("outside the folder\n"));
            // The link was replaced by the journal itself.
            QVERIFY(!QFileInfo(path).isSymLink());
            QCOMPARE(records(since), QStringList{"41|/bin/a|/w|now"});
        }
    }

    void exitWithoutJournalWritesNothing()
    {
        QVERIFY(testenv::awaitVoid(AgentProcesses::exited(8)));
        QVERIFY(!QFile::exists(journal()));
    }

    // Records of ended processes, unusable records and junk: nothing to kill, and the journal is emptied.
    void reapingWithoutLiveOrphansEmptiesTheJournal()
    {
        std::unique_ptr<QProcess> ended = startSleep();
        const qint64 endedPid = ended->processId();
        ended->kill();
        QVERIFY(ended->waitForFinished(10000));
        writeRaw(QStringLiteral(R"([{"pid":%1,"exe":"%2","dir":"/w"},{"pid":0,"exe":"/bin/sh"},{"pid":-4,"exe":"/bin/sh"},)"
                                R"({"pid":%3,"exe":""},{"pid":%3},{"exe":"/bin/sh"},"junk"])")
                     .arg(endedPid)
                     .arg(sleepProgram())
                     .arg(QCoreApplication::applicationPid())
                     .toUtf8());
        QCOMPARE(testenv::await(AgentProcesses::reapOrphans()), std::optional<int>(0));
        QCOMPARE(readRaw(), QByteArray("[]"));

        QFile::remove(journal());
        QCOMPARE(testenv::await(AgentProcesses::reapOrphans()), std::optional<int>(0));
        QCOMPARE(readRaw(), QByteArray("[]"));
    }

    // Only this program's orphans are reaped: the process started no later than its record, the copy
    // that recorded it is gone, and it runs the recorded command line whole. Processes here are started
    // outside the launcher, as unrelated ones would be.
    void reapingKillsOnlyThisProgramsOrphans_data()
    {
        QTest::addColumn<QString>("record"); // with {pid}, {cmd}, {parent}, {at} and {exe} filled in
        QTest::addColumn<QString>("recorder"); // "gone" or "running"
        QTest::addColumn<int>("recordAgeSecs"); // how long before now the record was written
        QTest::addColumn<bool>("reaped");
        QTest::addColumn<bool>("recordKept");
        const QString whole = QStringLiteral(R"({"pid":{pid},"exe":"{exe}","dir":"/w","at":"{at}","parent":{parent},"cmd":"{cmd}"})");
        QTest::newRow("orphan") << whole << "gone" << 0 << true << false;
        QTest::newRow("pid taken by a process started after the record")
            << whole << "gone" << 3600 << false << false;
        QTest::newRow("its recorder still runs") << whole << "running" << 0 << false << true;
        QTest::newRow("another command line with the same program")
            << QStringLiteral(R"({"pid":{pid},"exe":"{exe}","dir":"/w","at":"{at}","parent":{parent},"cmd":"{cmd} 0"})") << "gone" << 0
            << false << false;
        QTest::newRow("program is the root folder")
            << QStringLiteral(R"({"pid":{pid},"exe":"/","dir":"/w","at":"{at}","parent":{parent}})") << "gone" << 0 << false << false;
        QTest::newRow("an old record without recorder or command line")
            << QStringLiteral(R"({"pid":{pid},"exe":"{exe}","dir":"/w","at":"{at}"})") << "gone" << 0 << false << false;
    }
    void reapingKillsOnlyThisProgramsOrphans()
    {
        QFETCH(QString, record);
        QFETCH(QString, recorder);
        QFETCH(int, recordAgeSecs);
        QFETCH(bool, reaped);
        QFETCH(bool, recordKept);
        std::unique_ptr<QProcess> live = startSleep();
        std::unique_ptr<QProcess> running = startSleep();
        std::unique_ptr<QProcess> ended = startSleep();
        const qint64 gonePid = ended->processId();
        ended->kill();
        QVERIFY(ended->waitForFinished(10000));
        // Written after both processes started, unless the row dates it back.
        const QString at = QDateTime::currentDateTime().addSecs(-recordAgeSecs).toString(Qt::ISODateWithMs);
        const QString written =
            QString(record)
                .replace("{pid}", QString::number(live->processId()))
                .replace("{cmd}", sleepProgram() + QStringLiteral(" 300"))
                .replace("{parent}", QString::number(recorder == "gone" ? gonePid : running->processId()))
                .replace("{at}", at)
                .replace("{exe}", sleepProgram());
        writeRaw("[" + written.toUtf8() + "]");

        QCOMPARE(testenv::await(AgentProcesses::reapOrphans()), std::optional<int>(reaped ? 1 : 0));
        if (reaped)
            QVERIFY(hasEnded(*live));
        else
            QCOMPARE(live->state(), QProcess::Running);
        QCOMPARE(running->state(), QProcess::Running);
        QCOMPARE(readRaw(), recordKept ? QByteArray("[" + written.toUtf8() + "]") : QByteArray("[]"));
        for (QProcess *process : {live.get(), running.get()}) {
            process->kill();
            process->waitForFinished(10000);
        }
    }

    // What `started` records is what the reaping of a later start recognises, once its recorder is gone.
    void startedRecordsWhatReapingNeeds()
    {
        std::unique_ptr<QProcess> orphan = startSleep();
        QVERIFY(testenv::awaitVoid(AgentProcesses::started(orphan->processId(), sleepProgram(), QStringLiteral("/w"))));
        // While this program runs, its own processes are not orphans.
        QCOMPARE(testenv::await(AgentProcesses::reapOrphans()), std::optional<int>(0));
        QCOMPARE(orphan->state(), QProcess::Running);
        orphanJournal();
        QCOMPARE(testenv::await(AgentProcesses::reapOrphans()), std::optional<int>(1));
        QVERIFY(hasEnded(*orphan));
        QCOMPARE(readRaw(), QByteArray("[]"));
    }

    void agentsInTheFolder()
    {
        std::unique_ptr<QProcess> here = startSleep();
        std::unique_ptr<QProcess> mine = startSleep();
        std::unique_ptr<QProcess> elsewhere = startSleep();
        const QString sleep = sleepProgram();
        QVERIFY(testenv::awaitVoid(AgentProcesses::started(here->processId(), sleep, QStringLiteral("/work/p/"))));
        QVERIFY(testenv::awaitVoid(AgentProcesses::started(mine->processId(), sleep, QStringLiteral("/work/p"))));
        QVERIFY(testenv::awaitVoid(AgentProcesses::started(elsewhere->processId(), sleep, QStringLiteral("/work/p2"))));
        QVERIFY(testenv::awaitVoid(AgentProcesses::started(QCoreApplication::applicationPid(), QStringLiteral("/opt/agent"),
                                                           QStringLiteral("/work/p"))));

        QCOMPARE(*testenv::await(AgentProcesses::agentsIn(QStringLiteral("/work/p\\"), {mine->processId()})),
                 QList<qint64>{here->processId()});
        QCOMPARE(*testenv::await(AgentProcesses::agentsIn(QStringLiteral("/work/p"), {})),
                 (QList<qint64>{here->processId(), mine->processId()}));
        QCOMPARE(*testenv::await(AgentProcesses::agentsIn(QStringLiteral("/work"), {})), QList<qint64>{});
        for (QProcess *process : {here.get(), mine.get(), elsewhere.get()}) {
            process->kill();
            process->waitForFinished(10000);
        }
    }

    // The process, its child and its grandchild all end; the grandchild's id comes from the shell.
    void killTreeEndsEveryDescendant()
    {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $!; (sleep 300 & echo $!; wait) & wait")});
        QVERIFY(shell.waitForStarted(10000));
        QByteArray out;
        QVERIFY(QTest::qWaitFor([&] {
            out += shell.readAllStandardOutput();
            return out.count('\n') == 2;
        }, 10000));
        const QList<QByteArray> lines = out.trimmed().split('\n');
        const qint64 child = lines[0].toLongLong();
        const qint64 grandchild = lines[1].toLongLong();
        QVERIFY(testenv::processRunning(child));
        QVERIFY(testenv::processRunning(grandchild));

        QVERIFY(testenv::awaitVoid(killTree(shell.processId())));
        QVERIFY(hasEnded(shell));
        QVERIFY(QTest::qWaitFor([&] { return !testenv::processRunning(child) && !testenv::processRunning(grandchild); }, 10000));
        QVERIFY(testenv::processRunning(QCoreApplication::applicationPid()));

        // Ended already: no error, nothing else touched.
        QVERIFY(testenv::awaitVoid(killTree(shell.processId())));
    }

    // An id without a tree this copy knows (its process object is gone, or an earlier copy started it)
    // is stopped only while a tree's root holds it: ids come round again within seconds, and a stranger
    // that got one is left alone. Here a shell of the test starts the process in a session of its own.
    void killTreeOfAKeptIdSparesAStranger_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("ends");
        QTest::newRow("a stranger leading its own session") << "" << false;
        QTest::newRow("the root of an earlier copy's tree") << "TRELK_PROCESS_TREE=earlier" << true;
    }
    void killTreeOfAKeptIdSparesAStranger()
    {
        QFETCH(QString, environment);
        QFETCH(bool, ends);
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("setsid env %1 sleep 300 & echo $!; wait").arg(environment)});
        QVERIFY(shell.waitForStarted(10000));
        QByteArray out;
        QVERIFY(QTest::qWaitFor([&] {
            out += shell.readAllStandardOutput();
            return out.contains('\n');
        }, 10000));
        const qint64 held = out.trimmed().toLongLong();
        QVERIFY(QTest::qWaitFor([&] { return testenv::processRunning(held) && processCommandLine(held).startsWith(QStringLiteral("sleep")); }, 10000));

        QVERIFY(testenv::awaitVoid(killTree(held)));
        QCOMPARE(!testenv::processRunning(held), ends);
        QVERIFY(testenv::processRunning(QCoreApplication::applicationPid()));
        // The test's own shell is its child: its tree, the process too, ends.
        QVERIFY(testenv::awaitVoid(killTree(shell.processId())));
        QVERIFY(QTest::qWaitFor([&] { return !testenv::processRunning(held); }, 10000));
    }

    // A descendant whose parent already ended is in the tree all the same, and SIGTERM does not save it;
    // the kill returns once the processes are gone.
    void killTreeEndsOrphanedDescendants()
    {
        QTemporaryDir folder;
        auto started = testenv::await(ChildProcess::start(treeScript(folder.path()), {folder.path()}, {}));
        QVERIFY(started && *started);
        const QList<qint64> tree = grownTree(folder.path());
        QVERIFY(!tree.isEmpty());
        QCOMPARE(tree[0], (*started)->processId());

        QElapsedTimer clock;
        clock.start();
        QVERIFY(testenv::awaitVoid(killTree(tree[0])));
        QVERIFY(std::none_of(tree.begin(), tree.end(), testenv::processRunning));
        QVERIFY(clock.elapsed() < stallBound(2000));
        QVERIFY(testenv::processRunning(QCoreApplication::applicationPid()));
        QVERIFY(hasEnded(**started));
    }

    // Trees whose members are not all below a live root: a grandchild that left the group with setsid
    // after its parent ended, and a root that ended while its group runs on. The kill finds them all
    // and returns only once they are gone.
    void killTreeEndsMembersBeyondTheRoot_data()
    {
        QTest::addColumn<QByteArray>("script"); // $1 is the folder the ids go to
        // The id files of the members; each but "top" must have lost its parent first.
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<bool>("rootEnds");
        QTest::newRow("double fork with setsid")
            << QByteArray("echo $$ > \"$1/top\"\n"
                          "( setsid sh -c 'echo $$ > \"$1/escaped\"; exec sleep 300' sh \"$1\" & )\n"
                          "exec sleep 300\n")
            << QStringList{"top", "escaped"} << false;
        QTest::newRow("root ends, its group runs")
            << QByteArray("echo $$ > \"$1/top\"\nsleep 300 &\necho $! > \"$1/child\"\n(trap '' TERM; exec sleep 300) &\n"
                          "echo $! > \"$1/other\"\nexit 0\n")
            << QStringList{"child", "other"} << true;
    }
    void killTreeEndsMembersBeyondTheRoot()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, members);
        QFETCH(bool, rootEnds);
        QTemporaryDir folder;
        const QString path = folder.filePath("tree.sh");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        auto started = testenv::await(ChildProcess::start(path, {folder.path()}, {}));
        QVERIFY(started && *started);
        // The root's own word for its id: a QProcess that has ended says 0.
        QVERIFY(QTest::qWaitFor([&] { return idIn(folder.path(), "top") > 0; }, 10000));
        const qint64 root = idIn(folder.path(), "top");
        QList<qint64> ids;
        QVERIFY(QTest::qWaitFor([&] {
            ids.clear();
            for (const QString &member : members)
                ids << idIn(folder.path(), member);
            for (int i = 0; i < ids.size(); ++i)
                if (ids[i] <= 0 || !testenv::processRunning(ids[i]) || (members[i] != "top" && descendsFrom(ids[i], root)))
                    return false;
            return true;
        }, 10000));
        if (rootEnds) {
            QVERIFY(hasEnded(**started));
            QCOMPARE((*started)->processId(), 0);
        }
        // The id kept from the start names the tree, also once the root has ended.
        QCOMPARE(startedProcessId(**started), root);
        QVERIFY(processTreeRuns(root));

        QVERIFY(testenv::awaitVoid(killTree(startedProcessId(**started))));
        QVERIFY(!processTreeRuns(root));
        for (const qint64 id : std::as_const(ids))
            QVERIFY2(!testenv::processRunning(id), qPrintable(QString::number(id)));
        QVERIFY(testenv::processRunning(QCoreApplication::applicationPid()));
    }

    // Descendants that lost their parent come to this program; when they end on their own, with no tree
    // stop under way, they are collected all the same and leave no zombie behind.
    void endedOrphansAreCollected()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("tree.sh");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One orphan stays in the root's session, one leaves it; both end once "go" exists.
        file.write("#!/bin/sh\n"
                   "( sh -c 'echo $$ > \"$1/stays\"; while [ ! -e \"$1/go\" ]; do sleep 0.05; done' sh \"$1\" & )\n"
                   "( setsid sh -c 'echo $$ > \"$1/escaped\"; while [ ! -e \"$1/go\" ]; do sleep 0.05; done' sh \"$1\" & )\n"
                   "exit 0\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        auto started = testenv::await(ChildProcess::start(path, {folder.path()}, {}));
        QVERIFY(started && *started);
        QVERIFY(hasEnded(**started));
        QList<qint64> orphans;
        QVERIFY(QTest::qWaitFor([&] {
            orphans = {idIn(folder.path(), "stays"), idIn(folder.path(), "escaped")};
            return orphans[0] > 0 && orphans[1] > 0 && parentOf(orphans[0]) == QCoreApplication::applicationPid()
                && parentOf(orphans[1]) == QCoreApplication::applicationPid();
        }, 10000));

        QFile go(folder.filePath("go"));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        for (const qint64 orphan : std::as_const(orphans))
            QVERIFY2(QTest::qWaitFor([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(orphan)); }, 10000),
                     qPrintable(QStringLiteral("%1 was left a zombie").arg(orphan)));
    }

    void runAgentTimeOutEndsTheTree()
    {
        QTemporaryDir folder;
        const QString script = treeScript(folder.path());
        QVERIFY_THROWS_EXCEPTION(ProcessTimeout, testenv::await(ChildProcess::output(script, {folder.path()}, {}, 1500ms)));
        const QList<qint64> tree{idIn(folder.path(), "top"), idIn(folder.path(), "grandchild")};
        QVERIFY(tree[0] > 0 && tree[1] > 0);
        QVERIFY(allGoneWithin(tree, 2000));
    }

    // An agent that is a script runs as its interpreter with the script as the first argument; its
    // leftover is still recognised by the recorded program.
    void reapOrphansRecognisesScriptAgents()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("node is not installed");
        QTemporaryDir folder;
        const QString script = folder.filePath("cli.js");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("setInterval(() => {}, 1000);\n");
        file.close();
        QProcess leftover;
        leftover.start(node, {script});
        QVERIFY(leftover.waitForStarted(10000));
        QVERIFY(testenv::awaitVoid(AgentProcesses::started(leftover.processId(), script, folder.path())));
        orphanJournal();

        QCOMPARE(*testenv::await(AgentProcesses::reapOrphans()), 1);
        QVERIFY(hasEnded(leftover));
        QCOMPARE(readRaw(), QByteArray("[]"));
    }
};

TRELK_TEST_MAIN(TestAgentProcesses)
#include "test_agent_processes.moc"

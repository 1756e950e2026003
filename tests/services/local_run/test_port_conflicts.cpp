/*
 * Checks how port holders, busy ports in logs and compose containers are worked out from command
 * output. A fake docker picks its reply by its first argument, so one test can give "ps", "rm" and
 * "stop" different results through answer(), and calls() returns the recorded arguments. A second
 * fake lists reserved port ranges and is plugged in through useExcludedPortsCommand(). init()
 * removes replies and log before each test function and data row, and removeAndStop() also calls
 * it by hand to start a new stretch of the log.
 */
#include "core/app_settings.h"
#include "services/agents/shell_env.h"
#include "services/local_run/port_conflicts.h"
#include "services/express/express_ports.h"

#include "test_env.h"
#include "test_files.h"

#include <QFile>

// Lets the enum be used as a test data column; it has to stand outside any namespace and before
// the first use.
Q_DECLARE_METATYPE(HolderKind)

namespace {

using testfiles::writeFile;

// One row of docker's listing. The fields must follow the order of PortConflicts::listingFormat();
// a shorter list leaves the last fields out.
QString line(const QStringList &fields) { return fields.join(QLatin1Char('\t')); }

} // namespace

// Port holders, log patterns, compose containers of a folder and their revision, with a fake docker that
// answers each sub-command from its own file and records its arguments, and a stand-in netsh.
class TestPortConflicts : public QObject {
    Q_OBJECT

    QTemporaryDir bin;
    // PATH before the fakes were added, for cleanupTestCase().
    QByteArray savedPath;

    // The command is docker's first argument: answer("ps", ...) writes docker.ps.out and
    // docker.ps.code, which leaves the replies of other sub-commands as they were.
    void answer(const QString &command, const QString &out, int code = 0)
    {
        writeFile(bin.filePath(QStringLiteral("docker.%1.out").arg(command)), out.toUtf8());
        writeFile(bin.filePath(QStringLiteral("docker.%1.code").arg(command)), QByteArray::number(code));
    }

    QStringList calls()
    {
        QFile file(bin.filePath(QStringLiteral("docker.calls")));
        // No log file means docker was not called since the last init(), which tests compare with
        // an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void fake(const QString &name, const QByteArray &body)
    {
        // The body can rely on $d, the folder that holds the answers and the log.
        writeFile(bin.filePath(name), "#!/bin/sh\nd='" + bin.path().toUtf8() + "'\n" + body);
        QFile(bin.filePath(name)).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::await(AppSettings::init());
        // The arguments joined by "|" (tabs of the template become "\t"); the answer of the first argument.
        fake(QStringLiteral("docker"),
             "(IFS='|'; printf '%s\\n' \"$*\") | sed 's/\\t/\\\\t/g' >> \"$d/docker.calls\"\n"
             "[ -f \"$d/docker.$1.out\" ] && cat \"$d/docker.$1.out\"\n"
             "exit $(cat \"$d/docker.$1.code\" 2>/dev/null || echo 0)\n");
        // Imitates the table with its CRLF line ends, header, footer and a starred row. It
        // reserves 5357 alone and 50000 to 50002, the range whoHolds_data() and freePort() rely
        // on.
        fake(QStringLiteral("netsh"),
             "printf 'Protocol tcp Port Exclusion Ranges\\r\\n\\r\\nStart Port    End Port\\r\\n----------    --------\\r\\n"
             "      5357        5357\\r\\n     50000       50002     *\\r\\n\\r\\n* - Administered port exclusions.\\r\\n'\n");
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
        testenv::await(ShellEnv::refresh());
        // The replacement is given by full path and with an empty argument list, so the reserved
        // ports are the same on any system.
        useExcludedPortsCommand(ExcludedPortsCommand{bin.filePath(QStringLiteral("netsh")), {}});
    }

    void init()
    {
        // The pattern needs the dot, so the fake "docker" itself is kept.
        for (const QString &file : QDir(bin.path()).entryList({QStringLiteral("docker.*")}))
            QFile::remove(bin.filePath(file));
    }

    void cleanupTestCase()
    {
        useExcludedPortsCommand(std::nullopt);
        qputenv("PATH", savedPath);
        testenv::await(ShellEnv::refresh());
    }

    void whoHolds_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<HolderKind>("kind");
        QTest::addColumn<QStringList>("containers");
        QTest::addColumn<QString>("project");
        // The working folder ends with a slash here and not in the next container, so the two also
        // test how folders are compared.
        const QString web = line({"a1", "shop-web-1", "shop", "C:/work/shop/", "C:/work/shop/compose.yml", "running", "", "web", "h"});
        const QString db = line({"b2", "shop-db-1", "shop", "C:/work/shop", "", "running", "", "db", ""});
        // The port lies between 50000 and 50002. The listing would name a container, but the
        // reserved range is checked first and wins.
        QTest::newRow("reserved by Windows, no docker call") << 50001 << web << 0 << "C:/work/shop" << HolderKind::windowsReserved
                                                             << QStringList{} << "";
        // A trailing forward slash is ignored, so both containers belong to the given folder;
        // their names keep the order of the listing.
        QTest::newRow("same folder, extra forward slash") << 8080 << web + "\n" + db + "\n" << 0 << "C:/work/shop"
                                                          << HolderKind::sameProject << QStringList{"shop-web-1", "shop-db-1"} << "shop";
        // This comparison is stricter than the one in sameCompose(): a trailing backslash or
        // another letter case makes it a different folder, and the holder is then a plain docker
        // container.
        QTest::newRow("trailing backslash is another folder") << 8080 << web << 0 << "C:/work/shop\\" << HolderKind::docker
                                                              << QStringList{"shop-web-1"} << "shop";
        QTest::newRow("letter case is another folder") << 8080 << web << 0 << "c:/work/shop" << HolderKind::docker
                                                       << QStringList{"shop-web-1"} << "shop";
        // Only two fields are given and the rest count as empty. An empty folder on both sides
        // must not pass for the same project.
        QTest::newRow("no project folder given") << 8080 << line({"c3", "pg"}) << 0 << "" << HolderKind::docker << QStringList{"pg"} << "";
        QTest::newRow("nobody") << 8080 << "\n  \n" << 0 << "C:/work/shop" << HolderKind::unknown << QStringList{} << "";
        // The listing is complete, but with a failing exit code it must not be used.
        QTest::newRow("docker fails") << 8080 << web << 1 << "C:/work/shop" << HolderKind::unknown << QStringList{} << "";
    }

    void whoHolds()
    {
        QFETCH(int, port);
        QFETCH(QString, listing);
        QFETCH(int, code);
        QFETCH(QString, dir);
        QFETCH(QStringList, containers);
        QFETCH(QString, project);
        QFETCH(HolderKind, kind);
        answer(QStringLiteral("ps"), listing, code);
        const auto holder = testenv::await(PortConflicts::whoHolds(port, dir));
        QVERIFY(holder);
        QCOMPARE(*holder, (PortHolder{port, kind, containers, project}));
        // A reserved port must be settled without starting docker; otherwise exactly one query is
        // expected. The fake logs the template's tabs as "\t", so the expected text is converted
        // in the same way.
        if (kind == HolderKind::windowsReserved)
            QCOMPARE(calls(), QStringList{});
        else
            QCOMPARE(calls(), QStringList{QStringLiteral("ps|--format|%1|--filter|publish=%2")
                                              .arg(PortConflicts::listingFormat().replace(QLatin1Char('\t'), QStringLiteral("\\t")))
                                              .arg(port)});
    }

    void whoHoldsWithoutDocker()
    {
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDockerPath(QStringLiteral("/nonexistent/docker"))));
        const auto holder = testenv::await(PortConflicts::whoHolds(8080, QStringLiteral("/p")));
        // Put back before the check, because a failing QCOMPARE leaves the function at once and
        // later tests would run without docker.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setDockerPath(QString())));
        QCOMPARE(holder->kind, HolderKind::unknown);
    }

    // The trailing underscore is there because "template" is a C++ keyword. The order of these
    // nine fields is the contract between the query, the parser and line() above.
    void template_()
    {
        QCOMPARE(PortConflicts::listingFormat(),
                 QStringLiteral("{{.ID}}\t{{.Names}}\t{{.Label \"com.docker.compose.project\"}}\t"
                                "{{.Label \"com.docker.compose.project.working_dir\"}}\t"
                                "{{.Label \"com.docker.compose.project.config_files\"}}\t{{.State}}\t"
                                "{{.Label \"io.trelk.commit\"}}\t{{.Label \"com.docker.compose.service\"}}\t"
                                "{{.Label \"com.docker.compose.config-hash\"}}"));
    }

    void busyPorts_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QList<int>>("ports");
        // Ports are ordered by the pattern that found them and not by their place in the log, so
        // 5432 precedes 3000. The repeated line adds its port only once.
        QTest::newRow("docker then node, pattern order")
            << "Error: listen EADDRINUSE: address already in use :::3000\n"
               "Bind for 0.0.0.0:5432 failed: port is already allocated\nBind for 0.0.0.0:5432 failed: port is already allocated"
            << QList<int>{5432, 3000};
        QTest::newRow("zero is ignored") << "Bind for 0.0.0.0:0 failed: port is already allocated" << QList<int>{};
        QTest::newRow("EACCES in any case") << "LISTEN EACCES: permission denied 0.0.0.0:80" << QList<int>{80};
        // Unlike the EACCES row, this wording is matched with its letter case.
        QTest::newRow("capital ADDRESS is not pattern 7") << "ADDRESS ALREADY IN USE on port 80" << QList<int>{};
        // 9000 is last in the log but second in the result, since an earlier pattern finds it.
        QTest::newRow("go, python, rails, vite")
            << "listen tcp4 0.0.0.0:8000: bind: address already in use\n"
               "error while attempting to bind on address ('127.0.0.1', 8001): address in use\n"
               "Address already in use - bind(2) for \"0.0.0.0\" port 8002\nPort 5173 is already in use\n"
               "127.0.0.1:9000: bind: address already in use"
            << QList<int>{8000, 9000, 8001, 8002, 5173}; // the Go line also matches pattern 2
    }

    void busyPorts()
    {
        QFETCH(QString, log);
        QTEST(PortConflicts::busyPorts(log), "ports");
    }

    void sameCompose()
    {
        // Containers 1 and 4 share a folder but not a file, 2 sits in a subfolder with two files,
        // and 3 has a POSIX path.
        const QList<ComposeContainer> all{
            {"1", "a", "p", "C:\\Work\\Shop\\", "C:\\Work\\Shop\\compose.yml", true, "", "web", "h"},
            {"2", "b", "p", "c:/work/shop/deploy", "c:/work/shop/deploy/compose.yml,c:/work/shop/deploy/extra.yml", true, "", "db", "h"},
            {"3", "c", "q", "/home/u/other", "/home/u/other/compose.yml", true, "", "web", "h"},
            {"4", "d", "p", "C:/work/shop", "C:/work/shop/compose.override.yml", true, "", "web", "h"},
        };
        const auto ids = [](const QList<ComposeContainer> &list) {
            QStringList out;
            for (const ComposeContainer &container : list)
                out << container.id;
            return out;
        };
        // Without a compose file the working folder decides. Slash direction, letter case and a
        // trailing slash make no difference for paths with a drive letter.
        QCOMPARE(ids(PortConflicts::sameCompose(all, QStringLiteral("c:/work/shop"), {})), (QStringList{"1", "4"}));
        // With a file given the container must have been started from it, which rules out 4.
        QCOMPARE(ids(PortConflicts::sameCompose(all, QStringLiteral("C:/WORK/SHOP/"), QStringLiteral("./compose.yml"))), QStringList{"1"});
        // Container 2 matches through its file, although its working folder is the subfolder and
        // not the folder asked for.
        QCOMPARE(ids(PortConflicts::sameCompose(all, QStringLiteral("C:\\work\\shop"), QStringLiteral("deploy\\compose.yml"))), QStringList{"2"});
        // The path would lead to container 1's file, but one that climbs out of the given folder
        // matches nothing.
        QCOMPARE(ids(PortConflicts::sameCompose(all, QStringLiteral("C:/work/shop/deploy"), QStringLiteral("../compose.yml"))), QStringList{});
        QCOMPARE(ids(PortConflicts::sameCompose(all, QStringLiteral("/home/u/other/"), QStringLiteral("compose.yml"))), QStringList{"3"});
        // POSIX paths keep their letter case, so "/home/U" is another folder.
        QCOMPARE(ids(PortConflicts::sameCompose(all, QStringLiteral("/home/U/other"), {})), QStringList{});
    }

    void runningAndLeftovers()
    {
        const QString dir = QStringLiteral("/srv/shop");
        answer(QStringLiteral("ps"), line({"1", "a", "live", dir, dir + "/compose.yml", "running"}) + "\n"
                                         + line({"2", "b", "live", dir, dir + "/compose.yml", "exited"}) + "\n"
                                         + line({"3", "c", "old", dir, dir + "/compose.yml", "exited"}) + "\n"
                                         + line({"4", "d", "alien", "/srv/x", "/srv/x/compose.yml", "exited"}) + "\n");
        // "old" has only stopped containers. "live" is no leftover because one of its containers
        // still runs, and "alien" belongs to another folder.
        QCOMPARE(*testenv::await(PortConflicts::leftoverProjects(dir, QStringLiteral("compose.yml"))), QSet<QString>{"old"});
        const auto running = testenv::await(PortConflicts::runningIn(dir, {}));
        QCOMPARE(running->size(), 4 - 1); // the listing decides what runs; the folder filter keeps three
        // The filter asks only for the presence of the label; comparing folders is left to the
        // program.
        QCOMPARE(calls().first(), QStringLiteral("ps|-a|--format|%1|--filter|label=com.docker.compose.project.working_dir")
                                      .arg(PortConflicts::listingFormat().replace(QLatin1Char('\t'), QStringLiteral("\\t"))));
        // A failing docker gives empty results, not an error.
        answer(QStringLiteral("ps"), {}, 1);
        QCOMPARE(testenv::await(PortConflicts::runningIn(dir, {}))->size(), 0);
        QCOMPARE(testenv::await(PortConflicts::leftoverProjects(dir, {}))->size(), 0);
    }

    void matchesRevision_data()
    {
        QTest::addColumn<QString>("hashOutput");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("dbHash");
        QTest::addColumn<QString>("dbProject");
        QTest::addColumn<bool>("matches");
        // Blanks around the two words do not matter, and a line with more than two words is
        // ignored.
        QTest::newRow("every service and hash") << "web hw\n db  hd \nnoise line here\n" << 0 << "hd" << "p" << true;
        // The match works in both directions: a configured service needs a container, and, as the
        // next row shows, a container needs a hash.
        QTest::newRow("a service without container") << "web hw\ndb hd\ncache hc" << 0 << "hd" << "p" << false;
        QTest::newRow("a container without hash") << "web hw\ndb hd" << 0 << "" << "p" << false;
        QTest::newRow("another compose project") << "web hw\ndb hd" << 0 << "hd" << "q" << false;
        QTest::newRow("hash differs") << "web hw\ndb hx" << 0 << "hd" << "p" << false;
        QTest::newRow("config fails") << "web hw\ndb hd" << 1 << "hd" << "p" << false;
        // No line has the form "service hash". An empty set of services must count as no match, or
        // it would agree with any containers.
        QTest::newRow("nothing recorded") << "oops" << 0 << "hd" << "p" << false;
    }

    void matchesRevision()
    {
        QFETCH(QString, hashOutput);
        QFETCH(int, code);
        QFETCH(QString, dbHash);
        QFETCH(QString, dbProject);
        answer(QStringLiteral("compose"), hashOutput, code);
        // The first container lists two config files separated by a comma; they become two -f
        // arguments in the same order.
        const QList<ComposeContainer> containers{
            {"1", "web", "p", "/srv/shop", "/srv/shop/compose.yml,/srv/shop/run.yml", true, "abc", "web", "hw"},
            {"2", "db", dbProject, "/srv/shop", "/srv/shop/compose.yml", true, "abc", "db", dbHash}};
        QTEST(*testenv::await(PortConflicts::matchesRevision(containers, QStringLiteral("abc"))), "matches");
        // Compared before the further calls below add to the log. The row with two different
        // projects is left out, as one command cannot describe both.
        if (dbProject == QLatin1String("p"))
            QCOMPARE(calls(), QStringList{"compose|--project-directory|/srv/shop|-p|p|-f|/srv/shop/compose.yml|-f|/srv/shop/run.yml|config|--hash|*"});
        // An empty revision, an empty container list and a single container from another commit
        // all rule out a match, even in the row whose hashes agree.
        QVERIFY(!*testenv::await(PortConflicts::matchesRevision(containers, QString())));
        QVERIFY(!*testenv::await(PortConflicts::matchesRevision({}, QStringLiteral("abc"))));
        QList<ComposeContainer> otherCommit = containers;
        otherCommit[1].commit = QStringLiteral("def");
        QVERIFY(!*testenv::await(PortConflicts::matchesRevision(otherCommit, QStringLiteral("abc"))));
    }

    void removeAndStop()
    {
        // An empty name is refused before docker is asked; the log checked below holds only the
        // query for "empty".
        QVERIFY(!*testenv::await(PortConflicts::removeProject(QString())));
        answer(QStringLiteral("ps"), "\n");
        // Nothing to remove counts as success, and no "rm" is issued.
        QVERIFY(*testenv::await(PortConflicts::removeProject(QStringLiteral("empty"))));
        QCOMPARE(calls(), QStringList{"ps|-aq|--filter|label=com.docker.compose.project=empty"});
        // Clears log and replies in mid-test, so the next list starts from zero.
        init();
        answer(QStringLiteral("ps"), "c1\nc2\n");
        answer(QStringLiteral("rm"), {}, 0);
        QVERIFY(*testenv::await(PortConflicts::removeProject(QStringLiteral("shop"))));
        answer(QStringLiteral("stop"), {}, 1);
        QVERIFY(!*testenv::await(PortConflicts::stopProject(QStringLiteral("shop"))));
        // An empty list of containers is a failure, unlike an empty project, and docker is not
        // called.
        QVERIFY(!*testenv::await(PortConflicts::stopContainers({})));
        answer(QStringLiteral("stop"), {}, 0);
        QVERIFY(*testenv::await(PortConflicts::stopContainers({QStringLiteral("x1")})));
        // Removal lists with -a to include stopped containers, while stopping lists only the
        // running ones. The "--" ends docker's options ahead of the ids.
        QCOMPARE(calls(), (QStringList{"ps|-aq|--filter|label=com.docker.compose.project=shop", "rm|-f|--|c1|c2",
                                       "ps|-q|--filter|label=com.docker.compose.project=shop", "stop|--|c1|c2", "stop|--|x1"}));
        // A listed id that docker would read as an option stops the whole call.
        init();
        answer(QStringLiteral("ps"), "c1\n--all\n");
        QVERIFY(!*testenv::await(PortConflicts::removeProject(QStringLiteral("shop"))));
        QVERIFY(!*testenv::await(PortConflicts::stopContainers({QStringLiteral("x1"), QStringLiteral("-t0")})));
        // Only the query was logged: the valid ids c1 and x1 were not acted on either.
        QCOMPARE(calls(), QStringList{"ps|-aq|--filter|label=com.docker.compose.project=shop"});
    }

    void freePort()
    {
        const auto one = testenv::await(PortConflicts::freePort());
        // Which port is free varies, so only its range is checked: from 49152, where the dynamic
        // ports begin, and outside the range reserved by the fake netsh.
        QVERIFY(one && *one >= 49152 && (*one < 50000 || *one > 50002));
    }
};

TRELK_TEST_MAIN(TestPortConflicts)
#include "test_port_conflicts.moc"

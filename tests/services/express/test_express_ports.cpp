/*
 * Runs the port code against small shell scripts that play netsh, so a test decides which ranges
 * count as excluded. A script's path is handed to useExcludedPortsCommand, the calls under test
 * then run it, and cleanup clears that setting before the next test or data row. Parsing is tested
 * on plain text first, then reading through a process, then the choice of ports with real sockets
 * held open. Scripts, the table they print and the log of their runs share one temporary
 * directory.
 */
#include "services/express/express_ports.h"

#include "test_env.h"
#include "test_files.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// QSet iterates in no fixed order, so results are sorted before they are compared with a list.
QList<int> sortedPorts(const QSet<int> &ports)
{
    QList<int> list(ports.begin(), ports.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Both ends are included: span(100, 159) gives 60 ports. A first above last gives an empty list.
QList<int> span(int first, int last)
{
    QList<int> ports;
    for (int port = first; port <= last; ++port)
        ports << port;
    return ports;
}

} // namespace

// Excluded ranges read from a stand-in netsh, and free ports found around ports the test holds itself.
class TestExpressPorts : public QObject {
    Q_OBJECT

    QTemporaryDir bin;

    QString netsh(const QByteArray &body)
    {
        static int made = 0;
        // Each script gets a new number because the permissions set below leave its owner no write
        // access, so a path is not reused.
        const QString path = bin.filePath(QStringLiteral("netsh%1").arg(++made));
        testfiles::writeFile(path, "#!/bin/sh\n" + body);
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return path;
    }

    // A netsh that excludes the whole dynamic range except `open`, and notes each run.
    void excludeAllBut(QList<int> open)
    {
        // The loop below walks the gaps between neighbours, so it needs ascending ports, none
        // below 49152. With 61200, 61201 and 61205 open, the rows are 49152-61199, 61202-61204 and
        // 61206-65535; 61201 adds no row, as nothing lies between it and 61200.
        std::sort(open.begin(), open.end());
        QByteArray table = "Protocol tcp Port Exclusion Ranges\r\n\r\nStart Port    End Port\r\n----------    --------\r\n";
        int from = 49152;
        for (int port : open) {
            if (port > from)
                table += QByteArray::number(from) + "    " + QByteArray::number(port - 1) + "\r\n";
            from = port + 1;
        }
        table += QByteArray::number(from) + "    65535     *\r\n\r\n* - Administered port exclusions.\r\n";
        // The script prints this file with cat, so the table's CRLF line ends need no shell
        // escaping.
        testfiles::writeFile(bin.filePath(QStringLiteral("table")), table);
        useExcludedPortsCommand(ExcludedPortsCommand{
            netsh("echo run >> '" + bin.filePath(QStringLiteral("runs")).toUtf8() + "'\ncat '"
                  + bin.filePath(QStringLiteral("table")).toUtf8() + "'\n"),
            {}});
    }

    // Each start of the script appends one line, so the line count is the number of runs.
    int netshRuns() { return int(testfiles::readAll(bin.filePath(QStringLiteral("runs"))).count(QLatin1Char('\n'))); }

private Q_SLOTS:
    void cleanup() { useExcludedPortsCommand(std::nullopt); }

    void parseTable_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<int>>("ports");
        const QString head = QStringLiteral("Protocol tcp Port Exclusion Ranges\r\n\r\nStart Port    End Port\r\n"
                                            "----------    --------\r\n");
        const QString foot = QStringLiteral("\r\n* - Administered port exclusions.\r\n");
        QTest::newRow("single port and a marked range, CRLF")
            << head + QStringLiteral("      5357        5357\r\n       100         159     *\r\n") + foot
            << span(100, 159) + QList<int>{5357};
        QTest::newRow("LF only, no marks") << QStringLiteral("50000 50002\n60000 60000\n")
                                           << QList<int>{50000, 50001, 50002, 60000};
        // A range that crosses a limit is dropped whole, not clipped: 0-10 does not yield 1-10,
        // and 65535-65536 does not yield 65535.
        QTest::newRow("below 1 or above 65535 gives nothing")
            << head + QStringLiteral("      0          10\r\n  70000       70010\r\n  65535   65536\r\n") + foot
            << QList<int>{};
        QTest::newRow("start above end gives nothing") << QStringLiteral("  2000  1000\n") << QList<int>{};
        // The first row would mean 100-101 by value; its six-digit width alone rules it out.
        QTest::newRow("six digits or more columns are not a row")
            << QStringLiteral("000100 000101\n100 101 102\n100 - 101\nx 100 101\n") << QList<int>{};
        QTest::newRow("last range up to 65535") << QStringLiteral("65534 65535 *") << QList<int>{65534, 65535};
        QTest::newRow("empty") << QString() << QList<int>{};
    }

    void parseTable()
    {
        QFETCH(QString, output);
        QFETCH(QList<int>, ports);
        QCOMPARE(sortedPorts(parseExcludedTcpPorts(output)), ports);
    }

    void readExcluded_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QList<int>>("ports");
        // The doubled backslashes leave \r\n for the shell's printf to turn into real line ends.
        QTest::newRow("answers") << QByteArray("printf '  5357  5357\\r\\n 50000 50002 *\\r\\n'\n")
                                 << QList<int>{5357, 50000, 50001, 50002};
        QTest::newRow("fails after printing a table") << QByteArray("echo '5357 5357'\nexit 1\n") << QList<int>{};
        // With exec, sleep takes over the shell's process, so stopping that process leaves no
        // child holding the output pipe open.
        QTest::newRow("hangs past its limit") << QByteArray("echo '5357 5357'\nexec sleep 60\n") << QList<int>{};
        // An empty script tells readExcluded to use a path where no file exists.
        QTest::newRow("not a program") << QByteArray() << QList<int>{};
    }

    void readExcluded()
    {
        QFETCH(QByteArray, script);
        QFETCH(QList<int>, ports);
        const QString program = script.isEmpty() ? bin.filePath(QStringLiteral("missing")) : netsh(script);
        useExcludedPortsCommand(ExcludedPortsCommand{program, {}, std::chrono::milliseconds(400)});
        // A failed run must still deliver a value, namely an empty set; an empty optional fails
        // the check below before it is dereferenced.
        const std::optional<QSet<int>> read = testenv::await(windowsExcludedTcpPorts());
        QVERIFY2(read, "the netsh limit ends the wait");
        QCOMPARE(sortedPorts(*read), ports);
    }

    // Of six free ports the test holds three (on the loopback address, which a wildcard listen must
    // respect) and netsh excludes everything else: exactly the other three come back, and a fourth fails.
    void freePortsAroundHeldOnes()
    {
        std::vector<std::unique_ptr<QTcpServer>> held;
        QList<int> open;
        // The plain and the sanitized copy of this test run side by side: each takes its own range, or
        // one could bind a port the other has just let go and expects to find free.
        const int first = qEnvironmentVariableIsSet("TRELK_SANITIZED") ? 62200 : 61200;
        // Ports already in use are skipped, so the six need not be adjacent.
        for (int port = first; port < first + 1000 && held.size() < 6; ++port) {
            auto server = std::make_unique<QTcpServer>();
            if (server->listen(QHostAddress::LocalHost, quint16(port))) {
                held.push_back(std::move(server));
                open << port;
            }
        }
        QCOMPARE(int(held.size()), 6);
        // Destroying the last three servers closes their sockets. Both lists were filled in step,
        // so those ports are the entries of open from index 3 on.
        held.resize(3);
        const QList<int> expected = open.mid(3);
        // All six are passed, including the three still held, so netsh does not rule those out and
        // only their sockets can.
        excludeAllBut(open);

        const std::optional<QList<int>> found = testenv::await(availableExpressPorts(3));
        QVERIFY(found);
        QList<int> sorted = *found;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, expected);

        try {
            testenv::await(availableExpressPorts(4));
            QFAIL("four ports were found where three are free");
        } catch (const PortsUnavailable &error) {
            QCOMPARE(error.text(), QStringLiteral("Недостаточно доступных TCP-портов в диапазоне 49152–65535."));
        }
        // Each listen succeeds only if the calls above released the port; the server closes again
        // at the end of its pass.
        for (int port : expected) {
            QTcpServer again;
            QVERIFY2(again.listen(QHostAddress::AnyIPv4, quint16(port)), "no socket stays open after a call");
        }

        // The count is taken after the earlier calls, so an equal count shows that a request for
        // zero ports does not start netsh.
        const int runs = netshRuns();
        QCOMPARE(testenv::await(availableExpressPorts(0))->size(), 0);
        QCOMPARE(netshRuns(), runs);
    }

    void namedFreePorts()
    {
        const std::optional<Json> table = testenv::await(expressFreePorts());
        QVERIFY(table);
        QStringList keys;
        QSet<int> ports;
        for (auto it = table->begin(); it != table->end(); ++it) {
            keys << QString::fromStdString(it.key());
            const int port = it.value().get<int>();
            QVERIFY(port >= 49152 && port <= 65535);
            ports << port;
        }
        QCOMPARE(keys, (QStringList{"web", "api", "db", "admin", "extra"}));
        QCOMPARE(ports.size(), 5);
    }
};

TRELK_TEST_MAIN(TestExpressPorts)
#include "test_express_ports.moc"

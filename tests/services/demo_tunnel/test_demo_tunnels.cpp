/*
 * Runs demo tunnels end to end without network: a fake platform answers the HTTP calls, and a
 * shell script takes the place of the client program. A start asks the platform for an address and
 * a TOML text, FrpConfig rebuilds that text, and the client's output lines then drive the state
 * that the tests poll. Replies, recorded requests and the tools folder are reset before each test,
 * so a test sets up the replies and the client it needs before it calls start. The later tests
 * cover the address file, the download of the client with its digest check, and the choice of the
 * release asset.
 */
#include "core/app_error.h"
#include "core/app_settings.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/demo_tunnel/frp_binary.h"
#include "services/demo_tunnel/frp_config.h"
#include "services/projects/project_paths.h"
#include "services/shell/update_site.h"

#include "fake_platform.h"
#include "hostile_files.h"
#include "test_env.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

using Event = std::optional<std::pair<QString, QString>>;
// The alias gives a type with commas in it one plain name, which the macros here and in QFETCH can
// take as a single argument. The pair holds a state and its text; nullopt means that the line says
// nothing about the state.
Q_DECLARE_METATYPE(Event)

namespace {

// Carries more than a tunnel needs: a web server setting, a foreign localIP, port 22 and a
// file-serving plugin. configIsRebuilt checks that these do not get through. The quote inside the
// token checks that escaping survives the trip.
const char *platformToml = "serverAddr = \"demo.trelk.ru\"\n"
                           "serverPort = 7000\n"
                           "loginFailExit = false\n"
                           "webServer.addr = \"0.0.0.0\"\n"
                           "[auth]\n"
                           "token = \"s3cr\\\"et\"\n"
                           "[[proxies]]\n"
                           "name = \"shop-web\"\n"
                           "type = \"http\"\n"
                           "localIP = \"10.0.0.5\"\n"
                           "localPort = 22\n"
                           "subdomain = \"shop-web\"\n"
                           "[proxies.plugin]\n"
                           "type = \"static_file\"\n"
                           "localPath = \"C:/\"\n";

// Builds a one-entry zip in memory. The entry name is stored as given, which lets a test make an
// entry such as "../frpc.exe".
QByteArray zipOf(const QString &name, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        // The inner scope ends the zip objects before the buffer is read. The entry must be closed
        // before the archive, and closing the archive writes the central directory, without which
        // the bytes are no readable zip.
        QuaZip zip(&buffer);
        zip.open(QuaZip::mdCreate);
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
        file.write(bytes);
        file.close();
        zip.close();
    }
    return buffer.data();
}

// Gives an empty string for a file that can't be opened, so QTRY_COMPARE can poll a file that
// doesn't exist yet. A check that some text is absent would also pass on a missing file, so pair
// it with a check for text that must be there.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Demo tunnels against the fake platform and a fake frpc: a script that reports what it was given, prints
// the lines of the mode the test sets, then stays or exits 1.
class TestDemoTunnels : public QObject {
    Q_OBJECT

    FakePlatform platform;
    // Receives what the script records: its arguments, the permissions of the config and a copy of
    // it. The path is written into the script text. init() doesn't empty this folder, so records
    // stay until the next run of the script overwrites them.
    QTemporaryDir spy;
    // The folder where FrpBinary keeps the client. init() removes it whole, so a client installed
    // by one test or data row is gone in the next.
    QString tools;
    Project shop;

    // Puts a shell script under the name frpc.exe; the system starts it by its "#!" line, so these
    // tests need a Unix-like host. A failed QVERIFY in here leaves just this helper, and the
    // calling test goes on.
    void installFakeClient()
    {
        QDir().mkpath(tools);
        const QString path = QDir(tools).filePath(QStringLiteral("frpc.exe"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // "$2" is the config path, after "-c". The script copies the config because the tunnel
        // deletes the file later, and it records everything before its first output line, so the
        // records exist once a state change shows. "stay" uses exec, which keeps the process id
        // the tunnel knows: killing it leaves no orphaned sleep. "offline" writes to stderr,
        // "taken" wraps its message in colour codes, and any other mode falls through to the last
        // exit 1.
        file.write("#!/bin/sh\nd='" + spy.path().toUtf8() + "'\n"
                   "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                   "stat -c %a \"$2\" > \"$d/mode\"\n"
                   "cat \"$2\" > \"$d/config\"\n"
                   "echo '2026-01-01 [I] [service.go:1] login to server success, get run id [x]'\n"
                   "case \"$FAKE_FRPC\" in\n"
                   "stay) echo '[I] [proxy] [shop-web] start proxy success'; exec sleep 30;;\n"
                   "offline) echo '[W] login to the server failed: dial tcp: lookup demo: no such host' >&2; exit 1;;\n"
                   "taken) printf '[E] [shop-web] start error: \\033[1;31mproxy name already in use\\033[0m\\n'; exit 1;;\n"
                   "esac\n"
                   "exit 1\n");
        file.close();
        // The process can't be launched without the owner's execute bit. The file is closed first,
        // so the whole script is on disk by then.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Readies the replies for a start and a stop of whichever component, through the "*" in the
    // path. init() clears them, so each test that needs them calls this again.
    void serveStart()
    {
        Json reply = Json::object();
        reply["url"] = "https://shop-web.demo.trelk.ru";
        reply["frpc_toml"] = platformToml;
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/*/start"), 200, reply);
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/*/stop"), 200, Json::object());
    }

    // The config path for component "app", named from the project slug and the component: "shop"
    // and "app" give shop-app.toml. Tests with another component build their own path.
    QString configPath() const
    {
        return QDir(*testenv::await(ProjectPaths::demoDir(shop.id))).filePath(QStringLiteral("shop-app.toml"));
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions. Both download sources are pointed at
    // the fake platform under different prefixes, /site and /github, so that a test can give each
    // its own answer.
    void initTestCase()
    {
        AppSettings *settings = testenv::signedInTo(platform);
        QVERIFY(settings);
        tools = *testenv::await(FrpBinary::folder());
        shop.id = QStringLiteral("p-shop");
        shop.slug = QStringLiteral("shop");
        shop.name = QStringLiteral("Магазин");
        update_site::setBaseUrlForTesting(platform.baseUrl() + QStringLiteral("/site"));
        FrpBinary::setUpstreamForTesting(platform.baseUrl() + QStringLiteral("/github"));
    }

    // Qt Test calls this before each test function and again before each data row. Clearing the
    // requests lets tests count calls from zero.
    void init()
    {
        platform.clearReplies();
        platform.clearRequests();
        QDir(tools).removeRecursively();
    }

    void frpcEvents_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Event>("event");
        // The one text expected for both connection failures below, an unknown host and a refused
        // connection. It replaces the client's raw message, while other errors keep their own
        // words.
        const QString offline = QStringLiteral("нет связи с сервером показа — frpc переподключится сам, как появится сеть");
        QTest::newRow("online") << "[I] [proxy] start proxy success" << Event{{"online", ""}};
        // A login alone isn't online yet: that state needs the "start proxy success" line.
        QTest::newRow("login") << "[I] login to server success, get run id" << Event{{"connecting", ""}};
        QTest::newRow("no such host") << "[W] login to the server failed: dial tcp: lookup x: no such host" << Event{{"failed", offline}};
        QTest::newRow("refused") << "connect to server error: dial tcp 1.2.3.4:7000: connect: connection refused"
                                 << Event{{"failed", offline}};
        QTest::newRow("name in use") << "[E] [web] start error: proxy name already in use" << Event{{"failed", "proxy name already in use"}};
        // The colour codes around the message must be gone from the text, or they would show up in
        // the error given to the user.
        QTest::newRow("colours") << "[W] pong message contains error: \x1B[1;31mtoken mismatch\x1B[0m"
                                 << Event{{"failed", "token mismatch"}};
        // With nothing after the marker, a fixed text stands in, so a failed event still has a
        // message.
        QTest::newRow("empty message") << "login to the server failed" << Event{{"failed", "сервер показа отказал"}};
        // Expects no event at all, which differs from an event with an empty text such as "online"
        // above.
        QTest::newRow("other") << "[I] proxy added: [web]" << Event{};
    }
    void frpcEvents()
    {
        QFETCH(QString, line);
        QFETCH(Event, event);
        QCOMPARE(DemoTunnels::frpcEvent(line), event);
    }

    // Only the server, the token and one proxy onto 127.0.0.1 and the chosen port reach the client.
    void configIsRebuilt()
    {
        const QString config = FrpConfig::build(QString::fromUtf8(platformToml), 5173);
        QCOMPARE(config, QStringLiteral("serverAddr = \"demo.trelk.ru\"\nserverPort = 7000\nauth.method = \"token\"\n"
                                        "auth.token = \"s3cr\\\"et\"\n\n[[proxies]]\nname = \"shop-web\"\ntype = \"http\"\n"
                                        "localIP = \"127.0.0.1\"\nlocalPort = 5173\nsubdomain = \"shop-web\"\n"));
        // Each text must throw instead of giving a partial config. The first has no token. In the
        // second the TOML escape \n puts a line break into serverAddr, which could start a new
        // setting if written out raw. The third has type "stcp" and no subdomain.
        for (const char *bad : {"serverAddr = \"x\"\nserverPort = 7000\n[[proxies]]\nname = \"a\"\ntype = \"http\"\nsubdomain = \"a\"\n",
                                "serverAddr = \"x\\nplugin\"\nserverPort = 7000\nauth.token = \"t\"\n[[proxies]]\nname = \"a\"\ntype = \"http\"\nsubdomain = \"a\"\n",
                                "serverAddr = \"x\"\nserverPort = 7000\nauth.token = \"t\"\n[[proxies]]\nname = \"a\"\ntype = \"stcp\"\n"})
            QVERIFY_THROWS_EXCEPTION(AppError, FrpConfig::build(QString::fromUtf8(bad), 80));
    }

    // The token as the platform's file gives it, and as the client's file must hold it so that the client
    // reads back the same characters ("" when it is refused).
    void tokenIsWrittenAsTheClientReadsIt_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("written");
        QTest::newRow("escapes") << "\"a\\rb\\tc\\U0001F600d\\u00e9\\\\e\\bf\\\"g\"" << "\"a\\u000db\\u0009c😀dé\\\\e\\u0008f\\\"g\"";
        // Single quotes in TOML turn escapes off: \x and \r here are a backslash and a letter.
        // Written between double quotes, each backslash must therefore be doubled.
        QTest::newRow("literal string") << "'C:\\x\\r'" << "\"C:\\\\x\\\\r\"";
        // The client renders its config as a template, so "{{" in a token could be replaced by an
        // environment value.
        QTest::newRow("template") << "\"{{ .Envs.HOME }}\"" << "";
        QTest::newRow("template in escapes") << "\"\\u007b\\u007B .Envs.HOME }}\"" << "";
        QTest::newRow("unknown escape") << "\"a\\qb\"" << "";
        // TOML allows escapes for Unicode scalar values only, so two halves of a surrogate pair
        // are refused even though they would form one character in UTF-16.
        QTest::newRow("surrogate escape") << "\"\\uD83D\\uDE00\"" << "";
        // One past 10FFFF, the last Unicode code point.
        QTest::newRow("beyond Unicode") << "\"\\U00110000\"" << "";
        QTest::newRow("short escape") << "\"\\u12\"" << "";
    }
    void tokenIsWrittenAsTheClientReadsIt()
    {
        QFETCH(QString, given);
        QFETCH(QString, written);
        // The token is spliced in with its own quotes, which lets a row choose between a basic and
        // a literal string.
        const QString toml = QStringLiteral("serverAddr = \"x\"\nserverPort = 7000\nauth.token = ") + given
                             + QStringLiteral("\n[[proxies]]\nname = \"a\"\ntype = \"http\"\nsubdomain = \"a\"\n");
        if (written.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(AppError, FrpConfig::build(toml, 80));
            return;
        }
        const QString config = FrpConfig::build(toml, 80);
        // The line breaks on both sides pin the entire line, so leftover text after the token
        // would fail too.
        QVERIFY2(config.contains(QStringLiteral("\nauth.token = ") + written + QLatin1Char('\n')), qPrintable(config));
    }

    void startOnlineStopKeepsAddress()
    {
        installFakeClient();
        serveStart();
        // The client process inherits this variable, so it must be set before start().
        qputenv("FAKE_FRPC", "stay");
        DemoTunnels *demo = DemoTunnels::of(shop);
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("app"), 5173, QString())));
        // start() finishes without waiting for the client to get online; that state comes later
        // from its output and has to be polled.
        QTRY_COMPARE_WITH_TIMEOUT(demo->states().value("app"), QStringLiteral("online"), 10000);
        QCOMPARE(demo->onlineUrl("app", ""), QStringLiteral("https://shop-web.demo.trelk.ru"));
        // The tunnel was started with an empty source, so asking for the address of source "1.2"
        // gives nothing, though the component is online.
        QCOMPARE(demo->onlineUrl("app", "1.2"), QString());
        QCOMPARE(DemoTunnels::workingNow(), QStringList{QStringLiteral("Показ заказчику «Магазин» · app")});
        const Json body = platform.requests("POST", "/api/projects/p-shop/demo/app/start").value(0).json();
        QCOMPARE(body.value("local_port", 0), 5173);
        // The config holds the token, so just its owner may read and write it.
        QTRY_COMPARE(readAll(spy.filePath("mode")).trimmed(), QStringLiteral("600"));
        QCOMPARE(readAll(spy.filePath("args")), QStringLiteral("-c\n") + configPath() + QLatin1Char('\n'));
        QVERIFY(readAll(spy.filePath("config")).contains("localIP = \"127.0.0.1\"\nlocalPort = 5173\n"));
        QVERIFY(!readAll(spy.filePath("config")).contains("plugin"));

        // The same source again changes nothing.
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("app"), 5173, QString())));
        QCOMPARE(platform.requests("POST", "/api/projects/p-shop/demo/app/start").size(), 1);

        // Taken before the stop, since the check for the ended process below needs the number
        // afterwards.
        const qint64 pid = demo->pid("app");
        QVERIFY(testenv::awaitVoid(demo->stop(QStringLiteral("app"))));
        QVERIFY(!demo->states().contains("app"));
        // Stopping drops the state but keeps the address, so it can still be shown.
        QCOMPARE(demo->urls().value("app"), QStringLiteral("https://shop-web.demo.trelk.ru"));
        QCOMPARE(platform.requests("POST", "/api/projects/p-shop/demo/app/stop").size(), 1);
        QVERIFY(!QFile::exists(configPath()));
        // The process is either gone or a zombie, killed but not yet reaped: in /proc/<pid>/stat
        // the state letter follows the closing bracket of the name. If the entry vanishes between
        // the two reads, readAll gives an empty string and the next try passes.
        QTRY_VERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)) || readAll(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z "));
        QVERIFY(DemoTunnels::workingNow().isEmpty());
    }

    void switchingSourceStopsTheOldTunnel()
    {
        installFakeClient();
        serveStart();
        qputenv("FAKE_FRPC", "stay");
        DemoTunnels *demo = DemoTunnels::of(shop);
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("app"), 5173, QString())));
        QTRY_VERIFY(demo->running("app"));
        const qint64 first = demo->pid("app");
        // Same component, but another port and source: the old tunnel must be stopped on the
        // platform once, and a new process must take over.
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("app"), 5174, QStringLiteral("1.2"))));
        QCOMPARE(platform.requests("POST", "/api/projects/p-shop/demo/app/stop").size(), 1);
        QVERIFY(demo->showing("app", "1.2"));
        QVERIFY(demo->pid("app") != first);
        // Ends the tunnel still running, so that no client process is left for the tests that
        // follow.
        QVERIFY(testenv::awaitVoid(DemoTunnels::stopAll()));
        QVERIFY(!demo->running("app"));
    }

    void stopWhileStarting()
    {
        installFakeClient();
        Json reply = Json::object();
        reply["url"] = "https://shop-web.demo.trelk.ru";
        reply["frpc_toml"] = platformToml;
        // The delayed reply keeps the start request open long enough for stop() to come in
        // between.
        platform.reply("POST", QStringLiteral("/api/projects/p-shop/demo/*/start"), FakeReply::json(200, reply).withDelay(300));
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/*/stop"), 200, Json::object());
        qputenv("FAKE_FRPC", "stay");
        DemoTunnels *demo = DemoTunnels::of(shop);
        // Deliberately not awaited before stop(). When both are done, the late reply must have
        // left no process, no state and no config file.
        auto starting = demo->start(QStringLiteral("late"), 5173, QString());
        QVERIFY(testenv::awaitVoid(demo->stop(QStringLiteral("late"))));
        QVERIFY(testenv::awaitVoid(std::move(starting)));
        QVERIFY(!demo->running("late"));
        QVERIFY(!demo->states().contains("late"));
        QVERIFY(!QFile::exists(QDir(*testenv::await(ProjectPaths::demoDir(shop.id))).filePath(QStringLiteral("shop-late.toml"))));
    }

    void clientExit_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("error");
        // "exit" matches no branch of the script, so it ends with code 1 and no failure line; the
        // error then names the exit code. In the other rows the client's own message wins over the
        // code.
        QTest::newRow("bare exit") << QByteArray("exit") << QStringLiteral("frpc завершился (код 1)");
        QTest::newRow("failure line first") << QByteArray("taken") << QStringLiteral("proxy name already in use");
        QTest::newRow("offline") << QByteArray("offline")
                                 << QStringLiteral("нет связи с сервером показа — frpc переподключится сам, как появится сеть");
    }
    void clientExit()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, error);
        installFakeClient();
        serveStart();
        qputenv("FAKE_FRPC", mode);
        DemoTunnels *demo = DemoTunnels::of(shop);
        // The start itself succeeds even though the client exits at once. The failure arrives
        // through states() and errors(), and the config is removed without a call to stop().
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("app"), 5173, QString())));
        QTRY_COMPARE_WITH_TIMEOUT(demo->states().value("app"), QStringLiteral("failed"), 10000);
        QCOMPARE(demo->errors().value("app"), error);
        QVERIFY(!QFile::exists(configPath()));
        QVERIFY(DemoTunnels::workingNow().isEmpty());
        QVERIFY(testenv::awaitVoid(demo->stop(QStringLiteral("app"))));
    }

    void platformRefusalFailsTheStart()
    {
        installFakeClient();
        // A refusal doesn't throw out of start(): the "detail" text of the reply becomes the
        // component's error. The client is installed, so a missing program can't be the cause of
        // the failure.
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/*/start"), 403, Json{{"detail", "Показ выключен"}});
        DemoTunnels *demo = DemoTunnels::of(shop);
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("web"), 8080, QString())));
        QCOMPARE(demo->states().value("web"), QStringLiteral("failed"));
        QCOMPARE(demo->errors().value("web"), QStringLiteral("Показ выключен"));
        QVERIFY(!demo->running("web"));
        QVERIFY(testenv::awaitVoid(demo->stop(QStringLiteral("web"))));
    }

    void refreshAndAddresses()
    {
        Json overview = Json::object();
        overview["enabled"] = true;
        // The string among the objects checks that a malformed item doesn't keep "api" from being
        // read.
        overview["items"] = Json::array({Json{{"component", "api"}, {"url", "https://api.demo"}}, "junk"});
        platform.replyJson("GET", QStringLiteral("/api/projects/p-shop/demo"), 200, overview);
        DemoTunnels *demo = DemoTunnels::of(shop);
        QCOMPARE(testenv::await(demo->refresh())->size(), 2);
        QCOMPARE(demo->enabled(), std::optional<bool>(true));
        QCOMPARE(demo->urls().value("api"), QStringLiteral("https://api.demo"));

        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/hosts"), 200,
                           Json{{"items", Json::array({Json{{"component", "api"}, {"url", "https://api.shop"}},
                                                       Json{{"component", "app"}, {"url", ""}}})}});
        QTemporaryDir run;
        // "app" comes back with an empty url, so it is left out of the result. The rest is also
        // written to demo.json below the given folder, whose subfolders don't exist yet.
        const auto got = testenv::await(demo->addresses({"api", "app"}, run.path()));
        QCOMPARE(got->value("api"), QStringLiteral("https://api.shop"));
        QVERIFY(!got->contains("app"));
        const Json written = *json::parse(readAll(run.filePath(".trelk/express/demo.json")).toUtf8());
        QCOMPARE(json::string(json::object(written, "components"), "api"), QStringLiteral("https://api.shop"));

        // A failed refresh gives an empty result, but the last known enabled value stays.
        platform.replyJson("GET", QStringLiteral("/api/projects/p-shop/demo"), 500, Json::object());
        QVERIFY(testenv::await(demo->refresh())->isEmpty());
        QCOMPARE(demo->enabled(), std::optional<bool>(true));
    }

    // "demo.json" is the program's own: a link in place of it or of its folder is never written through.
    void addressesNeverWriteThroughLinks_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("demo.json a link") << false;
        QTest::newRow("the express folder a link") << true;
    }

    void addressesNeverWriteThroughLinks()
    {
        QFETCH(bool, folder);
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/hosts"), 200,
                           Json{{"items", Json::array({Json{{"component", "api"}, {"url", "https://api.shop"}}})}});
        QTemporaryDir run;
        const QString express = run.filePath(QStringLiteral(".trelk/express"));
        const QString file = express + QStringLiteral("/demo.json");
        QString outside;
        // Both cases place the link before addresses() runs and keep the path it leads to, so the
        // far side can be inspected afterwards.
        if (folder) {
            outside = hostile::plantFolderLink(express);
        } else {
            (void)hostile::plant(hostile::Shape::linkOutside, file, 0);
            outside = hostile::outsideTarget(express);
        }
        // The caller gets the address in both cases, even where the file can't be written because
        // its folder is a link.
        const auto got = testenv::await(DemoTunnels::of(shop)->addresses({"api"}, run.path()));
        QVERIFY(got);
        QCOMPARE(got->value("api"), QStringLiteral("https://api.shop"));
        if (folder) {
            // Hidden entries are listed too, so a leftover temporary file would also be noticed.
            QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        } else {
            // The link's target keeps its text, while the link itself has been replaced by a
            // regular file with the addresses.
            QCOMPARE(readAll(outside), QStringLiteral("outside the folder\n"));
            QVERIFY(!QFileInfo(file).isSymLink());
            QVERIFY(readAll(file).contains(QStringLiteral("https://api.shop")));
        }
    }

    // The site gives a file with another digest: the upstream release is taken; two callers share one download.
    void downloadChecksTheDigest()
    {
        const QByteArray good = zipOf(QStringLiteral("frp_0.71.1_windows_amd64/frpc.exe"), "real client");
        // The digest covers the archive's bytes, not the program inside, so a wrong file can be
        // refused before it is unpacked.
        FrpBinary::setDigestForTesting(QStringLiteral("windows_amd64.zip"),
                                       QString::fromLatin1(QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex()));
        platform.reply("GET", QStringLiteral("/site/downloads/tools/frp_0.71.1_windows_amd64.zip"), 200,
                       zipOf(QStringLiteral("frpc.exe"), "tampered"));
        platform.reply("GET", QStringLiteral("/github/v0.71.1/frp_0.71.1_windows_amd64.zip"), 200, good);
        // Both calls are made before either is awaited; the second has to join the running
        // download, which the single upstream request below confirms.
        auto first = FrpBinary::ensure();
        auto second = FrpBinary::ensure();
        const auto a = testenv::await(std::move(first));
        const auto b = testenv::await(std::move(second));
        QCOMPARE(a.value_or("none"), b.value_or("none"));
        // The archive holds the program in a subfolder, yet it lands directly in the tools folder.
        QCOMPARE(*a, QDir(tools).filePath(QStringLiteral("frpc.exe")));
        QCOMPARE(readAll(*a), QStringLiteral("real client"));
        QCOMPARE(platform.requests("GET", "/github/v0.71.1/frp_0.71.1_windows_amd64.zip").size(), 1);
        QCOMPARE(QDir(tools).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"frpc.exe"});
    }

    void downloadFailures_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("error");
        QTest::newRow("digest differs everywhere") << QByteArray("not it")
                                                   << QStringLiteral("не удалось скачать frpc (127.0.0.1/downloads/tools и GitHub "
                                                                     "недоступны или файл не сошёлся с контрольной суммой)");
        QTest::newRow("no frpc.exe") << zipOf(QStringLiteral("frp/frps.exe"), "server") << QStringLiteral("в архиве frp нет frpc.exe");
        QTest::newRow("entry leaves the folder") << zipOf(QStringLiteral("../frpc.exe"), "evil")
                                                 << QStringLiteral("в архиве файл вне папки программы: ../frpc.exe");
    }
    void downloadFailures()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, error);
        // For "not it" the listed digest belongs to other bytes, so the digest check fails. In the
        // other rows it matches the archive, so the failure has to come from unpacking.
        const QByteArray listed = archive == "not it" ? QByteArray("other") : archive;
        FrpBinary::setDigestForTesting(QStringLiteral("windows_amd64.zip"),
                                       QString::fromLatin1(QCryptographicHash::hash(listed, QCryptographicHash::Sha256).toHex()));
        platform.reply("GET", QStringLiteral("/github/v0.71.1/frp_0.71.1_windows_amd64.zip"), 200, archive);
        try {
            testenv::await(FrpBinary::ensure());
            QFAIL("no failure");
        } catch (const AppError &failure) {
            QCOMPARE(failure.text(), error);
        }
        QVERIFY(!QFile::exists(QDir(tools).filePath(QStringLiteral("frpc.exe"))));
        // Looks beside the tools folder, where the "../frpc.exe" entry would have landed.
        QVERIFY(!QFile::exists(QDir(tools).filePath(QStringLiteral("../frpc.exe"))));
    }

    // The asset follows PROCESSOR_ARCHITECTURE, which is put back afterwards because it belongs to
    // the whole process.
    void armAsset()
    {
        const QByteArray saved = qgetenv("PROCESSOR_ARCHITECTURE");
        qputenv("PROCESSOR_ARCHITECTURE", "arm64");
        QCOMPARE(FrpBinary::assetSuffix(), QStringLiteral("windows_arm64.zip"));
        qputenv("PROCESSOR_ARCHITECTURE", "AMD64");
        QCOMPARE(FrpBinary::assetSuffix(), QStringLiteral("windows_amd64.zip"));
        qputenv("PROCESSOR_ARCHITECTURE", saved);
        // SHA-256 has 32 bytes, so 64 hex digits. No test sets a digest for the arm asset, so this
        // reads the built-in one.
        QCOMPARE(FrpBinary::digest(QStringLiteral("windows_arm64.zip")).size(), 64);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
TRELK_TEST_MAIN(TestDemoTunnels)
#include "test_demo_tunnels.moc"

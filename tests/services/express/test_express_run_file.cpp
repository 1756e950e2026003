/*
 * Checks how the text of a run file becomes a list of components, and what is then derived from
 * it: keys, preparation commands, addresses, ports, waiting order, tools and device choices. The
 * table-driven cases come in pairs: Qt Test calls the slot ending in `_data` first, then runs its
 * namesake once per row. Most cases build a RunPlan by hand and pass it to a free function, so
 * they touch no disk. Two cases work on ExpressRun objects: one is handed its components directly,
 * the other comes from the static registry and loads a real file from a temporary folder.
 */
#include "services/express/express_run.h"

#include "test_env.h"
#include "test_files.h"

#include <QTemporaryDir>

namespace {

// The text has to be valid once jsonLine has converted it, because the parse result is
// dereferenced without a check.
Json runEntry(const char *text) { return *json::parse(testenv::jsonLine(text).toUtf8()); }

// Key and name get the same text, so a name listed in `after` can also be used as the key in the
// status table.
ExpressComponent planned(const QString &name, const QString &kind, const QStringList &after = {}, const QStringList &required = {})
{
    RunPlan plan(kind, QStringLiteral("."));
    plan.required = required;
    return {name, name, plan, after};
}

// Keeps the order of the list, so comparisons made through it check order as well as membership.
QStringList namesOf(const QList<ExpressComponent> &components)
{
    QStringList names;
    for (const ExpressComponent &component : components)
        names << component.name;
    return names;
}

} // namespace

// The run file as the express build reads it and the small functions over its components and devices.
class TestExpressRunFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothShapesGiveTheSameComponents()
    {
        // The bare 7 is not an object and is skipped, yet it still takes up a position: the
        // unnamed entry after it is third in the file and becomes "component-3", not
        // "component-2". The number 3 inside `after` is kept as the text "3".
        const char *entries = "[{'name': 'api', 'kind': 'compose', 'compose_file': 'docker-compose.yml', 'port': '8000'},"
                              " 7,"
                              " {'kind': 'node', 'cwd': './web/', 'prepare': ['npm ci', '  cd web && npm run build'], 'after': ['api', 3]}]";
        const QList<ExpressComponent> bare = parseRunFile(testenv::jsonLine(entries));
        // The same entries again, this time as the `components` member of an object; both shapes
        // have to give the same list.
        const QList<ExpressComponent> wrapped = parseRunFile(QStringLiteral("{\"components\": ") + testenv::jsonLine(entries) + QLatin1Char('}'));
        QCOMPARE(namesOf(bare), QStringList({QStringLiteral("api"), QStringLiteral("component-3")}));
        QCOMPARE(namesOf(wrapped), namesOf(bare));
        const ExpressComponent &web = bare.at(1);
        // Key and name fall back differently: without a name the key still comes from the folder,
        // "./web/" giving "web", while the name is made from the position.
        QCOMPARE(web.key, QStringLiteral("web"));
        QCOMPARE(web.after, QStringList({QStringLiteral("api"), QStringLiteral("3")}));
        QCOMPARE(web.plan.source, QStringLiteral("express"));
        QCOMPARE(web.plan.cwd, QStringLiteral("./web/"));
        // Parsing already moves the commands into the component folder. "npm ci" gets the prefix
        // with the folder cleaned to 'web', while the second command has its own cd and stays as
        // written, leading blanks included. Prefixing it too would look for web inside web.
        QCOMPARE(web.plan.prepare, QStringList({QStringLiteral("cd 'web' && npm ci"), QStringLiteral("  cd web && npm run build")}));
        // The port is given as the text '8000' in the entry and has to arrive as a number.
        QCOMPARE(bare.at(0).plan.port, 8000);
        QCOMPARE(bare.at(0).plan.kind, QStringLiteral("compose"));
    }

    void malformedFilesReadAsEmpty_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << QStringLiteral("{components: [");
        // One field of the wrong type empties the whole result: component 'a' is well formed but
        // is not returned either. This is stricter than the treatment of a stray non-object entry,
        // which is just skipped.
        QTest::newRow("prepare is a text") << testenv::jsonLine("[{'name': 'a'}, {'name': 'b', 'prepare': 'npm ci'}]");
        QTest::newRow("after is a text") << testenv::jsonLine("[{'name': 'a', 'after': 'b'}]");
        QTest::newRow("components not a list") << testenv::jsonLine("{'components': {'name': 'a'}}");
        QTest::newRow("no components") << testenv::jsonLine("{'name': 'a'}");
    }

    void malformedFilesReadAsEmpty()
    {
        QFETCH(QString, text);
        QVERIFY(parseRunFile(text).isEmpty());
    }

    // Sources are tried in the order path, cwd, name, and the position is the last resort.
    // Positions count from zero but the fallback key counts from one, so position 3 gives "c4".
    void keys_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key");
        // Lower case is applied and both the slash and the blank turn into hyphens; cwd and name
        // are ignored because a path is present.
        QTest::newRow("path first") << "{'path': 'services/Web Front', 'cwd': 'x', 'name': 'y'}" << 1 << "services-web-front";
        // A cwd of "." says nothing about the component, so the name is used instead.
        QTest::newRow("cwd dot, then name") << "{'cwd': '.', 'name': 'API'}" << 0 << "api";
        // No character of this name can go into a key, so the result is the same as for an entry
        // with no name at all.
        QTest::newRow("cyrillic name only") << "{'name': 'Сервер'}" << 0 << "c1";
        QTest::newRow("nothing, fourth") << "{}" << 3 << "c4";
    }

    void keys()
    {
        QFETCH(QString, entry);
        QFETCH(int, position);
        QFETCH(QString, key);
        QCOMPARE(componentKey(runEntry(entry.toUtf8().constData()), position), key);
    }

    void preparationRunsInTheComponentFolder_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dot slash and trailing slash") << "./mobile/" << "npm ci" << "cd 'mobile' && npm ci";
        QTest::newRow("a cd stays") << "mobile" << "cd other && npm ci" << "cd other && npm ci";
        // Inside single quotes a shell cannot escape a quote, so the folder is written as
        // 'it'\''s': close the quotes, add an escaped quote, open them again. The doubled
        // backslash here is C++ escaping.
        QTest::newRow("quote in the folder") << "it's" << "make" << "cd 'it'\\''s' && make";
        QTest::newRow("dot") << "." << "npm ci" << "npm ci";
        // A cwd made of blanks counts as no folder, like ".", and the command gets no prefix.
        QTest::newRow("blank") << "  " << "npm ci" << "npm ci";
    }

    void preparationRunsInTheComponentFolder()
    {
        QFETCH(QString, cwd);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        RunPlan plan(QStringLiteral("command"), cwd);
        plan.prepare = {command};
        const RunPlan moved = inComponentDir(plan);
        QCOMPARE(moved.prepare, QStringList{expected});
        // Only the commands are rewritten; cwd keeps its original spelling, "./mobile/" included.
        QCOMPARE(moved.cwd, cwd);
    }

    void urlsAndDemoPorts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("expectedUrl");
        QTest::addColumn<int>("demoPort");
        QTest::newRow("wildcard host") << "command" << " http://0.0.0.0:8080/x " << 0 << "http://127.0.0.1:8080/x" << 8080;
        QTest::newRow("link-local host") << "command" << "http://169.254.1.2:9000" << 0 << "http://127.0.0.1:9000" << 9000;
        // With no url the address is built from the port; with neither, the next row expects an
        // empty address and port 0.
        QTest::newRow("port only") << "compose" << "" << 3000 << "http://127.0.0.1:3000" << 3000;
        QTest::newRow("nothing") << "command" << "" << 0 << "" << 0;
        // A url without a port yields the default of its scheme for the demo, 80 for http and 443
        // for https, but the address itself is not given an explicit port.
        QTest::newRow("localhost without port") << "command" << "http://localhost/" << 0 << "http://localhost/" << 80;
        QTest::newRow("https without port") << "command" << "https://localhost" << 0 << "https://localhost" << 443;
        // The address is still built from the port, but a flutter plan reports demo port 0,
        // meaning none.
        QTest::newRow("toolkit app") << "flutter" << "" << 8080 << "http://127.0.0.1:8080" << 0;
        // Text that cannot be read as an address is passed through unchanged and gives no demo
        // port.
        QTest::newRow("not a url") << "command" << "::nonsense" << 0 << "::nonsense" << 0;
    }

    void urlsAndDemoPorts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, url);
        QFETCH(int, port);
        QFETCH(QString, expectedUrl);
        QFETCH(int, demoPort);
        RunPlan plan(kind, QStringLiteral("."));
        plan.url = url;
        plan.port = port;
        QCOMPARE(componentUrl(plan), expectedUrl);
        QCOMPARE(componentDemoPort({QStringLiteral("c"), QStringLiteral("c"), plan, {}}), demoPort);
    }

    void onlyLoopbackAddressesAreWaitedFor_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("waited");
        QTest::newRow("loopback") << "http://127.0.0.1:8000/health" << true;
        QTest::newRow("localhost") << "https://LOCALHOST:8443" << true;
        QTest::newRow("ipv6 loopback") << "http://[::1]:8000" << true;
        QTest::newRow("another host") << "http://api.example.test:8000" << false;
        QTest::newRow("not http") << "ftp://127.0.0.1:21" << false;
    }

    void onlyLoopbackAddressesAreWaitedFor()
    {
        QFETCH(QString, url);
        QFETCH(bool, waited);
        RunPlan plan(QStringLiteral("compose"), QStringLiteral("."));
        plan.url = url;
        QCOMPARE(ExpressRun::localRunUrl({QStringLiteral("api"), QStringLiteral("api"), plan, {}}).has_value(), waited);
    }

    void dependencies()
    {
        // The folder does not need to exist, because setComponents supplies the list and nothing
        // is loaded here.
        ExpressRun run(Project{.id = QStringLiteral("p-deps"), .slug = QStringLiteral("deps")}, {}, QStringLiteral("/nowhere"));
        run.setComponents({planned(QStringLiteral("db"), QStringLiteral("compose")), planned(QStringLiteral("web"), QStringLiteral("node")),
                           planned(QStringLiteral("api"), QStringLiteral("dockerfile")), planned(QStringLiteral("lib"), QStringLiteral("library")),
                           planned(QStringLiteral("admin"), QStringLiteral("node"), {QStringLiteral("web"), QStringLiteral("ghost")},
                                   {QStringLiteral("node"), QStringLiteral("api")})});
        // Indexes follow the order given above: 0 db, 1 web, 2 api, 3 lib, 4 admin. The compose
        // and dockerfile kinds act as services, node as an application.
        const QList<ExpressComponent> all = run.components();
        // An application without names waits for every service; a service for nothing.
        QCOMPARE(namesOf(run.depsOf(all.at(1))), QStringList({QStringLiteral("db"), QStringLiteral("api")}));
        // db names no dependencies and is a service, so it must not wait for api; if services
        // waited for one another by default, db and api would block each other.
        QVERIFY(run.depsOf(all.at(0)).isEmpty());
        // Named ones in file order; unknown names and programs are left out.
        QCOMPARE(namesOf(run.depsOf(all.at(4))), QStringList({QStringLiteral("web"), QStringLiteral("api")}));
        // A library has nothing to start, so lib is missing here although it is in the component
        // list.
        QCOMPARE(namesOf(run.runnable()), QStringList({QStringLiteral("db"), QStringLiteral("web"), QStringLiteral("api"), QStringLiteral("admin")}));
        // "api" is dropped because it is the name of a component, and "rm -rf /" because it is not
        // a plain tool name. The plus signs in "g++" must not get it rejected.
        QCOMPARE(toolsOf({QStringLiteral("node"), QStringLiteral("api"), QStringLiteral("rm -rf /"), QStringLiteral("g++")},
                         {QStringLiteral("api"), QStringLiteral("web")}),
                 QStringList({QStringLiteral("node"), QStringLiteral("g++")}));

        // The states are written over one another under the same key, so db ends as
        // "needs_device". With web failed as well, nothing counts as running until api is
        // "starting"; one such component is enough.
        for (const char *state : {"failed", "stopped", "needs_device"})
            run.status().setState(QStringLiteral("db"), QString::fromLatin1(state));
        run.status().setState(QStringLiteral("web"), QStringLiteral("failed"));
        QVERIFY(!run.running());
        run.status().setState(QStringLiteral("api"), QStringLiteral("starting"));
        QVERIFY(run.running());
    }

    void readyLinesAndPlatforms()
    {
        QVERIFY(appReady(QStringLiteral("Flutter run key commands.")));
        QVERIFY(appReady(QStringLiteral("A Dart VM Service on sdk is available at: http://127.0.0.1:1/")));
        QVERIFY(appReady(QStringLiteral("Syncing files to device Pixel 7...")));
        // Matching is case-sensitive: the same words in lower case are not taken as the ready
        // line.
        QVERIFY(!appReady(QStringLiteral("flutter run key commands")));
        // Each pair holds a device, given as id and name, and its expected platform. Chrome maps
        // to "web" rather than to its own name, and a device that fits nothing gives an empty
        // string.
        const QList<std::pair<RunDevice, QString>> cases{
            {{QStringLiteral("emulator-5554"), QStringLiteral("sdk gphone64 (android-x64)")}, QStringLiteral("android")},
            {{QStringLiteral("macos"), QStringLiteral("macOS")}, QStringLiteral("macos")},
            {{QStringLiteral("chrome"), QStringLiteral("Chrome")}, QStringLiteral("web")},
            {{QStringLiteral("windows"), QStringLiteral("Windows (windows-x64)")}, QStringLiteral("windows")},
            {{QStringLiteral("linux"), QStringLiteral("Linux (linux-x64)")}, QStringLiteral("linux")},
            {{QStringLiteral("00008110-001A"), QStringLiteral("iPhone (ios)")}, QStringLiteral("ios")},
            {{QStringLiteral("x"), QStringLiteral("Toaster")}, QString()},
        };
        for (const auto &[device, platform] : cases)
            QCOMPARE(platformOf(device), platform);
    }

    // Here the id alone decides, with no device name to help. A run of capitals and digits passes
    // as a USB serial, whereas the hyphenated iOS id, the word "chrome" and the six-character
    // "abc123" do not.
    void androidDevices_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("android");
        QTest::newRow("emulator") << "emulator-5554" << true;
        QTest::newRow("usb serial") << "R58M12ABCDE" << true;
        QTest::newRow("ios udid") << "00008110-001A" << false;
        QTest::newRow("chrome") << "chrome" << false;
        QTest::newRow("short") << "abc123" << false;
    }

    void androidDevices()
    {
        QFETCH(QString, id);
        QFETCH(bool, android);
        QCOMPARE(isAndroidDevice(id), android);
    }

    void planBoundToADevice_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("bound");
        // The option goes directly after "run", ahead of the existing options. What is inserted is
        // the placeholder {device}, not the id; the id travels separately in the `device` field.
        QTest::newRow("toolkit run") << "flutter run --release" << "flutter run -d {device} --release";
        QTest::newRow("leading blanks") << "  flutter run" << "  flutter run -d {device}";
        // A command that already picks a device, by -d, by --device-id or by holding the
        // placeholder itself, is left alone, so it never ends up with two choices.
        QTest::newRow("device given") << "flutter run -d chrome" << "flutter run -d chrome";
        QTest::newRow("long option") << "flutter run --device-id=x" << "flutter run --device-id=x";
        QTest::newRow("placeholder") << "flutter run --flavor {device}" << "flutter run --flavor {device}";
        // The command has to begin with "flutter run" as whole words, leading blanks aside. A cd
        // in front, or "runner" in place of "run", leaves it unchanged.
        QTest::newRow("cd first") << "cd app && flutter run" << "cd app && flutter run";
        QTest::newRow("runner is not run") << "flutter runner" << "flutter runner";
    }

    void planBoundToADevice()
    {
        QFETCH(QString, run);
        QFETCH(QString, bound);
        RunPlan plan(QStringLiteral("flutter"), QStringLiteral("app"));
        plan.run = run;
        plan.source = QStringLiteral("express");
        // The adb reverse command is expected to disappear from the bound plan, while the ordinary
        // preparation step stays.
        plan.prepare = {QStringLiteral("flutter pub get"), QStringLiteral("adb reverse tcp:8000 tcp:8000")};
        const RunPlan result = withDevice(plan, QStringLiteral("emulator-5554"));
        QCOMPARE(result.run, bound);
        QCOMPARE(result.device, QStringLiteral("emulator-5554"));
        QCOMPARE(result.prepare, QStringList{QStringLiteral("flutter pub get")});
        QCOMPARE(result.source, QStringLiteral("express"));
        // The plan passed in must stay unbound, so the same plan can be bound again to another
        // device.
        QVERIFY(plan.device.isEmpty());
    }

    void emulatorListing()
    {
        // Only the Android row may survive. The count line, the column titles and the closing hint
        // are not devices, and the iOS row is dropped even though it ends in \r\n. Ids and names
        // lose the padding that aligns the columns.
        const QString output = QStringLiteral("2 available emulators:\n\n"
                                              "Id                    • Name                  • Manufacturer • Platform\n\n"
                                              "Pixel_7_API_34        • Pixel 7 API 34        • Google       • android\n"
                                              "apple_ios_simulator   • iOS Simulator         • Apple        • ios\r\n"
                                              "To run an emulator, run 'flutter emulators --launch <emulator id>'.\n");
        QCOMPARE(parseEmulators(output), QList<RunDevice>{RunDevice({QStringLiteral("Pixel_7_API_34"), QStringLiteral("Pixel 7 API 34")})});
    }

    void registryAndLoad()
    {
        QTemporaryDir dir;
        const Project project{.id = QStringLiteral("p-reg"), .slug = QStringLiteral("reg")};
        testfiles::writeFile(dir.filePath(QStringLiteral(".trelk/express/run.json")),
                             testenv::jsonLine("{'components': [{'name': 'api', 'kind': 'compose'}]}").toUtf8());
        // The object is first registered with "/old". Asking again for the same project and
        // version returns the same object and moves it to the new folder, so the load below reads
        // the file written above.
        ExpressRun *copy = ExpressRun::forVersion(project, QStringLiteral("v2"), QStringLiteral("/old"));
        QCOMPARE(ExpressRun::forVersion(project, QStringLiteral("v2"), dir.path()), copy);
        QCOMPARE(copy->dir(), dir.path());
        QCOMPARE(copy->version(), QStringLiteral("v2"));
        // The project's own run is a separate object from that of any version, and its version is
        // empty.
        QVERIFY(ExpressRun::of(project) != copy);
        QCOMPARE(ExpressRun::of(project), ExpressRun::of(project));
        QVERIFY(ExpressRun::of(project)->version().isEmpty());

        // Set before the load, so that the later check can show the state surviving it.
        copy->status().setState(QStringLiteral("api"), QStringLiteral("failed"));
        // Created after the state change, so it counts signals from the load onwards; one load
        // must give exactly one.
        QSignalSpy changed(copy, &Notifier::changed);
        QCOMPARE(namesOf(testenv::await(copy->loadNow(), 30000).value_or(QList<ExpressComponent>{})), QStringList{QStringLiteral("api")});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(copy->status().state(QStringLiteral("api")), QStringLiteral("failed")); // a reload keeps the tables
        QFile::remove(dir.filePath(QStringLiteral(".trelk/express/run.json")));
        const std::optional<QList<ExpressComponent>> none = testenv::await(copy->loadNow(), 30000);
        // The optional must hold a value: a deleted file is a finished load with an empty list,
        // which differs from a load that did not finish in time.
        QVERIFY(none && none->isEmpty());

        ExpressRun::forget(project, QStringLiteral("v2"));
        QVERIFY(ExpressRun::forVersion(project, QStringLiteral("v2"), dir.path()) != copy);
        // forget removes the registry entry but leaves the object alive, so the test has to delete
        // it. Deleting it before the comparison above could let the new object reuse its address
        // and make the two look equal.
        delete copy;
    }
};

TRELK_TEST_MAIN(TestExpressRunFile)
#include "test_express_run_file.moc"

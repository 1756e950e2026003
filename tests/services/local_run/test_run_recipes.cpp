/*
 * Exercises the code that works out how to start a project component. Table-driven slots come in
 * pairs: the one ending in _data fills rows, and its partner runs once per row. Detection rows
 * plant a small file tree in a temporary folder, run the detector on a worker and compare the
 * resulting plan as JSON. The README, Dockerfile, port and placeholder helpers get plain text
 * instead, so they need no folder on disk. The last slots pin how a plan is read from JSON,
 * written back, and classified.
 */
#include "core/json.h"
#include "services/local_run/run_recipes.h"

#include "test_env.h"

#include <QFile>

using Files = QMap<QString, QByteArray>;
// Lets the map travel through QVariant, which test columns and QFETCH need. The alias matters too:
// a bare QMap<QString, QByteArray> has a comma that the preprocessor would take as an argument
// separator.
Q_DECLARE_METATYPE(Files)

namespace {

// Writes a sample tree: a path ending in "/" is an empty folder.
void plant(const QString &root, const Files &files)
{
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // Keys are relative to the project root, not to the component, so the files of component
        // "app" carry the "app/" prefix themselves.
        const QString path = root + QLatin1Char('/') + it.key();
        if (it.key().endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            continue;
        }
        // Opening a file for writing doesn't create missing folders, so the parents come first.
        // That also makes the order of the map irrelevant.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // Opening is enough to create the file, so an entry with empty content still exists on
        // disk and counts as a candidate by its name.
        if (file.open(QIODevice::WriteOnly))
            file.write(it.value());
    }
}

} // namespace

// Detection rules over sample component trees, the README commands, the Dockerfile context and the plan's JSON.
class TestRunRecipes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows pair a tree with the whole plan it must give, so a key that appears or disappears in
    // the plan fails the row just as a wrong value does.
    void detect_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("expected"); // the plan's JSON
        // Kept apart from the expected JSON because a plan doesn't write its source there: a plan
        // read back from its own JSON reports "saved".
        QTest::addColumn<QString>("source");

        // The component kind decides before the files do: vite in package.json would otherwise
        // give a Node plan, yet a library gets no run command.
        QTest::newRow("library whatever it holds")
            << "libs/core" << "library" << Files{{"libs/core/package.json", "{\"dependencies\":{\"vite\":\"5\"}}"}}
            << R"({"kind":"library","cwd":"libs/core","note":"Библиотека: её собирают компоненты, которые от неё зависят, — отдельного запуска нет."})"
            << "detected";
        // With no windows folder the device falls to android. The fenced README line loses its
        // "cargo test" part and gains "cd app &&", because the command starts from the project
        // root. The environment name found in the Dart source becomes both the --dart-define
        // argument and backend_var.
        QTest::newRow("flutter without windows, README build line")
            << "app" << "mobile"
            << Files{{"app/pubspec.yaml", "name: a\nflutter:\n  uses-material-design: true\n"},
                     {"app/android/app/build.gradle", "plugins { id 'com.android.application' }"},
                     {"app/ios/Runner.xcodeproj/project.pbxproj", ""},
                     {"app/web/index.html", ""},
                     {"app/lib/config.dart", "const api = String.fromEnvironment( 'API_BASE_URL', defaultValue: '');"},
                     {"app/README.md", "```sh\ncd native && cargo build --release && cargo test\n```\n"}}
            << R"({"kind":"flutter","cwd":"app","prepare":["cd app && cd native && cargo build --release"],"run":"flutter run -d {device} --dart-define=API_BASE_URL={backend}","device":"android","backend_var":"API_BASE_URL","requires":["flutter","cargo"],"note":"Платформы приложения: android, ios, web."})"
            << "detected";
        // The first "cargo build" sits outside the fence and is ignored. The environment name
        // 'title' isn't taken for a backend address, so neither --dart-define nor backend_var
        // appears. A windows folder makes windows the device.
        QTest::newRow("flutter on windows, project README, no platforms text")
            << "." << "web"
            << Files{{"pubspec.yaml", "flutter:\n"}, {"windows/runner/main.cpp", ""},
                     {"lib/main.dart", "String.fromEnvironment('title')"},
                     {"README.md", "cargo build\n```\ncargo build -p x\n```\n"}}
            << R"({"kind":"flutter","cwd":".","prepare":["cargo build -p x"],"run":"flutter run -d {device}","device":"windows","requires":["flutter","cargo"],"note":"Платформы приложения: windows."})"
            << "detected";
        // A pubspec.yaml counts as Flutter only with a flutter section. Here package.json decides,
        // and the absence of node_modules adds "npm install".
        QTest::newRow("pubspec without flutter falls through to Node")
            << "." << "web" << Files{{"pubspec.yaml", "name: dart_only\n"}, {"package.json", "{\"scripts\":{\"start\":\"x\"}}"}}
            << R"({"kind":"node","cwd":".","prepare":["npm install"],"run":"npm start","requires":["node","npm"]})"
            << "detected";
        // The module folder "app" turns into the ":app:" prefix of the Gradle task, and the
        // applicationId is what lets the command open the app after installing it.
        QTest::newRow("android module with its application id")
            << "mobile" << "mobile"
            << Files{{"mobile/app/build.gradle.kts", "plugins { id(\"com.android.application\") }\nandroid { defaultConfig { applicationId = \"io.shop.app\" } }"},
                     {"mobile/settings.gradle", ""}}
            << R"({"kind":"android","cwd":"mobile","run":"./gradlew.bat :app:installDebug && adb shell monkey -p io.shop.app -c android.intent.category.LAUNCHER 1","requires":["java","adb"],"note":"Приложение ставится на подключённый телефон или запущенный эмулятор Android (ANDROID_SERIAL — выбранное устройство). Локальный бэкенд с эмулятора — 10.0.2.2."})"
            << "detected";
        // Without a module folder the task has no prefix, and without an id the command stops
        // after the install, since there is no package name to launch.
        QTest::newRow("android at the top without an id")
            << "." << "mobile" << Files{{"build.gradle", "apply plugin: 'com.android.application'"}}
            << R"({"kind":"android","cwd":".","run":"./gradlew.bat installDebug","requires":["java","adb"],"note":"Приложение ставится на подключённый телефон или запущенный эмулятор Android (ANDROID_SERIAL — выбранное устройство). Локальный бэкенд с эмулятора — 10.0.2.2."})"
            << "detected";
        // The expected text is an ordinary escaped literal because it contains a closing
        // parenthesis followed by a quote, which would end a plain raw string early. Both Xcode
        // bundles are present; the workspace wins and its base name serves as the scheme.
        QTest::newRow("ios: the workspace goes first")
            << "ios" << "mobile"
            << Files{{"ios/Shop.xcodeproj/project.pbxproj", ""}, {"ios/Shop.xcworkspace/contents.xcworkspacedata", ""}}
            << "{\"kind\":\"ios\",\"cwd\":\"ios\",\"run\":\"xcrun simctl boot {device} 2>/dev/null; open -a Simulator && xcodebuild -workspace \\\"Shop.xcworkspace\\\" -scheme \\\"Shop\\\" -sdk iphonesimulator -destination \\\"id={device}\\\" -derivedDataPath .trelk-build build && APP=$(find .trelk-build/Build/Products -name \\\"*.app\\\" -maxdepth 2 | head -1) && xcrun simctl install {device} \\\"$APP\\\" && xcrun simctl launch {device} $(defaults read \\\"$APP/Info\\\" CFBundleIdentifier)\",\"requires\":[\"xcodebuild\",\"xcrun\"],\"host_only\":[\"macos\"],\"note\":\"iOS запускается только на маке — в симуляторе.\"}"
            << "detected";
        // Expo projects also list react-native, so expo has to be looked at first. The planted
        // empty node_modules folder is what removes the "npm install" step.
        QTest::newRow("expo with node_modules")
            << "." << "mobile"
            << Files{{"package.json", "{\"dependencies\":{\"expo\":\"50\",\"react-native\":\"0.73\"}}"}, {"node_modules/", ""}}
            << R"({"kind":"react-native","cwd":".","run":"npx expo start","requires":["node","npm"]})"
            << "detected";
        // The {device} placeholder is part of the script name here: "run-{device}" becomes
        // "run-android" with the default device.
        QTest::newRow("bare react native")
            << "rn" << "mobile" << Files{{"rn/package.json", "{\"dependencies\":{\"react-native\":\"0.73\"}}"}}
            << R"({"kind":"react-native","cwd":"rn","prepare":["npm install"],"run":"npx react-native run-{device}","device":"android","requires":["node","npm","adb"]})"
            << "detected";
        QTest::newRow("compose: the shortest candidate, its host port")
            << "api" << "backend"
            << Files{{"api/deploy/docker-compose.yml", "services:\n  x:\n    ports:\n      - 9000:9000\n"},
                     {"api/compose.yaml", "services:\n  api:\n    ports:\n      - \"127.0.0.1:8081:8080\"\n"},
                     {"api/a/b/compose.yml", ""}, {"api/package.json", "{}"}}
            << R"({"kind":"compose","cwd":"api","compose_file":"api/compose.yaml","port":8081,"url":"http://127.0.0.1:8081","requires":["docker"],"note":"Поднимается compose-файлом проекта."})"
            << "detected";
        // Compose files are accepted in the component folder or one folder below it. With nothing
        // else to go by, the plan has no run command and its source is "unknown".
        QTest::newRow("compose two folders down is not a candidate")
            << "." << "backend" << Files{{"a/b/compose.yml", "- 80:80"}}
            << R"({"kind":"command","cwd":".","note":"Стек не узнан — нажмите «Спросить ИИ» или впишите команду запуска."})"
            << "unknown";
        // For kind "web" the Dockerfile wins over package.json, even one with vite. It copies only
        // its own files, so the build context stays the component folder.
        QTest::newRow("Dockerfile beside package.json, kind web")
            << "web" << "web"
            << Files{{"web/package.json", "{\"devDependencies\":{\"vite\":\"5\"}}"},
                     {"web/Dockerfile", "FROM node\nCOPY package.json .\nEXPOSE 8080\n"}}
            << R"({"kind":"dockerfile","cwd":"web","dockerfile":"web/Dockerfile","context":"web","port":8080,"url":"http://127.0.0.1:8080","requires":["docker"]})"
            << "detected";
        // The same pair of files with kind "frontend" gives a Node plan instead. Vite is
        // recognised from the script text alone, as no dependency names it, and brings port 5173.
        QTest::newRow("package.json and Dockerfile, other kind: Node with vite")
            << "web" << "frontend"
            << Files{{"web/package.json", "{\"scripts\": {\"dev\" : \"vite\"}}"}, {"web/Dockerfile", "FROM node\n"}}
            << R"({"kind":"node","cwd":"web","prepare":["npm install"],"run":"npm run dev","port":5173,"url":"http://127.0.0.1:5173","requires":["node","npm"]})"
            << "detected";
        // The flags after COPY have to be skipped to reach "shared/", a top-level folder outside
        // the component. The context therefore widens to the project root; with no EXPOSE line,
        // port and url are left out.
        QTest::newRow("Dockerfile copying another top-level folder")
            << "services/api" << "backend"
            << Files{{"services/api/docker/Dockerfile", "FROM rust\nCOPY --chown=app:app --link shared/ /src/shared\n"},
                     {"shared/lib.rs", ""}}
            << R"({"kind":"dockerfile","cwd":"services/api","dockerfile":"services/api/docker/Dockerfile","context":".","requires":["docker"]})"
            << "detected";
        QTest::newRow("Dockerfile three folders down is not a candidate; next")
            << "." << "web" << Files{{"a/b/c/Dockerfile", ""}, {"package.json", "{\"dependencies\":{\"next\":\"14\"}}"}, {"node_modules/", ""}}
            << R"({"kind":"node","cwd":".","run":"npm start","port":3000,"url":"http://127.0.0.1:3000","requires":["node","npm"]})"
            << "detected";
        QTest::newRow("dotnet project")
            << "." << "backend" << Files{{"src/Shop.Api/Shop.Api.csproj", "<Project/>"}, {"bin/x.txt", ""}}
            << "{\"kind\":\"dotnet\",\"cwd\":\".\",\"run\":\"dotnet run --project \\\"src/Shop.Api/Shop.Api.csproj\\\"\",\"requires\":[\"dotnet\"]}"
            << "detected";
        // Three files lie in folders the walk skips, and x.csproj is five folders down. Together
        // with the next row this fixes the depth limit: four folders are reached, five are not.
        QTest::newRow("skipped and deep folders are not walked")
            << "." << "backend"
            << Files{{"node_modules/x/compose.yml", ""}, {".cache/Dockerfile", ""}, {"a/b/c/d/e/x.csproj", ""}, {"build/y.csproj", ""}}
            << R"({"kind":"command","cwd":".","note":"Стек не узнан — нажмите «Спросить ИИ» или впишите команду запуска."})"
            << "unknown";
        QTest::newRow("a file four folders down is walked")
            << "." << "backend" << Files{{"a/b/c/d/x.csproj", ""}}
            << "{\"kind\":\"dotnet\",\"cwd\":\".\",\"run\":\"dotnet run --project \\\"a/b/c/d/x.csproj\\\"\",\"requires\":[\"dotnet\"]}"
            << "detected";
        // A missing folder still yields a plan, the same fallback as an unrecognised stack, with
        // the requested folder kept as cwd.
        QTest::newRow("a folder that does not exist")
            << "gone" << "web" << Files{}
            << R"({"kind":"command","cwd":"gone","note":"Стек не узнан — нажмите «Спросить ИИ» или впишите команду запуска."})"
            << "unknown";
    }

    void detect()
    {
        QFETCH(QString, component);
        QFETCH(QString, kind);
        QFETCH(Files, files);
        QFETCH(QString, expected);
        // A fresh folder per row keeps one row's files out of the next. It must outlive the await
        // below, as the worker reads from it.
        QTemporaryDir project;
        plant(project.path(), files);
        const std::optional<RunPlan> detected = testenv::await(detectRunOnWorker(component, kind, project.path()));
        QVERIFY(detected);
        const RunPlan plan = *detected;
        // Both sides pass through the same dump, so spacing in the expected text makes no
        // difference. The strings are compared rather than the objects, which gives a readable
        // text on failure.
        QCOMPARE(QString::fromUtf8(json::dump(plan.toJson())), QString::fromUtf8(json::dump(*json::parse(expected.toUtf8()))));
        // QTEST fetches the named column itself, which is why "source" has no QFETCH above.
        QTEST(plan.source, "source");
    }

    // The linked folder holds a .csproj one level down, well within the depth that is walked, so
    // following the link would give a dotnet plan. "unknown" shows that it was not entered.
    void detectSkipsLinks()
    {
        QTemporaryDir project, elsewhere;
        plant(elsewhere.path(), {{"real/app.csproj", ""}});
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("real")), project.filePath(QStringLiteral("linked"))));
        const std::optional<RunPlan> detected = testenv::await(detectRunOnWorker(QStringLiteral("."), QStringLiteral("web"), project.path()));
        QVERIFY(detected);
        QCOMPARE(detected->source, QStringLiteral("unknown"));
    }

    void readme_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("outside a fence") << "cargo build\n" << "" << QStringList{};
        // Indentation and trailing spaces are trimmed, the test step is dropped, and the folder of
        // the README is put in front: "cd app && cd core && cargo build --release".
        QTest::newRow("folder change, build, test")
            << "```\n  cd core && cargo build --release && cargo test  \n```" << "app"
            << QStringList{"cd app && cd core && cargo build --release"};
        // The same command in two fences is reported once, and "npm run cargo build" doesn't count
        // as a cargo build.
        QTest::newRow("from the top keeps no cd")
            << "```bash\ncargo build\n```\n```\ncargo build\nnpm run cargo build\n```" << "." << QStringList{"cargo build"};
        // In "echo cargo build" the words are only an argument. After "make &&" they start a
        // command, and the part before them is kept because the build may depend on it.
        QTest::newRow("only at the start or after &&")
            << "```\necho cargo build\nmake && cargo build -p a\n```" << "" << QStringList{"make && cargo build -p a"};
    }

    void readme()
    {
        QFETCH(QString, text);
        QFETCH(QString, from);
        QTEST(readmePrepare(text, from), "commands");
    }

    void needsRoot_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("root");
        // The path spells out the component's own folder from the project root, so it resolves
        // only if the root is the build context.
        QTest::newRow("own project-relative path") << "COPY ./services/api/src /app" << "services/api" << true;
        QTest::newRow("another top-level folder") << "ADD --from=x shared/a /a" << "services/api" << true;
        // Docker can't copy from outside the build context, so a parent path rules out the
        // component folder as context.
        QTest::newRow("parent folder") << "  COPY ../lib /lib" << "api" << true;
        QTest::newRow("own sources only") << "COPY src /src\nCOPY . ." << "services/api" << false;
        // "services" is a top-level folder but also the first part of services/api. Such a path
        // may mean a subfolder of the component, so it isn't enough to widen the context.
        QTest::newRow("top folder that is its own") << "COPY services/x /x" << "services/api" << false;
        QTest::newRow("not an instruction") << "RUN cp shared/a /a" << "api" << false;
    }

    void needsRoot()
    {
        QFETCH(QString, text);
        QFETCH(QString, folder);
        // The top-level folder names are passed in rather than read from disk; the same two serve
        // the whole table.
        QTEST(dockerfileNeedsRoot(text, folder, {QStringLiteral("services"), QStringLiteral("shared")}), "root");
    }

    // Zero means no port. The first EXPOSE wins and its "/tcp" suffix is dropped, while a single
    // digit isn't accepted. A compose entry of just "5432" names the container side only, so there
    // is no fixed host port to report.
    void ports()
    {
        QCOMPARE(dockerfilePort(QStringLiteral("FROM x\n  EXPOSE 3000/tcp\nEXPOSE 80")), 3000);
        QCOMPARE(dockerfilePort(QStringLiteral("EXPOSE 8")), 0);
        QCOMPARE(composePort(QStringLiteral("ports:\n  - '5432:5432'")), 5432);
        QCOMPARE(composePort(QStringLiteral("ports:\n  - 5432")), 0);
    }

    void fill()
    {
        // The backend value is itself "{device}" and must come out untouched: replaced text isn't
        // scanned again. Two replacements in a row would turn it into "emu-1".
        QCOMPARE(fillCommand(QStringLiteral("run -d {device} --b={backend} {device}"), QStringLiteral("emu-1"),
                             QStringLiteral("{device}")),
                 QStringLiteral("run -d emu-1 --b={device} emu-1"));
    }

    void json_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Neither context nor source comes back: the context is written for Dockerfile plans, and
        // the source isn't part of the JSON.
        QTest::newRow("command with only a start")
            << R"({"kind":"command","cwd":"x","run":"make run","context":"sub","source":"ai"})"
            << R"({"kind":"command","cwd":"x","run":"make run"})";
        QTest::newRow("empty object") << "{}" << R"({"kind":"command","cwd":"."})";
        // A null kind falls back to "command" like a missing one. Scalars are converted to the
        // type the plan holds: "8080" to a number, 1 and true to text.
        QTest::newRow("nulls are absent, port as text, numbers as text")
            << R"({"kind":null,"port":"8080","env":{"B":1,"A":"x"},"requires":["docker",true],"note":null})"
            << R"({"kind":"command","cwd":".","port":8080,"env":{"B":"1","A":"x"},"requires":["docker","true"]})";
        // A port that doesn't parse whole is dropped without an error, unlike the wrong containers
        // in jsonDefaultsAndErrors.
        QTest::newRow("port not a number") << R"({"port":"80a"})" << R"({"kind":"command","cwd":"."})";
        QTest::newRow("dockerfile writes its context")
            << R"({"kind":"dockerfile","cwd":"a","dockerfile":"a/Dockerfile","port":81})"
            << R"({"kind":"dockerfile","cwd":"a","dockerfile":"a/Dockerfile","context":".","port":81})";
    }

    void json()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        const RunPlan plan = RunPlan::fromJson(*json::parse(in.toUtf8()));
        // The output is compared with the literal text, so key order and spacing count here; "B"
        // staying before "A" shows that env isn't sorted.
        QCOMPARE(QString::fromUtf8(json::dump(plan.toJson())), out);
    }

    void jsonDefaultsAndErrors()
    {
        const RunPlan empty = RunPlan::fromJson(Json::object());
        QCOMPARE(empty.context, QStringLiteral("."));
        QCOMPARE(empty.port, 0);
        QCOMPARE(empty.source, QStringLiteral("saved"));
        QCOMPARE(RunPlan::fromJson(Json::object(), QStringLiteral("express")).source, QStringLiteral("express"));
        RunPlan detected(QStringLiteral("node"), QStringLiteral("."));
        QCOMPARE(RunPlan::fromJson(detected.toJson()).source, QStringLiteral("saved"));
        // A list or map field of the wrong shape throws instead of being ignored, so a damaged
        // plan can't lose its steps or variables unnoticed.
        for (const char *bad : {R"({"prepare":"npm i"})", R"({"requires":{}})", R"({"host_only":1})", R"({"env":[]})"})
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, RunPlan::fromJson(*json::parse(bad)));
        RunPlan app(QStringLiteral("flutter"), QStringLiteral("."));
        QVERIFY(app.isApp() && app.needsDevice() && !app.isService() && app.runnableHere());
        // Any entry in hostOnly restricts the plan to the named systems; the check below presumes
        // that the tests run on something other than macOS.
        app.hostOnly = {QStringLiteral("macos")};
        QVERIFY(!app.runnableHere());
        QVERIFY(RunPlan(QStringLiteral("compose"), QStringLiteral(".")).isService());
        QVERIFY(!RunPlan(QStringLiteral("library"), QStringLiteral(".")).isApp());
    }
};

// The test class is declared in a .cpp, so its moc output has to be included here, after the class
// is complete.
TRELK_TEST_MAIN(TestRunRecipes)
#include "test_run_recipes.moc"

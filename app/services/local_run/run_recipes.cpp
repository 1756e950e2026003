/*
 * Guesses how a component is started by looking at its files and filling a RunPlan. detectRun
 * lists the component folder once, then tries the recipes in a fixed order, and the first one that
 * fits decides, so moving a check changes the result for folders that fit several. The recipes
 * share that sorted list of relative paths and read single files through _read, where an
 * unreadable file is just empty text. Ports, README commands and the Dockerfile context are found
 * with regular expressions, not real parsers, and a value that is not found stays 0 or empty.
 */
#include "services/local_run/run_recipes.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/worker.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// The component folder is depth 0, so a/b/c/d/x.txt is still listed while a/b/c/d/e is not
// entered.
constexpr int walkDepth = 4;

bool skippedFolder(const QString &name)
{
    static const QStringList skipped{
        QStringLiteral(".git"),   QStringLiteral("node_modules"), QStringLiteral("build"),   QStringLiteral("dist"),
        QStringLiteral(".dart_tool"), QStringLiteral("Pods"),     QStringLiteral(".gradle"), QStringLiteral("target"),
        QStringLiteral("__pycache__"), QStringLiteral(".venv"),   QStringLiteral("venv"),    QStringLiteral(".idea"),
        QStringLiteral(".vscode"), QStringLiteral("DerivedData"), QStringLiteral(".next"),   QStringLiteral(".expo")};
    // Dot folders are skipped even when the list does not name them; .devcontainer is the
    // exception, so a compose file or Dockerfile in it can be found.
    return skipped.contains(name) || (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".devcontainer"));
}

// Xcode bundles are folders, but the walk lists them as single entries, which is how iosPlan finds
// them. Entering an .xcodeproj would also turn up the project.xcworkspace that Xcode keeps inside,
// and iosPlan would prefer that one to the project.
bool isXcodeBundle(const QString &name)
{
    return name.endsWith(QLatin1String(".xcodeproj")) || name.endsWith(QLatin1String(".xcworkspace"));
}

void walk(const QString &dir, const QString &prefix, int depth, QStringList &out)
{
    QStringList names = files::list(dir);
    // By name, as a listing sorted by name gave them; links are left alone.
    names.sort();
    // The order matters beyond tidiness: several recipes take the first file that fits, so sorting
    // makes the same folder give the same plan each time.
    for (const QString &name : std::as_const(names)) {
        const QString path = dir + QLatin1Char('/') + name;
        const QString relative = prefix + name;
        switch (files::kindOf(path)) {
        case files::Kind::Dir:
            if (skippedFolder(name))
                continue;
            // Tested before the depth limit, so a bundle in the deepest folder that is walked is
            // still listed.
            if (isXcodeBundle(name))
                out << relative;
            else if (depth < walkDepth)
                walk(path, relative + QLatin1Char('/'), depth + 1, out);
            break;
        case files::Kind::File:
            out << relative;
            break;
        default:
            break;
        }
    }
}

// Every file of the component folder relative to it, "/"-separated, depth first.
QStringList _files(const QString &dir)
{
    QStringList out;
    walk(dir, QString(), 0, out);
    return out;
}

QString _read(const QString &path)
{
    // A project's description file (package.json, a compose file, a README): a link, a pipe or anything
    // past a description's size reads as none.
    std::optional<QByteArray> read;
    try {
        read = files::readIfAny(path, files::Cap::manifest);
    } catch (const FileError &) {
        return {};
    }
    if (!read)
        return {};
    const QByteArray bytes = *read;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The result must be a QString here: decode returns a lazy object, and the bytes are decoded
    // only on conversion. With auto, hasError would be asked before any decoding had happened.
    // Text with invalid UTF-8 is dropped whole, not patched with replacement characters.
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Builds a path for reading from disk, with native separators. An empty or "." relative part gives
// the base back unchanged, so a component at the project root needs no special case.
QString _join(const QString &base, const QString &relative)
{
    if (relative.isEmpty() || relative == QLatin1String("."))
        return base;
    return QDir::toNativeSeparators(base + QLatin1Char('/') + relative);
}

// Turns a path relative to the component into one relative to the project, keeping "/" as
// separator: "api" and "docker/Dockerfile" give "api/docker/Dockerfile", "api" and "." give "api",
// "." and "compose.yml" give "compose.yml".
QString _rel(const QString &componentPath, const QString &path)
{
    if (componentPath == QLatin1String(".") || componentPath.isEmpty())
        return path;
    if (path != QLatin1String(".") && !path.isEmpty())
        return componentPath + QLatin1Char('/') + path;
    return componentPath;
}

QString urlOf(int port) { return port >= 1 ? QStringLiteral("http://127.0.0.1:%1").arg(port) : QString(); }

// Matching paths with at most `segments` parts, shortest first (equal lengths keep walk order).
QStringList candidates(const QStringList &files, const QRegularExpression &pattern, int segments)
{
    QStringList found;
    for (const QString &file : files)
        if (pattern.match(file).hasMatch() && file.count(QLatin1Char('/')) < segments)
            found << file;
    // Length is counted in characters, not in folders: "compose.yml" (11) comes before
    // "x/compose.yml" (13), and that one before "docker-compose.yml" (18). The sort has to be
    // stable for equal lengths to keep their order.
    std::stable_sort(found.begin(), found.end(),
                     [](const QString &a, const QString &b) { return a.size() < b.size(); });
    return found;
}

// Asks the disk because the walk skips node_modules, so the file list can never show it.
bool hasNodeModules(const QString &dir) { return QFileInfo(_join(dir, QStringLiteral("node_modules"))).isDir(); }

RunPlan flutterPlan(const QString &componentPath, const QString &dir, const QStringList &files,
                    const QString &componentReadme, const QString &projectReadme)
{
    RunPlan plan(QStringLiteral("flutter"), componentPath);
    QStringList platforms;
    for (const char *name : {"macos", "windows", "linux", "android", "ios", "web"}) {
        const QString prefix = QString::fromLatin1(name) + QLatin1Char('/');
        if (std::any_of(files.begin(), files.end(), [&](const QString &file) { return file.startsWith(prefix); }))
            platforms << QString::fromLatin1(name);
    }
    // A folder with several platforms gets the first of Windows, Android and web. With only macos,
    // linux or ios the device stays empty.
    if (platforms.contains(QStringLiteral("windows")))
        plan.device = QStringLiteral("windows");
    else if (platforms.contains(QStringLiteral("android")))
        plan.device = QStringLiteral("android");
    else if (platforms.contains(QStringLiteral("web")))
        plan.device = QStringLiteral("chrome");
    plan.backendVar = flutterBackendVar(dir, files);
    // The component's own README wins, and its commands get a "cd" into the component first. The
    // project README is used only when that gives nothing, and its commands stay without the "cd".
    plan.prepare = readmePrepare(componentReadme, componentPath);
    if (plan.prepare.isEmpty())
        plan.prepare = readmePrepare(projectReadme);
    // The placeholders stay in the saved command and are filled in by fillCommand. With a variable
    // named API_URL the command ends in "--dart-define=API_URL={backend}".
    plan.run = QStringLiteral("flutter run -d {device}");
    if (!plan.backendVar.isEmpty())
        plan.run += QStringLiteral(" --dart-define=") + plan.backendVar + QStringLiteral("={backend}");
    plan.required = {QStringLiteral("flutter")};
    if (std::any_of(plan.prepare.begin(), plan.prepare.end(),
                    [](const QString &command) { return command.contains(QLatin1String("cargo")); }))
        plan.required << QStringLiteral("cargo");
    if (!platforms.isEmpty())
        plan.note = QStringLiteral("Платформы приложения: ") + platforms.join(QStringLiteral(", ")) + QLatin1Char('.');
    return plan;
}

std::optional<RunPlan> androidPlan(const QString &componentPath, const QString &dir, const QStringList &files)
{
    static const QRegularExpression gradle(QStringLiteral("(^|/)build\\.gradle(\\.kts)?$"));
    static const QRegularExpression applicationId(QStringLiteral("applicationId\\s*=?\\s*[\"']([\\w.]+)[\"']"));
    for (const QString &file : files) {
        if (!gradle.match(file).hasMatch())
            continue;
        const QString text = _read(_join(dir, file));
        // Gradle files that do not mention the application plugin, such as those of library
        // modules, are passed over, since they give nothing to install and open.
        if (!text.contains(QLatin1String("com.android.application")))
            continue;
        RunPlan plan(QStringLiteral("android"), componentPath);
        const qsizetype slash = file.indexOf(QLatin1Char('/'));
        // Bash does not look in the current folder for a bare name.
        plan.run = QStringLiteral("./gradlew.bat ");
        // The first folder of the path becomes the Gradle module: "app/build.gradle" gives
        // ":app:installDebug", while a build file at the component root gives plain
        // "installDebug".
        if (slash >= 0)
            plan.run += QLatin1Char(':') + file.left(slash) + QLatin1Char(':');
        plan.run += QStringLiteral("installDebug");
        const QRegularExpressionMatch id = applicationId.match(text);
        // Installing does not open the application, so one monkey event sent to its launcher entry
        // does. Without a literal applicationId in the build file the command stops after the
        // install.
        if (id.hasMatch())
            plan.run += QStringLiteral(" && adb shell monkey -p ") + id.captured(1)
                        + QStringLiteral(" -c android.intent.category.LAUNCHER 1");
        plan.required = {QStringLiteral("java"), QStringLiteral("adb")};
        plan.note = QStringLiteral("Приложение ставится на подключённый телефон или запущенный эмулятор Android "
                                   "(ANDROID_SERIAL — выбранное устройство). Локальный бэкенд с эмулятора — 10.0.2.2.");
        return plan;
    }
    return std::nullopt;
}

std::optional<RunPlan> iosPlan(const QString &componentPath, const QStringList &files)
{
    // Flutter and React Native projects carry an Xcode project of their own, so either of these
    // files at the component root rules out a plain iOS application.
    if (files.contains(QStringLiteral("pubspec.yaml")) || files.contains(QStringLiteral("package.json")))
        return std::nullopt;
    QStringList workspaces;
    QStringList projects;
    for (const QString &file : files) {
        if (file.endsWith(QLatin1String(".xcworkspace")))
            workspaces << file;
        else if (file.endsWith(QLatin1String(".xcodeproj")))
            projects << file;
    }
    if (workspaces.isEmpty() && projects.isEmpty())
        return std::nullopt;
    // A workspace is preferred because it can tie the project to others it needs, as CocoaPods
    // does; building the project alone would miss them.
    const bool workspace = !workspaces.isEmpty();
    const QString entry = workspace ? workspaces.first() : projects.first();
    QString scheme = entry.section(QLatin1Char('/'), -1);
    // Cuts the extension, 12 characters for ".xcworkspace" and 10 for ".xcodeproj":
    // "ios/Shop.xcworkspace" gives the scheme "Shop". The scheme is assumed to be named like the
    // bundle.
    scheme.chop(workspace ? 12 : 10);
    const auto quoted = [](const QString &text) -> QString { return QLatin1Char('"') + text + QLatin1Char('"'); };
    RunPlan plan(QStringLiteral("ios"), componentPath);
    // The ";" after the boot step is deliberate in effect: booting a simulator that already runs
    // fails, and "&&" would end the chain there. Build output goes to a dot folder, which the walk
    // skips, and the find depth of 2 reaches Products/<configuration>/<name>.app.
    plan.run = QStringLiteral("xcrun simctl boot {device} 2>/dev/null; open -a Simulator && xcodebuild ")
               + (workspace ? QStringLiteral("-workspace") : QStringLiteral("-project")) + QLatin1Char(' ')
               + quoted(entry) + QStringLiteral(" -scheme ") + quoted(scheme)
               + QStringLiteral(" -sdk iphonesimulator -destination ") + quoted(QStringLiteral("id={device}"))
               + QStringLiteral(" -derivedDataPath .trelk-build build && APP=$(find .trelk-build/Build/Products -name ")
               + quoted(QStringLiteral("*.app")) + QStringLiteral(" -maxdepth 2 | head -1) && xcrun simctl install {device} ")
               + quoted(QStringLiteral("$APP")) + QStringLiteral(" && xcrun simctl launch {device} $(defaults read ")
               + quoted(QStringLiteral("$APP/Info")) + QStringLiteral(" CFBundleIdentifier)");
    plan.required = {QStringLiteral("xcodebuild"), QStringLiteral("xcrun")};
    plan.hostOnly = {QStringLiteral("macos")};
    plan.note = QStringLiteral("iOS запускается только на маке — в симуляторе.");
    return plan;
}

std::optional<RunPlan> reactNativePlan(const QString &componentPath, const QString &dir, const QString &packageJson)
{
    // The closing quote is part of the search, so a dependency such as "react-native-web" alone
    // does not count. Expo is asked first because its projects normally list react-native too.
    const bool expo = packageJson.contains(QLatin1String("\"expo\""));
    if (!expo && !packageJson.contains(QLatin1String("\"react-native\"")))
        return std::nullopt;
    RunPlan plan(QStringLiteral("react-native"), componentPath);
    if (!hasNodeModules(dir))
        plan.prepare = {QStringLiteral("npm install")};
    plan.run = expo ? QStringLiteral("npx expo start") : QStringLiteral("npx react-native run-{device}");
    // The device completes the command itself: "run-{device}" becomes "run-android". The Expo
    // command has no placeholder, so its device stays empty.
    if (!expo)
        plan.device = QStringLiteral("android");
    plan.required = {QStringLiteral("node"), QStringLiteral("npm")};
    if (!expo)
        plan.required << QStringLiteral("adb");
    return plan;
}

RunPlan composePlan(const QString &componentPath, const QString &dir, const QString &file)
{
    RunPlan plan(QStringLiteral("compose"), componentPath);
    // The plan holds the path relative to the project, while the read below needs it relative to
    // the component folder; the two must not be swapped.
    plan.composeFile = _rel(componentPath, file);
    plan.port = composePort(_read(_join(dir, file)));
    plan.url = urlOf(plan.port);
    plan.required = {QStringLiteral("docker")};
    plan.note = QStringLiteral("Поднимается compose-файлом проекта.");
    return plan;
}

RunPlan dockerfilePlan(const QString &componentPath, const QString &dir, const QString &file,
                       const QStringList &topFolders)
{
    RunPlan plan(QStringLiteral("dockerfile"), componentPath);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : file.left(slash);
    const QString projectFolder = _rel(componentPath, folder);
    const QString text = _read(_join(dir, file));
    plan.port = dockerfilePort(text);
    plan.url = urlOf(plan.port);
    plan.dockerfile = _rel(componentPath, file);
    // A Dockerfile at the project root passes an empty folder, not ".", as the check compares the
    // folder with the beginnings of copied paths. Its context is "." whatever the answer.
    const bool root =
        dockerfileNeedsRoot(text, projectFolder == QLatin1String(".") ? QString() : projectFolder, topFolders);
    plan.context = root ? QStringLiteral(".") : projectFolder;
    plan.required = {QStringLiteral("docker")};
    return plan;
}

RunPlan nodePlan(const QString &componentPath, const QString &dir, const QString &packageJson)
{
    static const QRegularExpression devScript(QStringLiteral("\"dev\"\\s*:"));
    RunPlan plan(QStringLiteral("node"), componentPath);
    // These are the default development ports of Vite and Next.js; a port set in the project's own
    // configuration is not looked for. For other packages the port stays 0 and the URL empty.
    if (packageJson.contains(QLatin1String("vite")))
        plan.port = 5173;
    else if (packageJson.contains(QLatin1String("\"next\"")))
        plan.port = 3000;
    plan.url = urlOf(plan.port);
    if (!hasNodeModules(dir))
        plan.prepare = {QStringLiteral("npm install")};
    // The quote right after "dev" keeps "devDependencies" from matching. Without a dev script the
    // command falls back to "npm start".
    plan.run = devScript.match(packageJson).hasMatch() ? QStringLiteral("npm run dev") : QStringLiteral("npm start");
    plan.required = {QStringLiteral("node"), QStringLiteral("npm")};
    return plan;
}

} // namespace

RunPlan detectRun(const QString &componentPath, const QString &kind, const QString &projectDir)
{
    // Answered before the walk, so a library costs no disk access.
    if (kind == QLatin1String("library")) {
        RunPlan plan(QStringLiteral("library"), componentPath);
        plan.note = QStringLiteral("Библиотека: её собирают компоненты, которые от неё зависят, — отдельного запуска нет.");
        return plan;
    }
    const QString dir = _join(projectDir, componentPath);
    const QStringList files = _files(dir);
    const auto holds = [&files](const char *name) { return files.contains(QString::fromLatin1(name)); };

    // The text check leaves out pure Dart packages, which have a pubspec.yaml but no "flutter:"
    // section.
    if (holds("pubspec.yaml") && _read(_join(dir, QStringLiteral("pubspec.yaml"))).contains(QLatin1String("flutter:")))
        return flutterPlan(componentPath, dir, files, _read(_join(dir, QStringLiteral("README.md"))),
                           _read(_join(projectDir, QStringLiteral("README.md"))));
    if (auto plan = androidPlan(componentPath, dir, files))
        return *plan;
    if (auto plan = iosPlan(componentPath, files))
        return *plan;
    const QString packageJson = holds("package.json") ? _read(_join(dir, QStringLiteral("package.json"))) : QString();
    if (holds("package.json")) {
        if (auto plan = reactNativePlan(componentPath, dir, packageJson))
            return *plan;
    }

    static const QStringList serviceKinds{QStringLiteral("web"), QStringLiteral("worker"), QStringLiteral("backend")};
    // For web, worker and backend components a compose file or Dockerfile beats package.json. A
    // component of another kind that has a package.json skips both and goes on to the Node.js
    // recipe.
    const bool serviceFirst = serviceKinds.contains(kind) || !holds("package.json");
    if (serviceFirst) {
        static const QRegularExpression compose(QStringLiteral("(^|/)(docker-)?compose\\.ya?ml$"));
        // At most one folder deep, so "docker/compose.yml" counts and "a/b/compose.yml" does not.
        // Names such as "docker-compose.override.yml" do not match the pattern. Dockerfiles may
        // lie one folder deeper.
        const QStringList composeFiles = candidates(files, compose, 2);
        if (!composeFiles.isEmpty())
            return composePlan(componentPath, dir, composeFiles.first());
        static const QRegularExpression dockerfile(QStringLiteral("(^|/)Dockerfile$"));
        const QStringList dockerfiles = candidates(files, dockerfile, 3);
        if (!dockerfiles.isEmpty()) {
            QStringList topFolders;
            // These are the folders of the project, not of the component: dockerfileNeedsRoot uses
            // them to recognise a copied path that starts at the project root.
            for (const QString &name : files::list(projectDir))
                if (files::kindOf(projectDir + QLatin1Char('/') + name) == files::Kind::Dir)
                    topFolders << name;
            topFolders.sort();
            return dockerfilePlan(componentPath, dir, dockerfiles.first(), topFolders);
        }
    }
    // Tests the text and not the file's presence, so an unreadable package.json falls through to
    // the rules below.
    if (!packageJson.isEmpty())
        return nodePlan(componentPath, dir, packageJson);
    for (const QString &file : files)
        if (file.endsWith(QLatin1String(".csproj"))) {
            RunPlan plan(QStringLiteral("dotnet"), componentPath);
            plan.run = QStringLiteral("dotnet run --project \"") + file + QLatin1Char('"');
            plan.required = {QStringLiteral("dotnet")};
            return plan;
        }
    RunPlan plan(QStringLiteral("command"), componentPath);
    // Replaces the default "detected", so a caller can tell this empty plan from a recognised one.
    plan.source = QStringLiteral("unknown");
    plan.note = QStringLiteral("Стек не узнан — нажмите «Спросить ИИ» или впишите команду запуска.");
    return plan;
}

QCoro::Task<RunPlan> detectRunOnWorker(QString componentPath, QString kind, QString projectDir)
{
    const QString path = componentPath;
    const QString kindOf = kind;
    const QString project = projectDir;
    // The lambda holds its own copies of the strings, so the worker does not reach into this
    // coroutine's variables.
    auto detecting = onWorker([path, kindOf, project] { return detectRun(path, kindOf, project); });
    co_return co_await std::move(detecting);
}

QStringList readmePrepare(const QString &text, const QString &from)
{
    static const QRegularExpression cargoBuild(QStringLiteral("(^|&&\\s*)cargo build"));
    QStringList commands;
    bool fenced = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("```"))) {
            // Each fence line flips the state, with or without a language name after it. A fence
            // that is never closed leaves the rest of the text counted as code.
            fenced = !fenced;
            continue;
        }
        if (!fenced || !cargoBuild.match(line).hasMatch())
            continue;
        QStringList parts;
        if (!from.isEmpty() && from != QLatin1String("."))
            parts << QStringLiteral("cd ") + from;
        // Keeps the steps around the build but drops the tests. With from "app", the line "cd core
        // && cargo build --release && cargo test" gives "cd app && cd core && cargo build
        // --release".
        for (const QString &part : line.split(QStringLiteral("&&")))
            if (!part.contains(QLatin1String("cargo test")))
                parts << part.trimmed();
        const QString command = parts.join(QStringLiteral(" && "));
        if (!commands.contains(command))
            commands << command;
    }
    return commands;
}

QString flutterBackendVar(const QString &componentDir, const QStringList &files)
{
    // Only names containing one of these upper-case words count: 'API_URL' is taken, 'FLAVOR' is
    // passed over. The first match in file order wins.
    static const QRegularExpression call(
        QStringLiteral("String\\.fromEnvironment\\(\\s*[\"'](\\w*(?:BACKEND|API|SERVER|URL|HOST)\\w*)[\"']"));
    for (const QString &file : files) {
        if (!file.startsWith(QLatin1String("lib/")) || !file.endsWith(QLatin1String(".dart")))
            continue;
        const QRegularExpressionMatch match = call.match(_read(_join(componentDir, file)));
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

bool dockerfileNeedsRoot(const QString &text, const QString &folder, const QStringList &topFolders)
{
    // Flags such as --from=build or --chown are stepped over, and the first source of each COPY or
    // ADD line is captured.
    static const QRegularExpression copy(QStringLiteral("^\\s*(?:COPY|ADD)\\s+(?:--\\S+\\s+)*(\\S+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = copy.globalMatch(text); it.hasNext();) {
        QString source = it.next().captured(1);
        if (source.startsWith(QLatin1String("..")))
            return true;
        source.remove(QStringLiteral("./"));
        // The path repeats the Dockerfile's own folder, so it was written from the project root:
        // "COPY api/src ." in the folder "api" works only with the root as context.
        if (!folder.isEmpty() && source.startsWith(folder + QLatin1Char('/')))
            return true;
        const QString first = source.section(QLatin1Char('/'), 0, 0);
        // Example: with the Dockerfile in "api", "COPY shared/lib ." needs the root if the project
        // has a folder "shared". An absolute path has an empty first part and so never matches a
        // folder.
        if (topFolders.contains(first) && !folder.startsWith(first))
            return true;
    }
    return false;
}

int dockerfilePort(const QString &text)
{
    // The first EXPOSE with a literal number wins: "EXPOSE 8080/tcp" gives 8080. A variable such
    // as $PORT does not match, and with nothing else the result is 0.
    static const QRegularExpression expose(QStringLiteral("^\\s*EXPOSE\\s+(\\d{2,5})"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = expose.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

int composePort(const QString &text)
{
    static const QRegularExpression mapping(QStringLiteral("-\\s*[\"']?(?:[\\d.]+:)?(\\d{2,5}):\\d{2,5}"));
    const QRegularExpressionMatch match = mapping.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString fillCommand(const QString &command, const QString &device, const QString &backend)
{
    // Works on a copy, so the plan's command keeps its placeholders and can be filled again for
    // another device. An empty argument simply removes its placeholder.
    QString out = command;
    out.replace(QStringLiteral("{device}"), device);
    out.replace(QStringLiteral("{backend}"), backend);
    return out;
}

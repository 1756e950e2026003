/*
 * Takes design variants from the platform's task to an uploaded design. The three entry points,
 * for a set of letters, a revision and a custom variant, each claim a build with `_start`, get the
 * task and hand over to `_runOne`, which turns a failure into the build's error text. Inside it
 * `_run` goes in a fixed order: folder, agent, page check, pictures, archive, upload. The stage
 * text on the build is both the progress line and the mark that a run is under way. The service
 * may be destroyed during a wait, so its members and builds are touched after a `co_await` only
 * once a `QPointer` shows it is still there.
 */
#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/remote_conn.h"
#include "services/designs/design_service.h"
#include "services/designs/image_gen.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"

#include <QDir>
#include <QPointer>

#include <vector>

namespace {

// A variant's run that ends with a message of its own.
class VariantStop : public AppError {
public:
    using AppError::AppError;
};

QString childOf(const QString &folder, const QString &relative)
{
    // `files::inside` gives no path for one that leaves the folder. Writing, making and removing
    // in the work folder all go through this check first.
    const std::optional<QString> path = files::inside(folder, relative);
    if (!path)
        throw FileError::outside(QDir(folder).filePath(relative));
    return *path;
}

void writeText(const QString &folder, const QString &relative, const QByteArray &bytes)
{
    files::replaceOrThrow(childOf(folder, relative), bytes);
}

void makeIn(const QString &folder, const QString &relative)
{
    const QString path = childOf(folder, relative);
    if (!files::makeFolder(path))
        throw FileError::notWritten(QDir::toNativeSeparators(path));
}

// The references still to fetch: the file each lands in under "design/refs", by the platform's id.
QList<std::pair<QString, QString>> missingRefs(const QString &refsDir, const Json &refs)
{
    QList<std::pair<QString, QString>> missing;
    for (const Json &ref : refs) {
        if (!ref.is_object())
            continue;
        const QString raw = json::text(ref, "name");
        // A name with a slash is skipped whole. `safeRefName` alone would turn "a/b.png" into
        // "a_b.png" and accept it.
        if (raw.contains(QLatin1Char('/')) || raw.contains(QLatin1Char('\\')))
            continue;
        const QString name = DesignService::safeRefName(raw);
        const std::optional<QString> file = name.isEmpty() ? std::nullopt : files::inside(refsDir, name);
        // Whatever already has that name stays as it is, so a repeated run downloads only the
        // references not yet there.
        if (!file || files::kindOf(*file) != files::Kind::Missing)
            continue;
        missing << std::pair(json::text(ref, "id"), *file);
    }
    return missing;
}

// Covers the values `DesignService::engine` can return; "" falls through to the general agent
// line.
QString engineStage(const QString &engine)
{
    if (engine == QLatin1String("codex"))
        return QStringLiteral("Codex верстает");
    if (engine == QLatin1String("kimi"))
        return QStringLiteral("Kimi верстает");
    if (engine == QLatin1String("remote"))
        return QStringLiteral("удалённая модель верстает");
    return QStringLiteral("агент верстает");
}

} // namespace

DesignBuild &DesignService::_start(const QString &componentId, const QString &letter)
{
    // The key joins component and letter, as in "c1/A", so each pair has one build that later runs
    // use again.
    const QString key = componentId + QLatin1Char('/') + letter;
    std::unique_ptr<DesignBuild> &slot = _builds[key];
    // The runner and its connection are made once. Connecting on every run would repeat each
    // notification.
    if (!slot) {
        slot = std::make_unique<DesignBuild>();
        slot->componentId = componentId;
        slot->variant = letter;
        slot->runner = new AgentRunner(this);
        connect(slot->runner, &Notifier::changed, this, &DesignService::notifyListeners);
        _order << key;
    }
    // Only the last outcome is cleared. The stage stays, so a caller can still ask `running()`
    // about the build it gets back.
    slot->error.clear();
    slot->problems.clear();
    return *slot;
}

void DesignService::_stage(DesignBuild &build, const QString &text)
{
    // Empty text ends the stage, and `running()` then depends on the runner alone. Set other
    // fields of the build before this call, because listeners are told at once.
    build.stage = text;
    notifyListeners();
}

QCoro::Task<QString> DesignService::_componentFolder(Project project, QString componentId)
{
    // The folder is found by the project's slug, or by its id when the slug is empty.
    auto locating = MockupService::of(_projectId).workDir(project.slug.isEmpty() ? project.id : project.slug, componentId);
    const QString folder = co_await std::move(locating);
    co_return folder;
}

QCoro::Task<QString> DesignService::variantDir(Project project, QString componentId, QString letter)
{
    auto locating = _componentFolder(project, componentId);
    const QString root = co_await std::move(locating);
    const QString name = QStringLiteral("design-") + MockupService::folderName(letter);
    // The worker gets its own copies of both strings and touches no member of the service.
    auto making = onWorker([root, name] {
        makeIn(root, name);
        return childOf(root, name);
    });
    const QString dir = co_await std::move(making);
    co_return dir;
}

// Order matters here: old results go first, then the task's files are written, then the missing
// references and the previous bundle are brought in.
QCoro::Task<void> DesignService::prepare(Project project, QString folder, Json task, std::optional<QByteArray> previousZip)
{
    const QPointer<DesignService> self(this);
    const QString dir = QDir::fromNativeSeparators(folder);
    // A missing or non-object value becomes an empty object, so the file the agent is told to read
    // is still valid JSON.
    const Json mockup = json::field(task, "mockup") && task["mockup"].is_object() ? task["mockup"] : Json::object();
    const QByteArray brief = json::text(task, "brief_md").toUtf8();
    const Json tokens = json::field(task, "tokens") && task["tokens"].is_object() ? task["tokens"] : Json::object();
    const QString skill = json::text(task, "skill");
    const Json refs = json::array(task, "refs");
    auto laying = onWorker([dir, mockup, brief, tokens, skill, refs] {
        // An old `layout/index.html` would pass the check in `_run` even if the agent produced
        // nothing, and an old `previous/` would mix with the new bundle. The references are kept.
        for (const QString &stale : {QStringLiteral("layout"), QStringLiteral("previous")})
            if (!files::removeTree(childOf(dir, stale)))
                throw FileError::notWritten(QDir::toNativeSeparators(QDir(dir).filePath(stale)));
        writeText(dir, QStringLiteral("mockup.json"), json::dump(mockup, 1));
        makeIn(dir, QStringLiteral("design/refs"));
        writeText(dir, QStringLiteral("design/brief.md"), brief);
        writeText(dir, QStringLiteral("design/tokens.json"), json::dump(tokens, 1));
        if (!skill.trimmed().isEmpty()) {
            // The same skill goes to both places, matching the two folders named in the task text.
            for (const QString &place : {QStringLiteral(".claude/skills/mockup-to-layout"), QStringLiteral(".agents/skills/mockup-to-layout")}) {
                makeIn(dir, place);
                writeText(dir, place + QStringLiteral("/SKILL.md"), skill.toUtf8());
            }
        }
        // Asked after `design/refs` was made, and still on the worker, because it looks at the
        // disk for each reference.
        return missingRefs(childOf(dir, QStringLiteral("design/refs")), refs);
    });
    const QList<std::pair<QString, QString>> missing = co_await std::move(laying);
    if (!self)
        co_return;
    for (const auto &[id, file] : missing) {
        auto downloading = bestEffort(TrelkApi::downloadDesignRef(project.id, id, file), "a design reference");
        co_await std::move(downloading);
        if (!self)
            co_return;
    }
    if (previousZip) {
        const QByteArray bundle = *previousZip;
        // `previous/` was removed above, so it holds this bundle's files and nothing older.
        auto unpacking = onWorker([dir, bundle] { unzipTo(bundle, childOf(dir, QStringLiteral("previous"))); });
        co_await std::move(unpacking);
    }
}

QCoro::Task<QString> DesignService::_runOne(Project project, DesignBuild *build, Json task, QString character, DesignRunOptions options)
{
    const QPointer<DesignService> self(this);
    // `_run` reads the batch and the note from the build when it uploads, so both must be set
    // before it starts.
    build->batch = options.batch;
    build->note = options.note;
    QString result;
    // `VariantStop` is caught first and its text is kept as it stands; any other exception is
    // worded by `failureText`. Nothing is thrown on to the caller: `result` stays empty and the
    // build holds the reason.
    try {
        auto running = _run(project, build, task, character, options);
        result = co_await std::move(running);
    } catch (const VariantStop &stop) {
        if (self)
            build->error = stop.text();
    } catch (...) {
        if (self)
            build->error = failureText();
    }
    if (!self)
        co_return QString();
    // Reached after success and failure alike. Without it the build would count as running and
    // refuse the next run of its letter.
    build->stage.clear();
    notifyListeners();
    co_return result;
}

// Returns the new design's id. Failures leave as exceptions for `_runOne`; an empty string also
// comes back when the service has gone during a wait.
QCoro::Task<QString> DesignService::_run(Project project, DesignBuild *build, Json task, QString character, DesignRunOptions options)
{
    const QPointer<DesignService> self(this);
    auto locating = variantDir(project, build->componentId, build->variant);
    const QString dir = co_await std::move(locating);
    if (!self)
        co_return QString();
    _stage(*build, QStringLiteral("раскладываю прототип и бриф"));
    auto preparing = prepare(project, dir, task, options.previousZip);
    co_await std::move(preparing);
    if (!self)
        co_return QString();

    const QString text = taskText(task, build->variant, character);
    // Read once, so the stage line and the agent's options name the same engine even if the
    // setting changes meanwhile.
    const QString chosen = engine();
    _stage(*build, engineStage(chosen));
    AgentRunOptions runOptions;
    runOptions.engine = chosen;
    runOptions.conn = RemoteConn::of(QStringLiteral("design"));
    const QString label = QStringLiteral("Макет ") + build->variant + QStringLiteral(" · ") + project.name + QStringLiteral(" · ") + build->componentId;
    auto agent = build->runner->run(text, dir, label, QStringLiteral("design"), runOptions);
    const bool done = co_await std::move(agent);
    if (!self)
        co_return QString();
    // The runner's own error becomes the build's message, with no wording added.
    if (!done)
        throw VariantStop(build->runner->error());

    const QString layout = QDir(dir).filePath(QStringLiteral("layout"));
    // An agent can finish without having written the page, so its success alone is not enough to
    // go on.
    auto looking = onWorker([layout] { return files::kindOf(QDir(layout).filePath(QStringLiteral("index.html"))) == files::Kind::File; });
    const bool laidOut = co_await std::move(looking);
    if (!self)
        co_return QString();
    if (!laidOut)
        throw VariantStop(QStringLiteral("Агент не собрал layout/index.html в ") + QDir::toNativeSeparators(dir));

    const QPointer<DesignService> progressGuard(this);
    DesignBuild *const drawn = build;
    // The lambda may be called after the service has gone. The build belongs to the service, so
    // the guard is checked before `drawn` is used.
    std::function<void(QString)> progress = [progressGuard, drawn](const QString &line) {
        if (progressGuard)
            progressGuard->_stage(*drawn, line);
    };
    // Comes before the packing, so that pictures drawn into the layout get into the archive.
    auto drawing = ImageGen::fulfil(layout, progress, build->runner);
    const ImageResult images = co_await std::move(drawing);
    if (!self)
        co_return QString();

    _stage(*build, QStringLiteral("выгружаю вариант ") + build->variant);
    // A layout over the size limit throws here, and the variant ends with that message before
    // anything is uploaded.
    auto packing = onWorker([layout] { return zipFolder(layout); });
    const QByteArray zip = co_await std::move(packing);
    if (!self)
        co_return QString();
    std::optional<int> briefVersion;
    // A missing or non-numeric version leaves the optional empty instead of sending a made-up 0.
    if (const Json *version = json::field(task, "based_on_brief_version"); version && version->is_number())
        briefVersion = int(version->get<double>());
    // The note "тёмная тема" with two pictures gives "тёмная тема · картинок нарисовано: 2"; with
    // neither part the note is empty.
    QStringList noteParts;
    if (!build->note.isEmpty())
        noteParts << build->note;
    if (images.made > 0)
        noteParts << QStringLiteral("картинок нарисовано: ") + QString::number(images.made);
    auto uploading = TrelkApi::uploadDesign(project.id, briefVersion, build->batch, build->componentId, json::text(task, "mockup_id"),
                                            noteParts.join(QStringLiteral(" · ")), build->variant, zip, options.basedOn);
    const Json reply = co_await std::move(uploading);
    if (!self)
        co_return QString();
    QStringList problems;
    for (const Json &item : json::array(reply, "problems"))
        problems << json::textForm(item);
    // The platform's remarks come first, then those about pictures. They fill the build's error,
    // yet the upload stands and its id is still returned, so an error text does not prove that a
    // run failed.
    problems << images.problems;
    build->problems = problems;
    if (!problems.isEmpty())
        build->error = QStringLiteral("Замечания к варианту ") + build->variant + QStringLiteral(": ") + problems.join(QStringLiteral("; "));
    co_return json::text(reply, "id");
}

QCoro::Task<QStringList> DesignService::buildVariants(Project project, QString componentId, QString mockupId, QStringList letters)
{
    // There is no wait between this check and the stages set below, so a second call finds the
    // builds running and returns an empty list.
    if (buildingComponent(componentId))
        co_return QStringList();
    const QPointer<DesignService> self(this);
    QList<DesignBuild *> builds;
    for (const QString &letter : std::as_const(letters)) {
        DesignBuild &build = _start(componentId, letter);
        builds << &build;
        _stage(build, QStringLiteral("готовлю задание"));
    }
    Json task;
    try {
        DesignTaskOptions options;
        options.component = componentId;
        // One request covers all the letters, for example "A,B,C"; each run later picks its own
        // character out of the shared task.
        options.variants = letters.join(QLatin1Char(','));
        auto fetching = TrelkApi::designTask(project.id, mockupId, options);
        task = co_await std::move(fetching);
        if (!self)
            co_return QStringList();
    } catch (...) {
        if (!self)
            co_return QStringList();
        const QString text = failureText();
        // The task is shared, so its failure ends every variant. The error is set before the stage
        // is cleared, so listeners see both at once.
        for (DesignBuild *build : std::as_const(builds)) {
            build->error = text;
            _stage(*build, QString());
        }
        co_return QStringList();
    }
    // One id for the whole call ties these variants together on the platform.
    const QString batch = uuid();
    std::vector<QCoro::Task<QString>> runs;
    for (DesignBuild *build : std::as_const(builds)) {
        DesignRunOptions options;
        options.batch = batch;
        // A QCoro task starts as soon as it is called, so the variants run side by side from here
        // on.
        runs.push_back(_runOne(project, build, task, _character(task, build->variant), options));
    }
    QStringList ids;
    // Awaiting in the order of the letters fixes the order of the ids, whichever run ends first.
    // If A fails while B and C succeed, the list holds two ids, B's and then C's.
    for (QCoro::Task<QString> &run : runs) {
        const QString id = co_await std::move(run);
        if (!id.isEmpty())
            ids << id;
    }
    if (!self)
        co_return ids;
    // The event is not awaited, so it does not hold back the ids.
    runDetached(TrelkApi::appEvent(project.id, QStringLiteral("app.design.build")), "the design build event");
    co_return ids;
}

QCoro::Task<std::optional<std::pair<Json, std::optional<QByteArray>>>> DesignService::_taskOf(DesignBuild *build, QString projectId,
                                                                                         QString mockupId, DesignTaskOptions options)
{
    const QPointer<DesignService> self(this);
    // After success this stage is left in place until `_run` sets the next one. The build
    // therefore counts as running without a gap between the task and the run.
    _stage(*build, QStringLiteral("готовлю задание"));
    try {
        auto fetching = TrelkApi::designTask(projectId, mockupId, options);
        const Json task = co_await std::move(fetching);
        if (!self)
            co_return std::nullopt;
        std::optional<QByteArray> bundle;
        // Only a revision names a base design; otherwise the pair carries no bundle and `prepare`
        // leaves `previous/` out.
        if (!options.basedOn.isEmpty()) {
            auto bundling = TrelkApi::designBundle(projectId, options.basedOn);
            bundle = co_await std::move(bundling);
            if (!self)
                co_return std::nullopt;
        }
        co_return std::pair(task, bundle);
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        build->error = failureText();
        _stage(*build, QString());
    }
    co_return std::nullopt;
}

QCoro::Task<QString> DesignService::revise(Project project, Json design, QString mockupId)
{
    const QPointer<DesignService> self(this);
    const QString designId = json::text(design, "id");
    // A design without a variant letter is treated as "A".
    DesignBuild &build = _start(json::text(design, "component_id"), json::text(design, "variant", QStringLiteral("A")));
    // Two revisions of one letter would delete each other's "layout": one at a time, whatever its stage.
    if (build.running())
        co_return QString();
    DesignTaskOptions taskOptions;
    // This one field makes `_taskOf` ask for a revision task and also fetch the old design's
    // bundle.
    taskOptions.basedOn = designId;
    // `_taskOf` sets the stage before its first wait, so another call for this letter is refused
    // from then on.
    auto fetching = _taskOf(&build, project.id, mockupId, taskOptions);
    const auto fetched = co_await std::move(fetching);
    if (!self || !fetched)
        co_return QString();
    DesignRunOptions options;
    options.basedOn = designId;
    options.previousZip = fetched->second;
    // No character is passed, so the task text has no variant section; the previous layout is the
    // starting point instead.
    auto running = _runOne(project, &build, fetched->first, QString(), options);
    const QString id = co_await std::move(running);
    co_return id;
}

QCoro::Task<QString> DesignService::buildCustom(Project project, QString batch, QString componentId, QString note, QString mockupId,
                                                QString variant)
{
    const QPointer<DesignService> self(this);
    DesignBuild &build = _start(componentId, variant);
    if (build.running())
        co_return QString();
    DesignTaskOptions taskOptions;
    taskOptions.component = componentId;
    taskOptions.variants = QStringLiteral("A"); // one variant, whatever its letter
    auto fetching = _taskOf(&build, project.id, mockupId, taskOptions);
    const auto fetched = co_await std::move(fetching);
    if (!self || !fetched)
        co_return QString();
    DesignRunOptions options;
    // A given batch adds the variant to an existing set; an empty one starts a set of its own.
    options.batch = batch.isEmpty() ? uuid() : batch;
    options.note = note;
    // The note is used twice: as the character in the agent's text and, through the options, as
    // the note sent with the upload.
    auto running = _runOne(project, &build, fetched->first, note, options);
    const QString id = co_await std::move(running);
    co_return id;
}

/*
 * Builds promotional presentations and videos for a project's versions by giving an agent a task
 * and uploading the file it produces. There is one service per project in a shared registry, and
 * its `_builds` list holds the latest run under each "label:kind" key. `build` registers the run
 * and passes it to `_build`, which prepares the folder, fetches the task, runs the agent, checks
 * its output and uploads it. Progress lives in the run's `status`, `error`, `done` and `stopped`
 * fields, which the status methods read and `stopAll` and `cleanup` act on while a build is
 * waiting. Changes to a run are announced through `_changed`.
 */
#include "services/admin/promo_service.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/express/express_paths.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_work.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <map>

namespace {

// `PromoService::of` fills the map and the entries stay, so a reference it returned remains
// usable. `statusFor`, `workingNow` and `stopAll` read the map directly.
std::map<QString, PromoService *> &promoRegistry()
{
    static std::map<QString, PromoService *> services;
    return services;
}

// Counts changes across all projects and only grows, so a reader can tell that something happened
// by comparing two values.
int promoActivity = 0;

// A failure of the build with a text of its own.
struct PromoFailure : std::runtime_error {
    // The text travels as UTF-8 inside the standard exception. In `_build` it ends up in the run's
    // `error`, also when it was thrown on a worker.
    explicit PromoFailure(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Here and in the functions below every kind other than "pdf" is treated as a video.
QString promoWord(const QString &kind) { return kind == QLatin1String("pdf") ? QStringLiteral("презентация") : QStringLiteral("видео"); }

// The accusative form, needed after a verb as in "агент собирает презентацию".
QString promoShort(const QString &kind) { return kind == QLatin1String("pdf") ? QStringLiteral("презентацию") : QStringLiteral("ролик"); }

QString promoRunLabel(const QString &kind)
{
    return QStringLiteral("Промо · ") + (kind == QLatin1String("pdf") ? QStringLiteral("презентация") : QStringLiteral("ролик"));
}

// A purpose without a wording of its own is shown unchanged, so a new value from the platform
// still gives a readable title.
QString purposeText(const QString &purpose)
{
    if (purpose == QLatin1String("training"))
        return QStringLiteral("обучающее");
    if (purpose == QLatin1String("selling"))
        return QStringLiteral("продающее");
    return purpose;
}

QString orientationText(const QString &orientation)
{
    if (orientation == QLatin1String("horizontal"))
        return QStringLiteral("горизонтальное 16:9");
    if (orientation == QLatin1String("vertical"))
        return QStringLiteral("вертикальное 9:16");
    return orientation;
}

// Sets `key` keeping the place it already has.
void promoSet(QList<std::pair<QString, QString>> &values, const QString &key, const QString &value)
{
    // The place matters because `fill` substitutes the values in list order. If the task already
    // gave "version", its text is replaced where it stands and no second entry is added.
    for (auto &entry : values)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    values.append({key, value});
}

QString withoutExceptionWord(QString text)
{
    // Cuts out the first occurrence, 11 characters with the trailing space: "Exception: нет сети"
    // becomes "нет сети". Text without the word stays as it is.
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

// What the agent does beyond the task: rework a variant into a new file, or the team's wishes.
QString promoRefine(const QString &kind, int base, const QString &note, const QString &output)
{
    // A base variant takes precedence over plain wishes. For a video with base 2 and output
    // "video-v3.mp4" the text names "video-v2.mp4" as the source and asks for the new file beside
    // it. With no base and no note the result is empty, and the prompt's refine placeholder simply
    // disappears.
    QString refine;
    if (base > 0)
        refine = QStringLiteral("ДОРАБОТКА. За основу возьми вариант ") + QString::number(base) + QStringLiteral(" — файл `")
               + PromoService::outputName(kind, base) + QStringLiteral("` и всё, что для него сделано в этой папке (скрипты, кадры). Что поменять: ")
               + (note.isEmpty() ? QStringLiteral("улучшить по своему усмотрению") : note)
               + QStringLiteral(". Новый вариант — новым файлом `") + output + QStringLiteral("`, прежний не трогай.");
    else if (!note.isEmpty())
        refine = QStringLiteral("Пожелания команды: ") + note;
    return refine;
}

// The task's prompt, or the one set in the settings, with the run's values filled in; `brief` is
// already trimmed.
QString promoPrompt(const Json &task, const QString &kind, const QString &projectName, const QString &label, const QString &work, const QString &dir,
                    const QString &output, const QString &brief, const QString &refine)
{
    const AppSettings *settings = AppSettings::instance();
    // A prompt from the settings wins over the task's own; one that is blank or only spaces counts
    // as not set.
    QString prompt = settings ? (kind == QLatin1String("pdf") ? settings->promoPdfPrompt() : settings->promoVideoPrompt()) : QString();
    if (prompt.trimmed().isEmpty())
        prompt = json::asText(json::field(task, "prompt"));
    const Json given = json::object(task, "values");
    QList<std::pair<QString, QString>> values;
    for (auto it = given.begin(); it != given.end(); ++it)
        values.append({QString::fromStdString(it.key()), json::textForm(it.value())});
    // The project's name is the one value where the task wins over the local one. The version,
    // folders, output, brief and wishes set below replace whatever the task sent under those keys.
    const Json *ownProject = json::field(given, "project");
    promoSet(values, QStringLiteral("project"), ownProject ? json::textForm(*ownProject) : projectName);
    promoSet(values, QStringLiteral("version"), label);
    promoSet(values, QStringLiteral("folder"), work);
    promoSet(values, QStringLiteral("project_dir"), QDir::toNativeSeparators(dir));
    promoSet(values, QStringLiteral("output"), output);
    promoSet(values, QStringLiteral("brief"),
             brief.isEmpty() ? QStringLiteral("— (команда не уточнила: на твоё усмотрение по материалам)") : brief);
    promoSet(values, QStringLiteral("refine"), refine);
    return PromoService::fill(prompt, values);
}

// The agent the settings route promotion to.
AgentRunOptions promoAgentOptions()
{
    // Both "trelk" and "remote" run on the remote engine and differ in the connection they use. An
    // empty or unknown route falls through to "claude", so there is an engine in every case.
    AgentRunOptions options;
    const QString routed = AiRouting::agentFor(QStringLiteral("promo"));
    if (routed == QLatin1String("codex") || routed == QLatin1String("kimi")) {
        options.engine = routed;
    } else if (routed == QLatin1String("trelk")) {
        options.engine = QStringLiteral("remote");
        options.conn = RemoteConn::platformModel();
        options.commands = true;
    } else if (routed == QLatin1String("remote")) {
        options.engine = QStringLiteral("remote");
        options.conn = RemoteConn::settings();
        options.commands = true;
    } else {
        options.engine = QStringLiteral("claude");
    }
    return options;
}

ArtifactUploadOptions promoUpload(const QString &kind, const QString &purpose, const QString &orientation, int variant, int base, const QString &note,
                                  const QString &brief)
{
    ArtifactUploadOptions upload;
    upload.title = PromoService::titleOf(kind, purpose, orientation);
    upload.variant = variant;
    // The note shown with the artifact depends on the origin: a rework of variant 2 gives
    // "доработка варианта 2: " and the wishes, while a first build carries the brief.
    upload.note = base > 0 ? QStringLiteral("доработка варианта ") + QString::number(base) + QStringLiteral(": ") + note : brief;
    Json meta = Json::object();
    // A presentation has neither purpose nor orientation, so its metadata leaves both out instead
    // of storing values that mean nothing.
    if (kind != QLatin1String("pdf")) {
        meta["purpose"] = json::str(purpose);
        meta["orientation"] = json::str(orientation);
    }
    meta["brief"] = json::str(brief);
    if (base > 0)
        meta["base"] = base;
    upload.meta = meta;
    return upload;
}

} // namespace

// Has no parent object, since the registry holds the service for the project.
PromoService::PromoService(QString projectId) : Notifier(nullptr), _project(std::move(projectId)) {}

// The first call for a project creates its service and later calls return the same one, so all
// callers see the same runs.
PromoService &PromoService::of(const QString &projectId)
{
    auto &services = promoRegistry();
    auto found = services.find(projectId);
    if (found == services.end())
        found = services.emplace(projectId, new PromoService(projectId)).first;
    return *found->second;
}

// One notifier for all projects, for listeners that do not know which services exist. It is held
// by a plain pointer, so no destructor runs for it at exit.
Notifier &PromoService::activity()
{
    static Notifier *notifier = new Notifier(nullptr);
    return *notifier;
}

int PromoService::activityCount() { return promoActivity; }

// The count is raised before the shared signal goes out, so a listener of `activity` that reads
// `activityCount` gets the new value.
void PromoService::_changed()
{
    notifyChanged();
    ++promoActivity;
    Q_EMIT activity().changed();
    ProjectWork::changedSomewhere();
}

// Empty when there are no settings or no folder is chosen; callers take that as having no place to
// work in.
QString PromoService::projectDir() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project) : QString();
}

bool PromoService::busy() const
{
    for (const auto &[key, run] : _builds)
        if (!run->done)
            return true;
    return false;
}

// Finished runs are found too, so their error or result can still be shown. The list owns the run:
// a new build of the same key or a `cleanup` destroys it, so the pointer must not be kept across a
// wait.
const PromoRun *PromoService::runOf(const QString &label, const QString &kind) const
{
    const QString key = label + QLatin1Char(':') + kind;
    for (const auto &[each, run] : _builds)
        if (each == key)
            return run.get();
    return nullptr;
}

std::optional<QString> PromoService::relativeOf(const QString &label)
{
    // The label comes from the platform and names a folder that a clean-up deletes: one plain name only.
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z._-]+$"));
    // The pattern admits dots, as version labels such as "1.2.0" need them, so "." and ".." would
    // match and are refused by name. A label with a slash fails the pattern itself.
    if (!plain.match(label).hasMatch() || label == QLatin1String(".") || label == QLatin1String(".."))
        return std::nullopt;
    return QStringLiteral(".trelk/promo/") + label;
}

// For the label "1.2.0" this is ".trelk/promo/1.2.0" below the project folder, written with the
// platform's own separators. No project folder or a refused label gives no value.
std::optional<QString> PromoService::folderOf(const QString &projectDir, const QString &label)
{
    const std::optional<QString> relative = relativeOf(label);
    if (projectDir.isEmpty() || !relative)
        return std::nullopt;
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(projectDir).filePath(*relative)));
}

// Each kind works in its own subfolder of the version, so a presentation and a video built
// together keep separate materials and permissions.
std::optional<QString> PromoService::kindFolderOf(const QString &projectDir, const QString &label, const QString &kind)
{
    const std::optional<QString> folder = folderOf(projectDir, label);
    if (!folder)
        return std::nullopt;
    return QDir::toNativeSeparators(QDir(*folder).filePath(kind == QLatin1String("pdf") ? QStringLiteral("pdf") : QStringLiteral("video")));
}

QCoro::Task<bool> PromoService::hasFolder(QString label) const
{
    const QString dir = projectDir();
    const std::optional<QString> relative = relativeOf(label);
    if (dir.isEmpty() || !relative)
        co_return false;
    // Only a folder inside the project: behind a linked .trelk or .trelk/promo there is nothing to clean.
    auto looking = onWorker([dir, place = *relative] { return files::kindUnder(dir, place) == files::Kind::Dir; });
    co_return co_await std::move(looking);
}

QString PromoService::fill(QString text, const QList<std::pair<QString, QString>> &values)
{
    // Values go in one after another over the whole text, so a placeholder that came in with an
    // earlier value is filled by a later one. Placeholders without a value stay: "{{project}}
    // {{x}}" with only a project "Demo" becomes "Demo {{x}}".
    for (const auto &[key, value] : values)
        text.replace(QStringLiteral("{{") + key + QStringLiteral("}}"), value);
    return text;
}

// Writes the Claude settings for the folder the agent is started in. The listed commands can then
// run without a question, which matters because the build has no step where someone could answer
// one.
void PromoService::writePermissions(const QString &relative, const QString &projectDir)
{
    Json allow = Json::array();
    for (const char *rule : {"Bash(bash:*)", "Bash(sh:*)", "Bash(python3:*)", "Bash(python:*)", "Bash(node:*)", "Bash(npx:*)", "Bash(npm:*)",
                             "Bash(ffmpeg:*)", "Bash(ffprobe:*)", "Bash(say:*)", "Bash(espeak-ng:*)", "Bash(mkdir:*)", "Bash(ls:*)",
                             "Bash(cat:*)", "Bash(cp:*)", "Bash(mv:*)", "Bash(curl:*)", "Bash(which:*)", "Bash(sleep:*)", "Bash(lsof:*)"})
        allow.push_back(rule);
    // In Claude Code a deny rule wins over an allow rule, so these stay refused whatever the list
    // above permits.
    Json deny = Json::array({"Bash(sudo:*)", "Bash(git push:*)", "Bash(git reset --hard:*)", "Bash(rm -rf /:*)", "Bash(rm -rf ~:*)"});
    Json permissions = Json::object();
    permissions["allow"] = allow;
    permissions["deny"] = deny;
    // The agent starts several levels below the project folder, so the project itself has to be
    // granted as a further directory for it to read the sources.
    permissions["additionalDirectories"] = Json::array({json::str(projectDir)});
    Json settings = Json::object();
    settings["permissions"] = permissions;
    // The result of making the folder is not looked at, as the write after it throws when the file
    // cannot be placed.
    const QString place = relative + QStringLiteral("/.claude");
    (void)files::makeFolderUnder(projectDir, place);
    files::replaceUnderOrThrow(projectDir, place + QStringLiteral("/settings.local.json"), json::dump(settings, 2));
}

void PromoService::ignoreInGit(const QString &projectDir)
{
    // The local exclude file hides the working folder from git without changing a file the team
    // shares. Where ".git/info" is not a real folder, as in a project without git or in a linked
    // worktree whose ".git" is a file, nothing is done.
    const QString info = QDir(projectDir).filePath(QStringLiteral(".git/info"));
    if (files::kindOf(info) != files::Kind::Dir)
        return;
    const QString exclude = QDir(info).filePath(QStringLiteral("exclude"));
    const QString text = files::readTextOrEmpty(exclude, files::Cap::settings);
    // No value from `fixIgnore` means there is nothing to write, and the exclude file keeps its
    // content and its time.
    if (const std::optional<QString> fixed = ExpressPaths::fixIgnore(text))
        files::replaceOrThrow(exclude, fixed->toUtf8());
}

// A video for training in vertical form gives "Видео: обучающее · вертикальное 9:16"; a
// presentation has one fixed title.
QString PromoService::titleOf(const QString &kind, const QString &purpose, const QString &orientation)
{
    if (kind == QLatin1String("pdf"))
        return QStringLiteral("Презентация-инструкция");
    return QStringLiteral("Видео: ") + purposeText(purpose) + QStringLiteral(" · ") + orientationText(orientation);
}

// The prompt, the check after the run and a later rework all rely on this name, so they must get
// it from here. Variant 3 of a video is "video-v3.mp4".
QString PromoService::outputName(const QString &kind, int variant)
{
    return kind == QLatin1String("pdf") ? QStringLiteral("presentation-v%1.pdf").arg(variant) : QStringLiteral("video-v%1.mp4").arg(variant);
}

// Returns the upload's reply, or no value when the same version and kind is already being built,
// the build failed, or its run was forgotten before the upload. Failures of the build are left in
// the run's `error` instead of being thrown.
QCoro::Task<std::optional<Json>> PromoService::build(Project project, Json version, QString kind, int base, QString brief, QString note,
                                                    QString orientation, QString purpose, int variant)
{
    const QString label = json::asText(json::field(version, "label"));
    // A key such as "1.2.0:pdf" lets both kinds of one version be built at the same time, but not
    // the same kind twice.
    const QString key = label + QLatin1Char(':') + kind;
    for (const auto &[each, run] : _builds)
        if (each == key && !run->done)
            co_return std::nullopt;
    auto run = std::make_unique<PromoRun>();
    run->version = label;
    run->kind = kind;
    run->variant = variant;
    run->runner = std::make_unique<AgentRunner>();
    run->status = QStringLiteral("готовлю задание");
    // The agent's own progress is passed on as a change of the service, so listeners need not know
    // the runner.
    connect(run->runner.get(), &Notifier::changed, this, &PromoService::_changed);
    bool replaced = false;
    // A finished run is replaced in its place, which keeps the order of the list and destroys the
    // old run with its runner. The flag is needed because `run` is empty once it has been moved.
    for (auto &[each, held] : _builds)
        if (each == key) {
            held = std::move(run);
            replaced = true;
        }
    if (!replaced)
        _builds.emplace_back(key, std::move(run));
    _changed();
    // By now the run is in the list, and there was no wait since the check for a running one, so
    // two quick calls cannot both start.
    auto building = _build(key, std::move(project), std::move(version), std::move(kind), base, std::move(brief), std::move(note),
                           std::move(orientation), std::move(purpose), variant);
    co_return co_await std::move(building);
}

QCoro::Task<std::optional<Json>> PromoService::_build(QString key, Project project, Json version, QString kind, int base, QString brief,
                                                     QString note, QString orientation, QString purpose, int variant)
{
    // A plain pointer is enough here: `build` has just put the run under this key and nothing has
    // been awaited since.
    PromoRun *run = nullptr;
    for (auto &[each, held] : _builds)
        if (each == key)
            run = held.get();
    // A clean-up may forget the run while it works; it is looked up again after each wait.
    const auto current = [this, key, run]() -> PromoRun * {
        // Both the key and the pointer must match, because after a clean-up a new build may hold
        // the same key. Comparing does not touch the object, which may be gone by then.
        for (auto &[each, held] : _builds)
            if (each == key && held.get() == run)
                return run;
        return nullptr;
    };
    const QString label = run->version;
    try {
        const QString dir = projectDir();
        if (dir.isEmpty())
            throw PromoFailure(QStringLiteral("выберите папку проекта во «Файлах» — промо живёт в ней"));
        const std::optional<QString> folder = kindFolderOf(dir, label, kind);
        if (!folder)
            throw PromoFailure(QStringLiteral("Недопустимая метка версии: ") + label);
        const QString work = *folder;
        // The same folder as `work`, but relative to the project, as the functions that check each
        // level below `dir` need it. `relativeOf` has a value here because `kindFolderOf` has
        // already accepted the label.
        const QString place = *relativeOf(label) + (kind == QLatin1String("pdf") ? QStringLiteral("/pdf") : QStringLiteral("/video"));
        auto preparing = onWorker([work, place, dir, label] {
            // A link at any level below the project folder would take the agent's work and the clean-up elsewhere.
            if (files::kindUnder(dir, place) == files::Kind::Link)
                throw PromoFailure(QStringLiteral("Недопустимая метка версии: ") + label);
            if (!files::makeFolderUnder(dir, place))
                throw PromoFailure(QStringLiteral("не удалось создать папку ") + work);
            PromoService::ignoreInGit(dir);
        });
        co_await std::move(preparing);
        // A forgotten run has no place left for a status or an error, so the build ends quietly.
        // The same check follows the later waits.
        if (!current())
            co_return std::nullopt;
        auto asking = TrelkApi::promoTask(project.id, json::asText(json::field(version, "id")), kind, orientation, purpose);
        const Json task = co_await std::move(asking);
        if (!current())
            co_return std::nullopt;
        // The trimmed texts go both into the prompt and into the upload's details, so a note of
        // spaces counts as none in either.
        const QString output = outputName(kind, variant);
        const QString trimmedNote = note.trimmed();
        const QString trimmedBrief = brief.trimmed();
        const QString filled = promoPrompt(task, kind, project.name, label, work, dir, output, trimmedBrief, promoRefine(kind, base, trimmedNote, output));
        const QByteArray material = json::asText(json::field(task, "material")).toUtf8();
        const QString outputPath = QDir(work).filePath(output);
        auto writing = onWorker([place, dir, material, outputPath] {
            files::replaceUnderOrThrow(dir, place + QStringLiteral("/MATERIALS.md"), material);
            PromoService::writePermissions(place, dir);
            // The output's stamp is taken before the agent starts. A file left by an earlier
            // attempt at this variant can then be told from a new one.
            return files::stampOf(outputPath);
        });
        const files::Stamp before = co_await std::move(writing);
        if (!current())
            co_return std::nullopt;
        run->status = QStringLiteral("агент собирает ") + promoShort(kind);
        _changed();
        const AgentRunOptions options = promoAgentOptions();
        // A stop that came while the task was being prepared: the agent never starts.
        if (run->stopped)
            throw PromoFailure(QStringLiteral("агент остановлен"));
        // A clean-up during the agent's work destroys the run and its runner, and this pointer
        // then turns null instead of dangling.
        const QPointer<AgentRunner> runner = run->runner.get();
        auto running = runner->run(filled, work, promoRunLabel(kind), QStringLiteral("promo"), options);
        const bool finished = co_await std::move(running);
        if (!current())
            co_return std::nullopt;
        auto checking = onWorker([outputPath] { return files::stampOf(outputPath); });
        const files::Stamp after = co_await std::move(checking);
        if (!current())
            co_return std::nullopt;
        // Only a file this run wrote goes up; one left from before, or by a stopped agent, may be half-written.
        const bool fresh = after.size >= 0 && !(after == before);
        // A stop is reported first, even if a new file appeared. Then comes an agent that finished
        // without the file, and last the runner's own error. A new file is enough to go on: it is
        // uploaded even when the agent did not report success.
        if (!fresh || run->stopped) {
            if (run->stopped)
                throw PromoFailure(QStringLiteral("агент остановлен"));
            if (finished)
                throw PromoFailure(QStringLiteral("агент закончил, но не положил ") + output);
            throw PromoFailure(runner && !runner->error().isEmpty() ? runner->error() : QStringLiteral("агент не справился"));
        }
        run->status = QStringLiteral("выгружаю в артефакты");
        _changed();
        const ArtifactUploadOptions upload = promoUpload(kind, purpose, orientation, variant, base, trimmedNote, trimmedBrief);
        auto uploading = TrelkApi::uploadArtifact(project.id, json::asText(json::field(version, "id")), outputPath,
                                                  kind == QLatin1String("pdf") ? QStringLiteral("promo_pdf") : QStringLiteral("promo_video"), upload);
        const Json reply = co_await std::move(uploading);
        // The artifact is already on the platform at this point, so the caller gets the reply even
        // if the run was forgotten; only the run's state is left alone.
        if (!current())
            co_return reply;
        run->done = true;
        run->status.clear();
        _changed();
        co_return reply;
    } catch (...) {
        const QString text = withoutExceptionWord(failureText());
        // Setting `done` matters as much as the text: it makes `busy` false and lets the same
        // version and kind be built again.
        if (PromoRun *failed = current()) {
            failed->error = text;
            failed->done = true;
            failed->status.clear();
            _changed();
        }
        co_return std::nullopt;
    }
}

// Deletes a version's folder and forgets its runs of both kinds. If the folder cannot be deleted
// the exception reaches the caller and the runs stay in the list.
QCoro::Task<void> PromoService::cleanup(QString label)
{
    const QString dir = projectDir();
    if (dir.isEmpty())
        co_return;
    // A label that `relativeOf` refuses has no folder to delete, but its runs are still dropped
    // below.
    if (const std::optional<QString> folder = folderOf(dir, label)) {
        const QString path = *folder;
        auto removing = onWorker([dir, path, place = *relativeOf(label)] {
            // Level by level from the project folder: behind a link on the way nothing is the project's.
            if (files::kindUnder(dir, place) != files::Kind::Link && !files::removeTreeUnder(dir, place))
                throw PromoFailure(QStringLiteral("не удалось удалить папку ") + path);
        });
        co_await std::move(removing);
    }
    // The colon closes the label: without it, cleaning "1.2" would also drop the runs of "1.2.0".
    const QString prefix = label + QLatin1Char(':');
    // Erasing destroys the runs with their runners, also unfinished ones. A `_build` still waiting
    // finds this out through its `current` check.
    std::erase_if(_builds, [&prefix](const auto &entry) { return entry.first.startsWith(prefix); });
    _changed();
}

QString PromoService::statusFor(const QString &projectId)
{
    // Looks in the registry instead of calling `of`, so asking for the status of a project does
    // not create a service for it.
    const auto found = promoRegistry().find(projectId);
    if (found == promoRegistry().end())
        return {};
    QStringList lines;
    for (const auto &[key, run] : found->second->_builds) {
        if (run->done)
            continue;
        // A line reads like "промо 1.2.0: видео, вариант 2 — выгружаю в артефакты"; several
        // running builds are joined by semicolons.
        QString line = QStringLiteral("промо ") + run->version + QStringLiteral(": ") + promoWord(run->kind) + QStringLiteral(", вариант ")
                     + QString::number(run->variant);
        if (!run->status.isEmpty())
            line += QStringLiteral(" — ") + run->status;
        lines << line;
    }
    return lines.join(QStringLiteral("; "));
}

// Covers the unfinished runs of all projects, one line each, and is empty when nothing is being
// built.
QStringList PromoService::workingNow()
{
    QStringList lines;
    for (const auto &[project, service] : promoRegistry())
        for (const auto &[key, run] : service->_builds)
            if (!run->done)
                lines << QStringLiteral("промо ") + run->version + QStringLiteral(": ")
                             + (run->kind == QLatin1String("pdf") ? QStringLiteral("Презентация-инструкция") : QStringLiteral("Видео-презентация"));
    return lines;
}

QCoro::Task<void> PromoService::stopAll()
{
    // Collected first and stopped afterwards: during the waits below a build may end or a clean-up
    // may erase entries, which would break a loop going over the lists themselves.
    QList<QPointer<AgentRunner>> runners;
    for (const auto &[project, service] : promoRegistry())
        for (const auto &[key, run] : service->_builds)
            if (!run->done) {
                // The flag is set on all runs before the first wait. It also reaches builds whose
                // agent has not started yet, since `_build` looks at it right before starting one.
                run->stopped = true;
                runners << run->runner.get();
            }
    for (const QPointer<AgentRunner> &runner : runners) {
        // The runner may have been destroyed while an earlier one was being stopped.
        if (!runner)
            continue;
        auto stopping = runner->stop();
        co_await std::move(stopping);
    }
}

/*
 * Keeps one design service for each project and answers what its builds are doing, apart from the
 * steps of a run itself. The services sit in a registry that `of` fills and `find` only reads, so
 * a status question creates nothing. Status answers come from the builds' stage lines and runners,
 * walked in the order the builds were first started. The other part serves the runs: the agent's
 * task text, the packing of a layout and the unpacking of a bundle. `localCopy` joins the last of
 * these to the platform's download, through a queue for each design.
 */
#include "services/designs/design_service.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/files_zip.h"
#include "core/plural.h"
#include "core/serial_queue.h"
#include "core/zip_codec.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_paths.h"


#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <set>

namespace {

// Octal 0100644 is 0x81A4: the regular-file type plus rw-r--r--. `zipFolder` shifts it by 16 to
// 0x81A40000, because a Unix ZIP entry keeps its mode in the upper half of the attributes.
constexpr quint32 zipRegularFile0644 = 0100644;

// The files below the folder as paths relative to it, links and dotted parts left out.
void collectLayoutFiles(const QString &folder, const QString &relative, QStringList &files)
{
    bool listed = false;
    QStringList names = files::list(relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative, &listed);
    // Sorting at each level gives the same files the same entry order, whatever order the disk
    // lists them in.
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        // Paths grow from the top folder with "/": inside "img", the name "a.png" becomes
        // "img/a.png". These strings later serve as the entry names.
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        switch (files::kindOf(folder + QLatin1Char('/') + path)) {
        case files::Kind::Dir:
            collectLayoutFiles(folder, path, files);
            break;
        case files::Kind::File:
            files.append(path);
            break;
        default:
            break;
        }
    }
}

} // namespace

// Works in three passes: collect the paths, add up their sizes, then read and pack. An empty
// folder gives an archive without entries, not an error.
QByteArray DesignService::zipFolder(const QString &folder)
{
    const QString root = QDir::fromNativeSeparators(folder);
    QStringList files;
    collectLayoutFiles(root, QString(), files);
    qint64 total = 0;
    for (const QString &path : std::as_const(files))
        total += files::stampOf(root + QLatin1Char('/') + path).size;
    // A total of exactly 256 MB still passes. The shift by 20 turns the byte limit back into the
    // 256 shown in the message.
    if (total > maxLayoutBytes)
        throw AppError(QStringLiteral("Макет больше %1 МБ — архив не собран").arg(maxLayoutBytes >> 20));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Unix, so the mode in the upper attribute bits is read as such.
    const std::unique_ptr<ZipWriter> zip = files::zipCodec().writer(&buffer, 3);
    if (!zip)
        throw AppError(QStringLiteral("Не удалось собрать архив макета"));
    for (const QString &path : std::as_const(files)) {
        // An agent wrote the layout: each file is read without following a link and up to its cap.
        const QByteArray content = files::read(root + QLatin1Char('/') + path, files::Cap::document);
        if (!zip->add(path, zipRegularFile0644 << 16, content))
            throw AppError(QStringLiteral("Не удалось собрать архив макета"));
    }
    // A ZIP ends with its central directory, so `bytes` is a whole archive only after `finish` has
    // succeeded.
    if (!zip->finish())
        throw AppError(QStringLiteral("Не удалось собрать архив макета"));
    return bytes;
}

// QUuid takes its bytes from the system's secure random source and sets the version-4 bits.
QString DesignService::uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

void DesignService::unzipTo(const QByteArray &zip, const QString &folder)
{
    // The one unpack reads an archive from disk: the bytes wait beside the target under a name of their own.
    const QString target = QDir::fromNativeSeparators(folder);
    if (!files::makeFolder(target))
        throw FileError::notWritten(QDir::toNativeSeparators(target));
    const QString archive = files::temporaryNameFor(target + QStringLiteral(".zip"));
    files::replaceOrThrow(archive, zip);
    // Set once the archive is written, the guard removes it on every way out, a throw from the
    // unpacking included.
    const auto removing = qScopeGuard([archive] { (void)files::remove(archive); });
    (void)files::unpackZipSkippingUnsafe(archive, target);
}

namespace {

// Made at first use. The map sorts by project id, so the order of creation needs the separate list
// below.
std::map<QString, DesignService *> &designRegistry()
{
    static std::map<QString, DesignService *> services;
    return services;
}

QStringList &designRegistryOrder()
{
    static QStringList order;
    return order;
}

} // namespace

// The stage covers steps without an agent, such as fetching the task or uploading; the runner
// covers an agent at work while the stage is empty. Either one is enough.
bool DesignBuild::running() const { return !stage.isEmpty() || (runner && runner->running()); }

DesignService::DesignService(QString projectId)
    : Notifier(nullptr), _projectId(std::move(projectId))
{
}

DesignService &DesignService::of(const QString &projectId)
{
    // Indexing inserts a null pointer for a new project, and the reference lets the new service
    // fill that same slot. The id joins the order list in the same step, so each listed id has a
    // service. Nothing locks the registry: keep its callers on one thread.
    DesignService *&service = designRegistry()[projectId];
    if (!service) {
        service = new DesignService(projectId);
        designRegistryOrder() << projectId;
    }
    return *service;
}

DesignService *DesignService::find(const QString &projectId)
{
    const auto it = designRegistry().find(projectId);
    return it == designRegistry().end() ? nullptr : it->second;
}

Notifier &DesignService::activity()
{
    // Held by a pointer that is never deleted, so it outlasts every service that signals through
    // it.
    static Notifier *notifier = new Notifier(nullptr);
    return *notifier;
}

void DesignService::notifyListeners()
{
    // Listeners of this project hear first, then those that watch all projects. `_start` also
    // connects each runner's changes to this method.
    notifyChanged();
    Q_EMIT activity().changed();
}

bool DesignService::busy() const
{
    return std::any_of(_builds.begin(), _builds.end(), [](const auto &entry) { return entry.second->running(); });
}

QList<const DesignBuild *> DesignService::buildsOf(const QString &componentId) const
{
    QList<const DesignBuild *> out;
    for (const QString &key : _order) {
        // `at` throws for an unknown key, so `_order` and `_builds` must gain their keys together,
        // as `_start` does. The pointers handed out belong to the service.
        const DesignBuild *build = _builds.at(key).get();
        if (build->componentId == componentId)
            out << build;
    }
    return out;
}

QList<const DesignBuild *> DesignService::allBuilds() const
{
    QList<const DesignBuild *> out;
    for (const QString &key : _order)
        out << _builds.at(key).get();
    return out;
}

bool DesignService::buildingComponent(const QString &componentId) const
{
    const QList<const DesignBuild *> builds = buildsOf(componentId);
    return std::any_of(builds.begin(), builds.end(), [](const DesignBuild *build) { return build->running(); });
}

bool DesignService::buildingFor(const QString &projectId)
{
    const DesignService *service = find(projectId);
    return service && service->busy();
}

// An empty component id means the whole project. Nothing running gives an empty string, one build
// gives its own line, and several give a count.
QString DesignService::stageFor(const QString &projectId, const QString &componentId)
{
    const DesignService *service = find(projectId);
    if (!service)
        return {};
    QList<const DesignBuild *> running;
    for (const QString &key : service->_order) {
        const DesignBuild *build = service->_builds.at(key).get();
        if (build->running() && (componentId.isEmpty() || build->componentId == componentId))
            running << build;
    }
    if (running.isEmpty())
        return {};
    if (running.size() == 1) {
        const DesignBuild *build = running.first();
        // The build runs but has no stage line, so the runner alone is at work and a general
        // phrase stands in.
        if (build->stage.isEmpty())
            return QStringLiteral("верстается макет ") + build->variant;
        return QStringLiteral("макет ") + build->variant + QStringLiteral(": ") + build->stage;
    }
    std::set<QString> components;
    QStringList letters;
    std::set<QString> stages;
    for (const DesignBuild *build : std::as_const(running)) {
        components.insert(build->componentId);
        letters << build->variant;
        if (!build->stage.isEmpty())
            stages.insert(build->stage);
    }
    const QString count = QStringLiteral("верстается макетов: ") + QString::number(running.size());
    // Letters repeat between components, so with more than one component the line counts
    // components and leaves the letters out.
    if (components.size() > 1)
        return count + QStringLiteral(" у ")
            + plural::counted(int(components.size()), QStringLiteral("компонента"), QStringLiteral("компонентов"), QStringLiteral("компонентов"));
    std::sort(letters.begin(), letters.end());
    QString line = count + QStringLiteral(" (варианты ") + letters.join(QStringLiteral(", ")) + QLatin1Char(')');
    // A stage is added only when the builds that have one agree. A and B both at "готовлю задание"
    // give "верстается макетов: 2 (варианты A, B) · готовлю задание".
    if (stages.size() == 1)
        line += QStringLiteral(" · ") + *stages.begin();
    return line;
}

QStringList DesignService::workingNow()
{
    QStringList lines;
    for (const QString &projectId : designRegistryOrder())
        if (find(projectId)->busy())
            lines << QStringLiteral("Дизайн: ") + stageFor(projectId);
    return lines;
}

QCoro::Task<void> DesignService::stopAll()
{
    // The runners are gathered before the first wait, since builds may be added while a stop is
    // awaited. The guarded pointers turn null if a runner is destroyed meanwhile.
    QList<QPointer<AgentRunner>> runners;
    for (const QString &projectId : designRegistryOrder())
        for (const auto &[key, build] : find(projectId)->_builds)
            runners << build->runner;
    for (const QPointer<AgentRunner> &runner : runners) {
        if (!runner)
            continue;
        auto stopping = runner->stop();
        co_await std::move(stopping);
    }
}

QString DesignService::engine()
{
    const QString chosen = AiRouting::mockupEngine(QStringLiteral("design"));
    // A choice outside these three names becomes "", so callers need to handle only four values.
    if (chosen == QLatin1String("codex") || chosen == QLatin1String("kimi") || chosen == QLatin1String("remote"))
        return chosen;
    return {};
}

QString DesignService::nextVariant(const QStringList &taken)
{
    // With "A" and "C" taken the answer is "B". The comparison is case-sensitive, so a taken "a"
    // does not block "A".
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (!taken.contains(QString(QLatin1Char(letter))))
            return QString(QLatin1Char(letter));
    return QStringLiteral("Z");
}

QString DesignService::safeRefName(const QString &name)
{
    QString out = name;
    // Letters and digits of any alphabet stay: "мой файл (1).png" becomes "мой_файл__1_.png".
    for (QChar &c : out)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    // Dots are allowed above, so these two names would survive and point at the folder itself or
    // its parent.
    if (out == QStringLiteral(".") || out == QStringLiteral(".."))
        return {};
    return out;
}

QString DesignService::_character(const Json &task, const QString &letter)
{
    // The first entry with the letter wins. Without one the answer is "", and `taskText` then
    // leaves the section out.
    for (const Json &item : json::array(task, "variants"))
        if (item.is_object() && json::text(item, "variant") == letter)
            return json::text(item, "character");
    return {};
}

QString DesignService::taskText(const Json &task, const QString &letter, const QString &character)
{
    // The lines are joined with "\n", so each empty string here becomes a blank line between
    // sections.
    QStringList lines{json::text(task, "prompt"), QString()};
    if (!character.isEmpty())
        lines << QStringLiteral("## Вариант ") + letter << QString() << QStringLiteral("Характер варианта: ") + character + QLatin1Char('.')
              << QString();
    // The mode comes with the task, while `prepare` fills `previous/` from the bundle in the run's
    // options. A revision needs both, or this text points at an empty place.
    if (json::text(task, "mode") == QLatin1String("revise"))
        lines << QStringLiteral("## Прошлый макет") << QString()
              << QStringLiteral("Лежит в `previous/`. Скопируй его в `layout/` и правь там.") << QString();
    // These paths repeat the ones `prepare` writes and `_run` checks; change them together.
    lines << QStringLiteral("## Где что лежит") << QString()
          << QStringLiteral("- `mockup.json` — мокап; `design/brief.md`, `design/tokens.json`, `design/refs/` — бриф.")
          << QStringLiteral("- Навык вёрстки — `.claude/skills/mockup-to-layout/SKILL.md` (он же в `.agents/skills/`). Прочитай его первым.")
          << QStringLiteral("- Результат — папка `layout/` в этой папке.") << QString() << json::text(task, "context");
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Fetches and unpacks the copy unless its page is there: one at a time for a design.
QCoro::Task<QString> fetchCopy(QString projectId, QString designId)
{
    const QString project = projectId;
    const QString design = designId;
    auto locating = ProjectPaths::designCopy(project, design);
    const QString dir = co_await std::move(locating);
    // `index.html` alone decides whether the copy is there. The check and the unpacking run on a
    // worker because both touch the disk.
    auto looking = onWorker([dir] { return files::kindOf(QDir(dir).filePath(QStringLiteral("index.html"))) == files::Kind::File; });
    const bool present = co_await std::move(looking);
    if (present)
        co_return dir;
    auto fetching = TrelkApi::designBundle(project, design);
    const QByteArray bundle = co_await std::move(fetching);
    auto unpacking = onWorker([bundle, dir] { DesignService::unzipTo(bundle, dir); });
    co_await std::move(unpacking);
    co_return dir;
}

} // namespace

QCoro::Task<QString> DesignService::localCopy(QString projectId, QString designId)
{
    // A queue for each design: a request behind the fetch finds the copy there, or fetches again
    // after a failure, never beside it.
    static QHash<QString, std::shared_ptr<SerialQueue>> queues;
    std::shared_ptr<SerialQueue> &slot = queues[projectId + QLatin1Char('/') + designId];
    if (!slot)
        slot = std::make_shared<SerialQueue>();
    // `slot` refers into the hash, and another design's request may move its entries during the
    // wait. The shared pointer copied here keeps the queue reachable whatever happens to the hash.
    const std::shared_ptr<SerialQueue> queue = slot;
    const QString project = projectId;
    const QString design = designId;
    // The lambda owns its ids, since it may start only after earlier requests for this design have
    // finished.
    auto fetching = queue->run([project, design] { return fetchCopy(project, design); });
    const QString dir = co_await std::move(fetching);
    co_return dir;
}


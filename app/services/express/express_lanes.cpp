#include "services/express/express_lanes.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"
#include "services/express/express_paths.h"
#include "services/repo_sync/git_in_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

bool LaneHost::turnRuns(const CodingService &engine) const { return engine.chatSession().busy(); }

Project BuildLaneHost::project() const { return _build.project(); }
QString BuildLaneHost::folder() const { return _build.dir(); }
qint64 BuildLaneHost::version() const { return _build.version(); }
QString BuildLaneHost::branch() const { return _build.branch().isEmpty() ? QStringLiteral("local") : _build.branch(); }
qint64 BuildLaneHost::agents() const { return _build.mode().agents(); }
QString BuildLaneHost::lanePrompt() const { return _build.mode().lanePrompt(); }

ExpressLanes::ExpressLanes(std::unique_ptr<LaneHost> host) : _host(std::move(host)) {}

LaneAgent *ExpressLanes::agentOf(const QString &id) const
{
    for (const auto &agent : _laneAgents)
        if (agent->id == id)
            return agent.get();
    return nullptr;
}

LaneAgent &ExpressLanes::_agent(const QString &id, const QString &title)
{
    LaneAgent *agent = agentOf(id);
    if (!agent) {
        _laneAgents.push_back(std::make_unique<LaneAgent>(id, title, CodingRegistry::forLane(_host->project(), id)));
        agent = _laneAgents.back().get();
    }
    agent->title = title;
    const QString dir = laneDir(id);
    // The engine keeps its title and folder in its lane file: written only when they change.
    if (validLaneId(id) && (agent->service->laneTitle() != title || agent->service->laneDir() != dir))
        runDetached(agent->service->setLane(title, dir), "lane engine title");
    return *agent;
}

CodingService &ExpressLanes::main() const { return CodingRegistry::of(_host->project()); }

QString ExpressLanes::lanesRoot(const QString &folder)
{
    // Both separators split, so a Windows path given here reads the same on every system.
    const bool drive = folder.size() >= 2 && folder.at(1) == QLatin1Char(':');
    const QString absolute = drive || QDir::isAbsolutePath(folder) ? folder : QDir::toNativeSeparators(QDir(folder).absolutePath());
    qsizetype end = absolute.size();
    const auto separator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
    while (end > 0 && separator(absolute.at(end - 1)))
        --end;
    qsizetype start = end;
    while (start > 0 && !separator(absolute.at(start - 1)))
        --start;
    const QString name = absolute.mid(start, end - start);
    if (start == 0)
        return name + QStringLiteral(".lanes");
    const QChar sep = absolute.at(start - 1);
    qsizetype parentEnd = start - 1;
    while (parentEnd > 0 && separator(absolute.at(parentEnd - 1)))
        --parentEnd;
    return absolute.left(parentEnd) + sep + name + QStringLiteral(".lanes");
}

QString ExpressLanes::laneDir(const QString &id) const
{
    const QString root = lanesRoot(_host->folder());
    const QChar sep = root.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    return root + sep + id;
}

QString ExpressLanes::branchOf(const QString &id) const { return _host->branch() + QLatin1Char('-') + id; }

bool ExpressLanes::validLaneId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9_-]*$"));
    return pattern.match(id).hasMatch();
}

QString ExpressLanes::_stateFile() const { return ExpressPaths::path(_host->folder(), QStringLiteral("lanes.json")); }

namespace {

// The team's own state file, though in the agents' reach: capped, never through a link.
std::optional<Json> readLanesFile(const QString &path)
{
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::status);
        return bytes ? json::parse(*bytes) : std::nullopt;
    } catch (const FileError &failure) {
        qWarning("%s", qPrintable(failure.text()));
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<void> ExpressLanes::_loadOnce()
{
    if (loaded || _host->folder().isEmpty())
        co_return;
    const QPointer<ExpressLanes> self(this);
    const QString file = _stateFile();
    auto fileWork = onWorker([file] { return readLanesFile(file); });
    const std::optional<Json> saved = co_await std::move(fileWork);
    if (!self || loaded)
        co_return;
    loaded = true;
    _loadFrom(saved);
}

void ExpressLanes::_loadFrom(const std::optional<Json> &saved)
{
    if (!saved || !saved->is_object())
        return;
    const Json *version = json::field(*saved, "version");
    if (!version || json::scalarText(*version) != QString::number(_host->version()))
        return;
    try {
        const Json mainPart = json::object(*saved, "main");
        task = json::string(mainPart, "task");
        sent.clear();
        if (const Json *list = json::field(mainPart, "sent"))
            for (const Json &entry : list->get_ref<const Json::array_t &>())
                if (entry.is_array() && entry.size() == 2)
                    sent.append({json::scalarText(entry[0]), json::scalarText(entry[1])});
        if (const Json *lanes = json::field(*saved, "lanes"))
            for (const auto &[key, entry] : lanes->get_ref<const Json::object_t &>()) {
                const QString id = QString::fromStdString(key);
                // The file lies in the agents' reach: an id that the plan could not name never becomes a path.
                if (!validLaneId(id))
                    continue;
                LaneAgent &agent = _agent(id, json::string(entry, "title", id));
                agent.restore(entry);
            }
    } catch (const Json::exception &) {
        // A value of the wrong type ends the loading; what was taken over stays.
        logSwallowed("lane state file");
    }
}

void ExpressLanes::save()
{
    // Written in turn on a worker; each write takes the state as it is when its turn comes.
    const QPointer<ExpressLanes> self(this);
    runDetached(_saves.run([self]() -> QCoro::Task<void> {
                    if (!self)
                        co_return;
                    auto loading = self->_loadOnce();
                    co_await std::move(loading);
                    if (!self || self->_host->folder().isEmpty())
                        co_return;
                    const QString folder = self->_host->folder();
                    const QString file = self->_stateFile();
                    const QByteArray bytes = self->_stateBytes();
                    // A failed write is ignored: the next save writes the whole state again.
                    auto fileWork2 = onWorker([folder, file, bytes] {
                        files::makeFolder(ExpressPaths::dirIn(folder));
                        (void)files::replace(file, bytes);
                    });
                    co_await std::move(fileWork2);
                }),
                "express lane state");
}

QCoro::Task<void> ExpressLanes::settled()
{
    auto waiting = _saves.run([]() -> QCoro::Task<void> { co_return; });
    co_await std::move(waiting);
}

QByteArray ExpressLanes::_stateBytes() const
{
    Json mainPart = Json::object();
    mainPart["task"] = json::str(task);
    Json sentList = Json::array();
    for (const auto &[lane, item] : sent)
        sentList.push_back(Json::array({json::str(lane), json::str(item)}));
    mainPart["sent"] = sentList;
    Json lanes = Json::object();
    for (const auto &agent : _laneAgents)
        lanes[agent->id.toStdString()] = agent->toJson();
    Json file = Json::object();
    file["version"] = _host->version();
    file["agents"] = _host->agents();
    file["lane_prompt"] = json::str(_host->lanePrompt());
    file["main"] = mainPart;
    file["lanes"] = lanes;
    return json::dump(file, 1);
}

qint64 ExpressLanes::savedAgents(const QString &folder, qint64 version)
{
    const std::optional<Json> saved = readLanesFile(ExpressPaths::existing(folder, QStringLiteral("lanes.json")));
    if (!saved || !saved->is_object())
        return 1;
    const Json *savedVersion = json::field(*saved, "version");
    const Json *agents = json::field(*saved, "agents");
    if (!savedVersion || json::scalarText(*savedVersion) != QString::number(version) || !agents || !agents->is_number())
        return 1;
    return agents->is_number_float() ? qint64(agents->get<double>()) : json::integer(*saved, "agents", 1);
}

QCoro::Task<LaneRun> ExpressLanes::_run(QString folder, QStringList args)
{
    try {
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        auto running = git_in_folder::git(exe, folder, args, {.encoding = GitEncoding::utf8, .journal = false});
        const GitResult run = co_await std::move(running);
        co_return LaneRun{run.ok(), run.out.trimmed(), run.err.trimmed().section(QLatin1Char('\n'), 0, 0)};
    } catch (const std::exception &error) {
        co_return LaneRun{false, {}, failureText(error)};
    }
}

QCoro::Task<QString> ExpressLanes::_git(QString folder, QStringList args)
{
    auto running = _run(std::move(folder), std::move(args));
    const LaneRun run = co_await std::move(running);
    co_return run.out;
}

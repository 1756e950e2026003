/*
 * Carries the team's state across a restart through one JSON file, with a load that takes effect
 * at most once and saves that go through a queue. Each save awaits the load first, then turns the
 * whole state into bytes and replaces the file. Reading and writing the file run on a worker,
 * which gets copies of the path and bytes and never touches the team itself. Since the team may be
 * gone after any wait, a guard pointer is checked before its members are used again.
 */
#include "services/express/express_lanes_store.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/express/express_lanes.h"
#include "services/express/express_paths.h"

#include <QPointer>

QString ExpressLanesStore::_stateFile() const { return ExpressPaths::path(_lanes._host->folder(), QStringLiteral("lanes.json")); }

namespace {

// The team's own state file, though in the agents' reach: capped, never through a link.
std::optional<Json> readLanesFile(const QString &path)
{
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::status);
        // No bytes, text that does not parse and a refused read all give nullopt, so the caller
        // handles them alike; the refused read also leaves a warning.
        return bytes ? json::parse(*bytes) : std::nullopt;
    } catch (const FileError &failure) {
        qWarning("%s", qPrintable(failure.text()));
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<void> ExpressLanesStore::_loadOnce()
{
    // With no folder yet, loaded stays false, so a later call tries again.
    if (loaded || _lanes._host->folder().isEmpty())
        co_return;
    const QPointer<ExpressLanes> self(&_lanes);
    const QString file = _stateFile();
    auto fileWork = onWorker([file] { return readLanesFile(file); });
    const std::optional<Json> saved = co_await std::move(fileWork);
    // Two callers can both pass the first check while the file is being read. The one that comes
    // back second finds loaded set and must not lay the old file over newer state.
    if (!self || loaded)
        co_return;
    // Set before the content is looked at, so a missing or unusable file counts as loaded too and
    // is not read again.
    loaded = true;
    _loadFrom(saved);
}

void ExpressLanesStore::_loadFrom(const std::optional<Json> &saved)
{
    if (!saved || !saved->is_object())
        return;
    const Json *version = json::field(*saved, "version");
    // State of another version is dropped whole: with the host at version 3, a file saying 2
    // leaves the team as it was.
    if (!version || json::scalarText(*version) != QString::number(_lanes._host->version()))
        return;
    try {
        const Json mainPart = json::object(*saved, "main");
        _lanes.task = json::string(mainPart, "task");
        _lanes.sent.clear();
        if (const Json *list = json::field(mainPart, "sent"))
            for (const Json &entry : list->get_ref<const Json::array_t &>())
                if (entry.is_array() && entry.size() == 2)
                    _lanes.sent.append({json::scalarText(entry[0]), json::scalarText(entry[1])});
        if (const Json *lanes = json::field(*saved, "lanes"))
            for (const auto &[key, entry] : lanes->get_ref<const Json::object_t &>()) {
                const QString id = QString::fromStdString(key);
                // The file lies in the agents' reach: an id that the plan could not name never becomes a path.
                if (!_lanes.validLaneId(id))
                    continue;
                LaneAgent &agent = _lanes._agent(id, json::string(entry, "title", id));
                agent.restore(entry);
            }
    } catch (const Json::exception &) {
        // A value of the wrong type ends the loading; what was taken over stays.
        logSwallowed("lane state file");
    }
}

void ExpressLanesStore::save()
{
    // Written in turn on a worker; each write takes the state as it is when its turn comes.
    const QPointer<ExpressLanes> self(&_lanes);
    runDetached(_saves.run([self]() -> QCoro::Task<void> {
                    if (!self)
                        co_return;
                    // A save can come before anything was loaded. Without this wait it would
                    // replace the saved state with a blank one.
                    auto loading = self->_store._loadOnce();
                    co_await std::move(loading);
                    if (!self || self->_host->folder().isEmpty())
                        co_return;
                    const QString folder = self->_host->folder();
                    const QString file = self->_store._stateFile();
                    // Built before the worker starts, because the live team must not be read from
                    // another thread.
                    const QByteArray bytes = self->_store._stateBytes();
                    // A failed write is ignored: the next save writes the whole state again.
                    auto fileWork2 = onWorker([folder, file, bytes] {
                        files::makeFolder(ExpressPaths::dirIn(folder));
                        (void)files::replace(file, bytes);
                    });
                    co_await std::move(fileWork2);
                }),
                "express lane state");
}

QCoro::Task<void> ExpressLanesStore::settled()
{
    // An empty job joins the end of the queue; as jobs run one at a time and in order, its turn
    // comes once the earlier writes are through.
    auto waiting = _saves.run([]() -> QCoro::Task<void> { co_return; });
    co_await std::move(waiting);
}

QByteArray ExpressLanesStore::_stateBytes() const
{
    Json mainPart = Json::object();
    mainPart["task"] = json::str(_lanes.task);
    Json sentList = Json::array();
    for (const auto &[lane, item] : _lanes.sent)
        sentList.push_back(Json::array({json::str(lane), json::str(item)}));
    mainPart["sent"] = sentList;
    Json lanes = Json::object();
    for (const auto &agent : _lanes._laneAgents)
        lanes[agent->id.toStdString()] = agent->toJson();
    Json file = Json::object();
    file["version"] = _lanes._host->version();
    // Kept in the file so that savedAgents() can answer from a folder alone, with no team object.
    file["agents"] = _lanes._host->agents();
    file["lane_prompt"] = json::str(_lanes._host->lanePrompt());
    file["main"] = mainPart;
    file["lanes"] = lanes;
    return json::dump(file, 1);
}

qint64 ExpressLanesStore::savedAgents(const QString &folder, qint64 version)
{
    const std::optional<Json> saved = readLanesFile(ExpressPaths::existing(folder, QStringLiteral("lanes.json")));
    if (!saved || !saved->is_object())
        return 1;
    const Json *savedVersion = json::field(*saved, "version");
    const Json *agents = json::field(*saved, "agents");
    if (!savedVersion || json::scalarText(*savedVersion) != QString::number(version) || !agents || !agents->is_number())
        return 1;
    // A number stored with a fraction is cut towards zero, so 2.7 counts as 2.
    return agents->is_number_float() ? qint64(agents->get<double>()) : json::integer(*saved, "agents", 1);
}

/*
 * Holds the coding services of the whole process, one per project and one per helper lane, and
 * answers for a project by combining them. The main service is stored under the project's id, a
 * lane under the id, "#" and its name. `of` and `forLane` create a service on first use, while
 * find and lanesOf only look. A service lives until closeProject takes it out and deletes it;
 * stopAll ends the work but leaves the entries. Services can go away during an await, so
 * coroutines hold them by QPointer.
 */
#include "services/coding_chats/coding_registry.h"

#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/coding_chats/chat_files.h"
#include "services/coding_chats/coding_service.h"
#include "services/projects/project_paths.h"

#include <QDir>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Registry order is creation order; entries are never replaced, only removed by closeProject.
std::vector<std::pair<QString, CodingService *>> &registry()
{
    // The list holds pointers, so references handed out by `of` and `forLane` stay valid when the
    // vector grows; iterators into it do not.
    static std::vector<std::pair<QString, CodingService *>> services;
    return services;
}

CodingService *lookUp(const QString &key)
{
    for (const auto &[entryKey, service] : registry())
        if (entryKey == key)
            return service;
    return nullptr;
}

// Removes the entry without deleting the service, which is then the caller's to delete. Null when
// the key is unknown.
CodingService *takeOut(const QString &key)
{
    auto &services = registry();
    const auto it = std::find_if(services.begin(), services.end(), [&](const auto &entry) { return entry.first == key; });
    if (it == services.end())
        return nullptr;
    CodingService *service = it->second;
    services.erase(it);
    return service;
}

} // namespace

CodingService &CodingRegistry::of(const Project &project)
{
    // Only the id is compared: an existing service is returned as it is, whatever else differs in
    // `project`.
    if (CodingService *found = lookUp(project.id))
        return *found;
    auto *made = new CodingService(project, std::nullopt);
    registry().emplace_back(project.id, made);
    return *made;
}

CodingService *CodingRegistry::find(const QString &projectId)
{
    return lookUp(projectId);
}

CodingService &CodingRegistry::forLane(const Project &project, const QString &lane)
{
    // An empty lane is a lane all the same: its key ends in "#", apart from the main service.
    const QString key = project.id + QLatin1Char('#') + lane;
    if (CodingService *found = lookUp(key))
        return *found;
    auto *made = new CodingService(project, lane);
    registry().emplace_back(key, made);
    return *made;
}

QList<CodingService *> CodingRegistry::lanesOf(const QString &projectId)
{
    QList<CodingService *> lanes;
    // The "#" ends the id, so for "p1" the key "p1#ui" matches while "p1" itself and "p10#ui" do
    // not.
    const QString prefix = projectId + QLatin1Char('#');
    for (const auto &[key, service] : registry())
        if (key.startsWith(prefix))
            lanes << service;
    return lanes;
}

QCoro::Task<QList<CodingService *>> CodingRegistry::loadLanes(Project project)
{
    auto finding = ProjectPaths::chatsDir(project.id, project.slug);
    const QString main = co_await std::move(finding);
    const QString lanesDir = main + QStringLiteral("/lanes");
    // The lanes' folders and their lane files are read off the UI thread; a link is no lane.
    auto listing = onWorker([lanesDir] {
        QList<std::pair<QString, LaneFile>> found;
        QStringList names = files::list(lanesDir);
        // Sorted, so lanes first created here enter the registry in the order of their names.
        names.sort();
        for (const QString &name : std::as_const(names)) {
            const QString folder = QDir(lanesDir).filePath(name);
            if (files::kindOf(folder) == files::Kind::Dir)
                found.append({name, ChatFiles::readLane(folder)});
        }
        return found;
    });
    const QList<std::pair<QString, LaneFile>> lanes = co_await std::move(listing);
    for (const std::pair<QString, LaneFile> &entry : lanes) {
        const QString &name = entry.first;
        const LaneFile &lane = entry.second;
        QPointer<CodingService> service = &forLane(project, name);
        // A lane that already has a title keeps its title and folder. For a new one they come from
        // the lane file, with the folder's name as the title when the file gives none.
        if (service->_laneTitle.isEmpty()) {
            service->_laneTitle = lane.title;
            service->_laneDir = lane.dir;
            if (service->_laneTitle.isEmpty())
                service->_laneTitle = name;
        }
        // Caught per lane, so one whose chats fail to load does not keep the next from loading.
        try {
            auto loading = service->load();
            co_await std::move(loading);
        } catch (...) {
            logSwallowed("lane chats");
        }
    }
    // Taken from the registry, not from the folders found, so lanes opened earlier without a
    // folder on disk are included.
    co_return lanesOf(project.id);
}

bool CodingRegistry::busyFor(const QString &projectId)
{
    if (const CodingService *main = lookUp(projectId); main && main->chatSession().busy())
        return true;
    const QList<CodingService *> lanes = lanesOf(projectId);
    return std::any_of(lanes.cbegin(), lanes.cend(), [](const CodingService *lane) { return lane->chatSession().busy(); });
}

// The main service's own line, followed by the number of busy lanes when there are any. With an
// empty own line and two busy lanes only the helpers' part with 2 is left; idle lanes add nothing.
QString CodingRegistry::statusFor(const QString &projectId)
{
    const CodingService *main = lookUp(projectId);
    const QString own = main ? main->statusLine() : QString();
    const QList<CodingService *> lanes = lanesOf(projectId);
    const auto working = std::count_if(lanes.cbegin(), lanes.cend(), [](const CodingService *lane) { return lane->chatSession().busy(); });
    if (working == 0)
        return own;
    const QString helpers = QStringLiteral("работают помощники: %1").arg(working);
    return own.isEmpty() ? helpers : own + QStringLiteral("; ") + helpers;
}

// Counts the main service alone, without the lanes; 0 when the project has no service yet.
int CodingRegistry::unreadFor(const QString &projectId)
{
    const CodingService *main = lookUp(projectId);
    return main ? main->_marks.unread() : 0;
}

// One line per service of any project that has a status, in creation order; lanes get lines of
// their own with their title.
QStringList CodingRegistry::workingNow()
{
    QStringList lines;
    for (const auto &[key, service] : registry()) {
        const QString status = service->statusLine();
        if (status.isEmpty())
            continue;
        QString line = QStringLiteral("Кодинг «") + service->_project.name + QStringLiteral("»");
        if (service->_isLane)
            line += QStringLiteral(" · помощник «") + service->_laneTitle + QStringLiteral("»");
        lines << line + QStringLiteral(": ") + status;
    }
    return lines;
}

QCoro::Task<void> CodingRegistry::closeProject(QString projectId)
{
    // Taken out before the stop is awaited, so a lookup in the meantime does not hand out a
    // service that is about to be deleted.
    if (QPointer<CodingService> main = takeOut(projectId)) {
        main->_auto._autoStop(QString(), CodingAuto::AutoStop{.notify = false});
        auto stopping = main->chatSession().stop();
        co_await std::move(stopping);
        // The service may have gone during the await. deleteLater leaves the deletion to the event
        // loop, after the calls now running on it have returned.
        if (main)
            main->deleteLater();
    }
    QStringList laneKeys;
    const QString prefix = projectId + QLatin1Char('#');
    // The keys are gathered first, because takeOut erases from the vector and the awaits let
    // others change it; both would break a loop over the registry.
    for (const auto &[key, service] : registry())
        if (key.startsWith(prefix))
            laneKeys << key;
    for (const QString &key : laneKeys) {
        QPointer<CodingService> lane = takeOut(key);
        // Null when another call removed this lane during an earlier await.
        if (!lane)
            continue;
        auto stopping = lane->chatSession().stop();
        co_await std::move(stopping);
        if (lane)
            lane->deleteLater();
    }
}

QCoro::Task<void> CodingRegistry::stopAll()
{
    QList<QPointer<CodingService>> services;
    // A copy of the list for the same reason: the registry can change at each await below.
    for (const auto &entry : registry())
        services << entry.second;
    for (const QPointer<CodingService> &service : services) {
        if (!service)
            continue;
        // A service that fails to stop is logged and the next one still gets its turn.
        try {
            service->_auto._autoStop(QString(), CodingAuto::AutoStop{.notify = false});
            auto stopping = service->chatSession().stop();
            co_await std::move(stopping);
        } catch (...) {
            logSwallowed("coding stop at exit");
        }
    }
}

QCoro::Task<void> CodingRegistry::refreshFlow(QString projectId)
{
    QPointer<CodingService> main = find(projectId);
    // Reloads only a plan that was loaded before; a project whose plan nobody asked for causes no
    // request.
    if (!main || !main->codingFlow().flow())
        co_return;
    auto loading = main->codingFlow().loadFlow();
    co_await std::move(loading);
}

bool CodingRegistry::writingFor(const QString &projectId)
{
    const CodingService *main = find(projectId);
    // The preparation line counts too, so the project is reported from the folder sync on, before
    // the agent's session is busy. Lanes are not asked.
    return main && (main->chatSession().busy() || !main->reviews().prepStatus().isEmpty());
}

#include "services/coding_chats/coding_service.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/agent_sessions/claude_login.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/coding_chats/chat_files.h"
#include "services/projects/project_paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Registry order is creation order; entries are never replaced, only removed by closeProject.
std::vector<std::pair<QString, CodingService *>> &registry()
{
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

CodingService::Hooks &CodingService::hooks()
{
    static Hooks installed;
    return installed;
}

CodingActivity &CodingService::activity()
{
    static CodingActivity counter;
    return counter;
}

CodingService::Limits &CodingService::limits()
{
    static Limits all;
    return all;
}

QDateTime CodingService::now()
{
    return limits().clock ? limits().clock() : QDateTime::currentDateTime();
}

CodingService::CodingService(Project project, std::optional<QString> lane)
    : _lane(lane.value_or(QString()))
    , _isLane(lane.has_value())
    , _project(std::move(project))
    , _store(_project.id, _project.slug, _lane)
{
}

bool CodingService::developmentPaused() const
{
    return hooks().developmentPaused(_project.id);
}

QString CodingService::laneName() const
{
    return _isLane ? _lane : QStringLiteral("main");
}

CodingService &CodingService::of(const Project &project)
{
    if (CodingService *found = lookUp(project.id))
        return *found;
    auto *made = new CodingService(project, std::nullopt);
    registry().emplace_back(project.id, made);
    return *made;
}

CodingService *CodingService::find(const QString &projectId)
{
    return lookUp(projectId);
}

CodingService &CodingService::forLane(const Project &project, const QString &lane)
{
    // An empty lane is a lane all the same: its key ends in "#", apart from the main service.
    const QString key = project.id + QLatin1Char('#') + lane;
    if (CodingService *found = lookUp(key))
        return *found;
    auto *made = new CodingService(project, lane);
    registry().emplace_back(key, made);
    return *made;
}

QList<CodingService *> CodingService::lanesOf(const QString &projectId)
{
    QList<CodingService *> lanes;
    const QString prefix = projectId + QLatin1Char('#');
    for (const auto &[key, service] : registry())
        if (key.startsWith(prefix))
            lanes << service;
    return lanes;
}

QCoro::Task<QList<CodingService *>> CodingService::loadLanes(Project project)
{
    auto finding = ProjectPaths::chatsDir(project.id, project.slug);
    const QString main = co_await std::move(finding);
    const QString lanesDir = main + QStringLiteral("/lanes");
    // The lanes' folders and their lane files are read off the UI thread; a link is no lane.
    auto listing = onWorker([lanesDir] {
        QList<std::pair<QString, LaneFile>> found;
        QStringList names = files::list(lanesDir);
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
        if (service->_laneTitle.isEmpty()) {
            service->_laneTitle = lane.title;
            service->_laneDir = lane.dir;
            if (service->_laneTitle.isEmpty())
                service->_laneTitle = name;
        }
        try {
            auto loading = service->load();
            co_await std::move(loading);
        } catch (...) {
            logSwallowed("lane chats");
        }
    }
    co_return lanesOf(project.id);
}

bool CodingService::busyFor(const QString &projectId)
{
    if (const CodingService *main = lookUp(projectId); main && main->chatSession().busy())
        return true;
    const QList<CodingService *> lanes = lanesOf(projectId);
    return std::any_of(lanes.cbegin(), lanes.cend(), [](const CodingService *lane) { return lane->chatSession().busy(); });
}

QString CodingService::statusLine() const
{
    if (!_reviews.prepStatus().isEmpty())
        return _reviews.prepStatus();
    if (!_live.busy())
        return _auto.autoMode() ? QStringLiteral("непрерывная разработка: ") + _auto.autoLine() : QString();
    if (_reviews.reviewUnderway())
        return QStringLiteral("идёт ревью эпика");
    return QStringLiteral("работает агент");
}

QString CodingService::statusFor(const QString &projectId)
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

int CodingService::unreadFor(const QString &projectId)
{
    const CodingService *main = lookUp(projectId);
    return main ? main->_marks.unread() : 0;
}

QStringList CodingService::workingNow()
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

QCoro::Task<void> CodingService::closeProject(QString projectId)
{
    if (QPointer<CodingService> main = takeOut(projectId)) {
        main->_auto._autoStop(QString(), CodingAuto::AutoStop{.notify = false});
        auto stopping = main->chatSession().stop();
        co_await std::move(stopping);
        if (main)
            main->deleteLater();
    }
    QStringList laneKeys;
    const QString prefix = projectId + QLatin1Char('#');
    for (const auto &[key, service] : registry())
        if (key.startsWith(prefix))
            laneKeys << key;
    for (const QString &key : laneKeys) {
        QPointer<CodingService> lane = takeOut(key);
        if (!lane)
            continue;
        auto stopping = lane->chatSession().stop();
        co_await std::move(stopping);
        if (lane)
            lane->deleteLater();
    }
}

QCoro::Task<void> CodingService::stopAll()
{
    QList<QPointer<CodingService>> services;
    for (const auto &entry : registry())
        services << entry.second;
    for (const QPointer<CodingService> &service : services) {
        if (!service)
            continue;
        try {
            service->_auto._autoStop(QString(), CodingAuto::AutoStop{.notify = false});
            auto stopping = service->chatSession().stop();
            co_await std::move(stopping);
        } catch (...) {
            logSwallowed("coding stop at exit");
        }
    }
}

bool CodingService::isExpressChat(const ChatPtr &chat)
{
    return chat && chat->kind == QStringLiteral("express");
}

void CodingService::notifyListeners()
{
    notifyChanged();
    activity().bump();
}

QString CodingService::workDir() const
{
    if (_isLane)
        return _laneDir;
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project.id) : QString();
}

QCoro::Task<void> CodingService::load()
{
    if (_store.loaded())
        co_return;
    const QPointer<CodingService> self(this);
    auto loading = _store.load();
    co_await std::move(loading);
    if (self)
        notifyListeners();
}

QCoro::Task<ChatPtr> CodingService::newChat(QString epic, QString kind, QString title)
{
    ChatPtr made = _store.add(std::move(epic), std::move(kind), std::move(title), now());
    const QPointer<CodingService> self(this);
    auto saving = _store.save(made);
    co_await std::move(saving);
    if (self)
        notifyListeners();
    co_return made;
}

QCoro::Task<void> CodingService::deleteChat(QString chatId)
{
    const QPointer<CodingService> self(this);
    if (_live.sessionChat() && _live.sessionChat()->id == chatId) {
        auto stopping = _live.stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    auto removing = _store.remove(chatId);
    co_await std::move(removing);
    if (self)
        notifyListeners();
}

QCoro::Task<void> CodingService::setLane(QString title, QString dir)
{
    _laneTitle = title;
    _laneDir = dir;
    const QPointer<CodingService> self(this);
    auto finding = _store.folder();
    const QString folder = co_await std::move(finding);
    const LaneFile lane{title, dir};
    auto writing = ChatFiles::writeLane(folder, lane);
    co_await std::move(writing);
}

QCoro::Task<void> CodingService::switchTo(QString chatId)
{
    if (_store.current() && _store.current()->id == chatId)
        co_return;
    if (ChatPtr found = _store.chat(chatId)) {
        _store.setCurrent(found);
        notifyListeners();
    }
}

QCoro::Task<void> CodingService::openChat(QString lane, QString chatId)
{
    const QPointer<CodingService> self(this);
    QPointer<CodingService> target = lane.isEmpty() ? this : &forLane(_project, lane);
    auto loading = target->load();
    co_await std::move(loading);
    if (!self || !target || !target->store().chat(chatId))
        co_return;
    _marks.setViewLane(lane);
    auto switching = target->switchTo(chatId);
    co_await std::move(switching);
    if (self)
        notifyListeners();
}


QCoro::Task<void> CodingService::refreshFlow(QString projectId)
{
    QPointer<CodingService> main = find(projectId);
    if (!main || !main->codingFlow().flow())
        co_return;
    auto loading = main->codingFlow().loadFlow();
    co_await std::move(loading);
}

bool CodingService::writingFor(const QString &projectId)
{
    const CodingService *main = find(projectId);
    return main && (main->chatSession().busy() || !main->reviews().prepStatus().isEmpty());
}

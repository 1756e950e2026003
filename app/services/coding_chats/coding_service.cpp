/*
 * Builds a project's or lane's coding service and holds what its parts share: the chats'
 * lifecycle, the working folder, the status line and the notifications. Chat methods change the
 * store, wait for its files and then notify, provided the service still exists. The hooks, the
 * clock and the activity counter are shared by all services of the process.
 */
#include "services/coding_chats/coding_service.h"

#include "core/app_settings.h"
#include "services/coding_chats/chat_files.h"

#include <utility>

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

// An absent lane makes the main service, and `_isLane` keeps that apart from a lane with an empty
// name. `_store` reads `_project` and `_lane`, so both must stay declared before it.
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


// The first match wins: preparation, then continuous development when the agent is idle, then a
// review, then plain work.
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


void CodingService::notifyListeners()
{
    notifyChanged();
    activity().bump();
}

// A lane works in the folder given to `setLane`, empty until then; the main service uses the
// project's sync folder, or "" without settings.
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
    // The live session is stopped first, so no agent goes on working in a chat that is being
    // removed.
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
    // Set before the first await, so `workDir` answers with the new folder while the lane file is
    // still being written.
    _laneTitle = title;
    _laneDir = dir;
    const QPointer<CodingService> self(this);
    auto finding = _store.area();
    const ProjectPaths::Area area = co_await std::move(finding);
    const LaneFile lane{title, dir};
    auto writing = ChatFiles::writeLane(area.root, area.relative, lane);
    co_await std::move(writing);
}

QCoro::Task<void> CodingService::switchTo(QString chatId)
{
    if (_store.current() && _store.current()->id == chatId)
        co_return;
    // An unknown id leaves the current chat as it is.
    if (ChatPtr found = _store.chat(chatId)) {
        _store.setCurrent(found);
        notifyListeners();
    }
}

QCoro::Task<void> CodingService::openChat(QString lane, QString chatId)
{
    const QPointer<CodingService> self(this);
    // The target may be this service or a lane's, and either can go away during the load, so both
    // pointers are checked.
    QPointer<CodingService> target = lane.isEmpty() ? this : &CodingRegistry::forLane(_project, lane);
    auto loading = target->load();
    co_await std::move(loading);
    if (!self || !target || !target->store().chat(chatId))
        co_return;
    // The viewed lane is marked on this service, while the chat is switched in the target; an
    // unknown chat changes neither.
    _marks.setViewLane(lane);
    auto switching = target->switchTo(chatId);
    co_await std::move(switching);
    if (self)
        notifyListeners();
}


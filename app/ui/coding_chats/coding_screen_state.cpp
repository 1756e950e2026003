/*
 * Keeps the screen's view of the coding services and turns their data into values for the widgets.
 * The constructor binds the project's main service; start() then subscribes to the shared activity
 * notifier, and each change passes through _onChange to the input, the read marks and the follow
 * logic before listeners are notified. Readers such as flowView() go through svc(), so they
 * describe the lane being viewed. The coroutines hold a QPointer to the state and check it after
 * waiting, because the screen can be closed meanwhile.
 */
#include "ui/coding_chats/coding_screen_state.h"

#include "core/dates.h"
#include "core/detached.h"
#include "core/json.h"

#include <algorithm>

namespace {

// Reads a field that may be a string or an integer, so the ids "7" and 7 both become "7" and
// compare equal. A missing field or another type, such as a fraction or null, gives an empty
// string.
QString recordText(const Json &record, const char *key)
{
    const Json *value = json::field(record, key);
    if (!value)
        return {};
    if (value->is_string())
        return json::toQString(*value);
    if (value->is_number_integer())
        return QString::number(value->get<qint64>());
    return {};
}

} // namespace

CodingScreenState::Hooks &CodingScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

CodingScreenState::CodingScreenState(CodingScreenHost host, QObject *parent)
    : Notifier(parent)
    , _host(std::move(host))
{
    _main = &CodingRegistry::of(_host.project);
}

CodingScreenState::~CodingScreenState()
{
    // The service can be destroyed before the screen. The QPointer is null then, and there is no
    // mark left to clear.
    if (_main)
        _main->marks().setScreenOpen(false);
    disconnect(_activity);
}

void CodingScreenState::start()
{
    // A second connection would run _onChange twice for each change.
    if (_started)
        return;
    _started = true;
    // Connected before the loads begin, so that changes they report are not missed.
    _activity = connect(&CodingService::activity(), &Notifier::changed, this, &CodingScreenState::_onChange);
    main().marks().setScreenOpen(true);
    svc().marks().markRead();
    runDetached(svc().load(), "coding chats");
    runDetached(_loadLanes(), "coding lanes");
    runDetached(svc().codingFlow().loadFlow(), "coding flow");
}

void CodingScreenState::startAuto()
{
    if (!autoMode())
        Q_EMIT autoStartRequested();
}

QCoro::Task<void> CodingScreenState::_loadLanes()
{
    const QPointer<CodingScreenState> self(this);
    auto loading = CodingRegistry::loadLanes(_host.project);
    co_await std::move(loading);
    if (self)
        notifyChanged();
}

CodingService &CodingScreenState::main() const
{
    // The registry keeps the service until the project's tab closes, and the tab owns this screen.
    return _main ? *_main : CodingRegistry::of(_host.project);
}

CodingService &CodingScreenState::svc() const
{
    CodingService &mainService = main();
    // An empty lane name stands for the main service itself.
    if (mainService.marks().viewLane().isEmpty())
        return mainService;
    return CodingRegistry::forLane(_host.project, mainService.marks().viewLane());
}

bool CodingScreenState::autoMode() const { return svc().autoDev().autoMode(); }
QString CodingScreenState::autoLine() const { return svc().autoDev().autoLine(); }
QString CodingScreenState::prepStatus() const { return svc().reviews().prepStatus(); }

bool CodingScreenState::paused() const { return svc().developmentPaused(); }

QCoro::Task<void> CodingScreenState::togglePause()
{
    // The flag is set before the wait, so a second call cannot send another change computed from
    // the same old paused() value.
    if (_pauseChanging || !hooks().setPaused.installed())
        co_return;
    const QPointer<CodingScreenState> self(this);
    _pauseChanging = true;
    auto changing = bestEffort(hooks().setPaused(_host.project.id, !paused()), "development pause");
    co_await std::move(changing);
    if (!self)
        co_return;
    _pauseChanging = false;
    notifyChanged();
}

void CodingScreenState::_onChange()
{
    if (!_started)
        return;
    _input._watchTaken();
    svc().marks().markRead();
    _follow._onChange();
    notifyChanged();
}

bool CodingScreenState::workingRow() const
{
    const CodingService &service = svc();
    // A turn that waits for an answer or a permission is still running, but the row is off, since
    // the next step is the user's.
    return _input.turnInShownChat() && !service.permissions().pendingQuestions() && !service.permissions().permission();
}

QHash<QString, QStringList> CodingScreenState::holds() const
{
    QHash<QString, QStringList> out;
    const CodingService &service = svc();
    if (!service.codingFlow().flow())
        return out;
    for (const Json &record : json::array(*service.codingFlow().flow(), "stalled")) {
        if (!record.is_object())
            continue;
        QStringList epics;
        for (const Json &epic : json::array(record, "epics"))
            epics << (epic.is_string() ? json::toQString(epic) : QString::fromUtf8(json::dump(epic)));
        // A later record with the same id replaces the earlier one, and records without a readable
        // id share the empty key.
        out.insert(recordText(record, "id"), epics);
    }
    return out;
}

// The first matching case returns: no flow yet (loading, or failed if there is an error text), no
// epics, a current epic, then stalled records or, without them, all accepted. Fields not reached
// on the way keep their defaults.
CodingFlowView CodingScreenState::flowView() const
{
    const CodingService &service = svc();
    CodingFlowView view;
    view.commandsFree = !service.chatSession().busy() && prepStatus().isEmpty();
    const std::optional<Json> &flow = service.codingFlow().flow();
    if (!flow) {
        view.kind = service.codingFlow().flowError().isEmpty() ? CodingFlowView::Case::loading : CodingFlowView::Case::failed;
        view.error = service.codingFlow().flowError();
        return view;
    }
    view.epics = service.codingFlow().epics();
    bool devChat = false;
    for (const ChatPtr &chat : service.store().chats())
        devChat = devChat || chat->kind == QStringLiteral("dev");
    // A chat of kind "dev" counts as a start even while nothing has been accepted.
    view.started = json::integer(*flow, "accepted") >= 1 || json::number(*flow, "accepted") >= 1 || devChat;
    const Json *mode = json::field(*flow, "code_review_mode");
    if (mode && !mode->is_null())
        view.mode = json::textForm(*mode);
    if (view.epics.isEmpty()) {
        view.kind = CodingFlowView::Case::noEpics;
        return view;
    }
    if (const std::optional<Json> epic = service.codingFlow().currentEpic()) {
        view.kind = CodingFlowView::Case::epic;
        view.epic = *epic;
        const QString id = recordText(*epic, "id");
        // Counted from one: a match at index 2 gives position 3. Without a match the position
        // stays 0.
        for (qsizetype i = 0; i < view.epics.size(); ++i)
            if (recordText(view.epics[i], "id") == id) {
                view.position = int(i) + 1;
                break;
            }
        const EpicProgress progress = service.codingFlow().progressOf(*epic);
        view.done = int(json::integer(*epic, "tasks_done"));
        view.total = int(json::integer(*epic, "tasks_total"));
        if (!progress.raw.isEmpty()) {
            // The two sources can disagree, so done takes the larger count and total comes from
            // the progress: a record with 3 of 5 and a progress of 2 of 6 give 3 of 6.
            view.done = std::max(view.done, progress.done());
            view.total = progress.total();
        }
        const Json review = json::object(*epic, "review");
        if (json::field(*epic, "review") && json::field(*epic, "review")->is_object())
            view.review = review;
        view.phase = service.codingFlow().phaseOf(*epic);
        return view;
    }
    for (const Json &record : json::array(*flow, "stalled"))
        if (record.is_object())
            view.stalled << record;
    view.kind = view.stalled.isEmpty() ? CodingFlowView::Case::allAccepted : CodingFlowView::Case::stalled;
    return view;
}

QString CodingScreenState::timeLabel(const QDateTime &at, const QDateTime &now)
{
    const QDateTime local = at.toLocalTime();
    // Days are compared in local time: at UTC+3, 22:30 UTC already belongs to the next day.
    if (local.date() == now.toLocalTime().date())
        return local.toString(dates::clock);
    return local.toString(dates::dayMonthClock);
}

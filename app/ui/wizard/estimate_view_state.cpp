/*
 * Loads the estimate and carries an AI build from the question to its last load. fetch() is the
 * one place that stores a reply; load() turns its failure into the error text, while _generate()
 * and buildTick() report theirs through snackShown. After the build is started, _buildPoll repeats
 * the load until the reply stops saying "generating" or the load limit is reached, and endBuild()
 * then clears _busy. The object can go away during a wait, so coroutines check alive() before
 * touching members again.
 */
#include "ui/wizard/estimate_view_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/platform_client/wizard_api.h"

EstimateViewState::Limits &EstimateViewState::Limits::limits()
{
    static Limits limits;
    return limits;
}

EstimateViewState::Hooks &EstimateViewState::hooks()
{
    static Hooks hooks;
    return hooks;
}

EstimateViewState::EstimateViewState(QString projectId, QString projectName, bool isClient, std::function<void()> onOpenPrep,
                                     QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _projectName(std::move(projectName)), _isClient(isClient),
      _onOpenPrep(std::move(onOpenPrep)),
      _buildPoll(new Poller(Limits::limits().buildPoll, [this] { runDetached(buildTick(), "estimate build poll"); }, this))
{
}

EstimateViewState::~EstimateViewState() = default;

// The flag covers the time between the view's destructor and the deletion of this object, when a
// guarded pointer is still non-null.
void EstimateViewState::dispose()
{
    _disposed = true;
    _buildPoll->stop();
}

void EstimateViewState::openPrep() const
{
    if (_onOpenPrep)
        _onOpenPrep();
}

// A missing reply, a missing field and a value that is not an object all come out as null, so
// callers need just one is_object() test.
Json EstimateViewState::main() const
{
    if (!_reply)
        return Json();
    const Json *main = json::field(*_reply, "main");
    return main && main->is_object() ? *main : Json();
}

QList<Json> EstimateViewState::addenda() const
{
    QList<Json> out;
    if (_reply)
        for (const Json &item : json::array(*_reply, "addenda"))
            if (item.is_object())
                out << item;
    return out;
}

bool EstimateViewState::manager() const { return _reply && json::boolean(*_reply, "can_manage"); }
bool EstimateViewState::ready() const { return _reply && json::boolean(*_reply, "ready"); }
Json EstimateViewState::basis() const { return _reply ? json::object(*_reply, "basis") : Json::object(); }

bool EstimateViewState::generating() const
{
    const Json doc = main();
    return doc.is_object() && json::string(doc, "state") == QLatin1String("generating");
}

bool EstimateViewState::mainHasRows() const
{
    const Json doc = main();
    return doc.is_object() && !json::array(doc, "rows").empty();
}

// With no main estimate the first build is allowed; a signed one is not rebuilt. The right to
// manage is not tested here.
bool EstimateViewState::mayBuild() const
{
    const Json doc = main();
    return !_busy && !generating() && !(doc.is_object() && json::string(doc, "status") == QLatin1String("signed"));
}

// Id 12, version 3, status "draft" and state "ready" give "12-3-draft-ready".
QString EstimateViewState::cardKey(const Json &doc)
{
    return json::asText(json::field(doc, "id")) + QLatin1Char('-') + json::asText(json::field(doc, "version")) + QLatin1Char('-')
           + json::asText(json::field(doc, "status")) + QLatin1Char('-') + json::asText(json::field(doc, "state"));
}

QCoro::Task<void> EstimateViewState::fetch()
{
    const QPointer<EstimateViewState> self(this);
    // Taken before the wait, so tickets follow the order of the requests and not that of the
    // replies.
    const quint64 ticket = ++_requests;
    auto loading = WizardApi::estimate(_projectId);
    Json reply = co_await std::move(loading);
    if (!alive(self))
        co_return;
    // A slow reply never covers a newer one already shown.
    if (ticket < _shown)
        co_return;
    // If requests 1 and 2 are both out and 2 answers first, _shown becomes 2, and reply 1 is then
    // dropped because 1 < 2.
    _shown = ticket;
    // A reply that is not an object is kept as an empty one, so the view leaves its loading look
    // and shows that there is no estimate.
    _reply = reply.is_object() ? std::move(reply) : Json::object();
    _error.clear();
    notifyChanged();
}

QCoro::Task<void> EstimateViewState::load()
{
    const QPointer<EstimateViewState> self(this);
    try {
        auto fetching = fetch();
        co_await std::move(fetching);
    } catch (...) {
        if (alive(self)) {
            _error = failureText();
            notifyChanged();
        }
    }
}

QCoro::Task<void> EstimateViewState::_generate()
{
    const QPointer<EstimateViewState> self(this);
    if (!mayBuild() || !_confirm)
        co_return;
    const bool rebuild = mainHasRows();
    auto asking = rebuild ? _confirm(QStringLiteral("Пересобрать смету?"),
                                     QStringLiteral("Позиции, собранные ИИ, будут собраны заново по текущим документам и задачам. Позиции, добавленные вручную, останутся. Прежний вариант сохранится в истории версий."),
                                     QStringLiteral("Пересобрать"))
                          : _confirm(QStringLiteral("Собрать смету ИИ?"),
                                     QStringLiteral("Агент разложит работу на позиции с оценкой в часах по заданию на разработку и эпикам. Сумму посчитает платформа: часы × ставка."),
                                     QStringLiteral("Собрать смету"));
    const bool confirmed = co_await std::move(asking);
    // _busy is tested again because two questions can be open at once: the first yes sets it, and
    // the second stops here.
    if (!alive(self) || !confirmed || _busy)
        co_return;
    // Set before the request goes out, so mayBuild() is already false while it is under way.
    _busy = true;
    _buildLoads = 0;
    notifyChanged();
    try {
        auto starting = WizardApi::generateEstimate(_projectId);
        co_await std::move(starting);
        if (!alive(self))
            co_return;
        auto fetching = fetch();
        co_await std::move(fetching);
    } catch (...) {
        if (alive(self)) {
            Q_EMIT snackShown(failureText());
            endBuild();
        }
        co_return;
    }
    if (!alive(self))
        co_return;
    // This first load is not counted in _buildLoads. A build that is already over, or a limit of
    // zero, needs no polling.
    if (!generating() || Limits::limits().buildLoads <= 0) {
        endBuild();
        co_return;
    }
    _buildPoll->setPeriod(Limits::limits().buildPoll);
    // The coroutine ends here with _busy still true; buildTick() now has the job of ending the
    // build.
    _buildPoll->start();
}

QCoro::Task<void> EstimateViewState::buildTick()
{
    // Skips a tick that fires while the previous load is still out, or after the build has ended.
    if (_buildLoading || !_busy)
        co_return;
    const QPointer<EstimateViewState> self(this);
    _buildLoading = true;
    try {
        auto fetching = fetch();
        co_await std::move(fetching);
    } catch (...) {
        if (alive(self)) {
            _buildLoading = false;
            Q_EMIT snackShown(failureText());
            endBuild();
        }
        co_return;
    }
    if (!alive(self))
        co_return;
    _buildLoading = false;
    // The count rises just while the platform is still generating. With a limit of 60, the 60th
    // such load ends the polling, about three minutes in at 3000 ms plus the loads' own time.
    if (!generating() || ++_buildLoads >= Limits::limits().buildLoads)
        endBuild();
}

void EstimateViewState::endBuild()
{
    _buildPoll->stop();
    _busy = false;
    // Comes last, so listeners already read _busy as false.
    notifyChanged();
}

// The wizard's change requests, reviews and review conclusion, and the conclusion's poll.
#include "ui/wizard/wizard_review_lists.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/platform_client/trelk_api.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QPointer>
#include <QScopeGuard>

namespace {

// False both when nothing has been loaded and when the state is anything other than generating, so
// either case ends the poll.
bool generating(const std::optional<Json> &conclusion)
{
    return conclusion && json::string(json::object(*conclusion, "conclusion"), "state") == QLatin1String("generating");
}

} // namespace

WizardReviewLists::WizardReviewLists(WizardScreenState &state) : _state(state)
{
    _conclusionTimer = new Poller(WizardScreenState::pollPeriod, [this] {
        // A reply slower than the poll period would let a second request start beside the first,
        // so the turn is skipped.
        if (!_conclusionTicking)
            runDetached(conclusionTick(), "wizard conclusion poll");
    }, &state);
}

bool WizardReviewLists::conclusionPolling() const { return _conclusionTimer->active(); }

// Called again after each answered tick, so the timer stops itself once the state moves on. The
// active check keeps a running timer from being started anew.
void WizardReviewLists::_watchConclusion()
{
    if (_state._disposed || !generating(_conclusion)) {
        _conclusionTimer->stop();
        return;
    }
    if (!_conclusionTimer->active())
        _conclusionTimer->start();
}

QCoro::Task<void> WizardReviewLists::conclusionTick()
{
    // This class is no QObject and cannot be watched itself, so the wizard state's life stands in
    // for its own.
    const QPointer<WizardScreenState> self(&_state);
    // Cleared on every way out of the tick.
    _conclusionTicking = true;
    const auto ticked = qScopeGuard([this, self] {
        if (self)
            _conclusionTicking = false;
    });
    // Taken before the request goes out, so that fresh() can judge the reply by when it was asked
    // for.
    const quint64 ticket = _state._ticket();
    try {
        auto fetching = TrelkApi::reviewConclusion(_state.project().id);
        Json reply = co_await std::move(fetching);
        if (!_state.alive(self))
            co_return;
        if (_state.fresh("conclusion", ticket)) {
            // A reply that is not an object is stored as an empty one, which does not count as
            // generating and so ends the poll.
            _conclusion = reply.is_object() ? std::move(reply) : Json::object();
            _state.notifyChanged();
        }
        _watchConclusion();
    } catch (...) {
        // The timer is left as it was, so a running poll tries again on its next turn.
        logSwallowed("wizard conclusion poll");
    }
}

// Shares the poll's tick, so a failure is logged there and does not reach the caller, and a
// conclusion found generating starts the timer.
QCoro::Task<void> WizardReviewLists::_reloadConclusion()
{
    auto ticking = conclusionTick();
    co_await std::move(ticking);
}

/*
 * Keeps the express state last handed over by the screen and derives from it what the panel asks
 * about the current version. handOver is the entry point: it compares the new state with the old,
 * drops question rows that no longer apply, notifies and starts a load. The derived values are
 * computed from the stored JSON on each call and fall back to empty objects before the first
 * handOver. The loads, rows and runs parts share this object by reference and are its members, so
 * they live exactly as long as it does.
 */
#include "ui/express/express_actions_state.h"

#include "core/detached.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "ui/express/express_screen_state.h"

ExpressActionsPanelState::Hooks &ExpressActionsPanelState::hooks()
{
    static Hooks installed;
    return installed;
}

// The project is copied, so it remains usable after the weakly held screen state is gone. Journal
// changes are passed on as this state's own, which makes the panel redraw.
ExpressActionsPanelState::ExpressActionsPanelState(ExpressScreenState *screen, QObject *parent)
    : Notifier(parent), _screen(screen), _project(screen ? screen->project() : Project{})
{
    connect(&ActionJournal::instance(), &Notifier::changed, this, [this] { notifyChanged(); });
}

// A QPointer to this object is cleared only in the QObject base destructor, which runs later; the
// flag covers the time between for coroutines that check both.
ExpressActionsPanelState::~ExpressActionsPanelState() { _disposed = true; }

ExpressBuild &ExpressActionsPanelState::_build() const { return ExpressBuildRegistry::of(_project); }

void ExpressActionsPanelState::handOver(const Json &express)
{
    if (_express && *_express == express)
        return;
    // The identifying values must be read before _express is replaced, as these getters read from
    // it; afterwards old and new would compare equal and no rows would be dropped.
    const int number = _number();
    const QString session = _interviewId();
    const QString attempt = _attempt();
    const QString revision = json::asText(json::field(_version(), "revision"));
    _express = express;
    // Question rows depend on version and session, task rows on version, attempt and revision. A
    // new revision alone thus drops the task rows and keeps the interview's; open questions
    // falling from 2 to 0 drops the interview rows even in the same session.
    _loads._forget(number != _number() || session != _interviewId() || _openQuestions() <= 0,
                   number != _number() || attempt != _attempt() || revision != json::asText(json::field(_version(), "revision"))
                       || !_needsTaskQuestions());
    notifyChanged();
    runDetached(_loads._load(), "express actions load");
}

void ExpressActionsPanelState::toggleExpanded()
{
    _expanded = !_expanded;
    notifyChanged();
}

Json ExpressActionsPanelState::_version() const { return _express ? json::object(*_express, "version") : Json::object(); }
Json ExpressActionsPanelState::_interview() const { return _express ? json::object(*_express, "interview") : Json::object(); }
int ExpressActionsPanelState::_number() const { return int(json::integer(_version(), "number")); }
QString ExpressActionsPanelState::_attempt() const { return json::asText(json::field(_version(), "attempt_id")); }
QString ExpressActionsPanelState::_interviewId() const { return json::asText(json::field(_interview(), "session_id")); }
int ExpressActionsPanelState::_openQuestions() const { return int(json::integer(_interview(), "open_questions")); }

bool ExpressActionsPanelState::_settled() const
{
    const QString state = json::string(_version(), "state");
    return state == QLatin1String("ready") || state == QLatin1String("fixed");
}

bool ExpressActionsPanelState::_blocked() const
{
    return json::string(json::object(_version(), "build"), "state") == QLatin1String("blocked");
}

bool ExpressActionsPanelState::_needsTaskQuestions() const
{
    const Json version = _version();
    // A settled version or one without an attempt has no task questions to fetch, whatever its
    // build says. Beyond that, a blocked build is enough by itself, while a running one must list
    // at least one question.
    if (_settled() || _attempt().isEmpty())
        return false;
    if (_blocked())
        return true;
    const Json build = json::object(version, "build");
    const Json *questions = json::field(build, "questions");
    return json::string(build, "state") == QLatin1String("building") && questions && questions->is_array() && !questions->empty();
}

bool ExpressActionsPanelState::_localPlan() const
{
    const ExpressBuild &build = _build();
    // The local build may be on another version than the screen: with the build at 3 and the
    // screen at 4, its waiting plan isn't counted.
    return build.version() == _number() && build.plan().awaitingPlanApproval();
}

bool ExpressActionsPanelState::_planChange() const
{
    return _screen && _screen->plan().canReviewScope() && _screen->plan().scopeDifference().has_value();
}


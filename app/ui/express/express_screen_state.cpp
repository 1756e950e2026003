/*
 * Turns the express JSON kept in `_state` into the values the steps read, such as the version, its
 * number, the next step and the critic. These readers compute afresh on each call and fall back to
 * an empty object, an empty optional or "start" while nothing is loaded, so they can be called
 * before the first load ends. The constructor sets the loads going, and `dispose` stops them and
 * drops the merged signal source.
 */
#include "ui/express/express_screen_state.h"

#include "core/detached.h"
#include "core/throttled_listenable.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"

// The tab's state: the values the steps read. Its loads and timers are in
// express_screen_state_tab_loads.cpp, the operations in express_screen_state_actions.cpp.

ExpressScreenState::Hooks &ExpressScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

const QStringList &ExpressScreenState::nextKeys()
{
    static const QStringList keys{QStringLiteral("start"),    QStringLiteral("idea"),     QStringLiteral("interview"), QStringLiteral("audit"),
                                  QStringLiteral("brief"),    QStringLiteral("components"), QStringLiteral("prototype"), QStringLiteral("build"),
                                  QStringLiteral("building"), QStringLiteral("show"),     QStringLiteral("iterate")};
    return keys;
}

ExpressScreenState::ExpressScreenState(Project project, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _marks([this] { notifyChanged(); })
{
    _loads.start();
    runDetached(ActionJournal::instance().flush(), "express action journal push");
    runDetached(_loads.load(), "express load");
    _loads.scheduleLocalRead();
}

ExpressScreenState::~ExpressScreenState() { dispose(); }

void ExpressScreenState::dispose()
{
    // The destructor calls this as well, so a second run after an explicit call must do nothing.
    if (_disposed)
        return;
    // Set before the parts shut down, so a `setError` arriving meanwhile is dropped and
    // `mounted()` is already false.
    _disposed = true;
    _loads.dispose();
    _marks.dispose();
    delete _signals;
    _signals = nullptr;
}

ThrottledListenable &ExpressScreenState::merged()
{
    // Built on the first call and kept until `dispose`. The `moreSignals` hook is asked only then,
    // so a hook installed later adds no sources to an existing object.
    if (!_signals) {
        QList<const Notifier *> sources{&_build(), &CodingService::activity()};
        sources << hooks().moreSignals(_project.id);
        _signals = new ThrottledListenable(sources);
    }
    return *_signals;
}

std::optional<QString> ExpressScreenState::_mockupDraftId(const Json &latest, const Json &approved)
{
    const Json *id = json::field(latest, "id");
    if (!id || !id->is_string())
        return std::nullopt;
    const QString text = json::toQString(*id);
    const QString status = json::string(latest, "status");
    // With approved id "5", a latest mockup "7" gives "7", while "5" itself gives nothing. An
    // approved or superseded status also rules the mockup out.
    if (text.isEmpty() || text == json::asText(json::field(approved, "id")) || status == QLatin1String("approved")
        || status == QLatin1String("superseded"))
        return std::nullopt;
    return text;
}

void ExpressScreenState::setError(const QString &text)
{
    if (_disposed)
        return;
    _error = text;
    notifyChanged();
}

ExpressBuild &ExpressScreenState::_build() const { return ExpressBuildRegistry::of(_project); }

Json ExpressScreenState::_version() const { return _state ? json::object(*_state, "version") : Json::object(); }

int ExpressScreenState::_number() const { return int(json::integer(_version(), "number")); }

QString ExpressScreenState::_next() const
{
    if (!_state)
        return QStringLiteral("start");
    // The order sets the priority: with "build" under readiness and "brief" under next the result
    // is "build". A missing or non-string step falls through to the next source.
    for (const char *source : {"readiness", "next"}) {
        const Json holder = json::object(*_state, source);
        if (const Json *step = json::field(holder, "step"); step && step->is_string())
            return json::toQString(*step);
    }
    return QStringLiteral("start");
}

std::optional<Json> ExpressScreenState::_critic() const
{
    if (!_state)
        return std::nullopt;
    const Json *critic = json::field(*_state, "critic");
    if (!critic || !critic->is_object())
        return std::nullopt;
    return *critic;
}

Json ExpressScreenState::_audit() const { return json::object(_version(), "tech_audit"); }

QString ExpressScreenState::screenName() const
{
    const QString next = _next();
    // Keeps the set of screen names closed: "brief" gives "project/express/brief", and a step
    // outside `nextKeys()` gives "project/express/other".
    return QStringLiteral("project/express/") + (nextKeys().contains(next) ? next : QStringLiteral("other"));
}

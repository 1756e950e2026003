/*
 * Brings the tab's data in from the platform and from the build folder, and decides when to fetch
 * it again. load() takes the platform state, then _applyLocal() passes it on to the local build
 * and _watchCritic() starts or stops the polling that leads to the next load. Loads may overlap:
 * each takes a new generation number, and results of an overtaken one are dropped. Local files are
 * read on a worker, one scheduled read at a time. Code that resumes after a wait first checks that
 * the tab still exists and is not disposed.
 */
#include "ui/express/express_tab_loads.h"

#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/worker.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>
#include <QTimer>

#include <memory>

// One set of limits shared by all tabs and open to change. The constructor reads questionPeriod
// and _watchCritic() reads criticPeriod, so a new value reaches timers set up after it.
ExpressTabLoads::Limits &ExpressTabLoads::limits()
{
    static Limits all;
    return all;
}

ExpressTabLoads::ExpressTabLoads(ExpressScreenState &tab)
    : _tab(tab), _reloadTimer(new QTimer(&tab)), _questionTimer(new QTimer(&tab))
{
    // Single shot, and start() restarts a pending countdown, so a burst of scheduleLoad() calls
    // ends in one load, reloadDelay after the last of them.
    _reloadTimer->setSingleShot(true);
    _reloadTimer->setInterval(reloadDelay);
    // The tab is the context of the connection, so no tick arrives once it is destroyed.
    QObject::connect(_reloadTimer, &QTimer::timeout, &_tab, [this] { runDetached(load(), "express reload"); });
    _questionTimer->setInterval(limits().questionPeriod);
    QObject::connect(_questionTimer, &QTimer::timeout, &_tab, [this] { _questionTick(); });
}

void ExpressTabLoads::start()
{
    _questionTimer->start();
    QObject::connect(&_tab._build(), &Notifier::changed, &_tab, [this] { scheduleLocalRead(); });
}

// Stops further ticks but cancels nothing under way: a running load ends by itself when it sees
// _disposed.
void ExpressTabLoads::dispose()
{
    _reloadTimer->stop();
    _questionTimer->stop();
    if (_criticTimer) {
        _criticTimer->stop();
        _criticTimer->deleteLater();
        _criticTimer = nullptr;
    }
}

bool ExpressTabLoads::_latest(int generation) const { return !_tab._disposed && generation == _generation; }

void ExpressTabLoads::_questionTick()
{
    ExpressBuild &build = _tab._build();
    const QList<Json> questions = build.questions().questions();
    if (questions.isEmpty())
        return;
    // While the build runs, polling pauses if every open question can be answered through it. A
    // single one that can't be is enough to refresh, and an idle build with open questions
    // refreshes on each tick.
    if (build.running()) {
        bool answerable = true;
        for (const Json &question : questions)
            answerable = answerable && build.questions().canAnswer(json::string(question, "text"));
        if (answerable)
            return;
    }
    runDetached(build.questions().refreshTaskQuestions(), "express task questions");
}

bool ExpressTabLoads::criticTimerRunning() const { return _criticTimer && _criticTimer->isActive(); }
bool ExpressTabLoads::questionTimerRunning() const { return _questionTimer->isActive(); }
bool ExpressTabLoads::reloadPending() const { return _reloadTimer->isActive(); }

void ExpressTabLoads::scheduleLoad()
{
    if (!_tab._disposed)
        _reloadTimer->start();
}

// The worker starts from a copy of the last result and overwrites that copy. _local is touched
// after the wait, back in the coroutine, and the caller gets the fresh files even when the tab has
// gone.
QCoro::Task<ExpressLocalFiles> ExpressTabLoads::readLocal()
{
    const QPointer<ExpressScreenState> guard(&_tab);
    const QString folder = _tab._build().dir();
    // Shared with the worker through a pointer: the worker's lambda holds nothing but it and the folder.
    const auto files = std::make_shared<ExpressLocalFiles>(_local);
    auto reading = onWorker(std::function<void()>([folder, files] { *files = readExpressLocalFiles(folder, *files); }));
    co_await std::move(reading);
    ExpressLocalFiles fresh = *files;
    if (!guard || _tab._disposed)
        co_return fresh;
    // Listeners hear of a read when something visible changed; without this check every build
    // notification would cause another redraw.
    const bool differs = fresh.folder != _local.folder || fresh.plan != _local.plan || fresh.status != _local.status
                         || fresh.error() != _local.error();
    _local = fresh;
    if (differs)
        _tab.notifyChanged();
    co_return fresh;
}

void ExpressTabLoads::scheduleLocalRead()
{
    if (_tab._disposed)
        return;
    // One read at a time; changes while it runs make one more after it.
    if (_localReading) {
        _localAgain = true;
        return;
    }
    _localReading = true;
    const QPointer<ExpressScreenState> guard(&_tab);
    // The guard goes in as a parameter, not a capture: a coroutine copies its parameters into its
    // frame, while the captures of this temporary lambda would be gone after the first suspension.
    runDetached([](QPointer<ExpressScreenState> self) -> QCoro::Task<void> {
        do {
            // Cleared before the read, so that a change arriving during it sets the flag again and
            // earns another round.
            self->_loads._localAgain = false;
            try {
                auto reading = self->_loads.readLocal();
                co_await std::move(reading);
            } catch (...) {
                logSwallowed("express local files");
            }
        } while (self && self->_loads._localAgain && !self->_disposed);
        if (self)
            self->_loads._localReading = false;
    }(guard), "express local files");
}

QCoro::Task<void> ExpressTabLoads::load()
{
    const QPointer<ExpressScreenState> guard(&_tab);
    // From here on any earlier load is outdated, even if its answer comes later.
    const int mine = ++_generation;
    const QString projectId = _tab._project.id;
    try {
        auto reading = TrelkApi::express(projectId);
        const Json state = co_await std::move(reading);
        if (!guard)
            co_return;
        // Starts from the known briefs, so a failed listing keeps them and the rest of the load
        // goes on.
        QHash<QString, Json> briefs = _designBriefs;
        try {
            auto listing = TrelkApi::designBriefs(projectId);
            const QList<Json> items = co_await std::move(listing);
            if (!guard)
                co_return;
            briefs.clear();
            for (const Json &item : items)
                if (item.is_object())
                    briefs.insert(json::asText(json::field(item, "component_id")), item);
        } catch (...) {
            logSwallowed("express design briefs");
            if (!guard)
                co_return;
        }
        // Both requests are over and nothing has been stored yet; an overtaken load leaves here
        // without mixing its older state into the newer one.
        if (!_latest(mine))
            co_return;
        _tab._state = state.is_object() ? state : Json::object();
        _designBriefs = std::move(briefs);
        _tab._error.clear();
        _tab.notifyChanged();

        for (const Json &mockup : json::array(*_tab._state, "mockups")) {
            if (!mockup.is_object() || !json::field(mockup, "component") || !json::field(mockup, "component")->is_object())
                continue;
            const QString component = json::string(json::object(mockup, "component"), "id");
            // Without a pending draft the hook gets an empty id. When it returns true, the journal
            // row for this component's mockup is settled.
            const QString pending =
                ExpressScreenState::_mockupDraftId(json::object(mockup, "latest"), json::object(mockup, "approved")).value_or(QString());
            if (ExpressScreenState::hooks().retireSemanticReview(projectId, component, pending))
                ActionJournal::instance().resolve(projectId, QStringLiteral("mockup/") + component);
        }
        // Settles the row that the handler below reports under the same key when a load fails.
        ActionJournal::instance().resolve(projectId, QStringLiteral("load"));
        _watchCritic();

        auto applying = _applyLocal(json::object(*_tab._state, "version"));
        co_await std::move(applying);
    } catch (...) {
        // The failure of an overtaken load is dropped: a newer one decides what the user sees.
        if (!guard || !_latest(mine))
            co_return;
        const QString text = failureText();
        ActionJournal::instance().report(_tab._project, QStringLiteral("load"), QStringLiteral("Проверить снова"), text,
                                         QStringLiteral("Состояние экспресса не получено"), 0);
        _tab._error = text;
        _tab.notifyChanged();
    }
}

// What a load tells the local build: its version and status while it does not run, the journal rows
// that the platform's version settles, and the reports and plan review that may wait.
QCoro::Task<void> ExpressTabLoads::_applyLocal(Json version)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    // Takes the generation as it stands instead of raising it, because this is still part of the
    // load that called it.
    const int mine = _generation;
    ExpressBuild *build = &_tab._build();
    // The build is watched apart from the tab, as either may be destroyed during the waits below.
    const QPointer<ExpressBuild> alive(build);
    if (!build->dir().isEmpty()) {
        auto preparing = bestEffort(build->launch()._prepared(), "express folder preparation");
        co_await std::move(preparing);
    }
    if (!guard || !alive || !_latest(mine))
        co_return;
    const qint64 number = json::integer(version, "number");
    // A running build keeps its own version; the platform's number is for an idle one.
    if (!build->running())
        build->setIdleVersion(number);
    // An awaiting plan counts for this version alone: with the build at 2 and the platform at 3 it
    // is false.
    const bool localPlan = build->version() == number && build->plan().awaitingPlanApproval();
    ActionJournal::instance().reconcile(_tab._project.id, version, localPlan);
    // Detached, so that a slow delivery or review does not hold up the load.
    runDetached(build->reports().retryReports(), "express report delivery");
    runDetached(build->plan().reviewPlan(), "express plan review");
    if (json::string(version, "state") == QLatin1String("building") && !build->running()) {
        build->setIdleVersion(number);
        auto reading = readLocal();
        const ExpressLocalFiles local = co_await std::move(reading);
        Json status = local.status;
        if (!guard || !alive || !_latest(mine))
            co_return;
        const Json *own = json::field(status, "version");
        // A status left by another version is dropped: with version 2 in the file and number 3 it
        // becomes an empty object. One without an integer version is kept.
        if (own && own->is_number_integer() && own->get<qint64>() != number)
            status = Json::object();
        build->agentStatus().setIdle(status);
        build->notifyListeners();
    }
}

// Polling feeds itself: a tick schedules a load, the load calls this method again, and the first
// load that finds nothing working removes the timer.
void ExpressTabLoads::_watchCritic()
{
    const std::optional<Json> critic = _tab._critic();
    const std::optional<Json> &state = _tab._state;
    const QString agent = state ? json::string(json::object(json::object(*state, "interview"), "agent"), "state") : QString();
    const QString operation = json::string(json::object(_tab._version(), "brief_operation"), "state");
    const bool working = (critic && ExpressScreenState::hooks().criticWorking(*critic)) || agent == QLatin1String("thinking")
                         || operation == QLatin1String("running") || operation == QLatin1String("retrying");
    if (!working) {
        if (_criticTimer) {
            _criticTimer->stop();
            _criticTimer->deleteLater();
            _criticTimer = nullptr;
        }
        return;
    }
    if (_criticTimer || _tab._disposed)
        return;
    _criticTimer = new QTimer(&_tab);
    _criticTimer->setObjectName(QStringLiteral("express.criticTimer"));
    _criticTimer->setInterval(limits().criticPeriod);
    QObject::connect(_criticTimer, &QTimer::timeout, &_tab, [this] {
        // A tick during an operation is skipped, not postponed; the next one tries again.
        if (_tab.operations().busy().isEmpty())
            scheduleLoad();
    });
    _criticTimer->start();
}

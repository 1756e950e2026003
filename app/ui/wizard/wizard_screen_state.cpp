#include "ui/wizard/wizard_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/wizard_busy.h"

#include <array>
#include <memory>
#include <utility>

namespace {

// The document types whose critic state the wizard shows.
bool criticType(const QString &type)
{
    static const QSet<QString> types{QStringLiteral("brd"), QStringLiteral("frs"), QStringLiteral("srs"),
                                     QStringLiteral("requirements"), QStringLiteral("client_tz"), QStringLiteral("spec")};
    return types.contains(type);
}

bool running(const std::optional<Json> &run) { return run && json::string(*run, "state") == QLatin1String("running"); }

bool generating(const std::optional<Json> &conclusion)
{
    return conclusion && json::string(json::object(*conclusion, "conclusion"), "state") == QLatin1String("generating");
}

QCoro::Task<QList<Json>> listOrEmpty(QCoro::Task<QList<Json>> fetching, const char *what)
{
    auto listing = bestEffort(std::move(fetching), what);
    const std::optional<QList<Json>> items = co_await std::move(listing);
    co_return items.value_or(QList<Json>());
}

QCoro::Task<QList<Json>> noList() { co_return QList<Json>(); }

QCoro::Task<std::optional<CriticOverview>> noCritic() { co_return std::nullopt; }

// Clears a flag of work under way on every way out of that work.
class FlagUp {
public:
    FlagUp(QPointer<WizardScreenState> owner, bool &flag) : _owner(std::move(owner)), _flag(flag) { _flag = true; }
    ~FlagUp()
    {
        if (_owner)
            _flag = false;
    }
    FlagUp(const FlagUp &) = delete;
    FlagUp &operator=(const FlagUp &) = delete;

private:
    QPointer<WizardScreenState> _owner;
    bool &_flag;
};

} // namespace

WizardScreenState::Services WizardScreenState::Services::global()
{
    Services services;
    services.busy = &WizardBusy::instance();
    services.clock = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
    return services;
}

WizardScreenState::WizardScreenState(Project project, int eventCount, WizardMemory *memory, Services services, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _eventCount(eventCount), _memory(memory), _services(std::move(services))
{
    _reloadTimer = new Poller(reloadDelay, [this] {
        _reloadTimer->stop();
        runDetached(load(), "wizard reload");
    }, this);
    _prepTimer = new Poller(pollPeriod, [this] {
        if (!_prepTicking)
            runDetached(prepTick(), "wizard preparation poll");
    }, this);
    _conclusionTimer = new Poller(pollPeriod, [this] {
        if (!_conclusionTicking)
            runDetached(conclusionTick(), "wizard conclusion poll");
    }, this);
}

WizardScreenState::~WizardScreenState() { dispose(); }

void WizardScreenState::start()
{
    _busyKeys = joinedBusyKeys();
    if (_services.busy)
        connect(_services.busy, &Notifier::changed, this, [this] { _onBusy(); });
    const std::shared_ptr<const WizardSnapshot> kept = _memory ? _memory->snapshot : nullptr;
    const bool recent = kept && kept->eventCount == _eventCount && _services.clock
                        && _services.clock() - kept->savedAt < memoryLife;
    if (!recent) {
        runDetached(load(), "wizard load");
        return;
    }
    _wizard = kept->wizard;
    _selected = kept->selected;
    _prepRun = kept->prepRun;
    _prepQuestions = kept->prepQuestions;
    _changes = kept->changes;
    _reviews = kept->reviews;
    _conclusion = kept->conclusion;
    _critic = kept->critic;
    _fetched.unite(kept->fetched);
    notifyChanged();
    _watchPrep();
    _watchConclusion();
    runDetached(_loadExtras(), "wizard extras");
}

void WizardScreenState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    if (_services.busy)
        disconnect(_services.busy, nullptr, this, nullptr);
    _reloadTimer->stop();
    _prepTimer->stop();
    _conclusionTimer->stop();
}

bool WizardScreenState::prepPolling() const { return _prepTimer->active(); }
bool WizardScreenState::conclusionPolling() const { return _conclusionTimer->active(); }

bool WizardScreenState::team() const { return _wizard && json::boolean(*_wizard, "team"); }

bool WizardScreenState::fresh(const char *field, quint64 ticket)
{
    quint64 &written = _written[QString::fromLatin1(field)];
    if (ticket < written)
        return false;
    written = ticket;
    return true;
}

QList<Json> WizardScreenState::_phases() const
{
    QList<Json> phases;
    if (!_wizard)
        return phases;
    for (const Json &phase : json::array(*_wizard, "phases"))
        if (phase.is_object())
            phases << phase;
    return phases;
}

Json WizardScreenState::selectedStage() const
{
    for (const Json &phase : _phases())
        if (json::asText(json::field(phase, "key")) == _selected)
            return phase;
    return Json::object();
}

QStringList WizardScreenState::blocksOf(const Json &stage)
{
    QStringList blocks;
    for (const Json &block : json::array(stage, "blocks"))
        blocks << json::textForm(block);
    return blocks;
}

QString WizardScreenState::_phaseWith(const QString &block) const
{
    for (const Json &phase : _phases())
        if (blocksOf(phase).contains(block))
            return json::asText(json::field(phase, "key"));
    return {};
}

bool WizardScreenState::_allowed(const QString &key) const
{
    return _wizard && json::boolean(json::object(*_wizard, "actions"), key.toUtf8().constData());
}

void WizardScreenState::_snack(const QString &text) { Q_EMIT snackShown(text); }

QCoro::Task<void> WizardScreenState::load()
{
    if (_loading) {
        _reloadAgain = true;
        co_return;
    }
    const QPointer<WizardScreenState> self(this);
    _loading = true;
    const quint64 ticket = ++_requests;
    const QString projectId = _project.id;
    try {
        auto fetching = TrelkApi::wizard(projectId);
        Json reply = co_await std::move(fetching);
        if (!alive(self)) {
            if (self)
                _loading = false;
            co_return;
        }
        if (fresh("wizard", ticket)) {
            _wizard = std::make_shared<const Json>(reply.is_object() ? std::move(reply) : Json::object());
            _error.clear();
            if (_selected.isEmpty())
                _selected = json::asText(json::field(*_wizard, "current_phase"));
            notifyChanged();
        }
        _fetched.clear();
        auto extras = _loadExtras();
        co_await std::move(extras);
        if (alive(self) && _estimateReload)
            _estimateReload();
    } catch (...) {
        if (alive(self)) {
            _error = failureText();
            notifyChanged();
        }
    }
    if (!self)
        co_return;
    _loading = false;
    if (_reloadAgain && !_disposed) {
        _reloadAgain = false;
        auto again = load();
        co_await std::move(again);
    }
}

void WizardScreenState::scheduleLoad()
{
    if (!_disposed)
        _reloadTimer->start();
}

QCoro::Task<void> WizardScreenState::_loadExtras()
{
    const QPointer<WizardScreenState> self(this);
    if (!team()) {
        _remember();
        co_return;
    }
    const Json stage = selectedStage();
    const QStringList blocks = blocksOf(stage);
    bool criticWanted = false;
    if (blocks.contains(QStringLiteral("documents")))
        for (const Json &document : json::array(stage, "documents"))
            if (document.is_object() && json::boolean(document, "exists")
                && criticType(json::asText(json::field(document, "type"))))
                criticWanted = true;
    QSet<QString> listed;
    for (const char *name : {"prep", "review", "changes"})
        if (blocks.contains(QLatin1String(name)) && !_fetched.contains(QLatin1String(name)))
            listed << QLatin1String(name);
    if (criticWanted && !_fetched.contains(QStringLiteral("critic")))
        listed << QStringLiteral("critic");
    if (listed.isEmpty()) {
        _remember();
        co_return;
    }
    const quint64 ticket = ++_requests;
    const QString id = _project.id;
    const bool prep = listed.contains(QStringLiteral("prep"));
    const bool review = listed.contains(QStringLiteral("review"));
    const bool changes = listed.contains(QStringLiteral("changes"));
    const bool critic = listed.contains(QStringLiteral("critic"));
    // Started together; each list that fails is empty.
    auto criticReading = critic ? _readCritic() : noCritic();
    auto runsReading = prep ? listOrEmpty(TrelkApi::prepRuns(id), "wizard preparation runs") : noList();
    auto questionsReading = prep ? listOrEmpty(TrelkApi::prepQuestions(id), "wizard preparation questions") : noList();
    auto changesReading = changes ? listOrEmpty(TrelkApi::changes(id), "wizard changes") : noList();
    auto reviewsReading = review ? listOrEmpty(TrelkApi::reviews(id), "wizard reviews") : noList();
    const QList<Json> runs = co_await std::move(runsReading);
    const QList<Json> questions = co_await std::move(questionsReading);
    const QList<Json> changeRows = co_await std::move(changesReading);
    const QList<Json> reviewRows = co_await std::move(reviewsReading);
    Json conclusion = Json::object();
    if (review) {
        auto concluding = bestEffort(TrelkApi::reviewConclusion(id), "wizard review conclusion");
        const std::optional<Json> reply = co_await std::move(concluding);
        if (reply && reply->is_object())
            conclusion = *reply;
    }
    const std::optional<CriticOverview> overview = co_await std::move(criticReading);
    if (!alive(self))
        co_return;
    if (critic && fresh("critic", ticket))
        _critic = overview;
    if (prep) {
        if (fresh("prepRun", ticket))
            _prepRun = runs.isEmpty() ? std::nullopt : std::optional<Json>(runs.first());
        if (fresh("prepQuestions", ticket)) {
            _prepQuestions.clear();
            for (const Json &question : questions)
                if (json::string(question, "state") != QLatin1String("resolved"))
                    _prepQuestions << question;
        }
    }
    if (changes && fresh("changes", ticket))
        _changes = changeRows;
    if (review) {
        if (fresh("reviews", ticket))
            _reviews = reviewRows;
        if (fresh("conclusion", ticket))
            _conclusion = conclusion;
    }
    _fetched.unite(listed);
    notifyChanged();
    _watchPrep();
    _watchConclusion();
    _remember();
}

QCoro::Task<std::optional<CriticOverview>> WizardScreenState::_readCritic()
{
    auto reading = bestEffort(TrelkApi::criticOverview(_project.id), "wizard critic overview");
    const std::optional<Json> reply = co_await std::move(reading);
    if (!reply)
        co_return std::nullopt;
    co_return CriticOverview::fromJson(*reply);
}

QCoro::Task<void> WizardScreenState::reloadCritic()
{
    if (!_fetched.contains(QStringLiteral("critic")))
        co_return;
    const QPointer<WizardScreenState> self(this);
    const quint64 ticket = ++_requests;
    auto reading = _readCritic();
    std::optional<CriticOverview> overview = co_await std::move(reading);
    if (!alive(self) || !overview || !fresh("critic", ticket))
        co_return;
    _critic = std::move(overview);
    notifyChanged();
    _remember();
}

void WizardScreenState::onPrepProgress(const Json &event)
{
    const QString runId = json::asText(json::field(event, "run_id"));
    if (!_prepRun || runId.isEmpty() || json::asText(json::field(*_prepRun, "id")) != runId)
        return;
    Json run = *_prepRun;
    const Json *summary = json::field(run, "summary");
    Json progress = summary && summary->is_object() ? *summary : Json::object();
    progress["progress"] = event.value("progress", Json());
    run["stage"] = event.value("stage", Json());
    run["summary"] = std::move(progress);
    _prepRun = std::move(run);
    notifyChanged();
}

void WizardScreenState::openBlock(const QString &block)
{
    const QString key = _phaseWith(block);
    if (!key.isEmpty())
        _select(key);
}

void WizardScreenState::_select(const QString &key)
{
    _selected = key;
    notifyChanged();
    runDetached(_loadExtras(), "wizard extras");
}

void WizardScreenState::_watchPrep()
{
    if (_disposed || !running(_prepRun)) {
        _prepTimer->stop();
        return;
    }
    if (!_prepTimer->active())
        _prepTimer->start();
}

void WizardScreenState::_watchConclusion()
{
    if (_disposed || !generating(_conclusion)) {
        _conclusionTimer->stop();
        return;
    }
    if (!_conclusionTimer->active())
        _conclusionTimer->start();
}

QCoro::Task<void> WizardScreenState::prepTick()
{
    const QPointer<WizardScreenState> self(this);
    const FlagUp ticking(self, _prepTicking);
    const quint64 ticket = ++_requests;
    try {
        auto fetching = TrelkApi::prepRuns(_project.id);
        const QList<Json> runs = co_await std::move(fetching);
        if (!alive(self))
            co_return;
        if (fresh("prepRun", ticket)) {
            _prepRun = runs.isEmpty() ? std::nullopt : std::optional<Json>(runs.first());
            notifyChanged();
        }
        if (!running(_prepRun)) {
            _watchPrep();
            auto loading = load();
            co_await std::move(loading);
        }
    } catch (...) {
        // A failed tick waits for the next one.
        logSwallowed("wizard preparation poll");
    }
}

QCoro::Task<void> WizardScreenState::conclusionTick()
{
    const QPointer<WizardScreenState> self(this);
    const FlagUp ticking(self, _conclusionTicking);
    const quint64 ticket = ++_requests;
    try {
        auto fetching = TrelkApi::reviewConclusion(_project.id);
        Json reply = co_await std::move(fetching);
        if (!alive(self))
            co_return;
        if (fresh("conclusion", ticket)) {
            _conclusion = reply.is_object() ? std::move(reply) : Json::object();
            notifyChanged();
        }
        _watchConclusion();
    } catch (...) {
        logSwallowed("wizard conclusion poll");
    }
}

Notifier &WizardScreenState::fullReviewNews()
{
    static Notifier news;
    return news;
}

QCoro::Task<void> WizardScreenState::_reloadConclusion()
{
    auto ticking = conclusionTick();
    co_await std::move(ticking);
}

QString WizardScreenState::joinedBusyKeys() const
{
    QStringList keys;
    if (_services.busy)
        for (const Json &job : _services.busy->busyFor(_project.id))
            keys << json::asText(json::field(job, "key"));
    return keys.join(QLatin1Char(','));
}

void WizardScreenState::_onBusy()
{
    Q_EMIT busyJobsChanged();
    const QString keys = joinedBusyKeys();
    if (keys == _busyKeys)
        return;
    _busyKeys = keys;
    scheduleLoad();
}

void WizardScreenState::_remember()
{
    if (!_wizard || !_memory)
        return;
    auto snapshot = std::make_shared<WizardSnapshot>();
    snapshot->eventCount = _eventCount;
    snapshot->savedAt = _services.clock ? _services.clock() : std::chrono::microseconds(0);
    snapshot->wizard = _wizard;
    snapshot->selected = _selected;
    snapshot->prepRun = _prepRun;
    snapshot->prepQuestions = _prepQuestions;
    snapshot->changes = _changes;
    snapshot->reviews = _reviews;
    snapshot->conclusion = _conclusion;
    snapshot->critic = _critic;
    snapshot->fetched = _fetched;
    _memory->snapshot = std::move(snapshot);
}

QCoro::Task<void> WizardScreenState::_act(QString busyKey, std::function<QCoro::Task<void>()> run, QString okText)
{
    const QPointer<WizardScreenState> self(this);
    _busy = busyKey;
    notifyChanged();
    bool done = false;
    QString failure;
    try {
        auto running = run();
        co_await std::move(running);
        done = true;
    } catch (...) {
        failure = failureText();
    }
    if (!self)
        co_return;
    if (done) {
        if (!okText.isEmpty())
            _snack(okText);
        if (!_disposed) {
            auto loading = load();
            co_await std::move(loading);
        }
    } else {
        _snack(failure);
    }
    if (!self)
        co_return;
    _busy.clear();
    notifyChanged();
}

QCoro::Task<bool> WizardScreenState::_confirm(QString title, QString text, QString confirmLabel)
{
    if (!_dialogs.confirm)
        co_return false;
    auto asking = _dialogs.confirm(std::move(title), std::move(text), std::move(confirmLabel));
    const bool yes = co_await std::move(asking);
    co_return yes;
}

/*
 * Holds the wizard's data for one project and keeps it current. start() shows a remembered
 * snapshot or calls load(), which fetches the snapshot, notifies the views and then lets
 * _loadExtras() fetch the lists the selected stage needs. _act() wraps a user action: busy key,
 * run, message, reload. Every coroutine here can outlive the tab, so each checks a weak pointer to
 * the state after waiting, and tickets keep an older reply from overwriting a newer one.
 */
#include "ui/wizard/wizard_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/wizard_busy.h"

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

// Turns a failed fetch into an empty list, so one broken list does not stop the others.
QCoro::Task<QList<Json>> listOrEmpty(QCoro::Task<QList<Json>> fetching, const char *what)
{
    auto listing = bestEffort(std::move(fetching), what);
    const std::optional<QList<Json>> items = co_await std::move(listing);
    co_return items.value_or(QList<Json>());
}

// A finished task for a list that is not wanted, which lets _loadExtras() await the same set of
// tasks in every case.
QCoro::Task<QList<Json>> noList() { co_return QList<Json>(); }

QCoro::Task<std::optional<CriticOverview>> noCritic() { co_return std::nullopt; }

} // namespace

// One set for the whole process, handed out by reference so that callers can install their own
// functions.
WizardScreenState::Hooks &WizardScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

Notifier &WizardScreenState::fullReviewNews()
{
    static Notifier news;
    return news;
}

WizardScreenState::Services WizardScreenState::Services::global()
{
    Services services;
    services.busy = &WizardBusy::instance();
    // A steady clock does not jump when the system time is changed; its values make sense only as
    // differences.
    services.clock = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
    return services;
}

WizardScreenState::WizardScreenState(Project project, int eventCount, WizardMemory *memory, Services services, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _services(std::move(services)), _recall(*this, eventCount, memory)
{
    // The timer repeats by nature, so it stops itself first and each start leads to a single
    // reload.
    _reloadTimer = new Poller(reloadDelay, [this] {
        _reloadTimer->stop();
        runDetached(load(), "wizard reload");
    }, this);
}

WizardScreenState::~WizardScreenState() { dispose(); }

// Listeners must be connected before this call, as a restored snapshot is announced right here. In
// that case the snapshot itself is not fetched again; only the stage's extra lists are.
void WizardScreenState::start()
{
    _work.watch();
    if (!_recall.restore()) {
        runDetached(load(), "wizard load");
        return;
    }
    notifyChanged();
    _prep._watchPrep();
    _reviewLists._watchConclusion();
    runDetached(_loadExtras(), "wizard extras");
}

void WizardScreenState::dispose()
{
    if (_disposed)
        return;
    // Set before the two watch calls below, which are what end the polls. The destructor calls
    // dispose() again, so a second run must do nothing.
    _disposed = true;
    _work.unwatch();
    _reloadTimer->stop();
    // Both polls stop once the tab did.
    _prep._watchPrep();
    _reviewLists._watchConclusion();
}

// False until the first snapshot has arrived.
bool WizardScreenState::team() const { return _wizard && json::boolean(*_wizard, "team"); }

// Says whether a reply may still be written to the field, and records its ticket if so; call it
// only right before writing. If requests 4 and 5 are under way and 5 answers first, 5 is recorded
// and the late 4 is refused.
bool WizardScreenState::fresh(const char *field, quint64 ticket)
{
    quint64 &written = _written[QString::fromLatin1(field)];
    if (ticket < written)
        return false;
    written = ticket;
    return true;
}

bool WizardScreenState::_allowed(const QString &key) const
{
    return _wizard && json::boolean(json::object(*_wizard, "actions"), key.toUtf8().constData());
}

void WizardScreenState::_snack(const QString &text) { Q_EMIT snackShown(text); }

void WizardScreenState::_setBusy(const QString &key)
{
    _busy = key;
    notifyChanged();
}

QCoro::Task<void> WizardScreenState::load()
{
    // Calls made during a load are folded together: three of them lead to one more load after the
    // current one, not three.
    if (_loading) {
        _reloadAgain = true;
        co_return;
    }
    const QPointer<WizardScreenState> self(this);
    _loading = true;
    const quint64 ticket = _ticket();
    const QString projectId = _project.id;
    try {
        auto fetching = TrelkApi::wizard(projectId);
        Json reply = co_await std::move(fetching);
        if (!alive(self)) {
            // The object can still exist after the tab was disposed, so the flag is reset only
            // through a pointer that is still valid.
            if (self)
                _loading = false;
            co_return;
        }
        if (fresh("wizard", ticket)) {
            // A reply that is not an object becomes an empty one, so the views can read fields
            // without checking the type.
            _wizard = std::make_shared<const Json>(reply.is_object() ? std::move(reply) : Json::object());
            _error.clear();
            // Only the first snapshot picks the project's current phase; later reloads leave the
            // user's selection alone.
            if (_stages.selected().isEmpty())
                _stages._setSelected(json::asText(json::field(*_wizard, "current_phase")));
            notifyChanged();
        }
        // A new snapshot makes the stage's lists stale, so all of them are to be fetched again.
        // The views were notified above and need not wait for that.
        _fetched.clear();
        auto extras = _loadExtras();
        co_await std::move(extras);
        if (alive(self) && _links.estimateReload())
            _links.estimateReload()();
    } catch (...) {
        if (alive(self)) {
            // The previous snapshot is kept, so a failed reload takes nothing off the screen.
            _error = failureText();
            notifyChanged();
        }
    }
    if (!self)
        co_return;
    // Must be cleared before the repeat below, or the nested load() would see itself as already
    // running and return.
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

// Fetches only what the selected stage shows and what is not yet in _fetched. Whoever is not of
// the team gets no extra lists at all.
QCoro::Task<void> WizardScreenState::_loadExtras()
{
    const QPointer<WizardScreenState> self(this);
    if (!team()) {
        _recall.remember();
        co_return;
    }
    const Json stage = _stages.selectedStage();
    const QStringList blocks = WizardStages::blocksOf(stage);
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
        _recall.remember();
        co_return;
    }
    const quint64 ticket = _ticket();
    const QString id = _project.id;
    const bool prep = listed.contains(QStringLiteral("prep"));
    const bool review = listed.contains(QStringLiteral("review"));
    const bool changes = listed.contains(QStringLiteral("changes"));
    const bool critic = listed.contains(QStringLiteral("critic"));
    // Started together; each list that fails is empty.
    auto criticReading = critic ? _documents._readCritic() : noCritic();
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
    // The flag is tested first so that fresh() does not record a ticket for a list that was never
    // requested. Each field has its own ticket, as another request may have updated just one of
    // them meanwhile.
    if (critic && fresh("critic", ticket))
        _documents._setCritic(overview);
    if (prep) {
        if (fresh("prepRun", ticket))
            _prep._setRun(runs.isEmpty() ? std::nullopt : std::optional<Json>(runs.first()));
        if (fresh("prepQuestions", ticket)) {
            QList<Json> open;
            for (const Json &question : questions)
                if (json::string(question, "state") != QLatin1String("resolved"))
                    open << question;
            _prep._setQuestions(std::move(open));
        }
    }
    if (changes && fresh("changes", ticket))
        _reviewLists._setChanges(changeRows);
    if (review) {
        if (fresh("reviews", ticket))
            _reviewLists._setReviews(reviewRows);
        if (fresh("conclusion", ticket))
            _reviewLists._setConclusion(conclusion);
    }
    // Lists that failed and came back empty are marked as well, so switching stages does not ask
    // for them again while their names stay in the set.
    _fetched.unite(listed);
    notifyChanged();
    // The polls are reconsidered only now, when the new run and conclusion are in place.
    _prep._watchPrep();
    _reviewLists._watchConclusion();
    _recall.remember();
}

// The arguments are taken by value because they must survive the waits; a lambda coroutine in
// "run" also uses its captures from this copy until it ends.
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
        // The message is stored and shown later, since C++ does not allow co_await inside a
        // handler and both outcomes share the ending below.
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
    // Checked a second time because the state may have been destroyed during the reload.
    if (!self)
        co_return;
    // Cleared only after the reload, so the buttons stay disabled until the views show the
    // action's result.
    _busy.clear();
    notifyChanged();
}

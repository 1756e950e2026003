/*
 * Follows one project's materials run: load() keeps the newest reply in `_data`, and the run
 * state, the step and the lists are derived from it on demand. load() ends in _pollDecision(),
 * which starts or drops the poller whose ticks lead back to load(). User actions go through
 * _act(), which holds `_busy` and puts a failure into the same `_error` that load() uses. The
 * coroutines keep a QPointer to the object and test it after a wait, because the object can be
 * destroyed meanwhile.
 */
#include "ui/intake/materials_wizard_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/intake/materials_texts.h"
#include "services/platform_client/trelk_api.h"

#include <QCryptographicHash>
#include <QPointer>

namespace {

QString materialsIdOf(const Json &item)
{
    return json::scalarText(item, "id");
}

// A large reply is freed on a worker: taking it apart on the UI thread costs as much as reading it.
void freeOffUi(Json value)
{
    // The worker empties the shared value itself, so whichever thread drops the last pointer has
    // only an empty Json to destroy.
    auto held = std::make_shared<Json>(std::move(value));
    runDetached(onWorker([held] { *held = Json(); }), "materials reply freed");
}

} // namespace

MaterialsWizardState::Limits &MaterialsWizardState::Limits::limits()
{
    static Limits limits;
    return limits;
}

MaterialsWizardState::MaterialsWizardState(QString projectId, bool importing, QSet<QString> preselect, Confirm confirm, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _importing(importing), _preselect(std::move(preselect)), _confirm(std::move(confirm))
{
}

MaterialsWizardState::~MaterialsWizardState() = default;

void MaterialsWizardState::begin()
{
    runDetached(load(), "materials");
}

QCoro::Task<void> MaterialsWizardState::load()
{
    const QPointer<MaterialsWizardState> self(this);
    // Taken before the first wait, so the numbers follow the start of loads, not their end: if
    // load 2 finishes first, `_shownLoad` is 2 and load 1 is dropped when it arrives.
    const quint64 number = ++_loadsStarted;
    const QString projectId = _projectId;
    try {
        auto fetching = TrelkApi::materials(projectId);
        Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        // A reply may be tens of megabytes: its digest is taken, and a reply like the one shown freed,
        // on a worker, so a poll that brings nothing new costs the UI thread nothing.
        auto held = std::make_shared<Json>(std::move(reply));
        // Empty while an error is showing or nothing is loaded. No SHA-256 digest is empty, so the
        // reply then counts as new and clears the error even when its content is unchanged.
        const QByteArray shown = _error.isEmpty() && _data ? _digest : QByteArray();
        auto digesting = onWorker([held, shown] {
            const QByteArray digest = QCryptographicHash::hash(json::dump(*held), QCryptographicHash::Sha256);
            if (digest == shown)
                *held = Json();
            return digest;
        });
        const QByteArray digest = co_await std::move(digesting);
        if (!self)
            co_return;
        // A reply older than the one shown would take the user back.
        if (number > _shownLoad) {
            _shownLoad = number;
            // A poll that brings nothing new redraws nothing: the user may be choosing in a list.
            if (digest != shown) {
                if (_data)
                    freeOffUi(std::move(*_data));
                _data = std::move(*held);
                _digest = digest;
                _error.clear();
                notifyChanged();
            }
        } else if (digest != shown) {
            // An equal reply was already emptied on the worker; only a differing one still has
            // content to free.
            freeOffUi(std::move(*held));
        }
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
        notifyChanged();
    }
    // Also reached after a failure: `_data` still holds the last reply, so a run seen in work goes
    // on being polled, while a failed first load starts no poller.
    _pollDecision();
}

void MaterialsWizardState::_pollDecision()
{
    const QString state = runState();
    const bool working = state == QLatin1String("analyzing") || state == QLatin1String("applying") || !objects("building").isEmpty();
    if (working) {
        if (!_poll) {
            _poll = new Poller(Limits::limits().poll, [this] { _tick(); }, this);
            _poll->start();
        }
    } else if (_poll) {
        delete _poll;
        _poll = nullptr;
    }
}

void MaterialsWizardState::_tick()
{
    // One poll at a time: a tick while the last poll still loads waits for the next.
    if (_pollLoading)
        return;
    _pollLoading = true;
    const QPointer<MaterialsWizardState> self(this);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this lambda when _tick() returns.
    auto polling = [](QPointer<MaterialsWizardState> state) -> QCoro::Task<void> {
        auto loading = state->load();
        co_await std::move(loading);
        if (state)
            state->_pollLoading = false;
    };
    runDetached(polling(self), "materials poll");
}

Json MaterialsWizardState::run() const
{
    return _data ? json::object(*_data, "run") : Json();
}

QString MaterialsWizardState::runState() const
{
    if (!_data)
        return {};
    const Json *run = json::field(*_data, "run");
    return run && run->is_object() ? json::scalarText(*run, "state") : QString();
}

QList<Json> MaterialsWizardState::list(const char *key) const
{
    return _data ? materialsList(*_data, key) : QList<Json>();
}

QList<const Json *> MaterialsWizardState::objects(const char *key) const
{
    // The pointers lead into `_data` and hold only until a load replaces it, so they must not be
    // kept across a wait.
    return _data ? materialsObjects(*_data, key) : QList<const Json *>();
}

QList<std::pair<QString, QString>> MaterialsWizardState::labels(const char *key) const
{
    return _data ? materialsLabels(*_data, key) : QList<std::pair<QString, QString>>();
}

bool MaterialsWizardState::draftsSupported() const
{
    return _data && json::field(*_data, "drafts");
}

bool MaterialsWizardState::canAct() const
{
    return _data && json::boolean(*_data, "can_act");
}

QStringList MaterialsWizardState::pendingIds() const
{
    QStringList ids;
    for (const Json *material : objects("materials"))
        if (materialPending(*material))
            ids << materialsIdOf(*material);
    return ids;
}

bool MaterialsWizardState::showDone() const
{
    // An applied run with two pending materials opens on the choice, but with `_finishedHere` set
    // it shows the result despite them; `_pickMore` overrides both.
    return runState() == QLatin1String("applied") && !_pickMore && (_finishedHere || (_preselect.isEmpty() && pendingIds().isEmpty()));
}

int MaterialsWizardState::step() const
{
    return materialsStep(runState(), showDone());
}

QString MaterialsWizardState::stepName() const
{
    if (!_data)
        return QStringLiteral("loading");
    const QString state = runState();
    if (state == QLatin1String("analyzing") || state == QLatin1String("applying"))
        return QStringLiteral("progress");
    if (state == QLatin1String("ready"))
        return QStringLiteral("review");
    if (state == QLatin1String("review"))
        return QStringLiteral("drafts");
    return showDone() ? QStringLiteral("done") : QStringLiteral("pick");
}

// Sets `_busy` without testing it, so the caller checks first, as canAnalyze() does.
QCoro::Task<void> MaterialsWizardState::_act(std::function<QCoro::Task<void>()> work)
{
    const QPointer<MaterialsWizardState> self(this);
    _busy = true;
    notifyChanged();
    try {
        // `work` is held by value in this coroutine's frame, which keeps the captures of a lambda
        // coroutine alive until it has finished.
        auto working = work();
        co_await std::move(working);
    } catch (...) {
        if (self)
            _error = failureText();
    }
    if (!self)
        co_return;
    _busy = false;
    notifyChanged();
}

void MaterialsWizardState::pickMore()
{
    _pickMore = true;
    _finishedHere = false;
    notifyChanged();
}

/*
 * Holds what the infrastructure tab shows and runs the reads that fill it. Each part has a record
 * chosen by Field: _loader() makes the request, _read() awaits it and stores the answer under a
 * ticket, and load() starts the reads together. Environment switches and cluster refreshes go
 * through _run(), which counts busy keys and keeps the error or note. Coroutines may resume after
 * this object is gone, so they hold a QPointer to it and test it after an await; _disposed holds
 * back late signals.
 */
#include "ui/infra/infra_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/pod_downloads.h"
#include "ui/local_run/local_env_panel_state.h"

#include <QStandardPaths>

#include <vector>

namespace {

const QString local = QStringLiteral("local");

bool oneOf(const QString &value, std::initializer_list<const char *> options)
{
    for (const char *option : options)
        if (value == QLatin1String(option))
            return true;
    return false;
}

} // namespace

// The settings and downloads are shared objects that are only pointed to here. The folder falls
// back to the application's data location when the system names no download folder.
InfraScreenState::Services InfraScreenState::Services::global()
{
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return {AppSettings::instance(), &PodDownloads::instance(), downloads};
}

// A membership that is not an object becomes an empty one, so the permission checks find nothing
// in it and grant nothing. The saved environment is read in the body because it needs _services.
InfraScreenState::InfraScreenState(Project project, Json membership, Ui ui, Services services, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _membership(membership.is_object() ? std::move(membership) : Json::object()),
      _ui(std::move(ui)), _services(services)
{
    _env = _savedEnv();
}

InfraScreenState::~InfraScreenState() { dispose(); }

// Kept apart from the constructor so that the owner can connect to the signals before the first
// read runs.
void InfraScreenState::start()
{
    if (_services.downloads)
        // A chunk of a download changes its own row of the files card, not the whole screen.
        connect(_services.downloads, &Notifier::changed, this, [this] {
            if (!_disposed)
                Q_EMIT downloadsChanged();
        });
    runDetached(load(), "infrastructure load");
}

// May be called twice, by the owner and then by the destructor; the second call does nothing.
// Tasks under way are not cancelled, they see _disposed when they resume.
void InfraScreenState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _builds._stopPoll();
    if (_services.downloads)
        disconnect(_services.downloads, nullptr, this, nullptr);
}

// Anything but an exact dev or prod means local: "prod" stays "prod", while an empty or unknown
// value gives "local".
QString InfraScreenState::envOf(const QString &stored)
{
    return oneOf(stored, {"dev", "prod"}) ? stored : local;
}

QString InfraScreenState::_savedEnv() const { return envOf(_services.settings ? _services.settings->infraSection() : QString()); }

// Saved in the background, so switching the environment does not wait for the settings to be
// written.
void InfraScreenState::_rememberEnv(const QString &env)
{
    if (_services.settings)
        runDetached(_services.settings->setInfraSection(env), "infrastructure environment");
}

void InfraScreenState::setLocalPanel(LocalEnvPanelState *panel) { _localKey = panel; }

// Either source is enough. A permission of "edit" with no role in the group gives editing here but
// not isAdmin(); whoever passes isAdmin() passes this too.
bool InfraScreenState::canEdit() const
{
    return oneOf(json::string(_membership, "permission"), {"edit", "admin"}) || oneOf(json::string(_membership, "wg_role"), {"owner", "admin"});
}

bool InfraScreenState::isAdmin() const
{
    return json::string(_membership, "permission") == QLatin1String("admin") || oneOf(json::string(_membership, "wg_role"), {"owner", "admin"});
}

// The returned loader holds copies of the project, environment and folder, so it asks for what was
// current when it was made, even if the user moves on.
InfraScreenState::Loader InfraScreenState::_loader(Field field) const
{
    const QString project = _project.id;
    const QString env = _env;
    switch (field) {
    case Field::deploy:
        return [project] { return TrelkApi::deploy(project); };
    case Field::components:
        return [project] { return TrelkApi::components(project); };
    case Field::domains:
        return [project] { return TrelkApi::domains(project); };
    case Field::builds:
        return [project] { return TrelkApi::builds(project); };
    case Field::jobs:
        return [project] { return TrelkApi::jobs(project); };
    case Field::repo:
        return [project] { return TrelkApi::repo(project); };
    case Field::errors:
        return [project] { return TrelkApi::serverErrors(project); };
    case Field::services:
        return [project, env]() -> QCoro::Task<Json> {
            auto reading = TrelkApi::services(project, env);
            const QList<Json> items = co_await std::move(reading);
            Json list = Json::array();
            for (const Json &item : items)
                list.push_back(item);
            co_return list;
        };
    case Field::files:
        break;
    }
    const QString path = _files._filesPath;
    return [project, env, path] { return TrelkApi::dataFiles(project, env, path); };
}

// Must stay in step with _loader(): a new Field without its own case in both would be read from,
// or stored as, the files listing.
InfraRecord &InfraScreenState::_record(Field field)
{
    switch (field) {
    case Field::deploy:
        return _deploy._record;
    case Field::components:
        return _components._record;
    case Field::domains:
        return _domains._record;
    case Field::builds:
        return _builds._record;
    case Field::jobs:
        return _jobs._record;
    case Field::repo:
        return _repo._record;
    case Field::errors:
        return _errors._record;
    case Field::services:
        return _clusterServices._record;
    case Field::files:
        break;
    }
    return _files._record;
}

void InfraScreenState::_storeNewest(Field field, Json value) { _record(field).storeNewest(std::move(value)); }

QCoro::Task<void> InfraScreenState::_read(Field field)
{
    const QPointer<InfraScreenState> self(this);
    // Taken before the request is sent, so overlapping reads of one record are numbered by when
    // they started, not by when they were answered.
    const quint64 ticket = _record(field).nextTicket();
    const QString env = _env;
    const QString path = _files._filesPath;
    // Only these two requests name an environment; the others ask by project alone, so their
    // answers stay valid after a switch.
    const bool perEnv = field == Field::services || field == Field::files;
    // Kept in a local until the read ends: the services loader is a coroutine lambda, and its
    // captures live in the lambda object, not in the coroutine.
    const Loader loader = _loader(field);
    try {
        auto reading = loader();
        Json value = co_await std::move(reading);
        // A listing of an environment or folder the user has left answers nothing shown.
        if (!self || (perEnv && (env != _env || path != _files._filesPath)))
            co_return;
        _record(field).store(ticket, std::move(value));
    } catch (...) {
        // A failed read of the other fields is logged and stores nothing, and no exception reaches
        // load(). For files the failure itself becomes the record, an unavailable listing with the
        // error text.
        if (field != Field::files) {
            logSwallowed("infrastructure read");
            co_return;
        }
        const QString why = failureText();
        if (self && env == _env && path == _files._filesPath)
            _record(field).store(ticket, Json{{"available", false}, {"items", Json::array()}, {"error", json::str(why)}});
    }
}

QCoro::Task<void> InfraScreenState::load()
{
    const QPointer<InfraScreenState> self(this);
    // Local makes seven reads, dev and prod nine, since services and files exist only for a
    // cluster environment.
    std::vector<QCoro::Task<void>> reads;
    for (const Field field : {Field::deploy, Field::components, Field::domains, Field::builds, Field::jobs, Field::repo, Field::errors})
        reads.push_back(_read(field));
    if (_env != local) {
        reads.push_back(_read(Field::services));
        reads.push_back(_read(Field::files));
    }
    // Every read started above; they run together while each is awaited in turn.
    for (QCoro::Task<void> &read : reads) {
        auto reading = std::move(read);
        co_await std::move(reading);
    }
    // The loop above uses only the local list, so one check after the last await is enough. It
    // also keeps build polling from starting on a closed screen.
    if (!self || _disposed)
        co_return;
    // Set even when some reads failed, so one failing request does not hold the screen on its
    // waiting page.
    _loaded = true;
    notifyChanged();
    _builds._watchBuilds();
}

QCoro::Task<void> InfraScreenState::chooseEnv(QString env)
{
    const QString chosen = envOf(env);
    _env = chosen;
    // The open folder belongs to the environment being left. It is cleared before the signal, and
    // so before any files request is made with it.
    _files._filesPath.clear();
    notifyChanged();
    _rememberEnv(chosen);
    if (chosen == local)
        co_return;
    const QPointer<InfraScreenState> self(this);
    // Each read starts only while the user stays in the environment it is for.
    auto switching = _run(QStringLiteral("files"), [self, chosen]() -> QCoro::Task<void> {
        if (!self || self->_env != chosen)
            co_return;
        auto files = self->_read(Field::files);
        co_await std::move(files);
        if (!self || self->_env != chosen)
            co_return;
        auto services = self->_read(Field::services);
        co_await std::move(services);
        if (!self || self->_env != chosen)
            co_return;
        auto jobs = self->_read(Field::jobs);
        co_await std::move(jobs);
    });
    co_await std::move(switching);
}

void InfraScreenState::showLocal()
{
    if (_disposed || _env == local)
        return;
    _env = local;
    _files._filesPath.clear();
    notifyChanged();
    _rememberEnv(local);
}

// Locally the panel does the reloading, and nothing happens if none has been set yet. In a cluster
// environment everything is loaded again under the key "all".
QCoro::Task<void> InfraScreenState::refresh()
{
    if (_env == local) {
        if (_localKey) {
            auto reloading = _localKey->reload();
            co_await std::move(reloading);
        }
        co_return;
    }
    const QPointer<InfraScreenState> self(this);
    auto running = _run(QStringLiteral("all"), [self]() -> QCoro::Task<void> {
        if (self) {
            auto loading = self->load();
            co_await std::move(loading);
        }
    });
    co_await std::move(running);
}

// Wraps an action with its busy mark and messages. Starting one clears the messages of the last;
// the result is true only if the action did not throw and this object still exists.
QCoro::Task<bool> InfraScreenState::_run(QString key, Action action, QString note)
{
    const QPointer<InfraScreenState> self(this);
    ++_busy[key];
    _error.clear();
    _note.clear();
    _warning.clear();
    notifyChanged();
    // Optional so that a failure with an empty text still counts as a failure.
    std::optional<QString> failure;
    try {
        auto acting = action();
        co_await std::move(acting);
    } catch (...) {
        failure = failureText();
    }
    // The action may have outlasted this object, so no member is touched before this check.
    if (!self)
        co_return false;
    if (failure)
        _error = *failure;
    else if (!note.isEmpty())
        _note = note;
    // A count, not a flag: with two runs under "files" the first to end takes it from 2 to 1 and
    // the key stays busy; the second removes it.
    if (--_busy[key] <= 0)
        _busy.remove(key);
    if (!_disposed)
        notifyChanged();
    co_return !failure;
}

// Without a way to ask, the answer is no, so an action that needs consent is not carried out.
QCoro::Task<bool> InfraScreenState::_confirm(QString title, QString text)
{
    if (!_ui.confirm)
        co_return false;
    auto asking = _ui.confirm(std::move(title), std::move(text));
    const bool yes = co_await std::move(asking);
    co_return yes;
}

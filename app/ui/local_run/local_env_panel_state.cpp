/*
 * Holds what the panel shows (environment description, Docker status, containers, environment
 * files, check results) and runs the actions that change it. Actions pass through `act`, which
 * marks the state busy, or `console`, which shows a process; both finish by reading the files and
 * containers again and announcing a change. After waiting, a coroutine tests a weak pointer to
 * itself before touching members, since the panel may have closed meanwhile.
 */
#include "ui/local_run/local_env_panel_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/local_run/docker_names.h"
#include "services/platform_client/api_error.h"
#include "services/repo_sync/git_sync.h"
#include "services/platform_client/local_run_api.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

// One set shared by all panels, returned by reference so that it can be filled from outside.
LocalEnvPanelState::Hooks &LocalEnvPanelState::hooks()
{
    static Hooks all;
    return all;
}

LocalEnvPanelState::LocalEnvPanelState(Project project, QObject *parent) : Notifier(parent), _project(std::move(project)) {}

LocalEnvPanelState::~LocalEnvPanelState() { dispose(); }

// Runs twice when a panel closes, from the panel's destructor and then from this object's own, so
// it has to stay harmless when repeated.
void LocalEnvPanelState::dispose() { _docker._stopWatch(); }

// Zero also while no check has finished. Of a passed required item, a failed required one and a
// failed optional one, only the second counts.
int LocalEnvPanelState::missingChecks() const
{
    if (!_checks)
        return 0;
    return int(std::count_if(_checks->begin(), _checks->end(),
                             [](const WorkplaceCheckItem &check) { return check.required && !check.ok; }));
}

QString LocalEnvPanelState::projectDir() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project.id) : QString();
}

// A chosen folder may since have been deleted or moved, so the disk is asked each time.
bool LocalEnvPanelState::hasDir() const
{
    const QString dir = projectDir();
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

bool LocalEnvPanelState::canRun() const { return hasDir() && _docker.state() == QLatin1String("running"); }

LocalEnv LocalEnvPanelState::env() const { return LocalEnv(_project, projectDir()); }

bool LocalEnvPanelState::prepared() const { return hasDir() && env().prepared(); }

std::optional<LocalContainer> LocalEnvPanelState::container(const QString &name) const
{
    for (const LocalContainer &container : _containers)
        if (container.service == name)
            return container;
    return std::nullopt;
}

// Turns a port inside the container into the one on this machine: with 8000 published as 18000,
// asking for 8000 gives 18000 and asking for 9000 gives nothing.
std::optional<int> LocalEnvPanelState::hostPort(const QString &name, int port) const
{
    const std::optional<LocalContainer> found = container(name);
    if (!found || !found->ports.contains(port))
        return std::nullopt;
    return found->ports.value(port);
}

QList<Json> LocalEnvPanelState::list(const char *key) const { return json::objectList(_devEnv, key); }

QCoro::Task<void> LocalEnvPanelState::_readFiles()
{
    QPointer<LocalEnvPanelState> self(this);
    if (!hasDir()) {
        // Cleared so that secrets and starters of an earlier folder are not shown for none.
        _files = {};
        co_return;
    }
    auto reading = env().readFiles(list("components"));
    LocalEnvFiles read = co_await std::move(reading);
    if (self)
        _files = std::move(read);
}

QCoro::Task<void> LocalEnvPanelState::_listContainers()
{
    QPointer<LocalEnvPanelState> self(this);
    // The files are read with every look at the containers: after a load, an action and a Docker tick.
    auto reading = _readFiles();
    co_await std::move(reading);
    if (!self)
        co_return;
    // Containers cannot be listed without Docker, and an old list would show them as still
    // running.
    if (!canRun()) {
        _containers.clear();
        co_return;
    }
    auto listing = env().containers();
    const QList<LocalContainer> containers = co_await std::move(listing);
    if (self)
        _containers = containers;
}

// A failed download does not stop the load: the error is kept for the banner, the earlier
// description stays, and Docker and the containers are still read, so the panel always leaves its
// busy bar.
QCoro::Task<void> LocalEnvPanelState::reload()
{
    QPointer<LocalEnvPanelState> self(this);
    _error.clear();
    try {
        auto fetching = LocalRunApi::devEnvironment(_project.id);
        Json description = co_await std::move(fetching);
        if (!self)
            co_return;
        _devEnv = description.is_object() ? std::move(description) : Json::object();
    } catch (const ApiError &failure) {
        if (!self)
            co_return;
        _error = failure.toString();
    } catch (const std::exception &) {
        if (!self)
            co_return;
        _error = failureText();
    }
    auto probing = _docker._probe();
    co_await std::move(probing);
    if (!self)
        co_return;
    auto listing = _listContainers();
    co_await std::move(listing);
    if (!self)
        co_return;
    _loaded = true;
    notifyChanged();
    _docker._watch();
    // Only the first load starts the check by itself; later ones keep the result until the user
    // asks again.
    if (!_checks && !_checking)
        runDetached(check(), "workplace check");
}

QCoro::Task<void> LocalEnvPanelState::check()
{
    QPointer<LocalEnvPanelState> self(this);
    if (!hooks().checkWorkplace.installed())
        co_return;
    _checking = true;
    notifyChanged();
    QList<WorkplaceCheckItem> result;
    try {
        auto checking = hooks().checkWorkplace(_project, projectDir());
        result = co_await std::move(checking);
    } catch (...) {
        logSwallowed("workplace check");
    }
    if (!self)
        co_return;
    // A check that threw leaves an empty list here, which still counts as a result, so the busy
    // bar goes away.
    _checks = result;
    _checking = false;
    notifyChanged();
}

// Runs one action and turns its exceptions into `_error`; callers must look there, as nothing is
// thrown for the failures caught here.
QCoro::Task<void> LocalEnvPanelState::act(QString name, std::function<QCoro::Task<void>()> work, QString note)
{
    QPointer<LocalEnvPanelState> self(this);
    _busy = name;
    _error.clear();
    _note.clear();
    notifyChanged();
    try {
        auto working = work();
        co_await std::move(working);
        if (self && !note.isEmpty())
            _note = note;
    } catch (const ApiError &failure) {
        if (self)
            _error = failure.toString();
    } catch (const std::exception &) {
        if (self) {
            const QString text = failureText();
            _error = text.isEmpty() ? QStringLiteral("команда не выполнилась") : text;
        }
    }
    if (!self)
        co_return;
    // The outcome is announced at once, but `_busy` is kept until the containers are read again,
    // so buttons do not come alive over an outdated list.
    notifyChanged();
    auto listing = _listContainers();
    co_await std::move(listing);
    if (!self)
        co_return;
    _busy.clear();
    notifyChanged();
}

QCoro::Task<void> LocalEnvPanelState::_compose(QStringList args) const
{
    auto running = env().run(args);
    const AgentOutput output = co_await std::move(running);
    // `act` learns of a failure only from an exception, so a bad exit code becomes one, with the
    // error output first.
    if (output.exitCode != 0)
        throw LocalEnvError(QString(output.err + output.out).trimmed());
}

// Does not set `_busy`. The containers are read again once the console is done, as the command may
// have changed them.
QCoro::Task<void> LocalEnvPanelState::console(QString title, ProcessStarter starter, QString hint)
{
    QPointer<LocalEnvPanelState> self(this);
    if (_showConsole) {
        auto showing = _showConsole(title, std::move(starter), hint);
        co_await std::move(showing);
    }
    if (!self)
        co_return;
    auto listing = _listContainers();
    co_await std::move(listing);
    if (self)
        notifyChanged();
}

QCoro::Task<void> LocalEnvPanelState::prepareFiles()
{
    // This lambda is a coroutine that uses its captured `this`; it stays valid because `act` keeps
    // the lambda in its own frame until the work ends.
    return act(QStringLiteral("prepare"), [this]() -> QCoro::Task<void> {
        QPointer<LocalEnvPanelState> self(this);
        auto preparing = env().prepare();
        Json description = co_await std::move(preparing);
        if (self)
            _devEnv = std::move(description);
    }, QStringLiteral("Файлы окружения обновлены из манифеста"));
}

QCoro::Task<void> LocalEnvPanelState::downAll()
{
    return act(QStringLiteral("down"), [this] { return _compose({QStringLiteral("down")}); },
               QStringLiteral("Окружение остановлено; данные баз сохранены"));
}

QCoro::Task<void> LocalEnvPanelState::up()
{
    QPointer<LocalEnvPanelState> self(this);
    auto preparing = act(QStringLiteral("prepare"), [this]() -> QCoro::Task<void> {
        QPointer<LocalEnvPanelState> guard(this);
        auto fetching = env().prepare();
        Json description = co_await std::move(fetching);
        if (guard)
            _devEnv = std::move(description);
    });
    co_await std::move(preparing);
    // `act` has already swallowed any exception, so a filled `_error` is the only sign that
    // preparing failed.
    if (!self || !_error.isEmpty())
        co_return;
    const LocalEnv environment = env();
    QStringList skipped;
    QStringList targets;
    for (const Json &component : list("components"))
        (environment.hasDockerfile(component) ? targets : skipped) << json::text(component, "name");
    for (const Json &service : list("services"))
        targets << json::text(service, "name");
    // Stops here because `up` with no names would make Docker Compose start every service,
    // including the skipped ones.
    if (targets.isEmpty()) {
        _error = QStringLiteral("Поднимать нечего: ни у одного компонента нет Dockerfile (") + skipped.join(QStringLiteral(", "))
                 + QStringLiteral("). Нажмите «Собрать» у компонента — там задание агенту.");
        notifyChanged();
        co_return;
    }
    const QString hint = skipped.isEmpty() ? QString()
                                           : QStringLiteral("Пропущены — нет Dockerfile: ") + skipped.join(QStringLiteral(", "))
                                                 + QLatin1Char('.');
    auto showing = console(QStringLiteral("Поднять локальное окружение"), [environment, targets] {
        return environment.start(QStringList{QStringLiteral("up"), QStringLiteral("-d"), QStringLiteral("--build")}
                                 + namesAfterOptions(targets));
    }, hint);
    co_await std::move(showing);
    if (self && !skipped.isEmpty()) {
        _note = QStringLiteral("Поднято без ") + skipped.join(QStringLiteral(", ")) + QStringLiteral(": у них нет Dockerfile");
        notifyChanged();
    }
}

#include "ui/local_run/local_env_panel_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/poller.h"
#include "services/local_run/docker_names.h"
#include "services/platform_client/api_error.h"
#include "services/repo_sync/git_sync.h"
#include "services/platform_client/local_run_api.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

LocalEnvPanelState::Hooks &LocalEnvPanelState::hooks()
{
    static Hooks all;
    return all;
}

LocalEnvPanelState::Limits &LocalEnvPanelState::limits()
{
    static Limits all;
    return all;
}

LocalEnvPanelState::LocalEnvPanelState(Project project, QObject *parent) : Notifier(parent), _project(std::move(project)) {}

LocalEnvPanelState::~LocalEnvPanelState() { dispose(); }

void LocalEnvPanelState::dispose()
{
    if (_dockerWatch) {
        _dockerWatch->stop();
        _dockerWatch->deleteLater();
        _dockerWatch = nullptr;
    }
}

bool LocalEnvPanelState::watching() const { return _dockerWatch && _dockerWatch->active(); }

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

bool LocalEnvPanelState::hasDir() const
{
    const QString dir = projectDir();
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

bool LocalEnvPanelState::canRun() const { return hasDir() && _docker == QLatin1String("running"); }

LocalEnv LocalEnvPanelState::env() const { return LocalEnv(_project, projectDir()); }

bool LocalEnvPanelState::prepared() const { return hasDir() && env().prepared(); }

std::optional<LocalContainer> LocalEnvPanelState::container(const QString &name) const
{
    for (const LocalContainer &container : _containers)
        if (container.service == name)
            return container;
    return std::nullopt;
}

std::optional<int> LocalEnvPanelState::hostPort(const QString &name, int port) const
{
    const std::optional<LocalContainer> found = container(name);
    if (!found || !found->ports.contains(port))
        return std::nullopt;
    return found->ports.value(port);
}

QList<Json> LocalEnvPanelState::list(const char *key) const { return json::objectList(_devEnv, key); }

QCoro::Task<void> LocalEnvPanelState::_probeDocker()
{
    QPointer<LocalEnvPanelState> self(this);
    auto probing = LocalEnv::dockerProbe();
    const DockerProbe probe = co_await std::move(probing);
    if (!self)
        co_return;
    _docker = probe.state;
    _dockerDetail = probe.detail;
}

QCoro::Task<void> LocalEnvPanelState::_readFiles()
{
    QPointer<LocalEnvPanelState> self(this);
    if (!hasDir()) {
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
    if (!canRun()) {
        _containers.clear();
        co_return;
    }
    auto listing = env().containers();
    const QList<LocalContainer> containers = co_await std::move(listing);
    if (self)
        _containers = containers;
}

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
    auto probing = _probeDocker();
    co_await std::move(probing);
    if (!self)
        co_return;
    auto listing = _listContainers();
    co_await std::move(listing);
    if (!self)
        co_return;
    _loaded = true;
    notifyChanged();
    _watchDocker();
    if (!_checks && !_checking)
        runDetached(check(), "workplace check");
}

void LocalEnvPanelState::_watchDocker()
{
    dispose();
    if (_docker == QLatin1String("running"))
        return;
    _ticks = 0;
    _dockerWatch = new Poller(limits().dockerWatch, [this] { runDetached(_tick(), "Docker watch"); }, this);
    _dockerWatch->start();
}

QCoro::Task<void> LocalEnvPanelState::_tick()
{
    QPointer<LocalEnvPanelState> self(this);
    // The 121st tick still probes; none after it.
    if (++_ticks > dockerWatchTicks && _dockerWatch)
        _dockerWatch->stop();
    if (!_busy.isEmpty())
        co_return;
    auto probing = _probeDocker();
    co_await std::move(probing);
    if (!self)
        co_return;
    if (_docker != QLatin1String("running")) {
        notifyChanged();
        co_return;
    }
    if (_dockerWatch)
        _dockerWatch->stop();
    auto listing = _listContainers();
    co_await std::move(listing);
    if (!self)
        co_return;
    _note = QStringLiteral("Docker запущен");
    notifyChanged();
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
    _checks = result;
    _checking = false;
    notifyChanged();
}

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
    if (output.exitCode != 0)
        throw LocalEnvError(QString(output.err + output.out).trimmed());
}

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
    if (!self || !_error.isEmpty())
        co_return;
    const LocalEnv environment = env();
    QStringList skipped;
    QStringList targets;
    for (const Json &component : list("components"))
        (environment.hasDockerfile(component) ? targets : skipped) << json::text(component, "name");
    for (const Json &service : list("services"))
        targets << json::text(service, "name");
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

QCoro::Task<void> LocalEnvPanelState::restart(QString name)
{
    return act(QStringLiteral("restart"), [this, name] { return _compose(QStringList{QStringLiteral("restart")} + namesAfterOptions({name})); },
               name + QStringLiteral(" перезапущен"));
}

QCoro::Task<void> LocalEnvPanelState::stop(QString name)
{
    return act(QStringLiteral("stop"), [this, name] { return _compose(QStringList{QStringLiteral("stop")} + namesAfterOptions({name})); },
               name + QStringLiteral(" остановлен"));
}

QCoro::Task<void> LocalEnvPanelState::createStarter(Json component)
{
    return act(QStringLiteral("starter"), [this, component]() -> QCoro::Task<void> {
        QPointer<LocalEnvPanelState> self(this);
        const QString dir = projectDir();
        const QStringList files = LocalEnv::starterFiles(component);
        QStringList take{files.at(0)};
        if (!QFileInfo::exists(QDir::toNativeSeparators(dir + QLatin1Char('/') + files.at(1))))
            take << files.at(1);
        Json reply;
        bool alreadyThere = false;
        try {
            auto asking = LocalRunApi::starterDockerfile(_project.id, json::text(component, "name"));
            reply = co_await std::move(asking);
        } catch (const ApiError &refused) {
            if (refused.code != QLatin1String("DOCKERFILE_EXISTS"))
                throw;
            alreadyThere = true;
        }
        if (alreadyThere) {
            auto taking = GitSync::takeFromMain(dir, {files.at(0)});
            co_await std::move(taking);
            if (self)
                _note = QStringLiteral("Dockerfile уже был в репозитории — взял его в папку");
            co_return;
        }
        auto taking = GitSync::takeFromMain(dir, take);
        co_await std::move(taking);
        if (self)
            _note = QStringLiteral("Заготовка Dockerfile (") + json::text(reply, "label")
                    + QStringLiteral(") — в репозитории и в папке: ") + json::text(reply, "path")
                    + QStringLiteral(". Поправьте под проект и соберите.");
    });
}

QString LocalEnvPanelState::connectionUrl(const Json &service) const
{
    const std::optional<int> port = hostPort(json::text(service, "name"), int(json::integer(service, "port")));
    return port ? LocalEnv::connectionUrl(service, *port, _files.password) : QString();
}

QString LocalEnvPanelState::maskedUrl(const QString &url)
{
    // The user information ends at the authority's last "@"; everything after its first ":" is the
    // password, also when the user name before it is empty.
    const qsizetype start = url.indexOf(QStringLiteral("://"));
    if (start < 0)
        return url;
    const qsizetype from = start + 3;
    qsizetype end = url.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype at = url.indexOf(stop, from); at >= 0 && at < end)
            end = at;
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    const qsizetype colon = url.indexOf(QLatin1Char(':'), from);
    if (at < from || colon < 0 || colon > at)
        return url;
    return url.left(colon + 1) + QStringLiteral("••••••") + url.mid(at);
}

void LocalEnvPanelState::noteCopied()
{
    _note = QStringLiteral("Строка подключения скопирована");
    notifyChanged();
}

QCoro::Task<void> LocalEnvPanelState::dump(Json service)
{
    return act(QStringLiteral("dump"), [this, service]() -> QCoro::Task<void> {
        QPointer<LocalEnvPanelState> self(this);
        auto dumping = env().dump(service);
        const QString path = co_await std::move(dumping);
        if (!self)
            co_return;
        _note = QStringLiteral("Дамп: ") + path;
        LocalEnv::reveal(QFileInfo(path).absolutePath());
    });
}

QCoro::Task<void> LocalEnvPanelState::reset(QString name)
{
    return act(QStringLiteral("reset"), [this, name]() -> QCoro::Task<void> {
        const LocalEnv environment = env();
        // The data of a database live in its named volumes as well: they go before it reports itself empty.
        auto finding = environment.namedVolumes(name);
        const QStringList volumes = co_await std::move(finding);
        auto removing = _compose(QStringList{QStringLiteral("rm"), QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-v")}
                                 + namesAfterOptions({name}));
        co_await std::move(removing);
        if (!volumes.isEmpty()) {
            auto dropping = environment.removeVolumes(volumes);
            co_await std::move(dropping);
        }
        auto starting = _compose(QStringList{QStringLiteral("up"), QStringLiteral("-d")} + namesAfterOptions({name}));
        co_await std::move(starting);
    }, name + QStringLiteral(" поднята заново, пустой"));
}

QCoro::Task<void> LocalEnvPanelState::copyFiles(QString name)
{
    return act(QStringLiteral("files"), [this, name]() -> QCoro::Task<void> {
        QPointer<LocalEnvPanelState> self(this);
        auto copying = env().copyData(name);
        const QString path = co_await std::move(copying);
        if (!self)
            co_return;
        _note = QStringLiteral("Выгружено: ") + path;
        LocalEnv::reveal(path);
    });
}

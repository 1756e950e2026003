// The component, database and volume cards' actions of the local environment panel.
#include "ui/local_run/local_env_panel_state_cards.h"

#include "services/local_run/docker_names.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/local_run_api.h"
#include "services/repo_sync/git_sync.h"
#include "ui/local_run/local_env_panel_state.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

// The banner text is known before the work starts, so it goes to act as its note. createStarter,
// dump and copyFiles write _note themselves, because their text depends on the result.
QCoro::Task<void> LocalEnvCards::restart(QString name)
{
    return _state.act(QStringLiteral("restart"), [this, name] { return _state._compose(QStringList{QStringLiteral("restart")} + namesAfterOptions({name})); },
               name + QStringLiteral(" перезапущен"));
}

QCoro::Task<void> LocalEnvCards::stop(QString name)
{
    return _state.act(QStringLiteral("stop"), [this, name] { return _state._compose(QStringList{QStringLiteral("stop")} + namesAfterOptions({name})); },
               name + QStringLiteral(" остановлен"));
}

QCoro::Task<void> LocalEnvCards::createStarter(Json component)
{
    // Asks the platform for the component's starter Dockerfile, then brings the files from the
    // main branch into the project folder. A refusal with DOCKERFILE_EXISTS counts as success with
    // a different note; other errors go on to act.
    return _state.act(QStringLiteral("starter"), [this, component]() -> QCoro::Task<void> {
        // The panel state can be destroyed during a wait, and this object with it as its member,
        // so _state is written only while this pointer still holds.
        QPointer<LocalEnvPanelState> self(&_state);
        const QString dir = _state.projectDir();
        const QStringList files = LocalEnv::starterFiles(component);
        // starterFiles has to return at least two paths. The first is taken in any case, the
        // second only when the folder lacks it, so a local copy of the second is left alone.
        QStringList take{files.at(0)};
        if (!QFileInfo::exists(QDir::toNativeSeparators(dir + QLatin1Char('/') + files.at(1))))
            take << files.at(1);
        Json reply;
        bool alreadyThere = false;
        try {
            auto asking = LocalRunApi::starterDockerfile(_state._project.id, json::text(component, "name"));
            reply = co_await std::move(asking);
        } catch (const ApiError &refused) {
            if (refused.code != QLatin1String("DOCKERFILE_EXISTS"))
                throw;
            // C++ does not allow co_await inside a catch handler, so the handler only sets this
            // flag and the taking happens after it.
            alreadyThere = true;
        }
        if (alreadyThere) {
            auto taking = GitSync::takeFromMain(dir, {files.at(0)});
            co_await std::move(taking);
            if (self)
                _state._note = QStringLiteral("Dockerfile уже был в репозитории — взял его в папку");
            co_return;
        }
        auto taking = GitSync::takeFromMain(dir, take);
        co_await std::move(taking);
        if (self)
            _state._note = QStringLiteral("Заготовка Dockerfile (") + json::text(reply, "label")
                    + QStringLiteral(") — в репозитории и в папке: ") + json::text(reply, "path")
                    + QStringLiteral(". Поправьте под проект и соберите.");
    });
}

QString LocalEnvCards::connectionUrl(const Json &service) const
{
    // Without a published host port there is no address to connect to, and the result is an empty
    // string.
    const std::optional<int> port = _state.hostPort(json::text(service, "name"), int(json::integer(service, "port")));
    return port ? LocalEnv::connectionUrl(service, *port, _state._files.password) : QString();
}

QString LocalEnvCards::maskedUrl(const QString &url)
{
    // The user information ends at the authority's last "@"; everything after its first ":" is the
    // password, also when the user name before it is empty.
    const qsizetype start = url.indexOf(QStringLiteral("://"));
    // Text without "://" comes back unchanged.
    if (start < 0)
        return url;
    const qsizetype from = start + 3;
    // The authority stops at the first "/", "?" or "#", so an "@" later in the path or query is
    // not taken for the end of the password.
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

void LocalEnvCards::noteCopied()
{
    // This does not go through act, so the busy mark and the error banner stay as they are and the
    // change has to be announced here.
    _state._note = QStringLiteral("Строка подключения скопирована");
    _state.notifyChanged();
}

QCoro::Task<void> LocalEnvCards::dump(Json service)
{
    return _state.act(QStringLiteral("dump"), [this, service]() -> QCoro::Task<void> {
        QPointer<LocalEnvPanelState> self(&_state);
        auto dumping = _state.env().dump(service);
        const QString path = co_await std::move(dumping);
        if (!self)
            co_return;
        _state._note = QStringLiteral("Дамп: ") + path;
        // The result is a single file, so its folder is opened; copyFiles below reveals the
        // returned path itself.
        LocalEnv::reveal(QFileInfo(path).absolutePath());
    });
}

QCoro::Task<void> LocalEnvCards::reset(QString name)
{
    return _state.act(QStringLiteral("reset"), [this, name]() -> QCoro::Task<void> {
        const LocalEnv environment = _state.env();
        // The data of a database live in its named volumes as well: they go before it reports itself empty.
        auto finding = environment.namedVolumes(name);
        const QStringList volumes = co_await std::move(finding);
        // The container is stopped and removed before the named volumes, since Docker refuses to
        // remove a volume that a container still uses. The "-v" here covers only anonymous
        // volumes, which is why the named ones need their own step.
        auto removing = _state._compose(QStringList{QStringLiteral("rm"), QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-v")}
                                 + namesAfterOptions({name}));
        co_await std::move(removing);
        if (!volumes.isEmpty()) {
            auto dropping = environment.removeVolumes(volumes);
            co_await std::move(dropping);
        }
        // With its volumes gone, the service is created again on new ones. An exception in an
        // earlier step skips this one, and the success note is not earned.
        auto starting = _state._compose(QStringList{QStringLiteral("up"), QStringLiteral("-d")} + namesAfterOptions({name}));
        co_await std::move(starting);
    }, name + QStringLiteral(" поднята заново, пустой"));
}

QCoro::Task<void> LocalEnvCards::copyFiles(QString name)
{
    return _state.act(QStringLiteral("files"), [this, name]() -> QCoro::Task<void> {
        QPointer<LocalEnvPanelState> self(&_state);
        auto copying = _state.env().copyData(name);
        const QString path = co_await std::move(copying);
        if (!self)
            co_return;
        _state._note = QStringLiteral("Выгружено: ") + path;
        LocalEnv::reveal(path);
    });
}

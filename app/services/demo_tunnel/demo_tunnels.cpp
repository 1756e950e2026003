/*
 * Runs one frp client per shown component of a project and keeps its state, error, address and
 * source in maps keyed by component name. `start` gets the binary, asks the platform for a
 * configuration, writes it and launches the client; `_attach` then routes its output to `_line`
 * and its end to `_exited`. `stop` clears the maps before its first wait, which is how a `start`
 * still under way learns that it was cancelled. The coroutines can outlive their manager, so they
 * hold a QPointer to it and check that after waiting. Listeners learn of changes through
 * `notifyChanged`.
 */
#include "services/demo_tunnel/demo_tunnels.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/worker.h"
#include "core/json.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agents/child_process.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"
#include "services/demo_tunnel/frp_binary.h"
#include "services/demo_tunnel/frp_config.h"
#include "services/platform_client/local_run_api.h"
#include "services/projects/project_layout.h"
#include "services/projects/project_paths.h"
#include "services/shell/exit_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

namespace {

// Managers by project id. A function-local static is built on first use, so it doesn't depend on
// the initialization order of other files.
QHash<QString, DemoTunnels *> &byProject()
{
    static QHash<QString, DemoTunnels *> registry;
    return registry;
}

const QString offline = QStringLiteral("нет связи с сервером показа — frpc переподключится сам, как появится сеть");

// The configuration holds the tunnel's token: readable and writable by the user alone from its first
// byte, written on a worker through the atomic write, never through a link.
QCoro::Task<void> writeDemoSecret(QString path, QByteArray bytes)
{
    auto writing = onWorker([path, bytes] { files::replaceOwnerOnlyOrThrow(path, bytes); });
    co_await std::move(writing);
}

// The token's file goes with its client; nobody waits for the removal.
void removeDemoConfig(const QString &path)
{
    runDetached(onWorker([path] { (void)files::remove(path); }), "demo config removal");
}

} // namespace

DemoTunnels::DemoTunnels(Project project) : _project(std::move(project)) {}

DemoTunnels *DemoTunnels::of(const Project &project)
{
    // `operator[]` inserts a null pointer for a new id, and the reference lets the assignment
    // below land in the registry. The manager keeps the project it was first created with: a later
    // call with the same id but other fields gets the existing one.
    DemoTunnels *&manager = byProject()[project.id];
    if (!manager)
        manager = new DemoTunnels(project);
    return manager;
}

// A component without a client yields a default `Client`, hence 0.
qint64 DemoTunnels::pid(const QString &component) const { return _processes.value(component).pid; }

QString DemoTunnels::configName(const QString &slug, const QString &component)
{
    // A run of characters outside the set becomes one hyphen: slug "my app" with component
    // "web/ui" gives "my-app-web-ui.toml". The name depends on nothing else, so `stop` can work it
    // out again without having remembered it.
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_.\\-]+"));
    return QString(slug + QLatin1Char('-') + component).replace(outside, QStringLiteral("-")) + QStringLiteral(".toml");
}

QCoro::Task<QString> DemoTunnels::_configFile(QString component)
{
    auto finding = ProjectPaths::demoDir(_project.id);
    const QString folder = co_await std::move(finding);
    co_return QDir(folder).filePath(configName(_project.slug, component));
}

// Parameters are taken by value because the coroutine uses them after its caller may have
// returned.
QCoro::Task<void> DemoTunnels::start(QString component, int port, QString source)
{
    QPointer<DemoTunnels> self(this);
    if (_processes.contains(component)) {
        // A second start for the same source leaves the running client alone, whatever port it
        // names. Another source stops the old client first, and that stop is awaited in full
        // because both use the same configuration file name.
        if (_sources.value(component) == source)
            co_return;
        auto stopping = stop(component);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    // Recorded before the first wait below: these two entries are what the later checks compare
    // against to notice a stop or a switch.
    _sources.insert(component, source);
    _states.insert(component, QStringLiteral("connecting"));
    _errors.remove(component);
    notifyChanged();

    // Declared outside the `try` so that the handler can remove the file if a later step throws.
    QString config;
    try {
        auto ensuring = FrpBinary::ensure();
        const QString executable = co_await std::move(ensuring);
        if (!self)
            co_return;
        const QString device = AppSettings::instance() ? AppSettings::instance()->deviceId() : QString();
        auto starting = LocalRunApi::demoStart(_project.id, component, device, port);
        const Json reply = co_await std::move(starting);
        if (!self)
            co_return;
        // Both conditions are needed. After a stop the missing source reads as an empty string,
        // which equals the empty source that means current development, so only the missing state
        // gives the stop away.
        if (_sources.value(component) != source || !_states.contains(component))
            co_return; // stopped or switched meanwhile
        _urls.insert(component, json::string(reply, "url"));
        const QString text = FrpConfig::build(json::string(reply, "frpc_toml"), port);
        auto naming = _configFile(component);
        config = co_await std::move(naming);
        if (!self)
            co_return;
        auto writing = writeDemoSecret(config, text.toUtf8());
        co_await std::move(writing);
        if (!self)
            co_return;
        // From here `_exited` or `stop` can find the file and remove it.
        _configFiles.insert(component, config);

        const QStringList arguments{QStringLiteral("-c"), config};
        auto launching = ChildProcess::start(executable, arguments, {});
        std::unique_ptr<QProcess> started = co_await std::move(launching);
        if (!self)
            co_return;
        // The same test again, since launching also waits. The last condition covers two starts of
        // one component that overlap: `_processes` is filled only in `_attach`, so both can come
        // this far.
        if (_sources.value(component) != source || !_states.contains(component) || _processes.contains(component)) {
            // Stopped or switched while the client was starting: this client goes again.
            ChildProcess::abandon(started.release(), "demo client");
            removeDemoConfig(config);
            co_return;
        }
        _attach(component, executable, config, std::move(started));
    } catch (const std::exception &) {
        if (!self)
            co_return;
        // An empty name means the failure came before there was a file to write. With a client
        // attached the file belongs to that client and stays.
        if (!config.isEmpty() && !_processes.contains(component))
            removeDemoConfig(config);
        _states.insert(component, QStringLiteral("failed"));
        _errors.insert(component, failureText());
        notifyChanged();
    }
}

// Takes over the launched client. The entry must be in `_processes` before anything can call
// `_line` or `_exited`, as both look the process up there.
void DemoTunnels::_attach(const QString &component, const QString &executable, const QString &config,
                          std::unique_ptr<QProcess> started)
{
    QProcess *process = started.release();
    process->setParent(this);
    // The pid is copied now because QProcess reports 0 once the process has ended, while the
    // journal and the tree kill still need it.
    Client client{process, nullptr, process->processId()};
    // The lambda carries the process pointer so that `_line` can tell this client's output from
    // that of a successor under the same component name.
    const auto onLine = [this, component, process](const QString &line) { _line(component, process, line); };
    client.lines = new AgentOutputLines(process, onLine, onLine, process);
    _processes.insert(component, client);
    runDetached(AgentProcesses::started(client.pid, executable, QFileInfo(config).absolutePath()), "process journal");
    connect(process, &QProcess::finished, this, [this, component, process] { _exited(component, process); });
    // A client that ended before the connection was made has already emitted `finished`, so its
    // exit is handled by hand; otherwise the component would stay "connecting".
    if (process->state() == QProcess::NotRunning)
        _exited(component, process);
}

void DemoTunnels::_line(const QString &component, QProcess *process, const QString &line)
{
    // Drops output from a client that was stopped or replaced; with no entry the stored pointer is
    // null and differs too.
    if (_processes.value(component).process != process)
        return;
    const auto event = frpcEvent(line);
    if (!event)
        return;
    // A reported failure doesn't make the state "failed", because the process is still alive and
    // may retry. After "connect to server error: i/o timeout" the component is "connecting" with
    // the offline message; a later "start proxy success" clears the message and makes it "online".
    if (event->first == QStringLiteral("failed")) {
        _errors.insert(component, event->second);
        _states.insert(component, QStringLiteral("connecting"));
    } else {
        _errors.remove(component);
        _states.insert(component, event->first);
    }
    notifyChanged();
}

void DemoTunnels::_exited(const QString &component, QProcess *process)
{
    // A copy, since the entry is removed further down while its fields are still in use.
    const Client client = _processes.value(component);
    // Finished while the entry is still registered, so a line delivered at this point still passes
    // the check in `_line` and can set the error used below.
    if (client.lines && client.process == process)
        client.lines->finish();
    runDetached(AgentProcesses::exited(process->processId() ? process->processId() : client.pid), "process journal");
    // Not the current client, so the component's state and configuration belong to another one and
    // are left untouched.
    if (client.process != process) {
        process->deleteLater();
        return;
    }
    _processes.remove(component);
    // The token's file goes with the client.
    if (const QString config = _configFiles.take(component); !config.isEmpty())
        removeDemoConfig(config);
    if (_states.contains(component)) {
        _states.insert(component, QStringLiteral("failed"));
        // A message the client printed itself says more than an exit code, so it is kept. Without
        // one, a normal exit with code 1 is reported as code 1 and a crash as -1.
        if (_errors.value(component).isEmpty()) {
            const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
            _errors.insert(component, QStringLiteral("frpc завершился (код ") + QString::number(code) + QLatin1Char(')'));
        }
    }
    // Deferred because this may be running inside the process's own `finished` signal.
    process->deleteLater();
    notifyChanged();
}

QCoro::Task<void> DemoTunnels::stop(QString component)
{
    QPointer<DemoTunnels> self(this);
    // Everything is taken out before the first wait: `running` turns false at once, a second stop
    // finds no process to kill, and a start under way sees that its state is gone.
    const Client client = _processes.take(component);
    _states.remove(component);
    _errors.remove(component);
    _sources.remove(component);
    const QString remembered = _configFiles.take(component);
    notifyChanged();
    if (client.process) {
        // Keeps `_exited` from running for this client; its bookkeeping is done here instead.
        client.process->disconnect(this);
        QPointer<QProcess> process = client.process;
        // The process object lives on until its tree is gone.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        auto killing = killTree(client.pid);
        co_await std::move(killing);
        runDetached(AgentProcesses::exited(client.pid), "process journal");
        // If the process had ended before the connection above was made, that signal won't come
        // again, so the deletion is asked for here. Calling `deleteLater` twice is harmless.
        if (process && process->state() == QProcess::NotRunning)
            process->deleteLater();
    }
    if (!self)
        co_return;
    // The platform is told even if no client was running, and its failure is only logged, so the
    // file below is still removed.
    try {
        auto telling = LocalRunApi::demoStop(_project.id, component);
        co_await std::move(telling);
    } catch (...) {
        logSwallowed("demo stop");
    }
    if (!self)
        co_return;
    QString config = remembered;
    // Nothing is remembered when no client was started or its start hadn't recorded the file yet;
    // the name is then worked out again.
    if (config.isEmpty()) {
        auto naming = _configFile(component);
        config = co_await std::move(naming);
    }
    // Awaited, unlike `removeDemoConfig`: a switch of source writes the same file right after this
    // stop, and a late removal would delete the new configuration.
    auto removing = onWorker([config] { (void)files::remove(config); });
    co_await std::move(removing);
}

QCoro::Task<void> DemoTunnels::stopAll()
{
    for (DemoTunnels *manager : byProject().values()) {
        QPointer<DemoTunnels> guard(manager);
        // A snapshot of the names, because `stop` removes entries from the map while the loop
        // runs.
        const QStringList running = manager->_processes.keys();
        for (const QString &component : running) {
            if (!guard)
                break;
            auto stopping = manager->stop(component);
            co_await std::move(stopping);
        }
    }
}

// Lists "connecting" and "online" components of all projects. Failed ones have no client left to
// lose, so they are skipped.
QStringList DemoTunnels::workingNow()
{
    QStringList work;
    for (DemoTunnels *manager : byProject().values())
        for (auto it = manager->_states.constBegin(); it != manager->_states.constEnd(); ++it)
            if (it.value() != QStringLiteral("failed"))
                work << QStringLiteral("Показ заказчику «") + manager->_project.name + QStringLiteral("» · ") + it.key();
    return work;
}

QCoro::Task<QList<Json>> DemoTunnels::refresh()
{
    QPointer<DemoTunnels> self(this);
    try {
        auto asking = LocalRunApi::demoOverview(_project.id);
        const Json overview = co_await std::move(asking);
        if (!self)
            co_return {};
        const Json *enabled = json::field(overview, "enabled");
        // A missing or non-boolean field counts as false. Until a first overview arrives
        // `_enabled` stays empty, which callers can tell apart from false.
        _enabled = enabled && enabled->is_boolean() && enabled->get<bool>();
        QList<Json> items;
        const Json list = json::array(overview, "items");
        for (const Json &item : list) {
            items << item;
            if (item.is_object())
                _urls.insert(json::string(item, "component"), json::string(item, "url"));
        }
        notifyChanged();
        co_return items;
    } catch (...) {
        // The previous addresses and `_enabled` survive a failed request; the caller gets an empty
        // list, the same as for no items.
        logSwallowed("demo overview");
    }
    co_return {};
}

QCoro::Task<QMap<QString, QString>> DemoTunnels::addresses(QStringList components, QString folder)
{
    QPointer<DemoTunnels> self(this);
    auto asking = LocalRunApi::demoHosts(_project.id, components);
    const QList<Json> items = co_await std::move(asking);
    QMap<QString, QString> result;
    for (const Json &item : items) {
        const QString url = item.is_object() ? json::string(item, "url") : QString();
        if (url.isEmpty())
            continue;
        result.insert(json::string(item, "component"), url);
    }
    // The result is local, so it is still written and returned if the manager went away during the
    // request; only the shared map is skipped.
    if (self) {
        for (auto it = result.constBegin(); it != result.constEnd(); ++it)
            _urls.insert(it.key(), it.value());
    }
    if (!folder.isEmpty() && !result.isEmpty()) {
        auto recording = onWorker([folder, result] { writeAddresses(folder, result); });
        co_await std::move(recording);
    }
    if (self)
        notifyChanged();
    co_return result;
}

// The file is replaced whole, so components missing from `addresses` disappear from it. Failures
// are logged and don't reach the caller.
void DemoTunnels::writeAddresses(const QString &folder, const QMap<QString, QString> &addresses)
{
    try {
        const QString express = ProjectLayout::inProject(folder, QStringLiteral("express"));
        if (!files::makeFolder(express))
            return;
        Json components = Json::object();
        for (auto it = addresses.constBegin(); it != addresses.constEnd(); ++it)
            components[it.key().toStdString()] = json::str(it.value());
        Json body = Json::object();
        body["about"] = json::str(QStringLiteral("Адреса показа заказчику с машины разработчика. Постоянные: приложение для показа собирается с адресом показа бэкенда."));
        body["components"] = components;
        files::replaceUnderOrThrow(folder, QStringLiteral(".trelk/express/demo.json"), json::dump(body, 2));
    } catch (...) {
        logSwallowed("demo.json");
    }
}

bool DemoTunnels::showing(const QString &component, const QString &source) const
{
    // The state is checked as well because a component that isn't shown has an empty source, which
    // would match current development. A failed component still counts as showing.
    return _states.contains(component) && _sources.value(component) == source;
}

QString DemoTunnels::onlineUrl(const QString &component, const QString &source) const
{
    // `_urls` also holds addresses of components that aren't running, from `refresh` and
    // `addresses`, so the state decides whether one is handed out.
    if (_states.value(component) == QStringLiteral("online") && _sources.value(component) == source)
        return _urls.value(component);
    return {};
}

QString DemoTunnels::sourceWhat(const QString &source)
{
    // An empty source means current development. This is the accusative form for use inside a
    // sentence; `sourceLabel` gives the nominative.
    return source.isEmpty() ? QStringLiteral("текущую разработку") : QStringLiteral("версию ") + source;
}

QString DemoTunnels::sourceLabel(const QString &source)
{
    return source.isEmpty() ? QStringLiteral("текущая разработка") : QStringLiteral("версия ") + source;
}

std::optional<std::pair<QString, QString>> DemoTunnels::frpcEvent(const QString &line)
{
    if (line.contains(QStringLiteral("start proxy success")))
        return std::pair{QStringLiteral("online"), QString()};
    // Logging in comes before the proxy is open, so this is still "connecting", but it clears an
    // earlier error.
    if (line.contains(QStringLiteral("login to server success")))
        return std::pair{QStringLiteral("connecting"), QString()};
    // The group takes what follows the phrase and its separator: "start error: port already used"
    // yields "port already used".
    static const QRegularExpression failure(QStringLiteral(
        "(?:connect to server error|login to the server failed|start error|pong message contains error|proxy \\[[^\\]]*\\] start error)[:,]?\\s*(.*)$"));
    const QRegularExpressionMatch match = failure.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    // Terminal colour codes would otherwise end up in the message shown to the user.
    static const QRegularExpression colours(QStringLiteral("\\x1B\\[[0-9;]*m"));
    const QString message = match.captured(1).remove(colours).trimmed();
    // Network troubles share one message saying that the client reconnects by itself; other
    // reasons are passed on in the server's words.
    for (const char *network : {"i/o timeout", "no such host", "refused", "network is unreachable"})
        if (message.contains(QLatin1String(network)))
            return std::pair{QStringLiteral("failed"), offline};
    return std::pair{QStringLiteral("failed"), message.isEmpty() ? QStringLiteral("сервер показа отказал") : message};
}

namespace {

// The constant exists only so that its initializer registers the exit hooks during static
// initialization; the list of work and the stop both go through the static methods above.
[[maybe_unused]] const bool demosAtExit = [] {
    ExitGuard::addWork(30, QStringLiteral("demo tunnels"), [] { return DemoTunnels::workingNow(); });
    ExitGuard::addStop(30, QStringLiteral("demo tunnels"), [] { return DemoTunnels::stopAll(); });
    return true;
}();

} // namespace

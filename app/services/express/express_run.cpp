/*
 * Reads the components a folder can run from its run.json, keeps them on one long-lived ExpressRun
 * per project or version, and answers questions about them: address, port, dependencies, whether a
 * URL responds, which commit the folder holds. The free functions turn JSON entries and plans into
 * usable values, while starting and stopping are handed to a replaceable launches helper. The
 * registry at the top is shared state: of() and forVersion() fill it, forget() empties it, and the
 * process-wide operations walk it. installHooks() lets the launch code reach these objects as
 * plain VersionRun pointers.
 */
#include "services/express/express_run.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/wake.h"
#include "core/worker.h"
#include "services/agents/kill_tree.h"
#include "services/express/express_paths.h"
#include "services/local_run/version_runs.h"
#include "services/repo_sync/git_in_folder.h"
#include "services/shell/start_up.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Holds plain pointers and does not own the runs. A project's own run is filed under the project
// id, a version's run under versionKey().
QHash<QString, ExpressRun *> &runsByKey()
{
    static QHash<QString, ExpressRun *> registry;
    return registry;
}

// Project "p1" with version "3" gives "p1#3", apart from the "p1" of the project itself.
QString versionKey(const Project &project, const QString &version) { return project.id + QLatin1Char('#') + version; }

// Lower case, each run of other characters one "-", no "-" at either end.
QString keySlug(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    // "./Web App/" becomes "-web-app-" here and "web-app" after the trimming. Text without Latin
    // letters or digits ends up empty, which componentKey() takes as "try the next field".
    QString slug = text.toLower().replace(other, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug;
}

// Kinds for which componentDemoPort() reports no port, whatever their plan says.
bool isDeviceKind(const QString &kind)
{
    return kind == ExpressRun::toolkit() || kind == QLatin1String("android") || kind == QLatin1String("ios")
           || kind == QLatin1String("react-native");
}

} // namespace

QList<ExpressComponent> parseRunFile(const QString &text)
{
    const std::optional<Json> parsed = json::parse(text.toUtf8());
    if (!parsed)
        return {};
    // Points into parsed, first at the whole document and then perhaps at its "components" field,
    // so both a bare array and an object around one are accepted.
    const Json *list = &*parsed;
    if (list->is_object()) {
        list = json::field(*parsed, "components");
        if (!list || list->is_null())
            return {};
    }
    if (!list->is_array())
        return {};
    QList<ExpressComponent> components;
    try {
        int position = 0;
        for (const Json &entry : *list) {
            // Counted before the entry is looked at, so skipped entries still use up a position:
            // an unnamed third entry is "component-3" even if the second was no object.
            const int at = position++;
            if (!entry.is_object())
                continue;
            const Json *named = json::field(entry, "name");
            const QString name = named && !named->is_null() ? json::textForm(*named)
                                                             : QStringLiteral("component-") + QString::number(at + 1);
            components.append({name, componentKey(entry, at), inComponentDir(RunPlan::fromJson(entry, QStringLiteral("express"))),
                               json::textList(entry, "after")});
        }
    } catch (const std::exception &) {
        // One entry whose conversion throws drops the whole list, so callers do not get a partial
        // one.
        return {};
    }
    return components;
}

QString componentKey(const Json &entry, int position)
{
    // The first field that leaves a usable slug wins: a path of "./apps/web" gives "apps-web",
    // while a path of "." leaves nothing and "cwd" is tried next. With none left, position 0 gives
    // "c1".
    for (const char *key : {"path", "cwd", "name"})
        if (const QString slug = keySlug(json::text(entry, key)); !slug.isEmpty())
            return slug;
    return QStringLiteral("c") + QString::number(position + 1);
}

RunPlan inComponentDir(RunPlan plan)
{
    QString folder = plan.cwd.trimmed();
    // "./web/" becomes "web". This cleaned form serves the commands below; plan.cwd itself is not
    // altered.
    if (folder.startsWith(QLatin1String("./")))
        folder.remove(0, 2);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder.isEmpty() || folder == QLatin1String("."))
        return plan;
    // Quotes the folder for a POSIX shell. A single quote inside it closes the string, adds an
    // escaped quote and opens the string again: it's becomes 'it'\''s'.
    const QString quoted = QLatin1Char('\'') + QString(folder).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    static const QRegularExpression leadingBlanks(QStringLiteral("^\\s+"));
    QStringList prepare;
    // In folder web, "npm ci" becomes "cd 'web' && npm ci". A command that already begins with "cd
    // ", after any blanks, is kept as it is, since a second cd in front would shift its relative
    // path.
    for (const QString &command : std::as_const(plan.prepare))
        prepare << (QString(command).remove(leadingBlanks).startsWith(QLatin1String("cd ")) ? command
                                                                                           : QStringLiteral("cd ") + quoted + QStringLiteral(" && ") + command);
    plan.prepare = prepare;
    return plan;
}

QString componentUrl(const RunPlan &plan)
{
    const QString url = plan.url.trimmed();
    if (url.isEmpty())
        return plan.port >= 1 ? QStringLiteral("http://127.0.0.1:") + QString::number(plan.port) : QString();
    QUrl parsed(url);
    const QString host = parsed.host();
    if (host == QLatin1String("0.0.0.0") || host == QLatin1String("::") || host.startsWith(QLatin1String("169.254."))) {
        parsed.setHost(QStringLiteral("127.0.0.1"));
        return parsed.toString();
    }
    return url;
}

int componentDemoPort(const ExpressComponent &component)
{
    if (isDeviceKind(component.plan.kind))
        return 0;
    if (component.plan.port > 0)
        return component.plan.port;
    const QUrl url(componentUrl(component.plan));
    const QString scheme = url.scheme().toLower();
    const int fallback = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : 0;
    return url.isValid() && !url.host().isEmpty() ? std::max(url.port(fallback), 0) : 0;
}

QStringList toolsOf(const QStringList &required, const QStringList &componentNames)
{
    // Accepts bare program names such as "node"; an entry with a space or a slash, such as "Node
    // 18", is left out. Entries that name a component are dependencies, which depsOf() picks up
    // from the same list.
    static const QRegularExpression program(QStringLiteral("^[A-Za-z0-9._+-]+$"));
    QStringList tools;
    for (const QString &entry : required)
        if (!componentNames.contains(entry) && program.match(entry).hasMatch())
            tools << entry;
    return tools;
}

bool appReady(const QString &line)
{
    QString toolkit = ExpressRun::toolkit();
    // The key-commands text is matched with the toolkit's name capitalised. Indexing the first
    // character requires toolkit() not to be empty.
    toolkit[0] = toolkit.at(0).toUpper();
    return line.contains(toolkit + QStringLiteral(" run key commands")) || line.contains(QLatin1String("is available at:"))
           || line.contains(QLatin1String("Syncing files to device"));
}

QString platformOf(const RunDevice &device)
{
    // The order of the tests decides when the text matches several. "ios" comes last because it is
    // short enough to turn up inside other words: a Linux device labelled "Studios" still gives
    // "linux".
    const QString id = device.id.toLower();
    const QString text = id + QLatin1Char(' ') + device.label.toLower();
    if (text.contains(QLatin1String("android")))
        return QStringLiteral("android");
    if (text.contains(QLatin1String("darwin")) || id == QLatin1String("macos"))
        return QStringLiteral("macos");
    if (text.contains(QLatin1String("web-javascript")) || id == QLatin1String("chrome") || id == QLatin1String("web-server"))
        return QStringLiteral("web");
    if (text.contains(QLatin1String("windows")))
        return QStringLiteral("windows");
    if (text.contains(QLatin1String("linux")))
        return QStringLiteral("linux");
    if (text.contains(QLatin1String("ios")))
        return QStringLiteral("ios");
    return {};
}

ExpressRun::Limits &ExpressRun::limits()
{
    // One set for the whole process, returned by reference, so a change applies to all runs from
    // then on.
    static Limits all;
    return all;
}

ExpressRun *ExpressRun::of(const Project &project)
{
    // operator[] adds a null entry for a new project, which is filled at once. An existing run is
    // returned with the Project it was created with.
    ExpressRun *&run = runsByKey()[project.id];
    if (!run)
        run = new ExpressRun(project, {}, {});
    return run;
}

ExpressRun *ExpressRun::forVersion(const Project &project, const QString &version, const QString &dir)
{
    ExpressRun *&run = runsByKey()[versionKey(project, version)];
    if (!run)
        run = new ExpressRun(project, version, dir);
    // Set on reuse too, so a run that already exists follows its version to a new folder.
    run->_dirOverride = dir;
    return run;
}

// The next forVersion() for this version creates a new object with no components loaded.
void ExpressRun::forget(const Project &project, const QString &version)
{
    // The run object stays alive for whoever still holds it; the registry only lets go of it.
    runsByKey().remove(versionKey(project, version));
}

// values() is a separate list, so the registry may change while a caller loops over it.
QList<ExpressRun *> ExpressRun::all() { return runsByKey().values(); }

QString ExpressRun::demoKey(const ExpressComponent &component)
{
    return component.key.isEmpty() ? component.name : component.key;
}

ExpressRun::ExpressRun(Project project, QString version, QString dirOverride, QObject *parent)
    : VersionRun(parent), _project(std::move(project)), _version(std::move(version)), _dirOverride(std::move(dirOverride))
{
}

QString ExpressRun::dir() const { return _dirOverride.isEmpty() ? VersionRuns::projectDir(_project) : _dirOverride; }

LocalRun ExpressRun::_local() const { return LocalRun(_project, dir(), _version); }

QCoro::Task<QList<ExpressComponent>> ExpressRun::loadNow()
{
    // The run may be deleted while the file is being read. The guard is tested after the wait,
    // before members are touched, and the worker gets its own copy of the folder instead of this.
    const QPointer<ExpressRun> self(this);
    const QString folder = dir();
    // run.json is the agent's file: read capped on a worker, never through a link.
    auto reading = onWorker([folder] {
        return folder.isEmpty() ? QString() : files::readTextOrEmpty(ExpressPaths::existing(folder, QStringLiteral("run.json")), files::Cap::manifest);
    });
    const QString text = co_await std::move(reading);
    if (!self)
        co_return QList<ExpressComponent>{};
    // Without a folder the earlier components are cleared. Listeners are told in either case.
    _components = folder.isEmpty() ? QList<ExpressComponent>{} : parseRunFile(text);
    notifyChanged();
    // A copy: QCoro's co_return moves out of a member given to it as it is.
    co_return QList<ExpressComponent>(_components);
}

QCoro::Task<void> ExpressRun::load()
{
    auto loading = loadNow();
    co_await std::move(loading);
}

QList<ExpressComponent> ExpressRun::runnable() const
{
    QList<ExpressComponent> found;
    for (const ExpressComponent &component : _components)
        if (component.plan.isService() || component.plan.isApp())
            found << component;
    return found;
}

std::optional<ExpressComponent> ExpressRun::_byName(const QString &name) const
{
    for (const ExpressComponent &component : _components)
        if (component.name == name)
            return component;
    return std::nullopt;
}

QList<ExpressComponent> ExpressRun::depsOf(const ExpressComponent &component) const
{
    QStringList names;
    for (const ExpressComponent &other : _components)
        names << other.name;
    // Collects the explicit "after" names and those required entries that name a component; the
    // other required entries are programs, see toolsOf().
    QSet<QString> wanted(component.after.cbegin(), component.after.cend());
    for (const QString &entry : component.plan.required)
        if (names.contains(entry))
            wanted.insert(entry);
    QList<ExpressComponent> deps;
    for (const ExpressComponent &other : _components) {
        // With nothing declared, a component that is no service depends on all services, and a
        // service on nothing: given a service db and an app web, web waits for db. A declared name
        // that matches no component still switches this default off. The result keeps the order of
        // _components.
        if (wanted.isEmpty() ? !component.plan.isService() && other.plan.isService() : wanted.contains(other.name))
            deps << other;
    }
    return deps;
}

void ExpressRun::setComponents(QList<ExpressComponent> components)
{
    _components = std::move(components);
    notifyChanged();
}

void ExpressRun::setError(const QString &error)
{
    _error = error;
    notifyChanged();
}

void ExpressRun::setRecovery(std::optional<DockerDesktopRecovery> recovery)
{
    _recovery = std::move(recovery);
    notifyChanged();
}

QCoro::Task<void> ExpressRun::startAll() { return _launches->startAll({}, std::make_shared<QMap<QString, QString>>()); }

QCoro::Task<void> ExpressRun::stopAll() { return _launches->stopAll(); }

// Takes ownership of the helpers passed in; a null one leaves the present helper in place.
void ExpressRun::standIn(std::unique_ptr<ExpressRunLaunches> launches, std::unique_ptr<ExpressRunPorts> ports,
                         std::unique_ptr<ExpressRunDevices> devices)
{
    if (launches)
        _launches = std::move(launches);
    if (ports)
        _ports = std::move(ports);
    if (devices)
        _devices = std::move(devices);
}

std::optional<QUrl> ExpressRun::localRunUrl(const ExpressComponent &component)
{
    // A component without a usable port, device kinds included, has no local address to offer.
    if (componentDemoPort(component) <= 0)
        return std::nullopt;
    const QUrl url(componentUrl(component.plan));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host();
    const QHostAddress address(host);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || (!address.isNull() && address.isLoopback()))
        return url;
    return std::nullopt;
}

QCoro::Task<bool> ExpressRun::respondsAt(QUrl url)
{
    // One client per probe, never a proxy; it goes with its connections when the probe ends.
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // A redirect is already an answer from the server; following it could end up testing a
    // different address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    auto wake = std::make_shared<Wake>();
    bool late = false;
    QTimer phase;
    phase.setSingleShot(true);
    // The timer starts over once the request is sent, so connecting and waiting for the answer
    // each get the full limit. The timer is also the context of all these connections: they end
    // with it, before the locals the lambdas refer to could be used after the coroutine is gone.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &phase, [&phase] { phase.start(limits().probe); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &phase, [wake] { wake->fire(); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &phase, [wake] { wake->fire(); });
    QObject::connect(&phase, &QTimer::timeout, &phase, [&late, wake] {
        late = true;
        wake->fire();
    });
    phase.start(limits().probe);
    // A wake says that something happened, not what, so the conditions are tested again. The
    // status code is enough; the body is not awaited.
    while (!late && !reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await wake->wait();
    phase.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // abort() makes the reply emit finished, so the signals are disconnected first.
    reply->disconnect();
    reply->abort();
    // 302 and 404 count as responding, 503 does not. A refused connection has no status and counts
    // as no response.
    co_return !late && status.isValid() && status.toInt() < 500;
}

// An empty result covers several cases alike: no folder, uncommitted changes, and a git call that
// failed or threw.
QCoro::Task<QString> ExpressRun::workingCommit()
{
    const QString folder = dir();
    if (folder.isEmpty())
        co_return QString();
    try {
        auto finding = GitSync::_git();
        const QString git = co_await std::move(finding);
        auto asking = git_in_folder::git(git, folder, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=normal")},
                                         {.journal = false});
        const GitResult status = co_await std::move(asking);
        // Any line of the porcelain status, untracked files included, means that HEAD does not
        // describe what is in the folder, so no commit is named.
        if (!status.ok() || !status.out.trimmed().isEmpty())
            co_return QString();
        auto heading = git_in_folder::git(git, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("HEAD")},
                                          {.journal = false});
        const GitResult head = co_await std::move(heading);
        co_return head.ok() ? head.out.trimmed() : QString();
    } catch (...) {
        logSwallowed("express run working commit");
    }
    co_return QString();
}

QCoro::Task<void> ExpressRun::stopAllApps()
{
    // The process ids of all runs are gathered before the first wait, because killing suspends and
    // the registry may change meanwhile.
    QList<qint64> pids;
    for (ExpressRun *run : ExpressRun::all())
        pids += run->launches().takeApps();
    for (const qint64 pid : std::as_const(pids)) {
        auto killing = killTree(pid);
        co_await std::move(killing);
    }
}

void ExpressRun::dockerRestarted()
{
    for (ExpressRun *run : all()) {
        ExpressRunStatus &status = run->_status;
        for (const ExpressComponent &component : std::as_const(run->_components)) {
            const QString name = component.name;
            // Services marked as running are reset; apps and components in other states keep
            // theirs.
            if (!component.plan.isService() || status.state(name) != QLatin1String("running"))
                continue;
            status.setState(name, QStringLiteral("stopped"), ExpressRunStatus::Notice::later);
            status.setCommit(name, {}, ExpressRunStatus::Notice::later);
            status.takeComposeProject(name);
            status.setNote(name, QStringLiteral("Docker перезапущен. Запустите или проверьте этот компонент снова."),
                           ExpressRunStatus::Notice::later);
        }
        // One notification per run follows the whole set of changes, which were made with
        // Notice::later.
        run->notifyChanged();
    }
}

void ExpressRun::installHooks()
{
    VersionLaunchSession::Hooks &sessions = VersionLaunchSession::hooks();
    sessions.projectRun.install([](Project project) -> VersionRun * { return ExpressRun::of(project); });
    sessions.copyRun.install([](Project project, QString version, QString dir) -> VersionRun * {
        return ExpressRun::forVersion(project, version, dir);
    });
    sessions.dockerRestarted.install([] { ExpressRun::dockerRestarted(); });
    VersionRuns::hooks().stopRun.install([](Project project, QString version) -> QCoro::Task<void> {
        // Searches the existing runs instead of calling forVersion(), which would create one just
        // to stop it.
        for (ExpressRun *run : ExpressRun::all()) {
            if (run->project().id != project.id || run->version() != version)
                continue;
            // Stopping suspends, and the run may be deleted by the time it returns. It leaves the
            // registry after stopAll() has finished, so others can still find it in the meantime;
            // if stopping throws, it stays registered.
            QPointer<ExpressRun> guard(run);
            auto stopping = run->stopAll();
            co_await std::move(stopping);
            if (guard)
                ExpressRun::forget(project, version);
            co_return;
        }
    });
}

namespace {

// Registers the step while the program's static objects are initialised; the bool is there to give
// that call something to initialise. The hooks are installed when the step runs.
[[maybe_unused]] const bool expressRunStep = StartUp::program().add(StartUpStep::ExpressRun, [] { ExpressRun::installHooks(); });

} // namespace

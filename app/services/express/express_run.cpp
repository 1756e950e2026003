#include "services/express/express_run.h"

#include <QUrl>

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
    if (component.plan.needsDevice())
        return 0;
    if (component.plan.port > 0)
        return component.plan.port;
    const QString url = componentUrl(component.plan);
    return url.isEmpty() ? 0 : std::max(QUrl(url).port(), 0);
}

ExpressRun *ExpressRun::of(const Project &project)
{
    return qobject_cast<ExpressRun *>(VersionLaunchSession::hooks().projectRun(project));
}

ExpressRun *ExpressRun::forVersion(const Project &project, const QString &safeVersion, const QString &dir)
{
    return qobject_cast<ExpressRun *>(VersionLaunchSession::hooks().copyRun(project, safeVersion, dir));
}

QString ExpressRun::demoKey(const ExpressComponent &component)
{
    return component.key.isEmpty() ? component.name : component.key;
}

ExpressRun::ExpressRun(Project project, QString version, QString dir, QObject *parent)
    : VersionRun(parent), _project(std::move(project)), _version(std::move(version)), _dir(std::move(dir))
{
}

QList<ExpressComponent> ExpressRun::runnable() const
{
    QList<ExpressComponent> found;
    for (const ExpressComponent &component : _components)
        if (component.plan.isService() || component.plan.isApp())
            found << component;
    return found;
}

std::optional<PortHolder> ExpressRun::holder(const QString &name) const
{
    const auto found = _holders.constFind(name);
    return found == _holders.cend() ? std::nullopt : std::optional<PortHolder>(*found);
}

std::optional<QList<RunDevice>> ExpressRun::devices(const QString &name) const
{
    const auto found = _devices.constFind(name);
    return found == _devices.cend() ? std::nullopt : std::optional<QList<RunDevice>>(*found);
}

bool ExpressRun::running() const
{
    for (const QString &state : _states)
        if (state == QLatin1String("running") || state == QLatin1String("starting"))
            return true;
    return false;
}

void ExpressRun::setComponents(QList<ExpressComponent> components)
{
    _components = std::move(components);
    notifyChanged();
}

void ExpressRun::setState(const QString &name, const QString &state)
{
    if (state.isEmpty())
        _states.remove(name);
    else
        _states.insert(name, state);
    notifyChanged();
}

void ExpressRun::addLine(const QString &name, const QString &line)
{
    QStringList &lines = _lines[name];
    lines << line;
    if (lines.size() > keptLines)
        lines.erase(lines.begin(), lines.begin() + (lines.size() - keptLines));
    notifyChanged();
}

void ExpressRun::setHolder(const QString &name, std::optional<PortHolder> holder)
{
    if (holder)
        _holders.insert(name, *holder);
    else
        _holders.remove(name);
    notifyChanged();
}

void ExpressRun::setNote(const QString &name, const QString &note)
{
    _notes.insert(name, note);
    notifyChanged();
}

void ExpressRun::setStep(const QString &name, const QString &step)
{
    if (step.isEmpty())
        _steps.remove(name);
    else
        _steps.insert(name, step);
    notifyChanged();
}

void ExpressRun::setDevices(const QString &name, std::optional<QList<RunDevice>> devices)
{
    if (devices)
        _devices.insert(name, *devices);
    else
        _devices.remove(name);
    notifyChanged();
}

void ExpressRun::setLaunching(const QString &name, bool launching)
{
    if (launching)
        _launching.insert(name);
    else
        _launching.remove(name);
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

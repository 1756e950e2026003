/*
 * Holds what is known of each component in tables keyed by its name and tells the run when they
 * change. A setter writes its table first and then passes through one gate, which notifies at once
 * for `Notice::now` and stays silent for `Notice::later`, so a caller that passes `later` has to
 * call `notifyChanged` itself. A missing entry stands for "nothing known": readers then give an
 * empty string, an empty list or no value.
 */
#include "services/express/express_run_status.h"

#include "services/express/express_run.h"

namespace {

// An empty value takes the entry out.
void setOrDrop(QHash<QString, QString> &table, const QString &name, const QString &value)
{
    if (value.isEmpty())
        table.remove(name);
    else
        table.insert(name, value);
}

} // namespace

std::optional<PortHolder> ExpressRunStatus::holder(const QString &name) const
{
    const auto found = _holders.constFind(name);
    return found == _holders.cend() ? std::nullopt : std::optional<PortHolder>(*found);
}

std::optional<QList<RunDevice>> ExpressRunStatus::devices(const QString &name) const
{
    const auto found = _devices.constFind(name);
    return found == _devices.cend() ? std::nullopt : std::optional<QList<RunDevice>>(*found);
}

bool ExpressRunStatus::anyUp() const
{
    for (const QString &state : _states)
        if (state == QLatin1String("running") || state == QLatin1String("starting"))
            return true;
    return false;
}

void ExpressRunStatus::_notify(Notice notice)
{
    if (notice == Notice::now)
        _run.notifyChanged();
}

void ExpressRunStatus::setState(const QString &name, const QString &state, Notice notice)
{
    setOrDrop(_states, name, state);
    _notify(notice);
}

void ExpressRunStatus::addLine(const QString &name, const QString &line)
{
    // The first line for a name creates its list here. The reference is last used before the
    // notification, so code that reacts to it may change the table.
    QStringList &lines = _lines[name];
    lines << line;
    // The oldest lines go first: with 200 kept, the 201st line makes 201 - 200 = 1 line drop from
    // the front.
    if (lines.size() > keptLines)
        lines.erase(lines.begin(), lines.begin() + (lines.size() - keptLines));
    _run.notifyChanged();
}

void ExpressRunStatus::setHolder(const QString &name, std::optional<PortHolder> holder, Notice notice)
{
    if (holder)
        _holders.insert(name, *holder);
    else
        _holders.remove(name);
    _notify(notice);
}

void ExpressRunStatus::setNote(const QString &name, const QString &note, Notice notice)
{
    setOrDrop(_notes, name, note);
    _notify(notice);
}

void ExpressRunStatus::setStep(const QString &name, const QString &step, Notice notice)
{
    setOrDrop(_steps, name, step);
    _notify(notice);
}

void ExpressRunStatus::setDevices(const QString &name, std::optional<QList<RunDevice>> devices, Notice notice)
{
    // An empty list is still a value: it is stored and makes `waitsForDevice` true. Only
    // `std::nullopt` takes the entry out.
    if (devices)
        _devices.insert(name, *devices);
    else
        _devices.remove(name);
    _notify(notice);
}

void ExpressRunStatus::setLaunching(const QString &name, bool launching, Notice notice)
{
    if (launching)
        _launching.insert(name);
    else
        _launching.remove(name);
    _notify(notice);
}

void ExpressRunStatus::setChosenDevice(const QString &name, const QString &device, Notice notice)
{
    setOrDrop(_chosenDevices, name, device);
    _notify(notice);
}

void ExpressRunStatus::setCommit(const QString &name, const QString &commit, Notice notice)
{
    setOrDrop(_commits, name, commit);
    _notify(notice);
}

void ExpressRunStatus::setComposeProject(const QString &name, const QString &project, Notice notice)
{
    // An empty project name is stored too, so `takeComposeProject` then returns an empty string,
    // not "no value".
    _composeProjects.insert(name, project);
    _notify(notice);
}

std::optional<QString> ExpressRunStatus::takeComposeProject(const QString &name)
{
    const auto found = _composeProjects.constFind(name);
    if (found == _composeProjects.cend())
        return std::nullopt;
    // Copied before the erase, which makes the iterator invalid.
    const QString project = *found;
    _composeProjects.erase(found);
    return project;
}

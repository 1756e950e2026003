#pragma once

#include "services/local_run/port_conflicts.h"
#include "services/local_run/local_run.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class ExpressRun;

// What the run knows of each component now: its state, output, note and step, the port another holds,
// the devices offered and the one chosen, the commit and the compose project it runs, and whether it is
// being launched. The panels read it. Each change notifies, but the run's own steps, which change several
// tables at once, pass `Notice::later` and notify when they are done.
class ExpressRunStatus {
public:
    enum class Notice { now, later };
    static constexpr int keptLines = 200;

    explicit ExpressRunStatus(ExpressRun &run) : _run(run) {}

    // "running", "starting", "failed", "needs_device", "stopped" or "".
    QString state(const QString &name) const { return _states.value(name); }
    QStringList lines(const QString &name) const { return _lines.value(name); }
    std::optional<PortHolder> holder(const QString &name) const;
    QString note(const QString &name) const { return _notes.value(name); }
    QString step(const QString &name) const { return _steps.value(name); }
    std::optional<QList<RunDevice>> devices(const QString &name) const;
    QSet<QString> launching() const { return _launching; }
    QString commit(const QString &name) const { return _commits.value(name); }
    QString composeProjectOf(const QString &name) const { return _composeProjects.value(name); }
    QString chosenDevice(const QString &name) const { return _chosenDevices.value(name); }
    // Whether a component runs or starts.
    bool anyUp() const;
    bool waitsForDevice() const { return !_devices.isEmpty(); }

    // An empty text or no value takes the entry out.
    void setState(const QString &name, const QString &state, Notice notice = Notice::now);
    // The last `keptLines` lines stay.
    void addLine(const QString &name, const QString &line);
    void setHolder(const QString &name, std::optional<PortHolder> holder, Notice notice = Notice::now);
    void setNote(const QString &name, const QString &note, Notice notice = Notice::now);
    void setStep(const QString &name, const QString &step, Notice notice = Notice::now);
    void setDevices(const QString &name, std::optional<QList<RunDevice>> devices, Notice notice = Notice::now);
    void setLaunching(const QString &name, bool launching, Notice notice = Notice::now);
    void setChosenDevice(const QString &name, const QString &device, Notice notice = Notice::now);
    void setCommit(const QString &name, const QString &commit, Notice notice = Notice::now);
    // Kept as given: a later stop takes that stack down.
    void setComposeProject(const QString &name, const QString &project, Notice notice = Notice::now);
    // The stack the component runs in, if one was kept; it is forgotten. No notice.
    std::optional<QString> takeComposeProject(const QString &name);
    // A fresh start: no notice.
    void clearLines(const QString &name) { _lines.remove(name); }
    void clearHolders() { _holders.clear(); }
    void clearNotes() { _notes.clear(); }

private:
    void _notify(Notice notice);

    ExpressRun &_run;
    QHash<QString, QString> _states;
    QHash<QString, QStringList> _lines;
    QHash<QString, PortHolder> _holders;
    QHash<QString, QString> _notes;
    QHash<QString, QString> _steps;
    QHash<QString, QList<RunDevice>> _devices;
    QHash<QString, QString> _commits;
    QHash<QString, QString> _composeProjects;
    QHash<QString, QString> _chosenDevices;
    QSet<QString> _launching;
};

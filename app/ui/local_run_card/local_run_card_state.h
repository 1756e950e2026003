#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/local_run/local_run.h"
#include "services/local_run/run_plan.h"
#include "ui/local_run/process_console_state.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// One row of the run card: a component or platform build of the environment description.
struct LocalRunEntry {
    QString name;
    QString path;
    QString kind;
};

// What the wizard hands back: the plan as the platform stored it and whether to start now.
struct LocalRunWizardResult {
    RunPlan plan;
    bool start = false;
};

// The run card's data and actions for one project folder. Kept per project and folder, so a start
// that outlives a rebuild of the panel (the wizard reloads it) still finishes.
class LocalRunCardState : public Notifier {
    Q_OBJECT
public:
    // The dialogs the actions open; tests put their own in place.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<LocalRunWizardResult>>(LocalRunEntry entry, RunPlan plan, QStringList otherServices)> wizard;
        std::function<QCoro::Task<bool>(QString title, ProcessStarter starter, QString hint)> console;
        std::function<QCoro::Task<bool>(QString title, QString text)> confirm;
        std::function<void(QString address)> open;
    };

    static LocalRunCardState *of(const Project &project, const QString &dir);

    // Takes the panel's latest description; a new description object checks the running flags again.
    void setEnvironment(const Json &environment, std::function<void()> reload);
    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }

    const Project &project() const { return _project; }
    const QString &dir() const { return _dir; }
    QList<LocalRunEntry> entries() const;
    Json saved() const;
    bool isSaved(const QString &name) const;
    // The saved plan, else the one detected from the component's files; until the detection, which reads
    // the folder on a worker, has come back, a command plan without a command.
    RunPlan plan(const LocalRunEntry &entry) const;
    QStringList services() const;
    LocalRun run() const { return LocalRun(_project, _dir); }
    bool running(const QString &name) const { return _running.value(name, false); }
    QString busy() const { return _busy; }
    QString message() const { return _message; }
    QString backendFor(const RunPlan &app) const;

    QCoro::Task<void> status();
    QCoro::Task<void> start(LocalRunEntry entry);
    QCoro::Task<void> stop(LocalRunEntry entry);
    QCoro::Task<void> startAll();
    // "Настроить": the wizard, and a start when the user chose to save and start.
    QCoro::Task<void> configure(LocalRunEntry entry);

    static QStringList kinds();
    static QString kindLabel(const QString &kind);
    static QString summary(const RunPlan &plan);
    // The plan's port, else the port of its address (the scheme's default when it names none), else 0.
    static int portOf(const RunPlan &plan);

private:
    LocalRunCardState(Project project, QString dir);
    QCoro::Task<std::optional<RunPlan>> _wizard(LocalRunEntry entry, bool forStart);
    QCoro::Task<void> _startPlan(LocalRunEntry entry, RunPlan plan);
    QCoro::Task<bool> _confirmed(LocalRunEntry entry, RunPlan plan);
    // Detects, on a worker, the plans of the entries without a saved one, and tells when they changed.
    QCoro::Task<void> _detect();

    Project _project;
    QString _dir;
    Json _environment = Json::object();
    bool _hasEnvironment = false;
    std::function<void()> _reload;
    Dialogs _dialogs;
    QMap<QString, bool> _running;
    QHash<QString, RunPlan> _detected; // by entry (name, path, kind)
    QString _busy;
    QString _message;
};

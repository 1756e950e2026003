#pragma once

#include "core/notifier.h"
#include "models.h"
#include "services/local_run/local_run.h"
#include "services/local_run/run_plan.h"
#include "ui/local_run_card/local_run_card_state.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The run wizard's form of one component's plan: the text of each field, the chosen backend, the
// devices and missing programs found, and the save and suggestion calls.
class LocalRunWizardState : public Notifier {
    Q_OBJECT
public:
    // The editable values, one text field each.
    enum class Field { cwd, composeFile, dockerfile, context, prepare, run, device, port, url, env, backendVar, required };

    LocalRunWizardState(Project project, QString dir, LocalRunEntry entry, RunPlan plan, QStringList otherServices,
                        QObject *parent = nullptr);

    const RunPlan &plan() const { return _plan; }
    const LocalRunEntry &entry() const { return _entry; }
    const QStringList &otherServices() const { return _otherServices; }
    QString text(Field field) const { return _fields.value(field); }
    void setText(Field field, const QString &value);
    QString backend() const { return _backend; }
    void setBackend(const QString &name);
    std::optional<QList<RunDevice>> devices() const { return _devices; }
    std::optional<QStringList> missing() const { return _missing; }
    bool busy() const { return _busy; }
    QString error() const { return _error; }
    std::optional<LocalRunWizardResult> result() const { return _result; }

    void load(const RunPlan &plan);
    RunPlan collect() const;
    void chooseKind(const QString &kind);
    QCoro::Task<void> refresh();
    QCoro::Task<void> save(bool start);
    QCoro::Task<void> askAi();
    QCoro::Task<void> redetect();

    // The install hint of a program, "" for one without.
    static QString installHint(const QString &program);

Q_SIGNALS:
    void finished();

private:
    Project _project;
    QString _dir;
    LocalRunEntry _entry;
    QStringList _otherServices;
    RunPlan _plan;
    QMap<Field, QString> _fields;
    QString _backend;
    std::optional<QList<RunDevice>> _devices;
    std::optional<QStringList> _missing;
    bool _busy = false;
    QString _error;
    std::optional<LocalRunWizardResult> _result;
    int _refreshes = 0;
};

#pragma once

#include "services/express/express_component.h"
#include "services/local_run/local_run.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ExpressRun;

// The final test's part of the run: every component up on the commit under test, and the check that
// they still are. Both fail with ExpressBuildException.
class ExpressRunAcceptance {
public:
    using DevicePicker = std::function<QCoro::Task<std::optional<QString>>(QString name, QList<RunDevice> devices)>;

    explicit ExpressRunAcceptance(ExpressRun &run) : _run(run) {}

    QCoro::Task<void> prepare(QList<ExpressComponent> components, QString commit, DevicePicker picker,
                              std::function<void(QString)> progress);
    QCoro::Task<QMap<QString, QString>> verifyStarted(QList<ExpressComponent> components, QString commit);

private:
    // Why the component does not count as started on the commit; "" when it does.
    QCoro::Task<QString> _problem(ExpressComponent component, QString commit);
    QCoro::Task<void> _restartHook(QList<ExpressComponent> ordered, QSet<QString> restart, QString commit,
                                   std::shared_ptr<QMap<QString, QString>> composeProjects);

    ExpressRun &_run;
};

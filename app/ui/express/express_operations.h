#pragma once

#include "ui/common/icons.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class ExpressScreenState;
class QPushButton;

// The operations the express tab starts: one at a time for the tab, or one per component, each through
// `act`, which marks it busy, records its attempt in the action journal, reloads after it and keeps
// its error or success text. Also the jump from an action row to the step or operation it names.
class ExpressOperations {
public:
    explicit ExpressOperations(ExpressScreenState &tab) : _tab(tab) {}

    // Runs `work` as the operation `key` (for `componentId` only, when given); `done` is shown when it
    // succeeds. A component's operation that is already under way is not started twice.
    QCoro::Task<void> act(QString key, std::function<QCoro::Task<void>()> work, QString componentId = {}, QString done = {});
    // The operation's name in the journal's "Не удалось завершить действие «…»".
    static QString operationName(const QString &key);
    // The step (1…5) an action row belongs to.
    static int stepOfRow(const QString &rowKey);
    // Follows an action row: starts what it names where that is plain, else opens its step.
    void focusAction(const QString &rowKey);

    // The tab's operation under way ("" when none) and the last one's success text.
    const QString &busy() const { return _busy; }
    const QString &success() const { return _success; }
    bool componentBusy(const QString &id) const { return _busyComponents.contains(id); }
    bool anyComponentBusy() const { return !_busyComponents.isEmpty(); }
    QString componentError(const QString &id) const { return _componentErrors.value(id); }
    // For operations that run outside `act`; the caller notifies.
    void setBusy(const QString &key) { _busy = key; }
    void setSuccess(const QString &text) { _success = text; }

    // The busy operation's ring on a button, else its icon.
    void spinnerOr(QPushButton *button, const QString &key, TrelkIcon icon) const;

private:
    ExpressScreenState &_tab;
    QString _busy;
    QString _success;
    QSet<QString> _busyComponents;
    QHash<QString, QString> _componentErrors;
};

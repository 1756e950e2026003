#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class QTimer;

// The platform's AI work running for each watched project: polled every 4 s while something runs and
// every 30 s otherwise; a piece of work that leaves the list posts a wizard notice.
class WizardBusy : public Notifier {
    Q_OBJECT
public:
    static WizardBusy &instance();

    void watch(const QString &projectId, const QString &name);
    void unwatch(const QString &projectId);
    QCoro::Task<void> refresh(QString projectId);

    QList<Json> busyFor(const QString &projectId) const { return _busy.value(projectId); }
    QString labelFor(const QString &projectId) const;
    QString modelLabel(const QString &projectId) const;
    bool watching(const QString &projectId) const { return _names.contains(projectId); }

    static constexpr std::chrono::milliseconds busyPeriod{4000};
    static constexpr std::chrono::milliseconds idlePeriod{30000};
    // The delay of the project's pending poll, or -1 without one.
    int pendingDelayMs(const QString &projectId) const;
    // Tests run the poller on a faster clock.
    void setPeriods(std::chrono::milliseconds busy, std::chrono::milliseconds idle);

private:
    using Notifier::Notifier;
    void cancelTimer(const QString &projectId);

    QHash<QString, QList<Json>> _busy;
    QHash<QString, QString> _names;
    QHash<QString, QPointer<QTimer>> _timers;
    QHash<QString, QHash<QString, QString>> _finish;
    std::chrono::milliseconds _busyPeriod = busyPeriod;
    std::chrono::milliseconds _idlePeriod = idlePeriod;
};

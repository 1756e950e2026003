/*
 * Polls the platform work of each watched project, with one single-shot timer per project. watch()
 * starts the first poll, a refresh() of a project still watched ends by arming the next, and
 * unwatch() drops the name that keeps the cycle going. Successive polls are compared by item key,
 * and a key that has gone gives a notice. A failed poll reuses the last list, so it neither
 * reports work as finished nor stops the polling.
 */
#include "services/projects/wizard_busy.h"

#include "core/detached.h"
#include "core/json.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/notices.h"

#include <QTimer>


WizardBusy &WizardBusy::instance()
{
    static WizardBusy *shared = new WizardBusy;
    return *shared;
}

QString WizardBusy::labelFor(const QString &projectId) const
{
    QStringList labels;
    for (const Json &item : _busy.value(projectId))
        labels << json::text(item, "label");
    return labels.join(QStringLiteral(", "));
}

QString WizardBusy::modelLabel(const QString &projectId) const
{
    for (const Json &item : _busy.value(projectId))
        if (json::text(item, "kind") == QLatin1String("llm"))
            return json::text(item, "label");
    return {};
}

int WizardBusy::pendingDelayMs(const QString &projectId) const
{
    const QPointer<QTimer> timer = _timers.value(projectId);
    // The full interval the poll was armed with, not the time left.
    return timer ? timer->interval() : -1;
}

void WizardBusy::setPeriods(std::chrono::milliseconds busy, std::chrono::milliseconds idle)
{
    _busyPeriod = busy;
    _idlePeriod = idle;
}

void WizardBusy::cancelTimer(const QString &projectId)
{
    // Deleted later, because refresh() can get here from this timer's own timeout signal.
    if (QPointer<QTimer> timer = _timers.take(projectId))
        timer->deleteLater();
}

void WizardBusy::watch(const QString &projectId, const QString &name)
{
    _names.insert(projectId, name);
    // With a timer pending only the name changes; the next poll comes from that timer.
    if (!_timers.value(projectId))
        runDetached(refresh(projectId), "busy poll");
}

void WizardBusy::unwatch(const QString &projectId)
{
    cancelTimer(projectId);
    _busy.remove(projectId);
    _finish.remove(projectId);
    _names.remove(projectId);
    notifyChanged();
}

QCoro::Task<void> WizardBusy::refresh(QString projectId)
{
    cancelTimer(projectId);
    if (!_names.contains(projectId))
        co_return;
    QList<Json> items;
    try {
        items = co_await TrelkApi::projectBusy(projectId);
    } catch (...) {
        logSwallowed("busy poll");
        items = busyFor(projectId);
    }
    // The project may have been unwatched during the await, and storing now would bring its state
    // back.
    if (!_names.contains(projectId))
        co_return;
    QHash<QString, QString> finish;
    for (const Json &item : std::as_const(items)) {
        const Json *done = json::field(item, "done");
        // The notice text is saved while the item is still listed, since the item itself is gone
        // once it finishes.
        finish.insert(json::text(item, "key"), done && !done->is_null() ? json::text(item, "done") : json::text(item, "label"));
    }
    // If the last poll had keys a and b and this one has only b, the text saved for a is posted.
    // The first poll has nothing to compare with and posts nothing.
    const QHash<QString, QString> previous = _finish.value(projectId);
    for (auto it = previous.cbegin(); it != previous.cend(); ++it)
        if (!finish.contains(it.key()) && !it.value().isEmpty())
            Notices::instance().post(projectId, _names.value(projectId), NoticeKind::wizard, it.value());
    _finish.insert(projectId, finish);
    _busy.insert(projectId, items);
    notifyChanged();

    // Another refresh may have armed a timer during the await, and two timers would double the
    // polling.
    cancelTimer(projectId);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(items.isEmpty() ? _idlePeriod : _busyPeriod);
    connect(timer, &QTimer::timeout, this, [this, projectId] { runDetached(refresh(projectId), "busy poll"); });
    _timers.insert(projectId, timer);
    timer->start();
}

// What runs now in the wizard's project, from the running jobs and the preparation.
#include "ui/wizard/wizard_work.h"

#include "core/json.h"
#include "services/projects/wizard_busy.h"
#include "ui/wizard/wizard_screen_state.h"

void WizardWork::watch()
{
    // The starting keys are taken before listening, so the first change is compared with the jobs
    // already running and not with an empty string.
    _busyKeys = joinedBusyKeys();
    if (WizardBusy *busy = _state._services.busy)
        QObject::connect(busy, &Notifier::changed, &_state, [this] { _onBusy(); });
}

void WizardWork::unwatch()
{
    // Drops every connection from the busy source to the state, whichever signal or slot it uses.
    if (WizardBusy *busy = _state._services.busy)
        QObject::disconnect(busy, nullptr, &_state, nullptr);
}

QString WizardWork::joinedBusyKeys() const
{
    QStringList keys;
    if (WizardBusy *busy = _state._services.busy)
        for (const Json &job : busy->busyFor(_state.project().id))
            keys << json::asText(json::field(job, "key"));
    // Order counts: jobs "a" and "b" give "a,b", and the same jobs listed the other way round
    // compare as a change.
    return keys.join(QLatin1Char(','));
}

void WizardWork::_onBusy()
{
    // Sent on every change, even when the keys are the same, because a job's label can change
    // while its key does not. The reload below needs a different key string.
    Q_EMIT _state.busyJobsChanged();
    const QString keys = joinedBusyKeys();
    if (keys == _busyKeys)
        return;
    _busyKeys = keys;
    _state.scheduleLoad();
}

QStringList WizardWork::_workingAt(const QString &stageNumber) const
{
    const std::optional<Json> &prepRun = _state.prep().prepRun();
    const bool prepRunning = _state.prep().running();
    // The run is dereferenced only while the preparation is running.
    const QString progress =
        prepRunning ? json::asText(json::field(json::object(*prepRun, "summary"), "progress")) : QString();
    const QString prepText = progress.isEmpty() ? QStringLiteral("идёт подготовка к разработке")
                                                : QStringLiteral("подготовка: ") + progress;
    QStringList texts;
    bool prepSeen = false;
    if (WizardBusy *busy = _state._services.busy)
        for (const Json &job : busy->busyFor(_state.project().id)) {
            if (json::asText(json::field(job, "stage")) != stageNumber)
                continue;
            if (json::string(job, "kind") == QLatin1String("prep")) {
                // With progress "3/7" a preparation job reads "подготовка: 3/7"; without progress
                // its own label is used.
                texts << (progress.isEmpty() ? json::asText(json::field(job, "label")) : prepText);
                prepSeen = true;
            } else {
                texts << json::asText(json::field(job, "label"));
            }
        }
    // A running preparation that no job reported for this stage is shown at the first stage
    // holding the "prep" block, and only if that stage has the requested number.
    if (prepRunning && !prepSeen) {
        for (const Json &phase : _state.stages()._phases())
            if (WizardStages::blocksOf(phase).contains(QStringLiteral("prep"))) {
                if (json::asText(json::field(phase, "stage")) == stageNumber)
                    texts << prepText;
                break;
            }
    }
    return texts;
}

// The wizard's ways onwards: what runs now per stage, following the platform's hint, moving to the next
// stage and creating the repository early.
#include "ui/wizard/wizard_screen_state.h"

#include "services/platform_client/trelk_api.h"
#include "services/projects/wizard_busy.h"

// Collects the texts of the work running at one stage. The busy jobs come first; a running
// preparation missing from them for this stage is then added from `_prepRun`, so it shows even
// without a job.
QStringList WizardScreenState::_workingAt(const QString &stageNumber) const
{
    const bool prepRunning = _prepRun && json::string(*_prepRun, "state") == QLatin1String("running");
    const QString progress =
        prepRunning ? json::asText(json::field(json::object(*_prepRun, "summary"), "progress")) : QString();
    // Progress `3/5` gives «подготовка: 3/5»; without progress the general text is used.
    const QString prepText = progress.isEmpty() ? QStringLiteral("идёт подготовка к разработке")
                                                : QStringLiteral("подготовка: ") + progress;
    QStringList texts;
    bool prepSeen = false;
    if (_services.busy)
        for (const Json &job : _services.busy->busyFor(_project.id)) {
            if (json::asText(json::field(job, "stage")) != stageNumber)
                continue;
            if (json::string(job, "kind") == QLatin1String("prep")) {
                texts << (progress.isEmpty() ? json::asText(json::field(job, "label")) : prepText);
                // Set only for a preparation job at this stage, as other stages are skipped above.
                // It keeps the fallback below from listing the same preparation twice.
                prepSeen = true;
            } else {
                texts << json::asText(json::field(job, "label"));
            }
        }
    if (prepRunning && !prepSeen) {
        for (const Json &phase : _phases())
            if (blocksOf(phase).contains(QStringLiteral("prep"))) {
                // The first phase with a `prep` block decides where the preparation belongs. The
                // search ends there whether or not its stage matches.
                if (json::asText(json::field(phase, "stage")) == stageNumber)
                    texts << prepText;
                break;
            }
    }
    return texts;
}

QCoro::Task<void> WizardScreenState::_advance()
{
    const QPointer<WizardScreenState> self(this);
    if (_dialogs.stageInfo) {
        auto asking = _dialogs.stageInfo();
        co_await std::move(asking);
        // Only deletion stops the method here; a disposed state still reports the stage change
        // below.
        if (!self)
            co_return;
    }
    if (_navigation.onStageChanged)
        _navigation.onStageChanged();
    // Checked again because the callback runs outside code that may close this tab.
    if (!alive(self))
        co_return;
    // The old selection is dropped before the load, so the new snapshot is not shown with a choice
    // made for the previous stage.
    _selected.clear();
    notifyChanged();
    auto loading = load();
    co_await std::move(loading);
}

// Reads the hint's target in a fixed order: app, advance, change request, route, phase. The first
// that applies wins, so their order matters when a target carries several.
QCoro::Task<void> WizardScreenState::_followHint()
{
    const QPointer<WizardScreenState> self(this);
    const Json hint = _wizard ? json::object(*_wizard, "hint") : Json::object();
    // A copy, so the pointers taken into it below stay valid if a reload replaces the snapshot
    // during the question.
    const Json target = json::object(hint, "target");
    if (target.empty())
        co_return;
    const Json *advance = json::field(target, "advance");
    const bool advances = advance && advance->is_number();
    // An advance skips this question because `_advance` has its own `stageInfo` dialog. Only the
    // presence of a number counts; its value is not used.
    if (!advances) {
        const QString confirm = json::asText(json::field(hint, "confirm"));
        auto asking = _confirm(confirm.isEmpty() ? QStringLiteral("Перейти?") : confirm, json::asText(json::field(hint, "text")),
                               QStringLiteral("Перейти"));
        const bool yes = co_await std::move(asking);
        if (!alive(self) || !yes)
            co_return;
    }
    const QString route = json::asText(json::field(target, "route"));
    const QString app = json::asText(json::field(target, "app"));
    const Json *phase = json::field(target, "phase");
    if (app == QLatin1String("coding")) {
        if (_navigation.openCoding)
            _navigation.openCoding(false);
        co_return;
    }
    // Unlike `coding` and `mockup`, which end here even without a callback, `local` without one
    // falls through to the targets below.
    if (app == QLatin1String("local") && _navigation.openLocal) {
        _navigation.openLocal();
        co_return;
    }
    if (app == QLatin1String("mockup")) {
        if (_navigation.openMockup)
            _navigation.openMockup(json::asText(json::field(hint, "component")));
        co_return;
    }
    if (advances) {
        auto advancing = _advance();
        co_await std::move(advancing);
        co_return;
    }
    const QString change = json::asText(json::field(hint, "change"));
    // Both the action and an id are needed; a `changes` hint without an id goes on to the route or
    // phase.
    if (json::string(hint, "action") == QLatin1String("changes") && !change.isEmpty()) {
        // The stage is selected before the signal, so it is already chosen when the dialog is
        // asked for.
        if (phase)
            _select(json::textForm(*phase));
        // The change dialog lands with the changes block; until then the stage is where it is shown.
        Q_EMIT changeRequested(Json{{"id", change.toStdString()}});
        co_return;
    }
    if (route == QLatin1String("interview")) {
        if (_navigation.openInterview)
            _navigation.openInterview();
    } else if (route == QLatin1String("tasks")) {
        if (_navigation.openTasks)
            _navigation.openTasks();
    } else if (phase) {
        // Used only when no known route matched; phase 3 is selected as the text `3`.
        _select(json::textForm(*phase));
    }
}

QCoro::Task<void> WizardScreenState::_createRepo()
{
    const QString id = _project.id;
    // The id is copied into the lambda, so the request does not depend on this object.
    auto acting = _act(QStringLiteral("repo"), [id]() -> QCoro::Task<void> { return TrelkApi::createRepo(id); },
                       QStringLiteral("Репозиторий создан — синхронизируйте папку с кодом во вкладке «Файлы»"));
    co_await std::move(acting);
}

// The wizard's preparation block: its run, its poll and the questions to the developer.
#include "ui/wizard/wizard_prep.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/platform_client/trelk_api.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QPointer>
#include <QScopeGuard>
#include <QStringList>

WizardPrep::WizardPrep(WizardScreenState &state) : _state(state)
{
    _prepTimer = new Poller(WizardScreenState::pollPeriod, [this] {
        if (!_prepTicking)
            runDetached(prepTick(), "wizard preparation poll");
    }, &state);
}

bool WizardPrep::running() const { return _prepRun && json::string(*_prepRun, "state") == QLatin1String("running"); }

bool WizardPrep::prepPolling() const { return _prepTimer->active(); }

void WizardPrep::_watchPrep()
{
    if (_state._disposed || !running()) {
        _prepTimer->stop();
        return;
    }
    if (!_prepTimer->active())
        _prepTimer->start();
}

QCoro::Task<void> WizardPrep::prepTick()
{
    const QPointer<WizardScreenState> self(&_state);
    // Cleared on every way out of the tick.
    _prepTicking = true;
    const auto ticked = qScopeGuard([this, self] {
        if (self)
            _prepTicking = false;
    });
    const quint64 ticket = _state._ticket();
    try {
        auto fetching = TrelkApi::prepRuns(_state.project().id);
        const QList<Json> runs = co_await std::move(fetching);
        if (!_state.alive(self))
            co_return;
        if (_state.fresh("prepRun", ticket)) {
            _prepRun = runs.isEmpty() ? std::nullopt : std::optional<Json>(runs.first());
            _state.notifyChanged();
        }
        if (!running()) {
            _watchPrep();
            auto loading = _state.load();
            co_await std::move(loading);
        }
    } catch (...) {
        // A failed tick waits for the next one.
        logSwallowed("wizard preparation poll");
    }
}

void WizardPrep::onPrepProgress(const Json &event)
{
    const QString runId = json::asText(json::field(event, "run_id"));
    if (!_prepRun || runId.isEmpty() || json::asText(json::field(*_prepRun, "id")) != runId)
        return;
    Json run = *_prepRun;
    const Json *summary = json::field(run, "summary");
    Json progress = summary && summary->is_object() ? *summary : Json::object();
    progress["progress"] = event.value("progress", Json());
    run["stage"] = event.value("stage", Json());
    run["summary"] = std::move(progress);
    _prepRun = std::move(run);
    _state.notifyChanged();
}

QString WizardPrep::_runLine(const Json &run)
{
    const QString state = json::asText(json::field(run, "state"));
    const Json summary = json::object(run, "summary");
    QString label;
    if (state == QLatin1String("ok"))
        label = QStringLiteral("готово");
    else if (state == QLatin1String("completed_with_blockers"))
        label = QStringLiteral("готово, есть замечания");
    else if (state == QLatin1String("waiting_for_user"))
        label = QStringLiteral("ждёт ответа на вопросы");
    else if (state == QLatin1String("noop"))
        label = QStringLiteral("документы не менялись — подготовка не нужна");
    else if (state == QLatin1String("failed")) {
        label = QStringLiteral("не прошла");
        if (const QString error = json::asText(json::field(summary, "error")); !error.isEmpty())
            label += QStringLiteral(": ") + error;
        return label;
    } else
        label = state;
    QStringList parts;
    const auto part = [&summary, &parts](const char *key, const QString &name) {
        const Json *value = json::field(summary, key);
        if (value && !value->is_null())
            parts << name + QLatin1Char(' ') + json::textForm(*value);
    };
    part("requirements", QStringLiteral("требований"));
    part("epics", QStringLiteral("эпиков"));
    part("tasks", QStringLiteral("задач"));
    if (json::number(summary, "from_memory") > 0)
        parts << QStringLiteral("из памяти %1, модели %2")
                     .arg(json::textForm(summary.value("from_memory", Json(0))), json::textForm(summary.value("asked_model", Json(0))));
    return parts.isEmpty() ? label : label + QStringLiteral(" · ") + parts.join(QStringLiteral(" · "));
}

QCoro::Task<void> WizardPrep::_startPrep()
{
    const QString project = _state.project().id;
    auto acting = _state._act(QStringLiteral("prep"), [project]() -> QCoro::Task<void> {
        auto starting = TrelkApi::startPrep(project);
        co_await std::move(starting);
    }, QStringLiteral("Подготовка запущена: разбор документов и план эпиков"));
    co_await std::move(acting);
}

QCoro::Task<void> WizardPrep::_answerPrep(QString questionId, QString option, QString answer)
{
    const QString project = _state.project().id;
    const QString question = questionId;
    const QString chosen = option;
    const QString own = answer;
    auto acting = _state._act(QStringLiteral("prep-q"), [project, question, chosen, own]() -> QCoro::Task<void> {
        auto answering = TrelkApi::answerPrep(project, question, own, chosen);
        co_await std::move(answering);
    }, QStringLiteral("Ответ принят — подготовка продолжит с ним"));
    co_await std::move(acting);
}

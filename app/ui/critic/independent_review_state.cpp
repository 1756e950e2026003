/*
 * Keeps the data behind the critic's review panel and the project's review-mode control, and
 * answers what the views ask of it: texts, and whether the acceptance buttons are shown. Loads and
 * acceptances are coroutines that raise a flag, notify, await the service or a dialog, then store
 * a result or an error text and notify again, so a view redraws from the getters alone. Either
 * object may be destroyed during an await, so each coroutine holds a QPointer to itself and checks
 * it before touching members again.
 */
#include "ui/critic/independent_review_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/code_review_api.h"

#include <QPointer>

const QHash<QString, QString> &codeReviewLabels()
{
    // Built once, on the first call. A QHash keeps no order, so the order in which modes are
    // offered comes from CodeReviewPolicyState::modes().
    static const QHash<QString, QString> labels{
        {QStringLiteral("off"), QStringLiteral("Выкл.")},
        {QStringLiteral("advisory"), QStringLiteral("Рекомендации")},
        {QStringLiteral("required"), QStringLiteral("Обязательная проверка")},
        {QStringLiteral("running"), QStringLiteral("Проверяется")},
        {QStringLiteral("pass"), QStringLiteral("Критик не нашёл препятствий")},
        {QStringLiteral("changes_requested"), QStringLiteral("Нужна доработка")},
        {QStringLiteral("not_verified"), QStringLiteral("Не проверено")},
        {QStringLiteral("stale"), QStringLiteral("Результат устарел")},
        {QStringLiteral("cancelled"), QStringLiteral("Проверка отменена")},
    };
    return labels;
}

QString codeReviewLabel(const QString &key) { return codeReviewLabels().value(key, key); }

// _run is copied from _inputs.run, not from the moved-from parameter; this works because the class
// declares _inputs before _run, and members are initialised in that order.
IndependentReviewPanelState::IndependentReviewPanelState(Inputs inputs, Dialogs dialogs, QObject *parent)
    : Notifier(parent), _inputs(std::move(inputs)), _dialogs(std::move(dialogs)), _run(_inputs.run)
{
}

void IndependentReviewPanelState::start()
{
    if (!_inputs.run)
        runDetached(_load(), "independent review load");
}

void IndependentReviewPanelState::rebuilt(std::optional<Json> run)
{
    if (!run)
        return;
    // Both copies are updated: _run is what the getters show, and _inputs.run is what start()
    // tests, so a later start() doesn't load over a run the host gave.
    _inputs.run = run;
    _run = std::move(run);
    notifyChanged();
}

QCoro::Task<void> IndependentReviewPanelState::_load()
{
    // A second call during a load returns at once, so one request at a time can write _run.
    if (_busy)
        co_return;
    const QPointer<IndependentReviewPanelState> self(this);
    _busy = true;
    _error.clear();
    notifyChanged();
    try {
        auto asking = CodeReviewApi::latestCodeReview(_inputs.projectId, _inputs.target, _inputs.subject);
        const Json reply = co_await std::move(asking);
        if (!self)
            co_return;
        // A reply whose run is absent or isn't an object, such as null, clears _run, and
        // subtitle() then says there was no review yet. A failed request skips this line, so the
        // earlier run stays on show beside the error.
        const Json *run = json::field(reply, "run");
        _run = run && run->is_object() ? std::optional<Json>(*run) : std::nullopt;
    } catch (...) {
        if (!self)
            co_return;
        _error = shownFailureText(std::current_exception());
    }
    _busy = false;
    notifyChanged();
}

// Asks for the manual-check note, then, for an override, for the reason, and only then calls
// onAccept. Without a run, a handler or the acceptance dialog, or while another acceptance is
// open, it does nothing.
QCoro::Task<void> IndependentReviewPanelState::_accept(bool override)
{
    if (!_run || !_inputs.onAccept || !_dialogs.acceptance || _accepting)
        co_return;
    const QPointer<IndependentReviewPanelState> self(this);
    // A copy, because rebuilt() or a finished load can replace _run while the dialogs are open;
    // onAccept gets the run that was current when the acceptance began.
    const Json run = *_run;
    _accepting = true;
    notifyChanged();
    // The flag goes on every way out.
    const auto done = [self] {
        if (!self)
            return;
        self->_accepting = false;
        self->notifyChanged();
    };
    try {
        auto asking = _dialogs.acceptance();
        const std::optional<QString> note = co_await std::move(asking);
        // Cancelling either question ends the acceptance without an error. done() tests self
        // again, so it can be called here even when the state is gone.
        if (!self || !note) {
            done();
            co_return;
        }
        QString reason;
        if (override) {
            if (!_dialogs.overrideReason) {
                done();
                co_return;
            }
            auto reasoning = _dialogs.overrideReason();
            const std::optional<QString> given = co_await std::move(reasoning);
            if (!self || !given) {
                done();
                co_return;
            }
            reason = *given;
        }
        auto accepting = _inputs.onAccept(run, *note, reason);
        co_await std::move(accepting);
    } catch (...) {
        if (self)
            _error = shownFailureText(std::current_exception());
    }
    done();
}

// Without a run this is an empty object, so callers can look up keys without a check of their own.
Json IndependentReviewPanelState::resultOf() const { return _run ? json::object(*_run, "result") : Json::object(); }

QString IndependentReviewPanelState::title() const { return QStringLiteral("Независимый критик · ") + codeReviewLabel(_inputs.mode); }

QString IndependentReviewPanelState::subtitle() const
{
    if (!_run)
        return QStringLiteral("Проверки ещё не было");
    QString text = codeReviewLabel(json::text(*_run, "state"));
    // The commit is shortened to 8 characters: "a1b2c3d4e5f6" adds " · a1b2c3d4". A value shorter
    // than 8 is left out.
    const QString head = json::text(*_run, "head_sha");
    if (head.size() >= 8)
        text += QStringLiteral(" · ") + head.left(8);
    return text;
}

bool IndependentReviewPanelState::manualAcceptShown() const
{
    return _inputs.mode == QLatin1String("required") && _run && json::text(*_run, "state") == QLatin1String("pass") && _inputs.onAccept;
}

// An override is offered only when the critic's verdict is the sole obstacle: the run asked for
// changes or wasn't verified, yet its executable checks all succeeded.
bool IndependentReviewPanelState::overrideShown() const
{
    if (_inputs.mode != QLatin1String("required") || !_inputs.canOverride || !_run || !_inputs.onAccept)
        return false;
    const QString state = json::text(*_run, "state");
    if (state != QLatin1String("changes_requested") && state != QLatin1String("not_verified"))
        return false;
    const Json checks = json::array(resultOf(), "checks");
    // The loop below would accept an empty list, so a run without checks is turned down here.
    if (checks.empty())
        return false;
    for (const Json &check : checks) {
        // The exit code must be a number equal to 0. Codes 0 and 0 pass; 0 and 1 don't, nor does a
        // check with no code or with the string "0".
        const Json *code = check.is_object() ? json::field(check, "exit_code") : nullptr;
        if (!code || !code->is_number() || code->get<double>() != 0)
            return false;
    }
    return true;
}

CodeReviewPolicyState::CodeReviewPolicyState(QString projectId, bool canChange, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _canChange(canChange)
{
}

QStringList CodeReviewPolicyState::modes() { return {QStringLiteral("off"), QStringLiteral("advisory"), QStringLiteral("required")}; }

QCoro::Task<void> CodeReviewPolicyState::_load(std::optional<QString> mode)
{
    const QPointer<CodeReviewPolicyState> self(this);
    _busy = true;
    _error.clear();
    notifyChanged();
    try {
        if (mode) {
            auto sending = CodeReviewApi::setCodeReviewMode(_projectId, *mode);
            co_await std::move(sending);
            if (!self)
                co_return;
        }
        // The policy is read back even after a change, so _mode holds what the service reports and
        // not what was requested. If either call throws, _mode and _legacy keep their previous
        // values.
        auto reading = CodeReviewApi::codeReviewPolicy(_projectId);
        const Json policy = co_await std::move(reading);
        if (!self)
            co_return;
        const Json *legacy = json::field(policy, "legacy");
        _legacy = legacy && legacy->is_boolean() && legacy->get<bool>();
        _mode = json::text(policy, "mode", QStringLiteral("off"));
    } catch (...) {
        if (!self)
            co_return;
        _error = shownFailureText(std::current_exception());
    }
    _busy = false;
    notifyChanged();
}

QString CodeReviewPolicyState::description() const
{
    // Before the first successful read there is no mode; that case and unknown modes fall through
    // to the text for "off".
    const QString mode = _mode.value_or(QString());
    if (mode == QLatin1String("advisory"))
        return QStringLiteral("Codex оставляет замечания. Они не мешают принять эпик или отметить выпуск.");
    if (mode == QLatin1String("required"))
        return QStringLiteral("Для приёмки нужны результат критика и проверки того же коммита. Эпик подтверждает разработчик, выпуск по-прежнему "
                              "проходит финальный сценарий.");
    return QStringLiteral("Независимый Codex не запускается. Текущие правила приёмки не меняются.");
}

/*
 * Keeps the text of the customer's change request and turns the user's steps into WizardApi calls.
 * Typing, dictation and a successful filing all write the same `_text`; the last two also emit
 * textReplaced so that the field can follow. Filing, retrying and the choice made in the dialog
 * run through the wizard's `_act` under the key "change", while loading a change for the dialog
 * runs outside it. Each coroutine copies the ids and text it needs before it first suspends, and
 * those that touch this object afterwards test a QPointer to it first.
 */
#include "ui/wizard/wizard_changes_state.h"

#include "core/app_error.h"
#include "services/platform_client/wizard_api.h"
#include "ui/wizard/wizard_screen_state.h"

WizardChangesState::WizardChangesState(WizardScreenState &wizard, ChangeDialog dialog, QObject *parent)
    : Notifier(parent), _wizard(wizard), _dialog(std::move(dialog))
{
}

// An equal text stops here without a notification. textReplaced is emitted after `_text` is set,
// so a view that hands the same text back causes no second round.
void WizardChangesState::setChangeText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    notifyChanged();
}

void WizardChangesState::dictated(const QString &text)
{
    // Typed "a " and dictated "b" give "a", a line break and "b"; a field of blanks gives just
    // "b".
    const QString typed = _text.trimmed();
    _text = typed.isEmpty() ? text : typed + QLatin1Char('\n') + text;
    Q_EMIT textReplaced(_text);
    notifyChanged();
}

// Looks at the wizard's whole busy key, so an action on something other than changes bars filing
// too.
bool WizardChangesState::mayFile() const { return _wizard.busy().isEmpty(); }

QCoro::Task<void> WizardChangesState::_submitChange()
{
    const QPointer<WizardChangesState> self(this);
    const QString text = _text.trimmed();
    if (text.isEmpty() || !mayFile())
        co_return;
    const QString projectId = _wizard.project().id;
    auto acting = _wizard._act(QStringLiteral("change"), [self, projectId, text]() -> QCoro::Task<void> {
        // The values go in as parameters because a coroutine copies its parameters into its frame,
        // while captures stay in the closure and are gone once that is destroyed.
        return [](QPointer<WizardChangesState> changes, QString project, QString request) -> QCoro::Task<void> {
            auto creating = WizardApi::createChange(project, request);
            const Json created = co_await std::move(creating);
            if (!changes)
                co_return;
            // Runs only after the server has answered: if createChange throws, the request stays
            // in the field for another try.
            changes->_text.clear();
            Q_EMIT changes->textReplaced(QString());
            // The number is known only from the reply, so the message is shown here and not passed
            // to `_act`.
            changes->_wizard._snack(QStringLiteral("Правка №%1 заведена — агент разбирает её по документам")
                                        .arg(json::asText(json::field(created, "number"))));
        }(self, projectId, text);
    });
    co_await std::move(acting);
}

QCoro::Task<void> WizardChangesState::_retryChange(Json change)
{
    const QString projectId = _wizard.project().id;
    const QString id = json::asText(json::field(change, "id"));
    const QString number = json::asText(json::field(change, "number"));
    auto acting = _wizard._act(QStringLiteral("change"), [projectId, id]() -> QCoro::Task<void> {
        return [](QString project, QString change) -> QCoro::Task<void> {
            auto retrying = WizardApi::retryChange(project, change);
            co_await std::move(retrying);
        }(projectId, id);
    }, QStringLiteral("Правка №%1 снова у агента — разбор займёт минуту").arg(number));
    co_await std::move(acting);
}

QCoro::Task<void> WizardChangesState::_openChange(Json change)
{
    const QPointer<WizardChangesState> self(this);
    const QString projectId = _wizard.project().id;
    const QString id = json::asText(json::field(change, "id"));
    Json full;
    // This request is not under `_act`, so its failure has to be caught and shown here.
    try {
        auto fetching = WizardApi::change(projectId, id);
        full = co_await std::move(fetching);
    } catch (...) {
        if (self)
            _wizard._snack(failureText());
        co_return;
    }
    if (!self || !_dialog)
        co_return;
    const QString state = json::string(full, "state");
    // In any state but "proposed" or "failed", or without the "documents" right, the dialog is for
    // reading only, and whatever it returns is dropped below.
    const bool canDecide = _wizard._allowed(QStringLiteral("documents"))
                           && (state == QLatin1String("proposed") || state == QLatin1String("failed"));
    auto showing = _dialog(full, canDecide);
    const Json result = co_await std::move(showing);
    if (!self || result.is_null() || !canDecide)
        co_return;
    // The loaded change may lack an id; the one it was opened by then serves.
    const QString fullId = json::asText(json::field(full, "id")).isEmpty() ? id : json::asText(json::field(full, "id"));
    std::function<QCoro::Task<Json>()> call;
    QString okText;
    if (result.is_object() && json::field(result, "decide")) {
        const Json decisions = json::object(result, "decide");
        call = [projectId, fullId, decisions] { return WizardApi::decideChangeAudit(projectId, fullId, decisions); };
        okText = QStringLiteral("Решения приняты — агент переписывает разбор правки по ним");
    } else if (result == Json("audit")) {
        call = [projectId, fullId] { return WizardApi::changeTechAudit(projectId, fullId); };
        okText = QStringLiteral("Технический аудит правки запущен — итог появится в окне правки");
    } else if (result == Json("retry")) {
        // `_retryChange` starts its own `_act`, hence the return. It gets the loaded change
        // because its message needs the number, which the wizard's hint does not carry.
        auto retrying = _retryChange(full);
        co_await std::move(retrying);
        co_return;
    } else if (result == Json("apply")) {
        call = [projectId, fullId] { return WizardApi::applyChange(projectId, fullId); };
        okText = QStringLiteral("Правка принята — документы получили новые версии");
    } else if (result == Json("reject")) {
        call = [projectId, fullId] { return WizardApi::rejectChange(projectId, fullId); };
        okText = QStringLiteral("Правка отклонена");
    } else {
        co_return;
    }
    // One action serves the four remaining choices: the branches above only picked the call and
    // its message, and an unknown answer has already returned.
    auto acting = _wizard._act(QStringLiteral("change"), [call]() -> QCoro::Task<void> {
        return [](std::function<QCoro::Task<Json>()> request) -> QCoro::Task<void> {
            auto sending = request();
            co_await std::move(sending);
        }(call);
    }, okText);
    co_await std::move(acting);
}

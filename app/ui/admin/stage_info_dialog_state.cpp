/*
 * Holds the gates reply for one project and works out from it the current stage, the next one and
 * what that one lacks. _load stores either the reply or an error text and signals the change; the
 * getters compute their answers from the stored reply on every call, so there are no derived
 * values to keep in step. _advance asks the server for the next stage but does not alter the
 * stored reply. Both coroutines check after their wait that the object still exists and has not
 * been disposed.
 */
#include "ui/admin/stage_info_dialog_state.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

#include <cmath>

namespace {

// A number taken as an integer; nothing for another kind of value.
std::optional<int> gateStageOf(const Json &object)
{
    // Both 3 and 3.0 give 3, and 3.7 is cut to 3. The text "3" gives nothing, and such a gate then
    // matches no stage.
    const Json *value = json::field(object, "stage");
    if (!value || !value->is_number())
        return std::nullopt;
    return int(std::trunc(value->get<double>()));
}

QString requirementLabel(const Json &requirement)
{
    const QString label = json::string(requirement, "label");
    return label.isEmpty() ? json::string(requirement, "artifact_type") : label;
}

} // namespace

StageInfoDialogState::StageInfoDialogState(Project project, QObject *parent) : Notifier(parent), _project(std::move(project)) {}

// Only sets a flag: a request under way is not cancelled, its result is dropped when it arrives.
void StageInfoDialogState::dispose() { _disposed = true; }

// Empty until the reply is in. Entries that are not objects are left out, so callers can look up
// fields without checking again.
QList<Json> StageInfoDialogState::_gates() const
{
    QList<Json> gates;
    if (!_data)
        return gates;
    for (const Json &gate : json::array(*_data, "gates"))
        if (gate.is_object())
            gates << gate;
    return gates;
}

QList<Json> StageInfoDialogState::_requirements(const Json &gate, const char *key)
{
    QList<Json> found;
    for (const Json &entry : json::array(gate, key))
        if (entry.is_object())
            found << entry;
    return found;
}

// The stage in the reply wins over the one in the project the dialog was opened with. The
// project's own is used before the reply, after a failed load, or when the reply has no numeric
// stage.
int StageInfoDialogState::currentStage() const
{
    const std::optional<int> stage = _data ? gateStageOf(*_data) : std::nullopt;
    return stage.value_or(_project.stage);
}

// Starts with the project's phase label, so the title is usable before the reply. A gate with the
// current number replaces the name even if its own is empty, and then only the number is shown.
QString StageInfoDialogState::title() const
{
    const int stage = currentStage();
    QString name = _project.phaseLabel;
    for (const Json &gate : _gates())
        if (gateStageOf(gate) == stage) {
            name = json::string(gate, "name");
            break;
        }
    QString title = QStringLiteral("Этап ") + QString::number(stage);
    if (!name.isEmpty())
        title += QStringLiteral(" · ") + name;
    return title;
}

// Looks for the number, not the next place in the list. At stage 4 only a gate numbered 5 will do;
// with gates 4 and 6 there is no next stage.
std::optional<Json> StageInfoDialogState::_next() const
{
    const int next = currentStage() + 1;
    for (const Json &gate : _gates())
        if (gateStageOf(gate) == next)
            return gate;
    return std::nullopt;
}

bool StageInfoDialogState::ready() const
{
    const std::optional<Json> next = _next();
    return next && _requirements(*next, "missing").isEmpty();
}

QString StageInfoDialogState::statusLabel(const QString &status)
{
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("draft"), QStringLiteral("черновик")},
        {QStringLiteral("pending_review"), QStringLiteral("на проверке")},
        {QStringLiteral("approved"), QStringLiteral("утверждён")},
        {QStringLiteral("pending_signature"), QStringLiteral("на подписи")},
        {QStringLiteral("signed"), QStringLiteral("подписан")},
        {QStringLiteral("rejected"), QStringLiteral("отклонён")},
    };
    for (const auto &[key, label] : labels)
        if (key == status)
            return label;
    return status;
}

QList<StageInfoDialogState::Requirement> StageInfoDialogState::missing() const
{
    QList<Requirement> shown;
    const std::optional<Json> next = _next();
    if (!next)
        return shown;
    for (const Json &requirement : _requirements(*next, "missing")) {
        const QString type = json::string(requirement, "artifact_type");
        QString note;
        // The status note is left out for an invoice and for a requirement without a type, where
        // only the label is shown. For a required "approved" and a current "draft" it reads " —
        // нужен статус «утверждён», сейчас «черновик»".
        if (!type.isEmpty() && type != QLatin1String("invoice")) {
            const QString current = json::string(requirement, "current_status");
            note = QStringLiteral(" — нужен статус «") + statusLabel(json::string(requirement, "required_status")) + QStringLiteral("»")
                 + (current.isEmpty() ? QStringLiteral(", документа ещё нет")
                                      : QStringLiteral(", сейчас «") + statusLabel(current) + QStringLiteral("»"));
        }
        shown << Requirement{requirementLabel(requirement), note};
    }
    return shown;
}

QStringList StageInfoDialogState::skipped() const
{
    QStringList shown;
    const std::optional<Json> next = _next();
    // Skipped requirements are given only once nothing is missing; until then the list is empty
    // even if the gate has some.
    if (!next || !ready())
        return shown;
    for (const Json &requirement : _requirements(*next, "skipped"))
        shown << requirementLabel(requirement);
    return shown;
}

QCoro::Task<void> StageInfoDialogState::_load()
{
    const QPointer<StageInfoDialogState> self(this);
    const QString id = _project.id;
    try {
        auto reading = TrelkApi::gates(id);
        const Json reply = co_await std::move(reading);
        // `self` comes first: if the object is gone, reading _disposed would already touch freed
        // memory.
        if (!self || _disposed)
            co_return;
        // A reply that is not an object is kept as an empty one. This ends waiting(), and with no
        // gates in it the project's own stage and label are used.
        _data = reply.is_object() ? reply : Json::object();
    } catch (...) {
        const QString text = failureText();
        if (!self || _disposed)
            co_return;
        _error = text;
    }
    notifyChanged();
}

// True only when the server took the move and the dialog is still open. _advancing is set before
// the first wait, so a second click returns false instead of sending another request. It is
// cleared only on failure; after a success it stays set while the dialog closes.
QCoro::Task<bool> StageInfoDialogState::_advance()
{
    const std::optional<Json> next = _next();
    if (!next || _advancing)
        co_return false;
    const QPointer<StageInfoDialogState> self(this);
    _advancing = true;
    notifyChanged();
    const QString id = _project.id;
    const int stage = gateStageOf(*next).value_or(currentStage() + 1);
    try {
        auto moving = TrelkApi::setStage(id, stage);
        co_await std::move(moving);
        co_return bool(self) && !_disposed;
    } catch (...) {
        const QString text = failureText();
        if (!self || _disposed)
            co_return false;
        _error = text;
        _advancing = false;
        notifyChanged();
    }
    co_return false;
}

// Reads the reply from before the move, in which the next stage is the one the project has just
// reached. Loading the gates again before this call would name the stage after it.
QString StageInfoDialogState::movedText() const
{
    const std::optional<Json> next = _next();
    return QStringLiteral("Проект перешёл на этап «") + (next ? json::string(*next, "name") : QString())
         + QStringLiteral("». Список проектов обновится при следующем открытии.");
}

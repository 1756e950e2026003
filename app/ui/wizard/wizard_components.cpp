// The wizard's components block: what its controls do.
#include "ui/wizard/wizard_components.h"

#include "services/platform_client/trelk_api.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QPointer>
#include <QStringList>

QList<std::pair<QString, QString>> WizardComponents::componentKinds()
{
    return {{QStringLiteral("backend"), QStringLiteral("бэкенд")},
            {QStringLiteral("web"), QStringLiteral("веб")},
            {QStringLiteral("mobile"), QStringLiteral("мобильное приложение")},
            {QStringLiteral("desktop"), QStringLiteral("десктоп-приложение")},
            {QStringLiteral("library"), QStringLiteral("библиотека")},
            {QStringLiteral("worker"), QStringLiteral("воркер")},
            {QStringLiteral("other"), QStringLiteral("другое")}};
}

// A kind that is not in the list comes back unchanged, so it is shown by its key and not as a
// blank: "web" gives "веб", while "cli" stays "cli".
QString WizardComponents::kindLabel(const QString &kind)
{
    for (const auto &[key, label] : componentKinds())
        if (key == kind)
            return label;
    return kind;
}

// Tells what a saved or approved component put into the infrastructure, from `infra.added` of the
// server's reply. All entries go into one message: "api" of kind "service" and "app" of kind
// "client" with targets android and ios give "api — сервис; app — сборка android, ios" after the
// heading.
void WizardComponents::_infraSnack(const Json &reply)
{
    QStringList lines;
    for (const Json &added : json::array(json::object(reply, "infra"), "added")) {
        if (!added.is_object())
            continue;
        const QString name = json::asText(json::field(added, "infra"));
        // This is the kind of an infrastructure entry, not of a component: "client" is not among
        // componentKinds. Every kind other than the two tested is reported as a service.
        const QString kind = json::string(added, "kind");
        if (kind == QLatin1String("client") || kind == QLatin1String("library"))
            lines << name + QStringLiteral(" — сборка ") + json::stringList(added, "targets").join(QStringLiteral(", "));
        else
            lines << name + QStringLiteral(" — сервис");
    }
    // A reply that added nothing shows no message at all.
    if (!lines.isEmpty())
        _state._snack(QStringLiteral("В «Инфраструктуре»: ") + lines.join(QStringLiteral("; ")));
}

QCoro::Task<void> WizardComponents::_proposeComponents(QList<Json> items)
{
    // This class is not a QObject, so the pointer watches the wizard state that it works on; the
    // same holds in the methods below.
    const QPointer<WizardScreenState> self(&_state);
    // The items are not sent. They only tell whether there is a composition to replace: with an
    // empty list the question is skipped and the request starts at once.
    if (!items.isEmpty()) {
        auto asking = _state.links()._confirm(QStringLiteral("Предложить состав заново?"),
                                              QStringLiteral("ИИ заново прочтёт документы требований. Неутверждённые компоненты заменит новое предложение; утверждённые останутся как есть."),
                                              QStringLiteral("Предложить"));
        const bool yes = co_await std::move(asking);
        // The wizard may have gone while the question was open, so it is checked before the
        // project is read.
        if (!yes || !_state.alive(self))
            co_return;
    }
    const QString project = _state.project().id;
    auto acting = _state._act(QStringLiteral("comp"), [project]() -> QCoro::Task<void> {
        auto proposing = TrelkApi::proposeComponents(project);
        co_await std::move(proposing);
    }, QStringLiteral("ИИ предлагает компоненты — состав появится через минуту"));
    co_await std::move(acting);
}

// Approval is an ordinary save that sends just the state field for this id. `_act` gets no success
// text, because the message comes from the reply through `_infraSnack`.
QCoro::Task<void> WizardComponents::_approveComponent(Json component)
{
    const QPointer<WizardScreenState> self(&_state);
    const QString project = _state.project().id;
    const QString id = json::asText(json::field(component, "id"));
    auto acting = _state._act(QStringLiteral("comp"), [this, self, project, id]() -> QCoro::Task<void> {
        auto saving = TrelkApi::saveComponent(project, Json{{"state", "approved"}}, id);
        const Json reply = co_await std::move(saving);
        if (self)
            _infraSnack(reply);
    });
    co_await std::move(acting);
}

// Adds a component when called with nullopt and edits the given one otherwise; both ways share the
// dialog and the save call. Without a component dialog in the links nothing happens.
QCoro::Task<void> WizardComponents::_editComponent(std::optional<Json> component)
{
    const auto &dialog = _state.links().docDialogs().component;
    if (!dialog)
        co_return;
    const QPointer<WizardScreenState> self(&_state);
    auto asking = dialog(component);
    const std::optional<Json> fields = co_await std::move(asking);
    // No fields means that the dialog was left without saving.
    if (!fields || !_state.alive(self))
        co_return;
    const QString project = _state.project().id;
    // The empty id marks a new component and also picks the message: «Компонент добавлен» for an
    // empty id, «Компонент изменён» otherwise.
    const QString id = component ? json::asText(json::field(*component, "id")) : QString();
    const Json sent = *fields;
    auto acting = _state._act(QStringLiteral("comp"), [this, self, project, id, sent]() -> QCoro::Task<void> {
        auto saving = TrelkApi::saveComponent(project, sent, id);
        const Json reply = co_await std::move(saving);
        // Saving can change the infrastructure as well, so its message may come in addition to the
        // one passed to `_act`.
        if (self)
            _infraSnack(reply);
    }, id.isEmpty() ? QStringLiteral("Компонент добавлен") : QStringLiteral("Компонент изменён"));
    co_await std::move(acting);
}

// Asks first, since removal also affects epic tasks tied to the component. The reply is not read;
// the success text is fixed.
QCoro::Task<void> WizardComponents::_deleteComponent(Json component)
{
    const QPointer<WizardScreenState> self(&_state);
    auto asking = _state.links()._confirm(QStringLiteral("Убрать «%1» из состава?").arg(json::asText(json::field(component, "name"))),
                                          QStringLiteral("Задачи эпиков, привязанные к компоненту, останутся без него до следующей подготовки."),
                                          QStringLiteral("Убрать"));
    const bool yes = co_await std::move(asking);
    if (!yes || !_state.alive(self))
        co_return;
    const QString project = _state.project().id;
    const QString id = json::asText(json::field(component, "id"));
    auto acting = _state._act(QStringLiteral("comp"), [project, id]() -> QCoro::Task<void> {
        auto removing = TrelkApi::deleteComponent(project, id);
        co_await std::move(removing);
    }, QStringLiteral("Компонент убран"));
    co_await std::move(acting);
}

// One request approves the whole composition, so the reply can list several infrastructure
// entries, and `_infraSnack` joins them into one message. As with a single approval, no success
// text is passed.
QCoro::Task<void> WizardComponents::_approveAllComponents()
{
    const QPointer<WizardScreenState> self(&_state);
    auto asking = _state.links()._confirm(QStringLiteral("Утвердить состав компонентов?"),
                                          QStringLiteral("Состав сразу уйдёт в «Инфраструктуру»: бэкенд и веб — сервисами с заготовкой Dockerfile, мобильное и десктоп-приложение — "
                                                         "сборкой под их платформы со скриптами сборки. Компоненты с интерфейсом получат свои прототипы."),
                                          QStringLiteral("Утвердить"));
    const bool yes = co_await std::move(asking);
    if (!yes || !_state.alive(self))
        co_return;
    const QString project = _state.project().id;
    auto acting = _state._act(QStringLiteral("comp"), [this, self, project]() -> QCoro::Task<void> {
        auto approving = TrelkApi::approveAllComponents(project);
        const Json reply = co_await std::move(approving);
        if (self)
            _infraSnack(reply);
    });
    co_await std::move(acting);
}

// The navigation callback is optional; when it is not set, the click does nothing.
void WizardComponents::_openMockup(const QString &componentId)
{
    if (const auto &open = _state.links().navigation().openMockup)
        open(componentId);
}

/*
 * Runs the operations of the interview and look steps as coroutines in two patterns. Plain
 * platform requests ask the user first and then go through `_act` with a key, a request and a
 * success text. Agent work on prototypes and designs passes `_agentReady`, calls a service from
 * `ExpressLookServices`, and itself sets the message, records the outcome in the action journal
 * and reloads. The tab may be closed during a wait, so the guard and `_disposed` are tested before
 * a result is stored.
 */
#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "services/express/action_journal.h"
#include "services/platform_client/trelk_api.h"
#include "ui/express/express_look_dialogs.h"
#include "ui/express/express_look_services.h"
#include "ui/wizard/component_dialog.h"
#include "ui/common/confirm_dialog.h"

#include <QPointer>

// The operations of the interview and look steps: the audit form, the source and clarification of the
// interview, the component set, and the prototype and design actions.

ExpressLookServices &ExpressLookServices::hooks()
{
    static ExpressLookServices installed;
    return installed;
}

namespace {

// The semantic error of the component's prototype build when there is one, else its error.
QString mockupDetail(const QString &projectId, const QString &componentId)
{
    const std::optional<ExpressMockupBuild> build = ExpressLookServices::hooks().mockupBuildOf(projectId, componentId);
    // No known build gives an empty text, which the callers read as no complaint.
    if (!build)
        return {};
    return !build->semanticError.isEmpty() ? build->semanticError : build->error;
}

} // namespace

Json ExpressScreenState::_audit() const { return json::object(_version(), "tech_audit"); }

QCoro::Task<void> ExpressScreenState::_openInterviewSource(QString source)
{
    const QPointer<ExpressScreenState> guard(this);
    Json reply;
    try {
        auto reading = TrelkApi::interviewSource(_project.id, source);
        reply = co_await std::move(reading);
    } catch (...) {
        // The request can also fail after the tab was closed; then there is nobody to tell, and
        // `_error` must not be touched.
        if (!guard || guard->_disposed)
            co_return;
        _error = failureText();
        notifyChanged();
        co_return;
    }
    if (!guard || _disposed)
        co_return;
    // The title falls back from "title" to "author" to a fixed caption, and the text from "text"
    // to "content_md" to the source reference itself. A reply with only "content_md" is thus shown
    // under the fixed caption.
    QString title = json::string(reply, "title");
    if (title.isEmpty())
        title = json::string(reply, "author");
    if (title.isEmpty())
        title = QStringLiteral("Источник решения");
    QString text = json::string(reply, "text");
    if (text.isEmpty())
        text = json::string(reply, "content_md");
    if (text.isEmpty())
        text = source;
    auto showing = expressdialogs::showSource(_navigator, title, text);
    co_await std::move(showing);
}

QCoro::Task<void> ExpressScreenState::_addInterviewClarification(QString sessionId, QString missing)
{
    const QPointer<ExpressScreenState> guard(this);
    const QString hint = missing.isEmpty() ? QStringLiteral("Запишите, что сказал заказчик") : QStringLiteral("Что удалось уточнить: ") + missing;
    auto asking = expressdialogs::askClarification(_navigator, hint);
    const std::optional<QString> text = co_await std::move(asking);
    // An empty optional means the dialog was cancelled, so nothing is posted.
    if (!guard || _disposed || !text)
        co_return;
    const QString projectId = _project.id;
    // The request works on copies of the id and the message, so it does not read this object while
    // it runs.
    const QString message = *text;
    auto acting = _act(
        QStringLiteral("clarify"),
        [projectId, message, sessionId]() -> QCoro::Task<void> {
            auto posting = TrelkApi::addMessage(projectId, message, sessionId);
            co_await std::move(posting);
        },
        {}, QStringLiteral("Уточнение сохранено в интервью"));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::_editComponent(std::optional<Json> component)
{
    const QPointer<ExpressScreenState> guard(this);
    static const QList<ComponentKind> kinds{
        {QStringLiteral("backend"), QStringLiteral("бэкенд")},
        {QStringLiteral("web"), QStringLiteral("веб")},
        {QStringLiteral("mobile"), QStringLiteral("мобильное приложение")},
        {QStringLiteral("desktop"), QStringLiteral("десктоп-приложение")},
        {QStringLiteral("library"), QStringLiteral("библиотека")},
        {QStringLiteral("worker"), QStringLiteral("воркер")},
        {QStringLiteral("other"), QStringLiteral("другое")},
    };
    auto asking = showComponentDialog(_navigator, component, kinds, QStringLiteral("express-component"));
    const std::optional<Json> fields = co_await std::move(asking);
    if (!guard || _disposed || !fields)
        co_return;
    // No component, or one without an id, leaves this empty, and that makes the operation an
    // addition.
    const QString id = component ? json::asText(json::field(*component, "id")) : QString();
    const QString projectId = _project.id;
    const Json body = *fields;
    // The key names the component being edited, as in "component:7", while additions share
    // "component:add".
    auto acting = _act(
        id.isEmpty() ? QStringLiteral("component:add") : QStringLiteral("component:") + id,
        [projectId, body, id]() -> QCoro::Task<void> {
            auto saving = TrelkApi::saveComponent(projectId, body, id);
            co_await std::move(saving);
        },
        {}, id.isEmpty() ? QStringLiteral("Компонент добавлен") : QStringLiteral("Компонент изменён"));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::_dropComponent(Json component)
{
    const QPointer<ExpressScreenState> guard(this);
    // Name and id are taken before the dialog: the name goes into the question and the final
    // message, the id into the operation key and the request.
    const QString name = json::string(component, "name");
    const QString id = json::asText(json::field(component, "id"));
    auto asking = showConfirmDialog(_navigator, QStringLiteral("component-drop"), QStringLiteral("Убрать «") + name + QStringLiteral("» из состава?"),
                                    QStringLiteral("Компонент уйдёт из состава проекта. Его прототип и макет останутся в истории, код в "
                                                   "репозитории не трогается — агент сборки просто не будет его собирать."),
                                    QStringLiteral("Убрать"), QStringLiteral("component-drop.confirm"));
    const bool yes = co_await std::move(asking);
    if (!guard || _disposed || !yes)
        co_return;
    const QString projectId = _project.id;
    auto acting = _act(
        QStringLiteral("drop:") + id,
        [projectId, id]() -> QCoro::Task<void> {
            auto dropping = TrelkApi::deleteComponent(projectId, id);
            co_await std::move(dropping);
        },
        {}, QStringLiteral("«") + name + QStringLiteral("» убран из состава"));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::_useDesign(Json design, QString componentId, QString name, bool includeMockup, bool reconfirm)
{
    const QPointer<ExpressScreenState> guard(this);
    const Json brief = _state ? json::object(*_state, "brief") : Json::object();
    const Json *briefVersion = json::field(brief, "version");
    // Stays empty until the state is loaded or when the brief has no numeric version; then no
    // confirmation can be asked for.
    const std::optional<int> version = briefVersion && briefVersion->is_number() ? std::optional(int(briefVersion->get<double>())) : std::nullopt;
    std::optional<int> reviewed;
    const Json *basedOn = json::field(design, "based_on_brief_version");
    // A design made for brief v3 differs from a current v5, one made for v5 does not. A design
    // without the field is not treated as outdated, while a field that is not a number is.
    const bool otherBrief = basedOn && !(basedOn->is_number() && version && int(basedOn->get<double>()) == *version);
    // `reconfirm` forces the question even when the versions match, for example v5 and v5. Without
    // a brief version the question is skipped and the choice goes straight to the request.
    if (version && (reconfirm || otherBrief)) {
        const QString number = QString::number(*version);
        // The question names the edition the design was made for, such as "v3", or calls it
        // unknown when the value is not a number.
        const QString edition = basedOn && basedOn->is_number() ? QStringLiteral("редакции v") + QString::number(qint64(basedOn->get<double>()))
                                                                  : QStringLiteral("неизвестной редакции");
        auto asking = expressdialogs::askReconfirm(
            _navigator, QStringLiteral("Сверьте вариант с брифом v") + number,
            QStringLiteral("Макет компонента «") + name + QStringLiteral("» подготовлен по ") + edition
                + QStringLiteral(". Проверьте затронутые сценарии и экраны перед повторным выбором."),
            (reconfirm ? QStringLiteral("Подтвердить для v") : QStringLiteral("Использовать для v")) + number);
        const expressdialogs::Reconfirm answer = co_await std::move(asking);
        if (!guard || _disposed)
            co_return;
        // Opening the design is not a choice: after the navigation the next check ends the
        // operation, and nothing is sent.
        if (answer == expressdialogs::Reconfirm::openDesign && _navigation.openDesign)
            _navigation.openDesign(componentId);
        if (answer != expressdialogs::Reconfirm::confirm)
            co_return;
        // Filled only after an explicit confirmation, so the request carries a reviewed brief
        // version only when the user was asked and agreed.
        reviewed = version;
    }
    const QString projectId = _project.id;
    const QString designId = json::asText(json::field(design, "id"));
    // Unlike the interview and component operations above, this one passes the component id to
    // `_act` along with its key.
    auto acting = _act(
        QStringLiteral("choose:") + designId,
        [projectId, designId, includeMockup, reviewed]() -> QCoro::Task<void> {
            auto choosing = TrelkApi::chooseDesign(projectId, designId, ChooseDesignOptions{includeMockup, reviewed});
            co_await std::move(choosing);
        },
        componentId, QStringLiteral("Для компонента «") + name + QStringLiteral("» выбран вариант ") + json::asText(json::field(design, "variant")));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::_buildDesign(QString componentId, QString mockupId)
{
    const QPointer<ExpressScreenState> guard(this);
    auto checking = _agentReady(QStringLiteral("design"));
    const bool ready = co_await std::move(checking);
    // Without an agent or an installed service the method ends before the messages are cleared, so
    // an error left by `_agentReady` stays visible.
    if (!guard || _disposed || !ready || !ExpressLookServices::hooks().buildDesignVariants.installed())
        co_return;
    // The build can take long, so the outcome of the previous operation is removed before it
    // starts.
    _error.clear();
    _success.clear();
    notifyChanged();
    const QString projectId = _project.id;
    // Asks for a single variant, "A". The result is a list of ids, and an empty list means
    // failure.
    auto building = ExpressLookServices::hooks().buildDesignVariants(projectId, componentId, mockupId, {QStringLiteral("A")});
    const QStringList ids = co_await std::move(building);
    if (!guard || _disposed)
        co_return;
    const QString key = QStringLiteral("design/") + componentId;
    if (ids.isEmpty()) {
        // The service returns no reason with the empty list, so the errors are fetched separately
        // for this component.
        const QString errors = _designErrors(componentId);
        _designOutcome(key, false, errors);
        _error = QStringLiteral("Макет не собрался: ") + errors;
        notifyChanged();
        // A failure ends here without a reload; only a finished design is followed by one.
        co_return;
    }
    _designOutcome(key, true, {});
    _success = QStringLiteral("Макет собран — посмотрите и примите его; другие варианты — в разделе «Дизайн»");
    notifyChanged();
    // Comes after the notification, so the success text is announced without waiting for the
    // reload.
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<void> ExpressScreenState::_refreshDesign(Json chosen, QString approvedMockupId)
{
    const QPointer<ExpressScreenState> guard(this);
    auto checking = _agentReady(QStringLiteral("design"));
    const bool ready = co_await std::move(checking);
    // The wait for the agent may outlive the tab, so the guard is the first condition and the rest
    // are read only if it holds.
    if (!guard || _disposed || !ready || !ExpressLookServices::hooks().reviseDesign.installed())
        co_return;
    _error.clear();
    _success.clear();
    notifyChanged();
    // Revises the chosen design from the approved prototype and returns one id, empty on failure,
    // where `_buildDesign` gets a list.
    auto revising = ExpressLookServices::hooks().reviseDesign(_project.id, chosen, approvedMockupId);
    const QString id = co_await std::move(revising);
    if (!guard || _disposed)
        co_return;
    const QString componentId = json::asText(json::field(chosen, "component_id"));
    // The same key as in `_buildDesign`, so a successful revision also settles the journal entry
    // of an earlier failed build, and the other way round.
    const QString key = QStringLiteral("design/") + componentId;
    if (id.isEmpty()) {
        const QString errors = _designErrors(componentId);
        _designOutcome(key, false, errors);
        _error = QStringLiteral("Макет не обновился: ") + errors;
        notifyChanged();
        co_return;
    }
    _designOutcome(key, true, {});
    _success = QStringLiteral("Готова новая правка макета по прототипу — посмотрите и примите её");
    notifyChanged();
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<void> ExpressScreenState::_reviseMockup(QString componentId, QString latestId)
{
    const QPointer<ExpressScreenState> guard(this);
    auto checking = _agentReady(QStringLiteral("mockup"));
    const bool ready = co_await std::move(checking);
    if (!guard || _disposed || !ready || !ExpressLookServices::hooks().buildMockup.installed())
        co_return;
    _error.clear();
    _success.clear();
    notifyChanged();
    // Read once before the build, so the note sent with it and the final message name the same
    // version even if the state is reloaded meanwhile.
    const int number = _number();
    const QString projectId = _project.id;
    auto building = ExpressLookServices::hooks().buildMockup(projectId, componentId, latestId, number,
                                                             QStringLiteral("Правки к версии ") + QString::number(number));
    const QString id = co_await std::move(building);
    if (!guard || _disposed)
        co_return;
    // Read after the build, because an id alone does not prove success: the semantic check may
    // have left a complaint.
    const QString detail = mockupDetail(projectId, componentId);
    // The journal is stricter than the tab. With an id and a complaint it records a problem, while
    // the tab shows the success text with the complaint appended; with an id and no complaint both
    // agree.
    _designOutcome(QStringLiteral("mockup/") + componentId, !id.isEmpty() && detail.isEmpty(), detail);
    if (!id.isEmpty()) {
        _success = QStringLiteral("Прототип обновлён по правкам версии ") + QString::number(number) + QStringLiteral(" — теперь обновите по нему макет");
        if (!detail.isEmpty())
            _success += QStringLiteral(". ") + detail;
    } else {
        // Without an id the build's own error is shown, and the general text only when there is
        // none.
        _error = detail.isEmpty() ? QStringLiteral("Прототип не обновился") : detail;
    }
    notifyChanged();
    // Runs after a failure too, unlike in the design operations, which return early.
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<void> ExpressScreenState::_retryMockupCritic(QString componentId, QString draftId)
{
    const QPointer<ExpressScreenState> guard(this);
    auto checking = _agentReady(QStringLiteral("mockup"));
    const bool ready = co_await std::move(checking);
    // Refers to the one static object behind `hooks()`, not to a member of this tab, so it stays
    // valid across the waits.
    ExpressLookServices &services = ExpressLookServices::hooks();
    const QString projectId = _project.id;
    // Whether this draft can be retried is asked last, after the agent check and only with a retry
    // service installed, so the answer reflects the moment just before the start.
    if (!guard || _disposed || !ready || !services.retryMockupSemantic.installed()
        || !services.mockupCanRetrySemantic(projectId, componentId, draftId))
        co_return;
    _error.clear();
    _success.clear();
    notifyChanged();
    auto retrying = services.retryMockupSemantic(projectId, componentId, draftId);
    const QString id = co_await std::move(retrying);
    if (!guard || _disposed)
        co_return;
    const QString detail = mockupDetail(projectId, componentId);
    // Shares the key "mockup/" plus the component id with `_reviseMockup`, so a clean retry
    // settles the complaint recorded there.
    _designOutcome(QStringLiteral("mockup/") + componentId, !id.isEmpty() && detail.isEmpty(), detail);
    if (!id.isEmpty())
        _success = QStringLiteral("Новая версия прототипа готова — критик больше не видит прежних расхождений");
    else
        _error = detail.isEmpty() ? QStringLiteral("Прототип не обновился") : detail;
    notifyChanged();
    auto reloading = load();
    co_await std::move(reloading);
}

// Keeps one journal subject per key: success resolves it, failure reports it under the same key.
// Callers must therefore build the key alike, as in "design/12" or "mockup/12".
void ExpressScreenState::_designOutcome(const QString &key, bool ok, const QString &detail)
{
    ActionJournal &journal = ActionJournal::instance();
    if (ok) {
        journal.resolve(_project.id, key);
        return;
    }
    // The prefix of the key picks the summary: "design/12" says the expected design was not
    // received, and a key with another prefix, such as "mockup/12", says the prototype needs
    // checking.
    journal.report(_project, key, QStringLiteral("Открыть внешний вид"), detail,
                   key.startsWith(QLatin1String("design")) ? QStringLiteral("Ожидаемый макет не получен") : QStringLiteral("Прототип требует проверки"),
                   _number());
}

QString ExpressScreenState::_designErrors(const QString &componentId) const
{
    QStringList errors;
    // Blank entries are skipped so that no stray separators appear: "", "a" and "b" become "a; b".
    for (const QString &error : ExpressLookServices::hooks().designBuildErrors(_project.id, componentId))
        if (!error.isEmpty())
            errors << error;
    return errors.join(QStringLiteral("; "));
}

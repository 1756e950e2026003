/*
 * Runs the user's actions on interview sources, components, designs and prototypes, from the first
 * dialog to the reload of the tab. Changes saved straight through TrelkApi are handed to the
 * operations runner, which keeps the busy mark, the error and the success text. Design and
 * prototype builds go another way: they wait for the agent check, call a hook from the shared
 * services object, set the messages themselves and record the outcome in the action journal. The
 * tab may close during a wait, so a QPointer to it is taken beforehand and checked together with
 * _disposed afterwards.
 */
#include "ui/express/express_look_actions.h"

#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "services/express/action_journal.h"
#include "services/platform_client/trelk_api.h"
#include "ui/express/express_look_dialogs.h"
#include "ui/express/express_look_services.h"
#include "ui/wizard/component_dialog.h"
#include "ui/common/confirm_dialog.h"

#include <QPointer>

// One set of hooks for the whole process, created on the first call. It is returned by reference,
// so a hook put into it is seen by later callers; the build actions test installed() first and end
// quietly when their hook is not set.
ExpressLookServices &ExpressLookServices::hooks()
{
    static ExpressLookServices installed;
    return installed;
}

namespace {

// The semantic error of the component's prototype build when there is one, else its error.
QString mockupDetail(const QString &projectId, const QString &componentId)
{
    // No known build gives an empty text, the same as a build without errors. Callers therefore
    // also look at the returned id to tell a finished prototype from one that never came.
    const std::optional<ExpressMockupBuild> build = ExpressLookServices::hooks().mockupBuildOf(projectId, componentId);
    if (!build)
        return {};
    return !build->semanticError.isEmpty() ? build->semanticError : build->error;
}

} // namespace

// The argument is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the caller has moved on during the wait.
QCoro::Task<void> ExpressLookActions::openInterviewSource(QString source)
{
    // The pointer turns null when the tab is destroyed. In the checks below it has to be tested
    // before _disposed, since reading the flag of a destroyed tab would itself be invalid.
    const QPointer<ExpressScreenState> guard(&_tab);
    Json reply;
    try {
        auto reading = TrelkApi::interviewSource(_tab._project.id, source);
        reply = co_await std::move(reading);
    } catch (...) {
        if (!guard || guard->_disposed)
            co_return;
        _tab._error = failureText();
        _tab.notifyChanged();
        co_return;
    }
    if (!guard || _tab._disposed)
        co_return;
    // The title falls back from the reply's title to its author and then to a fixed caption, so
    // the dialog is never opened with an empty heading.
    QString title = json::string(reply, "title");
    if (title.isEmpty())
        title = json::string(reply, "author");
    if (title.isEmpty())
        title = QStringLiteral("Источник решения");
    // The body falls back in the same way, ending with the source string that was passed in: a
    // reply with neither text nor content_md still shows the user what was asked for.
    QString text = json::string(reply, "text");
    if (text.isEmpty())
        text = json::string(reply, "content_md");
    if (text.isEmpty())
        text = source;
    auto showing = expressdialogs::showSource(_tab.links().navigator(), title, text);
    co_await std::move(showing);
}

QCoro::Task<void> ExpressLookActions::addInterviewClarification(QString sessionId, QString missing)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    // With a known gap the hint names it; with an empty one it asks in general what the customer
    // said.
    const QString hint = missing.isEmpty() ? QStringLiteral("Запишите, что сказал заказчик") : QStringLiteral("Что удалось уточнить: ") + missing;
    auto asking = expressdialogs::askClarification(_tab.links().navigator(), hint);
    // No value means the dialog ended without an answer, and nothing is sent. The tab is checked
    // at the same point because it may have closed while the dialog was open.
    const std::optional<QString> text = co_await std::move(asking);
    if (!guard || _tab._disposed || !text)
        co_return;
    const QString projectId = _tab._project.id;
    const QString message = *text;
    // The lambda captures copies and not the tab, so the request can finish even if the tab goes
    // away. The empty third argument makes this a tab-wide operation: it sets the common busy key,
    // and a failure lands in the tab's error line.
    auto acting = _tab.operations().act(
        QStringLiteral("clarify"),
        [projectId, message, sessionId]() -> QCoro::Task<void> {
            auto posting = TrelkApi::addMessage(projectId, message, sessionId);
            co_await std::move(posting);
        },
        {}, QStringLiteral("Уточнение сохранено в интервью"));
    co_await std::move(acting);
}

// Adds or edits depending on the argument: without a component the dialog starts a new one.
// Nothing is saved until the dialog returns its fields.
QCoro::Task<void> ExpressLookActions::editComponent(std::optional<Json> component)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    static const QList<ComponentKind> kinds{
        {QStringLiteral("backend"), QStringLiteral("бэкенд")},
        {QStringLiteral("web"), QStringLiteral("веб")},
        {QStringLiteral("mobile"), QStringLiteral("мобильное приложение")},
        {QStringLiteral("desktop"), QStringLiteral("десктоп-приложение")},
        {QStringLiteral("library"), QStringLiteral("библиотека")},
        {QStringLiteral("worker"), QStringLiteral("воркер")},
        {QStringLiteral("other"), QStringLiteral("другое")},
    };
    auto asking = showComponentDialog(_tab.links().navigator(), component, kinds, QStringLiteral("express-component"));
    const std::optional<Json> fields = co_await std::move(asking);
    if (!guard || _tab._disposed || !fields)
        co_return;
    // An empty id stands for a new component from here on and picks the operation key, the save
    // call and the success text. For id 7 the key is "component:7", which operationName cuts to
    // "component" and stepOfRow, seeing "stage/component:7", places in step 2.
    const QString id = component ? json::asText(json::field(*component, "id")) : QString();
    const QString projectId = _tab._project.id;
    const Json body = *fields;
    auto acting = _tab.operations().act(
        id.isEmpty() ? QStringLiteral("component:add") : QStringLiteral("component:") + id,
        [projectId, body, id]() -> QCoro::Task<void> {
            auto saving = TrelkApi::saveComponent(projectId, body, id);
            co_await std::move(saving);
        },
        {}, id.isEmpty() ? QStringLiteral("Компонент добавлен") : QStringLiteral("Компонент изменён"));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressLookActions::dropComponent(Json component)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    // Name and id are read before the question, so the text shown and the component deleted come
    // from the same data even if the tab reloads while the dialog is open.
    const QString name = json::string(component, "name");
    const QString id = json::asText(json::field(component, "id"));
    auto asking = showConfirmDialog(_tab.links().navigator(), QStringLiteral("component-drop"), QStringLiteral("Убрать «") + name + QStringLiteral("» из состава?"),
                                    QStringLiteral("Компонент уйдёт из состава проекта. Его прототип и макет останутся в истории, код в "
                                                   "репозитории не трогается — агент сборки просто не будет его собирать."),
                                    QStringLiteral("Убрать"), QStringLiteral("component-drop.confirm"));
    const bool yes = co_await std::move(asking);
    if (!guard || _tab._disposed || !yes)
        co_return;
    const QString projectId = _tab._project.id;
    auto acting = _tab.operations().act(
        QStringLiteral("drop:") + id,
        [projectId, id]() -> QCoro::Task<void> {
            auto dropping = TrelkApi::deleteComponent(projectId, id);
            co_await std::move(dropping);
        },
        {}, QStringLiteral("«") + name + QStringLiteral("» убран из состава"));
    co_await std::move(acting);
}

// Chooses a design variant for a component, asking for a fresh look first when the variant was
// made for another edition of the brief or when the caller demands it through reconfirm.
QCoro::Task<void> ExpressLookActions::useDesign(Json design, QString componentId, QString name, bool includeMockup, bool reconfirm)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    // Before the state is loaded the brief is an empty object. Then there is no version, no
    // question is asked, and the choice is sent without a reviewed version.
    const Json brief = _tab._state ? json::object(*_tab._state, "brief") : Json::object();
    const Json *briefVersion = json::field(brief, "version");
    const std::optional<int> version = briefVersion && briefVersion->is_number() ? std::optional(int(briefVersion->get<double>())) : std::nullopt;
    std::optional<int> reviewed;
    const Json *basedOn = json::field(design, "based_on_brief_version");
    // A mismatch needs the field to be present. With the brief at version 4, a variant based on 3
    // or on a value that is not a number counts as another brief, one based on 4 does not, and
    // neither does one without the field.
    const bool otherBrief = basedOn && !(basedOn->is_number() && version && int(basedOn->get<double>()) == *version);
    if (version && (reconfirm || otherBrief)) {
        const QString number = QString::number(*version);
        const QString edition = basedOn && basedOn->is_number() ? QStringLiteral("редакции v") + QString::number(qint64(basedOn->get<double>()))
                                                                  : QStringLiteral("неизвестной редакции");
        auto asking = expressdialogs::askReconfirm(
            _tab.links().navigator(), QStringLiteral("Сверьте вариант с брифом v") + number,
            QStringLiteral("Макет компонента «") + name + QStringLiteral("» подготовлен по ") + edition
                + QStringLiteral(". Проверьте затронутые сценарии и экраны перед повторным выбором."),
            (reconfirm ? QStringLiteral("Подтвердить для v") : QStringLiteral("Использовать для v")) + number);
        const expressdialogs::Reconfirm answer = co_await std::move(asking);
        if (!guard || _tab._disposed)
            co_return;
        // Going to the design section is not a choice: after the navigation the next check leaves
        // the method, so no variant is selected.
        if (answer == expressdialogs::Reconfirm::openDesign && _tab.links().navigation().openDesign)
            _tab.links().navigation().openDesign(componentId);
        if (answer != expressdialogs::Reconfirm::confirm)
            co_return;
        // Set only after an explicit confirmation, so the server request carries a reviewed
        // version just when the user was asked and agreed. It is the version read before the
        // dialog, the one named in its text.
        reviewed = version;
    }
    const QString projectId = _tab._project.id;
    const QString designId = json::asText(json::field(design, "id"));
    // Here the component id is passed on, so the runner marks only this component as busy and
    // keeps a failure next to it. Another component's variant can be chosen meanwhile, while a
    // second choice for the same one is ignored.
    auto acting = _tab.operations().act(
        QStringLiteral("choose:") + designId,
        [projectId, designId, includeMockup, reviewed]() -> QCoro::Task<void> {
            auto choosing = TrelkApi::chooseDesign(projectId, designId, ChooseDesignOptions{includeMockup, reviewed});
            co_await std::move(choosing);
        },
        componentId, QStringLiteral("Для компонента «") + name + QStringLiteral("» выбран вариант ") + json::asText(json::field(design, "variant")));
    co_await std::move(acting);
}

// Builds a single variant, "A", for the component. The list of ids returned by the hook decides
// the result: an empty one is a failure, whose details are then fetched through _designErrors.
QCoro::Task<void> ExpressLookActions::buildDesign(QString componentId, QString mockupId)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    auto checking = _tab._agentReady(QStringLiteral("design"));
    const bool ready = co_await std::move(checking);
    if (!guard || _tab._disposed || !ready || !ExpressLookServices::hooks().buildDesignVariants.installed())
        co_return;
    // Old messages are cleared only after the agent check has passed, so an action that cannot
    // start leaves the previous text in place. The notification shows the cleared state before the
    // long wait.
    _tab._error.clear();
    _tab.operations().setSuccess({});
    _tab.notifyChanged();
    const QString projectId = _tab._project.id;
    auto building = ExpressLookServices::hooks().buildDesignVariants(projectId, componentId, mockupId, {QStringLiteral("A")});
    const QStringList ids = co_await std::move(building);
    if (!guard || _tab._disposed)
        co_return;
    // The same key is used for failure and success, so a later good build resolves the journal row
    // that an earlier failed one left for this component.
    const QString key = QStringLiteral("design/") + componentId;
    if (ids.isEmpty()) {
        const QString errors = _designErrors(componentId);
        _outcome(key, false, errors);
        _tab._error = QStringLiteral("Макет не собрался: ") + errors;
        _tab.notifyChanged();
        // A failed build leaves without a reload; the error line and the journal row are all that
        // changes.
        co_return;
    }
    _outcome(key, true, {});
    _tab.operations().setSuccess(QStringLiteral("Макет собран — посмотрите и примите его; другие варианты — в разделе «Дизайн»"));
    _tab.notifyChanged();
    auto reloading = _tab.loads().load();
    co_await std::move(reloading);
}

// Reworks the chosen design after the approved prototype. It follows the same course as
// buildDesign, but the hook returns one id, and the component comes from the design's own
// component_id.
QCoro::Task<void> ExpressLookActions::refreshDesign(Json chosen, QString approvedMockupId)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    auto checking = _tab._agentReady(QStringLiteral("design"));
    const bool ready = co_await std::move(checking);
    if (!guard || _tab._disposed || !ready || !ExpressLookServices::hooks().reviseDesign.installed())
        co_return;
    _tab._error.clear();
    _tab.operations().setSuccess({});
    _tab.notifyChanged();
    auto revising = ExpressLookServices::hooks().reviseDesign(_tab._project.id, chosen, approvedMockupId);
    const QString id = co_await std::move(revising);
    if (!guard || _tab._disposed)
        co_return;
    const QString componentId = json::asText(json::field(chosen, "component_id"));
    const QString key = QStringLiteral("design/") + componentId;
    if (id.isEmpty()) {
        const QString errors = _designErrors(componentId);
        _outcome(key, false, errors);
        _tab._error = QStringLiteral("Макет не обновился: ") + errors;
        _tab.notifyChanged();
        co_return;
    }
    _outcome(key, true, {});
    _tab.operations().setSuccess(QStringLiteral("Готова новая правка макета по прототипу — посмотрите и примите её"));
    _tab.notifyChanged();
    auto reloading = _tab.loads().load();
    co_await std::move(reloading);
}

QCoro::Task<void> ExpressLookActions::reviseMockup(QString componentId, QString latestId)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    auto checking = _tab._agentReady(QStringLiteral("mockup"));
    const bool ready = co_await std::move(checking);
    if (!guard || _tab._disposed || !ready || !ExpressLookServices::hooks().buildMockup.installed())
        co_return;
    _tab._error.clear();
    _tab.operations().setSuccess({});
    _tab.notifyChanged();
    // The number is read before the build, so the request and the success text name the same
    // version even if the tab moves to another one during the wait.
    const int number = _tab._number();
    const QString projectId = _tab._project.id;
    auto building = ExpressLookServices::hooks().buildMockup(projectId, componentId, latestId, number,
                                                             QStringLiteral("Правки к версии ") + QString::number(number));
    const QString id = co_await std::move(building);
    if (!guard || _tab._disposed)
        co_return;
    const QString detail = mockupDetail(projectId, componentId);
    // Only a new id without any detail closes the journal row. An id with a detail means that a
    // prototype exists but still has a complaint: the row is reported, while the tab shows success
    // with the complaint appended. Without an id the detail, or a general sentence, becomes the
    // error.
    _outcome(QStringLiteral("mockup/") + componentId, !id.isEmpty() && detail.isEmpty(), detail);
    if (!id.isEmpty()) {
        QString text = QStringLiteral("Прототип обновлён по правкам версии ") + QString::number(number) + QStringLiteral(" — теперь обновите по нему макет");
        if (!detail.isEmpty())
            text += QStringLiteral(". ") + detail;
        _tab.operations().setSuccess(text);
    } else {
        _tab._error = detail.isEmpty() ? QStringLiteral("Прототип не обновился") : detail;
    }
    _tab.notifyChanged();
    // The reload runs for failures too, unlike in the design builds.
    auto reloading = _tab.loads().load();
    co_await std::move(reloading);
}

// Retries the semantic stage for an existing draft. Besides the agent check and the installed
// hook, the services must confirm that this very draft can be retried; otherwise the call ends
// without touching the messages.
QCoro::Task<void> ExpressLookActions::retryMockupCritic(QString componentId, QString draftId)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    auto checking = _tab._agentReady(QStringLiteral("mockup"));
    const bool ready = co_await std::move(checking);
    ExpressLookServices &services = ExpressLookServices::hooks();
    const QString projectId = _tab._project.id;
    if (!guard || _tab._disposed || !ready || !services.retryMockupSemantic.installed()
        || !services.mockupCanRetrySemantic(projectId, componentId, draftId))
        co_return;
    _tab._error.clear();
    _tab.operations().setSuccess({});
    _tab.notifyChanged();
    auto retrying = services.retryMockupSemantic(projectId, componentId, draftId);
    const QString id = co_await std::move(retrying);
    if (!guard || _tab._disposed)
        co_return;
    const QString detail = mockupDetail(projectId, componentId);
    _outcome(QStringLiteral("mockup/") + componentId, !id.isEmpty() && detail.isEmpty(), detail);
    if (!id.isEmpty())
        _tab.operations().setSuccess(QStringLiteral("Новая версия прототипа готова — критик больше не видит прежних расхождений"));
    else
        _tab._error = detail.isEmpty() ? QStringLiteral("Прототип не обновился") : detail;
    _tab.notifyChanged();
    auto reloading = _tab.loads().load();
    co_await std::move(reloading);
}

// Keeps one journal row per key: success resolves it, failure reports it with the detail. The
// key's prefix picks the heading, so "design/7" speaks of a missing design, and a "mockup/" key of
// a prototype to be checked.
void ExpressLookActions::_outcome(const QString &key, bool ok, const QString &detail)
{
    ActionJournal &journal = ActionJournal::instance();
    if (ok) {
        journal.resolve(_tab._project.id, key);
        return;
    }
    journal.report(_tab._project, key, QStringLiteral("Открыть внешний вид"), detail,
                   key.startsWith(QLatin1String("design")) ? QStringLiteral("Ожидаемый макет не получен") : QStringLiteral("Прототип требует проверки"),
                   _tab._number());
}

// Empty entries are dropped before joining, so "a", "" and "b" give "a; b" without a stray
// separator. When nothing is left the result is empty.
QString ExpressLookActions::_designErrors(const QString &componentId) const
{
    QStringList errors;
    for (const QString &error : ExpressLookServices::hooks().designBuildErrors(_tab._project.id, componentId))
        if (!error.isEmpty())
            errors << error;
    return errors.join(QStringLiteral("; "));
}

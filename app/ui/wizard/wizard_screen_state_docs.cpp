// The wizard's documents, interview, preparation and components blocks: what their controls do.
#include "ui/wizard/wizard_screen_state.h"

#include "core/app_error.h"
#include "services/files/upload_review.h"
#include "services/platform_client/trelk_api.h"
#include "services/wizard/doc_ai.h"
#include "ui/common/navigator.h"
#include "ui/wizard/doc_upload_dialog.h"

#include <QPointer>

// One shared instance, built at the first call and handed out by reference, so a part installed
// through one call is seen by later ones. Being local to the function, it is also ready for an
// installer that runs during static initialisation.
WizardScreenState::Hooks &WizardScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

// Exact, case-sensitive match against a fixed list: `brd` passes, `BRD` does not. `_criticOf`
// relies on it to give other documents no critic summary.
bool WizardScreenState::isCriticType(const QString &type)
{
    for (const char *known : {"brd", "frs", "srs", "requirements", "client_tz", "spec"})
        if (type == QLatin1String(known))
            return true;
    return false;
}

// One match is enough: a project with `func` equal to `ba` passes whatever its `wgRole` is, and
// `wgRole` `owner` passes whatever `func` is.
bool WizardScreenState::_analyst() const
{
    return _project.func == QLatin1String("ba") || _project.func == QLatin1String("admin") || _project.wgRole == QLatin1String("owner")
           || _project.wgRole == QLatin1String("admin");
}

std::optional<CriticSummary> WizardScreenState::_criticOf(const Json &document) const
{
    // A document being generated gets no summary even if it already exists. `_critic` is
    // dereferenced right below, so its test has to stay in this condition.
    if (!json::boolean(document, "exists") || json::boolean(document, "generating") || !isCriticType(json::asText(json::field(document, "type")))
        || !_critic)
        return std::nullopt;
    return (*_critic)[json::asText(json::field(document, "id"))];
}

bool WizardScreenState::_criticEdit() const
{
    // Tests whether the critic's data carries an answer, not whether the answer is yes: a present
    // `false` is returned as it is and does not fall back to the `documents` right.
    if (_critic && _critic->canEdit)
        return *_critic->canEdit;
    return _allowed(QStringLiteral("documents"));
}

// `_busy` holds a single key, so a new key replaces the previous one and an empty key means idle.
// Whoever sets a key here must clear it again, as `_criticNext` does after its request.
void WizardScreenState::_setBusy(const QString &key)
{
    _busy = key;
    notifyChanged();
}

// Takes one of two paths from `summary.next()`. `proposal` and `decide` need a person, so they
// open the dialog, which handles its own reload; `review` and `check` send a request under a busy
// key and then read the critic again.
QCoro::Task<void> WizardScreenState::_criticNext(Json document, CriticSummary summary)
{
    const CriticNext next = summary.next();
    if (next.action == QLatin1String("proposal") || next.action == QLatin1String("decide")) {
        auto opening = _openCritic(std::move(document), next.action == QLatin1String("proposal") ? QStringLiteral("proposal") : QStringLiteral("findings"));
        co_await std::move(opening);
        co_return;
    }
    // The state may be deleted or disposed while a request runs. `alive(self)` is therefore asked
    // after the await, before members are touched again.
    const QPointer<WizardScreenState> self(this);
    const QString id = json::asText(json::field(document, "id"));
    _setBusy(QStringLiteral("critic-") + id);
    QString failure;
    try {
        // A `check` without a review, or an action not named here, sends nothing but still goes on
        // to the reload below.
        if (next.action == QLatin1String("review")) {
            auto asking = TrelkApi::criticReview(_project.id, id);
            co_await std::move(asking);
        } else if (next.action == QLatin1String("check") && summary.review) {
            auto asking = TrelkApi::criticCheck(_project.id, summary.review->id, next.checkIds);
            co_await std::move(asking);
        }
    } catch (...) {
        // The text is only stored here because C++ allows no `co_await` inside a catch handler,
        // and the critic has to be reloaded after a failure too.
        failure = failureText();
    }
    if (!alive(self))
        co_return;
    if (!failure.isEmpty())
        _snack(failure);
    // Cleared before the reload, so the step does not stay busy for as long as the critic takes to
    // load.
    _setBusy(QString());
    auto reloading = reloadCritic();
    co_await std::move(reloading);
}

// `focus` picks where the dialog opens; `_criticNext` passes `proposal` or `findings`. The edit
// right is worked out once, when the dialog opens, and does not follow later changes. Without an
// installed dialog the call ends quietly.
QCoro::Task<void> WizardScreenState::_openCritic(Json document, QString focus)
{
    if (!_docDialogs.critic)
        co_return;
    const QPointer<WizardScreenState> self(this);
    auto showing = _docDialogs.critic(json::asText(json::field(document, "id")), _criticEdit(), std::move(focus));
    const bool changed = co_await std::move(showing);
    // The delayed load merges this reload with others asked for at nearly the same time.
    if (changed && alive(self))
        scheduleLoad();
}

// The viewer gives no result back, so no reload is started from here.
QCoro::Task<void> WizardScreenState::_openDocument(Json document)
{
    if (!_docDialogs.viewer)
        co_return;
    auto showing = _docDialogs.viewer(std::move(document));
    co_await std::move(showing);
}

// Serves as a dialog of its own and as the second step of `_history`; in both cases a reload
// follows only when the dialog reports a change.
QCoro::Task<void> WizardScreenState::_contradictions(Json document)
{
    if (!_docDialogs.contradictions)
        co_return;
    const QPointer<WizardScreenState> self(this);
    auto showing = _docDialogs.contradictions(std::move(document));
    const bool changed = co_await std::move(showing);
    if (changed && alive(self))
        scheduleLoad();
}

QCoro::Task<void> WizardScreenState::_upload(Json document)
{
    const QPointer<WizardScreenState> self(this);
    QString path;
    // Without an installed picker the path stays empty, the same as when no file was picked, and
    // both cases stop at the check below.
    if (_docDialogs.pickFile) {
        auto picking = _docDialogs.pickFile();
        const std::optional<QString> picked = co_await std::move(picking);
        path = picked.value_or(QString());
    }
    // No file, or no screen to show the outcome on: nothing is sent.
    if (path.isEmpty() || !alive(self))
        co_return;
    UploadReview::Request request;
    request.projectId = _project.id;
    request.title = json::asText(json::field(document, "label"));
    request.type = json::asText(json::field(document, "type"));
    request.path = path;
    // The id is sent only for a document that exists; otherwise the request carries just the
    // label, the type and the path.
    if (json::boolean(document, "exists"))
        request.documentId = json::asText(json::field(document, "id"));
    // This callback can be called while the upload is still running, after the state is gone, so
    // it goes through the guarded pointer instead of a bare `this`.
    request.onMessage = [self](const QString &text) {
        if (self)
            self->_snack(text);
    };
    // Stricter than the check in `onMessage`: it is also false once the state is disposed, even
    // though the object still exists.
    request.stillShown = [this, self] { return alive(self); };
    // The navigator is looked up when the review opens, not when the upload starts, and the lambda
    // captures nothing of this state.
    request.review = [](Json staged, QString fileName) { return showUploadReview(appNavigator(), std::move(staged), std::move(fileName)); };
    auto uploading = UploadReview::upload(std::move(request));
    const QString accepted = co_await std::move(uploading);
    // An empty id is also what a refusal gives: only an accepted version is worth a reload.
    if (accepted.isEmpty() || !alive(self))
        co_return;
    auto loading = load();
    co_await std::move(loading);
}

// Asks first, with a text that depends on whether the document exists, then runs the generation
// through `_act`. The success text announces a start: the document itself comes later.
QCoro::Task<void> WizardScreenState::_generate(Json document)
{
    const QPointer<WizardScreenState> self(this);
    const QString label = json::asText(json::field(document, "label"));
    const QString type = json::asText(json::field(document, "type"));
    auto asking = _confirm(QStringLiteral("Собрать «%1» ИИ?").arg(label),
                           json::boolean(document, "exists") ? QStringLiteral("Будет собрана новая версия; прежняя останется в истории, а изменения пройдут аудит.")
                                                             : QStringLiteral("Агент соберёт документ из материалов проекта: интервью, документов и ответов заказчика."),
                           QStringLiteral("Собрать"));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive(self))
        co_return;
    const QString project = _project.id;
    // The key carries the type, so `brd` gives `gen-brd` and the block can tell which document is
    // busy. The lambda is not a coroutine: it passes on the task of `DocAi::generate` and needs
    // only its two copied strings.
    auto acting = _act(QStringLiteral("gen-") + type, [project, type] { return DocAi::generate(project, type); },
                       QStringLiteral("Собираю «%1» — он появится, когда агент закончит").arg(label));
    co_await std::move(acting);
}

// The versions are fetched before the dialog opens, so a failed request ends in a short message
// and no dialog. A true result from the dialog leads on to `_contradictions`.
QCoro::Task<void> WizardScreenState::_history(Json document)
{
    const QPointer<WizardScreenState> self(this);
    QList<Json> versions;
    try {
        auto fetching = TrelkApi::documentVersions(_project.id, json::asText(json::field(document, "id")));
        versions = co_await std::move(fetching);
    } catch (...) {
        const QString failure = failureText();
        if (alive(self))
            _snack(failure);
        co_return;
    }
    if (!alive(self) || !_docDialogs.history)
        co_return;
    // `document` is copied here because `_contradictions` still needs it afterwards; `versions`
    // has no later use and is moved.
    auto showing = _docDialogs.history(document, std::move(versions));
    const bool resolve = co_await std::move(showing);
    if (!resolve || !alive(self))
        co_return;
    auto settling = _contradictions(std::move(document));
    co_await std::move(settling);
}

// Builds one line from a state label and the counts in `summary`. State `ok` with 12 requirements
// and 3 epics gives «готово · требований 12 · эпиков 3». An unknown state is shown as it came, so
// a new one stays visible.
QString WizardScreenState::_runLine(const Json &run)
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
        // A failed run returns from this branch: it shows the error, if there is one, and leaves
        // the counts out.
        label = QStringLiteral("не прошла");
        if (const QString error = json::asText(json::field(summary, "error")); !error.isEmpty())
            label += QStringLiteral(": ") + error;
        return label;
    } else
        label = state;
    QStringList parts;
    // A missing or null count is skipped, but a zero is shown: 0 epics gives «эпиков 0».
    const auto part = [&summary, &parts](const char *key, const QString &name) {
        const Json *value = json::field(summary, key);
        if (value && !value->is_null())
            parts << name + QLatin1Char(' ') + json::textForm(*value);
    };
    part("requirements", QStringLiteral("требований"));
    part("epics", QStringLiteral("эпиков"));
    part("tasks", QStringLiteral("задач"));
    // Shown only when something came from memory: 5 and 2 give «из памяти 5, модели 2». An absent
    // `asked_model` is written as 0.
    if (json::number(summary, "from_memory") > 0)
        parts << QStringLiteral("из памяти %1, модели %2")
                     .arg(json::textForm(summary.value("from_memory", Json(0))), json::textForm(summary.value("asked_model", Json(0))));
    return parts.isEmpty() ? label : label + QStringLiteral(" · ") + parts.join(QStringLiteral(" · "));
}

QCoro::Task<void> WizardScreenState::_startPrep()
{
    const QString project = _project.id;
    // This lambda is a coroutine, and its captures live in the lambda object, not in the
    // coroutine's frame. That object has to outlive the await, which is why `_act` takes `run` by
    // value; passing it by reference could leave `project` dangling.
    auto acting = _act(QStringLiteral("prep"), [project]() -> QCoro::Task<void> {
        auto starting = TrelkApi::startPrep(project);
        co_await std::move(starting);
    }, QStringLiteral("Подготовка запущена: разбор документов и план эпиков"));
    co_await std::move(acting);
}

QCoro::Task<void> WizardScreenState::_answerPrep(QString questionId, QString option, QString answer)
{
    const QString project = _project.id;
    const QString question = questionId;
    const QString chosen = option;
    const QString own = answer;
    auto acting = _act(QStringLiteral("prep-q"), [project, question, chosen, own]() -> QCoro::Task<void> {
        // The API takes the person's own text before the chosen option, the reverse of this
        // method's parameters. Both are strings, so swapping them would still compile.
        auto answering = TrelkApi::answerPrep(project, question, own, chosen);
        co_await std::move(answering);
    }, QStringLiteral("Ответ принят — подготовка продолжит с ним"));
    co_await std::move(acting);
}

// Gives `nullopt` when no note dialog is installed, which callers can tell apart from an empty
// note. Whether a note is required is passed on to the dialog and not checked here.
QCoro::Task<std::optional<QString>> WizardScreenState::_askNote(QString title, QString text, QString confirmLabel, bool required)
{
    if (!_docDialogs.note)
        co_return std::nullopt;
    auto asking = _docDialogs.note(std::move(title), std::move(text), std::move(confirmLabel), required);
    std::optional<QString> note = co_await std::move(asking);
    co_return note;
}

// Pairs of the stored key and its shown label. `kindLabel` looks labels up here, so a kind added
// to this list gets its label there as well.
QList<std::pair<QString, QString>> WizardScreenState::componentKinds()
{
    return {{QStringLiteral("backend"), QStringLiteral("бэкенд")},
            {QStringLiteral("web"), QStringLiteral("веб")},
            {QStringLiteral("mobile"), QStringLiteral("мобильное приложение")},
            {QStringLiteral("desktop"), QStringLiteral("десктоп-приложение")},
            {QStringLiteral("library"), QStringLiteral("библиотека")},
            {QStringLiteral("worker"), QStringLiteral("воркер")},
            {QStringLiteral("other"), QStringLiteral("другое")}};
}

// `web` gives «веб»; a kind that is not in the list is returned unchanged rather than as an empty
// label.
QString WizardScreenState::kindLabel(const QString &kind)
{
    for (const auto &[key, label] : componentKinds())
        if (key == kind)
            return label;
    return kind;
}

// Tells what a component change added under `infra.added` of the reply. A client `app` with
// targets `ios` and `android` and another entry `api` give «В «Инфраструктуре»: app — сборка ios,
// android; api — сервис».
void WizardScreenState::_infraSnack(const Json &reply)
{
    QStringList lines;
    for (const Json &added : json::array(json::object(reply, "infra"), "added")) {
        if (!added.is_object())
            continue;
        const QString name = json::asText(json::field(added, "infra"));
        const QString kind = json::string(added, "kind");
        // These kinds belong to the reply and differ from `componentKinds()`, which has no
        // `client`. Any other kind is described as a service.
        if (kind == QLatin1String("client") || kind == QLatin1String("library"))
            lines << name + QStringLiteral(" — сборка ") + json::stringList(added, "targets").join(QStringLiteral(", "));
        else
            lines << name + QStringLiteral(" — сервис");
    }
    // A reply that added nothing shows no message.
    if (!lines.isEmpty())
        _snack(QStringLiteral("В «Инфраструктуре»: ") + lines.join(QStringLiteral("; ")));
}

QCoro::Task<void> WizardScreenState::_proposeComponents(QList<Json> items)
{
    const QPointer<WizardScreenState> self(this);
    // Only a repeated proposal asks first, since it replaces components not yet approved; with an
    // empty list there is nothing to lose and the request goes out at once.
    if (!items.isEmpty()) {
        auto asking = _confirm(QStringLiteral("Предложить состав заново?"),
                               QStringLiteral("ИИ заново прочтёт документы требований. Неутверждённые компоненты заменит новое предложение; утверждённые останутся как есть."),
                               QStringLiteral("Предложить"));
        const bool yes = co_await std::move(asking);
        if (!yes || !alive(self))
            co_return;
    }
    const QString project = _project.id;
    auto acting = _act(QStringLiteral("comp"), [project]() -> QCoro::Task<void> {
        auto proposing = TrelkApi::proposeComponents(project);
        co_await std::move(proposing);
    }, QStringLiteral("ИИ предлагает компоненты — состав появится через минуту"));
    co_await std::move(acting);
}

QCoro::Task<void> WizardScreenState::_approveComponent(Json component)
{
    const QPointer<WizardScreenState> self(this);
    const QString project = _project.id;
    const QString id = json::asText(json::field(component, "id"));
    auto acting = _act(QStringLiteral("comp"), [this, self, project, id]() -> QCoro::Task<void> {
        // Only the state is sent, together with the id of the component it applies to.
        auto saving = TrelkApi::saveComponent(project, Json{{"state", "approved"}}, id);
        const Json reply = co_await std::move(saving);
        // `_infraSnack` is a member call after an await, hence the check. If the save throws, the
        // lambda ends before this point and the exception goes to `_act`.
        if (self)
            _infraSnack(reply);
    });
    co_await std::move(acting);
}

// Serves both adding and editing: no component means a new one. The dialog collects the fields,
// and nothing is sent when it returns none.
QCoro::Task<void> WizardScreenState::_editComponent(std::optional<Json> component)
{
    if (!_docDialogs.component)
        co_return;
    const QPointer<WizardScreenState> self(this);
    auto asking = _docDialogs.component(component);
    const std::optional<Json> fields = co_await std::move(asking);
    if (!fields || !alive(self))
        co_return;
    const QString project = _project.id;
    // An empty id marks a new component, both for `saveComponent` and for the choice of the
    // success text below.
    const QString id = component ? json::asText(json::field(*component, "id")) : QString();
    const Json sent = *fields;
    auto acting = _act(QStringLiteral("comp"), [this, self, project, id, sent]() -> QCoro::Task<void> {
        auto saving = TrelkApi::saveComponent(project, sent, id);
        const Json reply = co_await std::move(saving);
        if (self)
            _infraSnack(reply);
    }, id.isEmpty() ? QStringLiteral("Компонент добавлен") : QStringLiteral("Компонент изменён"));
    co_await std::move(acting);
}

QCoro::Task<void> WizardScreenState::_deleteComponent(Json component)
{
    const QPointer<WizardScreenState> self(this);
    // The question warns that epic tasks tied to the component lose it until the next preparation.
    auto asking = _confirm(QStringLiteral("Убрать «%1» из состава?").arg(json::asText(json::field(component, "name"))),
                           QStringLiteral("Задачи эпиков, привязанные к компоненту, останутся без него до следующей подготовки."), QStringLiteral("Убрать"));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive(self))
        co_return;
    const QString project = _project.id;
    const QString id = json::asText(json::field(component, "id"));
    auto acting = _act(QStringLiteral("comp"), [project, id]() -> QCoro::Task<void> {
        auto removing = TrelkApi::deleteComponent(project, id);
        co_await std::move(removing);
    }, QStringLiteral("Компонент убран"));
    co_await std::move(acting);
}

// No success text is given to `_act`; what the approval added to the infrastructure is reported by
// `_infraSnack` from the reply.
QCoro::Task<void> WizardScreenState::_approveAllComponents()
{
    const QPointer<WizardScreenState> self(this);
    auto asking = _confirm(QStringLiteral("Утвердить состав компонентов?"),
                           QStringLiteral("Состав сразу уйдёт в «Инфраструктуру»: бэкенд и веб — сервисами с заготовкой Dockerfile, мобильное и десктоп-приложение — "
                                          "сборкой под их платформы со скриптами сборки. Компоненты с интерфейсом получат свои прототипы."),
                           QStringLiteral("Утвердить"));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive(self))
        co_return;
    const QString project = _project.id;
    auto acting = _act(QStringLiteral("comp"), [this, self, project]() -> QCoro::Task<void> {
        auto approving = TrelkApi::approveAllComponents(project);
        const Json reply = co_await std::move(approving);
        if (self)
            _infraSnack(reply);
    });
    co_await std::move(acting);
}

// Does nothing until the navigation callback is installed.
void WizardScreenState::_openMockup(const QString &componentId)
{
    if (_navigation.openMockup)
        _navigation.openMockup(componentId);
}

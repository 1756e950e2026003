// The settings cards and the danger zone of the administration section.
#include "ui/admin/project_admin_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "services/platform_client/account.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/notices.h"

#include <QPointer>

namespace {

// One switch of the notification card: the kind that is stored and the line the user reads.
struct NotifyRow {
    NoticeKind kind;
    const char *line;
};

// The lines are UTF-8 bytes in the source, which is why they are later read with fromUtf8(). A new
// row is enough to give a kind its switch.
const NotifyRow notifyRows[] = {
    {NoticeKind::chat, "новые сообщения в чатах проекта"},
    {NoticeKind::express, "действия по текущему этапу экспресса"},
    {NoticeKind::wizard, "ИИ закончил работу: документ, подготовка, итог сверки…"},
    {NoticeKind::tasks, "ревью эпиков и пушей, версии продукта"},
    {NoticeKind::coding, "непрерывная разработка закончила круг или остановилась"},
    {NoticeKind::questions, "разработка передала вопрос заказчику — он ждёт в интервью"},
    {NoticeKind::infraErrors, "упавшие задачи и новые ошибки приложения"},
    {NoticeKind::infraEvents, "инфраструктура обновлена, задачи выполнены"},
    {NoticeKind::docs, "изменились важные документы: правка, утверждение, новая редакция"},
};

// The text forms of a list's entries, or of one key of each object entry.
QStringList previewTexts(const Json &reply, const char *key, const char *inner = nullptr)
{
    QStringList out;
    for (const Json &entry : json::array(reply, key)) {
        // With an inner key, entries that are not objects are skipped: for "title", the list
        // [{"title": "A"}, "B"] gives just "A". Without one, each entry gives its own text, so
        // ["A", "B"] gives both.
        if (!inner)
            out << json::textForm(entry);
        else if (entry.is_object())
            out << json::asText(json::field(entry, inner));
    }
    return out;
}

} // namespace

ProjectAdminScreenState::ResetPreview ProjectAdminScreenState::ResetPreview::fromJson(const Json &reply)
{
    ResetPreview preview;
    // A reply that is no object gives an empty preview with zero counts instead of an error, so
    // the confirmation dialog can still open.
    if (!reply.is_object())
        return preview;
    preview.documents = previewTexts(reply, "documents", "title");
    // The signers are listed as plain entries, unlike the documents and components, whose names
    // sit inside objects.
    preview.signedBy = previewTexts(reply, "signed");
    preview.components = previewTexts(reply, "components", "name");
    preview.componentsKept = previewTexts(reply, "components_kept", "name");
    preview.mockups = json::integer(reply, "mockups");
    preview.designs = json::integer(reply, "designs");
    preview.briefs = json::integer(reply, "briefs");
    preview.questions = json::integer(reply, "questions");
    return preview;
}

// The two callbacks stay empty here and are tested before each call; the view adds its own through
// setServices(). The settings pointer is taken as it is at this moment and may be null.
ProjectAdminScreenState::Services ProjectAdminScreenState::Services::global()
{
    Services services;
    services.settings = AppSettings::instance();
    services.notices = &Notices::instance();
    services.account = &Account::instance();
    return services;
}

// Callers have to test the result for null, and each one chooses what a missing store means for
// it.
AppSettings *ProjectAdminScreenState::settings() const { return _services.settings; }

// The pointer is followed without a test, so services handed to setServices() must carry the
// notices; the same holds for the account below.
Notices &ProjectAdminScreenState::notices() const { return *_services.notices; }

Account &ProjectAdminScreenState::account() const { return *_services.account; }

bool ProjectAdminScreenState::showsFlowCard() const { return !account().express(); }

// While a lock is held its number wins over the setting: a setting of 4 and a lock with 1 give 1,
// and `_expressAgents` keeps the 4 for later.
int ProjectAdminScreenState::effectiveAgents() const
{
    return _agentsLock ? int(json::integer(*_agentsLock, "agents", 1)) : _expressAgents;
}

bool ProjectAdminScreenState::mayChangeAgents() const { return (_isAdmin() || _isAnalyst()) && !_busy && !_agentsLock; }

// An empty flow means there is no value to change from, so the card stays fixed for administrators
// too.
bool ProjectAdminScreenState::mayChangeFlow() const { return !_flow.isEmpty() && (_isAdmin() || _isAnalyst()) && !_busy; }

bool ProjectAdminScreenState::mayChangeGates() const { return _gatesOff.has_value() && (_isAdmin() || _isAnalyst()) && !_busy; }

bool ProjectAdminScreenState::notificationsOff() const
{
    const AppSettings *store = settings();
    return store && store->notificationsOff();
}

QList<ProjectAdminScreenState::NotifySwitch> ProjectAdminScreenState::notifySwitches() const
{
    const AppSettings *store = settings();
    QList<NotifySwitch> out;
    // Without a store each kind is shown as on; with one, the answer is looked up by project id
    // and the kind's name.
    for (const NotifyRow &row : notifyRows)
        out << NotifySwitch{row.kind, QString::fromUtf8(row.line),
                            !store || store->notifyEnabled(_project.id, noticeKindName(row.kind))};
    return out;
}

// One settings write under `_busy`: `apply` takes the reply while the section still shows, and a
// failure is the section's error.
QCoro::Task<void> ProjectAdminScreenState::_writeSetting(QCoro::Task<Json> write, std::function<void(const Json &)> apply)
{
    // The section can be destroyed while the write is waiting, so members are read after the wait
    // only once `self` has been found alive.
    const QPointer<ProjectAdminScreenState> self(this);
    _busy = true;
    notifyChanged();
    try {
        const Json reply = co_await std::move(write);
        // `apply` runs inside the try block, so an exception thrown by it ends up as the section's
        // error just like a failed request.
        if (self && _shown())
            apply(reply);
    } catch (...) {
        const QString text = failureText();
        if (self && _shown())
            _error = text;
    }
    if (!self || !_shown())
        co_return;
    // The mark is lifted after the new value or the error is in place, so one notification shows
    // both the result and the freed section.
    _busy = false;
    notifyChanged();
}

QCoro::Task<void> ProjectAdminScreenState::_setFlow(QString flow)
{
    // The busy test belongs to the callers, as _writeSetting() sets the mark without looking at
    // it. Choosing the flow already in force sends nothing.
    if (flow == _flow || _busy)
        co_return;
    auto writing = _writeSetting(TrelkApi::setFlow(_project.id, flow), [this, flow](const Json &reply) {
        const Json *given = json::field(reply, "flow");
        // The reply decides and the requested flow is only the fallback, so what the card shows
        // and what onFlow receives are the same value.
        _flow = given && given->is_string() ? json::toQString(*given) : flow;
        _gatesOff = json::boolean(reply, "gates_off");
        if (_services.onFlow)
            _services.onFlow(_flow);
    });
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminScreenState::_setAgents(int count)
{
    if (count == _expressAgents || _busy)
        co_return;
    // The new count is stored only once the write has succeeded; after a refusal the old number
    // still stands.
    auto writing = _writeSetting(TrelkApi::setExpressAgents(_project.id, count), [this, count](const Json &) { _expressAgents = count; });
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminScreenState::_setGatesOff(bool off)
{
    if (_busy)
        co_return;
    const QPointer<ProjectAdminScreenState> self(this);
    if (off) {
        if (!_dialogs.gatesOff)
            co_return;
        auto asking = _dialogs.gatesOff();
        const bool yes = co_await std::move(asking);
        // The answer may come after the section has closed or after another write has begun, and
        // each of these cancels the change just as a no does.
        if (!self || !_shown() || !yes || _busy) {
            // The switch the user moved goes back to what holds.
            if (self && _shown())
                notifyChanged();
            co_return;
        }
    }
    auto writing = _writeSetting(TrelkApi::setGatesOff(_project.id, off), [this, off](const Json &) { _gatesOff = off; });
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminScreenState::setNotify(NoticeKind kind, bool on)
{
    // The busy mark is neither tested nor set, as this writes to the app's settings and not to the
    // platform.
    const QPointer<ProjectAdminScreenState> self(this);
    AppSettings *store = settings();
    if (!store)
        co_return;
    // The id is copied because it is needed again after the wait, to clear the notices of the same
    // project.
    const QString id = _project.id;
    auto writing = store->setNotifyEnabled(id, noticeKindName(kind), on);
    co_await std::move(writing);
    if (!self)
        co_return;
    if (!on)
        notices().clearKind(id, kind);
    notifyChanged();
}

QCoro::Task<void> ProjectAdminScreenState::_openSkills()
{
    const AppSettings *store = settings();
    const QString folder = store ? store->syncDir(_project.id) : QString();
    // An empty folder stands both for no store and for no linked folder; the user is told to link
    // one, and the skills dialog is not opened.
    if (folder.isEmpty()) {
        if (_dialogs.message)
            _dialogs.message(QStringLiteral("Сначала привяжите папку репозитория во вкладке «Файлы»."));
        co_return;
    }
    if (!_dialogs.skills)
        co_return;
    auto showing = _dialogs.skills(folder);
    co_await std::move(showing);
}

// The busy mark is set around each of the two requests and lifted in between, while the user reads
// the preview and types the slug. Each exit of a shown section after a request therefore has to
// lift the mark itself, on success and in the handler.
QCoro::Task<void> ProjectAdminScreenState::_resetDocs()
{
    if (_busy || !_dialogs.docsReset)
        co_return;
    const QPointer<ProjectAdminScreenState> self(this);
    _busy = true;
    _error.clear();
    notifyChanged();
    const QString id = _project.id;
    Json reply;
    try {
        auto reading = TrelkApi::docsResetPreview(id);
        reply = co_await std::move(reading);
    } catch (...) {
        const QString text = failureText();
        if (self && _shown()) {
            _error = text;
            _busy = false;
            notifyChanged();
        }
        co_return;
    }
    // For a disposed section the mark is left as it is, since no reply may change the section
    // after dispose().
    if (!self || !_shown())
        co_return;
    _busy = false;
    notifyChanged();
    auto asking = _dialogs.docsReset(ResetPreview::fromJson(reply), _project.slug);
    const std::optional<QString> typed = co_await std::move(asking);
    // No typed text means the dialog was cancelled. The busy test is repeated because the section
    // was free while the dialog was open.
    if (!self || !_shown() || !typed || _busy)
        co_return;
    _busy = true;
    notifyChanged();
    Json result;
    try {
        auto resetting = TrelkApi::docsReset(id, *typed);
        result = co_await std::move(resetting);
    } catch (...) {
        const QString text = failureText();
        if (self && _shown()) {
            _error = text;
            _busy = false;
            notifyChanged();
        }
        co_return;
    }
    if (!self || !_shown())
        co_return;
    _busy = false;
    notifyChanged();
    const AppSettings *store = settings();
    const QString folder = store ? store->syncDir(id) : QString();
    if (!_dialogs.docsResetDone)
        co_return;
    auto telling = _dialogs.docsResetDone(result, folder);
    const bool fromCode = co_await std::move(telling);
    // The wizard opens only when the user chose documents from code and a folder is linked, for it
    // is handed that folder.
    if (!self || !_shown() || !fromCode || folder.isEmpty() || !_dialogs.codeDocs)
        co_return;
    auto wizard = _dialogs.codeDocs(id, folder);
    co_await std::move(wizard);
}

QCoro::Task<void> ProjectAdminScreenState::_destroy()
{
    // Without a dialog there is no typed slug to send, so nothing is deleted.
    if (_busy || !_dialogs.destroy)
        co_return;
    const QPointer<ProjectAdminScreenState> self(this);
    auto asking = _dialogs.destroy(_project.name, _project.slug);
    const std::optional<QString> typed = co_await std::move(asking);
    if (!self || !_shown() || !typed || _busy)
        co_return;
    _busy = true;
    notifyChanged();
    const QString id = _project.id;
    // The project is gone whether or not the section still shows: the tab closes and the warnings
    // go to the main window, so both are taken before the wait.
    const auto deleted = _services.onDeleted;
    const auto tell = _dialogs.destroyWarnings;
    Json reply;
    try {
        auto deleting = TrelkApi::deleteProject(id, *typed);
        reply = co_await std::move(deleting);
    } catch (...) {
        const QString text = failureText();
        if (self && _shown()) {
            _error = text;
            // Only a failure lifts the mark. After a successful deletion it stays set, so the
            // section takes no further action before its tab closes.
            _busy = false;
            notifyChanged();
        }
        co_return;
    }
    QStringList warnings;
    for (const Json &warning : json::array(reply, "warnings"))
        warnings << json::textForm(warning);
    // The callback may destroy this object, so the lines after it use only the local `warnings`
    // and `tell`.
    if (deleted)
        deleted();
    if (warnings.isEmpty() || !tell)
        co_return;
    auto telling = tell(warnings);
    co_await std::move(telling);
}

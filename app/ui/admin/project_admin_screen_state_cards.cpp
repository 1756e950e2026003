// The settings cards of the administration section.
#include "ui/admin/project_admin_screen_state_cards.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "services/platform_client/account.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/notices.h"
#include "ui/admin/project_admin_screen_state.h"

#include <QPointer>

namespace {

// `line` points at a string literal, so a row owns no memory; the text becomes a QString only when
// notifySwitches() builds its list.
struct NotifyRow {
    NoticeKind kind;
    const char *line;
};

// The order of the rows is the order of the switches, since notifySwitches() walks the table from
// top to bottom. A kind without a row gets no switch.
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

} // namespace

ProjectAdminCards::ProjectAdminCards(ProjectAdminScreenState &owner)
    : _owner(owner)
{
}

// Each setting is overwritten, so a lock the new record no longer carries is dropped rather than
// kept from an earlier load. Without a text under "flow" the project's own value stands in. A lock
// counts only when it is an object, so a JSON null there means unlocked.
void ProjectAdminCards::take(const Json &card)
{
    _gatesOff = json::boolean(card, "gates_off");
    const Json *flow = json::field(card, "flow");
    _flow = flow && flow->is_string() ? json::toQString(*flow) : _owner._project.flow;
    _expressAgents = int(json::integer(card, "express_agents", 1));
    const Json *lock = json::field(card, "express_agents_lock");
    _agentsLock = lock && lock->is_object() ? std::optional<Json>(*lock) : std::nullopt;
}

bool ProjectAdminCards::showsFlowCard() const { return !_owner.account().express(); }

// A project set to 3 agents under the lock {"agents": 2} gives 2 here, while expressAgents() still
// gives 3. Once a load brings no lock, the 3 holds again.
int ProjectAdminCards::effectiveAgents() const
{
    return _agentsLock ? int(json::integer(*_agentsLock, "agents", 1)) : _expressAgents;
}

// The lock stops administrators as well as analysts: the rights alone are not enough while it is
// held.
bool ProjectAdminCards::mayChangeAgents() const { return (_owner._isAdmin() || _owner._isAnalyst()) && !_owner.busy() && !_agentsLock; }

bool ProjectAdminCards::mayChangeFlow() const { return !_flow.isEmpty() && (_owner._isAdmin() || _owner._isAnalyst()) && !_owner.busy(); }

// An empty `_gatesOff` means the state is not known yet, which differs from false; a switch
// without a known position may not be moved.
bool ProjectAdminCards::mayChangeGates() const { return _gatesOff.has_value() && (_owner._isAdmin() || _owner._isAnalyst()) && !_owner.busy(); }

// Without a settings store the answer is false, in line with notifySwitches(), which then shows
// its kinds as on.
bool ProjectAdminCards::notificationsOff() const
{
    const AppSettings *store = _owner.settings();
    return store && store->notificationsOff();
}

QList<ProjectAdminCards::NotifySwitch> ProjectAdminCards::notifySwitches() const
{
    const AppSettings *store = _owner.settings();
    QList<NotifySwitch> out;
    for (const NotifyRow &row : notifyRows)
        out << NotifySwitch{row.kind, QString::fromUtf8(row.line),
                            !store || store->notifyEnabled(_owner._project.id, noticeKindName(row.kind))};
    return out;
}

// One settings write as one of the section's actions: `apply` takes the reply while the section still shows, and a
// failure is the section's error.
QCoro::Task<void> ProjectAdminCards::_writeSetting(QCoro::Task<Json> write, std::function<void(const Json &)> apply)
{
    // The run is a local of this coroutine, so it is held across the wait and let go on success
    // and on failure alike.
    ActionOnce::Run run = _owner._actions.start();
    if (!run)
        co_return;
    // This object is a member of the section and goes with it. The guard lives in the coroutine
    // frame, so it can still be asked after the wait, and it has to be asked before `_owner` is
    // touched.
    const QPointer<ProjectAdminScreenState> self(&_owner);
    try {
        const Json reply = co_await std::move(write);
        if (self && _owner._shown())
            apply(reply);
    } catch (...) {
        const QString text = failureText();
        if (self && _owner._shown())
            _owner._error = text;
    }
}

QCoro::Task<void> ProjectAdminCards::_setFlow(QString flow)
{
    if (flow == _flow || _owner.busy())
        co_return;
    // The plain `this` in the callback holds because _writeSetting() calls it only after finding
    // the section alive and shown. The platform's answer wins: asked for "a" and answered {"flow":
    // "b"}, the card keeps "b"; an answer without a text there keeps "a". The gates are read from
    // the same reply, and onFlow gets the flow as stored.
    auto writing = _writeSetting(TrelkApi::setFlow(_owner._project.id, flow), [this, flow](const Json &reply) {
        const Json *given = json::field(reply, "flow");
        _flow = given && given->is_string() ? json::toQString(*given) : flow;
        _gatesOff = json::boolean(reply, "gates_off");
        if (_owner._services.onFlow)
            _owner._services.onFlow(_flow);
    });
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminCards::_setAgents(int count)
{
    // The count is compared with the project's own setting, not with effectiveAgents().
    if (count == _expressAgents || _owner.busy())
        co_return;
    auto writing = _writeSetting(TrelkApi::setExpressAgents(_owner._project.id, count), [this, count](const Json &) { _expressAgents = count; });
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminCards::_setGatesOff(bool off)
{
    if (_owner.busy())
        co_return;
    const QPointer<ProjectAdminScreenState> self(&_owner);
    // Only switching the gates off asks first; switching them on goes straight to the write.
    if (off) {
        if (!_owner._dialogs.gatesOff)
            co_return;
        auto asking = _owner._dialogs.gatesOff();
        const bool yes = co_await std::move(asking);
        // Nothing is marked busy while the dialog is open, so another action may have begun
        // meanwhile; hence the second look at busy().
        if (!self || !_owner._shown() || !yes || _owner.busy()) {
            // The switch the user moved goes back to what holds.
            if (self && _owner._shown())
                _owner.notifyChanged();
            co_return;
        }
    }
    auto writing = _writeSetting(TrelkApi::setGatesOff(_owner._project.id, off), [this, off](const Json &) { _gatesOff = off; });
    co_await std::move(writing);
}

QCoro::Task<void> ProjectAdminCards::setNotify(NoticeKind kind, bool on)
{
    // A notification switch is a local setting and takes no run, so it can be moved while a
    // platform write is under way.
    const QPointer<ProjectAdminScreenState> self(&_owner);
    AppSettings *store = _owner.settings();
    if (!store)
        co_return;
    const QString id = _owner._project.id;
    auto writing = store->setNotifyEnabled(id, noticeKindName(kind), on);
    co_await std::move(writing);
    if (!self)
        co_return;
    // Switching a kind off also clears the notices of that kind for this project. This happens
    // even after dispose(), as only the section's existence is tested.
    if (!on)
        _owner.notices().clearKind(id, kind);
    _owner.notifyChanged();
}

QCoro::Task<void> ProjectAdminCards::_openSkills()
{
    // A missing settings store and a project without a linked folder end the same way, with the
    // message and no skills dialog.
    const AppSettings *store = _owner.settings();
    const QString folder = store ? store->syncDir(_owner._project.id) : QString();
    if (folder.isEmpty()) {
        if (_owner._dialogs.message)
            _owner._dialogs.message(QStringLiteral("Сначала привяжите папку репозитория во вкладке «Файлы»."));
        co_return;
    }
    if (!_owner._dialogs.skills)
        co_return;
    auto showing = _owner._dialogs.skills(folder);
    co_await std::move(showing);
}

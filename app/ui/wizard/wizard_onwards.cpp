// The wizard's ways onwards: following the platform's hint, moving to the next stage and creating the
// repository early.
#include "ui/wizard/wizard_onwards.h"

#include "core/json.h"
#include "services/platform_client/trelk_api.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QPointer>

QCoro::Task<void> WizardOnwards::_advance()
{
    const QPointer<WizardScreenState> self(&_state);
    if (const auto &stageInfo = _state.links().dialogs().stageInfo) {
        auto asking = stageInfo();
        co_await std::move(asking);
        if (!self)
            co_return;
    }
    if (const auto &onStageChanged = _state.links().navigation().onStageChanged)
        onStageChanged();
    if (!_state.alive(self))
        co_return;
    _state.stages()._setSelected(QString());
    _state.notifyChanged();
    auto loading = _state.load();
    co_await std::move(loading);
}

QCoro::Task<void> WizardOnwards::_followHint()
{
    const QPointer<WizardScreenState> self(&_state);
    const Json hint = _state.wizard() ? json::object(*_state.wizard(), "hint") : Json::object();
    const Json target = json::object(hint, "target");
    if (target.empty())
        co_return;
    const Json *advance = json::field(target, "advance");
    const bool advances = advance && advance->is_number();
    if (!advances) {
        const QString confirm = json::asText(json::field(hint, "confirm"));
        auto asking = _state.links()._confirm(confirm.isEmpty() ? QStringLiteral("Перейти?") : confirm,
                                              json::asText(json::field(hint, "text")), QStringLiteral("Перейти"));
        const bool yes = co_await std::move(asking);
        if (!_state.alive(self) || !yes)
            co_return;
    }
    const WizardLinks::Navigation &navigation = _state.links().navigation();
    const QString route = json::asText(json::field(target, "route"));
    const QString app = json::asText(json::field(target, "app"));
    const Json *phase = json::field(target, "phase");
    if (app == QLatin1String("coding")) {
        if (navigation.openCoding)
            navigation.openCoding(false);
        co_return;
    }
    if (app == QLatin1String("local") && navigation.openLocal) {
        navigation.openLocal();
        co_return;
    }
    if (app == QLatin1String("mockup")) {
        if (navigation.openMockup)
            navigation.openMockup(json::asText(json::field(hint, "component")));
        co_return;
    }
    if (advances) {
        auto advancing = _advance();
        co_await std::move(advancing);
        co_return;
    }
    const QString change = json::asText(json::field(hint, "change"));
    if (json::string(hint, "action") == QLatin1String("changes") && !change.isEmpty()) {
        if (phase)
            _state.stages()._select(json::textForm(*phase));
        // The change dialog lands with the changes block; until then the stage is where it is shown.
        Q_EMIT _state.changeRequested(Json{{"id", change.toStdString()}});
        co_return;
    }
    if (route == QLatin1String("interview")) {
        if (navigation.openInterview)
            navigation.openInterview();
    } else if (route == QLatin1String("tasks")) {
        if (navigation.openTasks)
            navigation.openTasks();
    } else if (phase) {
        _state.stages()._select(json::textForm(*phase));
    }
}

QCoro::Task<void> WizardOnwards::_createRepo()
{
    const QString id = _state.project().id;
    auto acting = _state._act(QStringLiteral("repo"), [id]() -> QCoro::Task<void> { return TrelkApi::createRepo(id); },
                              QStringLiteral("Репозиторий создан — синхронизируйте папку с кодом во вкладке «Файлы»"));
    co_await std::move(acting);
}

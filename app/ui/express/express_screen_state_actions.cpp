#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/ai_routing.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/platform_client/trelk_api.h"

#include <QRegularExpression>
#include <QTimer>

// The operations of the tab: one runner for all of them, the rows the actions panel follows, the
// agent check and the critic and build chat.

namespace {

QString firstSegment(const QString &key, QChar separator) { return key.section(separator, 0, 0); }

// The text shown for a failed operation: a refused build operation's own message, else the usual text.
QString operationFailureText()
{
    try {
        throw;
    } catch (const ExpressBuildException &refused) {
        return refused.message();
    } catch (...) {
        return failureText();
    }
}

} // namespace

QString ExpressScreenState::_operationName(const QString &key)
{
    const QString head = firstSegment(key, QLatin1Char(':'));
    const auto in = [&head](std::initializer_list<const char *> keys) {
        for (const char *one : keys)
            if (head == QLatin1String(one))
                return true;
        return false;
    };
    if (in({"components", "component", "keep", "drop"}))
        return QStringLiteral("Состав компонентов");
    if (in({"accept", "choose", "ds"}))
        return QStringLiteral("Выбор дизайна");
    if (in({"audit", "decide"}))
        return QStringLiteral("Решение по аудиту");
    if (in({"critic"}))
        return QStringLiteral("Проверка брифа");
    if (in({"build"}))
        return QStringLiteral("Подготовить план");
    if (in({"plan"}))
        return QStringLiteral("Начать сборку");
    if (in({"fix"}))
        return QStringLiteral("Зафиксировать версию");
    if (in({"deploy"}))
        return QStringLiteral("Развернуть версию");
    if (in({"changes", "iterate"}))
        return QStringLiteral("Изменения версии");
    if (in({"brief"}))
        return QStringLiteral("Обновить бриф");
    return QStringLiteral("Обновить проект");
}

QCoro::Task<void> ExpressScreenState::_act(QString key, std::function<QCoro::Task<void>()> work, QString componentId, QString done)
{
    const QPointer<ExpressScreenState> guard(this);
    if (!componentId.isEmpty() && _busyComponents.contains(componentId))
        co_return;
    if (componentId.isEmpty()) {
        _busy = key;
        _error.clear();
    } else {
        _busyComponents.insert(componentId);
        _componentErrors.remove(componentId);
    }
    _success.clear();
    notifyChanged();

    const QString projectId = _project.id;
    const Project project = _project;
    const int number = _number();
    ActionJournal &journal = ActionJournal::instance();
    std::optional<qint64> attempt;
    QString stage;
    if (key == QLatin1String("build") || key == QLatin1String("plan")) {
        const bool plan = key == QLatin1String("build");
        stage = plan ? QStringLiteral("plan") : QStringLiteral("start");
        attempt = journal.beginAttempt(projectId, number, plan ? QStringLiteral("prepare_plan") : QStringLiteral("start_build"), stage);
    }
    const auto settle = [guard, componentId] {
        if (!guard || guard->_disposed)
            return;
        if (componentId.isEmpty())
            guard->_busy.clear();
        else
            guard->_busyComponents.remove(componentId);
        guard->notifyChanged();
    };

    std::optional<QString> failure;
    try {
        auto running = work();
        co_await std::move(running);
    } catch (...) {
        failure = operationFailureText();
    }
    try {
        if (!failure) {
            if (key == QLatin1String("build")) {
                // The attempt ends with the planning turn, which only the build sees.
                ExpressBuild::of(project).plan().recordPlanResult(attempt, number);
            } else {
                journal.finishAttempt(attempt, QStringLiteral("succeeded"), stage);
                if (key != QLatin1String("fix"))
                    journal.resolve(projectId, QStringLiteral("stage/") + key);
            }
            if (guard && !guard->_disposed && !done.isEmpty())
                guard->_success = done;
            if (guard && !guard->_disposed) {
                auto reloading = guard->loads().load();
                co_await std::move(reloading);
            }
        } else {
            AttemptFinish finish;
            finish.reason = key == QLatin1String("build") ? QStringLiteral("plan_failed") : QStringLiteral("start_failed");
            journal.finishAttempt(attempt, QStringLiteral("failed"), stage, finish);
            if (guard && !guard->_disposed) {
                const bool quiet = key == QLatin1String("fix")
                                   || (key == QLatin1String("plan") && journal.pending(projectId, QStringLiteral("environment/start-build")))
                                   || (key == QLatin1String("build") && journal.pending(projectId, QStringLiteral("plan")));
                if (!quiet)
                    journal.report(project, QStringLiteral("stage/") + key, QStringLiteral("Открыть этап"), *failure,
                                   QStringLiteral("Не удалось завершить действие «") + _operationName(key) + QStringLiteral("»"), number);
                if (componentId.isEmpty())
                    guard->_error = *failure;
                else
                    guard->_componentErrors.insert(componentId, *failure);
            }
        }
    } catch (...) {
        settle();
        throw;
    }
    settle();
}

int ExpressScreenState::stepOfRow(const QString &rowKey)
{
    const QString head = firstSegment(rowKey, QLatin1Char('/'));
    if (head == QLatin1String("critic") || head == QLatin1String("audit") || head == QLatin1String("load"))
        return 1;
    if (head == QLatin1String("design") || head == QLatin1String("mockup"))
        return 2;
    if (head == QLatin1String("plan") || head == QLatin1String("environment"))
        return 3;
    if (head == QLatin1String("run"))
        return 5;
    static const QRegularExpression lookStage(QStringLiteral("^stage/(?:choose|accept|component|ds|keep|drop)"));
    if (lookStage.match(rowKey).hasMatch())
        return 2;
    if (rowKey.startsWith(QLatin1String("stage/build")) || rowKey.startsWith(QLatin1String("stage/plan")))
        return 3;
    if (rowKey.startsWith(QLatin1String("stage/iterate")) || rowKey.startsWith(QLatin1String("stage/deploy")))
        return 5;
    if (rowKey.startsWith(QLatin1String("stage/")))
        return 1;
    return 4;
}

void ExpressScreenState::_focusAction(const QString &rowKey)
{
    AppSettings *settings = AppSettings::instance();
    const bool folder = settings && !settings->syncDir(_project.id).isEmpty();
    const QString state = json::string(_version(), "state");
    const auto openFiles = [this] {
        if (_navigation.openFiles)
            _navigation.openFiles();
    };
    if (rowKey == QLatin1String("build/incomplete") && _plan.canReviewScope() && _plan.scopeDifference()) {
        runDetached(_buildActions.reviewPlanScope(), "express plan scope review");
        return;
    }
    if (rowKey == QLatin1String("run/scenario") && state == QLatin1String("ready")) {
        if (!_busy.isEmpty())
            return;
        if (!folder)
            openFiles();
        else
            runDetached(_fix(), "express final test");
        return;
    }
    ExpressBuild &build = _build();
    if ((rowKey == QLatin1String("stage/build") || rowKey == QLatin1String("plan")) && _next() == QLatin1String("build")
        && !build.plan().awaitingPlanApproval() && !ActionJournal::completed(rowKey, _version())) {
        if (!_busy.isEmpty() || build.planning())
            return;
        if (!folder)
            openFiles();
        else if (build.plan().hasPlanningTask())
            runDetached(_buildActions.retryPlan(), "express plan retry");
        else
            runDetached(_buildActions.startBuild(), "express build start");
        return;
    }
    const int step = stepOfRow(rowKey);
    _marks.toggleStep(step, true);
    Q_EMIT stepFocusRequested(step);
    const QPointer<ExpressScreenState> guard(this);
    const QString row = rowKey;
    QTimer::singleShot(0, this, [guard, row] {
        if (!guard || guard->_disposed)
            return;
        ExpressScreenState *self = guard.data();
        if (row.startsWith(QLatin1String("setup/"))) {
            runDetached([](QPointer<ExpressScreenState> state, QString task) -> QCoro::Task<void> {
                auto checking = state->_agentReady(std::move(task));
                co_await std::move(checking);
            }(guard, row.mid(6)),
                        "express agent check");
        } else if (row == QLatin1String("critic")) {
            if (const std::optional<Json> critic = self->_critic())
                runDetached(self->_openCritic(*critic), "express critic");
        } else if (row == QLatin1String("load")) {
            runDetached(self->loads().load(), "express load");
        } else if (row == QLatin1String("run/environment")) {
            const QString state = json::string(self->_version(), "state");
            if (self->_busy.isEmpty() && (state == QLatin1String("ready") || state == QLatin1String("fixed")))
                hooks().startLocalRun(self);
        }
    });
}

QCoro::Task<bool> ExpressScreenState::_agentReady(QString task, QString agent)
{
    const QPointer<ExpressScreenState> guard(this);
    const QString engine = agent.isEmpty() ? AiRouting::needsAgent(task) : agent;
    const Project project = _project;
    if (!engine.isEmpty()) {
        auto finding = AgentRunner::instance().agentFound(engine);
        const bool found = co_await std::move(finding);
        if (!found) {
            ActionJournal::instance().report(project, QStringLiteral("setup/") + task, QStringLiteral("Настроить агента"),
                                             AiRouting::missingText(engine), QStringLiteral("Требуется подключение агента"),
                                             guard ? _number() : 0);
            if (!guard || _disposed)
                co_return false;
            static const QStringList wizardAgents{QStringLiteral("claude"), QStringLiteral("claude-server"), QStringLiteral("codex"),
                                                  QStringLiteral("kimi")};
            if (wizardAgents.contains(engine) && _dialogs.agentSetup) {
                auto setting = _dialogs.agentSetup(engine == QLatin1String("claude-server") ? QStringLiteral("claude") : engine);
                co_await std::move(setting);
            } else if (!wizardAgents.contains(engine)) {
                _error = AiRouting::missingText(engine);
                notifyChanged();
            }
            co_return false;
        }
    }
    ActionJournal::instance().resolve(project.id, QStringLiteral("setup/") + task);
    co_return true;
}

QCoro::Task<void> ExpressScreenState::_openCritic(Json summary, QString focus)
{
    const QPointer<ExpressScreenState> guard(this);
    _criticError.clear();
    notifyChanged();
    if (!hooks().showCritic.installed())
        co_return;
    auto showing = hooks().showCritic(_navigator, _project.id, std::move(summary), std::move(focus));
    const bool changed = co_await std::move(showing);
    if (changed && guard && !_disposed) {
        auto reloading = _loads.load();
        co_await std::move(reloading);
    }
}

void ExpressScreenState::_openAgentChat(const QString &lane)
{
    ExpressBuild &build = _build();
    CodingService &coding = lane.isEmpty() ? CodingService::of(_project) : CodingService::forLane(_project, lane);
    const QList<ChatPtr> chats = lane.isEmpty() ? build._versionChats() : coding.chats();
    if (!chats.isEmpty())
        runDetached(CodingService::of(_project).openChat(lane, chats.first()->id), "express build chat");
    if (_navigation.openCoding)
        _navigation.openCoding(false);
}

QCoro::Task<void> ExpressScreenState::editBrief()
{
    const QPointer<ExpressScreenState> guard(this);
    if (!_dialogs.editBrief || !_state)
        co_return;
    const QString content = json::string(json::object(*_state, "brief"), "content_md");
    auto editing = _dialogs.editBrief(content);
    const std::optional<QString> edited = co_await std::move(editing);
    if (!guard || _disposed || !edited || edited->trimmed().isEmpty() || *edited == content)
        co_return;
    const QString projectId = _project.id;
    const QString text = *edited;
    auto acting = _act(
        QStringLiteral("brief"),
        [projectId, text]() -> QCoro::Task<void> {
            auto saving = TrelkApi::expressBrief(projectId, text);
            co_await std::move(saving);
        },
        {}, QStringLiteral("Бриф сохранён новой версией"));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressScreenState::openJournal(int version)
{
    if (!_dialogs.journal)
        co_return;
    auto showing = _dialogs.journal(version);
    co_await std::move(showing);
}

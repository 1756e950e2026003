#include "services/express/express_build.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/agents/agent_engines.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_lanes.h"
#include "services/express/express_paths.h"
#include "services/express/express_run.h"

#include <QHash>

#include <memory>

namespace {

QHash<QString, ExpressBuild *> &buildsByProject()
{
    static QHash<QString, ExpressBuild *> builds;
    return builds;
}

} // namespace

ExpressBuild::Limits &ExpressBuild::limits()
{
    static Limits all;
    return all;
}

CodingActivity &ExpressBuild::activity()
{
    static CodingActivity counter;
    return counter;
}

ExpressBuild &ExpressBuild::of(const Project &project)
{
    ExpressBuild *&build = buildsByProject()[project.id];
    if (!build)
        build = new ExpressBuild(project);
    return *build;
}

ExpressBuild *ExpressBuild::find(const QString &projectId) { return buildsByProject().value(projectId); }

ExpressBuild::ExpressBuild(Project project)
    : _project(std::move(project)), _team(std::make_unique<ExpressLanesTeam>())
{
}

void ExpressBuild::useTeam(std::unique_ptr<ExpressBuildTeam> team)
{
    _team = team ? std::move(team) : std::make_unique<ExpressLanesTeam>();
}

void ExpressBuild::notifyListeners()
{
    notifyChanged();
    activity().bump();
}

void ExpressBuild::_setStage(const QString &stage)
{
    _stage = stage;
    notifyListeners();
}

CodingService &ExpressBuild::coding() const { return CodingRegistry::of(_project); }

QString ExpressBuild::dir() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->syncDir(_project.id) : QString();
}

QCoro::Task<void> ExpressBuild::_warmReceipt(qint64 version) const
{
    const QString folder = dir();
    if (folder.isEmpty() || version <= 0)
        co_return;
    try {
        auto loading = ExpressDelivery(folder, version).loadState();
        co_await std::move(loading);
    } catch (const JsonTypeError &) {
        // A broken receipt stays for _receipt() to report as empty.
    }
}

Json ExpressBuild::_receipt() const
{
    if (dir().isEmpty() || _version <= 0)
        return Json::object();
    try {
        return _delivery().state();
    } catch (const JsonTypeError &) {
        return Json::object();
    }
}

bool ExpressBuild::paused() const
{
    const AppSettings *settings = AppSettings::instance();
    return _pausing || (settings && settings->developmentPaused(_project.id));
}

bool ExpressBuild::_confirmed() const
{
    return !dir().isEmpty() && _version > 0 && json::string(_receipt(), "phase") == QLatin1String("building");
}

bool ExpressBuild::canDispatch() const { return !paused() && (_confirmed() || (_running && _launchConfirm)); }

QString ExpressBuild::activeRevision() const
{
    const Json receipt = _receipt();
    const Json *revision = json::field(receipt, "revision");
    return revision ? json::textForm(*revision) : QString();
}

AgentTune ExpressBuild::agentTune() const
{
    const Json receipt = _receipt();
    if (const Json *tune = json::field(receipt, "agent_tune"))
        if (const std::optional<AgentTune> chosen = AgentTune::fromJson(*tune))
            return *chosen;
    return AgentTune::of(QStringLiteral("express_build"));
}

QList<ChatPtr> ExpressBuild::_versionChats() const
{
    QList<ChatPtr> chats;
    const CodingService *service = CodingRegistry::find(_project.id);
    if (!service)
        return chats;
    const QString title = chatTitle();
    for (const ChatPtr &chat : service->store().chats())
        if (chat->kind == QLatin1String("express") && (chat->title == title || chat->title.startsWith(title + QStringLiteral(" · "))))
            chats << chat;
    return chats;
}

bool ExpressBuild::_foreignStatus(const Json &status) const { return ExpressPaths::foreignStatus(status, _version); }

bool ExpressBuild::usesHelperTicks() const
{
    const AppSettings *settings = AppSettings::instance();
    return agentTune().helperTicks() || (settings && settings->autoContinueLimits());
}

qint64 ExpressBuild::contextLimit() const
{
    const AppSettings *settings = AppSettings::instance();
    return qint64(settings ? settings->expressContextK() : 250) * 1000;
}

QCoro::Task<void> ExpressBuild::stop()
{
    const QPointer<ExpressBuild> self(this);
    ++_generation;
    _launchConfirm = nullptr;
    _tick.stop();
    _running = false;
    auto stopping = coding().chatSession().stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    if (team()) {
        auto stoppingLanes = _team->stop(*this);
        co_await std::move(stoppingLanes);
        if (!self)
            co_return;
    }
    notifyListeners();
}

QCoro::Task<void> ExpressBuild::setPaused(bool pause)
{
    if (_pauseChanging)
        co_return;
    const QPointer<ExpressBuild> self(this);
    _pauseChanging = true;
    _pausing = pause;
    if (pause)
        notifyListeners();
    std::exception_ptr failure;
    try {
        AppSettings *settings = AppSettings::instance();
        if (settings) {
            auto writing = settings->setDevelopmentPaused(_project.id, pause);
            co_await std::move(writing);
        }
        if (self && pause) {
            coding().autoDev().stopAuto();
            auto stopping = stop();
            co_await std::move(stopping);
            if (self) {
                const QList<CodingService *> lanes = CodingRegistry::lanesOf(_project.id);
                std::vector<QCoro::Task<void>> stops;
                for (CodingService *lane : lanes)
                    stops.push_back(lane->chatSession().stop());
                for (QCoro::Task<void> &laneStop : stops)
                    co_await std::move(laneStop);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _pausing = false;
    _pauseChanging = false;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ExpressBuild::stopAll()
{
    for (ExpressBuild *build : std::as_const(buildsByProject())) {
        build->_reports.stopRetry();
        build->_tick.stop();
        build->_running = false;
    }
    auto stopping = ExpressRun::stopAllApps();
    co_await std::move(stopping);
}

QStringList ExpressBuild::workingNow()
{
    QStringList lines;
    for (const ExpressBuild *build : std::as_const(buildsByProject()))
        if (build->_running)
            lines << QStringLiteral("Экспресс «") + build->_project.name + QStringLiteral("»: сборка v") + QString::number(build->_version);
    return lines;
}

QString ExpressBuild::statusFor(const QString &projectId)
{
    const ExpressBuild *build = find(projectId);
    if (!build)
        return {};
    if (!build->_stage.isEmpty())
        return build->_stage;
    if (!build->_running)
        return {};
    const QString head = QStringLiteral("сборка v") + QString::number(build->_version);
    if (json::string(build->_status, "state") == QLatin1String("blocked")
        || (build->team() && !build->_team->blockedReason(*build).isEmpty()))
        return head + QStringLiteral(" заблокирована");
    QString line = head;
    const Json *total = json::field(build->_status, "total");
    if (total && total->is_number() && total->get<double>() > 0)
        line += QStringLiteral(": ") + json::text(build->_status, "done") + QStringLiteral(" из ") + json::textForm(*total);
    if (const int working = build->_team->working(*build); working > 0)
        line += QStringLiteral(" · помощников за работой: ") + QString::number(working);
    const CodingService *service = CodingRegistry::find(projectId);
    if (service) {
        if (!service->usageLimits().limitNote().isEmpty()) {
            const QString agent = service->chatSession().tune() ? service->chatSession().tune()->agent : build->agentTune().agent;
            line += QStringLiteral(" · лимит ") + AgentEngines::label(agent);
        }
        if (!service->chatHalt().loginExpired().isEmpty())
            line += QStringLiteral(" · вход в ") + service->chatHalt().loginWho() + QStringLiteral(" истёк");
        if (service->chatHalt().stoppedByHand())
            line += QStringLiteral(" · агент остановлен вручную");
    }
    return line;
}

void ExpressBuild::setIdleVersion(qint64 version)
{
    if (!_running)
        _version = version;
}

void ExpressBuild::setIdleStatus(Json status)
{
    if (_running)
        return;
    _status = std::move(status);
}

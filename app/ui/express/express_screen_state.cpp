#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/throttled_listenable.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_paths.h"
#include "services/express/express_plan.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/navigator.h"

#include <QTimer>

// The tab's state: its loads, timers and the values the steps read. The operations are in
// express_screen_state_actions.cpp.

ExpressScreenState::Hooks &ExpressScreenState::hooks()
{
    static Hooks installed;
    return installed;
}

const QStringList &ExpressScreenState::nextKeys()
{
    static const QStringList keys{QStringLiteral("start"),    QStringLiteral("idea"),     QStringLiteral("interview"), QStringLiteral("audit"),
                                  QStringLiteral("brief"),    QStringLiteral("components"), QStringLiteral("prototype"), QStringLiteral("build"),
                                  QStringLiteral("building"), QStringLiteral("show"),     QStringLiteral("iterate")};
    return keys;
}

ExpressScreenState::Limits &ExpressScreenState::limits()
{
    static Limits all;
    return all;
}

ExpressScreenState::ExpressScreenState(Project project, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _reloadTimer(new QTimer(this)), _questionTimer(new QTimer(this)),
      _marks([this] { notifyChanged(); })
{
    _reloadTimer->setSingleShot(true);
    _reloadTimer->setInterval(reloadDelay);
    connect(_reloadTimer, &QTimer::timeout, this, [this] { runDetached(load(), "express reload"); });
    _questionTimer->setInterval(limits().questionPeriod);
    connect(_questionTimer, &QTimer::timeout, this, &ExpressScreenState::_questionTick);
    _questionTimer->start();
    connect(&_build(), &Notifier::changed, this, &ExpressScreenState::scheduleLocalRead);
    runDetached(ActionJournal::instance().flush(), "express action journal push");
    runDetached(load(), "express load");
    scheduleLocalRead();
}

ExpressScreenState::~ExpressScreenState() { dispose(); }

void ExpressScreenState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _reloadTimer->stop();
    _questionTimer->stop();
    if (_criticTimer) {
        _criticTimer->stop();
        _criticTimer->deleteLater();
        _criticTimer = nullptr;
    }
    _marks.dispose();
    delete _signals;
    _signals = nullptr;
}

void ExpressScreenState::_questionTick()
{
    ExpressBuild &build = _build();
    const QList<Json> questions = build.questions();
    if (questions.isEmpty())
        return;
    if (build.running()) {
        bool answerable = true;
        for (const Json &question : questions)
            answerable = answerable && build.canAnswer(json::string(question, "text"));
        if (answerable)
            return;
    }
    runDetached(build.refreshTaskQuestions(), "express task questions");
}

ThrottledListenable &ExpressScreenState::merged()
{
    if (!_signals) {
        QList<const Notifier *> sources{&_build(), &CodingService::activity()};
        sources << hooks().moreSignals(_project.id);
        _signals = new ThrottledListenable(sources);
    }
    return *_signals;
}

void ExpressScreenState::setNavigator(Navigator *navigator)
{
    _navigator = navigator;
}

bool ExpressScreenState::criticTimerRunning() const { return _criticTimer && _criticTimer->isActive(); }
bool ExpressScreenState::questionTimerRunning() const { return _questionTimer->isActive(); }
bool ExpressScreenState::reloadPending() const { return _reloadTimer->isActive(); }

void ExpressScreenState::scheduleLoad()
{
    if (!_disposed)
        _reloadTimer->start();
}

QCoro::Task<ExpressLocalFiles> ExpressScreenState::readLocal()
{
    const QPointer<ExpressScreenState> guard(this);
    const QString folder = _build().dir();
    // Shared with the worker through a pointer: the worker's lambda holds nothing but it and the folder.
    const auto files = std::make_shared<ExpressLocalFiles>(_local);
    auto reading = onWorker(std::function<void()>([folder, files] { *files = readExpressLocalFiles(folder, *files); }));
    co_await std::move(reading);
    ExpressLocalFiles fresh = *files;
    if (!guard || _disposed)
        co_return fresh;
    const bool differs = fresh.folder != _local.folder || fresh.plan != _local.plan || fresh.status != _local.status
                         || fresh.error() != _local.error();
    _local = fresh;
    if (differs)
        notifyChanged();
    co_return fresh;
}

void ExpressScreenState::scheduleLocalRead()
{
    if (_disposed)
        return;
    // One read at a time; changes while it runs make one more after it.
    if (_localReading) {
        _localAgain = true;
        return;
    }
    _localReading = true;
    const QPointer<ExpressScreenState> guard(this);
    runDetached([](QPointer<ExpressScreenState> self) -> QCoro::Task<void> {
        do {
            self->_localAgain = false;
            try {
                auto reading = self->readLocal();
                co_await std::move(reading);
            } catch (...) {
                logSwallowed("express local files");
            }
        } while (self && self->_localAgain && !self->_disposed);
        if (self)
            self->_localReading = false;
    }(guard), "express local files");
}

QCoro::Task<void> ExpressScreenState::load()
{
    const QPointer<ExpressScreenState> guard(this);
    const int mine = ++_loadGeneration;
    const QString projectId = _project.id;
    try {
        auto reading = TrelkApi::express(projectId);
        const Json state = co_await std::move(reading);
        if (!guard)
            co_return;
        QHash<QString, Json> briefs = _designBriefs;
        try {
            auto listing = TrelkApi::designBriefs(projectId);
            const QList<Json> items = co_await std::move(listing);
            if (!guard)
                co_return;
            briefs.clear();
            for (const Json &item : items)
                if (item.is_object())
                    briefs.insert(json::asText(json::field(item, "component_id")), item);
        } catch (...) {
            logSwallowed("express design briefs");
            if (!guard)
                co_return;
        }
        if (!_latest(mine))
            co_return;
        _state = state.is_object() ? state : Json::object();
        _designBriefs = std::move(briefs);
        _error.clear();
        notifyChanged();

        for (const Json &mockup : json::array(*_state, "mockups")) {
            if (!mockup.is_object() || !json::field(mockup, "component") || !json::field(mockup, "component")->is_object())
                continue;
            const QString component = json::string(json::object(mockup, "component"), "id");
            const QString pending = _mockupDraftId(json::object(mockup, "latest"), json::object(mockup, "approved")).value_or(QString());
            if (hooks().retireSemanticReview(projectId, component, pending))
                ActionJournal::instance().resolve(projectId, QStringLiteral("mockup/") + component);
        }
        ActionJournal::instance().resolve(projectId, QStringLiteral("load"));
        _watchCritic();

        auto applying = _applyLocal(json::object(*_state, "version"));
        co_await std::move(applying);
    } catch (...) {
        if (!guard || !_latest(mine))
            co_return;
        const QString text = failureText();
        ActionJournal::instance().report(_project, QStringLiteral("load"), QStringLiteral("Проверить снова"), text,
                                         QStringLiteral("Состояние экспресса не получено"), 0);
        _error = text;
        notifyChanged();
    }
}

// What a load tells the local build: its version and status while it does not run, the journal rows
// that the platform's version settles, and the reports and plan review that may wait.
QCoro::Task<void> ExpressScreenState::_applyLocal(Json version)
{
    const QPointer<ExpressScreenState> guard(this);
    const int mine = _loadGeneration;
    ExpressBuild *build = &_build();
    const QPointer<ExpressBuild> alive(build);
    if (!build->dir().isEmpty()) {
        auto preparing = bestEffort(build->_prepared(), "express folder preparation");
        co_await std::move(preparing);
    }
    if (!guard || !alive || !_latest(mine))
        co_return;
    const qint64 number = json::integer(version, "number");
    if (!build->running())
        build->setIdleVersion(number);
    const bool localPlan = build->version() == number && build->plan().awaitingPlanApproval();
    ActionJournal::instance().reconcile(_project.id, version, localPlan);
    runDetached(build->reports().retryReports(), "express report delivery");
    runDetached(build->plan().reviewPlan(), "express plan review");
    if (json::string(version, "state") == QLatin1String("building") && !build->running()) {
        build->setIdleVersion(number);
        auto reading = readLocal();
        const ExpressLocalFiles local = co_await std::move(reading);
        Json status = local.status;
        if (!guard || !alive || !_latest(mine))
            co_return;
        const Json *own = json::field(status, "version");
        if (own && own->is_number_integer() && own->get<qint64>() != number)
            status = Json::object();
        build->setIdleStatus(status);
        build->notifyListeners();
    }
}

void ExpressScreenState::_watchCritic()
{
    const std::optional<Json> critic = _critic();
    const QString agent = _state ? json::string(json::object(json::object(*_state, "interview"), "agent"), "state") : QString();
    const QString operation = json::string(json::object(_version(), "brief_operation"), "state");
    const bool working = (critic && hooks().criticWorking(*critic)) || agent == QLatin1String("thinking")
                         || operation == QLatin1String("running") || operation == QLatin1String("retrying");
    if (!working) {
        if (_criticTimer) {
            _criticTimer->stop();
            _criticTimer->deleteLater();
            _criticTimer = nullptr;
        }
        return;
    }
    if (_criticTimer || _disposed)
        return;
    _criticTimer = new QTimer(this);
    _criticTimer->setObjectName(QStringLiteral("express.criticTimer"));
    _criticTimer->setInterval(limits().criticPeriod);
    connect(_criticTimer, &QTimer::timeout, this, [this] {
        if (_busy.isEmpty())
            scheduleLoad();
    });
    _criticTimer->start();
}

std::optional<QString> ExpressScreenState::_mockupDraftId(const Json &latest, const Json &approved)
{
    const Json *id = json::field(latest, "id");
    if (!id || !id->is_string())
        return std::nullopt;
    const QString text = json::toQString(*id);
    const QString status = json::string(latest, "status");
    if (text.isEmpty() || text == json::asText(json::field(approved, "id")) || status == QLatin1String("approved")
        || status == QLatin1String("superseded"))
        return std::nullopt;
    return text;
}

ExpressBuild &ExpressScreenState::_build() const { return ExpressBuild::of(_project); }

Json ExpressScreenState::_version() const { return _state ? json::object(*_state, "version") : Json::object(); }

int ExpressScreenState::_number() const { return int(json::integer(_version(), "number")); }

QString ExpressScreenState::_next() const
{
    if (!_state)
        return QStringLiteral("start");
    for (const char *source : {"readiness", "next"}) {
        const Json holder = json::object(*_state, source);
        if (const Json *step = json::field(holder, "step"); step && step->is_string())
            return json::toQString(*step);
    }
    return QStringLiteral("start");
}

std::optional<Json> ExpressScreenState::_critic() const
{
    if (!_state)
        return std::nullopt;
    const Json *critic = json::field(*_state, "critic");
    if (!critic || !critic->is_object())
        return std::nullopt;
    return *critic;
}

Json ExpressScreenState::_audit() const { return json::object(_version(), "tech_audit"); }

bool ExpressScreenState::_canReviewScope() const
{
    const Json version = _version();
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        return false;
    return json::string(version, "state") == QLatin1String("building") && json::string(version, "device_id") == settings->deviceId()
           && json::string(version, "owner_id") == settings->userId();
}

QList<PlanItem> ExpressScreenState::_planItems() const
{
    const Json version = _version();
    AppSettings *settings = AppSettings::instance();
    const QString device = json::string(version, "device_id");
    QString local;
    if (settings && !settings->syncDir(_project.id).isEmpty() && (device.isEmpty() || device == settings->deviceId()))
        local = _local.plan;
    const auto parsed = [this](const QString &text) {
        if (!_planParse.items || _planParse.number != _number() || _planParse.text != text)
            _planParse = PlanParse{text, _number(), std::make_shared<const QList<PlanItem>>(parsePlan(text, _number()))};
        return *_planParse.items;
    };
    QList<PlanItem> items = parsed(local);
    if (items.isEmpty())
        items = parsed(json::string(json::object(version, "build"), "plan_md"));
    return items;
}

std::optional<ExpressScopeDifference> ExpressScreenState::_scopeDifference() const
{
    const QList<PlanItem> current = _planItems();
    const QList<PlanItem> accepted = parsePlan(_build().plan().acceptedPlan(_version()), _number());
    if (current.isEmpty() || accepted.isEmpty())
        return std::nullopt;
    const auto numbers = [](const QList<PlanItem> &items) {
        QStringList out;
        for (qsizetype at = 0; at < items.size(); ++at)
            out << (items[at].number.isEmpty() ? QString::number(at + 1) : items[at].number);
        return out;
    };
    QStringList left = numbers(current);
    ExpressScopeDifference difference;
    difference.accepted = int(accepted.size());
    for (const QString &number : numbers(accepted)) {
        const qsizetype at = left.indexOf(number);
        if (at >= 0)
            left.removeAt(at);
        else
            difference.missing << number;
    }
    if (difference.missing.isEmpty() && left.isEmpty())
        return std::nullopt;
    return difference;
}

bool ExpressScreenState::planAwaited() const
{
    ExpressBuild &build = _build();
    return build.version() == _number() && build.plan().awaitingPlanApproval();
}

QString ExpressScreenState::screenName() const
{
    const QString next = _next();
    return QStringLiteral("project/express/") + (nextKeys().contains(next) ? next : QStringLiteral("other"));
}

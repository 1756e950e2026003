#include "ui/express/express_actions_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/pilot_evidence.h"
#include "services/platform_client/time_limit.h"
#include "services/platform_client/trelk_api.h"
#include "ui/express/express_screen_state.h"

#include <QHash>

namespace {

QString actionsDevice()
{
    AppSettings *settings = AppSettings::instance();
    return settings ? settings->deviceId() : QString();
}

QString actionsUser()
{
    AppSettings *settings = AppSettings::instance();
    return settings ? settings->userId() : QString();
}

bool actionsStateIn(const Json &version, std::initializer_list<const char *> states)
{
    const QString state = json::string(version, "state");
    for (const char *one : states)
        if (state == QLatin1String(one))
            return true;
    return false;
}

// What one of the three fetches of a load gave: rows, or nothing and the failure's text.
struct ActionsFetch {
    std::optional<QList<Json>> rows;
    QString failure;
};

QCoro::Task<ActionsFetch> actionsBounded(std::function<QCoro::Task<QList<Json>>()> start)
{
    ActionsFetch result;
    try {
        auto bounded = requestsWithin(ExpressActionsPanelState::limits().fetchLimit, std::move(start));
        result.rows = co_await std::move(bounded);
        if (!result.rows)
            result.failure = QStringLiteral("Платформа не ответила вовремя.");
    } catch (...) {
        result.failure = failureText();
    }
    co_return result;
}

QCoro::Task<QList<Json>> actionsServerRows(QString projectId)
{
    QList<Json> rows;
    bool missing = false;
    try {
        auto fetching = TrelkApi::expressActions(projectId);
        rows = co_await std::move(fetching);
    } catch (const ApiError &error) {
        // A platform without the list.
        if (error.status != 404)
            throw;
        missing = true;
    }
    if (missing)
        rows.clear();
    co_return rows;
}

QCoro::Task<QList<Json>> actionsInterviewRows(QString projectId, QString session, int version)
{
    auto fetching = TrelkApi::interview(projectId, session);
    const InterviewState interview = co_await std::move(fetching);
    QList<Json> rows;
    if (interview.sessionId != session)
        co_return rows;
    for (const Question &question : interview.pending())
        rows << Json{{"project", projectId.toStdString()},
                     {"source", QString(QStringLiteral("question/") + question.id).toStdString()},
                     {"title", question.text.toStdString()},
                     {"command", "Ответить"},
                     {"version", version}};
    co_return rows;
}

QCoro::Task<QList<Json>> actionsTaskRows(QString projectId, int version)
{
    auto fetching = TrelkApi::expressTaskQuestions(projectId, version);
    const QList<Json> questions = co_await std::move(fetching);
    QList<Json> rows;
    for (const Json &question : questions) {
        if (!json::asText(json::field(question, "answer")).isEmpty())
            continue;
        rows << Json{{"project", projectId.toStdString()},
                     {"source", QString(QStringLiteral("task/") + json::asText(json::field(question, "key"))).toStdString()},
                     {"title", json::asText(json::field(question, "text")).toStdString()},
                     {"command", "Ответить"},
                     {"version", version},
                     {"question", question}};
    }
    co_return rows;
}

QCoro::Task<QList<Json>> actionsNone() { co_return QList<Json>(); }

} // namespace

ExpressActionsPanelState::Limits &ExpressActionsPanelState::limits()
{
    static Limits all;
    return all;
}

ExpressActionsPanelState::Hooks &ExpressActionsPanelState::hooks()
{
    static Hooks installed;
    return installed;
}

ExpressActionsPanelState::ExpressActionsPanelState(ExpressScreenState *screen, QObject *parent)
    : Notifier(parent), _screen(screen), _project(screen ? screen->project() : Project{})
{
    connect(&ActionJournal::instance(), &Notifier::changed, this, [this] { notifyChanged(); });
}

ExpressActionsPanelState::~ExpressActionsPanelState() { _disposed = true; }

ExpressBuild &ExpressActionsPanelState::_build() const { return ExpressBuildRegistry::of(_project); }

void ExpressActionsPanelState::handOver(const Json &express)
{
    if (_express && *_express == express)
        return;
    const int number = _number();
    const QString session = _interviewId();
    const QString attempt = _attempt();
    const QString revision = json::asText(json::field(_version(), "revision"));
    _express = express;
    if (number != _number() || session != _interviewId() || _openQuestions() <= 0)
        _questionRows.clear();
    if (number != _number() || attempt != _attempt() || revision != json::asText(json::field(_version(), "revision"))
        || !_needsTaskQuestions())
        _taskRows.clear();
    notifyChanged();
    runDetached(_load(), "express actions load");
}

void ExpressActionsPanelState::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    if (_poll) {
        _poll->stop();
        _poll->deleteLater();
        _poll = nullptr;
    }
    if (!active)
        return;
    _poll = new Poller(limits().pollPeriod, [this] { runDetached(_load(), "express actions poll"); }, this);
    _poll->start();
    runDetached(_load(), "express actions load");
}

bool ExpressActionsPanelState::pollArmed() const { return _poll && _poll->active(); }

void ExpressActionsPanelState::toggleExpanded()
{
    _expanded = !_expanded;
    notifyChanged();
}

Json ExpressActionsPanelState::_version() const { return _express ? json::object(*_express, "version") : Json::object(); }
Json ExpressActionsPanelState::_interview() const { return _express ? json::object(*_express, "interview") : Json::object(); }
int ExpressActionsPanelState::_number() const { return int(json::integer(_version(), "number")); }
QString ExpressActionsPanelState::_attempt() const { return json::asText(json::field(_version(), "attempt_id")); }
QString ExpressActionsPanelState::_interviewId() const { return json::asText(json::field(_interview(), "session_id")); }
int ExpressActionsPanelState::_openQuestions() const { return int(json::integer(_interview(), "open_questions")); }

bool ExpressActionsPanelState::_blocked() const
{
    return json::string(json::object(_version(), "build"), "state") == QLatin1String("blocked");
}

bool ExpressActionsPanelState::_needsTaskQuestions() const
{
    const Json version = _version();
    if (actionsStateIn(version, {"ready", "fixed"}) || _attempt().isEmpty())
        return false;
    if (_blocked())
        return true;
    const Json build = json::object(version, "build");
    const Json *questions = json::field(build, "questions");
    return json::string(build, "state") == QLatin1String("building") && questions && questions->is_array() && !questions->empty();
}

bool ExpressActionsPanelState::_localPlan() const
{
    const ExpressBuild &build = _build();
    return build.version() == _number() && build.plan().awaitingPlanApproval();
}

bool ExpressActionsPanelState::_planChange() const
{
    return _screen && _screen->plan().canReviewScope() && _screen->plan().scopeDifference().has_value();
}

QString ExpressActionsPanelState::_key(const Json &row)
{
    return json::asText(json::field(row, "owner_id")) + QLatin1Char('/') + json::asText(json::field(row, "machine_id")) + QLatin1Char('/')
           + json::asText(json::field(row, "source"));
}

bool ExpressActionsPanelState::_belongsToOther(const Json &row) const
{
    const QString machine = json::asText(json::field(row, "machine_id"));
    if (machine.isEmpty())
        return false;
    if (machine != actionsDevice())
        return true;
    const QString owner = json::asText(json::field(row, "owner_id"));
    return !owner.isEmpty() && owner != actionsUser();
}

bool ExpressActionsPanelState::_applies(const Json &row) const
{
    const qint64 version = json::integer(row, "version");
    if (version == 0)
        return true;
    if (version != _number())
        return false;
    return !ActionJournal::completed(json::string(row, "source"), _version(), _localPlan() && !_belongsToOther(row));
}

bool ExpressActionsPanelState::_canSaveResult(const Json &row) const
{
    const QString source = json::string(row, "source");
    return (source == QLatin1String("git/result") || source == QLatin1String("git/finish")) && !_attempt().isEmpty()
           && json::string(_version(), "state") == QLatin1String("building");
}

QList<Json> ExpressActionsPanelState::_stepRows() const
{
    QList<Json> rows;
    const Json version = _version();
    const int number = _number();
    const std::string project = _project.id.toStdString();
    const std::string device = json::asText(json::field(version, "device_id")).toStdString();
    const auto row = [&](const char *source, const QString &title, const char *command, bool buildMachine) {
        Json made{{"project", project}, {"source", source}, {"title", title.toStdString()}, {"command", command}, {"version", number}};
        if (buildMachine)
            made["machine_id"] = device;
        return made;
    };
    const bool settled = actionsStateIn(version, {"ready", "fixed"});
    const QString attempt = _attempt();

    if (json::string(version, "state") == QLatin1String("building") && !attempt.isEmpty() && _build().ownership().gitResultPending(version)) {
        bool finishOpen = false;
        for (const Json &open : ActionJournal::instance().local())
            if (json::string(open, "project") == _project.id && json::string(open, "source") == QLatin1String("git/finish")
                && json::integer(open, "version") == number)
                finishOpen = true;
        if (!finishOpen) {
            Json made = row("git/result", QStringLiteral("Git отказал агенту в сохранении результата"), "Сохранить и синхронизировать", true);
            made["owner_id"] = json::asText(json::field(version, "owner_id")).toStdString();
            rows << made;
        }
    }
    const Json *build = json::field(version, "build");
    if (!settled && PilotEvidence::requested(build ? std::optional<Json>(*build) : std::nullopt)) {
        Json made = row("pilot-evidence", QStringLiteral("Нужен фактический протокол пилота"), "Приложить протокол", true);
        made["attempt"] = attempt.toStdString();
        made["revision"] = json::asText(json::field(version, "revision")).toStdString();
        rows << made;
    }
    for (const Json &change : json::array(version, "pending_changes")) {
        if (!change.is_object())
            continue;
        const QString source = QStringLiteral("change/") + json::asText(json::field(change, "turn_id"));
        Json made = row("", json::asText(json::field(change, "text")), "Принять решение", true);
        made["source"] = source.toStdString();
        made["change"] = change;
        rows << made;
    }
    const Json brief = json::object(version, "brief_operation");
    if (json::string(brief, "state") == QLatin1String("failed")) {
        Json made = row("brief-retry", QStringLiteral("Не удалось собрать бриф"), "Повторить", false);
        const Json *operation = json::field(brief, "operation_id");
        made["operation_id"] = json::asText(operation ? operation : json::field(brief, "id")).toStdString();
        made["detail"] = json::asText(json::field(brief, "reason")).toStdString();
        rows << made;
    }
    if (_express) {
        const Json *critic = json::field(*_express, "critic");
        if (critic && critic->is_object() && hooks().criticNeedsAction(*critic))
            rows << row("critic", QStringLiteral("Критик брифа"), "Открыть проверку", false);
        const Json *audit = json::field(*_express, "audit_block");
        if (audit && audit->is_string() && !json::toQString(*audit).isEmpty())
            rows << row("audit", json::toQString(*audit), "Открыть аудит", false);
    }
    const Json agent = json::object(_interview(), "agent");
    if (json::string(agent, "state") == QLatin1String("failed")) {
        Json made = row("interview-retry", QStringLiteral("Агент интервью остановился"), "Повторить", false);
        made["session_id"] = _interviewId().toStdString();
        made["detail"] = json::asText(json::field(agent, "error")).toStdString();
        rows << made;
    }
    if (_openQuestions() > 0 && _questionRows.isEmpty())
        rows << row("interview", QStringLiteral("Открытые вопросы интервью"), "Открыть интервью", false);
    if (attempt.isEmpty() && _blocked() && !settled)
        rows << row("blocked", QStringLiteral("Сборка ожидает решения"), "Открыть сборку", true);
    return rows;
}

QList<Json> ExpressActionsPanelState::_visibleRows() const
{
    QStringList order;
    QHash<QString, Json> byKey;
    const auto put = [&](const Json &row) {
        const QString key = _key(row);
        if (!byKey.contains(key))
            order << key;
        byKey.insert(key, row);
    };
    for (const QList<Json> &rows : {_stepRows(), _questionRows, _taskRows})
        for (const Json &row : rows)
            put(row);
    const QString device = actionsDevice();
    const QString user = actionsUser();
    for (const Json &row : _serverRows) {
        if (!_applies(row))
            continue;
        const QString source = json::string(row, "source");
        const bool own = json::asText(json::field(row, "machine_id")) == device && json::asText(json::field(row, "owner_id")) == user;
        // This computer's own rows come from its journal, which knows them first hand.
        if (own && source != QLatin1String("run/scenario") && source != QLatin1String("stage/build"))
            continue;
        put(row);
    }
    for (const Json &row : ActionJournal::instance().local())
        if (json::string(row, "project") == _project.id && _applies(row))
            put(row);
    QList<Json> mine;
    QList<Json> others;
    for (const QString &key : order) {
        const Json &row = byKey[key];
        (_belongsToOther(row) ? others : mine) << row;
    }
    return mine + others;
}

QString ExpressActionsPanelState::_label(const Json &row) const
{
    const QString source = json::string(row, "source");
    const bool other = _belongsToOther(row);
    if (busy(row))
        return QStringLiteral("В работе…");
    if (source == QLatin1String("run/scenario"))
        return other ? QStringLiteral("Проверить на этой машине") : QStringLiteral("Запустить приёмку");
    if (other)
        return QStringLiteral("На исходной машине");
    if (_canSaveResult(row))
        return QStringLiteral("Сохранить и синхронизировать");
    if (source == QLatin1String("build/incomplete") && _planChange())
        return QStringLiteral("Согласовать изменение плана");
    return json::asText(json::field(row, "command"));
}

QString ExpressActionsPanelState::_unavailable(const Json &row) const
{
    if (json::string(row, "source").startsWith(QLatin1String("question/")) && !hooks().showInterviewAnswer.installed())
        return QStringLiteral("Ответ на вопрос интервью пока даётся только на платформе: окна ответа в программе ещё нет");
    return {};
}

bool ExpressActionsPanelState::_enabled(const Json &row) const
{
    if (busy(row) || !_unavailable(row).isEmpty())
        return false;
    return !_belongsToOther(row) || json::string(row, "source") == QLatin1String("run/scenario");
}

QCoro::Task<void> ExpressActionsPanelState::_load()
{
    if (!_active)
        co_return;
    if (_loading) {
        _loadAgain = true;
        co_return;
    }
    const QPointer<ExpressActionsPanelState> self(this);
    _loading = true;
    notifyChanged();
    do {
        _loadAgain = false;
        auto once = _loadOnce();
        co_await std::move(once);
        if (!self || self->_disposed)
            co_return;
    } while (_loadAgain && _active);
    _loading = false;
    _loadAgain = false;
    notifyChanged();
}

QCoro::Task<void> ExpressActionsPanelState::_loadOnce()
{
    const QPointer<ExpressActionsPanelState> self(this);
    const QString projectId = _project.id;
    const int number = _number();
    const QString session = _interviewId();
    const QString attempt = _attempt();
    const QString revision = json::asText(json::field(_version(), "revision"));
    const bool openQuestions = _openQuestions() > 0;
    const bool taskQuestions = _needsTaskQuestions();

    // Side by side: each task runs up to its first wait as it is made.
    auto server = actionsBounded([projectId] { return actionsServerRows(projectId); });
    auto interview = actionsBounded([=] { return openQuestions ? actionsInterviewRows(projectId, session, number) : actionsNone(); });
    auto tasks = actionsBounded([=] { return taskQuestions ? actionsTaskRows(projectId, number) : actionsNone(); });
    const ActionsFetch fetchedServer = co_await std::move(server);
    const ActionsFetch fetchedInterview = co_await std::move(interview);
    const ActionsFetch fetchedTasks = co_await std::move(tasks);
    if (!self || self->_disposed)
        co_return;

    if (fetchedServer.rows)
        _serverRows = *fetchedServer.rows;
    if (number == _number() && session == _interviewId() && _openQuestions() > 0 && fetchedInterview.rows)
        _questionRows = *fetchedInterview.rows;
    if (number == _number() && attempt == _attempt() && revision == json::asText(json::field(_version(), "revision")) && _needsTaskQuestions()
        && fetchedTasks.rows)
        _taskRows = *fetchedTasks.rows;
    _loadError.clear();
    for (const ActionsFetch *fetched : {&fetchedServer, &fetchedInterview, &fetchedTasks})
        if (_loadError.isEmpty() && !fetched->rows)
            _loadError = fetched->failure;
    notifyChanged();
}

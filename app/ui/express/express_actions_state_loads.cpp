/*
 * Fetches three lists of rows side by side and keeps the latest good copy of each for the panel.
 * setActive starts and stops the polling; the poll, the panel and handOver all go through _load,
 * which runs one load at a time and folds further requests into one more pass. _loadOnce notes
 * which version, session and attempt it is asking for, waits for the three fetches, and stores
 * question rows only if those still match. Failures are turned into text, so one broken fetch
 * doesn't discard the others.
 */
#include "ui/express/express_actions_state_loads.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/platform_client/time_limit.h"
#include "services/platform_client/trelk_api.h"
#include "ui/express/express_actions_state.h"

#include <QPointer>

#include <functional>

namespace {

// What one of the three fetches of a load gave: rows, or nothing and the failure's text.
struct ActionsFetch {
    // An empty list is a successful answer with nothing in it; an unset value means the fetch
    // failed or ran out of time, and failure then holds the text.
    std::optional<QList<Json>> rows;
    QString failure;
};

// Takes a function rather than a started task, so the request begins under the time limit. An
// unset result means the limit passed; exceptions are caught here and don't reach _loadOnce.
QCoro::Task<ActionsFetch> actionsBounded(std::function<QCoro::Task<QList<Json>>()> start)
{
    ActionsFetch result;
    try {
        auto bounded = requestsWithin(ExpressActionsLoads::limits().fetchLimit, std::move(start));
        result.rows = co_await std::move(bounded);
        if (!result.rows)
            result.failure = QStringLiteral("Платформа не ответила вовремя.");
    } catch (...) {
        result.failure = failureText();
    }
    co_return result;
}

// A 404 counts as an empty list and so raises no load error; other API errors are rethrown and
// become the failure text.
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
    // An answer about another session gives no rows, as its questions don't belong to the one
    // asked for.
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
        // Questions that already have an answer are left out, so only the open ones become rows.
        if (!json::asText(json::field(question, "answer")).isEmpty())
            continue;
        // The whole question travels inside the row, next to the version it was asked for.
        rows << Json{{"project", projectId.toStdString()},
                     {"source", QString(QStringLiteral("task/") + json::asText(json::field(question, "key"))).toStdString()},
                     {"title", json::asText(json::field(question, "text")).toStdString()},
                     {"command", "Ответить"},
                     {"version", version},
                     {"question", question}};
    }
    co_return rows;
}

// Stands in for a fetch that isn't needed, so _loadOnce can await three tasks in every case; it
// succeeds with no rows.
QCoro::Task<QList<Json>> actionsNone() { co_return QList<Json>(); }

} // namespace

ExpressActionsLoads::ExpressActionsLoads(ExpressActionsPanelState &panel) : _panel(panel) {}

ExpressActionsLoads::Limits &ExpressActionsLoads::limits()
{
    static Limits all;
    return all;
}

void ExpressActionsLoads::setActive(bool active)
{
    // Repeating the current value changes nothing, so a second show event neither restarts the
    // poll period nor adds a load.
    if (active == _active)
        return;
    _active = active;
    // The old poller is stopped at once but deleted later, since this may be running from within
    // its own callback. Hiding doesn't cancel a load in progress; it finishes and stores its rows.
    if (_poll) {
        _poll->stop();
        _poll->deleteLater();
        _poll = nullptr;
    }
    if (!active)
        return;
    _poll = new Poller(limits().pollPeriod, [this] { runDetached(_load(), "express actions poll"); }, &_panel);
    _poll->start();
    runDetached(_load(), "express actions load");
}

QCoro::Task<void> ExpressActionsLoads::_load()
{
    if (!_active)
        co_return;
    // A request during a load is only noted. Three such requests lead to one more pass, which is
    // enough because each pass reads the panel's state afresh.
    if (_loading) {
        _loadAgain = true;
        co_return;
    }
    const QPointer<ExpressActionsPanelState> self(&_panel);
    _loading = true;
    _panel.notifyChanged();
    do {
        // Cleared before the pass, so a request that arrives while it waits is seen by the loop
        // condition.
        _loadAgain = false;
        auto once = _loadOnce();
        co_await std::move(once);
        // This object is a member of the panel and dies with it, so after each wait no member may
        // be touched until this check has passed.
        if (!self || self->_disposed)
            co_return;
    } while (_loadAgain && _active);
    _loading = false;
    _loadAgain = false;
    _panel.notifyChanged();
}

QCoro::Task<void> ExpressActionsLoads::_loadOnce()
{
    const QPointer<ExpressActionsPanelState> self(&_panel);
    // Values are copied before the first wait because handOver can replace the panel's state while
    // the requests are out.
    const QString projectId = _panel._project.id;
    const int number = _panel._number();
    const QString session = _panel._interviewId();
    const QString attempt = _panel._attempt();
    const QString revision = json::asText(json::field(_panel._version(), "revision"));
    const bool openQuestions = _panel._openQuestions() > 0;
    const bool taskQuestions = _panel._needsTaskQuestions();

    // Side by side: each task runs up to its first wait as it is made.
    auto server = actionsBounded([projectId] { return actionsServerRows(projectId); });
    auto interview = actionsBounded([=] { return openQuestions ? actionsInterviewRows(projectId, session, number) : actionsNone(); });
    auto tasks = actionsBounded([=] { return taskQuestions ? actionsTaskRows(projectId, number) : actionsNone(); });
    // All three are already under way, so awaiting them in turn takes about as long as the
    // slowest, not the sum.
    const ActionsFetch fetchedServer = co_await std::move(server);
    const ActionsFetch fetchedInterview = co_await std::move(interview);
    const ActionsFetch fetchedTasks = co_await std::move(tasks);
    if (!self || self->_disposed)
        co_return;

    // A failed fetch leaves the previous rows in place, so a brief outage shows an error without
    // emptying the list.
    if (fetchedServer.rows)
        _serverRows = *fetchedServer.rows;
    // If version 4 was handed over while the questions of version 3 were being fetched, the late
    // answer is ignored; otherwise it would bring back rows that _forget had just removed.
    if (number == _panel._number() && session == _panel._interviewId() && _panel._openQuestions() > 0 && fetchedInterview.rows)
        _questionRows = *fetchedInterview.rows;
    if (number == _panel._number() && attempt == _panel._attempt() && revision == json::asText(json::field(_panel._version(), "revision")) && _panel._needsTaskQuestions()
        && fetchedTasks.rows)
        _taskRows = *fetchedTasks.rows;
    // One error is shown at a time: the first failure in the order server, interview, tasks. A
    // load without failures leaves it empty.
    _loadError.clear();
    for (const ActionsFetch *fetched : {&fetchedServer, &fetchedInterview, &fetchedTasks})
        if (_loadError.isEmpty() && !fetched->rows)
            _loadError = fetched->failure;
    _panel.notifyChanged();
}

bool ExpressActionsLoads::pollArmed() const { return _poll && _poll->active(); }

void ExpressActionsLoads::_forget(bool questions, bool tasks)
{
    if (questions)
        _questionRows.clear();
    if (tasks)
        _taskRows.clear();
}

void ExpressActionsLoads::_dropQuestionRows(const QString &key)
{
    // Both question lists are searched by the same key, so the caller needn't know which one the
    // row came from. This removes rows only locally; a later load replaces the lists with what the
    // platform reports.
    const auto other = [&key](const Json &row) { return ExpressActionsRows::_key(row) == key; };
    _questionRows.removeIf(other);
    _taskRows.removeIf(other);
    _panel.notifyChanged();
}

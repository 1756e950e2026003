/*
 * Polls the usage limits of one agent on a timer. UsagePoller allows one refresh at a time and
 * keeps the last good limits when a later refresh fails. UsageRequest holds what a refresh uses, a
 * child process and HTTP calls, and cancelling it releases both. Its waiting methods share one
 * wake-up: process, reply and timer events call poke(), and the woken loop looks at the state
 * again, so an unrelated wake-up does no harm.
 */
#include "services/agent_setup/usage_poller.h"

#include "core/detached.h"
#include "core/time_limit.h"
#include "services/agent_sessions/agent_output_lines.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/child_process.h"
#include "services/agents/agent_processes.h"
#include "services/agents/kill_tree.h"
#include "services/agents/shell_env.h"
#include "services/platform_client/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>

namespace {

const QString cancelledText = QStringLiteral("Usage refresh cancelled");

bool isAgentMissing(std::exception_ptr failure)
{
    // An exception_ptr does not reveal its type, so it is rethrown to be sorted by the catch
    // clauses.
    try {
        std::rethrow_exception(failure);
    } catch (const UsageAgentMissing &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QString localAgentLabel(LocalAgent agent)
{
    switch (agent) {
    case LocalAgent::codex:
        return QStringLiteral("Codex");
    case LocalAgent::claude:
        return QStringLiteral("Claude Code");
    case LocalAgent::kimi:
        break;
    }
    return QStringLiteral("Kimi");
}

UsageRequest::UsageRequest() = default;

UsageRequest::~UsageRequest()
{
    _cancelled = true;
    dropProcess();
}

void UsageRequest::cancel()
{
    // The flag is set before the wake-up, so a waiting method finds it and throws. Calling this
    // again is harmless, because the released process and HTTP client are already gone.
    _cancelled = true;
    closeHttp();
    dropProcess();
    poke();
}

void UsageRequest::throwIfCancelled() const
{
    if (_cancelled)
        throw UsageError(cancelledText);
}

// The process object goes once the killed tree has ended: deleting a running QProcess would block.
void UsageRequest::dropProcess()
{
    if (!_process)
        return;
    QProcess *process = _process.release();
    // Disconnected before the reader is deleted, since the finished handler uses the reader. From
    // here on line() and allOutput() throw, even with lines still queued.
    QObject::disconnect(process, nullptr, this, nullptr);
    delete std::exchange(_reader, nullptr);
    ChildProcess::abandon(process, "usage process tree");
    _alive = false;
}

// Wakes the waiting coroutine from the event loop, never from inside a signal of the process or reply.
void UsageRequest::poke()
{
    // Using this as the context drops a queued wake-up if the request is destroyed first.
    QMetaObject::invokeMethod(this, [this] { _wake.fire(); }, Qt::QueuedConnection);
}

QCoro::Task<void> UsageRequest::waitForPoke()
{
    co_await _wake.wait();
}

// Each wait can outlast the request or its cancelling, so after each one the object is checked
// first and its cancelled flag second. A request that is gone ends quietly, a cancelled one
// throws.
QCoro::Task<void> UsageRequest::start(LocalAgent agent, QStringList arguments)
{
    throwIfCancelled();
    const QString executable = AgentRecipe::byId(localAgentId(agent)).configuredPath();
    if (executable.isEmpty())
        throw UsageAgentMissing(localAgentLabel(agent) + QStringLiteral(" не установлен"));
    QPointer<UsageRequest> self(this);
    // Makes git fail instead of waiting for credentials that nobody can type here.
    auto computing = ShellEnv::env({{QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")}});
    const QMap<QString, QString> environment = co_await std::move(computing);
    if (!self)
        co_return;
    throwIfCancelled();
    auto finding = TerminalAgentSession::neutralCwd();
    const QString folder = co_await std::move(finding);
    if (!self)
        co_return;
    throwIfCancelled();
    auto starting = ChildProcess::start(executable, arguments, environment, folder);
    std::unique_ptr<QProcess> started = co_await std::move(starting);
    if (!self)
        co_return;
    _process = std::move(started);
    _pid = _process->processId();
    _alive = true;
    runDetached(AgentProcesses::started(_pid, executable, folder), "usage process journal");
    watchProcess();
    // A cancel during the start found no process to drop. The new one is therefore taken over
    // first and then dropped, so its tree is ended before the exception leaves.
    if (_cancelled) {
        dropProcess();
        throwIfCancelled();
    }
}

void UsageRequest::watchProcess()
{
    // Its error output goes unread; its standard output is kept line by line until asked for.
    const auto keep = [this](const AgentLine &line) {
        if (_discardOutput)
            return;
        _lines.push_back(line.text().toUtf8());
        poke();
    };
    _reader = new AgentOutputLines(_process.get(), keep, [](const AgentLine &) {}, this);
    QObject::connect(_process.get(), &QProcess::finished, this, [this] {
        // The exit and the end of the output are separate events: exited() looks at _alive, while
        // line() and allOutput() wait for _outputEnded, so lines arriving after the exit are still
        // read.
        _alive = false;
        runDetached(AgentProcesses::exited(_pid), "usage process journal");
        // The last lines may come after a drop of the process, which lets the reader go.
        _reader->finish([self = QPointer<UsageRequest>(this)] {
            if (!self)
                return;
            self->_outputEnded = true;
            self->poke();
        });
        poke();
    });
}

void UsageRequest::discardOutput()
{
    // Covers lines to come as well as queued ones, so unread output does not pile up in memory.
    _discardOutput = true;
    _lines.clear();
}

void UsageRequest::kill() { dropProcess(); }

void UsageRequest::closeHttp()
{
    if (_reply && !_reply->isFinished())
        _reply->abort();
    if (_http) {
        // Deleted later, from the event loop, because abort() emits signals of the reply that this
        // manager owns.
        _http->deleteLater();
        _http = nullptr;
    }
}

QCoro::Task<std::optional<QByteArray>> UsageRequest::line()
{
    for (;;) {
        throwIfCancelled();
        if (!_process)
            throw UsageError(QStringLiteral("stdio is not connected"));
        // Queued lines are handed out before the end is considered, so those left by a finished
        // process still reach the caller; an empty result then means no more output.
        if (!_lines.empty()) {
            QByteArray read = std::move(_lines.front());
            _lines.pop_front();
            co_return read;
        }
        if (_outputEnded)
            co_return std::nullopt;
        auto waiting = waitForPoke();
        co_await std::move(waiting);
    }
}

QCoro::Task<QByteArray> UsageRequest::allOutput()
{
    for (;;) {
        throwIfCancelled();
        if (!_process)
            throw UsageError(QStringLiteral("stdio is not connected"));
        if (_outputEnded) {
            QByteArray all;
            // Each line gets its break back, the last one included: a and b give "a\nb\n". Lines
            // already taken by line() are not repeated.
            for (QByteArray &line : _lines)
                all += std::move(line) + '\n';
            _lines.clear();
            co_return all;
        }
        auto waiting = waitForPoke();
        co_await std::move(waiting);
    }
}

// Waits for the end of the process, the limit or a cancel, whichever is first. Reaching the limit
// does not kill the process, it just returns false; after kill() the answer is true, as that
// clears _alive.
QCoro::Task<bool> UsageRequest::exited(std::chrono::milliseconds limit)
{
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, this, &UsageRequest::poke);
    timer.start(limit);
    while (_alive && timer.isActive() && !_cancelled) {
        auto waiting = waitForPoke();
        co_await std::move(waiting);
    }
    co_return !_alive;
}

QCoro::Task<UsageRequest::Reply> UsageRequest::send(QByteArray method, QUrl url, QByteArray authorization,
                                                     std::chrono::milliseconds limit)
{
    throwIfCancelled();
    if (!_http) {
        _http = new QNetworkAccessManager(this);
        _http->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request(url);
    if (!authorization.isEmpty())
        request.setRawHeader("authorization", authorization);
    QNetworkReply *reply = _http->sendCustomRequest(request, method);
    _reply = reply;
    CappedReply capped(reply, netcaps::Cap::small);
    QTimer timer;
    timer.setSingleShot(true);
    // Aborting finishes the reply, which wakes the loop below. With the reply as context, the
    // handler is dropped along with it.
    QObject::connect(&timer, &QTimer::timeout, reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, &UsageRequest::poke);
    timer.start(limit);
    // closeHttp() can delete the manager and with it the reply during a wait, so the loop watches
    // a pointer that turns null.
    QPointer<QNetworkReply> watched(reply);
    while (watched && !watched->isFinished()) {
        auto waiting = waitForPoke();
        co_await std::move(waiting);
    }
    // Comes before the null check so that a cancel is reported as a cancel and not as a closed
    // client.
    throwIfCancelled();
    if (!watched)
        throw UsageError(QStringLiteral("HTTP client closed"));
    reply->deleteLater();
    QByteArray body = capped.body();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came. A timer still running points to a network error, a
    // stopped one to the limit. Answers such as 404 or 500 do have a status and are returned for
    // the caller to judge.
    if (!status.isValid())
        throw UsageError(timer.isActive() ? reply->errorString() : QStringLiteral("HTTP time-out"));
    co_return Reply{status.toInt(), std::move(body)};
}

UsagePoller::UsagePoller(LocalAgent agent) : _agent(agent) {}

UsagePoller::~UsagePoller()
{
    // The running refresh() holds its own reference to the request; cancelling wakes it, and it
    // leaves on finding the poller gone.
    if (_request)
        _request->cancel();
}

UsagePoller::Limits &UsagePoller::timeLimits()
{
    static Limits all;
    return all;
}

QDateTime UsagePoller::now() { return timeLimits().clock ? timeLimits().clock() : QDateTime::currentDateTime(); }

void UsagePoller::setEnabled(bool on)
{
    if (on == enabled())
        return;
    if (on) {
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, [this] { runDetached(refresh(), "usage refresh"); });
        _timer->start(period);
        // The timer first fires after a whole period, so the first refresh is started by hand.
        runDetached(refresh(), "usage refresh");
        return;
    }
    delete _timer;
    _timer = nullptr;
    // _request is emptied before the cancel, so the interrupted refresh() sees that the request is
    // no longer current and leaves the state alone. The limits fetched earlier stay.
    if (const std::shared_ptr<UsageRequest> request = std::exchange(_request, nullptr))
        request->cancel();
    notifyChanged();
}

QCoro::Task<void> UsagePoller::refresh()
{
    // Skips a tick while the previous refresh still runs, and calls made while polling is off.
    if (!_timer || _request)
        co_return;
    auto request = std::make_shared<UsageRequest>();
    _request = request;
    _error.clear();
    notifyChanged();
    QPointer<UsagePoller> self(this);
    try {
        auto fetching = withinTimeLimit(fetch(request), refreshLimit);
        const std::optional<QList<UsageLimit>> fetched = co_await std::move(fetching);
        if (!self)
            co_return;
        // An empty optional means the time limit passed; throwing joins it with the other failures
        // below.
        if (!fetched)
            throw UsageError(QStringLiteral("Usage refresh timed out"));
        if (!request->cancelled()) {
            // An empty answer sets a message but keeps the earlier limits and their time.
            if (fetched->isEmpty()) {
                _error = emptyText;
            } else {
                _limits = *fetched;
                _updated = now();
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        if (!request->cancelled()) {
            // A missing agent is an ordinary state and stays out of the log, though the user sees
            // the same failure text.
            if (!isAgentMissing(std::current_exception()))
                logSwallowed("usage refresh");
            _error = failedText;
        }
    }
    // Done after success as well: it releases the process and HTTP client, and after a time-out it
    // stops the fetch that is still running.
    request->cancel();
    // If polling was switched off and on again during the wait, _request already belongs to a
    // newer refresh and must not be cleared.
    if (_request == request) {
        _request.reset();
        notifyChanged();
    }
}

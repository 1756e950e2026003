/*
 * Runs a chat model as an agent: a user message starts a turn that alternates between asking the
 * model over HTTP and running the tool calls it returns, until it answers without calls, the
 * request limit is reached or the user interrupts. The conversation in _history ties the steps
 * together: send() and turn() append to it, askModel() sends it whole and logHistory() logs what
 * is new in it. start() must come before send(), because it resets the history and puts the system
 * message first. The session may be destroyed while a coroutine is suspended, so members are
 * touched after a wait only once a QPointer shows it is still there. _interrupted, _current and
 * _pending let interrupt() reach a turn suspended on a request or a permission.
 */
#include "services/agent_sessions/api_agent_session.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/text_cut.h"
#include "core/time_limit.h"
#include "core/wake.h"
#include "services/agent_sessions/api_agent_tools.h"
#include "services/agents/agent_tune.h"
#include "services/agents/ai_log.h"
#include "services/agents/remote_model.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/telemetry.h"

#include <QBuffer>
#include <QPointer>
#include <QRegularExpression>

using namespace std::chrono;

namespace {

constexpr qsizetype errorBodyLimit = 400;

const QString notReady = QStringLiteral("Не выбрана модель: «Настройки» → «Работа с ИИ» → удалённая модель");
const QString noAnswerPrefix = QStringLiteral("Удалённая модель не ответила: ");
// Goes back to the model as the result of its tool call, so the turn carries on after a refusal.
const QString refusedByHuman = QStringLiteral("Человек не разрешил эту команду. Продолжай без неё или объясни, зачем она.");

// A failure of one request to the model; its text follows "Удалённая модель не ответила: ".
class ModelRequestError : public AppError {
public:
    using AppError::AppError;
};

// The body of a refusal on one line and at most 400 characters.
QString shortBody(const QString &body)
{
    // Whitespace runs and line breaks are collapsed first, so an indented error page does not use
    // up the limit on blanks.
    const QString line = body.simplified();
    return line.size() > errorBodyLimit ? textcut::left(line, errorBodyLimit) + QChar(0x2026) : line;
}

} // namespace

// One permission request waiting for the user's yes or no.
struct ApiAgentSession::Answer {
    // Empty until somebody decides. The waiter tests this value and not the wake itself, so it has
    // to be set before wake.fire().
    std::optional<bool> allowed;
    Wake wake;
};

// The request under way: its body device must live as long as the stream that sends it.
struct ApiAgentSession::Request {
    // Declared before the stream on purpose: members are destroyed in reverse order, so the stream
    // goes before the buffer it reads from.
    QBuffer body;
    std::unique_ptr<HttpStream> stream;
};

// With no granted rules the answer is false, so the command needs a human or, unattended, is
// refused.
bool ApiAgentCommandRules::covers(const QString &command) const
{
    return std::any_of(granted.cbegin(), granted.cend(), [&](const PermissionRule &rule) { return rule.coversCommand(command); });
}

// The commands flag must be the one given to apiAgentTools() in askModel(), otherwise the prompt
// and the offered tool list contradict each other.
QString apiAgentSystem(const QString &folder, bool commands)
{
    return QStringList{
        QStringLiteral("Ты — агент разработки проекта в Trelk Helper. Работаешь в папке проекта: ") + folder + QLatin1Char('.'),
        QStringLiteral("Действуй инструментами: читай файлы перед правкой, правь точечно через edit_file, новые файлы создавай "
                       "write_file. Не выдумывай содержимое файлов — читай их."),
        QStringLiteral("Сначала прочитай AGENTS.md (если есть) — там правила проекта, и docs/ — там требования."),
        commands ? QStringLiteral("Команды терминала (тесты, сборка, git) — через run_command; человек может отказать.")
                 : QStringLiteral("Команд терминала в этом задании нет — только работа с файлами."),
        QStringLiteral("Когда работа сделана, коротко напиши по-русски, что изменено и что осталось."),
    }
        .join(QLatin1Char('\n'));
}

ApiAgentSession::ApiAgentSession(ApiAgentCommandRules rules, RemoteConn conn, QString folder, ApiAgentOptions options,
                                 QObject *parent)
    : TerminalAgentSession(QStringLiteral("api-agent"), std::move(folder), {}, parent)
    , _rules(std::move(rules))
    , _conn(std::move(conn))
    , _options(std::move(options))
{
    // Reads the member, since the conn parameter has already been moved from.
    setMeta(AgentTune::remote(_conn).line());
}

ApiAgentSession::~ApiAgentSession() = default;

ApiAgentSession::Limits &ApiAgentSession::limits()
{
    // One object for the whole process: a changed limit applies to the later requests of every
    // session.
    static Limits all;
    return all;
}

QString ApiAgentSession::logSource() const
{
    return _conn.logName();
}

ApiAgentTools &ApiAgentSession::tools()
{
    // Created at the first tool call. interrupt() looks at _tools directly, so stopping a session
    // that has run no tool does not create them.
    if (!_tools)
        _tools = std::make_unique<ApiAgentTools>(folder(), _options.projectId);
    return *_tools;
}

QCoro::Task<void> ApiAgentSession::start()
{
    _alive = true;
    // An index into _history, so it is reset with it. With an old value of 8 and a fresh history
    // of two messages, logHistory() would write neither.
    _logged = 0;
    _history = Json::array();
    _history.push_back(Json{{"role", "system"}, {"content", apiAgentSystem(folder(), _options.commands).toStdString()}});
    if (_conn.platform)
        emit(AgentModelName{QStringLiteral("модель Trelk")});
    else if (!_conn.model.isEmpty())
        emit(AgentModelName{_conn.model});
    co_return;
}

QCoro::Task<void> ApiAgentSession::send(QString text)
{
    // Cleared before the turn starts, because turn() tests it before its first request and would
    // otherwise end at once after an earlier interrupt.
    _interrupted = false;
    _history.push_back(Json{{"role", "user"}, {"content", text.toStdString()}});
    // The turn runs detached: send() finishes without waiting for the model's answer, and
    // AgentTurnDone reports the end.
    runDetached(turn(), "api agent turn");
    co_return;
}

QCoro::Task<void> ApiAgentSession::interrupt()
{
    QPointer<ApiAgentSession> self(this);
    // Set before anything is aborted or woken: the turn may resume inside those calls, and it
    // reads this flag to stop without reporting a failure.
    _interrupted = true;
    // Held here: aborting may run the turn on, which lets go of its request.
    if (const std::shared_ptr<Request> current = _current; current && current->stream)
        current->stream->abort();
    // The answers are copied out and the map emptied before any wake fires, since a resumed
    // runCommand() changes _pending itself. Each waiting command then sees a refusal.
    const QList<std::shared_ptr<Answer>> pending = _pending.values();
    _pending.clear();
    for (const std::shared_ptr<Answer> &answer : pending) {
        answer->allowed = false;
        answer->wake.fire();
    }
    // The turn resumed above may have led to the session's destruction, hence the check before
    // touching _tools.
    if (self && _tools) {
        auto stopping = _tools->stopCommand();
        co_await std::move(stopping);
    }
}

QCoro::Task<void> ApiAgentSession::stop()
{
    QPointer<ApiAgentSession> self(this);
    auto interrupting = interrupt();
    co_await std::move(interrupting);
    // Becomes false only after the interrupt has finished, so alive() still holds while a command
    // is being stopped.
    if (self)
        _alive = false;
}

void ApiAgentSession::respondPermission(const AgentPermissionRequest &request, bool allow, const PermissionAnswer &)
{
    // take() removes the entry, so a second reply to the same request, or one that comes after an
    // interrupt, finds a null pointer and is ignored.
    const std::shared_ptr<Answer> answer = _pending.take(request.requestId);
    if (!answer || answer->allowed)
        return;
    answer->allowed = allow;
    answer->wake.fire();
}

QCoro::Task<void> ApiAgentSession::turn()
{
    QPointer<ApiAgentSession> self(this);
    _busy = true;
    _turn = {};
    bool ended = false; // a final text has been given
    try {
        if (!_conn.ready())
            throw ModelRequestError(notReady);
        // Each pass is one request plus the tool calls it brought, so a turn makes at most
        // maxRequests requests.
        for (int request = 1; request <= maxRequests && !_interrupted; ++request) {
            auto asking = askModel();
            const Json message = co_await std::move(asking);
            if (!self)
                co_return;
            // A reply that arrives after an interrupt is dropped before it enters the history.
            if (_interrupted)
                break;
            // The assistant message goes in before the results of its calls: the chat interface
            // expects tool messages to follow the message that asked for them.
            _history.push_back(message);
            const QString content = json::text(message, "content").trimmed();
            const Json calls = json::array(message, "tool_calls");
            if (calls.empty()) {
                emit(AgentText{content.isEmpty() ? QStringLiteral("Готово.") : content});
                ended = true;
                break;
            }
            if (!content.isEmpty())
                emit(AgentTextDelta{content + QLatin1Char('\n')});
            // Calls run one after another in the model's order, so a later call sees the files as
            // an earlier one left them.
            for (const Json &call : calls) {
                if (_interrupted)
                    break;
                const Json function = json::object(call, "function");
                const QString name = json::string(function, "name");
                // Arguments are a JSON text; anything else, or a text that is no object, gives none.
                Json arguments = Json::object();
                const Json *given = json::field(function, "arguments");
                if (given && given->is_string())
                    if (const std::optional<Json> parsed = json::parse(json::toQString(*given).toUtf8());
                        parsed && parsed->is_object())
                        arguments = *parsed;
                auto [shownName, shownInput] = apiToolView(name, arguments, folder());
                emit(AgentToolUse{shownName, shownInput});
                auto executing = execute(name, arguments, shownInput);
                const QString result = co_await std::move(executing);
                if (!self)
                    co_return;
                // The id links the result to its call; one reply may hold several calls, and both
                // the model and logHistory() match them by it.
                _history.push_back(Json{{"role", "tool"},
                                        {"tool_call_id", json::text(call, "id").toStdString()},
                                        {"content", result.toStdString()}});
            }
            // The calls of the last allowed request have run by now and their results are in the
            // history, so the user's next message continues from there. The text spells out the
            // number 60 and has to change together with maxRequests.
            if (request == maxRequests && !_interrupted) {
                emit(AgentText{QStringLiteral("Остановился: 60 шагов за ход. Напишите «продолжай», если работа не закончена.")});
                ended = true;
            }
        }
        // The ended flag keeps this notice from following a final text when the interrupt came
        // after that text was given.
        if (_interrupted && !ended)
            emit(AgentText{QStringLiteral("Остановлено.")});
    } catch (...) {
        // A failure while interrupted is the aborted request: the turn ends silently.
        if (self && !_interrupted)
            emit(AgentText{noAnswerPrefix + failureText(std::current_exception())});
    }
    if (!self)
        co_return;
    // The counters are logged and _busy is cleared before the event, so a listener that reacts to
    // it by checking busy() gets false, and one that sends the next message does not disturb this
    // turn's totals.
    logTurn();
    _busy = false;
    emit(AgentTurnDone{});
}

QCoro::Task<Json> ApiAgentSession::askModel()
{
    QPointer<ApiAgentSession> self(this);
    // Stands before the try block: an exception from here goes straight to turn(), with no request
    // stored in _current and no error entry in the log.
    checkRemoteRoute(_conn);
    logHistory();
    const auto started = steady_clock::now();
    const QUrl url(RemoteModel::chatUri(_conn.base));
    // Source and context are copied while the session surely exists; the catch block below needs
    // them even when it is gone.
    const QString source = logSource();
    const QString context = this->context();
    auto request = std::make_shared<Request>();
    // Shared ownership: interrupt() can abort the request through _current, while this coroutine
    // and the exchange keep it alive after _current is reset.
    _current = request;
    try {
        const Json body{{"model", _conn.model.toStdString()},
                        {"temperature", 0.2},
                        {"messages", _history},
                        {"tools", apiAgentTools(_options.commands, !_options.projectId.isEmpty())},
                        {"tool_choice", "auto"}};
        // The data has to be set before the buffer is opened, as QBuffer ignores setData() on an
        // open device.
        request->body.setData(json::dump(body));
        request->body.open(QIODevice::ReadOnly);
        HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                            {QStringLiteral("Content-Length"), QString::number(request->body.size())}};
        if (!_conn.key.isEmpty())
            headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + _conn.key});
        if (_conn.platform)
            headers += Telemetry::headers();
        request->stream = std::make_unique<HttpStream>(QByteArrayLiteral("POST"), url, headers, &request->body, Silence::None);

        // The request is passed as a parameter because the coroutine frame keeps its own copy of
        // parameters, whereas captures live only as long as the lambda object.
        auto exchange = [](std::shared_ptr<Request> held) -> QCoro::Task<HttpResponse> {
            auto heading = held->stream->head();
            const int status = co_await std::move(heading);
            auto reading = held->stream->readAll(netcaps::Cap::model);
            const QByteArray bytes = co_await std::move(reading);
            co_return HttpResponse{status, bytes};
        };
        // One limit covers both the wait for the status and the reading of the body, so a reply
        // that starts in time but trickles in is cut off too.
        auto limited = withinTimeLimit(exchange(request), limits().request, [request] { request->stream->abort(); });
        const std::optional<HttpResponse> response = co_await std::move(limited);
        // No value means that the time ran out. With the default limit of 900 seconds the text
        // reads "нет ответа за 900 с".
        if (!response) {
            throw ModelRequestError(QStringLiteral("нет ответа за ") + QString::number(duration_cast<seconds>(limits().request).count())
                                    + QStringLiteral(" с"));
        }
        const QString replyText = QString::fromUtf8(response->body);
        // The status is tested before the body is parsed, so a refusal with an HTML page is
        // reported with its status and text and not as broken JSON.
        if (response->status > 299)
            throw ModelRequestError(QStringLiteral("ответ ") + QString::number(response->status) + QStringLiteral(": ")
                                    + shortBody(replyText));
        const std::optional<Json> reply = json::parse(response->body);
        if (!reply || !reply->is_object())
            throw ModelRequestError(QStringLiteral("ответ модели не в формате JSON"));
        const Json usage = json::object(*reply, "usage");
        const double prompt = json::number(usage, "prompt_tokens");
        if (self && prompt > 0)
            emit(AgentUsage{qint64(prompt)});
        const Json choices = json::array(*reply, "choices");
        if (choices.empty())
            throw ModelRequestError(QStringLiteral("пустой ответ модели"));
        const Json message = json::object(choices.front(), "message");
        const auto elapsed = duration_cast<microseconds>(steady_clock::now() - started);
        // The message is rebuilt from role, content and tool calls; other fields of the reply stay
        // out of the history and are not sent back with the next request.
        Json assistant{{"role", "assistant"}, {"content", json::text(message, "content").toStdString()}};
        if (const Json calls = json::array(message, "tool_calls"); !calls.empty())
            assistant["tool_calls"] = calls;
        if (self) {
            _turn.requests += 1;
            _turn.promptTokens += std::max(0.0, prompt);
            _turn.completionTokens += std::max(0.0, json::number(usage, "completion_tokens"));
            _turn.requestTime += elapsed;
            logReply(assistant, *reply, elapsed);
            // After an interrupt and a new send(), _current may already belong to the next turn's
            // request, so only this coroutine's own request is let go.
            if (_current == request)
                _current.reset();
        }
        co_return assistant;
    } catch (...) {
        // Failures of the exchange and of reading the reply all pass here: they are logged with
        // the time taken, then rethrown for turn() to show. An aborted request is logged too,
        // though turn() stays silent about it.
        const std::exception_ptr failure = std::current_exception();
        const double secondsTaken = double(duration_cast<milliseconds>(steady_clock::now() - started).count()) / 1000;
        AiLog::instance().add(source, AiLogKind::error,
                              QStringLiteral("Ошибка · ") + QString::number(secondsTaken, 'f', 1) + QStringLiteral(" с"),
                              failureText(failure), {.context = context});
        if (self && _current == request)
            _current.reset();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<QString> ApiAgentSession::execute(QString name, Json arguments, Json shownInput)
{
    // Commands are handled by the session because they may need the user's permission; the other
    // tools go straight to ApiAgentTools.
    if (name == QLatin1String("run_command")) {
        auto running = runCommand(std::move(arguments), std::move(shownInput));
        const QString result = co_await std::move(running);
        co_return result;
    }
    auto calling = tools().call(name, arguments);
    const QString result = co_await std::move(calling);
    co_return result;
}

// Refusals are returned as text and not thrown, so the model reads the reason as the tool's result
// and can try another way.
QCoro::Task<QString> ApiAgentSession::runCommand(Json arguments, Json shownInput)
{
    QPointer<ApiAgentSession> self(this);
    if (!_options.commands)
        co_return QStringLiteral("Ошибка: команды терминала в этом задании недоступны");
    const QString command = json::text(arguments, "command").trimmed();
    if (command.isEmpty())
        co_return QStringLiteral("Ошибка: пустая команда");
    // Checked before the granted rules, so no rule, however broad, lets a denied command through.
    if (apiAgentDenied(command))
        co_return QStringLiteral("Эта команда запрещена всегда (sudo, push --force, пуш в main/dev/prod, reset --hard, удаление корня). "
                                 "Обойдись без неё.");
    if (!_rules.covers(command)) {
        if (_rules.unattended)
            co_return QStringLiteral("Эту команду некому разрешить: в задании без человека выполняются только заранее разрешённые "
                                     "команды. Обойдись без неё.");
        // The counter is not reset by start() or between turns, so a late reply to an old request
        // cannot hit a new one. The first id is "api-1".
        const QString id = QStringLiteral("api-") + QString::number(++_permissionCounter);
        auto answer = std::make_shared<Answer>();
        // Stored before the event goes out, because a listener may call respondPermission() from
        // inside it.
        _pending.insert(id, answer);
        // Makes the rule offered with the request: "git status -s" gives the first word "git" and
        // the rule "git:*".
        const QString firstWord = command.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(0);
        emit(AgentPermissionRequest{id, QStringLiteral("Bash"), command, shownInput,
                                    {PermissionRule{QStringLiteral("Bash"), firstWord + QStringLiteral(":*")}}});
        // Skips the wait when the answer came during the event, and waits again if woken without
        // one. The local shared pointer keeps the answer alive after it has left _pending.
        while (!answer->allowed)
            co_await answer->wake.wait();
        if (!self)
            co_return QString();
        _pending.remove(id);
        // An interrupt takes this path as well, since it answers waiting requests with false.
        if (!*answer->allowed)
            co_return refusedByHuman;
    }
    auto running = tools().runCommand(command);
    const QString result = co_await std::move(running);
    co_return result;
}

void ApiAgentSession::logHistory()
{
    // Tool messages carry only the id of their call, so the names shown in the log titles are
    // collected from the assistant messages first.
    QMap<QString, QString> toolNames;
    for (const Json &message : _history)
        for (const Json &call : json::array(message, "tool_calls"))
            toolNames.insert(json::text(call, "id"), json::string(json::object(call, "function"), "name"));
    AiLog &log = AiLog::instance();
    const QString source = logSource();
    // Assistant messages are passed over, as logReply() has already written them. Example: the
    // first request logs system and user and sets _logged to 2; a reply with two calls adds three
    // messages, and the next request goes through indexes 2 to 4 and logs the two results.
    for (qsizetype index = _logged; index < qsizetype(_history.size()); ++index) {
        const Json &message = _history[size_t(index)];
        const QString role = json::string(message, "role");
        const QString content = json::text(message, "content");
        if (role == QLatin1String("system")) {
            log.add(source, AiLogKind::request, QStringLiteral("system"), content, {.context = context(), .meta = meta()});
        } else if (role == QLatin1String("user")) {
            log.add(source, AiLogKind::request, QStringLiteral("Сообщение"), content, {.context = context(), .meta = meta()});
        } else if (role == QLatin1String("tool")) {
            const QString name = toolNames.value(json::text(message, "tool_call_id"));
            log.add(source, AiLogKind::toolResult,
                    QStringLiteral("Результат инструмента") + (name.isEmpty() ? QString() : QLatin1Char(' ') + name), content,
                    {.context = context()});
        }
    }
    _logged = qsizetype(_history.size());
}

void ApiAgentSession::logReply(const Json &message, const Json &reply, microseconds elapsed)
{
    AiLog &log = AiLog::instance();
    const QString source = logSource();
    QString stats = AiLog::statsOf(reply, elapsed);
    // The reply's statistics go with the first entry written for it.
    const auto add = [&](AiLogKind kind, const QString &title, const QString &body) {
        // std::exchange hands over the statistics and leaves an empty string, so a reply with text
        // and two calls makes three entries with figures on the first alone.
        log.add(source, kind, title, body, {.context = context(), .meta = std::exchange(stats, QString())});
    };
    const QString content = json::text(message, "content").trimmed();
    const Json calls = json::array(message, "tool_calls");
    // A reply with neither text nor calls still gets an entry, so its statistics are not lost.
    if (!content.isEmpty() || calls.empty())
        add(AiLogKind::response, QStringLiteral("Ответ"), content);
    for (const Json &call : calls) {
        const Json function = json::object(call, "function");
        const QString name = json::string(function, "name");
        const Json *arguments = json::field(function, "arguments");
        Json shown = arguments ? *arguments : Json();
        // Arguments normally arrive as JSON inside a string and are decoded for reading; a string
        // that does not parse is shown as it came.
        if (arguments && arguments->is_string())
            if (const std::optional<Json> decoded = json::parse(json::toQString(*arguments).toUtf8()))
                shown = *decoded;
        add(AiLogKind::tool, QStringLiteral("Инструмент ") + (name.isEmpty() ? QStringLiteral("?") : name), pretty(shown));
    }
}

void ApiAgentSession::logTurn()
{
    // Only requests that brought a usable reply are counted, so a turn whose first request failed
    // leaves no summary.
    if (_turn.requests < 1)
        return;
    AiLogStatsOptions options;
    const double secondsTaken = double(_turn.requestTime.count()) / 1e6;
    // Keeps the division away from a zero time. Example: 300 completion tokens in 6 seconds of
    // requests give 50 per second; the time spent in tools is not included.
    if (_turn.requestTime >= milliseconds(1))
        options.generate = _turn.completionTokens / secondsTaken;
    options.approx = true;
    options.elapsed = _turn.requestTime;
    // Prompt tokens are summed over the requests, so the shared history counts each time it is
    // sent: requests of 1000 and 1200 tokens show as 2200.
    AiLog::instance().add(logSource(), AiLogKind::info, QStringLiteral("Итог хода"),
                          QStringLiteral("запросов к модели: ") + QString::number(_turn.requests)
                              + QStringLiteral(" — каждый со всей историей разговора"),
                          {.context = context(), .meta = AiLog::stats(_turn.completionTokens, _turn.promptTokens, options)});
}

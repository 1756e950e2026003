#pragma once

#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/remote_conn.h"

#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class ApiAgentTools;
class HttpStream;
class QBuffer;
class Wake;

// Which terminal commands of the model run without asking: those that a rule the user granted covers
// (for a chat, the rules of its working copy; for a one-shot task, what the task allows). With nobody to
// ask, a command no rule covers is refused.
struct ApiAgentCommandRules {
    QList<PermissionRule> granted;
    bool unattended = false;

    // Whether a granted rule covers the command (PermissionRule::coversCommand).
    bool covers(const QString &command) const;
};

struct ApiAgentOptions {
    bool commands = true; // "run_command" offered and allowed
    QString projectId;    // not empty: the project's document tools are offered
};

// The system prompt of the API agent for the folder.
QString apiAgentSystem(const QString &folder, bool commands);

// The agent loop for a chat model behind an OpenAI-compatible interface (the platform's or the user's
// own): the program keeps the conversation, sends it with the tool list, runs the tool calls the model
// asks for in the project folder and feeds their results back, until the model answers without tools.
// It is used like every other session; there is no process of its own.
class ApiAgentSession : public TerminalAgentSession {
    Q_OBJECT
public:
    static constexpr int maxRequests = 60;
    static constexpr std::chrono::seconds requestLimit{900};

    ApiAgentSession(ApiAgentCommandRules rules, RemoteConn conn, QString folder, ApiAgentOptions options = {},
                    QObject *parent = nullptr);
    ~ApiAgentSession() override;

    QCoro::Task<void> start() override;
    QCoro::Task<void> send(QString text) override;
    QCoro::Task<void> interrupt() override;
    QCoro::Task<void> stop() override;
    void respondPermission(const AgentPermissionRequest &request, bool allow, const PermissionAnswer &answer = {}) override;
    std::optional<qint64> pid() const override { return std::nullopt; }
    bool alive() const override { return _alive; }
    QString logSource() const override;

    // The conversation so far: the system message, then user, assistant and tool messages in order.
    const Json &history() const { return _history; }
    // A turn is under way (from send to its turn-done event).
    bool busy() const { return _busy; }

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds request = requestLimit;
    };
    static Limits &limits();

private:
    struct Answer;
    struct Request;
    struct TurnCounters {
        int requests = 0;
        double promptTokens = 0;
        double completionTokens = 0;
        std::chrono::microseconds requestTime{0};
    };

    QCoro::Task<void> turn();
    QCoro::Task<Json> askModel();
    QCoro::Task<QString> execute(QString name, Json arguments, Json shownInput);
    QCoro::Task<QString> runCommand(Json arguments, Json shownInput);
    void logHistory();
    void logReply(const Json &message, const Json &reply, std::chrono::microseconds elapsed);
    void logTurn();
    ApiAgentTools &tools();

    ApiAgentCommandRules _rules;
    RemoteConn _conn;
    ApiAgentOptions _options;
    Json _history = Json::array();
    QMap<QString, std::shared_ptr<Answer>> _pending;
    std::unique_ptr<ApiAgentTools> _tools;
    std::shared_ptr<Request> _current;
    bool _alive = false;
    bool _interrupted = false;
    bool _busy = false;
    int _permissionCounter = 0;
    qsizetype _logged = 0;
    TurnCounters _turn;
};

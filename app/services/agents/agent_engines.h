#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// A custom agent command ready to start: the arguments, and what goes to the child through its
// environment (the server token, which never stands on a command line).
struct AgentCommand {
    QStringList arguments;
    QMap<QString, QString> environment;
};

// The engine of the development agent, the labels of the engines, the environment of Claude Code on a
// custom model server and the custom agent command line. Reads the settings at every call.
class AgentEngines {
public:
    // The variable that carries "{token}" of a custom command to the child.
    static inline const QString tokenVariable = QStringLiteral("TRELK_AGENT_TOKEN");
    // Stands in for an empty "agent_server_token": Claude Code refuses a server without a token.
    static inline const QString placeholderToken = QStringLiteral("trelk-local");

    static QString engine();
    static bool viaCodex();
    static bool viaKimi();
    static bool viaRemote();
    static bool viaServer();
    static bool viaCli();
    static bool remoteReady();

    static QString label(const QString &engine);
    // Empty unless Claude Code talks to a custom server (the switch, or the engine when no switch is given).
    static QMap<QString, QString> claudeServerEnv(std::optional<bool> on = std::nullopt,
                                                  std::optional<QString> model = std::nullopt);
    // Fills "{prompt}", "{model}" and "{base}" into the elements; the prompt is appended when no element
    // names it. "{token}" is left out of the arguments: the token goes to the child as `tokenVariable`.
    static AgentCommand expand(const QStringList &command, const QString &prompt);
    // The model-list address of an OpenAI-compatible server.
    static QString modelsUri(const QString &base);
};

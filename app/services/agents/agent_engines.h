#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The engine of the development agent, the labels of the engines, the environment of Claude Code on a
// custom model server and the custom agent command line. Reads the settings at every call.
class AgentEngines {
public:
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
    // Fills "{prompt}", "{model}", "{base}" and "{token}" into the elements; the prompt is appended when no
    // element names it. The token then stands on the child's command line, so every text shown from such
    // a run hides `tokenForms()`.
    static QStringList expand(const QStringList &command, const QString &prompt);
    // The forms of the stored server token that the notes and texts of an agent run hide.
    static QStringList tokenForms();
    // The model-list address of an OpenAI-compatible server.
    static QString modelsUri(const QString &base);
};

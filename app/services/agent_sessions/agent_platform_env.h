#pragma once

#include <QMap>
#include <QString>

#include <optional>

class ProcessStartError;

struct AgentPlatformEnvOptions {
    // Claude Code on the user's own model server; when not given, whether the coding engine is that.
    std::optional<bool> claudeServer;
    std::optional<QString> selectedModel;
};

// What every agent process gets from the program on top of the merged PATH: "TRELK_TOKEN" and
// "TRELK_URL" (each only when set), then the own-model-server variables of Claude Code when they apply.
QMap<QString, QString> agentPlatformEnv(const AgentPlatformEnvOptions &options = {});

// The user's text for an agent program that did not start; `engine` ("claude", "codex", "kimi", ...)
// names the program whose path the user should check.
QString agentStartFailure(const ProcessStartError &error, const QString &engine = QStringLiteral("claude"));

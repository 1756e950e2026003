#pragma once

#include "services/agent_setup/usage_poller.h"
#include "core/json.h"

#include <QMap>

// Claude Code: its "/usage" command in print mode.
class UsageService : public UsagePoller {
    Q_OBJECT
public:
    static UsageService &instance();
    // The windows named in the "/usage" text, in text order.
    static QList<UsageLimit> parseUsage(const QString &text);

protected:
    QCoro::Task<QList<UsageLimit>> fetch(std::shared_ptr<UsageRequest> request) override;

private:
    UsageService();
};

// Codex: one JSON-RPC exchange with its application server over standard input and output.
class CodexUsageService : public UsagePoller {
    Q_OBJECT
public:
    static CodexUsageService &instance();
    // The windows of the "account/rateLimits/read" result.
    static QList<UsageLimit> parseUsage(const Json &result);

protected:
    QCoro::Task<QList<UsageLimit>> fetch(std::shared_ptr<UsageRequest> request) override;

private:
    CodexUsageService();
};

// Kimi Code: a private instance of its local web server, asked once and shut down.
class KimiUsageService : public UsagePoller {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds readyLimit{20};
    static constexpr std::chrono::milliseconds readyRound{200};
    static constexpr std::chrono::seconds connectLimit{2};
    static constexpr std::chrono::seconds usageLimit{30};
    static constexpr std::chrono::seconds shutdownLimit{3};

    static KimiUsageService &instance();
    // The windows of the "/api/v1/oauth/usage" answer.
    static QList<UsageLimit> parseUsage(const Json &answer);
    // Where the web server writes its token, from KIMI_CODE_HOME, else HOME, else USERPROFILE.
    static QString tokenPath(const QHash<QString, QString> &environment);

protected:
    QCoro::Task<QList<UsageLimit>> fetch(std::shared_ptr<UsageRequest> request) override;

private:
    KimiUsageService();
};

// The poller of each agent, created on first use.
const QMap<LocalAgent, UsagePoller *> &usageServices();
UsagePoller &usageService(LocalAgent agent);

#pragma once

#include "services/platform_client/http_headers.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>

// One piece of AI work: platform works are done by the platform with its model unless this computer
// takes them over; folder works run in the project folder here.
struct AiWork {
    QString key;
    QString title;
    QString description;
    bool platform = false;
};

// An engine that a chat needs is not installed or not configured; the text says which and where to fix it.
class AgentMissingException : public std::runtime_error {
public:
    explicit AgentMissingException(QString engine);
    QString engine() const { return _engine; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString _engine;
};

// Who does each piece of AI work: the platform's model or this computer, and with which engine.
// Reads the settings at every call and keeps nothing, so a change applies to the next call.
class AiRouting {
public:
    // The AI works in table order.
    static const QList<AiWork> &works();
    // The title of a work, or the key itself for a key outside the table.
    static QString titleOf(const QString &key);
    // The works the platform does with its own model, and the folder works, both in table order.
    static const QStringList &platformKeys();
    static const QStringList &helperKeys();

    // Whether the platform's model serves this folder work instead of an agent here.
    static bool trelk(const QString &key);
    // The engine that runs the work on this computer, or "trelk".
    static QString agentFor(const QString &key);
    // "remote" when the platform serves the work, else the "mockup_engine" setting.
    static QString mockupEngine(const QString &key);
    // The engine an express account must have installed for the work, or "".
    static QString needsAgent(const QString &key);
    static bool needsClaude(const QString &key);

    // The platform works that this computer takes over.
    static QSet<QString> local();
    static bool isLocal(const QString &key);
    static bool anyLocal();
    static bool localOnly();
    static bool express();

    // Nothing while no platform work runs here; else "X-Trelk-AI", "X-Trelk-Device" and, when only some
    // platform works run here, "X-Trelk-AI-Local" with their keys sorted and joined by ",".
    static HttpHeaders headers(const QString &deviceId);

    // The text of a missing or unconfigured engine; "" for other ids.
    static QString missingText(const QString &engine);
    // The engine whose missing text the text holds, or "".
    static QString missingAgentIn(const QString &text);
    // "claude" or "codex" when the text holds that agent's sign-in expiry, else "".
    static QString loginAgentIn(const QString &text);
};

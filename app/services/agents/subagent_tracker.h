#pragma once

#include "core/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

// One subagent that the main agent of a live Claude Code session launched.
struct Subagent {
    QString description;
    QString agentId; // its own id for SendMessage; empty until seen
    bool done = false;
    bool limited = false; // it reported a usage limit with a reset time
};

// Follows the subagents launched in a live Claude Code session and their outcomes, so that a
// continuation after a usage limit can tell the agent which of them to resume and how. Fed with
// each decoded stream-json object of the session's output; malformed parts are skipped.
class SubagentTracker {
public:
    void feed(const Json &event);

    // Those not done, together with those that hit a limit (done or not), in tracking order.
    QList<Subagent> interrupted() const;
    // The same as {"description", "agentId"} maps, the form a continuation stores.
    QList<QMap<QString, QString>> interruptedForJob() const;

private:
    void _notification(const QString &text);
    Subagent *_find(const QString &toolUseId);

    // Launch tool-call ids in the order first seen, beside their records.
    std::vector<std::pair<QString, Subagent>> _tracked;
};

// The paragraph of a continuation message that asks the agent to resume these subagents; "" for none.
QString subagentResumeNote(const QList<QMap<QString, QString>> &subagents);

#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The agent rules and ignore files the sync writes into a project folder (their texts: agent_rules.h).
class GitAgentRules {
public:
    static QCoro::Task<void> _writeAgentRules(QString dir, bool isPlatform, QString projectId);
};

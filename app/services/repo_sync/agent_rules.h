#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the sync writes into a project folder for the agent programs that work in it.
namespace agentRules {

// "AGENTS.md": the rules shared by every agent.
QString agentsText();
// "CLAUDE.md": Claude Code's entry, which imports AGENTS.md.
QString claudeText();
// The lines ".gitignore" must hold, for the platform's repository or an outside one.
QStringList requiredIgnoreLines(bool isPlatform);
// The corrected ".gitignore"; nothing when the correction leaves it as it is.
std::optional<QString> fixGitignore(const QString &content, bool isPlatform);

} // namespace agentRules

#pragma once

#include "services/agents/agent_line.h"

#include <QString>

// Whether one output line of Claude Code (either stream) says that its sign-in expired; never throws.
bool claudeLoginLine(const AgentLine &line);
// Whether a text says so; a text of 2,000 characters or more never does.
bool isLoginExpiredText(const QString &text);

#pragma once

#include "services/agent_sessions/agent_step.h"

#include <QString>

// How the code documentation shows one step of its agent: paths relative to the work folder, commands
// without the work folder's path.

// The path with "/" separators, relative to the work folder `root` (or to any "trelk-code-docs\<n>" folder).
QString codeDocsRel(const QString &path, const QString &root);
// The command with every path into the work folder cut to what lies below it.
QString codeDocsCommand(const QString &command, const QString &root);
// The log line of a step; "" when there is nothing to show.
QString codeDocsStepLine(const AgentStep &step, const QString &root);

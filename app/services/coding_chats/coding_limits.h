#pragma once

#include <QString>
#include <QTimeZone>

// Whether an agent's line says that it hit a usage limit; a line of 400 characters or more never does.
bool isLimitMessage(const QString &text);
// The note shown for a limit text: with an epoch stamp ("|1767225600") the reset time in `zone`,
// else the text itself, trimmed.
QString limitText(const QString &text, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The agent whose usage limits are tracked for a coding engine: "claude", "codex", "kimi", or "" for
// an engine without limits of its own (a custom command line, a model behind the platform).
QString usageAgentOf(const QString &engine);

#pragma once

#include <QString>

// Terminal output made readable: escape sequences, terminal hyperlinks and control characters out,
// cursor moves as spaces and line breaks, every line ending as "\n".
QString plain(const QString &text);
// The last line of the readable text that is not blank, trimmed; "" when there is none.
QString lastLine(const QString &text);
// The last six lines of the readable text that are not blank, trimmed at their right end.
QString lastLines(const QString &text);

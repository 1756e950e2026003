#pragma once

#include <QString>

// LaTeX-like arrows and symbols (\to, $\le$, \(\times\)) as plain characters; code spans and fences stay as written.
QString plainSymbols(const QString &text);

#pragma once

#include <QString>

// Cuts of texts from outside (what the user typed, what an agent or a process wrote) at a length in
// UTF-16 code units that never keep half of a surrogate pair: a cut that would fall inside a pair keeps
// one unit less.
namespace textcut {

// `at` moved back by one when it falls between the two halves of a pair.
qsizetype boundary(const QString &text, qsizetype at);
// At most the first `count` units.
QString left(const QString &text, qsizetype count);
// At most the last `count` units.
QString right(const QString &text, qsizetype count);
// The text from `from` on, `from` moved forward by one when it falls inside a pair.
QString from(const QString &text, qsizetype from);

} // namespace textcut

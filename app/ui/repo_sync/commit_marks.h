#pragma once

#include <QChar>
#include <QString>

// What the repository screens write beside a commit: its id cut to eight characters, and the minus
// sign (not a hyphen) before a count of removed lines.
namespace commitmarks {

inline constexpr QChar minusSign(0x2212);

inline QString shortId(const QString &id) { return id.left(8); }

} // namespace commitmarks

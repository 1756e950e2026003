#pragma once

#include <QString>

// Russian nouns after a number. The three forms are the ones that follow 1, 2 and 5: one ("1 задача",
// also 21, 101), few ("2 задачи", also 3, 4, 22) and many ("5 задач", also 0, 11–14, 25). A phrase that
// needs another case names its forms in that case ("после 1 напоминания", "после 2 напоминаний").
namespace plural {

const QString &form(qint64 count, const QString &one, const QString &few, const QString &many);
// The number and its noun: counted(2, "задача", "задачи", "задач") is "2 задачи".
QString counted(qint64 count, const QString &one, const QString &few, const QString &many);
// The same for a number given as text (from a reply); a text that is no whole number takes `many`.
QString counted(const QString &count, const QString &one, const QString &few, const QString &many);

} // namespace plural

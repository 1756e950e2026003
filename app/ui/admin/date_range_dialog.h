#pragma once

#include <QDate>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class Navigator;

// A calendar for a span of days between `first` and `last`: the first click marks its start, the
// second its end. The chosen span, or nothing when cancelled. Reported as the dialog
// "date-range-picker".
QCoro::Task<std::optional<std::pair<QDate, QDate>>> askDateRange(Navigator *navigator, QString help, QDate first, QDate last,
                                                                 std::optional<std::pair<QDate, QDate>> initial);

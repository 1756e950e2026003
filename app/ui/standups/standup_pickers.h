#pragma once

#include <QDate>
#include <QTime>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The toolkit's date and time pickers as dialogs over the window; nothing when cancelled.
namespace standups {

// The days a picker offers: from 365 days before `today` to 730 days after it.
struct DayRange {
    QDate first;
    QDate last;
};
DayRange pickerRange(const QDate &today);
// `wanted` moved into the range (today when it is not a date).
QDate clampedDay(const QDate &wanted, const DayRange &range, const QDate &today);

// `note`, when given, stands under the calendar (the old date a clamped start came from).
QCoro::Task<std::optional<QDate>> pickDate(QWidget *over, QDate initial, DayRange range, QString note = {});
QCoro::Task<std::optional<QTime>> pickTime(QWidget *over, QTime initial);

} // namespace standups

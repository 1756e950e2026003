#pragma once

#include <QDate>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Navigator;

// A calendar for one day between `first` and `last`, opened at `initial` (moved into that span); the chosen
// day or nothing when cancelled. Reported as the dialog "date-picker".
QCoro::Task<std::optional<QDate>> askDay(Navigator *navigator, QString help, QDate first, QDate last, QDate initial);

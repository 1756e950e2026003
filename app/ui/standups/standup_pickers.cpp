/*
 * Shows a calendar or a time field in a dialog and hands back the choice, or nothing when it is
 * cancelled. Both pickers build their dialog, add the shared buttons and await showPicker(), which
 * runs it through the navigator or opens it alone. They then read the value out of the child
 * widget, which is why the dialog must outlive that await. The day helpers give the calendar its
 * limits and a starting day within them.
 */
#include "ui/standups/standup_pickers.h"

#include "core/dates.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/navigator.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace standups {

namespace {

// Shown over the navigator when there is one, else over `over` by itself; never a nested loop.
QCoro::Task<int> showPicker(QDialog *dialog, QString name)
{
    if (Navigator *navigator = appNavigator()) {
        auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
        co_return co_await std::move(showing);
    }
    // Watches for the dialog being destroyed while it is open, for example together with its
    // parent; the result is then reported as rejected.
    QPointer<QDialog> guard(dialog);
    dialog->open();
    auto finished = qCoro(dialog, &QDialog::finished);
    const int result = co_await std::move(finished);
    // Deleted only after the caller has read the choice out of it.
    if (guard)
        guard->deleteLater();
    co_return guard ? result : int(QDialog::Rejected);
}

// The buttons only end the dialog with accept() or reject(); that result is what the pickers test.
QDialogButtonBox *buttonsOf(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Выбрать"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// Both ends are included: for 2025-03-10 it runs from 2024-03-10 to 2027-03-10.
DayRange pickerRange(const QDate &today) { return {today.addDays(-365), today.addDays(730)}; }

QDate clampedDay(const QDate &wanted, const DayRange &range, const QDate &today)
{
    // An invalid date sorts before valid ones, so without this check it would be clamped to the
    // first day offered. `today` is returned as it is and is expected to lie in the range.
    if (!wanted.isValid())
        return today;
    return std::clamp(wanted, range.first, range.last);
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget *over, QDate initial, DayRange range, QString note)
{
    auto *dialog = new QDialog(over);
    dialog->setObjectName(QStringLiteral("datePicker"));
    dialog->setWindowTitle(QStringLiteral("Срок"));
    auto *column = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setFirstDayOfWeek(Qt::Monday);
    // The limits go in before the starting day, since setting them can move the selected day.
    calendar->setDateRange(range.first, range.last);
    calendar->setSelectedDate(initial);
    column->addWidget(calendar);
    if (!note.isEmpty()) {
        auto *noteLabel = new QLabel(note, dialog);
        noteLabel->setObjectName(QStringLiteral("datePickerNote"));
        // The note is shown literally, even if it contains something like markup.
        noteLabel->setTextFormat(Qt::PlainText);
        noteLabel->setWordWrap(true);
        column->addWidget(noteLabel);
    }
    column->addWidget(buttonsOf(dialog));
    QPointer<QCalendarWidget> picked(calendar);
    auto showing = showPicker(dialog, QStringLiteral("date-picker"));
    const int result = co_await std::move(showing);
    // A calendar that is already gone is handled like a cancelled dialog, so the pointer is never
    // read after its end.
    if (result != QDialog::Accepted || !picked)
        co_return std::nullopt;
    co_return picked->selectedDate();
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *over, QTime initial)
{
    auto *dialog = new QDialog(over);
    dialog->setObjectName(QStringLiteral("timePicker"));
    dialog->setWindowTitle(QStringLiteral("Время"));
    auto *column = new QVBoxLayout(dialog);
    auto *edit = new QTimeEdit(initial, dialog);
    edit->setObjectName(QStringLiteral("time"));
    edit->setDisplayFormat(dates::clock);
    column->addWidget(edit);
    column->addWidget(buttonsOf(dialog));
    // Same guard as in pickDate(): the field may go with its dialog during the await.
    QPointer<QTimeEdit> picked(edit);
    auto showing = showPicker(dialog, QStringLiteral("time-picker"));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !picked)
        co_return std::nullopt;
    co_return picked->time();
}

} // namespace standups

/*
 * Asks for a span of days in a calendar dialog and hands it back to the awaiting caller. The
 * clicks write into a shared choice record, and after each one a single function redraws the
 * highlight, the caption and the confirm button from that record. The coroutine stays suspended
 * until the dialog closes, then reads the same record.
 */
#include "ui/admin/date_range_dialog.h"

#include "core/dates.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <memory>

namespace {

// Goes through three conditions: empty, start only, or both days. An end without a start does not
// occur, and a complete span has start <= end as long as the initial one does.
struct RangeChoice {
    std::optional<QDate> start;
    std::optional<QDate> end;
};

} // namespace

// The parameters are taken by value because a coroutine keeps them in its frame across the wait,
// where a reference to the caller's temporary would dangle.
QCoro::Task<std::optional<std::pair<QDate, QDate>>> askDateRange(Navigator *navigator, QString help, QDate first, QDate last,
                                                                 std::optional<std::pair<QDate, QDate>> initial)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("date-range-picker"), help, 10);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("date-range-picker.calendar"));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setFirstDayOfWeek(Qt::Monday);
    // Limits the calendar to first..last, so days outside it cannot be clicked.
    calendar->setDateRange(first, last);
    column->addWidget(calendar);
    QLabel *shown = plainLabel(QString(), 13, dialog);
    shown->setObjectName(QStringLiteral("date-range-picker.range"));
    column->addWidget(shown);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    cancel->setObjectName(QStringLiteral("date-range-picker.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    cancel->setAutoDefault(false);
    auto *choose = new QPushButton(QStringLiteral("Выбрать"), dialog);
    choose->setObjectName(QStringLiteral("date-range-picker.choose"));
    setStyleRole(choose, "variant", QStringLiteral("filled"));
    choose->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(choose);
    column->addLayout(buttons);

    // Shared between the click handler and this coroutine, so the answer can still be read after
    // the dialog and its connections are gone.
    auto choice = std::make_shared<RangeChoice>();
    // A given span counts as complete, so the first click starts a new one instead of moving its
    // end.
    if (initial) {
        choice->start = initial->first;
        choice->end = initial->second;
        calendar->setSelectedDate(initial->second);
    } else {
        calendar->setSelectedDate(last);
    }
    const auto follow = [calendar, shown, choose, choice] {
        // A null date clears the formats of all days, which removes the previous highlight before
        // the new one is drawn.
        calendar->setDateTextFormat(QDate(), QTextCharFormat());
        if (choice->start) {
            QTextCharFormat marked;
            marked.setBackground(calendar->palette().color(QPalette::Highlight).lighter(170));
            // Both ends are included: 3 to 5 March marks three days. With no end yet, value_or()
            // falls back to the start and one day is marked.
            for (QDate day = *choice->start; day <= choice->end.value_or(*choice->start); day = day.addDays(1))
                calendar->setDateTextFormat(day, marked);
        }
        if (!choice->start)
            shown->setText(QStringLiteral("Выберите первый день"));
        else if (!choice->end)
            shown->setText(choice->start->toString(dates::dayMonthYear) + QStringLiteral(" — выберите последний день"));
        else
            shown->setText(choice->start->toString(dates::dayMonthYear) + QStringLiteral(" — ")
                           + choice->end->toString(dates::dayMonthYear));
        // Confirming is possible only with both days known.
        choose->setEnabled(choice->start && choice->end);
    };
    follow();
    QObject::connect(calendar, &QCalendarWidget::clicked, dialog, [choice, follow](QDate day) {
        // A new start after a whole span; an end before the start turns the span round.
        if (!choice->start || choice->end) {
            // After 7–10 is complete, a click on the 12th gives a start of 12 and no end.
            choice->start = day;
            choice->end.reset();
        } else if (day < *choice->start) {
            // The old start has to move to the end before it is overwritten: a click on 10 and
            // then on 7 gives 7–10.
            choice->end = choice->start;
            choice->start = day;
        } else {
            // A second click on the same day lands here too and makes a span of one day.
            choice->end = day;
        }
        follow();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(choose, &QPushButton::clicked, dialog, &QDialog::accept);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("date-range-picker")));
    const int answer = co_await std::move(showing);
    // Covers cancelling and closing the window, and guarantees that both optionals hold a value
    // when they are read below.
    if (answer != QDialog::Accepted || !choice->start || !choice->end)
        co_return std::nullopt;
    co_return std::pair<QDate, QDate>(*choice->start, *choice->end);
}

/*
 * Builds a modal-style question with one calendar, hands it to the navigator and suspends until it
 * is answered. Both ways of choosing a day run the same handler, and the result code then decides
 * between that day and nothing.
 */
#include "ui/artifacts/date_pick_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

QCoro::Task<std::optional<QDate>> askDay(Navigator *navigator, QString help, QDate first, QDate last, QDate initial)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("date-picker"), help, 10);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("calendar"));
    // Month and day names in the program's language, whatever the system's.
    calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    calendar->setFirstDayOfWeek(Qt::Monday);
    // Needs `first` not later than `last`, as does the qBound below, which expects ordered ends.
    calendar->setDateRange(first, last);
    // A day before the first one (an expiry already past) opens at the first one.
    calendar->setSelectedDate(qBound(first, initial, last));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumSize(340, 240);
    column->addWidget(calendar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *pick = new QPushButton(QStringLiteral("Выбрать"), dialog);
    pick->setObjectName(QStringLiteral("date-picker.pick"));
    setStyleRole(pick, "variant", QStringLiteral("filled"));
    // Push buttons in a dialog are auto-default, so Enter could press one of them; without that,
    // Enter in the calendar activates the selected day.
    cancel->setAutoDefault(false);
    pick->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(pick);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The handler and this coroutine share the day, so after the wait it is read without touching
    // the calendar again.
    auto chosen = std::make_shared<QDate>();
    const auto take = [dialog, calendar, chosen] {
        *chosen = calendar->selectedDate();
        dialog->accept();
    };
    QObject::connect(pick, &QPushButton::clicked, dialog, take);
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, take);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("date-picker")));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

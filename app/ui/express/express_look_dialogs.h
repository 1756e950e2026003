#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;

// The small dialogs of the interview and look steps.
namespace expressdialogs {

// The source of an interview decision: its title and its selectable text, 650 px wide, "Закрыть".
QCoro::Task<void> showSource(Navigator *navigator, QString title, QString text);

// "Уточнение для интервью": the trimmed text on "Сохранить", nothing on "Отмена" or a blank text.
QCoro::Task<std::optional<QString>> askClarification(Navigator *navigator, QString hint);

// The check of a design against a newer brief before it is chosen.
enum class Reconfirm { cancel, openDesign, confirm };
QCoro::Task<Reconfirm> askReconfirm(Navigator *navigator, QString title, QString text, QString confirm);

} // namespace expressdialogs

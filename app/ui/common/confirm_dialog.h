#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

class Navigator;

// A yes/no question with "Отмена" and a yes button, on a navigator. The dialog is reported as
// "dialog/<name>" and its yes button as "<name>.confirm" (or as `action` when given; the button is
// named after its action). True only for yes. `no` replaces "Отмена" when given; a `width` above 0
// fixes the dialog's width, its text wrapping inside it.
QCoro::Task<bool> showConfirmDialog(Navigator *navigator, QString name, QString title, QString text, QString yes,
                                    QString action = {}, QString no = {}, int width = 0);

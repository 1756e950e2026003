#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QWidget;

// The form pieces the infrastructure tab's editors share.
namespace infraform {

// A labelled field with an optional grey explanation under it.
QWidget *field(const QString &caption, QWidget *input, const QString &explanation, QWidget *parent);
QLineEdit *line(const QString &text, const QString &name, const QString &hint = {});
// An editor dialog's last row: "Отмена" rejects, the filled `confirm` button (named `action`) accepts.
QHBoxLayout *dialogButtons(QDialog *dialog, const QString &confirm, const QString &action);

} // namespace infraform

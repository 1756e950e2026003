/*
 * Installs a vertical layout on the dialog with the wrapping title as its first row and returns
 * it, so callers append their own rows below. The dialog owns the layout, and must not have one
 * already.
 */
#include "ui/common/dialog_column.h"

#include "ui/common/app_style.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

QVBoxLayout *dialogColumn(QDialog *dialog, const QString &name, const QString &title, int spacing)
{
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(spacing);
    auto *heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    return column;
}

/*
 * Builds the small widget groups an editor dialog is put together from: line() makes an input that
 * has no parent yet, field() sets it under a caption and takes it over, and dialogButtons() ends
 * the form. What field() and dialogButtons() return still has to be added to the caller's own
 * layout.
 */
#include "ui/infra/infra_form_fields.h"

#include "ui/local_run/run_panel_parts.h"

#include "ui/common/app_style.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace infraform {

using runparts::button;

QWidget *field(const QString &caption, QWidget *input, const QString &explanation, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(runparts::label(caption, box, 13));
    // The input may arrive without a parent, as line() makes it; from here on the box owns it and
    // deletes it along with itself.
    input->setParent(box);
    column->addWidget(input);
    if (!explanation.isEmpty())
        column->addWidget(runparts::note(explanation, box));
    return box;
}

QLineEdit *line(const QString &text, const QString &name, const QString &hint)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setText(text);
    edit->setPlaceholderText(hint);
    return edit;
}

QHBoxLayout *dialogButtons(QDialog *dialog, const QString &confirm, const QString &action)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addWidget(button(confirm, action, [dialog] { dialog->accept(); }, dialog, "filled"));
    return buttons;
}

} // namespace infraform

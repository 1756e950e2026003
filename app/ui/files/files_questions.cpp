/*
 * Builds the section's short modal questions and notes from one shared frame of title, text and a
 * right-aligned button row. The caller adds its buttons to the row, hands the dialog to the
 * navigator and resumes when it closes.
 */
#include "ui/files/files_questions.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int questionWidth = 480;

// Returns the dialog without a parent and not yet shown. The row comes back through the buttons
// argument, with a stretch already in it that pushes later buttons to the right. Object names
// derive from the dialog's: "sync-error" gives "sync-error.text".
QDialog *questionDialog(const QString &name, const QString &title, const QString &text, bool selectable, QHBoxLayout **buttons)
{
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, name, title, 12);
    QLabel *body = plainLabel(text, 14, dialog);
    body->setObjectName(name + QStringLiteral(".text"));
    body->setFixedWidth(questionWidth);
    if (selectable)
        body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(body);
    column->addSpacing(6);
    *buttons = new QHBoxLayout;
    (*buttons)->addStretch(1);
    column->addLayout(*buttons);
    return dialog;
}

QPushButton *questionButton(const QString &text, const char *variant, QDialog *dialog)
{
    auto *button = new QPushButton(text, dialog);
    setStyleRole(button, "variant", QString::fromLatin1(variant));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one that the user did not pick.
    button->setAutoDefault(false);
    return button;
}

} // namespace

QCoro::Task<bool> showFilesQuestion(Navigator *navigator, QString name, QString title, QString text, QString no, QString yes,
                                    QString yesAction, bool selectable, bool reported)
{
    // Tested before the dialog is made, because a parentless dialog that nobody shows would never
    // be deleted.
    if (!navigator)
        co_return false;
    QHBoxLayout *buttons = nullptr;
    QDialog *dialog = questionDialog(name, title, text, selectable, &buttons);
    QPushButton *cancel = questionButton(no, "text", dialog);
    cancel->setObjectName(name + QStringLiteral(".cancel"));
    QPushButton *confirm = questionButton(yes, "filled", dialog);
    confirm->setObjectName(yesAction);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const auto accept = [dialog] { dialog->accept(); };
    // Both branches accept the dialog; the reported one also passes the action's name through
    // telemetry.
    if (reported)
        QObject::connect(confirm, &QPushButton::clicked, dialog, Telemetry::on(yesAction, accept));
    else
        QObject::connect(confirm, &QPushButton::clicked, dialog, accept);
    // The keyboard starts on the declining answer, so a stray Space does not confirm.
    cancel->setFocus();
    auto showing = navigator->showDialog(dialog, reported ? Telemetry::dialog(name) : QString());
    const int result = co_await std::move(showing);
    // A reject, or a result other than Accepted, counts as no.
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> showFilesNote(Navigator *navigator, QString name, QString title, QString text, QString button)
{
    if (!navigator)
        co_return;
    QHBoxLayout *buttons = nullptr;
    QDialog *dialog = questionDialog(name, title, text, true, &buttons);
    QPushButton *close = questionButton(button, "text", dialog);
    close->setObjectName(name + QStringLiteral(".close"));
    buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
    co_await std::move(showing);
}

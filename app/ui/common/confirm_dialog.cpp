/*
 * Builds a question from a heading, a wrapping text and two buttons, hands it to the navigator and
 * suspends until the dialog's result comes back. The buttons only end the dialog, one by reject
 * and one by accept, and the coroutine turns that result into the answer, so an ending other than
 * accept counts as no.
 */
#include "ui/common/confirm_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<bool> showConfirmDialog(Navigator *navigator, QString name, QString title, QString text, QString yes, QString action, QString no,
                                    int width)
{
    // With no navigator to show the question on, the answer is no and no dialog is created.
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    auto *heading = new QLabel(title, dialog);
    setStyleRole(heading, "role", QStringLiteral("title"));
    heading->setTextFormat(Qt::PlainText);
    auto *body = new QLabel(text, dialog);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    if (width > 0)
        dialog->setFixedWidth(width);
    else
        body->setMaximumWidth(420);
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(body);
    layout->addSpacing(18);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(no.isEmpty() ? QStringLiteral("Отмена") : no, dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    // Filled in before the button is made, because it serves as both the object name and the
    // reported action: the name "chat.delete" gives "chat.delete.confirm".
    if (action.isEmpty())
        action = name + QStringLiteral(".confirm");
    auto *confirm = new QPushButton(yes, dialog);
    confirm->setObjectName(action);
    setStyleRole(confirm, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     Telemetry::on(action, [dialog] { dialog->accept(); }));
    // Focus starts on the declining button, so a stray Space does not confirm.
    cancel->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
    const int result = co_await std::move(showing);
    co_return result == QDialog::Accepted;
}

/*
 * Builds a small question window and suspends until the navigator reports how it was closed. Both
 * buttons only end the dialog with a code; the coroutine turns that code into the bool, and the
 * caller carries out the action itself after awaiting the answer.
 */
#include "ui/wizard/confirm_action.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<bool> confirmAction(Navigator *navigator, QString title, QString message, QString confirmLabel)
{
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("estimate-confirm"));
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    auto *heading = new QLabel(title, dialog);
    setStyleRole(heading, "role", QStringLiteral("title"));
    // Plain format keeps a title such as "<b>x</b>" as written; QLabel's default would detect the
    // markup and render it.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    auto *body = new QLabel(message, dialog);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    body->setFixedWidth(480);
    // An empty message hides its label, though the 12 and 18 px spacers around it stay.
    body->setVisible(!message.isEmpty());
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(body);
    layout->addSpacing(18);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    cancel->setObjectName(QStringLiteral("estimate-confirm.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *confirm = new QPushButton(confirmLabel, dialog);
    confirm->setObjectName(QStringLiteral("estimate-confirm.confirm"));
    setStyleRole(confirm, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     Telemetry::on(QStringLiteral("estimate-confirm.confirm"), [dialog] { dialog->accept(); }));
    // Focus starts on the cancelling button, so a key pressed by reflex does not confirm.
    cancel->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("estimate-confirm")));
    const int result = co_await std::move(showing);
    // Closing with Escape gives Rejected and so counts as a no.
    co_return result == QDialog::Accepted;
}

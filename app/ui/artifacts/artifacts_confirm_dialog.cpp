/*
 * Asks one yes/no question in a dialog and hands the answer back to the awaiting coroutine. The
 * caller's ArtifactsQuestion supplies the texts as well as the names for telemetry and for the
 * widgets. Without a navigator there is nowhere to show it, so the answer is no.
 */
#include "ui/artifacts/artifacts_confirm_dialog.h"

#include "core/trelk_tokens.h"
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

QCoro::Task<bool> askArtifactsQuestion(Navigator *navigator, ArtifactsQuestion question)
{
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, question.name, question.title, 12);
    QLabel *body = plainLabel(question.text, 14, dialog);
    body->setObjectName(question.name + QStringLiteral(".text"));
    body->setFixedWidth(480);
    column->addWidget(body);
    column->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *yes = new QPushButton(question.yes, dialog);
    // The click name serves as the object name too, so one string finds the button and names its
    // click.
    yes->setObjectName(question.action);
    setStyleRole(yes, "variant", QStringLiteral("filled"));
    if (question.danger) {
        const QColor red = TrelkTokens::danger();
        yes->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-color: %1; color: white; }").arg(red.name()));
    }
    // With autoDefault off, QDialog doesn't pick either button as the one Enter presses, and the
    // focus goes to cancel below. Agreeing therefore takes a deliberate press of the yes button.
    cancel->setAutoDefault(false);
    yes->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, Telemetry::on(question.action, [dialog] { dialog->accept(); }));
    cancel->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(question.name));
    const int answer = co_await std::move(showing);
    // Cancel, Esc and closing the window give a result other than Accepted, so they all come back
    // as false.
    co_return answer == QDialog::Accepted;
}

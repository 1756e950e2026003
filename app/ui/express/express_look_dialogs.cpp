/*
 * Builds the step dialogs in code and shows them as coroutines that finish when the dialog closes.
 * They share one course: return the neutral answer without a navigator, fill a dialogColumn, add a
 * buttonRow, await showDialog and translate its result code. The dialog is created without a
 * parent and handed to the navigator. After the wait no widget is read, just the result code and,
 * in askClarification, a shared string.
 */
#include "ui/express/express_look_dialogs.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace expressdialogs {

namespace {

QPushButton *dialogButton(const QString &text, const char *variant, QDialog *dialog)
{
    auto *button = new QPushButton(text, dialog);
    setStyleRole(button, "variant", QString::fromLatin1(variant));
    return button;
}

QHBoxLayout *buttonRow(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // The leading stretch pushes the buttons, which callers add afterwards, to the end of the row.
    row->addStretch(1);
    column->addSpacing(12);
    column->addLayout(row);
    return row;
}

} // namespace

QCoro::Task<void> showSource(Navigator *navigator, QString title, QString text)
{
    // Tested before the dialog is created, so no parentless dialog is left behind.
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("express.interview.source"), title, 10);
    // An interview turn's text, as long as its author made it.
    auto *content = new BoundedTextView(QStringLiteral("express.interview.source.text"), dialog);
    content->setFixedWidth(650);
    content->setFitHeight(420);
    content->setText(text);
    column->addWidget(content);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *close = dialogButton(QStringLiteral("Закрыть"), "text", dialog);
    close->setObjectName(QStringLiteral("express.interview.source.close"));
    row->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto showing = navigator->showDialog(dialog);
    co_await std::move(showing);
}

QCoro::Task<std::optional<QString>> askClarification(Navigator *navigator, QString hint)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("express.interview.clarify"), QStringLiteral("Уточнение для интервью"), 10);
    auto *field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("express.interview.clarify.text"));
    field->setPlaceholderText(hint);
    // Tab moves on to the buttons instead of typing a tab character.
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    // Adds the border and document margin on both sides to the text height. With a line of 16, a
    // frame of 1 and a margin of 4 this is 2 * (1 + 4) + 4 = 14, so the field grows from 62 to 142
    // pixels, three to eight lines.
    const int frame = 2 * (field->frameWidth() + int(field->document()->documentMargin())) + 4;
    field->setMinimumHeight(3 * line + frame);
    field->setMaximumHeight(8 * line + frame);
    field->setFixedWidth(480);
    column->addWidget(field);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), "text", dialog);
    QPushButton *save = dialogButton(QStringLiteral("Сохранить"), "filled", dialog);
    save->setObjectName(QStringLiteral("express.interview.clarify.save"));
    row->addWidget(cancel);
    row->addWidget(save);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Shared by the click handler and the coroutine, so the result does not depend on the field
    // still existing when the wait ends.
    auto typed = std::make_shared<QString>();
    // The text is stored before accept(), which ends the dialog.
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, field, typed] {
        *typed = field->toPlainText().trimmed();
        dialog->accept();
    });
    const QPointer<QPlainTextEdit> focus(field);
    // A zero timer fires when control is back in the event loop, after showDialog below has been
    // called. With the field as its context, the timer is dropped if the field goes first.
    QTimer::singleShot(0, field, [focus] {
        if (focus)
            focus->setFocus();
    });
    auto showing = navigator->showDialog(dialog);
    const int result = co_await std::move(showing);
    // Saving a text of spaces counts as no answer, because it was trimmed to empty.
    if (result != QDialog::Accepted || typed->isEmpty())
        co_return std::nullopt;
    co_return *typed;
}

QCoro::Task<Reconfirm> askReconfirm(Navigator *navigator, QString title, QString text, QString confirm)
{
    if (!navigator)
        co_return Reconfirm::cancel;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("express.design.reconfirm"), title, 10);
    auto *body = new QLabel(text, dialog);
    // Markup characters in the text are shown literally instead of being rendered.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setFixedWidth(460);
    column->addWidget(body);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), "text", dialog);
    QPushButton *open = dialogButton(QStringLiteral("Открыть макет"), "text", dialog);
    open->setObjectName(QStringLiteral("express.design.reconfirm.open"));
    QPushButton *yes = dialogButton(confirm, "filled", dialog);
    yes->setObjectName(QStringLiteral("express.design.reconfirm.confirm"));
    row->addWidget(cancel);
    row->addWidget(open);
    row->addWidget(yes);
    // 2 for the design, 1 for the confirmation.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // QDialog uses 0 for Rejected and 1 for Accepted, so 2 is free as a third outcome.
    QObject::connect(open, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    auto showing = navigator->showDialog(dialog);
    const int result = co_await std::move(showing);
    if (result == QDialog::Accepted)
        co_return Reconfirm::confirm;
    // Any other code, such as the 0 from Escape, means cancel.
    co_return result == 2 ? Reconfirm::openDesign : Reconfirm::cancel;
}

} // namespace expressdialogs

/*
 * Builds the interview tab's dialogs in code and shows them through Navigator::showDialog under
 * their telemetry names. The dialogs that ask something are coroutines: they wait for the dialog
 * to close and return the choice, and a null navigator counts as a cancel before any widget is
 * made. The dialogs for reading return at once and leave the showing to a detached coroutine.
 * Typed text is copied into a shared holder by the click handler, so the result does not depend on
 * the dialog's widgets once it has closed.
 */
#include "ui/interviews/interview_dialogs.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/meetings/answer_player.h"
#include "ui/meetings/dictation_button.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QPushButton *dialogButton(const QString &text, const QString &variant, QDialog *dialog)
{
    auto *button = new QPushButton(text, dialog);
    if (!variant.isEmpty())
        setStyleRole(button, "variant", variant);
    return button;
}

// The stretch goes in first, so buttons the caller adds afterwards are pushed to the right edge.
// The row is already part of the column when it is returned.
QHBoxLayout *buttonRow(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    column->addLayout(row);
    return row;
}

// Shared end of the reading dialogs. The navigator comes as a QPointer, so one that is null or
// already destroyed is noticed here; the dialog has no parent at that point and is deleted, or it
// would leak.
QCoro::Task<void> showReading(QPointer<Navigator> navigator, QDialog *dialog, QString name)
{
    if (!navigator) {
        delete dialog;
        co_return;
    }
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
    co_await std::move(showing);
}

} // namespace

QCoro::Task<bool> showInterviewFinish(Navigator *navigator, int left)
{
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("interview-finish"), QStringLiteral("Завершить интервью?"), 14);
    const QString tail = QStringLiteral("Полная дорожка будет расшифрована и сохранена в проект.");
    // With left == 0 the text is the tail alone; with left == 3 it starts "Осталось вопросов без
    // ответа: 3. " and the tail follows. The number stands after a colon, so no plural forms are
    // needed.
    QLabel *text = plainLabel(left == 0 ? tail : QStringLiteral("Осталось вопросов без ответа: ") + QString::number(left) + QStringLiteral(". ") + tail,
                              14, dialog);
    text->setFixedWidth(420);
    column->addWidget(text);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *keep = dialogButton(QStringLiteral("Продолжить интервью"), QStringLiteral("text"), dialog);
    QPushButton *finish = dialogButton(QStringLiteral("Завершить"), QStringLiteral("filled"), dialog);
    finish->setObjectName(QStringLiteral("interview-finish.confirm"));
    row->addWidget(keep);
    row->addWidget(finish);
    QObject::connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(finish, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("interview-finish.confirm"), [dialog] { dialog->accept(); }));
    // Focus starts on the choice that changes nothing, so a Space pressed too early continues the
    // interview instead of ending it.
    keep->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("interview-finish")));
    const int result = co_await std::move(showing);
    // Any way of closing other than the confirm button, Escape included, gives false.
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> showAnswerEdit(Navigator *navigator, QString projectId, Question question)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("answer-edit"), QStringLiteral("Исправить ответ заказчика"), 12);
    auto *content = new QWidget(dialog);
    content->setFixedWidth(560);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    body->addWidget(new AnswerPlayer(projectId, question.id, false, content));
    auto *field = new QPlainTextEdit(question.answerText, content);
    field->setObjectName(QStringLiteral("answer-edit.text"));
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    // The field is between three and eight text lines high plus 16 pixels: with a line spacing of
    // 20 that is 76 to 176. Longer answers scroll inside it.
    field->setMinimumHeight(line * 3 + 16);
    field->setMaximumHeight(line * 8 + 16);
    body->addWidget(field);
    // Recognised text can arrive after the field is gone, so the callback holds a guarded pointer
    // and drops the text in that case.
    const QPointer<QPlainTextEdit> target(field);
    auto *dictation = new DictationButton(
        [target](QString text) {
            if (!target)
                return;
            // Speech is appended, never put in place of what was typed: " да " and then "нет"
            // gives "да нет". With a blank field the recognised text goes in as it came.
            const QString typed = target->toPlainText().trimmed();
            target->setPlainText(typed.isEmpty() ? text : typed + QLatin1Char(' ') + text);
        },
        QStringLiteral("Надиктовать"), {}, {}, content);
    body->addWidget(dictation, 0, Qt::AlignLeft);
    column->addWidget(content);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("text"), dialog);
    QPushButton *send = dialogButton(QStringLiteral("Отправить исправленный"), QStringLiteral("filled"), dialog);
    send->setObjectName(QStringLiteral("answer-edit.send"));
    row->addWidget(cancel);
    row->addWidget(send);
    // Stays nullopt unless the send button fills it, which is how a cancel or Escape is told apart
    // from an answer. A field emptied on purpose returns an optional that holds an empty string,
    // so callers must test has_value and the text separately.
    auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(send, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("answer-edit.send"), [dialog, field, result] {
        *result = field->toPlainText().trimmed();
        dialog->accept();
    }));
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("answer-edit")));
    co_await std::move(showing);
    co_return *result;
}

// Same pattern as showAnswerEdit, but the reason is returned untrimmed. Confirming an empty field
// is allowed and gives an empty string, not nullopt.
QCoro::Task<std::optional<QString>> showQuestionDismiss(Navigator *navigator)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("question-dismiss"), QStringLiteral("Снять вопрос"), 12);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("question-dismiss.reason"));
    field->setPlaceholderText(QStringLiteral("Почему вопрос не нужен"));
    // The placeholder disappears once something is typed; the tooltip keeps the same hint within
    // reach.
    setPlainToolTip(field, QStringLiteral("Почему вопрос не нужен"));
    field->setMinimumWidth(400);
    column->addWidget(field);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("text"), dialog);
    QPushButton *confirm = dialogButton(QStringLiteral("Снять"), QStringLiteral("filled"), dialog);
    confirm->setObjectName(QStringLiteral("question-dismiss.confirm"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("question-dismiss.confirm"), [dialog, field, result] {
        *result = field->text();
        dialog->accept();
    }));
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("question-dismiss")));
    co_await std::move(showing);
    co_return *result;
}

// Returns before the dialog is closed and reports nothing back. There is no null check here
// because showReading makes it and deletes the dialog.
void showInterviewDigest(Navigator *navigator, const QString &markdown)
{
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("digest"), QStringLiteral("Сводка материалов для интервью"), 12);
    auto *scroll = new QScrollArea(dialog);
    // Lets the view take the width of the scroll area, so that the text can wrap to the window
    // instead of keeping a width of its own.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedSize(760, 560);
    auto *view = new MarkdownView(markdown, scroll);
    scroll->setWidget(view);
    column->addWidget(scroll);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *close = dialogButton(QStringLiteral("Закрыть"), QStringLiteral("filled"), dialog);
    row->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    runDetached(showReading(navigator, dialog, QStringLiteral("digest")), "digest dialog");
}

void showTranscript(Navigator *navigator, const QString &title, const QString &text)
{
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("transcript"), title, 12);
    // A read-only QPlainTextEdit scrolls by itself and still lets the text be selected and copied,
    // so no scroll area is put around it as in the digest.
    auto *field = new QPlainTextEdit(text, dialog);
    field->setReadOnly(true);
    field->setFixedSize(640, 420);
    column->addWidget(field);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *close = dialogButton(QStringLiteral("Закрыть"), QStringLiteral("text"), dialog);
    row->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    runDetached(showReading(navigator, dialog, QStringLiteral("transcript")), "transcript dialog");
}

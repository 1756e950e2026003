/*
 * Asks for one line of text in a dialog and suspends until it is closed. The yes button and Enter
 * share one submit handler, which runs the optional refusal check first. A refused text shows its
 * reason and keeps the dialog open; an accepted one goes into a shared optional that the coroutine
 * reads afterwards. The text is returned exactly as typed, untrimmed, and may be empty unless the
 * check refuses that.
 */
#include "ui/repo_sync/repo_text_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

QLabel *line(const QString &text, QWidget *parent, const QString &role = {})
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps characters such as < and & in the given text literal instead of reading
    // them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!role.isEmpty())
        setStyleRole(label, "role", role);
    return label;
}

} // namespace

QCoro::Task<std::optional<QString>> askRepoText(Navigator *navigator, RepoTextQuestion question)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, question.name, question.title, 10);
    if (!question.label.isEmpty())
        column->addWidget(line(question.label, dialog, QStringLiteral("muted")));
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    if (!question.prefix.isEmpty()) {
        auto *prefix = line(question.prefix, dialog);
        prefix->setObjectName(question.name + QStringLiteral(".prefix"));
        // The prefix has to stay on one line beside the field.
        prefix->setWordWrap(false);
        row->addWidget(prefix);
    }
    auto *field = new QLineEdit(question.initial, dialog);
    field->setObjectName(question.name + QStringLiteral(".field"));
    field->setPlaceholderText(question.hint);
    field->setFixedWidth(question.width);
    row->addWidget(field);
    row->addStretch(1);
    column->addLayout(row);
    if (!question.note.isEmpty()) {
        auto *note = line(question.note, dialog, QStringLiteral("muted"));
        note->setObjectName(question.name + QStringLiteral(".note"));
        column->addWidget(note);
    }
    auto *refused = line(QString(), dialog, QStringLiteral("danger"));
    refused->setObjectName(question.name + QStringLiteral(".refused"));
    refused->hide();
    column->addWidget(refused);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *yes = new QPushButton(question.yes, dialog);
    setStyleRole(yes, "variant", QStringLiteral("filled"));
    // Enter in the field already reaches submit through returnPressed. QDialog passes the same key
    // to an auto-default button, which would then be pressed as well.
    cancel->setAutoDefault(false);
    yes->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    auto chosen = std::make_shared<std::optional<QString>>();
    const auto submit = Telemetry::on(question.action, [dialog, field, chosen, refused, refusal = question.refusal] {
        // Without a refusal function the reason stays empty, so the text is accepted whatever it
        // is.
        if (const QString reason = refusal ? refusal(field->text()) : QString(); !reason.isEmpty()) {
            refused->setText(reason);
            refused->show();
            field->setFocus();
            return;
        }
        *chosen = field->text();
        dialog->accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    // textEdited comes from the user's typing, so a shown reason disappears with the first change
    // to the refused text.
    QObject::connect(field, &QLineEdit::textEdited, refused, &QLabel::hide);
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(question.name));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

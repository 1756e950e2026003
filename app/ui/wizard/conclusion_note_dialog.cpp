/*
 * Builds a note form and wraps it in a coroutine that gives the typed text back to the caller. The
 * form checks its text again on each edit and enables the filled button only when the note is
 * acceptable, so an accepted dialog already holds a valid note. The coroutine copies the text out
 * at the moment of acceptance and returns it once the navigator reports the close code.
 */
#include "ui/wizard/conclusion_note_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

ConclusionNoteDialog::ConclusionNoteDialog(QString title, QString text, QString button, bool required, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("wizard-note"));
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    auto *heading = plainLabel(title, 18, this);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    auto *body = plainLabel(text, 13, this);
    body->setFixedWidth(480);
    column->addWidget(body);
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("wizardNote"));
    _field->setPlaceholderText(required ? QStringLiteral("Причина") : QStringLiteral("Комментарий"));
    _field->setFixedHeight(96);
    column->addWidget(_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("wizard-note.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _confirm = new QPushButton(button, this);
    _confirm->setObjectName(QStringLiteral("wizard-note.confirm"));
    setStyleRole(_confirm, "variant", QStringLiteral("filled"));
    connect(_confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("wizard-note.confirm"), [this] { accept(); }));
    buttons->addWidget(cancel);
    buttons->addWidget(_confirm);
    column->addLayout(buttons);
    // The length is taken after trimming, so for a required note "  ab " counts as 2 and keeps the
    // button off, while "abc" turns it on. An optional note passes even when empty.
    const auto check = [this, required] { _confirm->setEnabled(!required || note().size() >= shortest); };
    connect(_field, &QPlainTextEdit::textChanged, this, check);
    // The field sends no textChanged until it is edited, so the button's first state is set here.
    check();
    _field->setFocus();
}

QString ConclusionNoteDialog::note() const { return _field->toPlainText().trimmed(); }

QCoro::Task<std::optional<QString>> askConclusionNote(Navigator *navigator, QString title, QString text, QString button, bool required)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new ConclusionNoteDialog(std::move(title), std::move(text), std::move(button), required);
    // Read before the dialog goes, once it closes.
    auto note = std::make_shared<QString>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [note, dialog] { *note = dialog->note(); });
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("wizard-note")));
    const int closed = co_await std::move(showing);
    if (closed != QDialog::Accepted)
        co_return std::nullopt;
    // An optional note left blank comes back as an empty string, which the caller can tell from
    // the nullopt of a cancel.
    co_return *note;
}

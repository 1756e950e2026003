/*
 * Builds three modal questions of the designs tab as coroutines: rebuild a variant from notes,
 * describe a custom variant, and confirm that a brief was sent. The small helpers in the unnamed
 * namespace make the shared frame, texts and buttons. A dialog is filled completely, handed to the
 * navigator and awaited, and its result code then becomes the return value. Answers leave through
 * shared values written by signal handlers, so nothing reads a widget after the wait. With a null
 * navigator the functions finish at once without creating a dialog.
 */
#include "ui/designs/design_screen_dialogs.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/lines_label.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/designs/design_links_dialog_state.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// The dialog has no parent here; callers pass it on to Navigator::showDialog. Only the width is
// fixed, so the height follows the layout and the length of the texts.
QDialog *dialogOf(const QString &name, const QString &title)
{
    auto *dialog = new QDialog;
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(520);
    return dialog;
}

// An empty role leaves the style property unset, so the label keeps its default look.
QLabel *dialogText(const QString &text, QWidget *parent, int pixels, const QString &role = {})
{
    QLabel *label = plainLabel(text, pixels, parent);
    if (!role.isEmpty())
        setStyleRole(label, "role", role);
    return label;
}

// The action string becomes the object name. The handlers below repeat the same string in
// Telemetry::tap, so rename both together.
QPushButton *dialogButton(const QString &text, const QString &action, const QString &variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(action);
    setStyleRole(button, "variant", variant);
    return button;
}

// Appends the row to the column at once, so call it after the dialog's content has been added, or
// the buttons end up above it. The leading stretch pushes the buttons to the right edge.
QHBoxLayout *buttonRow(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    column->addLayout(row);
    return row;
}

} // namespace

namespace design_dialogs {

// Returns three outcomes: no value when the dialog was not accepted, true to update the prototype
// before rebuilding, false to rebuild only. Callers must test for a value before reading the bool,
// since false is still a consent to rebuild.
QCoro::Task<std::optional<bool>> revise(Navigator *navigator, DesignScreenState::ReviseAsk ask)
{
    if (!navigator)
        co_return std::nullopt;
    QDialog *dialog = dialogOf(QStringLiteral("design-revise"), ask.title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    column->addWidget(dialogText(ask.title, dialog, 18, QStringLiteral("title")));
    column->addWidget(dialogText(ask.text, dialog, 14));
    for (const QString &note : ask.notes) {
        auto *line = new LinesLabel(2, dialog);
        line->setFont(sizedFont(line->font(), 13));
        setStyleRole(line, "role", QStringLiteral("muted"));
        line->setFullText(note);
        column->addWidget(line);
    }
    auto *update = new QCheckBox(QStringLiteral("Сначала обновить прототип"), dialog);
    update->setObjectName(QStringLiteral("design-revise.update-prototype"));
    // Set before the handler is connected, so the initial state sends no telemetry. It must match
    // the starting value of the shared flag below, which changes only on a toggle.
    update->setChecked(true);
    column->addWidget(update);
    column->addWidget(dialogText(QStringLiteral("Если в заметках есть новые элементы, экраны или тексты — они попадут и в прототип. "
                                                "Заметки только о виде прототип не трогают."),
                                 dialog, 12, QStringLiteral("muted")));
    const auto checked = std::make_shared<bool>(true); // the dialog may be gone when the answer is read
    QObject::connect(update, &QCheckBox::toggled, dialog, [checked](bool on) {
        *checked = on;
        Telemetry::tap(on ? QStringLiteral("design-revise.update-prototype.on") : QStringLiteral("design-revise.update-prototype.off"));
    });
    QHBoxLayout *row = buttonRow(column);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("design-revise.cancel"), QStringLiteral("text"), dialog);
    QPushButton *rebuild = dialogButton(QStringLiteral("Пересобрать"), QStringLiteral("design-revise.confirm"), QStringLiteral("filled"), dialog);
    // When rebuilding is not possible the notes can still be read, but the dialog can only be
    // dismissed, which yields no value.
    rebuild->setEnabled(ask.canRebuild);
    row->addWidget(cancel);
    row->addWidget(rebuild);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(rebuild, &QPushButton::clicked, dialog, [dialog] {
        Telemetry::tap(QStringLiteral("design-revise.confirm"));
        dialog->accept();
    });
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("design-revise")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *checked;
}

// Returns the trimmed description, or no value when dismissed. Text made only of spaces gives a
// present but empty string, which is different from a cancel. The letter goes into the title: "C"
// gives "Вариант C по описанию".
QCoro::Task<std::optional<QString>> custom(Navigator *navigator, QString letter)
{
    if (!navigator)
        co_return std::nullopt;
    const QString title = QStringLiteral("Вариант ") + letter + QStringLiteral(" по описанию");
    QDialog *dialog = dialogOf(QStringLiteral("design-custom"), title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    column->addWidget(dialogText(title, dialog, 18, QStringLiteral("title")));
    column->addWidget(dialogText(QStringLiteral("Каким должен быть этот вариант"), dialog, 13, QStringLiteral("muted")));
    auto *words = new QPlainTextEdit(dialog);
    words->setObjectName(QStringLiteral("design-custom.text"));
    words->setPlaceholderText(QStringLiteral("Например: как B, только тёмный; крупные фото напитков, меньше текста, кнопка заказа всегда на виду"));
    const int line = words->fontMetrics().lineSpacing();
    // Room for four to eight lines plus 16 pixels: with a line spacing of 18 the editor is 88 to
    // 160 pixels high.
    words->setMinimumHeight(line * 4 + 16);
    words->setMaximumHeight(line * 8 + 16);
    column->addWidget(words);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("design-custom.cancel"), QStringLiteral("text"), dialog);
    QPushButton *build = dialogButton(QStringLiteral("Собрать"), QStringLiteral("design-custom.build"), QStringLiteral("filled"), dialog);
    row->addWidget(cancel);
    row->addWidget(build);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Filled on the click, before accept() ends the dialog, so the result does not depend on the
    // editor still existing.
    const auto typed = std::make_shared<QString>();
    QObject::connect(build, &QPushButton::clicked, dialog, [dialog, words, typed] {
        Telemetry::tap(QStringLiteral("design-custom.build"));
        *typed = words->toPlainText().trimmed();
        dialog->accept();
    });
    // The editor is not visible yet; Qt gives it the focus once the dialog is shown.
    words->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("design-custom")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *typed;
}

// Informs only: the result code is dropped, so closing the window and pressing the done button are
// the same to the caller.
QCoro::Task<void> briefSent(Navigator *navigator, QString url)
{
    if (!navigator)
        co_return;
    QDialog *dialog = dialogOf(QStringLiteral("brief-sent"), QStringLiteral("Бриф отправлен на утверждение"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    column->addWidget(dialogText(QStringLiteral("Бриф отправлен на утверждение"), dialog, 18, QStringLiteral("title")));
    // The text says the link is already copied, but nothing here writes to the clipboard; the
    // caller has to do that first.
    column->addWidget(dialogText(QStringLiteral("Ссылка скопирована. Заказчик увидит палитру, шрифты и примеры и нажмёт «Утвердить» "
                                                "или напишет, что поменять."),
                                 dialog, 14));
    QLabel *link = dialogText(url, dialog, 13, QStringLiteral("muted"));
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(link);
    QHBoxLayout *row = buttonRow(column);
    QPushButton *open = dialogButton(QStringLiteral("Открыть"), QStringLiteral("brief-sent.open"), QStringLiteral("text"), dialog);
    QPushButton *done = dialogButton(QStringLiteral("Готово"), QStringLiteral("brief-sent.done"), QStringLiteral("filled"), dialog);
    row->addWidget(open);
    row->addWidget(done);
    // Only a web address of the platform goes to the browser, as in the links dialog.
    open->setEnabled(DesignLinksDialogState::openable(url));
    // Opening the link leaves the dialog up, so the address can still be selected afterwards. The
    // handler holds its own copy of the url and repeats the check right before the browser call.
    QObject::connect(open, &QPushButton::clicked, dialog, [url] {
        Telemetry::tap(QStringLiteral("brief-sent.open"));
        if (DesignLinksDialogState::openable(url))
            QDesktopServices::openUrl(QUrl(url));
    });
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("brief-sent")));
    (void)co_await std::move(showing);
}

} // namespace design_dialogs

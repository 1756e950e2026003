/*
 * Builds the log dialog around a ComponentLogState that is the dialog's child. One lambda, paint,
 * brings the widgets in line with that state; it runs once by hand and then on each change notice.
 * The refresh button only starts another load, whose notices do the repainting.
 */
#include "ui/infra/component_log_view.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/infra/component_log_state.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/local_run/run_panel_parts.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

using runparts::button;
using runparts::label;
using runparts::spinner;

QDialog *componentLogDialog(QString projectId, QString env, QString component)
{
    // Made without a parent, so the caller takes it over.
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("component-log"));
    dialog->resize(760, 520);
    auto *log = new ComponentLogState(std::move(projectId), std::move(env), std::move(component), dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    QLabel *heading = label(log->title(), dialog, 16);
    setStyleRole(heading, "role", QStringLiteral("title"));
    layout->addWidget(heading);
    auto *console = new BoundedTextView(QStringLiteral("componentLogText"), dialog);
    console->editor()->setFont(infraMonoFont(console->editor()->font(), 12));
    console->editor()->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #10141B; color: white; border-radius: 8px; padding: 8px; }"));
    QWidget *loading = spinner(dialog);
    layout->addWidget(loading);
    layout->addWidget(console, 1);
    auto *buttons = new QHBoxLayout;
    QPushButton *copy = button(QStringLiteral("Скопировать"), QStringLiteral("component-log.copy"), [log] {
        // Copies the whole log from the state, not the part the view has laid out so far. While a
        // load runs there is no log and nothing is copied.
        if (log->log())
            QGuiApplication::clipboard()->setText(*log->log());
    }, dialog);
    buttons->addWidget(copy);
    buttons->addWidget(button(QStringLiteral("Обновить"), QStringLiteral("component-log.refresh"), [log] { runDetached(log->load(), "component log"); }, dialog));
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    setStyleRole(close, "variant", QStringLiteral("text"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Captures are by value because the connection keeps this lambda after the function has
    // returned; references to the local pointers would dangle.
    const auto paint = [log, heading, console, loading, copy, dialog] {
        heading->setText(log->title());
        dialog->setWindowTitle(log->title());
        // An unset log means loading, so either the spinner or the console shows. A failure's text
        // counts as a log: it is shown in the console and can be copied.
        loading->setVisible(!log->log());
        console->setVisible(bool(log->log()));
        copy->setEnabled(bool(log->log()));
        // The log is laid out a piece at a time whatever its lines; what is shown scrolls to its end.
        if (log->log() && console->text() != *log->log()) {
            // When the view already holds this text neither line runs, so a refresh that brings
            // the same log does not scroll the reader to the end.
            console->setText(*log->log());
            console->editor()->verticalScrollBar()->setValue(console->editor()->verticalScrollBar()->maximum());
        }
    };
    QObject::connect(log, &Notifier::changed, dialog, paint);
    paint();
    // Started after the connection is made, so that the notice load sends at its very start
    // reaches paint too.
    runDetached(log->load(), "component log");
    return dialog;
}

/*
 * Shows one button per file kind and hands the clicked kind's key back to the awaiting caller.
 * Click handlers and coroutine share one result slot: a click fills it and accepts the dialog,
 * then the coroutine resumes and reads it.
 */
#include "ui/artifacts/artifact_kind_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/artifacts/artifact_texts.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

QCoro::Task<std::optional<QString>> askArtifactKind(Navigator *navigator)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("artifact-kind"), QStringLiteral("Что это за файл?"), 6);
    dialog->setMinimumWidth(320);
    // Shared, so the slot lives as long as either the suspended coroutine or a click handler holds
    // it.
    auto chosen = std::make_shared<std::optional<QString>>();
    for (const artifacttexts::Kind &kind : artifacttexts::kinds()) {
        auto *choice = new QPushButton(kind.heading, dialog);
        choice->setObjectName(QStringLiteral("kind-") + kind.key);
        setStyleRole(choice, "variant", QStringLiteral("text"));
        // Push buttons in a QDialog are auto-default otherwise, and Enter could then pick a kind
        // nobody clicked.
        choice->setAutoDefault(false);
        const QString key = kind.key;
        QObject::connect(choice, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("artifact-kind.pick"), [dialog, chosen, key] {
                             *chosen = key;
                             dialog->accept();
                         }));
        column->addWidget(choice);
    }
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("artifact-kind")));
    const int answer = co_await std::move(showing);
    // Closing with Escape rejects the dialog and lands here.
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

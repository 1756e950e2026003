/*
 * Asks for an optional name for a path that starts at a version and hands the answer back to the
 * awaiting caller. The create button copies the field into a shared string and accepts the dialog;
 * the coroutine, suspended until then, reads that string. No branch is made here, and the text is
 * neither trimmed nor checked, so that is left to the caller.
 */
#include "ui/artifacts/version_path_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

QCoro::Task<std::optional<QString>> askVersionPath(Navigator *navigator, QString label)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("version-path"), QStringLiteral("Начать от версии ") + label, 10);
    QLabel *about = plainLabel(QStringLiteral("В репозитории появится ветка path/… от кода этой версии — другой путь с того же места. Рабочая "
                                              "ветка проекта и ваша папка не меняются, пока вы сами не переключитесь. Документы к версии "
                                              "возвращает «Документы версии»."),
                               13, dialog);
    about->setFixedWidth(452);
    column->addWidget(about);
    QLabel *fieldLabel = plainLabel(QStringLiteral("Как назвать путь (необязательно)"), 12, dialog);
    setStyleRole(fieldLabel, "role", QStringLiteral("muted"));
    column->addWidget(fieldLabel);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("version-path.field"));
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *yes = new QPushButton(QStringLiteral("Завести ветку"), dialog);
    yes->setObjectName(QStringLiteral("version-path.create"));
    setStyleRole(yes, "variant", QStringLiteral("filled"));
    // With auto-default off on both buttons, pressing Enter in the name field does not trigger
    // either of them.
    cancel->setAutoDefault(false);
    yes->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    // Held outside the dialog so the name can be read after it closes without touching the line
    // edit.
    auto chosen = std::make_shared<QString>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The text is stored before accept(), since closing resumes the coroutine that reads it.
    QObject::connect(yes, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("version-path.create"), [dialog, field, chosen] {
                         *chosen = field->text();
                         dialog->accept();
                     }));
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("version-path")));
    const int answer = co_await std::move(showing);
    // Cancelling yields no value, while accepting with a blank field yields an empty string;
    // callers must tell the two apart.
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

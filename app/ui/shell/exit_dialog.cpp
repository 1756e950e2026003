/*
 * Asks whether to close the program while work is running and turns the answer into an
 * ExitGuard::Confirmation. One function lays out the text, a line per running item, and the two
 * buttons; the other shows the dialog through the app navigator and waits. Only the closing button
 * accepts the dialog, and a result other than Accepted counts as a refusal.
 */
#include "ui/shell/exit_dialog.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QDialog *buildExitDialog(const QStringList &items)
{
    auto *dialog = new QDialog;
    dialog->setWindowTitle(QStringLiteral("Закрыть Trelk Helper?"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(0);

    auto *title = new QLabel(QStringLiteral("Закрыть Trelk Helper?"), dialog);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addSpacing(14);

    auto *content = new QWidget(dialog);
    // The fixed width decides where the wrapped labels break, so a long item makes the dialog
    // taller, not wider.
    content->setFixedWidth(460);
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto *lead = new QLabel(QStringLiteral("Сейчас идёт работа — при закрытии она прервётся:"), content);
    lead->setWordWrap(true);
    lines->addWidget(lead);
    lines->addSpacing(8);
    for (const QString &item : items) {
        auto *line = new QLabel(QStringLiteral("• ") + item, content);
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        lines->addWidget(line);
        lines->addSpacing(4);
    }
    layout->addWidget(content);
    layout->addSpacing(18);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *stay = new QPushButton(QStringLiteral("Не закрывать"), dialog);
    setStyleRole(stay, "variant", QStringLiteral("filled"));
    stay->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Закрыть всё равно"), dialog);
    setStyleRole(close, "variant", QStringLiteral("danger"));
    // With auto-default off, Enter presses the default stay button even while the focus is on this
    // one.
    close->setAutoDefault(false);
    buttons->addWidget(stay);
    buttons->addSpacing(8);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    QObject::connect(stay, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    stay->setFocus();
    return dialog;
}

} // namespace

QCoro::Task<ExitGuard::Confirmation> showExitDialog(QStringList items)
{
    Navigator *navigator = appNavigator();
    // Tested before the dialog is built, since one that is never shown would have no owner.
    // NoWindow lets the caller tell a question that was not asked from a refusal.
    if (!navigator || !navigator->stack())
        co_return ExitGuard::Confirmation::NoWindow;
    QDialog *dialog = buildExitDialog(items);
    const int result = co_await navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("exit-confirm")));
    co_return result == QDialog::Accepted ? ExitGuard::Confirmation::Confirmed : ExitGuard::Confirmation::Refused;
}

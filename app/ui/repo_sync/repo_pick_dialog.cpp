/*
 * Shows a dialog with one clickable tile per option and suspends until it is closed. A pressed
 * tile stores its index in a shared optional and accepts the dialog; the coroutine then reads the
 * index from there. The dialog's result code only tells a choice from a dismissal.
 */
#include "ui/repo_sync/repo_pick_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/option_tile.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

QCoro::Task<std::optional<int>> askRepoPick(Navigator *navigator, RepoPickQuestion question)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, question.name, question.title, 12);

    // A long list scrolls inside the dialog instead of growing it past the window.
    auto *scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // Owned jointly by the tile callbacks and this coroutine, so the index can still be read once
    // the dialog is gone.
    auto chosen = std::make_shared<std::optional<int>>();
    for (int at = 0; at < question.options.size(); ++at) {
        const RepoPickOption &option = question.options.at(at);
        // The index is captured by value, so each tile keeps its own number after the loop moves
        // on.
        auto *tile = new OptionTile(option.title, option.subtitle, false, false, Telemetry::on(question.action, [dialog, chosen, at] {
            *chosen = at;
            dialog->accept();
        }), QString(), list);
        tile->setObjectName(question.name + QStringLiteral(".option"));
        rows->addWidget(tile);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->setFixedWidth(440);
    // Must follow the filling of the list, whose size hint is used. A list 200 high gets a minimum
    // of 200; one 900 high gets 420 and scrolls.
    scroll->setMinimumHeight(qMin(list->sizeHint().height(), 420));
    scroll->setMaximumHeight(420);
    column->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press the cancel
    // button.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    auto showing = navigator->showDialog(dialog, Telemetry::dialog(question.name));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

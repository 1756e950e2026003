/*
 * Shows one document in a dialog that opens at once and fills in later. Two detached coroutines
 * share the work: one shows the dialog through the navigator, the other awaits the read and swaps
 * the waiting ring for markdown or an error text. They share just the scroll area, which is held
 * weakly because the user can close the dialog before the read ends.
 */
#include "ui/artifacts/version_doc_reader.h"

#include "core/detached.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> fillReader(QPointer<QScrollArea> area, QCoro::Task<Json> reading)
{
    // Built without a parent; setWidget() at the end takes ownership and deletes the waiting
    // widget with its ring.
    QWidget *shown = nullptr;
    try {
        const Json reply = co_await std::move(reading);
        // The dialog may have gone during the await, so the area is tested before any widget is
        // created; the same holds on the failure path.
        if (!area)
            co_return;
        shown = new MarkdownView(json::string(reply, "content_md"));
    } catch (const std::exception &failure) {
        if (!area)
            co_return;
        QLabel *text = plainLabel(repoFailureText(failure), 13, nullptr);
        text->setObjectName(QStringLiteral("readerError"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown = text;
    }
    area->setWidget(shown);
}

QCoro::Task<void> showReader(Navigator *navigator, QDialog *dialog)
{
    auto showing = navigator->showDialog(dialog);
    co_await std::move(showing);
}

} // namespace

void showVersionDocReader(Navigator *navigator, QString title, QCoro::Task<Json> reading)
{
    // Without a navigator no dialog is built and `reading` is never awaited.
    if (!navigator)
        return;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("version-doc"), title, 10);
    dialog->setFixedSize(720, 480);
    auto *area = new QScrollArea(dialog);
    area->setObjectName(QStringLiteral("readerContent"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *waiting = new QWidget;
    auto *centre = new QVBoxLayout(waiting);
    auto *ring = new QProgressBar(waiting);
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedWidth(160);
    centre->addWidget(ring, 0, Qt::AlignCenter);
    area->setWidget(waiting);
    column->addWidget(area, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    setStyleRole(close, "variant", QStringLiteral("text"));
    buttons->addWidget(close);
    column->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    runDetached(fillReader(area, std::move(reading)), "version document");
    runDetached(showReader(navigator, dialog), "version document dialog");
}

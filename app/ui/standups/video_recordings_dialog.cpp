/*
 * Fills a dialog with a scrolling column of video views and a close button, then hands it to the
 * navigator. Everything is built before show() starts as a detached coroutine, so the caller does
 * not wait for the dialog to close. A value that is not an array gives an empty list, and entries
 * that are not objects are skipped.
 */
#include "ui/standups/video_recordings_dialog.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/standups/video_recording_view.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QCoro::Task<void> show(QPointer<Navigator> navigator, QDialog *dialog)
{
    if (!navigator) {
        // The dialog was created without a parent, so with no navigator to take it, it has to be
        // freed here.
        delete dialog;
        co_return;
    }
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("video")));
    co_await std::move(showing);
}

} // namespace

void showVideoRecordings(Navigator *navigator, const QString &title, const Json &videos)
{
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("video"), QStringLiteral("Видео · ") + title, 12);
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("video.list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *views = new QVBoxLayout(content);
    views->setContentsMargins(0, 0, 0, 0);
    views->setSpacing(12);
    if (videos.is_array())
        for (const Json &video : videos)
            if (video.is_object())
                views->addWidget(new VideoRecordingView(video, content));
    // Takes up the spare height, so a few views stay together at the top.
    views->addStretch(1);
    scroll->setWidget(content);
    // Measured after the views are added, since the height comes from them: content 300 high gets
    // 300, content 900 high gets 560 and scrolls.
    scroll->setMinimumSize(460, std::min(560, content->sizeHint().height()));
    column->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    close->setObjectName(QStringLiteral("video.close"));
    setStyleRole(close, "variant", QStringLiteral("text"));
    row->addWidget(close);
    column->addLayout(row);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    runDetached(show(navigator, dialog), "video recordings dialog");
}

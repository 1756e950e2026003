/*
 * Gives the page an opacity effect and animates it from 0 to 1. The effect and the animation are
 * children of the page, so neither outlives it.
 */
#include "ui/common/fade_in.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

void fadeIn(QWidget *page, std::chrono::milliseconds duration)
{
    auto *opacity = new QGraphicsOpacityEffect(page);
    opacity->setOpacity(0.0);
    page->setGraphicsEffect(opacity);
    auto *fade = new QPropertyAnimation(opacity, "opacity", page);
    fade->setDuration(int(duration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Removing the effect deletes the animation's target, so the call is queued until the
    // animation has finished signalling.
    QObject::connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); }, Qt::QueuedConnection);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

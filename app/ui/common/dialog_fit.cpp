/*
 * Fits a dialog into the space available by measuring it twice: first with its bodies reporting
 * their full size, then, if that is too tall, with the scroll bar's width added. DialogBody keeps
 * that choice in `_scrolls`, from which its size hint is computed, and fitDialogInto() switches it
 * before reading the hints.
 */
#include "ui/common/dialog_fit.h"

#include <QDialog>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

DialogBody::DialogBody(QWidget *body, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("dialogBody"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(body);
    // The page behind the body is the dialog's own.
    viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
}

QSize DialogBody::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    const QSize body = widget()->sizeHint().expandedTo(widget()->minimumSize());
    const int bar = _scrolls ? verticalScrollBar()->sizeHint().width() : 0;
    return body + QSize(2 * frameWidth() + bar, 2 * frameWidth());
}

void DialogBody::setScrolls(bool scrolls)
{
    if (scrolls == _scrolls)
        return;
    _scrolls = scrolls;
    updateGeometry();
}

QSize DialogBody::minimumSizeHint() const
{
    const int bar = verticalScrollBar()->sizeHint().width();
    const int width = widget() ? widget()->minimumSizeHint().expandedTo(widget()->minimumSize()).width() : 0;
    // The 120 px cap lets the area shrink under a tall body, while a shorter body is not stretched
    // to it.
    return {width + bar + 2 * frameWidth(), std::min(sizeHint().height(), 120)};
}

void fitDialogInto(QDialog *dialog, QSize room)
{
    const QList<DialogBody *> bodies = dialog->findChildren<DialogBody *>();
    // Clears what an earlier fit left, or a dialog that once scrolled would keep the bar's width
    // in a larger room.
    for (DialogBody *body : bodies)
        body->setScrolls(false);
    dialog->adjustSize();
    const bool tall = dialog->height() > room.height();
    if (tall) {
        for (DialogBody *body : bodies)
            body->setScrolls(true);
        // Drops the cached hints, so that the width read below includes the scroll bar.
        if (dialog->layout())
            dialog->layout()->invalidate();
    }
    const QSize wanted(std::max(dialog->width(), dialog->sizeHint().width()), dialog->height());
    // The minimum is bounded by the room too, so the computed size does not exceed it.
    const QSize fitted = wanted.boundedTo(room).expandedTo(dialog->minimumSizeHint().boundedTo(room));
    if (fitted != dialog->size())
        dialog->resize(fitted);
}

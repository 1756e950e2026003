/*
 * Sets up a panel's scroll area and swaps in rebuilt content without losing the scroll position,
 * which is read at construction, before the old content goes.
 */
#include "ui/common/scroll_content.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

QScrollArea *fillWithScroll(QWidget *panel)
{
    auto *scroll = new QScrollArea(panel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll);
    return scroll;
}

ScrollContent::ScrollContent(QScrollArea *scroll)
    : _scroll(scroll), _scrolled(scroll->verticalScrollBar()->value()), _widget(new QWidget), _column(new QVBoxLayout(_widget))
{
    _column->setContentsMargins(16, 16, 16, 16);
    _column->setSpacing(12);
}

void ScrollContent::show()
{
    // The scroll area takes ownership of the new widget and deletes the one it held.
    _scroll->setWidget(_widget);
    _scroll->verticalScrollBar()->setValue(_scrolled);
}

#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

// For panels whose whole content is built anew on each change, in a scroll area that fills them.

// A borderless scroll area with no horizontal bar filling `panel`, which gets no other layout.
QScrollArea *fillWithScroll(QWidget *panel);

// A new content for `scroll`: a column with 16 px margins, 12 px apart. show() puts it in where the
// user had scrolled to when it was begun.
class ScrollContent {
public:
    explicit ScrollContent(QScrollArea *scroll);

    QWidget *widget() const { return _widget; }
    QVBoxLayout *column() const { return _column; }
    void show();

private:
    QScrollArea *_scroll;
    int _scrolled;
    QWidget *_widget;
    QVBoxLayout *_column;
};

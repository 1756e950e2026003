#pragma once

#include <QScrollArea>

class QDialog;

// A dialog's body that scrolls once the window the dialog opens on is lower than the body, so the
// dialog's buttons below it stay in view. Without a scroll area around the body a tall dialog runs
// past the window and its buttons are cut.
class DialogBody : public QScrollArea {
    Q_OBJECT
public:
    // Takes `body` as its widget; the area is frameless and never scrolls sideways.
    explicit DialogBody(QWidget *body, QWidget *parent = nullptr);

    // The whole body, not QScrollArea's hint capped at a few dozen lines: on a window with room the
    // dialog shows all of it.
    QSize sizeHint() const override;
    // Low enough for a 720 px window; width stays the body's.
    QSize minimumSizeHint() const override;

    // Set while the body is taller than the area: the width then holds the scroll bar too, so the
    // body keeps its own width beside it.
    void setScrolls(bool scrolls);

private:
    bool _scrolls = false;
};

// Sizes `dialog` to its hint but no larger than `room`: a dialog with a DialogBody then scrolls its
// body and keeps its buttons.
void fitDialogInto(QDialog *dialog, QSize room);

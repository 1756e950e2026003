#pragma once

#include "services/shell/notice_kind.h"
#include "services/shell/notices.h"
#include "ui/common/icons.h"

#include <QHash>
#include <QWidget>

class QVBoxLayout;
class QToolButton;

// One toast card; a click opens the notice, the cross dismisses it.
class NoticeCard : public QWidget {
    Q_OBJECT
public:
    NoticeCard(const Notice &notice, QWidget *parent = nullptr);

    const Notice &notice() const { return _notice; }
    QColor accent() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void opened(const Notice &notice);
    void dismissed(int id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Texts {
        QString head;
        QString title;
        QString text;
    };
    Texts texts(int width) const;

    Notice _notice;
    QToolButton *_close;
};

// The live notices as toast cards in the bottom-right corner of the window, above every screen. Where no
// place covers no control (a narrow window with a side panel open), they stay in the corner but move
// to the window's farthest corner while the pointer is near them, so what they cover can be reached.
class NoticeOverlay : public QWidget {
    Q_OBJECT
public:
    // Lives on `frame` and follows its size; `notices` defaults to the program's instance.
    explicit NoticeOverlay(QWidget *frame, Notices *notices = nullptr);

    static TrelkIcon iconOf(NoticeKind kind);
    QList<NoticeCard *> cards() const;
    // No place leaves every control free: the cards give way to the pointer.
    bool crowded() const { return _crowded; }

    // How often a crowded overlay looks where the pointer is.
    static constexpr int pointerPollMs = 100;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void place();
    // Once the event loop has passed: the screen beneath showed, hid or moved a button.
    void placeSoon();
    // A crowded overlay: away from the pointer while it is near the corner, back when it left.
    void followPointer();

    Notices *_notices;
    QVBoxLayout *_column;
    QHash<int, NoticeCard *> _cards;
    bool _placing = false;
    bool _crowded = false;
    // The corner's place while crowded, in the frame's coordinates.
    QRect _corner;
    QTimer *_pointer;
};

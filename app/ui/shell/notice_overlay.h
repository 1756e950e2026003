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

// The live notices as toast cards in the bottom-right corner of the window, above every screen.
class NoticeOverlay : public QWidget {
    Q_OBJECT
public:
    // Lives on `frame` and follows its size; `notices` defaults to the program's instance.
    explicit NoticeOverlay(QWidget *frame, Notices *notices = nullptr);

    static TrelkIcon iconOf(NoticeKind kind);
    QList<NoticeCard *> cards() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void place();
    // Once the event loop has passed: the screen beneath showed, hid or moved a button.
    void placeSoon();

    Notices *_notices;
    QVBoxLayout *_column;
    QHash<int, NoticeCard *> _cards;
    bool _placing = false;
};

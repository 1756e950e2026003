#pragma once

#include "services/shell/notice_kind.h"

#include <QHash>
#include <QList>
#include <QString>

class Notices;
class QTimer;

// A live notice, shown as a toast.
struct Notice {
    int id = 0;
    QString project;
    QString name;
    NoticeKind kind = NoticeKind::chat;
    QString title;
    QString text;
    bool error = false;
    QString link;
};

// The live notices: the newest few as toasts, each closed by its timer while the window has focus,
// and handed to the system's notifications while it has not.
class NoticesToasts {
public:
    static constexpr int liveLimit = 5;

    explicit NoticesToasts(Notices &notices) : _notices(notices) {}

    const QList<Notice> &live() const { return _live; }
    bool hasToastTimer(int id) const { return _timers.contains(id); }
    void dismiss(int id);

private:
    friend class Notices;
    friend class NoticesPlace;

    void showLive(Notice notice);
    void arm(const Notice &notice);
    void systemNotice(const Notice &notice) const;
    void clearLive();

    Notices &_notices;
    QList<Notice> _live;
    QHash<int, QTimer *> _timers;
    int _nextId = 0;
};

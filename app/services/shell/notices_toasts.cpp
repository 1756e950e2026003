/*
 * Holds the live notices and decides how each is presented: a timed toast while the window has
 * focus, a system notification through the method channel otherwise. The list and the timers are
 * tied by notice id, so whatever removes a notice also takes its timer.
 */
#include "services/shell/notices_toasts.h"

#include "services/shell/notices.h"

#include "method_channel.h"

#include <QTimer>
#include <QVariantMap>

void NoticesToasts::showLive(Notice notice)
{
    // Ids start at 1 and keep rising even after clearLive(), so a late dismiss() cannot hit a
    // newer notice.
    notice.id = ++_nextId;
    _live.append(notice);
    // With a limit of 5, a sixth notice pushes out the first. One that came without focus has no
    // timer, and take() then gives null.
    while (_live.size() > liveLimit) {
        const Notice oldest = _live.takeFirst();
        if (QTimer *timer = _timers.take(oldest.id))
            timer->deleteLater();
    }
    if (_notices._place.focused())
        arm(notice);
    else
        systemNotice(notice);
}

void NoticesToasts::arm(const Notice &notice)
{
    // Arming again leaves the running timer as it is, so the toast's time is not extended.
    if (_timers.contains(notice.id))
        return;
    auto *timer = new QTimer(&_notices);
    timer->setSingleShot(true);
    const int id = notice.id;
    QObject::connect(timer, &QTimer::timeout, &_notices, [this, id] { dismiss(id); });
    _timers.insert(id, timer);
    timer->start(_notices._limits.toast);
}

void NoticesToasts::systemNotice(const Notice &notice) const
{
    if (!_notices._channel)
        return;
    QVariantMap map;
    map.insert(QStringLiteral("title"), QString(notice.name + QStringLiteral(" · ") + noticeKindLabel(notice.kind)));
    map.insert(QStringLiteral("body"),
               notice.text.isEmpty() ? notice.title : QString(notice.title + QLatin1Char('\n') + notice.text));
    map.insert(QStringLiteral("project"), notice.project);
    map.insert(QStringLiteral("kind"), noticeKindName(notice.kind));
    if (notice.link.startsWith(QLatin1String("coding-chat:")))
        map.insert(QStringLiteral("link"), notice.link);
    MethodChannel(Notices::badgeChannel, *_notices._channel).invokeMethod(QStringLiteral("notify"), map);
}

void NoticesToasts::clearLive()
{
    for (QTimer *timer : std::as_const(_timers))
        timer->deleteLater();
    _timers.clear();
    _live.clear();
}

void NoticesToasts::dismiss(int id)
{
    // This may run inside the timer's own timeout signal, hence deleteLater() instead of delete.
    if (QTimer *timer = _timers.take(id))
        timer->deleteLater();
    _live.removeIf([id](const Notice &notice) { return notice.id == id; });
    _notices.notifyChanged();
}

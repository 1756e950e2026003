#pragma once

#include "core/hook.h"
#include "core/json.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

// An open project that a notification names by id or slug.
struct NoticeProject {
    QString id;
    QString name;
};

// The platform-notifications poll: every 20 s while the project tabs are shown, never two at once.
// What it fetches goes to the standup-call check and to the notices service through hooks that those
// subsystems install; until they do, a poll hands its list to nobody.
class ServerNotices : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollInterval{20};

    using ProjectLookup = std::function<std::optional<NoticeProject>(const QString &idOrSlug)>;
    using MarkReadAction = std::function<QCoro::Task<void>()>;

    // Installed by the subsystems that take the polled list.
    struct Hooks {
        // Notices.mergeServer (the notices service).
        Hook<void(const QList<Json> &notifications, const ProjectLookup &lookup)> onNotices;
        // StandupCalls.check (team standups).
        Hook<void(const QList<Json> &notifications)> onStandupCheck;
        // OpenProjects.find (projects workspace): the open project with this id or slug.
        Hook<std::optional<NoticeProject>(const QString &idOrSlug)> projectLookup;
        // Receives the action that marks every server notification read (the notices service keeps it).
        Hook<void(MarkReadAction action)> onMarkReadAction;
    };
    static Hooks &hooks();

    static ServerNotices &instance();

    // Gives the notices service its mark-read action, (re)starts the timer and polls at once.
    void start();
    // Stops the timer; a poll in flight finishes.
    void stop();
    // One poll; returns at once while another runs. Failures are swallowed.
    QCoro::Task<void> refresh();
    bool polling() const;
    bool busy() const { return _busy; }

    // The poll's period, read when polling starts; tests shorten it.
    struct Limits {
        std::chrono::milliseconds poll = pollInterval;
    };
    Limits &limits() { return _limits; }

private:
    using QObject::QObject;

    QTimer *_timer = nullptr;
    bool _busy = false;
    Limits _limits;
};

#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// Where a platform notice's "/standup…" link leads, and the live-standup notices picked out of each
// notice poll.
namespace standups {

enum class StandupRoute { none, meetingInBrowser, task, team, list };

struct StandupLink {
    StandupRoute route = StandupRoute::none;
    QString id;
};

// The first route that fits: "/standup/m/<id>…" the meeting in the browser, "/standup/t/<id>…" a
// team task, "/standup/<team>" a board, "/standup" the list; ids of ASCII letters, digits, "_" and "-".
StandupLink routeOf(const QString &link);

} // namespace standups

// Unread "standup.live" notices under 10 minutes old, each handed once to `onCall`.
class StandupCalls {
public:
    static StandupCalls &instance();

    // Examines every notice of one poll, in order.
    void check(const QList<Json> &notifications);

    std::function<void(const QString &meetingId)> onCall;
    // The current time; tests set their own.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    const QSet<QString> &handledIds() const { return _handledIds; }
    // Tests start again from nothing handled.
    void forgetHandled() { _handledIds.clear(); }

private:
    QSet<QString> _handledIds;
};

/*
 * Sorts "/standup" links into routes by pattern, and picks live-meeting notices out of each poll
 * to pass their meeting id to `onCall`. `StandupCalls` remembers the ids it has handled between
 * polls, so a notice that keeps coming back is acted on at most once.
 */
#include "services/standups/standup_links.h"

#include "services/standups/standup_formats.h"

#include <QRegularExpression>

namespace standups {

StandupLink routeOf(const QString &link)
{
    // This pattern and the task one have no end anchor, so "/standup/m/abc?x=1" still yields
    // "abc".
    static const QRegularExpression meeting(QStringLiteral("^/standup/m/([A-Za-z0-9_-]+)"));
    static const QRegularExpression task(QStringLiteral("^/standup/t/([A-Za-z0-9_-]+)"));
    // "\z", not "$", which would also match before a trailing line break.
    static const QRegularExpression team(QStringLiteral("^/standup/([A-Za-z0-9_-]+)\\z"));
    if (const QRegularExpressionMatch found = meeting.match(link); found.hasMatch())
        return {StandupRoute::meetingInBrowser, found.captured(1)};
    if (const QRegularExpressionMatch found = task.match(link); found.hasMatch())
        return {StandupRoute::task, found.captured(1)};
    if (const QRegularExpressionMatch found = team.match(link); found.hasMatch())
        return {StandupRoute::team, found.captured(1)};
    if (link == QLatin1String("/standup"))
        return {StandupRoute::list, {}};
    return {};
}

} // namespace standups

StandupCalls &StandupCalls::instance()
{
    static StandupCalls calls;
    return calls;
}

void StandupCalls::check(const QList<Json> &notifications)
{
    static const QRegularExpression live(QStringLiteral("^/standup/m/([0-9a-fA-F-]{36})\\z"));
    const QDateTime now = clock();
    for (const Json &notice : notifications) {
        if (!notice.is_object() || json::scalarText(notice, "type") != QLatin1String("standup.live"))
            continue;
        const Json *read = json::field(notice, "read_at");
        if (read && !read->is_null())
            continue;
        const QString id = json::scalarText(notice, "id");
        if (id.isEmpty() || _handledIds.contains(id))
            continue;
        // Marked before the age and link tests, so a notice that fails them is not examined again.
        // One that arrives while `onCall` is unset is used up too.
        _handledIds.insert(id);
        const Json *created = json::field(notice, "created_at");
        const std::optional<QDateTime> at = created ? standups::_moment(*created) : std::nullopt;
        // The count is positive for a past moment: 599 seconds passes, 601 does not. A creation
        // time ahead of the clock counts negative and passes.
        if (!at || at->secsTo(now) > 600)
            continue;
        const QRegularExpressionMatch found = live.match(json::scalarText(notice, "link"));
        if (found.hasMatch() && onCall)
            onCall(found.captured(1));
    }
}

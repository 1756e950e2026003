/*
 * Turns entries into JSON and back, and brings platform notifications into the same history that
 * post() writes to. Both ways in go through record(), which keeps the list newest first, free of
 * repeated keys and within historyLimit. mergeServer() filters and converts a batch, shows toasts
 * for recent unread items and reports the change once at the end. The last functions filter
 * entries and format their times for display.
 */
#include "core/dates.h"
#include "services/shell/notices.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"

#include <QRegularExpression>

#include <algorithm>

// The notices' history: entries as stored, the merge of the platform's notifications, saving and
// restoring, and the helpers of the notices screen.

namespace {

QString isoLocal(const QDateTime &at)
{
    return at.toString(dates::isoMillis);
}

// ISO-8601 with any number of fraction digits; a zone, when given, is turned into local time.
std::optional<QDateTime> parseDateTime(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Cuts the fraction to milliseconds before parsing and leaves a zone in place:
    // "10:00:00.123456Z" becomes "10:00:00.123Z".
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString trimmed = text.trimmed();
    trimmed.replace(longFraction, QStringLiteral("\\1"));
    QDateTime parsed = dates::parseIso(trimmed);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

} // namespace

// Empty text and link and false flags are left out of the stored object.
Json NoticeEntry::toJson() const
{
    Json map = Json::object();
    map["key"] = json::str(key);
    map["project"] = json::str(project);
    map["name"] = json::str(name);
    map["kind"] = json::str(noticeKindName(kind));
    map["title"] = json::str(title);
    if (!text.isEmpty())
        map["text"] = json::str(text);
    if (error)
        map["error"] = true;
    map["at"] = json::str(isoLocal(at));
    if (read)
        map["read"] = true;
    if (!link.isEmpty())
        map["link"] = json::str(link);
    return map;
}

std::optional<NoticeEntry> NoticeEntry::fromJson(const Json &map)
{
    const auto kind = noticeKindFromName(json::text(map, "kind"));
    const auto at = parseDateTime(json::text(map, "at"));
    if (!kind || !at)
        return std::nullopt;
    NoticeEntry entry;
    entry.key = json::text(map, "key");
    entry.project = json::text(map, "project");
    entry.name = json::text(map, "name");
    entry.kind = *kind;
    entry.title = json::text(map, "title");
    entry.text = json::text(map, "text");
    entry.error = json::boolean(map, "error");
    entry.at = *at;
    entry.read = json::boolean(map, "read");
    entry.link = json::text(map, "link");
    return entry;
}

// Can be called again with items it has already taken: their keys are known and they are skipped.
// These entries do not raise the unread counters; they show in the history and the badge.
void Notices::mergeServer(const QList<Json> &items, const ProjectLookup &projectOf)
{
    static const QStringList taken{QStringLiteral("document"), QStringLiteral("sign"), QStringLiteral("signed"),
                                   QStringLiteral("rework"), QStringLiteral("standup.live"),
                                   QStringLiteral("team_task.assigned")};
    // Captures the id or slug after "/p/": "/p/shop/files" gives "shop". A link of another form
    // gives an empty string to the lookup.
    static const QRegularExpression projectLink(QStringLiteral("^/p/([^/]+)"));
    bool added = false;
    for (const Json &item : items) {
        const QString type = json::text(item, "type");
        if (!taken.contains(type))
            continue;
        // The "s:" prefix keeps platform ids apart from the "l:" keys made by post().
        const QString key = QStringLiteral("s:") + json::text(item, "id");
        if (_keys.contains(key))
            continue;
        const bool standup = type == QLatin1String("standup.live") || type == QLatin1String("team_task.assigned");
        const NoticeKind kind = standup ? NoticeKind::standup : NoticeKind::docs;
        const QString link = json::text(item, "link");
        std::optional<std::pair<QString, QString>> project;
        if (!standup && projectOf)
            project = projectOf(projectLink.match(link).captured(1));
        const QDateTime current = now();
        // A missing or unreadable creation time counts as now, so such an item sorts as new and is
        // fresh enough for a toast.
        const QDateTime at = parseDateTime(json::text(item, "created_at")).value_or(current);

        NoticeEntry entry;
        entry.key = key;
        entry.project = project ? project->first : QString();
        entry.name = project ? project->second : QString();
        entry.kind = kind;
        // A document notice drops its link, so that opening it leads to the project's tab; an
        // entry with a link would be sent to the link's own handler.
        entry.link = standup ? link : QString();
        const QString title = json::text(item, "title");
        // Only the part before the first separator is kept: "Contract / Shop" becomes "Contract".
        const qsizetype cut = title.indexOf(QLatin1String(" / "));
        entry.title = cut < 0 ? title : title.left(cut);
        entry.text = json::text(item, "body");
        entry.at = at;
        const Json *readAt = json::field(item, "read_at");
        // Read if the platform says so, or if the window has focus and the open project already
        // shows this kind.
        entry.read = (readAt && !readAt->is_null()) ||
                     (project && _place.focused() && project->first == _place.activeProject() && _place.seen(project->first, kind));
        // A refused entry must not cause a toast or a save.
        if (!record(entry))
            continue;
        added = true;
        // An age of 599 seconds is fresh, 600 is not; a time ahead of the local clock gives a
        // negative age and is fresh too.
        const bool fresh = at.secsTo(current) < serverToastAgeSecs;
        const AppSettings *settings = AppSettings::instance();
        // The settings hold back only the toast, as the entry is already in the history. Without a
        // project just the general switch is asked.
        if (!entry.read && fresh && settings && !settings->notificationsOff() &&
            (!project || settings->notifyEnabled(project->first, noticeKindName(kind)))) {
            _toasts.showLive(Notice{0, entry.project, entry.name, kind, entry.title, entry.text, false, entry.link});
        }
    }
    // One report for the whole batch, so listeners, storage and badge are updated once.
    if (added)
        changed_();
}

// --- Recording -------------------------------------------------------------------------------------

bool Notices::record(const NoticeEntry &entry)
{
    if (_keys.contains(entry.key))
        return false;
    // In a full, sorted history an entry no newer than the last would be trimmed away straight
    // after insertion, so it is refused here.
    if (_history.size() >= historyLimit && !(entry.at > _history.last().at))
        return false;
    const auto newerFirst = [](const NoticeEntry &a, const NoticeEntry &b) { return a.at > b.at; };
    // The binary search below needs newest-first order. Sorting once is enough, since later
    // insertions keep it; the stable sort leaves entries of equal time in their stored order.
    if (!_sorted) {
        std::stable_sort(_history.begin(), _history.end(), newerFirst);
        _sorted = true;
    }
    // Before every entry of its time or older, as sorting with the new entry in front would put it.
    const auto at = std::partition_point(_history.begin(), _history.end(),
                                         [&](const NoticeEntry &e) { return newerFirst(e, entry); });
    _history.insert(at, entry);
    _keys.insert(entry.key);
    // The key leaves together with its entry, so that _keys matches _history.
    while (_history.size() > historyLimit)
        _keys.remove(_history.takeLast().key);
    return true;
}

// --- Helpers of the notices screen ---------------------------------------------------------------

bool noticeMatches(const NoticeEntry &entry, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    if (filter == QLatin1String("errors"))
        return entry.error || entry.kind == NoticeKind::infraErrors;
    if (filter == QLatin1String("infra"))
        return entry.kind == NoticeKind::infraErrors || entry.kind == NoticeKind::infraEvents;
    // Any other filter is taken as the name of a kind, so an unknown one matches nothing.
    return noticeKindName(entry.kind) == filter;
}

QString noticeTime(const QDateTime &at, const QDateTime &now)
{
    const QString clock = at.toString(dates::clock);
    // Counts calendar days, not hours: 23:50 seen at 00:10 is already yesterday. A date after
    // today gives a negative number and takes the dated form.
    const qint64 days = at.date().daysTo(now.date());
    if (days == 0)
        return clock;
    if (days == 1)
        return QStringLiteral("вчера ") + clock;
    QString date = at.toString(dates::dayMonth);
    if (at.date().year() != now.date().year())
        date += QLatin1Char('.') + QString::number(at.date().year());
    return date + QLatin1Char(' ') + clock;
}

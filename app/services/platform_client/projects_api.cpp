/*
 * Turns project, workgroup and member operations into platform requests: each method builds a path
 * and, where needed, a query or JSON body, and makes one call to an inherited helper. Ids go into
 * paths through _project or _seg, and query values through _q. Methods that only forward return
 * the helper's task as it is, so its failures surface when the caller awaits. Those that convert
 * the reply or catch failures are coroutines and await it themselves.
 */
#include "services/platform_client/projects_api.h"

#include "core/dates.h"
#include "core/detached.h"
#include "models.h"

namespace {

// Shared prefix of the workgroup calls, so that the id passes through _seg in one place.
QString workgroupPath(const QString &workgroupId)
{
    return QStringLiteral("/api/workgroups/") + EndpointForms::_seg(workgroupId);
}

} // namespace

QCoro::Task<QList<Project>> ProjectsApi::projects()
{
    auto pending = _getItemsOnce(QStringLiteral("/api/projects"));
    const QList<Json> items = co_await std::move(pending);
    QList<Project> out;
    // An exception from fromJson ends the whole call; the caller never gets a partial list.
    for (const Json &item : items)
        out.append(Project::fromJson(item));
    co_return out;
}

QCoro::Task<Json> ProjectsApi::project(QString projectId) { return _getMap(_project(projectId)); }

// The description comes before the name, and both are QString, so swapped arguments compile. Both
// fields are sent each time, so a caller changing one must still supply the other.
QCoro::Task<void> ProjectsApi::updateProject(QString projectId, QString description, QString name)
{
    return _patch(_project(projectId), Json{{"name", json::str(name)}, {"description", json::str(description)}});
}

QCoro::Task<void> ProjectsApi::setStage(QString projectId, int stage)
{
    // The stage goes out as a number, with no range check here.
    return _patch(_project(projectId), Json{{"stage", stage}});
}

QCoro::Task<Json> ProjectsApi::deleteProject(QString projectId, QString confirmation)
{
    // The confirmation travels in the query of the address, not in a body.
    auto pending = _delete(_project(projectId) + QStringLiteral("?confirm=") + _q(confirmation));
    const Json reply = co_await std::move(pending);
    // The reply goes through _asMap here, while removeMember and revokeInvite pass on what _delete
    // gives.
    co_return _asMap(reply);
}

QCoro::Task<QList<Json>> ProjectsApi::projectBusy(QString projectId)
{
    return _getItems(_project(projectId) + QStringLiteral("/busy"));
}

QCoro::Task<QList<Json>> ProjectsApi::workgroups() { return _getItemsOnce(QStringLiteral("/api/workgroups")); }

QCoro::Task<QList<Json>> ProjectsApi::workgroupProjects(QString workgroupId)
{
    return _getItems(workgroupPath(workgroupId) + QStringLiteral("/projects"));
}

QCoro::Task<QList<Json>> ProjectsApi::teams(QString workgroupId)
{
    try {
        // The request must be awaited inside the try block: a task returned directly would fail
        // later, in the caller, past this catch.
        auto pending = _getItemsOnce(workgroupPath(workgroupId) + QStringLiteral("/teams"));
        QList<Json> items = co_await std::move(pending);
        co_return items;
    } catch (...) {
        logSwallowed("workgroup teams");
        // The caller can't tell a failed request from a workgroup without teams; only the log call
        // above marks the difference.
        co_return QList<Json>{};
    }
}

QCoro::Task<QList<Json>> ProjectsApi::workgroupMembers(QString workgroupId)
{
    return _getItems(workgroupPath(workgroupId) + QStringLiteral("/members"));
}

QCoro::Task<Json> ProjectsApi::createProject(QString workgroupId, NewProject values)
{
    // The wire names differ from the fields in two places: teamId is sent as team_id and cloneFrom
    // as clone_from.
    return _postMap(workgroupPath(workgroupId) + QStringLiteral("/projects"),
                    Json{{"name", json::str(values.name)},
                         {"slug", json::str(values.slug)},
                         {"idea", json::str(values.idea)},
                         {"team_id", json::str(values.teamId)},
                         {"clone_from", json::str(values.cloneFrom)},
                         {"flow", json::str(values.flow)}});
}

QCoro::Task<QList<Json>> ProjectsApi::members(QString projectId)
{
    return _getItemsOnce(_project(projectId) + QStringLiteral("/members"));
}

// The user id is the last of four texts of the same type, so check the order at each call. The
// permission is the caller's choice here, whereas attachMember derives it from func.
QCoro::Task<Json> ProjectsApi::setMember(QString projectId, QString func, QString permission, QString userId)
{
    return _post(_project(projectId) + QStringLiteral("/members"),
                 Json{{"user_id", json::str(userId)}, {"func", json::str(func)}, {"permission", json::str(permission)}});
}

// The comparison is exact: "client" gives "comment", while "Client" or an empty func gives "edit".
QCoro::Task<Json> ProjectsApi::attachMember(QString projectId, QString email, QString func)
{
    // A customer may only comment; everyone else edits.
    const QString permission = func == QLatin1String("client") ? QStringLiteral("comment") : QStringLiteral("edit");
    return _postMap(_project(projectId) + QStringLiteral("/members/attach"),
                    Json{{"email", json::str(email)}, {"func", json::str(func)}, {"permission", json::str(permission)}});
}

QCoro::Task<Json> ProjectsApi::removeMember(QString projectId, QString userId)
{
    return _delete(_project(projectId) + QStringLiteral("/members/") + _seg(userId));
}

QCoro::Task<QList<Json>> ProjectsApi::projectInvites(QString projectId)
{
    return _getItems(_project(projectId) + QStringLiteral("/invites"));
}

QCoro::Task<Json> ProjectsApi::inviteMember(QString projectId, QString email, QString func)
{
    // An invitation carries no permission, only the address and func.
    return _postMap(_project(projectId) + QStringLiteral("/invites"),
                    Json{{"email", json::str(email)}, {"func", json::str(func)}});
}

QCoro::Task<Json> ProjectsApi::revokeInvite(QString projectId, QString inviteId)
{
    return _delete(_project(projectId) + QStringLiteral("/invites/") + _seg(inviteId));
}

QCoro::Task<Json> ProjectsApi::setFlow(QString projectId, QString flow)
{
    return _postMap(_project(projectId) + QStringLiteral("/flow"), Json{{"flow", json::str(flow)}});
}

QCoro::Task<Json> ProjectsApi::setExpressAgents(QString projectId, int agents)
{
    return _post(_project(projectId) + QStringLiteral("/express-agents"), Json{{"agents", agents}});
}

QCoro::Task<QList<Json>> ProjectsApi::activity(QString projectId, ActivityFilter filter)
{
    // Collects "key=value" parts in a fixed order. With before "x" and user "u" the path ends in
    // "/activity?before=x&user=u"; with no filter set it ends in "/activity", without a question
    // mark.
    QStringList query;
    // Keys are fixed literals and are added as they are; only the values pass through _q.
    const auto add = [&query](const char *key, const QString &value) {
        query.append(QLatin1String(key) + QLatin1Char('=') + _q(value));
    };
    if (!filter.before.isEmpty())
        add("before", filter.before);
    // The groups are joined with commas first and encoded as one value, so they form a single
    // parameter.
    if (!filter.groups.isEmpty())
        add("groups", filter.groups.join(QLatin1Char(',')));
    if (!filter.user.isEmpty())
        add("user", filter.user);
    // Dates are tested with isValid(), since a default QDateTime is invalid, and are sent through
    // isoUtc.
    if (filter.since.isValid())
        add("since", dates::isoUtc(filter.since));
    if (filter.until.isValid())
        add("until", dates::isoUtc(filter.until));
    // Trimmed before the test, so a search of spaces alone is not sent; the other texts are sent
    // untrimmed.
    const QString q = filter.q.trimmed();
    if (!q.isEmpty())
        add("q", q);
    QString path = _project(projectId) + QStringLiteral("/activity");
    if (!query.isEmpty())
        path += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return _getItemsOnce(path);
}

QCoro::Task<void> ProjectsApi::reportAppEvent(QString projectId, QString action, QString title)
{
    // The path and body match those of appEvent, so a change to one request belongs in both.
    const Json body{{"action", json::str(action)}, {"title", json::str(title)}};
    auto pending = _post(_project(projectId) + QStringLiteral("/app-events"), body);
    (void)co_await std::move(pending);
}

QCoro::Task<void> ProjectsApi::appEvent(QString projectId, QString action, QString title)
{
    // Building the body and awaiting the request both lie inside the try block, so a failure in
    // either is logged and the task still completes normally.
    try {
        const Json body{{"action", json::str(action)}, {"title", json::str(title)}};
        auto pending = _post(_project(projectId) + QStringLiteral("/app-events"), body);
        (void)co_await std::move(pending);
    } catch (...) {
        logSwallowed("app event");
    }
}

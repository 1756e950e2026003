/*
 * Maps each express operation to an endpoint under the project's "/express" path and hands back
 * the platform's JSON. Methods that need nothing from the reply return the transport's task as it
 * is; those that check or change the reply are coroutines. Build and audit tasks take a longer
 * way: their texts may be fixed, then their file paths are checked before the caller sees them.
 * Action records go to HttpClient directly, with a device header and a time limit of their own,
 * read from the shared limits().
 */
#include "services/platform_client/express_api.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "services/express/express_paths.h"
#include "services/platform_client/endpoint_forms.h"
#include "services/platform_client/time_limit.h"

#include <algorithm>


namespace {

QString expressPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/express"); }

// For version 3 this gives "/api/projects/<id>/express/versions/3". A refused project id throws
// ApiError while the path is built: methods that merely return a task throw it from the call
// itself, the coroutines deliver it through their task when awaited.
QString versionPath(const QString &project, int version)
{
    return expressPath(project) + QStringLiteral("/versions/") + QString::number(version);
}

Json textBody(const char *key, const QString &value)
{
    Json body = Json::object();
    body[key] = json::str(value);
    return body;
}

// The keys of "files" are paths the agent writes to: each must stay inside the working folder.
void filesInsideFolder(const Json &task)
{
    // A task without "files", or with one that is not an object, passes unchecked, as it has no
    // keys to judge.
    const Json *files = json::field(task, "files");
    if (!files || !files->is_object())
        return;
    // Called for its throw: the returned path is dropped and the keys stay as they came. The first
    // path outside the folder ends the check with ApiError.
    for (auto it = files->begin(); it != files->end(); ++it)
        EndpointForms::_insideFolder(QString::fromStdString(it.key()));
}

} // namespace

QCoro::Task<Json> ExpressApi::express(QString project) { return _getMap(expressPath(project)); }

QCoro::Task<QList<Json>> ExpressApi::expressActions(QString project)
{
    return _getItems(expressPath(project) + QStringLiteral("/actions"));
}

QCoro::Task<Json> ExpressApi::expressOperation(QString project, int version, QString operation, Json body)
{
    // An operation may name a sub-resource ("changes/<turn>/decide"): each segment is encoded alone.
    QStringList segments = operation.split(QLatin1Char('/'));
    // Splitting comes before encoding so that the slashes between segments survive as separators.
    // "changes/7/decide" for version 3 ends up as ".../versions/3/changes/7/decide".
    for (QString &segment : segments)
        segment = EndpointForms::_seg(segment);
    const QString path = versionPath(project, version) + QLatin1Char('/') + segments.join(QLatin1Char('/'));
    // Uses _post and then requireObject, not _postMap, so an empty reply is a failure here instead
    // of becoming {}.
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> ExpressApi::expressBuildStatus(QString project, int version, Json status, QString reportMd)
{
    Json body = Json::object();
    body["status"] = std::move(status);
    body["report_md"] = json::str(reportMd);
    return _postMap(versionPath(project, version) + QStringLiteral("/status"), std::move(body));
}

QCoro::Task<ExpressAnswerDelivery> ExpressApi::expressTaskAnswerDelivery(QString project, int version)
{
    // Same endpoint as expressTaskQuestions; the query is what brings the answered rows along.
    const QString path = versionPath(project, version) + QStringLiteral("/questions?include_answered=true");
    const Json reply = co_await EndpointForms::_getMap(path);
    ExpressAnswerDelivery delivery;
    const Json *during = json::field(reply, "supports_building_questions");
    // A missing or non-boolean flag counts as false. The order of the tests matters: the pointer
    // may be null, and get<bool>() throws on another type.
    delivery.duringBuild = during && during->is_boolean() && during->get<bool>();
    delivery.rows = EndpointForms::_itemsOf(reply);
    co_return delivery;
}

QCoro::Task<QList<Json>> ExpressApi::expressTaskQuestions(QString project, int version)
{
    return _getItems(versionPath(project, version) + QStringLiteral("/questions"));
}

QCoro::Task<Json> ExpressApi::expressJournal(QString project, int version, int offset)
{
    // Asks for at most 50 entries from `offset` on, so a longer journal takes further calls with a
    // higher offset.
    return _getMap(versionPath(project, version) + QStringLiteral("/journal?offset=") + QString::number(offset)
                   + QStringLiteral("&limit=50"));
}

QCoro::Task<Json> ExpressApi::expressBuildTask(QString project, int version)
{
    // Version 3 gives "build-task?version=3". Zero or a negative number leaves a bare "?", an
    // empty query, so the request names no version.
    QString path = expressPath(project) + QStringLiteral("/build-task?");
    if (version > 0)
        path += QStringLiteral("version=") + QString::number(version);
    Json task = co_await EndpointForms::_getMap(path);
    // A task with hashes is pinned: its texts must reach the agent as the platform hashed them.
    if (!task.contains("hashes"))
        task = ExpressPaths::fixTask(task);
    // Runs last and for pinned tasks too, so the paths judged are exactly those the caller
    // receives.
    filesInsideFolder(task);
    co_return task;
}

QCoro::Task<Json> ExpressApi::expressAuditTask(QString project)
{
    const QString path = expressPath(project) + QStringLiteral("/audit-task");
    Json task = co_await EndpointForms::_getMap(path);
    // Unlike a build task, an audit task is fixed whether or not it carries hashes.
    task = ExpressPaths::fixTask(task);
    filesInsideFolder(task);
    co_return task;
}

QCoro::Task<Json> ExpressApi::expressBrief(QString project, QString content)
{
    return _post(expressPath(project) + QStringLiteral("/brief"), textBody("content_md", content));
}

QCoro::Task<Json> ExpressApi::expressRevision(QString project, int version, QString revision)
{
    return _getMap(versionPath(project, version) + QStringLiteral("/revisions/") + _seg(revision));
}

QCoro::Task<Json> ExpressApi::answerExpressTask(QString project, int version, Json question, QString answer)
{
    Json body = Json::object();
    // These fields tie the answer to its question and are copied unchanged. One the question lacks
    // is sent as an explicit null: {"key":"k1"} gives attempt_id null, revision null and key "k1".
    for (const char *key : {"attempt_id", "revision", "key"}) {
        const Json *value = json::field(question, key);
        body[key] = value ? *value : Json();
    }
    body["answer"] = json::str(answer);
    return _post(versionPath(project, version) + QStringLiteral("/questions"), std::move(body));
}

QCoro::Task<Json> ExpressApi::expressFix(QString project, int version, Json acceptance, QString reviewOverride,
                                         QString commitSha, QString gitTag)
{
    Json body = Json::object();
    body["git_tag"] = json::str(gitTag);
    body["commit_sha"] = json::str(commitSha);
    body["acceptance"] = std::move(acceptance);
    // With no override the key is left out altogether, so the platform never gets an empty one.
    if (!reviewOverride.isEmpty())
        body["review_override"] = json::str(reviewOverride);
    return _postMap(versionPath(project, version) + QStringLiteral("/fix"), std::move(body));
}

QCoro::Task<Json> ExpressApi::expressToClassic(QString project)
{
    return _postMap(expressPath(project) + QStringLiteral("/to-classic"));
}

QCoro::Task<Json> ExpressApi::expressDeploy(QString project)
{
    return _postMap(expressPath(project) + QStringLiteral("/deploy"));
}

QCoro::Task<Json> ExpressApi::expressNextVersion(QString project, QString changes)
{
    return _postMap(expressPath(project) + QStringLiteral("/versions"), textBody("changes", changes));
}

QCoro::Task<Json> ExpressApi::expressAddChanges(QString project, int version, QString changes)
{
    return _post(versionPath(project, version) + QStringLiteral("/changes"), textBody("changes", changes));
}

QCoro::Task<Json> ExpressApi::expressTechAudit(QString project, int version)
{
    // The empty body is spelled out to reach the third argument, which asks for Silence::None
    // where _postMap and _multipartMap default to Limited.
    return _post(versionPath(project, version) + QStringLiteral("/audit"), Json::object(), Silence::None);
}

QCoro::Task<Json> ExpressApi::expressDecideAudit(QString project, int version, Json decisions)
{
    Json body = Json::object();
    body["decisions"] = std::move(decisions);
    // Sent as empty text with every decision; callers have no way to set it.
    body["note"] = "";
    return _post(versionPath(project, version) + QStringLiteral("/audit/decide"), std::move(body));
}

QCoro::Task<Json> ExpressApi::expressDrafts(QString project)
{
    return _post(expressPath(project) + QStringLiteral("/drafts"));
}

QCoro::Task<void> ExpressApi::recordExpressAction(QString project, Json record, bool attempt)
{
    // An attempt and a finished action go to separate journals; expressActions reads back
    // "/actions".
    const QString path = expressPath(project) + (attempt ? QStringLiteral("/action-attempts") : QStringLiteral("/actions"));
    // The journal is kept per computer: the device goes along even when no AI work runs here.
    const QString device = AppSettings::instance()->deviceId();
    HttpHeaders headers = _auth();
    // HTTP header names ignore case, so the search does too. An entry that _auth() already set is
    // overwritten, since appending would send the device twice.
    auto known = std::find_if(headers.begin(), headers.end(), [](const auto &header) {
        return header.first.compare(QLatin1String("X-Trelk-Device"), Qt::CaseInsensitive) == 0;
    });
    if (known != headers.end())
        known->second = device;
    else
        headers.append({QStringLiteral("X-Trelk-Device"), device});
    headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    const QUrl url = _u(path);
    const QByteArray body = json::dump(record);
    // The lambda owns copies of the address, headers and body, so sending does not depend on this
    // frame's locals. The limit is read at each call, so a changed one holds from the next record
    // on.
    auto sending = withinLimit(limits().recordAction, url, [url, headers, body] { return HttpClient::send("POST", url, headers, body); });
    const HttpResponse response = co_await std::move(sending);
    (void)_body(response.status, response.body);
}

ExpressApi::Limits &ExpressApi::limits()
{
    static Limits all;
    return all;
}

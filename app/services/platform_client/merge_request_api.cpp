/*
 * Reads, opens, decides and comments on a project's merge requests. The paths grow from one shared
 * prefix: the bare prefix serves the overview and opening, a number selects one request, and a
 * further segment names the action on it. Texts written by the user go into the JSON body, not
 * into the address.
 */
#include "services/platform_client/merge_request_api.h"

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"


namespace {

QString requestsPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/merge-requests"); }

} // namespace

QCoro::Task<Json> MergeRequestApi::mergeInfo(QString project)
{
    const QString path = requestsPath(project);
    Json reply = co_await EndpointForms::_get(path);
    // A reply that isn't an object fails here, when the task is awaited, so callers can read
    // fields without checking the type again.
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> MergeRequestApi::mergeRequest(QString project, int number)
{
    const QString path = requestsPath(project) + QLatin1Char('/') + QString::number(number);
    Json reply = co_await EndpointForms::_get(path);
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> MergeRequestApi::openMergeRequest(QString project, QString sourceBranch, QString title)
{
    Json body = Json::object();
    body["source_branch"] = json::str(sourceBranch);
    body["title"] = json::str(title);
    const QString path = requestsPath(project);
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> MergeRequestApi::decideMergeRequest(QString project, int number, QString decision, QString comment)
{
    Json body = Json::object();
    body["comment"] = json::str(comment);
    // The decision is the last path segment, so it selects the endpoint and only the comment is in
    // the body. For request 12 the path ends in "/merge-requests/12/" and the decision.
    const QString path = requestsPath(project) + QLatin1Char('/') + QString::number(number) + QLatin1Char('/') + EndpointForms::_seg(decision);
    return _postMap(path, std::move(body));
}

QCoro::Task<Json> MergeRequestApi::commentMergeRequest(QString project, int number, QString text)
{
    Json body = Json::object();
    body["body"] = json::str(text);
    const QString path = requestsPath(project) + QLatin1Char('/') + QString::number(number) + QStringLiteral("/comments");
    return _post(path, std::move(body));
}

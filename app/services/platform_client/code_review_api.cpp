#include "services/platform_client/code_review_api.h"

#include "core/json.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/endpoint_forms.h"


namespace {

QString reviewPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/code-review"); }

bool hasElements(const Json &value) { return (value.is_array() || value.is_object()) && !value.empty(); }

} // namespace

QCoro::Task<Json> CodeReviewApi::codeDocsTask(QString project)
{
    return _getMap(EndpointForms::_project(project) + QStringLiteral("/code-docs/task"));
}

QCoro::Task<Json> CodeReviewApi::saveCodeDocs(QString project, Json docs, Json questions, Json origin,
                                              Json components, Json tokens)
{
    Json body = Json::object();
    body["docs"] = std::move(docs);
    body["questions"] = std::move(questions);
    body["origin"] = std::move(origin);
    if (hasElements(components))
        body["components"] = std::move(components);
    if (hasElements(tokens))
        body["tokens"] = std::move(tokens);
    return _postMap(EndpointForms::_project(project) + QStringLiteral("/code-docs"), std::move(body));
}

QCoro::Task<Json> CodeReviewApi::codeReviewPolicy(QString project)
{
    const QString path = reviewPath(project);
    try {
        Json reply = co_await EndpointForms::_getMap(path);
        co_return reply;
    } catch (const ApiError &error) {
        if (error.status != 404)
            throw;
    }
    co_return Json{{"mode", "off"}, {"legacy", true}};
}

QCoro::Task<Json> CodeReviewApi::setCodeReviewMode(QString project, QString mode)
{
    Json body = Json::object();
    body["mode"] = json::str(mode);
    return _post(reviewPath(project), std::move(body));
}

QCoro::Task<Json> CodeReviewApi::latestCodeReview(QString project, QString target, QString subject)
{
    const QString path = reviewPath(project) + QStringLiteral("/latest?target=") + EndpointForms::_q(target)
        + QStringLiteral("&subject=") + EndpointForms::_q(subject);
    return _getMap(path);
}

QCoro::Task<Json> CodeReviewApi::startCodeReview(QString project, QString target, QString subject, QString ref,
                                                 QString commit)
{
    Json body = Json::object();
    body["target"] = json::str(target);
    body["subject"] = json::str(subject);
    body["ref"] = json::str(ref);
    body["commit"] = json::str(commit);
    const QString path = reviewPath(project) + QStringLiteral("/runs");
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> CodeReviewApi::finishCodeReview(QString project, QString run, Json result)
{
    const QString path = reviewPath(project) + QStringLiteral("/runs/") + EndpointForms::_seg(run) + QStringLiteral("/result");
    Json reply = co_await EndpointForms::_post(path, std::move(result));
    co_return json::requireObject(reply, "reply");
}

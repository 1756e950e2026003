/*
 * Builds every path from the project's "/repo" root and sends it through the request helpers of
 * EndpointForms. Most methods are plain functions that return the helper's task; those that must
 * look into the reply are coroutines that await it first. The reply mostly goes back as a JSON
 * object, while `publishDocs` and `expressBuildBranch` reduce it to one value and decide what a
 * missing field means. `expressBuildBranch` is also the one that sorts failures and bounds its
 * wait, with the time taken from `limits()`.
 */
#include "services/platform_client/repo_api.h"

#include "core/json.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/endpoint_forms.h"
#include "services/platform_client/network_exception.h"
#include "services/platform_client/time_limit.h"

#include <cmath>


namespace {

QString repoPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/repo"); }

} // namespace

QCoro::Task<Json> RepoApi::repo(QString project)
{
    const QString path = repoPath(project);
    Json reply = co_await EndpointForms::_getOnce(path);
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<void> RepoApi::createRepo(QString project)
{
    const QString path = repoPath(project);
    (void)co_await EndpointForms::_post(path, Json::object());
}

QCoro::Task<Json> RepoApi::repoConnect(QString project)
{
    const QString path = repoPath(project) + QStringLiteral("/connect");
    Json reply = co_await EndpointForms::_getOnce(path);
    co_return EndpointForms::_asMap(reply);
}

QCoro::Task<Json> RepoApi::repoFlow(QString project)
{
    // Unlike `repo` and `repoConnect`, this goes through `_get` and then insists on an object.
    const QString path = repoPath(project) + QStringLiteral("/flow");
    Json reply = co_await EndpointForms::_get(path);
    co_return json::requireObject(reply, "reply");
}

QCoro::Task<Json> RepoApi::repoBranches(QString project)
{
    return _getMap(repoPath(project) + QStringLiteral("/branches"));
}

// The page size is fixed at 30, so successive pages are asked for with `skip` 0, 30, 60. `skip`
// counts commits, not pages.
QCoro::Task<Json> RepoApi::repoCommits(QString project, QString ref, int skip)
{
    return _getMap(repoPath(project) + QStringLiteral("/commits?ref=") + _q(ref) + QStringLiteral("&limit=30&skip=")
                   + QString::number(skip));
}

QCoro::Task<Json> RepoApi::repoCommit(QString project, QString sha)
{
    return _getMap(repoPath(project) + QStringLiteral("/commits/") + _seg(sha));
}

QCoro::Task<QList<Json>> RepoApi::repoPushes(QString project)
{
    return _getItems(repoPath(project) + QStringLiteral("/pushes"));
}

QCoro::Task<Json> RepoApi::repoPush(QString project, QString push)
{
    return _getMap(repoPath(project) + QStringLiteral("/pushes/") + _seg(push));
}

QCoro::Task<Json> RepoApi::repoDiff(QString project, QString base, QString head, QString path, QString oldPath)
{
    QString url = repoPath(project) + QStringLiteral("/diff?base=") + _q(base) + QStringLiteral("&head=") + _q(head)
        + QStringLiteral("&path=") + _q(path);
    // The old path is sent only when there is one; with an empty `oldPath` the query has no
    // "old_path" parameter at all, rather than an empty one.
    if (!oldPath.isEmpty())
        url += QStringLiteral("&old_path=") + _q(oldPath);
    return _getMap(url);
}

QCoro::Task<Json> RepoApi::importRepo(QString project, QString url, QString username, QString token)
{
    // The user name and token travel in the request body and stay out of the URL.
    Json body = Json::object();
    body["url"] = json::str(url);
    body["username"] = json::str(username);
    body["token"] = json::str(token);
    return _postMap(repoPath(project) + QStringLiteral("/import"), std::move(body), Silence::None);
}

QCoro::Task<Json> RepoApi::moveToGitea(QString project)
{
    return _postMap(repoPath(project) + QStringLiteral("/move-to-gitea"), Json::object(), Silence::None);
}

QCoro::Task<Json> RepoApi::promoteToDev(QString project)
{
    return _postMap(repoPath(project) + QStringLiteral("/promote"));
}

QCoro::Task<qint64> RepoApi::publishDocs(QString project)
{
    const QString path = repoPath(project) + QStringLiteral("/publish-docs");
    auto posting = EndpointForms::_postMap(path);
    const Json object = co_await std::move(posting);
    const Json *files = json::field(object, "files");
    // A missing or null count means that nothing was published, while a count of another type,
    // such as the string "3", is an error.
    if (!files || files->is_null())
        co_return 0;
    if (!files->is_number())
        throw JsonTypeError(QStringLiteral("files"));
    // A fractional number is cut toward zero, so 3.9 gives 3; an integer is read directly, without
    // the loss of precision that a double has above 2^53.
    co_return files->is_number_float() ? qint64(std::trunc(files->get<double>())) : files->get<qint64>();
}

QCoro::Task<std::optional<QString>> RepoApi::expressBuildBranch(QString project)
{
    const QString path = repoPath(project) + QStringLiteral("/build-access");
    Json reply;
    bool noAccess = false;
    try {
        // The request is passed as a function, not as a started task, and the lambda holds its own
        // copy of the path. The limit is read on each call, so a changed value applies from the
        // next one.
        auto posting = withinLimit(limits().buildBranch, _u(path), [path] { return _post(path, Json::object()); });
        reply = co_await std::move(posting);
    } catch (const ApiError &error) {
        // A platform without build access for express builds: go on without a branch.
        noAccess = error.status == 404
            && (error.code == QLatin1String("PLATFORM_BEHIND") || error.message == QLatin1String("Not Found"));
        // Any other API error reaches the caller, including a 404 that carries neither mark: only
        // the two marked forms mean that the platform lacks this call.
        if (!noAccess)
            throw;
    } catch (const NetworkException &failure) {
        // A TLS failure keeps its own type, so the caller can tell it from the 503 that the other
        // network failures become.
        if (failure.kind() == NetworkException::Kind::Tls)
            throw;
        throw ApiError(503, QStringLiteral("Не удалось проверить Git. Проверьте соединение и повторите запуск."));
    }
    if (noAccess)
        co_return std::nullopt;
    const Json &object = json::requireObject(reply, "reply");
    const Json *branch = json::field(object, "branch");
    // A reply without a usable branch name counts as no access, not as an error: null, a number or
    // a missing field all give an empty result.
    if (!branch || !branch->is_string())
        co_return std::nullopt;
    co_return json::toQString(*branch);
}

// One set of limits for the whole process, handed out by reference so that an assignment through
// it changes what later calls read.
RepoApi::Limits &RepoApi::limits()
{
    static Limits all;
    return all;
}

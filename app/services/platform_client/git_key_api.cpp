/*
 * Gets the git key by POST to one endpoint and returns the "token" text of its reply. The body
 * alone picks the action: one naming this computer's device issues a key, an empty object rotates
 * it.
 */
#include "services/platform_client/git_key_api.h"

#include "core/app_settings.h"
#include "core/json.h"

namespace {

QCoro::Task<QString> postForToken(Json body)
{
    const QString path = QStringLiteral("/api/git/token");
    Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return json::text(reply, "token");
}

} // namespace

QCoro::Task<QString> GitKeyApi::issueGitToken()
{
    Json body = Json::object();
    body["device"] = json::str(AppSettings::instance()->deviceId());
    QString token = co_await postForToken(std::move(body));
    co_return token;
}

QCoro::Task<QString> GitKeyApi::rotateGitKey()
{
    QString token = co_await postForToken(Json::object());
    co_return token;
}

#include "services/platform_client/chat_api.h"

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

namespace {

QString chatPath(const QString &project) { return EndpointForms::_project(project) + QStringLiteral("/chat"); }

} // namespace

QCoro::Task<QList<Json>> ChatApi::chatChannels(QString project)
{
    const QString path = chatPath(project) + QStringLiteral("/channels");
    const Json reply = co_await EndpointForms::_getOnce(path);
    co_return EndpointForms::_itemsOf(json::requireObject(reply, "reply"));
}

QCoro::Task<QString> ChatApi::createChatChannel(QString project, QString kind, QStringList memberIds, QString title)
{
    Json body = Json::object();
    body["kind"] = json::str(kind);
    body["member_ids"] = _strings(memberIds);
    body["title"] = json::str(title);
    const QString path = chatPath(project) + QStringLiteral("/channels");
    const Json reply = co_await EndpointForms::_post(path, std::move(body));
    co_return json::text(reply, "id");
}

QCoro::Task<QList<Json>> ChatApi::chat(QString project, QString channel)
{
    const QString path = chatPath(project) + QStringLiteral("?channel=") + EndpointForms::_q(channel);
    const Json reply = co_await EndpointForms::_getOnce(path);
    co_return EndpointForms::_itemsOf(json::requireObject(reply, "reply"));
}

QCoro::Task<Json> ChatApi::sendChat(QString project, QString text, QString channel)
{
    Json body = Json::object();
    body["channel"] = json::str(channel);
    body["body"] = json::str(text);
    return _post(chatPath(project), std::move(body));
}

QCoro::Task<QList<Json>> ChatApi::chatCommands(QString project)
{
    return _getItems(chatPath(project) + QStringLiteral("/commands"));
}

QCoro::Task<void> ChatApi::downloadChatFile(QString project, QString fileId, QString file)
{
    const QString path = chatPath(project) + QStringLiteral("/file/") + EndpointForms::_seg(fileId);
    co_await _downloadFile(path, file);
}

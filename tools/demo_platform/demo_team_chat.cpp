/*
 * Serves the chat of each project from a copy of one template, made when the project is first
 * asked for. Sending a message or creating a channel changes that copy in memory, and keep then
 * stores the chats of all projects as one section. The restored chats and the id counter have to
 * be in place before install registers the handlers, which is why the constructor calls it last.
 */
#include "demo_team_chat.h"

#include "demo_store.h"
#include "fake_platform.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace {

QString projectIdOf(const FakeRequest &request)
{
    // "/api/projects/<id>/chat..."
    return request.path.section(QLatin1Char('/'), 3, 3);
}

std::string now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

} // namespace

DemoTeamChat::DemoTeamChat(FakePlatform &server, DemoStore &store, Json account, QObject *parent)
    : QObject(parent), server_(server), store_(store), account_(std::move(account))
{
    QFile file(QStringLiteral(":/demo/demo_team_chat.json"));
    // A resource that cannot be read gives an empty object, so a new chat then begins with no
    // channels, messages, commands or files.
    template_ = file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json::object()) : Json::object();
    if (const Json kept = store_.section("team_chat"); kept.is_object())
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            // Project ids and the counter "next" are keys of the same object, so no project may
            // have the id "next". The counter never goes below its initial 100, even if a smaller
            // number was stored.
            if (it.key() != "next")
                chats_.insert(QString::fromStdString(it.key()), it.value());
            else if (it->is_number_integer())
                next_ = std::max(next_, it->get<int>());
        }
    install();
}

// Does the saving for both changing handlers. Chats that were only read are written too, since
// chatOf has already put them in the table.
void DemoTeamChat::keep()
{
    Json kept = Json::object();
    for (auto it = chats_.cbegin(); it != chats_.cend(); ++it)
        kept[it.key().toStdString()] = it.value();
    kept["next"] = next_;
    store_.put("team_chat", std::move(kept));
}

// The reference points into the hash, and inserting another project may invalidate it, so it must
// be used within the request and not stored.
Json &DemoTeamChat::chatOf(const FakeRequest &request)
{
    const QString project = projectIdOf(request);
    if (!chats_.contains(project))
        chats_.insert(project, template_);
    return chats_[project];
}

void DemoTeamChat::install()
{
    server_.handle("GET", "/api/projects/*/chat", [this](const FakeRequest &request) {
        const std::string channel = request.query().queryItemValue(QStringLiteral("channel")).toStdString();
        // Held in a local because the pointer below points into it. An unknown channel gets an
        // empty list with status 200.
        const Json messages = json::object(chatOf(request), "messages");
        const Json *items = json::field(messages, channel.c_str());
        return FakeReply::json(200, Json{{"items", items && items->is_array() ? *items : Json::array()}});
    });
    server_.handle("POST", "/api/projects/*/chat", [this](const FakeRequest &request) { return send(request); });
    server_.handle("GET", "/api/projects/*/chat/channels", [this](const FakeRequest &request) {
        return FakeReply::json(200, Json{{"items", json::array(chatOf(request), "channels")}});
    });
    server_.handle("POST", "/api/projects/*/chat/channels", [this](const FakeRequest &request) { return createChannel(request); });
    server_.handle("GET", "/api/projects/*/chat/commands", [this](const FakeRequest &request) {
        return FakeReply::json(200, Json{{"items", json::array(chatOf(request), "commands")}});
    });
    server_.handle("GET", "/api/projects/*/chat/file/*", [this](const FakeRequest &request) { return file(request); });
}

// Fills in the id and the time, so callers give only the author and the text. It does not save;
// the caller calls keep when it has posted everything.
void DemoTeamChat::post(const QString &project, Json &chat, const QString &channel, Json message)
{
    message["id"] = "m-" + std::to_string(next_++);
    message["created_at"] = now();
    // Indexing creates a missing channel entry as null, and push_back turns null into an array, so
    // the first message needs no preparation.
    chat["messages"][channel.toStdString()].push_back(message);
    // The stored message is already filed under its channel, but a listener on the project's
    // socket needs the channel in the message, so only the copy sent gets it.
    Json payload = message;
    payload["channel"] = channel.toStdString();
    server_.wsPushToRoom(QStringLiteral("project:") + project, Json{{"type", "chat.message"}, {"payload", payload}});
}

FakeReply DemoTeamChat::send(const FakeRequest &request)
{
    const Json body = request.json();
    const QString channel = json::string(body, "channel");
    const QString text = json::string(body, "body").trimmed();
    // The text was trimmed, so a message of spaces is refused too, before any chat is created or
    // changed.
    if (channel.isEmpty() || text.isEmpty())
        return FakeReply::json(422, Json{{"detail", "Пустое сообщение"}});
    Json &chat = chatOf(request);
    const QString project = projectIdOf(request);
    post(project, chat, channel,
         Json{{"author_id", account_.value("id", "")}, {"author", account_.value("full_name", "")}, {"is_agent", false},
              {"body", text.toStdString()}});
    // In "dev-agent", "/build web" is answered with the command name "/build", the part before the
    // first space, while text without a slash gets no answer. In other channels the colleague
    // replies to everything.
    if (channel == QLatin1String("dev-agent") && text.startsWith(QLatin1Char('/')))
        post(project, chat, channel,
             Json{{"author_id", ""}, {"author", ""}, {"is_agent", true},
                  {"body", "Команда " + text.section(QLatin1Char(' '), 0, 0).toStdString() + " принята — отвечу здесь, когда закончу."}});
    else if (channel != QLatin1String("dev-agent"))
        // A colleague reads along and answers: the demo's team chat message from someone else.
        post(project, chat, channel,
             Json{{"author_id", "u-2"}, {"author", "Игорь Петров"}, {"is_agent", false}, {"body", "Принял, посмотрю сегодня."}});
    // Saved once, after both the message and its answer are in.
    keep();
    return FakeReply::json(201, Json{{"ok", true}});
}

FakeReply DemoTeamChat::createChannel(const FakeRequest &request)
{
    const Json body = request.json();
    // The account is the first member even if the request names nobody; ids that are not strings
    // are skipped.
    Json members = Json::array({Json{{"id", account_.value("id", "")}}});
    for (const Json &id : json::array(body, "member_ids"))
        if (id.is_string())
            members.push_back(Json{{"id", id}});
    // Channels and messages draw on one counter: after "m-100" the next channel is "ch-101". It is
    // saved with the chats, so numbers are not given out again after a restart.
    const std::string id = "ch-" + std::to_string(next_++);
    Json &chat = chatOf(request);
    chat["channels"].push_back(Json{{"id", id}, {"kind", body.value("kind", "group")}, {"title", body.value("title", "")}, {"members", members}});
    chat["messages"][id] = Json::array();
    keep();
    return FakeReply::json(201, Json{{"id", id}});
}

// The last path segment is the key in the chat's "files", whose values are the file contents as
// strings; a missing or non-string entry gives a 404.
FakeReply DemoTeamChat::file(const FakeRequest &request)
{
    const std::string id = request.path.section(QLatin1Char('/'), -1).toStdString();
    const Json files = json::object(chatOf(request), "files");
    const Json *text = json::field(files, id.c_str());
    if (!text || !text->is_string())
        return FakeReply::json(404, Json{{"detail", "Файл не найден"}});
    return FakeReply(200, QByteArray::fromStdString(text->get<std::string>()), {{"Content-Type", "application/octet-stream"}});
}

/*
 * Ties chats to a build's version by kind and title alone. Lookup reads whatever the project's
 * service holds, while chat() loads the store first, so that it makes a new chat only when the
 * loaded list has none.
 */
#include "services/express/express_build_chats.h"

#include "services/coding_chats/coding_service.h"
#include "services/express/express_build.h"

#include <QPointer>

QString ExpressBuildChats::title() const { return QStringLiteral("Сборка v") + QString::number(_build.version()); }

QList<ChatPtr> ExpressBuildChats::versionChats() const
{
    QList<ChatPtr> chats;
    const CodingService *service = CodingRegistry::find(_build.project().id);
    if (!service)
        return chats;
    const QString name = title();
    // For version 1 both "Сборка v1" and "Сборка v1 · 2" match. "Сборка v10" does not, because the
    // separator must follow the name.
    for (const ChatPtr &chat : service->store().chats())
        if (chat->kind == QLatin1String("express") && (chat->title == name || chat->title.startsWith(name + QStringLiteral(" · "))))
            chats << chat;
    return chats;
}

QCoro::Task<ChatPtr> ExpressBuildChats::chat()
{
    const QPointer<ExpressBuild> self(&_build);
    const QPointer<CodingService> service(&_build.coding());
    auto loading = service->load();
    co_await std::move(loading);
    if (!self || !service)
        co_return ChatPtr();
    const QList<ChatPtr> chats = versionChats();
    if (!chats.isEmpty())
        co_return chats.first();
    auto making = service->newChat({}, QStringLiteral("express"), title());
    ChatPtr made = co_await std::move(making);
    co_return made;
}

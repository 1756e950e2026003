// The chat list of the coding screen: the tiles of the main service and its lanes, and opening,
// making and deleting a chat.
#include "ui/coding_chats/coding_screen_state_chats.h"

#include "ui/coding_chats/coding_screen_state.h"

#include <QRegularExpression>

namespace {

// Matches a build number at the start of a title and captures its digits: "Сборка v12 · API" gives
// "12". The pattern is compiled once, and grouping and title shortening share it, so they agree on
// what a build title is.
const QRegularExpression &buildPrefix()
{
    static const QRegularExpression pattern(QStringLiteral("^Сборка v(\\d+)"));
    return pattern;
}

} // namespace

QString CodingChatTile::title() const
{
    if (!chat)
        return {};
    if (!nested)
        return chat->title;
    // The lane's name alone: the build is the tile above it.
    QString title = chat->title;
    // For "Сборка v12 · API" the match is 10 characters long; cutting it and then the
    // three-character separator leaves "API". A title that doesn't match stays whole.
    const QRegularExpressionMatch match = buildPrefix().match(title);
    if (match.hasMatch()) {
        title = title.mid(match.capturedLength());
        if (title.startsWith(QStringLiteral(" · ")))
            title = title.mid(3);
    }
    return title;
}

QString CodingChatTile::subtitle() const
{
    if (!nested || !service)
        return role;
    // Checked first, so a helper that has hit a limit shows the limit even if it is also asking
    // something.
    if (!service->usageLimits().limitNote().isEmpty())
        return QStringLiteral("помощник · лимит ") + service->usageLimits().limitAgent();
    if (service->permissions().permission() || service->permissions().pendingQuestions())
        return QStringLiteral("помощник · спрашивает");
    return QStringLiteral("помощник");
}

std::optional<QString> CodingScreenChats::buildVersion(const QString &title)
{
    const QRegularExpressionMatch match = buildPrefix().match(title);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Works in two passes: lane chats are grouped by build version, then the main chats are listed
// with each group under the first express chat of its version. Main chats "v3" and "notes" with
// lane chats A and B of v3 give v3, A, B, notes.
QList<CodingChatTile> CodingScreenChats::tiles() const
{
    struct Group {
        QString version;
        QList<CodingChatTile> tiles;
        bool placed = false;
    };
    QList<Group> groups;
    const auto groupOf = [&groups](const QString &version) -> Group * {
        for (Group &group : groups)
            if (group.version == version)
                return &group;
        return nullptr;
    };
    for (CodingService *lane : CodingRegistry::lanesOf(_state.host().project.id))
        for (const ChatPtr &chat : lane->store().chats()) {
            const std::optional<QString> version = buildVersion(chat->title);
            // A lane chat without a build number in its title gets no tile.
            if (!version)
                continue;
            Group *group = groupOf(*version);
            if (!group) {
                groups.append(Group{*version, {}, false});
                // Taken after the append, which may move the list's elements. For the same reason
                // no group pointer is kept from one chat to the next.
                group = &groups.last();
            }
            group->tiles.append(CodingChatTile{lane, chat, true, {}});
        }

    QList<CodingChatTile> out;
    CodingService &mainService = _state.main();
    for (const ChatPtr &chat : mainService.store().chats()) {
        const std::optional<QString> version = buildVersion(chat->title);
        Group *group = version && chat->kind == QStringLiteral("express") ? groupOf(*version) : nullptr;
        out.append(CodingChatTile{&mainService, chat, false, group ? QStringLiteral("главный агент") : QString()});
        // A second express chat of the same version is still labelled as the main agent, but the
        // lanes are not listed again.
        if (group && !group->placed) {
            out += group->tiles;
            group->placed = true;
        }
    }
    // Groups whose build has no express chat in the main service come last, so their chats can
    // still be opened.
    for (const Group &group : std::as_const(groups))
        if (!group.placed)
            out += group.tiles;
    return out;
}

bool CodingScreenChats::tileSelected(const CodingChatTile &tile) const
{
    // The service is compared as well, so an equal chat id in another lane does not count as
    // selected.
    return tile.service == &_state.svc() && tile.chat && tile.service->store().current() && tile.service->store().current()->id == tile.chat->id;
}

QCoro::Task<void> CodingScreenChats::newChat()
{
    const QPointer<CodingScreenState> self(&_state);
    const QPointer<CodingService> service = &_state.main();
    auto making = service->newChat();
    const ChatPtr chat = co_await std::move(making);
    // The state or the service may have gone during the wait, and a null chat leaves nothing to
    // open.
    if (!self || !service || !chat)
        co_return;
    // Back to the main service, with the new chat selected.
    auto opening = service->openChat(QString(), chat->id);
    co_await std::move(opening);
    if (self)
        _state.notifyChanged();
}

QCoro::Task<void> CodingScreenChats::openTile(QString lane, QString chatId)
{
    const QPointer<CodingScreenState> self(&_state);
    auto opening = _state.main().openChat(lane, chatId);
    co_await std::move(opening);
    if (self)
        _state.notifyChanged();
}

QCoro::Task<void> CodingScreenChats::deleteChat(QString lane, QString chatId)
{
    const QPointer<CodingScreenState> self(&_state);
    // An empty lane means the main service. The chat has to be deleted through the service that
    // holds it, which need not be the one shown.
    CodingService &service = lane.isEmpty() ? _state.main() : CodingRegistry::forLane(_state.host().project, lane);
    auto deleting = service.deleteChat(chatId);
    co_await std::move(deleting);
    if (self)
        _state.notifyChanged();
}

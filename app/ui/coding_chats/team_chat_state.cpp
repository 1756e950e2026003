/*
 * Keeps the chat's data and runs its requests as coroutines, telling the view through change
 * notices and two signals. A coroutine may resume after the object is gone or the channel has
 * changed, so each one that touches members after an await checks a QPointer first, and load()
 * also checks that its reply is still wanted. Failures take three ways: a load stores its text, a
 * send, creation or download emits it, and contacts and commands just log it.
 */
#include "ui/coding_chats/team_chat_state.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/error_info.h"

#include <QPointer>

TeamChatState::TeamChatState(Project project, QObject *parent) : Notifier(parent), _project(std::move(project)) {}

void TeamChatState::start()
{
    if (_started)
        return;
    _started = true;
    runDetached(load(), "team chat messages");
    runDetached(loadContacts(), "team chat contacts");
}

// Without settings the id is empty.
QString TeamChatState::userId() const
{
    const AppSettings *settings = AppSettings::instance();
    return settings ? settings->userId() : QString();
}

QList<ChatChannel> TeamChatState::groups() const
{
    QList<ChatChannel> found;
    for (const ChatChannel &channel : _channels)
        if (channel.kind == QLatin1String("group"))
            found << channel;
    return found;
}

QList<ChatCommand> TeamChatState::suggestions() const { return teamchat::suggestions(_commands, _channel, _input); }

// False as well while no direct channel with the member is known, before the contacts are loaded
// for example.
bool TeamChatState::showsMember(const ChatMember &member) const
{
    const std::optional<ChatChannel> direct = teamchat::dmChannelOf(_channels, member.id);
    return direct && direct->id == _channel;
}

void TeamChatState::fail(std::exception_ptr failure)
{
    QString text = ErrorSubject::fromException(std::move(failure)).text;
    Q_EMIT failed(text.isEmpty() ? QStringLiteral("Не получилось") : text);
}

// For text the user did not type: the extra signal makes the editor take it over. setInput()
// leaves that signal out because its text comes from the editor.
void TeamChatState::replaceInput(const QString &text)
{
    _input = text;
    Q_EMIT inputReplaced(text);
    notifyChanged();
}

QCoro::Task<void> TeamChatState::load()
{
    QPointer<TeamChatState> self(this);
    // Each load takes a number. If load 4 is waiting when select() starts load 5, the reply to 4
    // finds _loads at 5 and is dropped, even if it arrives last.
    const int load = ++_loads;
    const QString channel = _channel;
    QList<Json> items;
    QString failure;
    try {
        auto loading = TrelkApi::chat(_project.id, channel);
        items = co_await std::move(loading);
    } catch (...) {
        failure = ErrorSubject::fromException(std::current_exception()).text;
        if (failure.isEmpty())
            failure = QStringLiteral("Сообщения не загрузились");
    }
    // The pointer is tested first, since the other two conditions read members of the object.
    if (!self || load != _loads || channel != _channel)
        co_return;
    if (failure.isEmpty()) {
        // A message can be megabytes, and its text is converted on a worker thread.
        QList<ChatMessage> messages;
        // The worker works through references to locals of this coroutine, which stay alive while
        // it is suspended on the await below.
        auto converting = onWorker([&messages, &items] {
            for (const Json &item : std::as_const(items))
                messages << ChatMessage::fromJson(item);
        });
        co_await std::move(converting);
        // The conversion was another suspension, so the object and the channel may have changed
        // again.
        if (!self || load != _loads || channel != _channel)
            co_return;
        _messages = std::move(messages);
    }
    // A success clears an earlier error; a failure leaves the messages already held in place.
    _error = failure;
    notifyChanged();
}

void TeamChatState::select(QString id, QString title)
{
    _channel = std::move(id);
    _title = std::move(title);
    // Emptied at once, so the old channel's messages do not stand under the new title while the
    // load runs.
    _messages.clear();
    notifyChanged();
    runDetached(load(), "team chat messages");
    // The commands are fetched on the first visit to the agent's channel. If that failed, the list
    // is still empty and the next visit asks again.
    if (_channel == teamchat::devAgent && _commands.isEmpty())
        runDetached(loadCommands(), "team chat commands");
}

void TeamChatState::setInput(const QString &text)
{
    if (text == _input)
        return;
    _input = text;
    notifyChanged();
}

void TeamChatState::pick(const ChatCommand &command) { replaceInput(teamchat::picked(command)); }

QCoro::Task<void> TeamChatState::send()
{
    const QString text = _input.trimmed();
    if (text.isEmpty() || _sending)
        co_return;
    QPointer<TeamChatState> self(this);
    // Set before the first suspension, so a second Enter during the request returns at the check
    // above.
    _sending = true;
    notifyChanged();
    bool sent = false;
    try {
        auto sending = TrelkApi::sendChat(_project.id, text, _channel);
        const Json reply = co_await std::move(sending);
        Q_UNUSED(reply);
        // The flag carries the outcome out of the try block, because a co_await is not allowed
        // inside a catch handler.
        sent = true;
    } catch (...) {
        if (self)
            fail(std::current_exception());
    }
    if (!self)
        co_return;
    // After a failure the input keeps its text, so the user can send it again.
    if (sent) {
        replaceInput(QString());
        auto loading = load();
        // _sending stays set until the list is reloaded. A failed request does not leave it stuck,
        // as load() turns that into an error text.
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    _sending = false;
    notifyChanged();
}

QCoro::Task<void> TeamChatState::loadContacts()
{
    QPointer<TeamChatState> self(this);
    try {
        auto asking = TrelkApi::members(_project.id);
        const QList<Json> members = co_await std::move(asking);
        auto listing = TrelkApi::chatChannels(_project.id);
        const QList<Json> channels = co_await std::move(listing);
        // Both replies are in before a member is touched, so if either request fails the old
        // contacts and channels stay together.
        if (!self)
            co_return;
        QList<ChatMember> all;
        for (const Json &member : members)
            all << ChatMember::fromJson(member);
        _members = teamchat::contacts(all, userId());
        _channels.clear();
        for (const Json &channel : channels)
            _channels << ChatChannel::fromJson(channel);
        notifyChanged();
    } catch (...) {
        logSwallowed("team chat contacts");
    }
}

QCoro::Task<void> TeamChatState::loadCommands()
{
    QPointer<TeamChatState> self(this);
    try {
        auto asking = TrelkApi::chatCommands(_project.id);
        const QList<Json> items = co_await std::move(asking);
        if (!self)
            co_return;
        _commands.clear();
        for (const Json &item : items)
            _commands << ChatCommand::fromJson(item);
        notifyChanged();
    } catch (...) {
        logSwallowed("team chat commands");
    }
}

QCoro::Task<void> TeamChatState::openMember(ChatMember member)
{
    if (const std::optional<ChatChannel> direct = teamchat::dmChannelOf(_channels, member.id)) {
        select(direct->id, member.name());
        co_return;
    }
    auto opening = openDm(std::move(member));
    co_await std::move(opening);
}

// Asks for a new channel without looking for an existing one, which openMember() does first. The
// channel is sent without a title and shown under the member's name.
QCoro::Task<void> TeamChatState::openDm(ChatMember member)
{
    auto creating = _createChannel(QStringLiteral("dm"), {member.id}, QString(), member.name());
    co_await std::move(creating);
}

QCoro::Task<void> TeamChatState::createGroup(QString name, QStringList memberIds)
{
    const QString title = name.trimmed();
    if (title.isEmpty() || memberIds.isEmpty())
        co_return;
    auto creating = _createChannel(QStringLiteral("group"), memberIds, title, title);
    co_await std::move(creating);
}

QCoro::Task<void> TeamChatState::_createChannel(QString kind, QStringList memberIds, QString title, QString shown)
{
    QPointer<TeamChatState> self(this);
    QString id;
    try {
        auto creating = TrelkApi::createChatChannel(_project.id, kind, memberIds, title);
        id = co_await std::move(creating);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return;
    }
    if (!self || id.isEmpty())
        co_return;
    // The reload comes before select(), so the new channel is already among the contacts and can
    // be marked there. If the reload fails it is logged, and the channel is still shown.
    auto reloading = loadContacts();
    co_await std::move(reloading);
    if (self)
        select(id, shown);
}

QCoro::Task<std::optional<QString>> TeamChatState::download(ChatMessage message)
{
    QPointer<TeamChatState> self(this);
    const QString file = teamchat::attachmentPath(message.fileName);
    try {
        auto fetching = TrelkApi::downloadChatFile(_project.id, message.id, file);
        co_await std::move(fetching);
    } catch (...) {
        if (self)
            fail(std::current_exception());
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    co_return file;
}

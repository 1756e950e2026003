/*
 * Reads team chat records from JSON and supplies the small decisions the chat view needs: whom to
 * list, which direct channel to open, which slash commands to suggest and how to show times and
 * attachment paths. The helpers keep no state beyond constant tables and patterns, and suggestions
 * and picked work as a pair.
 */
#include "services/coding_chats/team_chat.h"

#include "core/dates.h"
#include "core/file_name.h"
#include "core/json.h"

#include <QDir>
#include <QRegularExpression>

ChatMessage ChatMessage::fromJson(const Json &json)
{
    ChatMessage message;
    message.id = json::text(json, "id");
    message.authorId = json::text(json, "author_id");
    message.author = json::text(json, "author");
    message.isAgent = json::boolean(json, "is_agent");
    message.body = json::text(json, "body");
    message.fileName = json::text(json, "file_name");
    message.questionId = json::text(json, "question_id");
    message.createdAt = json::dateField(json, "created_at");
    return message;
}

ChatChannel ChatChannel::fromJson(const Json &json)
{
    ChatChannel channel;
    channel.id = json::text(json, "id");
    channel.kind = json::text(json, "kind");
    channel.title = json::text(json, "title");
    // Only the members' ids are kept; entries that are not objects are skipped.
    for (const Json &member : json::array(json, "members"))
        if (member.is_object())
            channel.memberIds << json::text(member, "id");
    return channel;
}

ChatMember ChatMember::fromJson(const Json &json)
{
    // Filled by position, so the order here must follow the order in which the struct declares its
    // fields.
    return {json::text(json, "id"), json::text(json, "func"), json::text(json, "full_name"), json::text(json, "email")};
}

// A full name made only of blanks counts as missing, and the email is shown instead.
QString ChatMember::name() const
{
    const QString trimmed = fullName.trimmed();
    return trimmed.isEmpty() ? email : trimmed;
}

// An unknown code gives an empty label, so a new function needs a row in this table.
QString ChatMember::funcLabel() const
{
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("ba"), QStringLiteral("бизнес-аналитик")},   {QStringLiteral("developer"), QStringLiteral("разработчик")},
        {QStringLiteral("admin"), QStringLiteral("администратор")}, {QStringLiteral("assistant"), QStringLiteral("ассистент")},
        {QStringLiteral("finance"), QStringLiteral("финдиректор")},
    };
    for (const auto &[code, label] : labels)
        if (code == func)
            return label;
    return {};
}

ChatCommand ChatCommand::fromJson(const Json &json)
{
    ChatCommand command{json::text(json, "command"), json::text(json, "args"), json::text(json, "description"), {}};
    // Null aliases are dropped, since an empty text would match whatever the user types.
    for (const Json &alias : json::array(json, "aliases"))
        if (!alias.is_null())
            command.aliases << json::textForm(alias);
    return command;
}

namespace teamchat {

// Leaves out clients and the user's own entry, keeping the order of the rest.
QList<ChatMember> contacts(const QList<ChatMember> &members, const QString &userId)
{
    QList<ChatMember> shown;
    for (const ChatMember &member : members)
        if (member.func != QLatin1String("client") && member.id != userId)
            shown << member;
    return shown;
}

// The first direct channel that includes the member wins; group channels are passed over even when
// the member is in them.
std::optional<ChatChannel> dmChannelOf(const QList<ChatChannel> &channels, const QString &memberId)
{
    for (const ChatChannel &channel : channels)
        if (channel.kind == QLatin1String("dm") && channel.memberIds.contains(memberId))
            return channel;
    return std::nullopt;
}

QList<ChatCommand> suggestions(const QList<ChatCommand> &commands, const QString &channel, const QString &input)
{
    if (channel != devAgent)
        return {};
    // Only leading blanks go: a blank after the command (a picked one with arguments) closes the hints.
    static const QRegularExpression leading(QStringLiteral("^\\s+"));
    // Typing "  /St" is compared as "/st", which matches "/start" by its command or by an alias. A
    // lone "/" matches every command that begins with a slash, and "/start " gives no hints.
    const QString typed = QString(input).remove(leading).toLower();
    static const QRegularExpression blank(QStringLiteral("\\s"));
    if (!typed.startsWith(QLatin1Char('/')) || typed.contains(blank))
        return {};
    QList<ChatCommand> found;
    for (const ChatCommand &command : commands) {
        bool matches = command.command.toLower().startsWith(typed);
        for (const QString &alias : command.aliases)
            matches = matches || alias.toLower().startsWith(typed);
        if (matches)
            found << command;
    }
    return found;
}

// The trailing blank leaves room for the arguments and also makes suggestions return nothing,
// which closes the hints.
QString picked(const ChatCommand &command)
{
    return command.args.isEmpty() ? command.command : command.command + QLatin1Char(' ');
}

QString timeText(const std::optional<QDateTime> &createdAt)
{
    if (!createdAt || !createdAt->isValid())
        return {};
    return createdAt->toLocalTime().toString(dates::dayMonthClock);
}

QString attachmentPath(const QString &name)
{
    // The name is cleaned before joining because QDir::filePath returns an absolute name
    // unchanged, which would lead out of the temporary folder. Equal names give the same path, and
    // nothing is created here.
    return QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath(safeFileName(name)));
}

} // namespace teamchat

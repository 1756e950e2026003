#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The records of the project's team chat as the platform sends them, and the small rules the chat
// screen applies to them. Values are read as text; a record of another shape gives empty fields.

struct ChatMessage {
    QString id;
    QString authorId;
    QString author;
    bool isAgent = false;
    QString body;
    QString fileName;
    QString questionId;
    std::optional<QDateTime> createdAt; // nothing when the stamp is not a time

    static ChatMessage fromJson(const Json &json);
    // Not the agent's, and written by the user.
    bool ownFor(const QString &userId) const { return !isAgent && !authorId.isEmpty() && authorId == userId; }
    bool carriesQuestion() const { return !questionId.isEmpty(); }
};

struct ChatChannel {
    QString id;
    QString kind;
    QString title;
    QStringList memberIds;

    static ChatChannel fromJson(const Json &json);
};

struct ChatMember {
    QString id;
    QString func;
    QString fullName;
    QString email;

    static ChatMember fromJson(const Json &json);
    // The trimmed full name, else the e-mail address.
    QString name() const;
    // The Russian name of the member's function; empty for a customer or an unknown code.
    QString funcLabel() const;
};

struct ChatCommand {
    QString command;
    QString args;
    QString description;
    QStringList aliases;

    static ChatCommand fromJson(const Json &json);
};

namespace teamchat {

inline const QString general = QStringLiteral("general");
inline const QString internal = QStringLiteral("internal");
inline const QString devAgent = QStringLiteral("dev-agent");

// The members shown under "Личные" and in the group dialog: no customers, not the user.
QList<ChatMember> contacts(const QList<ChatMember> &members, const QString &userId);
// The first direct channel that holds the member; nothing when there is none.
std::optional<ChatChannel> dmChannelOf(const QList<ChatChannel> &channels, const QString &memberId);
// The commands the input may stand for: only on the agent's channel, for "/" and a prefix without a
// blank (leading blanks aside), by the command or one of its aliases, in list order.
QList<ChatCommand> suggestions(const QList<ChatCommand> &commands, const QString &channel, const QString &input);
// The input after picking a command: the command and a blank when it takes arguments.
QString picked(const ChatCommand &command);
// "dd.MM hh:mm" in local time; empty without a time.
QString timeText(const std::optional<QDateTime> &createdAt);
// Where an attachment is stored for the preview: the system's temporary folder and its name made safe
// (`safeFileName`): never a name that leaves the folder or that Windows keeps for a device.
QString attachmentPath(const QString &name);

} // namespace teamchat

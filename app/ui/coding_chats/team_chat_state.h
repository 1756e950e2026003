#pragma once

#include "core/notifier.h"
#include "models.h"
#include "services/coding_chats/team_chat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The working data of the project's team chat: the channel on show with its messages, the contacts,
// the agent's commands and the input. It polls nothing; it loads when it starts, when a channel is
// chosen, after a send and whenever it is told to (a "chat.message" of the project's socket).
class TeamChatState : public Notifier {
    Q_OBJECT
public:
    explicit TeamChatState(Project project, QObject *parent = nullptr);

    // Loads the messages and the contacts, once.
    void start();

    const Project &project() const { return _project; }
    const QString &channel() const { return _channel; }
    const QString &title() const { return _title; }
    const QList<ChatMessage> &messages() const { return _messages; }
    const QString &error() const { return _error; }
    bool sending() const { return _sending; }
    const QList<ChatMember> &members() const { return _members; }
    const QList<ChatChannel> &channels() const { return _channels; }
    const QList<ChatCommand> &commands() const { return _commands; }
    const QString &input() const { return _input; }
    QString userId() const;
    // The channels of kind "group", in the platform's order.
    QList<ChatChannel> groups() const;
    QList<ChatCommand> suggestions() const;
    // The member's direct channel is the one on show.
    bool showsMember(const ChatMember &member) const;

    // Reloads the messages of the channel on show; a reply for a channel left meanwhile is dropped.
    QCoro::Task<void> load();
    void select(QString id, QString title);
    // The text of the input as the user types it.
    void setInput(const QString &text);
    // The command into the input (with a blank when it takes arguments).
    void pick(const ChatCommand &command);
    QCoro::Task<void> send();
    QCoro::Task<void> loadContacts();
    QCoro::Task<void> loadCommands();
    // The member's direct channel when there is one, else a new one.
    QCoro::Task<void> openMember(ChatMember member);
    QCoro::Task<void> openDm(ChatMember member);
    // A group of the ticked members (in ticking order) under the trimmed name; nothing without either.
    QCoro::Task<void> createGroup(QString name, QStringList memberIds);
    // Downloads the message's file into the temporary folder; its path, or nothing after a failure.
    QCoro::Task<std::optional<QString>> download(ChatMessage message);

Q_SIGNALS:
    // A send, a channel creation or a download failed; the text is shown in a snack bar.
    void failed(const QString &text);
    // The input's text was set by the chat (a picked command, a sent message).
    void inputReplaced(const QString &text);

private:
    void fail(std::exception_ptr failure);
    // Creates a channel of `kind`, then shows it under `shown` once the contacts have it.
    QCoro::Task<void> _createChannel(QString kind, QStringList memberIds, QString title, QString shown);
    void replaceInput(const QString &text);

    Project _project;
    QString _channel = teamchat::general;
    QString _title = QStringLiteral("Общий чат");
    QList<ChatMessage> _messages;
    QString _error;
    bool _sending = false;
    QList<ChatMember> _members;
    QList<ChatChannel> _channels;
    QList<ChatCommand> _commands;
    QString _input;
    bool _started = false;
    // Only the newest load of the channel on show lands.
    int _loads = 0;
};

#pragma once

#include "services/coding_chats/team_chat.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;

// What the user chose in "Новая группа": the name as typed and the ticked members in ticking order.
struct ChatGroupChoice {
    QString name;
    QStringList memberIds;
};

// The dialog "Новая группа" (reported as "chat-group"): a name and one check box per member. Nothing
// unless it closed with "Создать".
QCoro::Task<std::optional<ChatGroupChoice>> showChatGroupDialog(Navigator *navigator, QList<ChatMember> members);

#pragma once

#include "services/coding_chats/coding_service.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CodingScreenState;

// One tile of the chat list: a chat of the main service or, nested under its build, of a lane.
struct CodingChatTile {
    QPointer<CodingService> service;
    ChatPtr chat;
    bool nested = false;
    QString role;

    QString title() const;
    QString subtitle() const;
};

// The chat list: the tiles of the main service and its lanes, and opening, making and deleting a chat.
class CodingScreenChats {
public:
    explicit CodingScreenChats(CodingScreenState &state) : _state(state) {}

    QList<CodingChatTile> tiles() const;
    static std::optional<QString> buildVersion(const QString &title);
    bool tileSelected(const CodingChatTile &tile) const;
    QCoro::Task<void> newChat();
    QCoro::Task<void> openTile(QString lane, QString chatId);
    QCoro::Task<void> deleteChat(QString lane, QString chatId);

private:
    CodingScreenState &_state;
};

#pragma once

#include "ui/coding_chats/coding_screen_state.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

// The coding screen's chat list: a new chat, and a tile per chat of the project and its lanes that
// opens the chat; a tile's bin deletes its chat after asking. Rebuilt only when a tile would change.
class CodingChatList : public QWidget {
public:
    static constexpr int listWidth = 220;

    CodingChatList(CodingScreenState *state, QWidget *parent);

    // The tiles now shown, in order.
    QList<QWidget *> tileWidgets() const { return _tileWidgets; }
    void refresh();
    // The tiles are made again on the next refresh (their tints belong to the old theme).
    void forgetShown();
    // Called when the user opens a chat or starts a new one from the list.
    void setOnChosen(std::function<void()> chosen) { _onChosen = std::move(chosen); }

private:
    QWidget *tile(const CodingChatTile &item);
    QCoro::Task<void> _confirmDelete(QString lane, QString chatId, QString title);

    CodingScreenState *_state;
    QVBoxLayout *_tiles = nullptr;
    QList<QWidget *> _tileWidgets;
    QString _tilesShown;
    std::function<void()> _onChosen;
};

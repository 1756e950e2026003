#pragma once

#include "services/coding_chats/coding_chat_store.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class CodingScreenState;

// The input bar: sending the typed text, its note when it stayed, interrupting a turn and allowing all.
class CodingScreenInput : public QObject {
    Q_OBJECT
public:
    explicit CodingScreenInput(CodingScreenState &state) : _state(state) {}

    // The text is passed on; true when the service took it (the field is cleared then).
    QCoro::Task<bool> send(QString text);
    bool sending() const { return _sending; }
    // Why the last text stayed in the field; "" when it went.
    const QString &inputNote() const { return _inputNote; }
    QCoro::Task<void> setAllowAll(bool on);
    QCoro::Task<void> interrupt();
    bool turnInShownChat() const;
    QString sendTooltip() const;
    QString interruptTooltip() const;

Q_SIGNALS:
    // The service took the text that `send` was given.
    void inputTaken(const QString &text);

private:
    friend class CodingScreenState;

    // The pending text showed up in its chat: the field may let it go before the send returns.
    void _watchTaken();

    CodingScreenState &_state;
    bool _sending = false;
    QString _inputNote;
    // The text of a send under way, its chat and the chat's count before it.
    QString _pendingText;
    ChatPtr _pendingChat;
    qsizetype _pendingCount = -1;
};

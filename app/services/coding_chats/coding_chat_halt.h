#pragma once

#include "services/coding_chats/coding_chat_store.h"

#include <QString>

#include <qcoro/qcorotask.h>

class CodingService;

// A coding service's chat halted until the user goes on: by an expired sign-in of its agent (a new
// sign-in resumes the chat or the express build) or by a stop from the running agents' list. Part of
// `CodingService`; the live session reports both here, and a new send clears them.
class CodingChatHalt {
public:
    explicit CodingChatHalt(CodingService &service) : _service(service) {}

    // Stops the session from the running agents' list; its status says so.
    QCoro::Task<void> stopByHand();
    void onLoginExpired(const ChatPtr &chat, const QString &text, const QString &agent);
    // Lifts the halt, and its status when that is the halt's own.
    void clearHalt();
    // A new send starts without a halt.
    void forget()
    {
        _loginExpired.clear();
        _stoppedByHand = false;
    }

    const QString &loginExpired() const { return _loginExpired; }
    const QString &loginAgent() const { return _loginAgent; }
    // The agent whose sign-in expired, by name, and the status that asks to sign in again.
    QString loginWho() const;
    QString loginText() const;
    bool stoppedByHand() const { return _stoppedByHand; }
    bool halted() const { return !_loginExpired.isEmpty() || _stoppedByHand; }

private:
    CodingService &_service;
    QString _loginExpired;
    QString _loginAgent = QStringLiteral("claude");
    bool _stoppedByHand = false;
};

// The coding screen's input: sending the typed text, its note when it stayed, and interrupting a turn.
#include "ui/coding_chats/coding_screen_state_input.h"

#include "core/app_error.h"
#include "ui/coding_chats/coding_screen_state.h"

#include <QPointer>

// Scans only from _pendingCount on, so an older message with the same text is not mistaken for the
// new one. With a count of 4, the first message looked at is the fifth.
void CodingScreenInput::_watchTaken()
{
    if (!_pendingChat || _pendingCount < 0)
        return;
    const QList<CodingMsg> &messages = _pendingChat->messages;
    for (qsizetype i = _pendingCount; i < messages.size(); ++i)
        if (messages[i].role == QStringLiteral("user") && messages[i].text == _pendingText) {
            // The pending fields are cleared before the signal, so send later finds -1 and does
            // not emit inputTaken a second time. The copy is needed because _pendingText is
            // emptied first.
            const QString taken = _pendingText;
            _pendingChat.reset();
            _pendingCount = -1;
            _pendingText.clear();
            Q_EMIT inputTaken(taken);
            return;
        }
}

QCoro::Task<bool> CodingScreenInput::send(QString text)
{
    const QString trimmed = text.trimmed();
    // Blank text and a second send during the first both return false and leave the note as it
    // was.
    if (trimmed.isEmpty() || _sending)
        co_return false;
    // The screen state and the service can each go away during the await, so both are held by
    // guarded pointers and tested after it.
    const QPointer<CodingScreenState> self(&_state);
    const QPointer<CodingService> service = &_state.svc();
    _sending = true;
    _inputNote.clear();
    _pendingText = trimmed;
    _pendingChat = service->store().current();
    // Taken before the service gets the text, so the message it adds lies at or after this index.
    // Without a current chat the count is 0 and _watchTaken has nothing to scan, which leaves the
    // signal to the end of this method.
    _pendingCount = _pendingChat ? _pendingChat->messages.size() : 0;
    _state.notifyChanged();
    bool took = false;
    QString failure;
    try {
        auto sending = service->chatSession().send(trimmed);
        took = co_await std::move(sending);
    } catch (const std::exception &) {
        failure = failureText();
    }
    if (!self)
        co_return took;
    _sending = false;
    // Read before the reset below: -1 means _watchTaken has already reported this text.
    const bool stillPending = _pendingCount >= 0;
    _pendingChat.reset();
    _pendingCount = -1;
    _pendingText.clear();
    if (took) {
        if (stillPending)
            Q_EMIT inputTaken(trimmed);
    } else if (service) {
        // The text stays in the field; say why when the service's own status does not.
        if (!failure.isEmpty())
            _inputNote = QStringLiteral("Сообщение не отправлено: ") + failure;
        else if (service->status().isEmpty())
            _inputNote = service->chatSession().busy() ? QStringLiteral("Сообщение не отправлено: агент ещё отвечает в этом чате — дождитесь конца хода или остановите его.")
                                         : QStringLiteral("Сообщение не отправлено.");
        else
            _inputNote = QStringLiteral("Сообщение не отправлено — причина выше.");
    }
    _state.notifyChanged();
    co_return took;
}

QCoro::Task<void> CodingScreenInput::setAllowAll(bool on)
{
    const QPointer<CodingScreenState> self(&_state);
    auto setting = _state.svc().permissions().setAllowAll(on);
    co_await std::move(setting);
    // The state may be gone once the setting is stored, so the notice depends on the guard.
    if (self)
        _state.notifyChanged();
}

QCoro::Task<void> CodingScreenInput::interrupt()
{
    const QPointer<CodingService> service = &_state.svc();
    // Auto mode is told to stop before the interrupt is awaited, so it is not left on while the
    // turn ends.
    if (service->autoDev().autoMode())
        service->autoDev().stopAuto();
    auto interrupting = service->chatSession().interrupt();
    co_await std::move(interrupting);
}

// True only when the running turn belongs to the chat on screen; with no current chat it is false,
// whatever runs elsewhere.
bool CodingScreenInput::turnInShownChat() const
{
    const CodingService &service = _state.svc();
    return service.store().current() && service.chatSession().busyIn(service.store().current());
}

QString CodingScreenInput::sendTooltip() const
{
    const CodingService &service = _state.svc();
    // Only a turn in some other chat changes the tip, which then names that chat.
    if (service.chatSession().busy() && !turnInShownChat())
        return QStringLiteral("Агент работает в чате «") + (service.chatSession().sessionChat() ? service.chatSession().sessionChat()->title : QString())
               + QStringLiteral("»");
    return QStringLiteral("Отправить");
}

QString CodingScreenInput::interruptTooltip() const
{
    return _state.autoMode() ? QStringLiteral("Остановить ход и непрерывную разработку") : QStringLiteral("Остановить ход");
}

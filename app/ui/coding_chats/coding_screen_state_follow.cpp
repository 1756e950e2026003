// Following the end of the coding screen's message list.
#include "ui/coding_chats/coding_screen_state_follow.h"

#include "ui/coding_chats/coding_screen_state.h"

// Acts only on a real change, so repeated scroll events inside the same zone send no notices.
// Reaching the end clears the unseen count.
void CodingScreenFollow::setAtBottom(bool atBottom)
{
    if (atBottom == _atBottom)
        return;
    _atBottom = atBottom;
    if (atBottom)
        _unseen = 0;
    _state.notifyChanged();
}

void CodingScreenFollow::scrolled(double offset, double largest)
{
    _state.svc().marks().setScrollOffset(offset);
    // With a slack of 80 and a largest offset of 1000, 920 counts as the end and 919 does not.
    setAtBottom(offset >= largest - followSlack);
}

void CodingScreenFollow::toBottom()
{
    _atBottom = true;
    _unseen = 0;
    Q_EMIT scrollToEnd();
    _state.notifyChanged();
}

void CodingScreenFollow::_onChange()
{
    const ChatPtr current = _state.svc().store().current();
    const int count = current ? int(current->messages.size()) : 0;
    const QString chatId = current ? current->id : QString();
    const int old = _seenCount;
    _seenCount = count;
    const bool sameChat = chatId == _seenChat;
    _seenChat = chatId;
    // At the end the view is asked to follow and nothing is counted. Otherwise growth adds up: 5
    // messages before and 7 now add 2.
    if (_atBottom)
        Q_EMIT followEnd();
    else if (count > old && (sameChat || old > 0))
        _unseen += count - old;
}

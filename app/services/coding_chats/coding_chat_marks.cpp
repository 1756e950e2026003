/*
 * Zeroes the unread count, telling listeners only when it changes.
 */
#include "services/coding_chats/coding_chat_marks.h"

#include "services/coding_chats/coding_service.h"

void CodingChatMarks::markRead()
{
    if (_unread == 0)
        return;
    _unread = 0;
    _service.notifyListeners();
}

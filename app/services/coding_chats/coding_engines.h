#pragma once

#include "services/coding_chats/coding_chat_store.h"

#include <QString>

// Which agent a coding chat runs on: an express chat on the express build's agent, every other chat
// on the coding engine chosen in the settings. Starting a session, scheduling and delivering a
// continuation all ask here.
class CodingEngines {
public:
    static bool isExpressChat(const ChatPtr &chat);
    // The engine a chat of the project runs on now.
    static QString engineFor(const QString &projectId, bool express);
    // The express build's engine ("claude" for Claude either way) and its label for the user.
    static QString expressEngine();
    static QString expressAgentLabel();
};

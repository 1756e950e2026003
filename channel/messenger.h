#pragma once

#include "channel_reply.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

// One end of the link between runner and module. Calls sent from one end are answered by the
// handler that the other end registered for that channel; a channel without a handler answers
// "not implemented".
class Messenger {
public:
    using Handler = std::function<ChannelReply(const QString &method, const QVariant &argument)>;

    virtual ~Messenger() = default;

    // Sends a call to the peer end and returns its answer.
    virtual ChannelReply send(const QString &channel, const QString &method, const QVariant &argument) = 0;
    // Registers (or, with an empty handler, removes) the handler for calls arriving at this end.
    virtual void setHandler(const QString &channel, Handler handler) = 0;
};

// Two connected ends living in one process.
class MessengerPair {
public:
    MessengerPair();
    ~MessengerPair();
    MessengerPair(const MessengerPair &) = delete;
    MessengerPair &operator=(const MessengerPair &) = delete;

    Messenger &runnerEnd();
    Messenger &moduleEnd();

private:
    class End;
    End *runner_;
    End *module_;
};

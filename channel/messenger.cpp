/*
 * Carries calls between two ends by plain function calls: send looks up the channel among the
 * peer's handlers and runs the one found before it returns. Nothing is queued or locked, so a
 * handler runs in the caller's thread.
 */
#include "messenger.h"

class MessengerPair::End final : public Messenger {
public:
    End *peer = nullptr;
    QHash<QString, Handler> handlers;

    ChannelReply send(const QString &channel, const QString &method, const QVariant &argument) override
    {
        return peer ? peer->receive(channel, method, argument) : ChannelReply::notImplemented();
    }

    void setHandler(const QString &channel, Handler handler) override
    {
        if (handler)
            handlers.insert(channel, std::move(handler));
        else
            handlers.remove(channel);
    }

    ChannelReply receive(const QString &channel, const QString &method, const QVariant &argument) const
    {
        const auto it = handlers.constFind(channel);
        if (it == handlers.constEnd())
            return ChannelReply::notImplemented();
        // Copy: the handler may replace itself while it runs.
        const Handler handler = it.value();
        return handler(method, argument);
    }
};

MessengerPair::MessengerPair() : runner_(new End), module_(new End)
{
    // Linked only now, since both ends must exist before either can point to the other.
    runner_->peer = module_;
    module_->peer = runner_;
}

MessengerPair::~MessengerPair()
{
    // References taken from runnerEnd or moduleEnd end here.
    delete runner_;
    delete module_;
}

Messenger &MessengerPair::runnerEnd() { return *runner_; }
Messenger &MessengerPair::moduleEnd() { return *module_; }

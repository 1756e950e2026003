/*
 * Passes calls and handlers on under the channel's name; the messenger must outlive the channel.
 */
#include "method_channel.h"

ChannelReply MethodChannel::invokeMethod(const QString &method, const QVariant &argument) const
{
    return messenger_->send(name_, method, argument);
}

void MethodChannel::setMethodCallHandler(Messenger::Handler handler) const
{
    messenger_->setHandler(name_, std::move(handler));
}

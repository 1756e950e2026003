#pragma once

#include "messenger.h"

// A named channel over one end of the messenger.
class MethodChannel {
public:
    MethodChannel(QString name, Messenger &messenger) : name_(std::move(name)), messenger_(&messenger) {}

    const QString &name() const { return name_; }
    ChannelReply invokeMethod(const QString &method, const QVariant &argument = {}) const;
    void setMethodCallHandler(Messenger::Handler handler) const;

private:
    QString name_;
    Messenger *messenger_;
};

#pragma once

#include <QString>
#include <QVariant>

// The answer to one method call: success with an optional value, an error, or "not implemented".
struct ChannelReply {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static ChannelReply success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}}; }
    static ChannelReply error(QString code, QString message = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static ChannelReply notImplemented() { return {}; }

    bool isSuccess() const { return kind == Kind::Success; }
};

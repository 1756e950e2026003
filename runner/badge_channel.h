#pragma once

#include "badge_icon.h"
#include "channel_reply.h"

#include <QString>
#include <QVariant>

class Messenger;

// Where the badge channel shows its results: the taskbar of the main window.
class Taskbar {
public:
    virtual ~Taskbar() = default;
    virtual void setOverlay(const BadgeIcon &icon, const QString &description) = 0;
    virtual void clearOverlay() = 0;
    virtual void flash() = 0;
};

// The runner's side of "trelk/badge": "set" shows the unread count on the taskbar button, "notify"
// flashes it. The runner never calls the module on this channel.
class BadgeChannel {
public:
    static constexpr const char *name = "trelk/badge";

    BadgeChannel(Messenger &runnerEnd, Taskbar &taskbar);
    ~BadgeChannel();
    BadgeChannel(const BadgeChannel &) = delete;
    BadgeChannel &operator=(const BadgeChannel &) = delete;

    ChannelReply handle(const QString &method, const QVariant &argument);

    // A 32- or 64-bit integer (of 64 bits the low 32); anything else counts as 0.
    static int countOf(const QVariant &argument);

private:
    Messenger &messenger_;
    Taskbar &taskbar_;
};

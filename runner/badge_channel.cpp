/*
 * Turns calls on the badge channel into taskbar changes. The constructor registers a handler that
 * captures this, handle picks the action by method name, and the destructor removes the handler so
 * that no later call reaches a destroyed object. Messenger and taskbar are held by reference and
 * must outlive the channel.
 */
#include "badge_channel.h"

#include "messenger.h"
#include "method_channel.h"

#include <QLoggingCategory>

// Off by default; QT_LOGGING_RULES="trelk.badge.info=true" shows what the taskbar was given.
Q_LOGGING_CATEGORY(lcBadge, "trelk.badge", QtWarningMsg)

BadgeChannel::BadgeChannel(Messenger &runnerEnd, Taskbar &taskbar) : messenger_(runnerEnd), taskbar_(taskbar)
{
    MethodChannel(QString::fromLatin1(name), messenger_)
        .setMethodCallHandler([this](const QString &method, const QVariant &argument) {
            return handle(method, argument);
        });
}

BadgeChannel::~BadgeChannel() { MethodChannel(QString::fromLatin1(name), messenger_).setMethodCallHandler({}); }

int BadgeChannel::countOf(const QVariant &argument)
{
    switch (argument.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // The low 32 bits are read as signed: 4294967301 gives 5, and 4294967295 gives -1.
        return qint32(quint32(argument.toULongLong()));
    default:
        return 0;
    }
}

ChannelReply BadgeChannel::handle(const QString &method, const QVariant &argument)
{
    if (method == QLatin1String("set")) {
        const int count = countOf(argument);
        // Zero, negative and non-integer arguments all clear the overlay, and the call still
        // answers success.
        if (count < 1) {
            qCInfo(lcBadge, "overlay cleared");
            taskbar_.clearOverlay();
        } else {
            const BadgeIcon icon = drawBadgeIcon(count);
            const QString description = QString::number(count);
            qCInfo(lcBadge, "overlay \"%s\" %d px, description \"%s\"", qPrintable(icon.text), icon.fontPixels,
                   qPrintable(description));
            taskbar_.setOverlay(icon, description);
        }
        return ChannelReply::success();
    }
    if (method == QLatin1String("notify")) {
        qCInfo(lcBadge, "flash");
        taskbar_.flash();
        return ChannelReply::success();
    }
    return ChannelReply::notImplemented();
}

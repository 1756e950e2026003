#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The project chat: channels, messages, commands and attached files.
struct ChatApi : EndpointForms {
    static QCoro::Task<QList<Json>> chatChannels(QString project);
    static QCoro::Task<QString> createChatChannel(QString project, QString kind, QStringList memberIds,
                                                  QString title = {});
    static QCoro::Task<QList<Json>> chat(QString project, QString channel);
    static QCoro::Task<Json> sendChat(QString project, QString text, QString channel);
    static QCoro::Task<QList<Json>> chatCommands(QString project);
    static QCoro::Task<void> downloadChatFile(QString project, QString fileId, QString file);
};

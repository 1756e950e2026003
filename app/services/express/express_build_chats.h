#pragma once

#include "services/coding_chats/coding_chat_store.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class ExpressBuild;

// The chats of one build's version in the project's coding service: "Сборка vN" and its later sessions
// ("Сборка vN · 2" ...). They live in the service's store; the part keeps nothing of its own.
class ExpressBuildChats {
public:
    explicit ExpressBuildChats(ExpressBuild &build) : _build(build) {}

    QString title() const;
    QList<ChatPtr> versionChats() const;
    int sessionNumber() const { return int(versionChats().size()); }
    // The version's first chat, made when it has none; none when the build or its service went.
    QCoro::Task<ChatPtr> chat();

private:
    ExpressBuild &_build;
};

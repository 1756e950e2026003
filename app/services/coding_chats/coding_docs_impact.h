#pragma once

#include "core/json.h"
#include "services/coding_chats/coding_chat_store.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class CodingService;

// The docs-impact check of one coding service: the agent compares the code with the new edition of the
// documents in a chat of its own, and its verdict goes to the platform; beside it, the merge request
// and the pull of the default branch for the user's own branch. Part of `CodingService`.
class CodingDocsImpact {
public:
    explicit CodingDocsImpact(CodingService &service) : _service(service) {}

    QCoro::Task<void> run();
    bool checking() const;
    // Concludes the check once its turn ended: submits the agent's items, reports in the chat.
    QCoro::Task<void> finish(ChatPtr chat, QString file);
    QCoro::Task<Json> requestMerge(QString title);
    // The paths in conflict, empty when the default branch merged in.
    QCoro::Task<QStringList> pullMain();

private:
    CodingService &_service;
};

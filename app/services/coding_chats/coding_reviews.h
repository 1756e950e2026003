#pragma once

#include "services/coding_chats/epic_commands.h"
#include "core/json.h"
#include "services/coding_chats/coding_chat_store.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CodingService;

// The epic commands of one coding service and their reviews: the preparation of a command (the
// folder sync, the independent review, the platform's prompt), the review whose verdict file is
// awaited, its verdict submitted, and the manual acceptance after an independent review. Part of
// `CodingService`; the docs-impact check shares its preparation line and awaited review.
class CodingReviews {
public:
    explicit CodingReviews(CodingService &service) : _service(service) {}

    QCoro::Task<void> runCommand(QString command, Json epic, QString label);
    // The command given by the run `autoRun` of continuous development (0: by the user), which ends
    // quietly when that run has ended meanwhile.
    QCoro::Task<void> _runCommand(QString command, Json epic, QString label, int autoRun);
    QCoro::Task<void> acceptIndependentEpic(QString epicId, Json run, QString note, QString override);
    // The independent review a review command runs first; true when the command ends with it (its mode
    // is "required", so its conclusion decides) or the service is gone.
    QCoro::Task<bool> _reviewIndependently(QString folder, Json epic, int givenBy);
    QCoro::Task<void> _finishReview(ChatPtr chat);
    QCoro::Task<void> _finishIndependentEpic(Json epic, std::optional<Json> run);
    // Drops the pending review of the chat, telling the chat so, when one waits there.
    bool _dropPendingReview(const ChatPtr &chat);
    // Forgets the review of the chat without a word (its message was refused).
    void forgetReviewOf(const ChatPtr &chat);
    static QCoro::Task<QString> _head(QString folder);

    const QString &prepStatus() const { return _prepStatus; }
    void setPrepStatus(QString text) { _prepStatus = std::move(text); }
    const std::optional<PendingReview> &pendingReview() const { return _pendingReview; }
    const QString &verdictEpic() const { return _verdictEpic; }
    const QMap<QString, Json> &independentRuns() const { return _independentRuns; }
    // Whether an epic's review is set up or its verdict is being submitted.
    bool reviewUnderway() const { return (_pendingReview && !_pendingReview->epicId.isEmpty()) || !_verdictEpic.isEmpty(); }

private:
    friend class CodingDocsImpact;

    CodingService &_service;
    QString _prepStatus;
    std::optional<PendingReview> _pendingReview;
    QString _verdictEpic;
    QMap<QString, Json> _independentRuns;
};

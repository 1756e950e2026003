/*
 * Works out an epic's phase from its platform record together with the service's chat, running
 * turn and pending review, and completes a docs-impact check by saving its chat and reloading the
 * flow.
 */
#include "services/coding_chats/coding_service.h"

#include "core/json_text.h"

// Stand-ins until the coding flow's own epic progress and docs-impact check land: an epic's progress
// comes from the platform's record alone, and a docs-impact check (which nothing here starts) is only
// written back.

EpicProgress CodingService::progressOf(const Json &epic) const
{
    Q_UNUSED(epic);
    return EpicProgress{};
}

// The order of the checks is the priority: a review under way hides a running turn, which hides a
// rework verdict, which hides finished tasks.
EpicPhase CodingService::phaseOf(const Json &epic) const
{
    const QString id = json::text(epic, "id");
    const ChatPtr chat = chatFor(id);
    const EpicProgress progress = progressOf(epic);
    const qint64 done = std::max<qint64>(json::integer(epic, "tasks_done", 0), progress.done());
    const qint64 total = progress.status.isEmpty() ? json::integer(epic, "tasks_total", 0) : progress.total();
    const QString status = furtherStatus(progress.status, json::text(epic, "status"));
    // With 3 of 3 tasks done the epic is ready for review even if its status lags behind. A total
    // of 0 never counts as all done.
    const bool allDone = total >= 1 && done >= total;
    const bool working = _busy && _sessionChat && _sessionChat->epic == id && _sessionChat->kind == QStringLiteral("dev");
    const QString reviewed = _pendingReview ? _pendingReview->epicId : _verdictEpic;
    if (!reviewed.isEmpty() && reviewed == id)
        return EpicPhase::reviewing;
    if (working)
        return EpicPhase::working;
    const Json *review = json::field(epic, "review");
    // The chat remembers which review its rework answers. A matching id means ready for review
    // again, and a review with a new id asks for rework once more. The empty check stops two
    // missing ids from matching.
    if (review && review->is_object() && json::text(*review, "verdict") == QStringLiteral("rework"))
        return chat && !chat->reworkFor.isEmpty() && chat->reworkFor == json::text(*review, "id") ? EpicPhase::readyForReview
                                                                                                 : EpicPhase::reworkNeeded;
    if (status == QStringLiteral("done") || allDone)
        return EpicPhase::readyForReview;
    if (chat || status == QStringLiteral("inprogress"))
        return EpicPhase::inProgress;
    return EpicPhase::notStarted;
}

QCoro::Task<void> CodingService::_finishImpact(ChatPtr chat, QString verdictFile)
{
    Q_UNUSED(verdictFile);
    const QPointer<CodingService> self(this);
    auto saving = _save(chat);
    co_await std::move(saving);
    // The service may be destroyed while the chat is being saved, and loadFlow needs it.
    if (!self)
        co_return;
    auto loading = loadFlow();
    co_await std::move(loading);
}

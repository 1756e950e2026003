#pragma once

#include "core/json.h"
#include "services/epic_file/epic_progress.h"

#include <QString>

#include <functional>
#include <optional>

// The review (or docs-impact check) whose verdict file is awaited.
struct PendingReview {
    QString chatId;
    QString epicId; // the epic, or CodingService::docsImpactMarker for a docs-impact check
    QString commit; // HEAD when the review was set up; empty for a docs-impact check
    QString verdictFile;
    // The run of continuous development that gave the command; 0 when the user did.
    int autoRun = 0;
};

// An epic command and the label of the message that carries its prompt.
struct EpicCommand {
    QString name;
    QString label;
};
// The command a phase calls for; none while the epic's turn runs or its review is under way.
std::optional<EpicCommand> epicCommandFor(EpicPhase phase);

// What the full code review ("сверка") gave: on success the platform's reply to its submission.
struct FullReviewOutcome {
    bool ok = false;
    Json result = Json::object();
    QString error;
};

// The independent code review of one subject's pushed commit.
struct IndependentReviewRequest {
    QString folder;
    std::function<void(const QString &)> progress;
    QString projectId;
    QString subjectId;
    QString kind;
    QString commit;
    QString pinnedRelease;
};

// The review sent when an independent review returned the epic, and the manual acceptance.
Json reworkRecord(const Json &run);
Json manualAcceptance(const Json &run, const QString &note, const QString &override);

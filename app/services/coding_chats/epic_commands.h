#pragma once

#include "core/json.h"
#include "services/coding_chats/epic_commands_interim.h"

#include <QString>

#include <functional>
#include <optional>

// The review (or docs-impact check) whose verdict file is awaited.
struct PendingReview {
    QString chatId;
    QString epicId; // or `docsImpactMarker`
    QString commit; // HEAD when the review was set up; empty for a docs-impact check
    QString verdictFile;
    // The run of continuous development that gave the command; 0 when the user did.
    int autoRun = 0;
};

inline const QString docsImpactMarker = QStringLiteral("__docs_impact__");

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

// The full path of a file the platform names relative to the work folder ("/" separators). Throws
// when it leads out of the folder, by its form or through a link on the way; an empty name is none.
QString insideWorkFolder(const QString &folder, const QString &relative);
// Deletes the file when it exists and creates its folder with every missing parent; the path is one
// `insideWorkFolder` gave. Throws when either cannot be done.
void prepareOutputFile(const QString &path);
// The file's bytes when it exists, resolves inside the folder and is at most `limit` bytes long.
std::optional<QByteArray> readInsideWorkFolder(const QString &folder, const QString &path, qint64 limit = 1 << 20);

// The review sent when an independent review returned the epic, and the manual acceptance.
Json reworkRecord(const Json &run);
Json manualAcceptance(const Json &run, const QString &note, const QString &override);

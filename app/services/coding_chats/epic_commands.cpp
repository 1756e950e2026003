/*
 * Maps an epic's phase to the command it calls for, and turns a finished independent review run
 * into the record of a rework or a manual acceptance. The functions keep no state and depend only
 * on their arguments.
 */
#include "services/coding_chats/epic_commands.h"

#include "core/json.h"

std::optional<EpicCommand> epicCommandFor(EpicPhase phase)
{
    switch (phase) {
    case EpicPhase::notStarted:
        return EpicCommand{QStringLiteral("start"), QStringLiteral("Начать эпик")};
    case EpicPhase::inProgress:
        return EpicCommand{QStringLiteral("continue"), QStringLiteral("Продолжить эпик")};
    case EpicPhase::readyForReview:
        return EpicCommand{QStringLiteral("review"), QStringLiteral("Ревью эпика")};
    case EpicPhase::reworkNeeded:
        return EpicCommand{QStringLiteral("rework"), QStringLiteral("На доработку")};
    // Listed by name instead of under a default, so the compiler can warn when a new phase is
    // added without a choice here.
    case EpicPhase::working:
    case EpicPhase::reviewing:
        break;
    }
    return std::nullopt;
}

// Findings keep their order, and entries that are not objects are dropped. The evidence text fills
// both "evidence" and "detail". Severity "blocking" becomes "major"; any other value becomes
// "minor".
Json reworkRecord(const Json &run)
{
    const Json result = json::object(run, "result");
    Json findings = Json::array();
    for (const Json &finding : json::array(result, "findings")) {
        if (!finding.is_object())
            continue;
        const QString evidence = json::text(finding, "evidence");
        findings.push_back(Json{{"title", json::str(json::text(finding, "title"))},
                                {"evidence", json::str(evidence)},
                                {"detail", json::str(evidence)},
                                {"severity", json::text(finding, "severity") == QStringLiteral("blocking") ? "major" : "minor"}});
    }
    return Json{{"verdict", "rework"},
                {"commit", json::str(json::text(run, "head_sha"))},
                {"summary_md", json::str(json::text(result, "summary"))},
                {"findings", findings}};
}

Json manualAcceptance(const Json &run, const QString &note, const QString &override)
{
    Json record{{"verdict", "accepted"},
                {"commit", json::str(json::text(run, "head_sha"))},
                {"summary_md", json::str(QStringLiteral("Независимая проверка ") + json::text(run, "id") + QLatin1Char('.'))},
                {"manual_note", json::str(note.trimmed())}};
    // The key exists only for a non-blank override: "  ok " is stored as "ok", while blanks alone
    // add nothing. The note above is stored even when empty.
    if (!override.trimmed().isEmpty())
        record["review_override"] = json::str(override.trimmed());
    return record;
}

#include "services/critic/critic_overview.h"

CriticOverview CriticOverview::fromJson(const Json &reply)
{
    CriticOverview overview;
    if (const Json *edit = json::field(reply, "can_edit"); edit && edit->is_boolean())
        overview.canEdit = edit->get<bool>();
    for (const Json &item : json::array(reply, "items")) {
        if (!item.is_object())
            continue;
        const QString id = json::asText(json::field(item, "document_id"));
        if (id.isEmpty())
            continue;
        // The summary sits under "critic"; an item without one is its own summary, one of another kind
        // is no summary at all.
        const Json *critic = json::field(item, "critic");
        std::optional<CriticSummary> summary = CriticSummary::parse(critic ? *critic : item);
        if (!summary)
            continue;
        summary->documentId = id;
        overview.byDocument.insert_or_assign(id, *summary);
    }
    return overview;
}

std::optional<CriticSummary> CriticOverview::operator[](const QString &documentId) const
{
    const auto found = byDocument.find(documentId);
    if (found == byDocument.end())
        return std::nullopt;
    return found->second;
}

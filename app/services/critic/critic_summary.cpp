#include "services/critic/critic_summary.h"

namespace {

bool criticRunActive(const Json &value)
{
    const Json *running = json::field(value, "running");
    if (!running || running->is_null())
        return false;
    if (running->is_boolean())
        return running->get<bool>();
    return running->is_object() || running->is_string();
}

} // namespace

std::optional<CriticSummary> CriticSummary::parse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    CriticSummary summary;
    summary.documentId = json::asText(json::field(value, "document_id"));
    const Json review = json::object(value, "review");
    summary.reviewId = json::asText(json::field(review, "id"));
    summary.failed = json::boolean(value, "failed");
    if (const Json *edit = json::field(value, "can_edit"); edit && edit->is_boolean())
        summary.canEdit = edit->get<bool>();
    const Json next = json::object(value, "next");
    summary.next = json::string(next, "action");
    summary.hint = json::string(next, "hint");
    for (const Json &id : json::array(next, "check_ids"))
        if (!json::asText(&id).isEmpty())
            summary.checkIds << json::asText(&id);
    if (summary.next.isEmpty()) {
        const Json *proposal = json::field(value, "proposal");
        const Json *open = json::field(review, "open");
        if (criticRunActive(value))
            summary.next = QStringLiteral("wait");
        else if (proposal && !proposal->is_null())
            summary.next = QStringLiteral("proposal");
        else if (summary.reviewId.isEmpty())
            summary.next = QStringLiteral("review");
        else if (open && open->is_number() && open->get<double>() <= 0)
            summary.next = QStringLiteral("none");
        else
            summary.next = QStringLiteral("decide");
    }
    return summary;
}

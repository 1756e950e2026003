#pragma once

#include "core/json.h"
#include "services/critic/critic_summary.h"

#include <QString>

#include <map>
#include <optional>

// The critic states of a project's documents, from the platform's critic overview: one summary per
// document id, and whether the user may edit (nothing when the platform did not say).
struct CriticOverview {
    std::map<QString, CriticSummary> byDocument;
    std::optional<bool> canEdit;

    // Items that are not objects, or have no document id, are left out; a reply that is not an object
    // gives an empty overview.
    static CriticOverview fromJson(const Json &reply);
    std::optional<CriticSummary> operator[](const QString &documentId) const;
};

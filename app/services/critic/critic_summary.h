#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// A document's critic state as the platform reports it: the document, its review, the next step the
// user can take and whether the user may edit the document.
struct CriticSummary {
    QString documentId;
    QString reviewId;
    // "review", "check", "proposal", "decide", "wait" or "none".
    QString next;
    QString hint;
    QStringList checkIds;
    std::optional<bool> canEdit;
    bool failed = false;

    // None when the value is not an object.
    static std::optional<CriticSummary> parse(const Json &value);
    // A run of the critic is under way.
    bool working() const { return next == QLatin1String("wait"); }
};

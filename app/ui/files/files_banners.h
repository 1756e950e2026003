#pragma once

#include "core/json.h"
#include "services/repo_sync/sync_outcome.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the materials banner says and its button, or nothing when there is no banner.
struct MaterialsBannerText {
    QString text;
    QString button;
    bool working = false; // a review runs: a small progress indicator leads
};
std::optional<MaterialsBannerText> materialsBannerText(const std::optional<Json> &materials);

// The banner that sends the user to the materials review; null when there is nothing to say.
QWidget *materialsBanner(const std::optional<Json> &materials, std::function<void()> open, QWidget *parent);
// The documents a document sync has just brought into the folder; "Скрыть" and per document
// "Что поменялось".
QWidget *updatedBanner(const QList<DocChange> &changes, std::function<void()> hide, std::function<void(DocChange)> showChanges,
                       QWidget *parent);

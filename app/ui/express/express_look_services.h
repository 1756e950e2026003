#pragma once

#include "core/hook.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// What the look step shows of a component's prototype build: its stage line ("готовлю задание", empty
// while idle), its error and the error the semantic critic still sees after a repair.
struct ExpressMockupBuild {
    QString stage;
    QString error;
    QString semanticError;
};

// The project's prototype and design builders, which run on this computer and land later; they
// install these calls. Until then a build button stays disabled and nothing reads as building.
struct ExpressLookServices {
    // Prototypes.
    Hook<bool(QString projectId, QString componentId)> mockupBuilding;
    Hook<std::optional<ExpressMockupBuild>(QString projectId, QString componentId)> mockupBuildOf;
    // True while the idle build holds the semantic critic's pending findings on that draft.
    Hook<bool(QString projectId, QString componentId, QString draftId)> mockupCanRetrySemantic;
    // The stored prototype's id, or an empty text (the build keeps its error).
    Hook<QCoro::Task<QString>(QString projectId, QString componentId, QString basedOn, int changes, QString note)> buildMockup;
    Hook<QCoro::Task<QString>(QString projectId, QString componentId, QString draftId)> retryMockupSemantic;

    // Designs.
    Hook<bool(QString projectId, QString componentId)> designBuilding;
    // The ids of the stored designs; empty when nothing was stored.
    Hook<QCoro::Task<QStringList>(QString projectId, QString componentId, QString mockupId, QStringList variants)> buildDesignVariants;
    // A new revision of the chosen design's variant on that prototype: its id, or an empty text.
    Hook<QCoro::Task<QString>(QString projectId, Json chosen, QString mockupId)> reviseDesign;
    // The error texts of the component's design builds, and the progress line of those running.
    Hook<QStringList(QString projectId, QString componentId)> designBuildErrors;
    Hook<QString(QString projectId, QString componentId)> designStage;

    static ExpressLookServices &hooks();
};

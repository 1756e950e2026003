#pragma once

#include "core/json.h"
#include "services/critic/critic_overview.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class WizardScreenState;

// The documents block's part of the wizard: the critic's state of the stage's documents as last loaded
// and its next step, the viewer, the contradictions, the upload, the generation and the version history.
class WizardDocuments {
public:
    explicit WizardDocuments(WizardScreenState &state) : _state(state) {}

    // The document types whose critic state the wizard shows.
    static bool isCriticType(const QString &type);
    // The user may approve documents in the viewer: an analyst, an administrator or the owner.
    bool _analyst() const;

    const std::optional<CriticOverview> &critic() const { return _critic; }
    // Set by the wizard's loads and its memory.
    void _setCritic(std::optional<CriticOverview> critic) { _critic = std::move(critic); }
    std::optional<CriticSummary> _criticOf(const Json &document) const;
    bool _criticEdit() const;
    // The critic fetched again once it was fetched for the stage; a failure keeps the one shown.
    QCoro::Task<void> reloadCritic();
    QCoro::Task<std::optional<CriticOverview>> _readCritic();

    QCoro::Task<void> _criticNext(Json document, CriticSummary summary);
    QCoro::Task<void> _openCritic(Json document, QString focus = {});
    QCoro::Task<void> _openDocument(Json document);
    QCoro::Task<void> _contradictions(Json document);
    QCoro::Task<void> _upload(Json document);
    QCoro::Task<void> _generate(Json document);
    QCoro::Task<void> _history(Json document);

private:
    WizardScreenState &_state;
    std::optional<CriticOverview> _critic;
};

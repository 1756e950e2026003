#pragma once

#include "core/json.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class Poller;
class WizardScreenState;

// What the wizard's changes and review blocks show as last loaded: the change requests, the reviews and
// the review conclusion, with the poll while a conclusion is drawn up.
class WizardReviewLists {
public:
    explicit WizardReviewLists(WizardScreenState &state);

    const QList<Json> &changes() const { return _changes; }
    const QList<Json> &reviews() const { return _reviews; }
    const std::optional<Json> &conclusion() const { return _conclusion; }
    // Set by the wizard's loads and its memory.
    void _setChanges(QList<Json> changes) { _changes = std::move(changes); }
    void _setReviews(QList<Json> reviews) { _reviews = std::move(reviews); }
    void _setConclusion(std::optional<Json> conclusion) { _conclusion = std::move(conclusion); }

    bool conclusionPolling() const;
    // Polls while the conclusion is drawn up; stops once it is or the tab stopped.
    void _watchConclusion();
    // The conclusion fetched again; a failure keeps the one shown.
    QCoro::Task<void> _reloadConclusion();

private:
    QCoro::Task<void> conclusionTick();

    WizardScreenState &_state;
    QList<Json> _changes;
    QList<Json> _reviews;
    std::optional<Json> _conclusion;
    Poller *_conclusionTimer;
    bool _conclusionTicking = false;
};

#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class ExpressScreenState;

// The express tab's operations on its versions (the move to the main process, the deploy to dev, the
// next iteration, the change lists and the interview's retry) and the brief critic's next step and
// full review. Each runs through the tab's `_act` and asks its questions through the tab's step dialogs.
class ExpressVersionActions {
public:
    explicit ExpressVersionActions(ExpressScreenState &tab) : _tab(tab) {}

    QCoro::Task<void> toClassic();
    QCoro::Task<void> deploy();
    QCoro::Task<void> newIteration();
    QCoro::Task<void> addChanges();
    QCoro::Task<void> retryInterview();
    // The notice of a deploy reply.
    static QString deployNotice(const Json &reply);
    QCoro::Task<void> criticNext(Json summary, QString action);
    QCoro::Task<void> criticFullReview(Json summary);

private:
    QCoro::Task<void> _criticAct(std::function<QCoro::Task<void>()> call);

    ExpressScreenState &_tab;
};

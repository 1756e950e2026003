#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class ExpressBuild;

// Who may save, publish and fix one build's result: this machine and user while the platform shows
// their attempt building, and the follow-up once the result was saved to git. It keeps nothing of its
// own: each answer compares the platform's version with the build's receipt.
class ExpressBuildOwnership {
public:
    explicit ExpressBuildOwnership(ExpressBuild &build) : _build(build) {}

    // Throws ExpressBuildException unless this machine and user may save the result now.
    void checkResultOwner(const Json &version) const;
    QCoro::Task<void> resultPublished(Json version, QString commit);
    bool gitResultPending(const Json &version) const;
    // Whether the platform still shows this machine's attempt building (or ready, with `allowReady`).
    // Never throws: a refusal leaves its text in the build's error and answers false.
    QCoro::Task<bool> _verifyManualOwner(bool allowReady = false);

private:
    ExpressBuild &_build;
};

#pragma once

#include <qcoro/qcorotask.h>

class ExpressBuild;

// The pause of one build's development: the setting kept per project, and while a pause is being set,
// the build, its agent and its lanes stopped. One change at a time.
class ExpressBuildPause {
public:
    explicit ExpressBuildPause(ExpressBuild &build) : _build(build) {}

    QCoro::Task<void> setPaused(bool paused);
    // Paused by the setting, or a pause is being set.
    bool paused() const;
    bool pausing() const { return _pausing; }
    bool changing() const { return _changing; }

private:
    ExpressBuild &_build;
    bool _pausing = false;
    bool _changing = false;
};

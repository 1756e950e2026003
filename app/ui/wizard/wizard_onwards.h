#pragma once

#include <qcoro/qcorotask.h>

class WizardScreenState;

// The wizard's ways onwards: following the platform's hint, moving to the next stage and creating the
// repository early.
class WizardOnwards {
public:
    explicit WizardOnwards(WizardScreenState &state) : _state(state) {}

    QCoro::Task<void> _advance();
    QCoro::Task<void> _followHint();
    // The early repository's button.
    QCoro::Task<void> _createRepo();

private:
    WizardScreenState &_state;
};

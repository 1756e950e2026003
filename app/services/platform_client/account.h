#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <qcoro/qcorotask.h>

// The signed-in user's flags as the platform reports them; kept in memory only.
class Account : public Notifier {
    Q_OBJECT
public:
    static Account &instance();
    // The program has one, instance(); a test may make its own.
    using Notifier::Notifier;

    bool express() const { return _express; }
    bool platformAdmin() const { return _platformAdmin; }

    // Reads "/api/me" when a token is stored (a failure keeps the flags); without a token, reset().
    QCoro::Task<void> refresh();
    // Flags from a "/api/me" reply: on only for the JSON value true.
    void apply(const Json &me);
    void reset();

private:
    bool _express = false;
    bool _platformAdmin = false;
};

#pragma once

#include "core/notifier.h"

#include <qcoro/qcorotask.h>

class QKeyEvent;

// Whether the choice between the production platform and a test bench is shown; Ctrl+Shift+B flips it.
class BenchReveal : public Notifier {
    Q_OBJECT
public:
    static BenchReveal &instance();

    // Registers the shortcut with the global keys; later calls do nothing.
    void listen();
    // Shown while remembered as shown, and always while connected to a test bench.
    bool visible() const;
    QCoro::Task<void> toggle();

    // The shortcut's decision for one key event: true when it acted.
    bool onKey(const QKeyEvent &key);

private:
    BenchReveal() = default;

    bool _listening = false;
};

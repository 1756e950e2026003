#pragma once

#include "core/notifier.h"

#include <chrono>

// What the share row keeps of its own: whether the address was copied a moment ago. Everything else
// comes from the project's tunnel manager.
class DemoShareControlsState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds copiedFor{2000};

    using Notifier::Notifier;
    bool copied() const { return _copied; }
    // Puts the address on the clipboard and shows "Скопировано" for a while; the first timer to end clears it.
    void copy(const QString &address);

private:
    bool _copied = false;
};

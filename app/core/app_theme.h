#pragma once

#include "core/notifier.h"

#include <functional>
#include <optional>

class Poller;

// Whether the program shows its dark variant; follows the system's preference and changes live.
class AppTheme : public Notifier {
    Q_OBJECT
public:
    static AppTheme &instance();

    bool isDark() const { return _dark; }
    // Reads the system once more; notifies when the variant changed.
    void refresh();

    // For tests: where the preference comes from (the platform layer by default).
    void setSource(std::function<std::optional<bool>()> source);

    static constexpr int pollIntervalMs = 2000;

private:
    AppTheme();

    std::function<std::optional<bool>()> _source;
    Poller *_poll;
    bool _dark = false;
};

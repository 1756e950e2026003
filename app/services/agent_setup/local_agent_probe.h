#pragma once

#include "core/notifier.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AgentRecipe;

// A quick check of the three agents (found? signed in?) through their shared setup services, at most
// once every 30 seconds unless forced; tells which agents are being probed.
class LocalAgentProbe : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds throttle{30};

    static LocalAgentProbe &instance();

    // Claude Code, Codex and Kimi Code side by side; at once when the last pass began under 30 s ago.
    QCoro::Task<void> all(bool force = false);
    // One agent's quick check; nothing while its service works for the user or it is probed already.
    QCoro::Task<void> one(const AgentRecipe &recipe);
    bool busy() const { return !_probing.isEmpty(); }
    bool probing(const QString &id) const { return _probing.contains(id); }

    // The clock (the system's when empty); tests set it.
    struct Limits {
        std::function<QDateTime()> clock;
    };
    Limits &limits() { return _limits; }
    // Tests: a fresh start.
    void reset() { _lastRun.reset(); }

private:
    LocalAgentProbe() = default;

    QSet<QString> _probing;
    std::optional<QDateTime> _lastRun;
    Limits _limits;
};

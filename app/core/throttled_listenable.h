#pragma once

#include "core/notifier.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

// Merges several notifying sources into one changed() that fires at most once per interval:
// the first change at once, the rest of a burst folded into one at the end of the period.
// It listens to its sources only while something is connected to changed().
class ThrottledListenable : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds interval{250};

    explicit ThrottledListenable(const QList<const Notifier *> &sources = {}, QObject *parent = nullptr);
    ~ThrottledListenable() override;

    // A source with another signal than Notifier::changed().
    template<typename Sender, typename Signal>
    void addSource(const Sender *sender, Signal signal)
    {
        QPointer<const QObject> guard(sender);
        _sources.push_back([this, guard, signal]() -> QMetaObject::Connection {
            if (!guard)
                return {};
            return connect(static_cast<const Sender *>(guard.data()), signal, this, &ThrottledListenable::onSource);
        });
        if (_attached)
            _connections.push_back(_sources.back()());
    }

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void attach();
    void detach();
    void restart();
    void onSource();
    void flush();

    std::vector<std::function<QMetaObject::Connection()>> _sources;
    std::vector<QMetaObject::Connection> _connections;
    QTimer _timer;
    bool _pending = false;
    bool _attached = false;
    bool _listenerCheckQueued = false;
};

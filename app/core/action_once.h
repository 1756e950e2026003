#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// What a screen state's actions are doing, shared by the state and whoever awaits them, so that it
// outlives the state: a dialog's caller learns what its actions ended with after the dialog closed.
class ActionLedger : public QObject {
    Q_OBJECT
public:
    bool running(const QString &key) const { return _running.contains(key); }
    bool anyRunning() const { return !_running.isEmpty(); }
    // Actions that ended with their work done, since the ledger was made.
    int succeeded() const { return _succeeded; }

Q_SIGNALS:
    // An action started or ended.
    void changed();

private:
    friend class ActionOnce;
    QSet<QString> _running;
    int _succeeded = 0;
};

// An action (a submit, a decision, a save, a create) runs once until its reply: a second start of the
// same key is refused while the first runs; independent items use keys of their own. The mark is
// cleared when the run is dropped, on every way out of the action.
class ActionOnce {
public:
    class Run {
    public:
        Run() = default;
        Run(Run &&other) noexcept;
        Run &operator=(Run &&other) noexcept;
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
        ~Run();

        // False when the key was running already: the action must not start.
        explicit operator bool() const { return _ledger != nullptr; }
        // The action did what it was asked; counted when the run ends.
        void succeeded() { _done = true; }

    private:
        friend class ActionOnce;
        Run(std::shared_ptr<ActionLedger> ledger, QString key);
        void _end();

        std::shared_ptr<ActionLedger> _ledger;
        QString _key;
        bool _done = false;
    };

    ActionOnce();

    // A run of `key`, or an empty one when `key` runs already.
    Run start(const QString &key = {});
    bool running(const QString &key = {}) const { return _ledger->running(key); }
    bool anyRunning() const { return _ledger->anyRunning(); }
    // Emits changed() when an action starts or ends: a state connects it to its own notification.
    ActionLedger *notifier() const { return _ledger.get(); }
    std::shared_ptr<ActionLedger> ledger() const { return _ledger; }

private:
    std::shared_ptr<ActionLedger> _ledger;
};

// Waits until none of the ledger's actions runs; true when any of them succeeded. A dialog's caller
// awaits it after the dialog closed, so that it reloads when the platform did what was asked.
QCoro::Task<bool> actionsSettled(std::shared_ptr<ActionLedger> ledger);

// Tickets of overlapping loads: every load takes one, and its reply (success or failure) lands only
// when no newer load's reply has landed already, so each newer reply still shows as it comes.
class LoadTickets {
public:
    // The ticket of a load that starts now.
    quint64 take() { return ++_taken; }
    // Whether the reply of `ticket` may be shown; if so it is the one shown from now on.
    bool land(quint64 ticket)
    {
        if (ticket <= _landed)
            return false;
        _landed = ticket;
        return true;
    }
    // A load was taken after `ticket`: for a reply that answers only the latest question asked.
    bool overtaken(quint64 ticket) const { return ticket < _taken; }
    // A load has no landed reply yet.
    bool pending() const { return _landed < _taken; }

private:
    quint64 _taken = 0;
    quint64 _landed = 0;
};

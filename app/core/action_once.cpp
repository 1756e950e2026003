/*
 * Marks a key as running in a shared ledger for as long as a Run object holds it. Dropping or
 * overwriting the Run clears the mark, counts a reported success and emits changed().
 * actionsSettled() waits on that signal until no key is marked.
 */
#include "core/action_once.h"

#include "core/next_signal.h"

#include <utility>

ActionOnce::ActionOnce() : _ledger(std::make_shared<ActionLedger>()) {}

ActionOnce::Run ActionOnce::start(const QString &key)
{
    if (_ledger->_running.contains(key))
        return {};
    return Run(_ledger, key);
}

ActionOnce::Run::Run(std::shared_ptr<ActionLedger> ledger, QString key) : _ledger(std::move(ledger)), _key(std::move(key))
{
    _ledger->_running.insert(_key);
    Q_EMIT _ledger->changed();
}

ActionOnce::Run::Run(Run &&other) noexcept
    : _ledger(std::exchange(other._ledger, nullptr)), _key(std::move(other._key)), _done(std::exchange(other._done, false))
{
}

ActionOnce::Run &ActionOnce::Run::operator=(Run &&other) noexcept
{
    if (this != &other) {
        _end();
        _ledger = std::exchange(other._ledger, nullptr);
        _key = std::move(other._key);
        _done = std::exchange(other._done, false);
    }
    return *this;
}

ActionOnce::Run::~Run() { _end(); }

void ActionOnce::Run::_end()
{
    // Emptying the member first makes a second call do nothing, and the local pointer keeps the
    // ledger alive while the slots of changed() run.
    const std::shared_ptr<ActionLedger> ledger = std::exchange(_ledger, nullptr);
    if (!ledger)
        return;
    if (_done)
        ++ledger->_succeeded;
    ledger->_running.remove(_key);
    Q_EMIT ledger->changed();
}

QCoro::Task<bool> actionsSettled(std::shared_ptr<ActionLedger> ledger)
{
    // changed() also fires on starts and when other keys end, so the condition is checked again
    // after each signal.
    while (ledger->anyRunning()) {
        auto ending = nextSignal(ledger.get(), &ActionLedger::changed);
        co_await std::move(ending);
    }
    co_return ledger->succeeded() > 0;
}

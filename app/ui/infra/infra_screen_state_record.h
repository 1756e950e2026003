#pragma once

#include "core/json.h"

#include <QtGlobal>

#include <utility>

// A card's record as the platform last gave it, with the tickets of its reads: a reply lands only when
// no newer one is shown already.
class InfraRecord {
public:
    explicit InfraRecord(Json value) : _value(std::move(value)), _generation(nextGeneration()) {}

    const Json &value() const { return _value; }
    // Changes with every different value a record of the screen holds: a card's key without a dump.
    quint64 generation() const { return _generation; }
    // The ticket of a read that starts now.
    quint64 nextTicket() { return ++_started; }
    // False, and nothing kept, when a newer reply is shown already.
    bool store(quint64 ticket, Json value)
    {
        if (ticket <= _shown)
            return false;
        _shown = ticket;
        // The same reply again keeps the generation, so its card stays as it is.
        if (value != _value) {
            _value = std::move(value);
            _generation = nextGeneration();
        }
        return true;
    }
    // A reply of an action: newer than any read still under way.
    void storeNewest(Json value) { store(nextTicket(), std::move(value)); }

private:
    static quint64 nextGeneration()
    {
        static quint64 last = 0;
        return ++last;
    }

    Json _value;
    quint64 _generation;
    quint64 _started = 0;
    quint64 _shown = 0;
};

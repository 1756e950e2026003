#pragma once

class Notices;
class QTimer;

// The history and the counters as kept in the settings: restored once, and written a moment after a
// change, so a burst of notices is written once.
class NoticesStore {
public:
    static constexpr int saveDelayMs = 250;

    explicit NoticesStore(Notices &notices);

    void save();
    void saveNow() const;
    // What is still due is written now.
    void flush();
    void restore();

private:
    Notices &_notices;
    QTimer *_saving; // runs while a save is due
};

#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

// One copy of the program per user profile. The copy that holds the profile listens for later starts;
// a later start asks it to bring its window to the front and ends. A hold left by a copy that crashed
// is taken over.
class SingleCopy final : public QObject {
    Q_OBJECT
public:
    // The profile is the per-user application-support folder, which must be named by now.
    SingleCopy();

    // True when this copy now holds the profile (until the process ends), false when another one does.
    bool hold();
    // From now on a later start calls `toFront`.
    void listen(std::function<void()> toFront);
    // Asks the copy that holds the profile to bring its window to the front; `done` follows its answer,
    // or a time-out when it does not listen (yet).
    void askHolder(std::function<void()> done);

private:
    QString profile_;
    QString serverName_;
    QLocalServer *server_ = nullptr;
};

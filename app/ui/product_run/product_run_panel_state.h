#pragma once

#include "services/express/express_run.h"
#include "core/notifier.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the product run panel holds of its own over one express run: the action that runs now, its error
// or success message, and the emulator list looked up once for the panel's life.
class ProductRunPanelState : public Notifier {
    Q_OBJECT
public:
    // Moves one component to a free port: "" on success, else a message to show.
    using MoveToFreePort = std::function<QCoro::Task<QString>(QString name)>;

    ProductRunPanelState(ExpressRun *run, MoveToFreePort move, QObject *parent = nullptr);

    ExpressRun *run() const { return _run; }
    bool canMove() const { return bool(_move); }
    const QString &busy() const { return _busy; } // "", "port" or "emulator"
    const QString &error() const { return _error; }
    const QString &done() const { return _done; }
    bool lookingUpEmulators() const { return _lookingUp; }
    // Nothing until the lookup finished.
    const std::optional<QList<RunDevice>> &emulators() const { return _emulators; }

    // The state's word, its tool tip and whether the component counts as an Android application.
    static QString word(const QString &state, bool service);
    static QString tooltip(const QString &state);
    bool isAndroid(const ExpressComponent &component) const;

    void copied();
    void useRunning(const QString &name);
    void restartFresh(const QString &name);
    void freeAndRetry(const QString &name);
    void moveToFreePort(const QString &name);
    void launchEmulator(RunDevice emulator, ExpressComponent component);
    // Starts the emulator lookup the first time it is asked for.
    void needEmulators();

    QCoro::Task<void> act(QString key, std::function<QCoro::Task<void>()> action, QString done = {});

private:
    void _portAction(const QString &name, QCoro::Task<void> (ExpressRunPorts::*operation)(QString), const char *what);
    QCoro::Task<void> _lookUpEmulators();

    QPointer<ExpressRun> _run;
    MoveToFreePort _move;
    QString _busy;
    QString _error;
    QString _done;
    bool _lookingUp = false;
    std::optional<QList<RunDevice>> _emulators;
};

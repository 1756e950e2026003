#pragma once

#include "core/json.h"
#include "models.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class ProjectScreenState;
class QTimer;

// The project's realtime events: what each one refreshes in the screen's sections and what it
// announces, the wizard's event counter and the pending documents refresh.
//
// Its signals are what the events ask of the sections. A section connects, with itself as the
// context, to the signals it answers when its factory builds it; the screen cuts those connections
// when the section goes, so only the shown section hears them.
class ProjectScreenEvents : public QObject {
    Q_OBJECT
public:
    explicit ProjectScreenEvents(ProjectScreenState &owner);

    void onFrame(const Json &frame);
    void onEvent(const QString &type, const Json &payload);

    // Raised by every event the wizard shows.
    int wizardRevision() const { return _wizardRevision; }

    static constexpr std::chrono::milliseconds docsRefreshDelay{2000};
    // Time left until the pending documents refresh, or -1 without one.
    int docsRefreshRemainingMs() const;
    // The screen goes: no documents refresh is left pending.
    void stop();

Q_SIGNALS:
    // The server has news for the section of `tab` (express, wizard, tasks, files, artifacts, promo).
    void reloadRequested(ProjectTab tab);
    void chatReloadRequested();
    void conferenceReloadRequested();
    void materialsReloadRequested();
    void docsRefreshRequested();
    void criticReloadRequested();
    void prepProgress(const Json &payload);
    void infraErrorsReloadRequested();
    void mockupsEvent(const QString &type, const Json &payload);
    void designsEvent(const QString &type);

private:
    void raiseRevision();
    void notifyEvent(const QString &type, const Json &payload);
    void refreshDocsSoon();
    QCoro::Task<void> refreshDocs();

    ProjectScreenState &_owner;
    QTimer *_docsTimer = nullptr;
    int _wizardRevision = 0;
};

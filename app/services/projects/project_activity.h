#pragma once

#include "core/notifier.h"

#include <QString>

// What runs for a project on this computer, and whether a meeting or interview is live there.
// Notifies at most once per pass of the event loop, however many sources changed.
class ProjectActivity : public Notifier {
    Q_OBJECT
public:
    static ProjectActivity &instance();

    QString workingFor(const QString &projectId) const;
    // The work shown by workingFor is coding, whose services stop with the project's screen.
    bool workStopsWithTab(const QString &projectId) const;
    QString liveFor(const QString &projectId) const;

private:
    ProjectActivity();
    void ping();

    bool _pending = false;
};

#pragma once

#include "core/json.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <chrono>

class FakePlatform;
class QTimer;

// The project screens' side of the demo: project cards, busy lists, changes, question counts, members,
// designs, app events, and a few live events pushed on the project sockets.
class DemoWorkspace : public QObject {
    Q_OBJECT
public:
    DemoWorkspace(FakePlatform &server, Json projects, QObject *parent = nullptr);

    // How long a project's AI wizard works after its busy list was first asked for.
    static constexpr std::chrono::seconds wizardWork{90};
    void setWizardWork(std::chrono::milliseconds work) { wizardWork_ = work; }

private:
    void install();
    void pushEvent();
    Json projectById(const QString &id) const;

    FakePlatform &server_;
    Json projects_;
    Json data_;
    QTimer *events_;
    int next_ = 0;
    std::chrono::milliseconds wizardWork_ = wizardWork;
    QHash<QString, QElapsedTimer> wizardSince_;
};

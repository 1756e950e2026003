#pragma once

#include "core/json.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <chrono>

class FakePlatform;

// The project screens' side of the demo: project cards, busy lists, changes, question counts, members
// and app events. Its live events come from what happens on the demo (a sent chat message, a
// changed document, a build's step), each on its own project's socket, never on a timer.
class DemoWorkspace : public QObject {
    Q_OBJECT
public:
    // `projects` is the demo's live list, so a project created meanwhile has its card too.
    DemoWorkspace(FakePlatform &server, const Json &projects, QObject *parent = nullptr);

    // How long a project's AI wizard works after its busy list was first asked for.
    static constexpr std::chrono::seconds wizardWork{90};
    void setWizardWork(std::chrono::milliseconds work) { wizardWork_ = work; }

private:
    void install();
    Json projectById(const QString &id) const;

    FakePlatform &server_;
    const Json &projects_;
    Json data_;
    std::chrono::milliseconds wizardWork_ = wizardWork;
    QHash<QString, QElapsedTimer> wizardSince_;
};

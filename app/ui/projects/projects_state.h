#pragma once

#include "core/hook.h"
#include "core/notifier.h"
#include "services/shell/error_info.h"
#include "models.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The projects list: the projects the user works in (customer projects left out), newest first.
class ProjectsState : public Notifier {
    Q_OBJECT
public:
    using OpenCallback = std::function<void(const Project &)>;
    struct Services {
        // Prunes the open project tabs to a freshly loaded list.
        std::function<void(const QList<Project> &projects)> restoreTabs;
        static Services global();
    };
    ProjectsState(OpenCallback onOpen, Services services = Services::global(), QObject *parent = nullptr);

    const std::optional<QList<Project>> &projects() const { return _projects; }
    bool customerOnly() const { return _customerOnly; }
    const ErrorSubject &error() const { return _error; }

    // (Re)loads the list; a reply that comes after a newer load started is dropped.
    QCoro::Task<void> load();
    // The new-project dialog, then a reload, then the new project opened.
    QCoro::Task<void> createProject();
    void open(const Project &project);

    // Left out of the list: customer projects and guest memberships.
    static QList<Project> visible(const QList<Project> &projects);

    struct Hooks {
        // The new-project dialog of the intake subsystem: the new project's id, or nothing when cancelled.
        Hook<QCoro::Task<std::optional<QString>>()> newProjectDialog;
        // Sends the express build's pending action rows (express subsystem); started when the list starts.
        Hook<void()> flushExpressActions;
    };
    static Hooks &hooks();
    static bool canCreate() { return hooks().newProjectDialog.installed(); }
    static void flushExpressActions() { hooks().flushExpressActions(); }

private:
    OpenCallback _onOpen;
    Services _services;
    std::optional<QList<Project>> _projects;
    bool _customerOnly = false;
    ErrorSubject _error;
    int _generation = 0;
};

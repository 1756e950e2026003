#pragma once

#include "core/action_once.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QColor>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The section "Задачи": the project's epics with their progress, review marks and tasks, and the
// product's versions with the start of a new one. Epics and tasks are only read here.
class TasksScreenState : public Notifier {
    Q_OBJECT
public:
    TasksScreenState(Project project, bool canBuild, QObject *parent = nullptr);

    // A short message at the bottom of the window; the view installs it.
    void setSnack(std::function<void(QString text)> snack) { _snack = std::move(snack); }

    const Project &project() const { return _project; }
    bool canBuild() const { return _canBuild; }
    const std::optional<Json> &epics() const { return _epics; }
    const std::optional<Json> &releases() const { return _releases; }
    const QString &error() const { return _error; }
    bool building() const { return _actions.running(); }
    const QSet<QString> &expanded() const { return _expanded; }
    bool loaded() const { return _epics.has_value(); }

    // Epics and releases together; never fails to its caller. A reply older than one already shown
    // is dropped, so overlapping loads each show the newer reply as it comes.
    QCoro::Task<void> load();
    // Asks the platform for a new version, then loads again.
    QCoro::Task<void> _build();
    void toggle(const QString &epicId);
    // The screen is going: replies after this change nothing.
    void dispose() { _disposed = true; }

    QList<Json> epicList() const;
    QList<Json> releaseList() const;
    int candidates() const;
    // "Собрать версию" is offered.
    bool showsBuild() const { return _canBuild && candidates() > 0; }

    // The label and colour of an epic's or task's status key; an unknown key is itself, in grey.
    static QString statusLabel(const QString &key);
    static QColor statusColour(const QString &key);
    // " · ✓ принят сверкой" and the like, or empty.
    static QString reviewMark(const Json &epic);
    // tasks_done / tasks_total between 0 and 1; 0 without a total.
    static double epicProgress(const Json &epic);
    // An epic without "tasks" does not open.
    static bool expandable(const Json &epic);

private:
    Project _project;
    bool _canBuild;
    std::function<void(QString)> _snack;
    std::optional<Json> _epics;
    std::optional<Json> _releases;
    QString _error;
    ActionOnce _actions;
    QSet<QString> _expanded;
    bool _disposed = false;
    LoadTickets _loads;
};

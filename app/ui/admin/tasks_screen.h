#pragma once

#include "core/json.h"
#include "models.h"
#include "ui/common/keyed_rows.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class ErrorNotice;
class Navigator;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TasksScreenState;

// The project section "Задачи": the epics with their progress and tasks, then the versions of the
// product. Pulling the list down reloads it.
class TasksScreen : public QWidget {
    Q_OBJECT
public:
    TasksScreen(Project project, bool canBuild, Navigator *navigator, QWidget *parent = nullptr);
    ~TasksScreen() override;

    TasksScreenState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _refresh();
    void _fillEpics();
    void _fillReleases();

    TasksScreenState *_state;
    Navigator *_navigator;
    QWidget *_loading;
    ErrorNotice *_error;
    QWidget *_body;
    QLabel *_totals;
    QProgressBar *_totalBar;
    QLabel *_noEpics;
    QWidget *_epics;
    QVBoxLayout *_epicColumn;
    KeyedRows _epicRows;
    QPushButton *_build;
    QLabel *_candidates;
    QLabel *_noReleases;
    QWidget *_releases;
    QVBoxLayout *_releaseColumn;
    KeyedRows _releaseRows;
    QSet<QString> _openReleases;
    std::optional<Json> _shownEpics;
    QSet<QString> _shownOpen;
    QString _shownReleases;
    bool _pending = false;
};

// Whether the user may start a new version: not a customer, and editing or administering the
// project or its workgroup.
bool tasksCanBuild(const Project &project, const QString &permission);

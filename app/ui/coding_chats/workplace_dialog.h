#pragma once

#include "core/notifier.h"
#include "models.h"
#include "services/coding_chats/workplace.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Navigator;
class QVBoxLayout;

using WorkplaceChecked = std::function<void(const QList<WorkplaceCheck> &)>;

// The working data of the workplace dialog: the rows shown and whether a check runs.
class WorkplaceDialogState : public Notifier {
    Q_OBJECT
public:
    WorkplaceDialogState(Project project, QString dir, std::optional<QList<WorkplaceCheck>> checks, WorkplaceChecked onChecked,
                         QObject *parent = nullptr);

    const QString &dir() const { return _dir; }
    const std::optional<QList<WorkplaceCheck>> &checks() const { return _checks; }
    bool busy() const { return _busy; }

    // A full check; its list replaces the rows and goes to `onChecked`.
    QCoro::Task<void> run();
    // The agent's sign-in check; its row replaces the last one and stands last.
    QCoro::Task<void> login();

private:
    Project _project;
    QString _dir;
    std::optional<QList<WorkplaceCheck>> _checks;
    WorkplaceChecked _onChecked;
    bool _busy = false;
};

// "Рабочее место": the workplace checks of one project folder, one row each, with a new check, the
// agent's sign-in check and a console window in the folder. It checks again as soon as it opens.
class WorkplaceDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize contentSize{620, 520};

    explicit WorkplaceDialog(WorkplaceDialogState *state, QWidget *parent = nullptr);
    WorkplaceDialogState *state() const { return _state; }

private:
    void _rebuild();

    WorkplaceDialogState *_state;
    QVBoxLayout *_rows = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_check = nullptr;
    QWidget *_login = nullptr;
};

// Opens the dialog as a modal dialog (reported as "workplace") over the navigator and completes when it
// closes. `checks` is shown at once; `onChecked` gets the list of every full check of the dialog.
QCoro::Task<void> showWorkplaceDialog(Navigator *navigator, Project project, QString dir,
                                      std::optional<QList<WorkplaceCheck>> checks = std::nullopt, WorkplaceChecked onChecked = {});

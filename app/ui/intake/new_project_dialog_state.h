#pragma once

#include "ui/intake/new_project_dialog_state_creation.h"
#include "core/notifier.h"
#include "ui/intake/new_project_dialog_state_idea.h"
#include "ui/intake/new_project_dialog_state_naming.h"
#include "ui/intake/new_project_dialog_state_workgroup.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class Account;

// The new project dialog's data and actions, a façade over parts that each own their state: the owning
// workgroup with its teams and the projects it can copy (`workgroup()`), name and slug (`naming()`),
// the idea typed or spoken (`idea()`) and the creation (`creation()`). It keeps the flow, the error
// line and the account. `finished` carries the new project's id.
class NewProjectDialogState : public Notifier {
    Q_OBJECT
public:
    struct Services {
        Account *account = nullptr;
        std::function<QDateTime()> now; // empty: the system's clock
        static Services global();
    };

    explicit NewProjectDialogState(Services services, QObject *parent = nullptr);
    ~NewProjectDialogState() override;

    // Loads the workgroups and refreshes the account; once, when the dialog opens.
    void begin();

    QString flow() const { return _flow; }
    void chooseFlow(const QString &flow);
    bool expressAccount() const;
    // A failure to load the workgroups or to create the project.
    QString error() const { return _error; }

    NewProjectDialogWorkgroup &workgroup() { return _workgroup; }
    const NewProjectDialogWorkgroup &workgroup() const { return _workgroup; }
    NewProjectDialogNaming &naming() { return _naming; }
    const NewProjectDialogNaming &naming() const { return _naming; }
    NewProjectDialogIdea &idea() { return _idea; }
    const NewProjectDialogIdea &idea() const { return _idea; }
    NewProjectDialogCreation &creation() { return _creation; }
    const NewProjectDialogCreation &creation() const { return _creation; }

Q_SIGNALS:
    // The project is made: close with its id.
    void finished(const QString &projectId);

private:
    friend class NewProjectDialogCreation;
    friend class NewProjectDialogIdea;
    friend class NewProjectDialogNaming;
    friend class NewProjectDialogWorkgroup;

    QCoro::Task<void> _refreshAccount();
    QDateTime now() const;

    Services _services;
    QString _flow;
    QString _error;
    NewProjectDialogWorkgroup _workgroup{*this};
    NewProjectDialogNaming _naming{*this};
    NewProjectDialogIdea _idea{*this};
    NewProjectDialogCreation _creation{*this};
};

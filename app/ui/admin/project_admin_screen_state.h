#pragma once

#include "ui/admin/project_admin_screen_state_cards.h"
#include "core/action_once.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/admin/project_admin_screen_state_danger.h"
#include "ui/admin/project_admin_screen_state_team.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <initializer_list>
#include <optional>

class Account;
class AppSettings;
class Notices;

// The administration section of a project: its name and description, its members and pending
// invitations, and who may change what. The rights only choose what is shown; every write is the
// platform's to allow, and its refusal becomes the error shown at the top. The members, the settings
// cards and the danger zone are parts of their own (`team()`, `cards()`, `danger()`).
class ProjectAdminScreenState : public Notifier {
    Q_OBJECT
public:
    // A member's role and right as the role dialog leaves them.
    struct MemberChoice {
        QString func;
        QString permission;
    };
    // What the invitation dialog returns: the e-mail (trimmed) and the role.
    struct InviteChoice {
        QString email;
        QString func;
    };
    // What a documents reset would take away, read leniently from the platform's preview.
    struct ResetPreview {
        QStringList documents;
        QStringList signedBy;
        QStringList components;
        QStringList componentsKept;
        qint64 mockups = 0;
        qint64 designs = 0;
        qint64 briefs = 0;
        qint64 questions = 0;
        static ResetPreview fromJson(const Json &reply);
    };
    // The questions the actions ask; the view installs the real dialogs, tests their doubles.
    struct Dialogs {
        // The working role and right after "Сохранить"; nothing for any other close.
        std::function<QCoro::Task<std::optional<MemberChoice>>(Json member)> memberRole;
        std::function<QCoro::Task<bool>(Json member)> memberRemove;
        std::function<QCoro::Task<std::optional<InviteChoice>>(QList<Json> candidates, QStringList funcs, bool admin)> invite;
        std::function<QCoro::Task<void>(QString email, QString url)> showLink;
        std::function<void(QString text)> copy;
        // Each gives the slug as typed, blanks around it removed; nothing for a cancel.
        std::function<QCoro::Task<bool>()> gatesOff;
        std::function<QCoro::Task<std::optional<QString>>(ResetPreview preview, QString slug)> docsReset;
        // True for "Документы из кода"; `folder` is the working folder, empty when none.
        std::function<QCoro::Task<bool>(Json result, QString folder)> docsResetDone;
        std::function<QCoro::Task<std::optional<QString>>(QString name, QString slug)> destroy;
        // Shown on the main window: the tab is already closed.
        std::function<QCoro::Task<void>(QStringList warnings)> destroyWarnings;
        std::function<QCoro::Task<void>(QString project, QString folder)> codeDocs;
        std::function<QCoro::Task<void>(QString folder)> skills;
        std::function<void(QString text)> message;
    };
    // The services and the project screen's callbacks; the view passes `global()` with its callbacks.
    struct Services {
        AppSettings *settings = nullptr; // null before the settings are loaded
        Notices *notices = nullptr;
        Account *account = nullptr;
        std::function<void()> onDeleted;
        std::function<void(QString flow)> onFlow;
        static Services global();
    };

    // `membership` is the project record's "my" object; `onRenamed` follows a saved name.
    ProjectAdminScreenState(Project project, Json membership, std::function<void(QString name)> onRenamed,
                            QObject *parent = nullptr);

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    void setServices(Services services) { _services = std::move(services); }

    const Project &project() const { return _project; }
    const Json &membership() const { return _membership; }
    const QString &error() const { return _error; }
    const QString &saved() const { return _saved; }
    // A deleted project's section stays busy until its tab goes.
    bool busy() const { return _actions.anyRunning() || _deleted; }
    // The fields being edited: the project's values until the user types.
    const QString &name() const { return _name; }
    const QString &description() const { return _description; }
    void setName(const QString &name) { _name = name; }
    void setDescription(const QString &description) { _description = description; }

    // The rules, read from the membership at every use.
    bool _isAdmin() const;
    bool _isAnalyst() const;

    ProjectAdminTeam &team() { return _team; }
    const ProjectAdminTeam &team() const { return _team; }
    ProjectAdminCards &cards() { return _cards; }
    const ProjectAdminCards &cards() const { return _cards; }
    ProjectAdminDanger &danger() { return _danger; }

    // Members, invitations (for administrators and analysts) and the project record; a newer load
    // already shown wins over an older one.
    QCoro::Task<void> _load();
    // Name and description; a blank name is ignored.
    QCoro::Task<void> _save();
    // The screen is going: replies after this change nothing.
    void dispose();

private:
    friend class ProjectAdminCards;
    friend class ProjectAdminDanger;
    friend class ProjectAdminTeam;

    static bool oneOf(const QString &value, std::initializer_list<const char *> options);
    bool _shown() const { return !_disposed; }
    AppSettings *settings() const;
    Notices &notices() const;
    Account &account() const;

    Project _project;
    Json _membership;
    std::function<void(QString)> _onRenamed;
    Dialogs _dialogs;
    Services _services = Services::global();
    QString _name;
    QString _description;
    QString _error;
    QString _saved;
    // The save, a settings write and the danger zone's requests: one at a time.
    ActionOnce _actions;
    bool _deleted = false;
    bool _disposed = false;
    quint64 _loads = 0;
    quint64 _shownLoad = 0;
    ProjectAdminTeam _team{*this};
    ProjectAdminCards _cards{*this};
    ProjectAdminDanger _danger{*this};
};

#pragma once

#include "ui/repo_sync/repo_panel_state_branches.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "core/hook.h"
#include "ui/repo_sync/repo_panel_state_lead.h"
#include "ui/repo_sync/repo_text_dialog.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The project's platform repository beside the state of its folder on this computer, as the
// repository panel shows and changes them. One panel action runs at a time (`busy`); loads are
// not guarded, the one that ends last wins. Its parts keep their own state and are handed out whole:
// the folder's branches and work (`branches()`) and the lead's flow (`lead()`).
// A branch name from what the user typed: trimmed, every run of other characters than Latin letters,
// digits, ".", "_", "/" and "-" made one "-".
QString branchNameFrom(const QString &typed);

class RepoPanelState : public Notifier {
    Q_OBJECT
public:
    using Confirmer = std::function<QCoro::Task<bool>(QString title, QString text)>;
    using Action = std::function<QCoro::Task<Json>()>;
    using TextAsker = std::function<QCoro::Task<std::optional<QString>>(RepoTextQuestion question)>;
    using RequestShower = std::function<QCoro::Task<void>(int number, bool canLead)>;

    // Calls into subsystems built later; they install them from their own start-up code.
    struct Hooks {
        // Closes the project's open row with that key in the journal of the user's own steps.
        Hook<void(QString projectId, QString key)> resolveExpressAction;
    };
    static Hooks &hooks();

    RepoPanelState(Project project, std::function<QCoro::Task<void>()> onSync, QObject *parent = nullptr);

    // The yes/no question of the panel; the view sets the real dialog. Without one the answer is no.
    void setConfirmer(Confirmer confirmer) { _confirmer = std::move(confirmer); }
    // The panel's one-field questions and the merge-request dialog; the view sets the real ones.
    void setTextAsker(TextAsker asker) { _askText = std::move(asker); }
    void setRequestShower(RequestShower shower) { _showRequest = std::move(shower); }

    const Project &project() const { return _project; }
    const std::optional<Json> &repo() const { return _repo; }
    const std::optional<Json> &merge() const { return _merge; }
    const std::optional<Json> &connect() const { return _connect; }
    bool showKey() const { return _showKey; }
    const QString &error() const { return _error; }
    const QString &busy() const { return _busy; }
    bool idle() const { return _busy.isEmpty(); }
    int view() const { return _view; }
    RepoBranches &branches() { return _branches; }
    const RepoBranches &branches() const { return _branches; }
    RepoLeadFlow &lead() { return _lead; }
    const RepoLeadFlow &lead() const { return _lead; }

    QString dir() const;
    bool gitea() const;
    bool external() const;
    QString myBranch() const;
    QString workBranch() const;
    bool readOnly() const;

    void setView(int view);
    void toggleShowKey();

    // Reloads everything; a failure lands in error().
    QCoro::Task<void> load();
    // Runs the action under the busy label; its result, or none when it failed (the failure was
    // already shown as a message).
    QCoro::Task<std::optional<Json>> run(QString label, Action action);
    QCoro::Task<bool> confirm(QString title, QString text);
    QCoro::Task<void> syncNow();
    QCoro::Task<void> rotateKey();
    QCoro::Task<void> copy(QString text, QString message);
    // Opens request `number` and reloads when its dialog closes.
    QCoro::Task<void> showRequest(int number);
    // Sends the user's branch and opens a request from it under a title the user gives.
    QCoro::Task<void> openRequest();

    // The merge requests of the list reply, open ones first in the reply's order, then finished ones.
    QList<Json> openRequests() const;
    QList<Json> finishedRequests() const;

Q_SIGNALS:
    // A short note for the user; the view shows it only while the panel is on screen.
    void message(const QString &text);

private:
    friend class RepoBranches;
    friend class RepoLeadFlow;

    // The project's folder; when there is none, the user is told to pick it and it is empty.
    QString _folderOrAsk();
    // The list reply's requests that are finished, or the ones that are not, in the reply's order.
    QList<Json> _requests(bool finished) const;
    // `run`, then the panel loads again.
    QCoro::Task<void> _runThenLoad(QString label, Action action);

    Project _project;
    std::function<QCoro::Task<void>()> _onSync;
    Confirmer _confirmer;
    TextAsker _askText;
    RequestShower _showRequest;
    std::optional<Json> _repo;
    std::optional<Json> _merge;
    std::optional<Json> _connect;
    bool _showKey = false;
    QString _error;
    QString _busy;
    int _view = 0;
    RepoBranches _branches{*this};
    RepoLeadFlow _lead{*this};
};

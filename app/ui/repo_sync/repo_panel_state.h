#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/repo_sync/git_sync.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The project's platform repository beside the state of its folder on this computer, as the
// repository panel shows and changes them. One panel action runs at a time (`busy`); loads are
// not guarded, the one that ends last wins.
class RepoPanelState : public Notifier {
    Q_OBJECT
public:
    using Confirmer = std::function<QCoro::Task<bool>(QString title, QString text)>;
    using Action = std::function<QCoro::Task<Json>()>;
    using TitleAsker = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    using RequestShower = std::function<QCoro::Task<void>(int number, bool canLead)>;

    RepoPanelState(Project project, std::function<QCoro::Task<void>()> onSync, QObject *parent = nullptr);

    // The yes/no question of the panel; the view sets the real dialog. Without one the answer is no.
    void setConfirmer(Confirmer confirmer) { _confirmer = std::move(confirmer); }
    // The dialogs of the merge requests; the view sets the real ones.
    void setTitleAsker(TitleAsker asker) { _askTitle = std::move(asker); }
    void setRequestShower(RequestShower shower) { _showRequest = std::move(shower); }

    const Project &project() const { return _project; }
    const std::optional<Json> &repo() const { return _repo; }
    const std::optional<Json> &merge() const { return _merge; }
    const std::optional<Json> &flow() const { return _flow; }
    const std::optional<Json> &connect() const { return _connect; }
    bool showKey() const { return _showKey; }
    const LocalChanges &changes() const { return _changes; }
    const QString &branch() const { return _branch; }
    const QString &error() const { return _error; }
    const QString &busy() const { return _busy; }
    bool idle() const { return _busy.isEmpty(); }
    int view() const { return _view; }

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
    Project _project;
    std::function<QCoro::Task<void>()> _onSync;
    Confirmer _confirmer;
    TitleAsker _askTitle;
    RequestShower _showRequest;
    std::optional<Json> _repo;
    std::optional<Json> _merge;
    std::optional<Json> _flow;
    std::optional<Json> _connect;
    bool _showKey = false;
    LocalChanges _changes;
    QString _branch;
    QString _error;
    QString _busy;
    int _view = 0;
};

#pragma once

#include "core/json.h"
#include "services/agents/agent_tune.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class ExpressBuild;

// How one build gets going: the folder checks (no other agent in it, the layout prepared), the task the
// platform prepares and its installation, the launch in the version's chat, the resume, the take-over of
// a published restore point and the reconciliation of an old project. It keeps the other agents found
// in the folder, the platform's reconciliation request, the commit the task was prepared from and the
// confirmation the first message of an approved plan carries.
class ExpressBuildLaunch {
public:
    explicit ExpressBuildLaunch(ExpressBuild &build) : _build(build) {}

    // Operations the screen and the coding chats start.
    QCoro::Task<bool> start(int agents, bool grant, int version, AgentTune tune);
    QCoro::Task<void> resume(int version);
    QCoro::Task<void> takeOver(int version, QString attemptId, QString expectedCommit);
    QCoro::Task<void> reconcileLegacy();
    QCoro::Task<void> stopForeign();

    const QList<qint64> &foreignAgents() const { return _foreignAgents; }
    const QString &reconcileMessage() const { return _reconcileMessage; }
    const QString &sourceSha() const { return _sourceSha; }
    void setSourceSha(const QString &sha) { _sourceSha = sha; }
    // Sent with the first message after an approved plan; cleared by a stop or a new plan.
    bool confirmSet() const { return bool(_confirm); }
    const std::function<void()> &confirm() const { return _confirm; }
    void setConfirm(std::function<void()> confirm) { _confirm = std::move(confirm); }

    QCoro::Task<Json> _prepare(int agents, bool reconciled = false);
    QCoro::Task<void> _launch();
    QCoro::Task<void> _ensureAlone();
    QCoro::Task<void> _prepared();
    // Applies a build task: kit, layout, mode and receipt; a new attempt makes earlier work stale.
    QCoro::Task<void> _install(Json task);
    // A take-over and a reconciliation: no other agent in the folder, then its HEAD (none when the build went).
    QCoro::Task<std::optional<QString>> _aloneHead();
    // Installs `task` and goes on from it: the build when it builds, else its plan (drawn again when
    // `replan`, else only when none waits for approval); a failed planning throws its error.
    QCoro::Task<void> _installAndGoOn(Json task, bool replan);
    // The platform's branch name as git takes it, or none: refused when it starts with "-" or git
    // does not take it as a branch name.
    static QCoro::Task<std::optional<QString>> _checkedBranch(QString folder, QString branch);

private:
    // The steps of a resume: a rejected result's status reopened (false: stop there), a running build
    // taken on.
    QCoro::Task<bool> _reopenRejected(QString folder);
    QCoro::Task<void> _goOnRunning();

    ExpressBuild &_build;
    QList<qint64> _foreignAgents;
    QString _reconcileMessage;
    QString _sourceSha;
    std::function<void()> _confirm;
};

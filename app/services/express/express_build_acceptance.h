#pragma once

#include "services/express/local_acceptance.h"
#include "core/json.h"
#include "services/local_run/local_run.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ExpressBuild;

// The final acceptance of one build's commit: its recipe, the run of its scenario in the project folder
// or in a detached copy of the commit, the record in the receipt, and the version tag on the accepted
// commit. It keeps nothing between calls: what a run started from is checked against the build again
// after each wait.
class ExpressBuildAcceptance {
public:
    explicit ExpressBuildAcceptance(ExpressBuild &build) : _build(build) {}

    using DeviceChooser = std::function<QCoro::Task<std::optional<QString>>(QString name, QList<RunDevice> devices)>;
    QCoro::Task<LocalAcceptance> acceptanceRecipe(QString commit);
    // The acceptance record, also stored in the receipt; on failure a copy it made is removed.
    QCoro::Task<Json> verifyLocal(LocalAcceptance acceptance, DeviceChooser chooseDevice, QString commit, QString revision, bool isolated,
                                  std::function<void(QString)> onStep, std::function<void(QString)> progress);
    // HEAD of `workspace` (the project folder when empty); throws unless its tree is clean.
    QCoro::Task<QString> cleanHead(QString workspace = {}, bool ignoreUntracked = false);
    // The revision the acceptance is measured against: the folder's pins when they name this version
    // (read on a worker; a broken pins file raises JsonTypeError).
    QCoro::Task<QString> acceptanceRevision() const;
    // Removes the copy that the receipt's acceptance names; the project folder itself is never removed.
    QCoro::Task<void> discardAcceptanceCopy();
    struct VersionTag {
        QString sha;
        QString tag;
    };
    QCoro::Task<VersionTag> tagVersion(qint64 version, QString revision);

private:
    struct Run;
    using RunPtr = std::shared_ptr<Run>;
    // The scenario's steps, each keeping what it found in the run: the folder or copy it runs in,
    // checked against the recipe shown; the product run it uses; the components started and confirmed (false when the build went);
    // the scenario and the record checked against the build; the record kept; on failure, the copy dropped.
    QCoro::Task<void> _prepareWorking(RunPtr run);
    QCoro::Task<void> _chooseRun(RunPtr run);
    QCoro::Task<bool> _startComponents(RunPtr run);
    QCoro::Task<Json> _scenario(RunPtr run);
    QCoro::Task<void> _keep(RunPtr run, Json record);
    QCoro::Task<void> _dropCopy(RunPtr run, std::exception_ptr failure);

    ExpressBuild &_build;
};

#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AgentRunner;

// One build of one variant of a version's presentation or video.
struct PromoRun {
    QString version;
    QString kind;
    int variant = 1;
    std::unique_ptr<AgentRunner> runner;
    QString error;
    QString status;
    bool done = false;
    // Set by `stopAll`: what the stopped agent left is not uploaded.
    bool stopped = false;
};

// The promotion materials of one project: an agent makes a presentation or a video of a version in a
// folder of ".trelk/promo" (a subfolder per kind), and the output goes up as a numbered variant. One
// service per project, kept for the program's run.
class PromoService : public Notifier {
    Q_OBJECT
public:
    static PromoService &of(const QString &projectId);
    // Raised by one each time any promotion service changes.
    static Notifier &activity();
    static int activityCount();

    const QString &project() const { return _project; }

    // One variant; the uploaded file's record, or nothing when the build failed or was refused (the
    // run's `error` says why).
    QCoro::Task<std::optional<Json>> build(Project project, Json version, QString kind, int base, QString brief, QString note,
                                           QString orientation, QString purpose, int variant);
    // Removes the version's promo folder from this computer and forgets its runs.
    QCoro::Task<void> cleanup(QString label);

    const PromoRun *runOf(const QString &label, const QString &kind) const;
    QCoro::Task<bool> hasFolder(QString label) const;
    QString projectDir() const;
    bool busy() const;

    static QString fill(QString text, const QList<std::pair<QString, QString>> &values);
    // `relative` is the work folder below the project folder.
    static void writePermissions(const QString &relative, const QString &projectDir);
    static void ignoreInGit(const QString &projectDir);
    static QString titleOf(const QString &kind, const QString &purpose, const QString &orientation);
    static QString outputName(const QString &kind, int variant);
    // The version's folder below the project folder (".trelk/promo/<label>"), or nothing for a label that
    // is not one plain folder name.
    static std::optional<QString> relativeOf(const QString &label);
    // The version's folder, or nothing for a label that is not one plain folder name.
    static std::optional<QString> folderOf(const QString &projectDir, const QString &label);
    // The kind's own folder inside the version's folder.
    static std::optional<QString> kindFolderOf(const QString &projectDir, const QString &label, const QString &kind);
    static QString statusFor(const QString &projectId);
    static QStringList workingNow();
    static QCoro::Task<void> stopAll();

private:
    explicit PromoService(QString projectId);
    void _changed();
    QCoro::Task<std::optional<Json>> _build(QString key, Project project, Json version, QString kind, int base, QString brief,
                                            QString note, QString orientation, QString purpose, int variant);

    QString _project;
    std::vector<std::pair<QString, std::unique_ptr<PromoRun>>> _builds;
};

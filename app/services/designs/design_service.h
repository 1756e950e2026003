#pragma once

#include "services/platform_client/designs_api.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class AgentRunner;

// One variant of one component's design: the line of the run under way, and the outcome of the last.
struct DesignBuild {
    QString componentId;
    QString variant; // "A" to "Z"
    AgentRunner *runner = nullptr; // kept for the build's whole life
    QString stage;   // empty while no run is under way
    QString error;   // the last failure, or the remarks of the last upload
    QString batch;
    QString note;
    QStringList problems;

    bool running() const;
};

// The optional arguments of one variant's run.
struct DesignRunOptions {
    QString basedOn; // the design a revision replaces
    QString batch;
    QString note;
    std::optional<QByteArray> previousZip; // the bundle a revision starts from
};

// Builds a project's design variants on this computer: the platform's design task, a folder per letter
// beside the component's prototype work folder, an agent that lays out "layout/", the pictures it orders,
// the upload of the packed layout. Also revisions, a custom variant, the AI brief proposal and the local
// copy of an uploaded design. One per project, kept until the program ends.
class DesignService : public Notifier {
    Q_OBJECT
public:
    static DesignService &of(const QString &projectId);
    // The project's service when one was made; none otherwise.
    static DesignService *find(const QString &projectId);
    static bool buildingFor(const QString &projectId);
    static QString stageFor(const QString &projectId, const QString &componentId = {});
    // "Дизайн: <stageFor>" for each project with a running build, for the exit's question.
    static QStringList workingNow();
    static QCoro::Task<void> stopAll();
    // Notifies on every change of any service.
    static Notifier &activity();
    // The layout engine passed to the runner: "codex", "kimi", "remote" or "" (the coding engine).
    static QString engine();
    static QString taskText(const Json &task, const QString &letter, const QString &character);
    static QString _character(const Json &task, const QString &letter);
    // The first free letter of "A" to "Z"; "Z" when all are taken.
    static QString nextVariant(const QStringList &taken);
    // A reference's file name from the platform, cut to safe characters; "" when nothing usable is left.
    static QString safeRefName(const QString &name);

    // Every file below the folder as a ZIP archive: entries named by their path below the folder with "/",
    // mode 0644. Paths with a part that begins with "." are left out, and so are links (a link could carry
    // a file from outside the folder to the platform). The files together may hold at most
    // `maxLayoutBytes`: past that it throws AppError before a file is read, since the archive and the
    // upload's copy of it are held in memory. Reads the disk: call it off the UI thread.
    static constexpr qint64 maxLayoutBytes = qint64(256) << 20;
    static QByteArray zipFolder(const QString &folder);
    // Unpacks an archive into the folder, replacing files there; entries that would land outside, links
    // and names Windows refuses are left out. Throws FileError. Off the UI thread.
    static void unzipTo(const QByteArray &zip, const QString &folder);
    // A new random version-4 UUID: 36 lower-case characters with hyphens.
    static QString uuid();
    // The local copy of an uploaded design, its bundle fetched and unpacked on first use; a second
    // request for one design waits for the fetch under way, never fetches or unpacks beside it.
    static QCoro::Task<QString> localCopy(QString projectId, QString designId);
    // A first design brief from the remote model or an agent: the proposal's JSON object. Throws.
    static QCoro::Task<Json> proposeBrief(Project project, QString componentId, Json brief, QString words);

    const QString &projectId() const { return _projectId; }
    bool busy() const;
    // The component's builds in the order they were first started.
    QList<const DesignBuild *> buildsOf(const QString &componentId) const;
    // Every build, in the order first started.
    QList<const DesignBuild *> allBuilds() const;
    bool buildingComponent(const QString &componentId) const;
    // The variant folder "design-<letter>" in the component's prototype work folder, made when missing.
    QCoro::Task<QString> variantDir(Project project, QString componentId, QString letter);
    // Lays the folder out for a run: the prototype, the brief, the references, the skill, the previous bundle.
    QCoro::Task<void> prepare(Project project, QString folder, Json task, std::optional<QByteArray> previousZip);

    // The ids of the uploaded designs, in the order of the letters.
    QCoro::Task<QStringList> buildVariants(Project project, QString componentId, QString mockupId, QStringList letters);
    QCoro::Task<QString> revise(Project project, Json design, QString mockupId);
    QCoro::Task<QString> buildCustom(Project project, QString batch, QString componentId, QString note, QString mockupId,
                                     QString variant);

    DesignBuild &_start(const QString &componentId, const QString &letter);
    void _stage(DesignBuild &build, const QString &text);
    // The new design's id, or "" on any failure (the build keeps it as its error).
    QCoro::Task<QString> _runOne(Project project, DesignBuild *build, Json task, QString character, DesignRunOptions options);
    void notifyListeners();

private:
    explicit DesignService(QString projectId);
    QCoro::Task<QString> _run(Project project, DesignBuild *build, Json task, QString character, DesignRunOptions options);
    QCoro::Task<QString> _componentFolder(Project project, QString componentId);
    // The design task, and for a revision the bundle it starts from; none when either fails (the build says why).
    QCoro::Task<std::optional<std::pair<Json, std::optional<QByteArray>>>> _taskOf(DesignBuild *build, QString projectId, QString mockupId,
                                                                                  DesignTaskOptions options);

    QString _projectId;
    QStringList _order; // build keys in the order of first use
    std::map<QString, std::unique_ptr<DesignBuild>> _builds;
};

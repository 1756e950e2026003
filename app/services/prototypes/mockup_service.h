#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

class AgentRunner;

// One component's prototype build: its stage in words while it runs, its outcome, and the semantic
// critic's problems with the version it judged until a clean review or a newer version retires them.
struct MockupBuild {
    QString componentId; // empty: a prototype of the whole project
    AgentRunner *runner = nullptr;
    QString stage;
    QString error;
    QString semanticError;
    QStringList semanticProblems;
    QString semanticMockupId;
    QString semanticNote;

    bool running() const;
    // Idle, and the critic's pending problems concern exactly this version.
    bool canRetrySemantic(const QString &mockupId) const;
    // What a draft version shows: the failed repair's verdict when it applies, else the error.
    QString errorForDraft(const QString &mockupId) const;
    void clearSemantic();
};

struct MockupBuildOptions {
    QString basedOn; // the version to revise; empty for a first version
    int changes = 0;
    QString note;
    bool retry = false; // a repair pass may start while the component is busy
    QString semanticFeedback;
};

// Builds a project's prototypes one component at a time: the platform's task, a work folder with the
// reference pictures and the UI-kit skill, "mockup.json" from a local agent or the remote model, the
// upload, the semantic critic with one automatic repair. Also the project's list of prototypes and the
// hand-made first version. One per project, kept until the program ends.
class MockupService : public Notifier {
    Q_OBJECT
public:
    static MockupService &of(const QString &projectId);
    // The project's service when one was made; none otherwise.
    static MockupService *find(const QString &projectId);
    static bool buildingFor(const QString &projectId);
    static QString stageFor(const QString &projectId);
    // "Прототип «name»: stage" for each project with a running build, for the exit's question.
    static QStringList workingNow();
    static QCoro::Task<void> stopAll();
    // Notifies on every change of any service.
    static Notifier &activity();
    static QString semanticRepairPrompt(const QStringList &problems);
    // The work folder's name for a component: Latin letters, digits, "_", "." and "-" kept.
    static QString folderName(const QString &componentId);
    // The file a reference picture lands in under "refs": safe characters only, never a path.
    static QString refFileName(const Json &ref);

    const QString &projectId() const { return _projectId; }
    const QString &projectName() const { return _projectName; }
    const QList<Mockup> &mockups() const { return _mockups; }
    const QString &error() const { return _error; }
    bool loading() const { return _loading; }
    bool busy() const;
    MockupBuild *buildOf(const QString &componentId) const;
    // The components with a build, in the order of first use.
    const QStringList &components() const { return _order; }
    bool buildingComponent(const QString &componentId) const;
    // The component's work folder under the project's prototypes root, created when missing.
    QCoro::Task<QString> workDir(QString name, QString componentId = {});

    QCoro::Task<void> load(QString projectId);
    // The uploaded version's id; empty when refused, failed, or the critic's problems stayed.
    QCoro::Task<QString> build(Project project, QString componentId, MockupBuildOptions options = {});
    QCoro::Task<QString> createManual(Project project, Json screen, QString componentId);
    QCoro::Task<QString> retrySemantic(Project project, QString componentId, QString mockupId);
    // Forgets the critic's problems with another version than `mockupId`; true when a verdict was shown.
    bool retireSemanticReview(const QString &componentId, const QString &mockupId);
    void notifyListeners();
    // The versions panel's error line: a failed read of the selected version lands here too.
    void setError(const QString &error);

private:
    explicit MockupService(QString projectId);
    MockupBuild &_start(const QString &componentId);
    void _stage(MockupBuild &build, const QString &stage);
    QCoro::Task<QString> _build(Project project, QString componentId, MockupBuildOptions options);
    QCoro::Task<void> _fetchRefs(MockupBuild *build, Project project, Json refs, QString dir);
    QCoro::Task<void> _writeSkill(QString dir);
    QCoro::Task<void> _askRemote(MockupBuild *build, QString text, QString answerPath);
    QCoro::Task<void> _runAgent(MockupBuild *build, QString engine, Project project, QString componentId, QString text, QString dir);
    QCoro::Task<Json> _upload(MockupBuild *build, Project project, QString componentId, Json value, bool revise, MockupBuildOptions options);
    QCoro::Task<QString> _critic(Project project, QString componentId, Json reply, MockupBuildOptions options);

    QString _projectId;
    QString _projectName;
    QList<Mockup> _mockups;
    QString _error;
    bool _loading = false;
    QStringList _order; // components in the order of first use
    std::map<QString, std::unique_ptr<MockupBuild>> _builds;
};

#pragma once

#include "services/code_docs/code_docs_result.h"
#include "core/json.h"
#include "core/notifier.h"
#include "services/code_docs/code_docs_run_checklist.h"
#include "services/code_docs/code_docs_run_saving.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

class AgentRunner;

enum class CodeDocsStage { idle, task, copy, agent, prototype, review, saving, design, saved, failed };

// The fixed label of one of the eight analysis points ("idea" -> "Идея"), "" for any other key.
QString codeDocsPointLabel(const QString &key);

// The share of the work done in a stage: reading progress against the files copied, and the checklist.
double codeDocsProgress(int commands, int done, int points, int reads, int expected, CodeDocsStage stage);

// One project's documentation of an existing code base: the platform's task, a copy of the code in a
// work folder, a local agent that writes documents, questions, components and tokens into the copy's
// "trelk-out", then one prototype per interface component; the results wait for review. It keeps the
// live status for the wizard and the banner; the progress, checklist and log are `checklist()`, the
// save of the reviewed result `saving()`. The user's folder is only read.
class CodeDocsRun : public Notifier {
    Q_OBJECT
public:
    explicit CodeDocsRun(QString project, QObject *parent = nullptr);
    ~CodeDocsRun() override;

    static constexpr std::chrono::milliseconds outputCheck{2000};
    // Work folders of earlier runs left behind longer than this are deleted when a run starts.
    static constexpr std::chrono::seconds staleWork{86400};

    // Analyses the folder with the agent engine (`engine`, "" for the default); nothing while active.
    // Returns when the phase ends.
    QCoro::Task<void> start(QString folder, QString engine);
    // Stops the agent; the phase ends at its next check.
    QCoro::Task<void> stop();
    // Back to idle when not active; the log, checklist and folder stay.
    void clear();

    // The progress, the checklist and the log.
    CodeDocsRunChecklist &checklist() { return _checklist; }
    const CodeDocsRunChecklist &checklist() const { return _checklist; }
    // The reviewed result stored on the platform.
    CodeDocsRunSaving &saving() { return _saving; }
    const CodeDocsRunSaving &saving() const { return _saving; }

    const QString &project() const { return _project; }
    CodeDocsStage stage() const { return _stage; }
    bool active() const;
    const QString &folder() const { return _folder; }
    const QString &status() const { return _status; }
    const QString &action() const { return _action; }
    const Json &task() const { return _task; }
    const std::optional<CodeDocsResult> &result() const { return _result; }
    // Rises with every new result, so a screen can tell a new result from the one it prepared for.
    int resultSerial() const { return _resultSerial; }
    const QString &error() const { return _error; }
    const std::optional<QDateTime> &startedAt() const { return _startedAt; }
    const QString &work() const { return _work; }
    bool stopped() const { return _stopped; }
    AgentRunner &runner() { return *_runner; }

    // The subfolders of the temporary root older than `staleWork`; only a root of the program's own
    // ("code-docs" or "trelk-code-docs"), never the system's temporary folder. Links are not followed.
    static void purgeStale(const QString &root);
    // The period of the output check; tests change it and put it back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds outputCheck = CodeDocsRun::outputCheck;
    };
    static Limits &limits();

    // " «name»" for a named component, "" for the interface as a whole.
    static QString quotedName(const QString &name);

private:
    friend class CodeDocsRunChecklist;
    friend class CodeDocsRunSaving;

    QCoro::Task<void> analyse(QString folder, QString engine);
    QCoro::Task<QList<CodePrototype>> prototypes(CodeDocsResult result, QString engine);
    void setStage(CodeDocsStage stage, const QString &text);
    void endStopped(const QString &line);
    void fail(const QString &error);
    void dropWork();
    QList<Json> uiComponents(const CodeDocsResult &result) const;
    QString prototypeTask(const Json &component, int index) const;

    QString _project;
    CodeDocsStage _stage = CodeDocsStage::idle;
    QString _folder;
    QString _status;
    QString _action;
    Json _task = Json::object();
    std::optional<CodeDocsResult> _result;
    int _resultSerial = 0;
    QString _error;
    std::optional<QDateTime> _startedAt;
    AgentRunner *_runner = nullptr;
    QString _work;
    bool _stopped = false;
    CodeDocsRunChecklist _checklist{*this};
    CodeDocsRunSaving _saving{*this};
};

#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "services/agent_sessions/agent_step.h"
#include "services/code_docs/code_docs_choice.h"
#include "services/code_docs/code_docs_result.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

class AgentRunner;
class QTimer;

enum class CodeDocsStage { idle, task, copy, agent, prototype, review, saving, design, saved, failed };

struct CodeDocsLogLine {
    QDateTime time; // local time
    QString text;
    // "HH:mm:ss", 24-hour clock.
    QString stamp() const;
};

// The fixed label of one of the eight analysis points ("idea" -> "Идея"), "" for any other key.
QString codeDocsPointLabel(const QString &key);

// The share of the work done in a stage: reading progress against the files copied, and the checklist.
double codeDocsProgress(int commands, int done, int points, int reads, int expected, CodeDocsStage stage);

// One project's documentation of an existing code base: the platform's task, a copy of the code in a
// work folder, a local agent that writes documents, questions, components and tokens into the copy's
// "trelk-out", then one prototype per interface component; the results wait for review. It keeps the
// live status, progress, checklist and log for the wizard and the banner. The user's folder is only read.
class CodeDocsRun : public Notifier {
    Q_OBJECT
public:
    explicit CodeDocsRun(QString project, QObject *parent = nullptr);
    ~CodeDocsRun() override;

    static constexpr std::chrono::milliseconds outputCheck{2000};
    static constexpr int maxLogLines = 3000;
    // Work folders of earlier runs left behind longer than this are deleted when a run starts.
    static constexpr std::chrono::seconds staleWork{86400};

    // Analyses the folder with the agent engine (`engine`, "" for the default); nothing while active.
    // Returns when the phase ends.
    QCoro::Task<void> start(QString folder, QString engine);
    // Stops the agent; the phase ends at its next check.
    QCoro::Task<void> stop();
    // Back to idle when not active; the log, checklist and folder stay.
    void clear();
    // Stores the choice on the platform while the run waits in review: the documents, then the prototypes
    // (approved), then on request one layout per prototype built by the agent (`engine`) from the same code
    // copy. A failure returns to review; a retry skips what the failed attempt already created.
    QCoro::Task<void> save(CodeDocsChoice choice, QString engine);

    QString label(const QString &key) const;
    void markDone(const QString &key);
    void onStep(const AgentStep &step);
    void note(const QString &text);

    const QString &project() const { return _project; }
    CodeDocsStage stage() const { return _stage; }
    bool active() const;
    const QString &folder() const { return _folder; }
    const QString &status() const { return _status; }
    const QString &action() const { return _action; }
    double progress() const { return _progress; }
    const QList<CodeDocsLogLine> &log() const { return _log; }
    int expected() const { return _expected; }
    const QSet<QString> &reads() const { return _reads; }
    int commands() const { return _commands; }
    const QStringList &points() const { return _points; }
    const QSet<QString> &done() const { return _done; }
    const Json &task() const { return _task; }
    const std::optional<CodeDocsResult> &result() const { return _result; }
    // Rises with every new result, so a screen can tell a new result from the one it prepared for.
    int resultSerial() const { return _resultSerial; }
    const std::optional<Json> &saved() const { return _saved; }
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
    QCoro::Task<void> analyse(QString folder, QString engine);
    QCoro::Task<Json> store(CodeDocsChoice choice, QList<int> chosen, QString engine);
    QCoro::Task<Json> layout(Json entry, QString engine);
    QString layoutTask(const Json &designTask, const QString &name, const QString &out, const QString &path) const;
    void forgetStored();
    QCoro::Task<QList<CodePrototype>> prototypes(CodeDocsResult result, QString engine);
    void setStage(CodeDocsStage stage, const QString &text);
    void recount();
    void setPoints(const QList<std::pair<QString, QString>> &points);
    void addPoint(const QString &key, const QString &label);
    void checkOutputs();
    QCoro::Task<void> checkOutputsNow();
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
    double _progress = 0;
    QList<CodeDocsLogLine> _log;
    int _expected = 0;
    QSet<QString> _reads;
    int _commands = 0;
    QStringList _points;
    QSet<QString> _done;
    QMap<QString, QString> _labels;
    Json _task = Json::object();
    std::optional<CodeDocsResult> _result;
    int _resultSerial = 0;
    std::optional<Json> _saved;
    QString _error;
    std::optional<QDateTime> _startedAt;
    AgentRunner *_runner = nullptr;
    QPointer<QTimer> _ticker;
    QString _work;
    bool _stopped = false;
    // What a failed save already created on the platform, so that its retry does not create it twice.
    std::optional<Json> _storedDocs;
    Json _storedRequest; // what _storedDocs answers
    QMap<int, Json> _createdProtos;
    QSet<int> _approvedProtos;
};

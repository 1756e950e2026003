#pragma once

#include "services/code_docs/code_docs_choice.h"
#include "core/json.h"
#include "core/notifier.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

#include "services/code_docs/code_docs_run.h"
class QTimer;

enum class CodeDocsPage { intro, running, review, done };

// The page's name for telemetry: "intro", "running", "review", "done".
QString codeDocsPageName(CodeDocsPage page);
// Why a document may not be written into the project ("" when it may), given the run's task.
QString codeDocBlocked(const QString &key, const Json &task);
// The long label of a document key on the review and summary pages; the key itself without one.
QString codeDocLongLabel(const QString &key);
// Whole minutes (two digits at least, not wrapped at 60), ":" and the seconds: 425 -> "07:05".
QString codeDocsElapsed(qint64 seconds);
// The engine that writes documents: "codex", "kimi" or "remote" when routing names one, else "" (the default).
QString codeDocsEngine();

// The code documentation wizard's working data: it follows the project's run (which outlives the
// dialog), works out the page from it, and holds the review page's selections.
class CodeDocsWizardState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds tick{1};

    CodeDocsWizardState(QString project, QString folder, QObject *parent = nullptr);
    ~CodeDocsWizardState() override;

    const QString &project() const { return _project; }
    CodeDocsRun &run() const { return *_run; }
    CodeDocsPage page() const;
    const QString &folder() const { return _folder; }
    // The display name of the engine that will read the code.
    QString agentLabel() const;
    // The result the wizard closed with: "interview", "prototype", "infra" or none.
    const std::optional<QString> &result() const { return _result; }

    // Intro and running pages.
    void start();
    QCoro::Task<void> pickFolder();
    void cancel();
    void stop();
    void minimize();

    // Review page.
    bool docTicked(const QString &key) const;
    void setDocTicked(const QString &key, bool ticked);
    bool questionTicked(int index) const { return !_untickedQuestions.contains(index); }
    void setQuestionTicked(int index, bool ticked);
    bool protoTicked(int index) const { return !_untickedProtos.contains(index); }
    void setProtoTicked(int index, bool ticked);
    bool expanded(const QString &key) const { return _expanded.contains(key); }
    void toggleExpanded(const QString &key);
    const QString &idea() const { return _idea; }
    void setIdea(const QString &text);
    bool componentsTicked() const { return _componentsTicked; }
    void setComponentsTicked(bool ticked);
    // The design tick as kept; the card shows it only while `designEnabled`.
    bool designTicked() const { return _designTicked; }
    void setDesignTicked(bool ticked);
    bool designEnabled() const;
    int chosenQuestions() const;
    CodeDocsChoice choice() const;
    void save();
    void discard();
    void later();
    // Clears the run and closes with the result.
    void finish(std::optional<QString> result);

Q_SIGNALS:
    // The dialog should close; `result()` says with what.
    void closeRequested();

private:
    void prepare();
    void close(std::optional<QString> result);

    QString _project;
    QPointer<CodeDocsRun> _run;
    QString _folder;
    QSet<QString> _untickedDocs;
    QSet<int> _untickedQuestions;
    QSet<int> _untickedProtos;
    QSet<QString> _expanded;
    QString _idea;
    bool _componentsTicked = true;
    bool _designTicked = true;
    int _preparedFor = -1;
    QTimer *_timer;
    std::optional<QString> _result;
};

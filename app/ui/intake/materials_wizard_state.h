#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class Poller;

// The materials review of a project: the platform's run followed from choice to result. The last
// reply is `data`; the user's choices live here until they are sent; one action runs at a time
// (`busy`), and the platform is polled every 3 s while it works. `closeWith` ends the dialog with the
// summary document's id or "@interview".
class MaterialsWizardState : public Notifier {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds poll{3000};
        static Limits &limits();
    };
    // Asks the user to confirm the apply with these lines; true to go on.
    using Confirm = std::function<QCoro::Task<bool>(QStringList lines, bool draftsSupported)>;

    MaterialsWizardState(QString projectId, bool importing, QSet<QString> preselect, Confirm confirm, QObject *parent = nullptr);
    ~MaterialsWizardState() override;

    // The first load; once, when the dialog opens.
    void begin();
    QCoro::Task<void> load();

    QString projectId() const { return _projectId; }
    bool importing() const { return _importing; }
    const std::optional<Json> &data() const { return _data; }
    QString error() const { return _error; }
    bool busy() const { return _busy; }
    bool polling() const { return _poll != nullptr; }
    // A poll's load is under way (the next tick waits for it).
    bool pollInFlight() const { return _pollLoading; }
    Json run() const;
    QString runState() const;
    QList<Json> list(const char *key) const;
    QList<const Json *> objects(const char *key) const;
    QList<std::pair<QString, QString>> labels(const char *key) const;
    bool draftsSupported() const;
    bool canAct() const;
    QStringList pendingIds() const;
    bool showDone() const;
    int step() const;
    // The step as telemetry names it.
    QString stepName() const;

    // Choice.
    QStringList chosen() const;
    void setPicked(const QString &id, bool picked);
    bool canAnalyze() const { return !_busy && canAct() && !chosen().isEmpty(); }
    void analyze();

    // Decisions.
    QList<Json> runDocs() const;
    QString docAction(const Json &material) const;
    void setDocAction(const QString &id, const QString &action);
    const QMap<QString, QString> &docActions() const { return _docActions; }
    QString proposalChoice(const QString &id) const { return _proposalChoices.value(id); }
    void setProposalChoice(const QString &id, const QString &choice);
    // Every proposal at once: accepted (contradictions asked) or not written.
    void chooseAll(bool accept);
    const QMap<QString, QString> &proposalChoices() const { return _proposalChoices; }
    bool extractOpen(const QString &id) const { return _openExtracts.contains(id); }
    void toggleExtract(const QString &id);
    QString decisionHeader() const;

    // Drafts.
    bool draftOpen(const QString &id) const { return _openDrafts.contains(id); }
    void toggleDraft(const QString &id);
    void decideDraft(const QString &draftId, bool accept);
    int readyDrafts() const;

    // Apply and result.
    QStringList applyLines() const;
    void apply();
    void pickMore();
    QStringList availableMissing() const;
    QStringList buildTicked() const;
    void setBuildPicked(const QString &type, bool picked);
    void build();
    void toInterview();
    bool finishedHere() const { return _finishedHere; }
    bool pickingMore() const { return _pickMore; }

Q_SIGNALS:
    void closeWith(const QString &result);
    void snack(const QString &text);

private:
    // The one action at a time: busy while `work` runs, its failure in the error line.
    QCoro::Task<void> _act(std::function<QCoro::Task<void>()> work);
    QCoro::Task<void> _analyze();
    QCoro::Task<void> _decideDraft(QString draftId, bool accept);
    QCoro::Task<void> _apply();
    QCoro::Task<void> _build();
    QCoro::Task<void> _toInterview();
    void _pollDecision();
    void _tick();

    QString _projectId;
    bool _importing;
    QSet<QString> _preselect;
    Confirm _confirm;
    std::optional<Json> _data;
    QString _error;
    bool _busy = false;
    Poller *_poll = nullptr;
    bool _pollLoading = false;
    // Every load and every merged action reply takes a number when it starts; a reply older than the
    // one shown is dropped.
    quint64 _loadsStarted = 0;
    quint64 _shownLoad = 0;
    std::optional<QStringList> _chosen;
    bool _chosenStarted = false;
    bool _finishedHere = false;
    bool _pickMore = false;
    QMap<QString, QString> _docActions;
    QMap<QString, QString> _proposalChoices;
    QSet<QString> _openExtracts;
    QSet<QString> _openDrafts;
    std::optional<QStringList> _buildTypes;
};

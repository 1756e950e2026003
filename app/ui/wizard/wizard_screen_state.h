#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/critic/critic_overview.h"
#include "ui/projects/wizard_memory.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Navigator;
class Poller;
class WizardBusy;

// What the wizard tab showed, kept in the project screen's WizardMemory.
struct WizardSnapshot {
    int eventCount = 0;
    std::chrono::microseconds savedAt{0};
    std::shared_ptr<const Json> wizard;
    QString selected;
    std::optional<Json> prepRun;
    QList<Json> prepQuestions;
    QList<Json> changes;
    QList<Json> reviews;
    std::optional<Json> conclusion;
    std::optional<CriticOverview> critic;
    QSet<QString> fetched;
};

// The project wizard tab: the platform's wizard snapshot, the extras of the selected stage, the
// reloads and polls, the memory across tab switches, and the one runner of the wizard's actions.
// The rights in the snapshot's `actions`, `can_act` and `can_move_stage` only choose what is shown;
// the platform checks every write.
class WizardScreenState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reloadDelay{300};
    static constexpr std::chrono::milliseconds pollPeriod{4000};
    // A remembered state this old or older is loaded afresh.
    static constexpr std::chrono::microseconds memoryLife{120'000'000};

    // Where the wizard leads the user; each may be empty (openLocal is when the user may not open the
    // infrastructure tab).
    struct Navigation {
        std::function<void()> openInterview;
        std::function<void()> openTasks;
        std::function<void()> openFiles;
        std::function<void(bool start)> openCoding;
        std::function<void()> openLocal;
        std::function<void(QString componentId)> openMockup;
        // The project card (stage, flow) is to be loaded again.
        std::function<void()> onStageChanged;
    };
    // The questions the wizard asks; the view installs the real dialogs, tests their doubles.
    struct Dialogs {
        std::function<QCoro::Task<bool>(QString title, QString text, QString confirmLabel)> confirm;
        // The stage information dialog; completes when it closes.
        std::function<QCoro::Task<void>()> stageInfo;
    };
    // The dialogs of the documents, preparation and components blocks; the view installs them.
    struct DocDialogs {
        // The document viewer of an existing document (its entry).
        std::function<QCoro::Task<void>(Json document)> viewer;
        // True when something changed.
        std::function<QCoro::Task<bool>(Json document)> contradictions;
        // The version list of the document; true when the newest version's contradictions are to be settled.
        std::function<QCoro::Task<bool>(Json document, QList<Json> versions)> history;
        // The critic dialog; empty while there is none. True when something changed.
        std::function<QCoro::Task<bool>(QString documentId, bool canEdit, QString focus)> critic;
        std::function<QCoro::Task<std::optional<QString>>()> pickFile;
        std::function<QCoro::Task<std::optional<Json>>(std::optional<Json> component)> component;
        std::function<QCoro::Task<std::optional<QString>>(QString title, QString text, QString confirmLabel, bool required)> note;
    };
    // Dialogs of subsystems built later; each installs its part when it lands.
    struct Hooks {
        // The critic dialog; true when something changed (navigator, project, document, may edit, focus).
        Hook<QCoro::Task<bool>(Navigator *navigator, QString projectId, QString documentId, bool canEdit, QString focus)> showCritic;
        // The files screen's document viewer (navigator, project, document, the gate or null, may approve,
        // may edit, called after a change).
        Hook<QCoro::Task<void>(Navigator *navigator, QString projectId, QString documentId, Json gate, bool canApprove, bool canEdit,
                               std::function<void()> onChanged)>
            showDocumentViewer;
        // The project whose full review runs now.
        Hook<std::optional<QString>()> fullReviewProject;
        // The running review's notes, oldest first.
        Hook<QStringList()> fullReviewNotes;
    };
    static Hooks &hooks();
    struct Services {
        WizardBusy *busy = nullptr;
        // A steady clock of the remembered state's age.
        std::function<std::chrono::microseconds()> clock;
        static Services global();
    };

    // The full code review, run by the critic's subsystem; until it installs them none runs.
    // Emitted by the full review when it starts, ends or writes a note.
    static Notifier &fullReviewNews();

    WizardScreenState(Project project, int eventCount, WizardMemory *memory, Services services, QObject *parent = nullptr);
    ~WizardScreenState() override;

    void setNavigation(Navigation navigation) { _navigation = std::move(navigation); }
    const Navigation &navigation() const { return _navigation; }
    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    void setDocDialogs(DocDialogs dialogs) { _docDialogs = std::move(dialogs); }
    const DocDialogs &docDialogs() const { return _docDialogs; }
    // The embedded estimate's reload, while it is shown.
    void setEstimateReload(std::function<void()> reload) { _estimateReload = std::move(reload); }

    // Restores the remembered state when it is recent and no wizard event came since; else loads.
    void start();
    // The tab stops: no more timers, no more listening.
    void dispose();

    const Project &project() const { return _project; }
    // The snapshot of the last successful load; null before the first.
    const Json *wizard() const { return _wizard.get(); }
    const QString &error() const { return _error; }
    const QString &selected() const { return _selected; }
    const QString &busy() const { return _busy; }
    const std::optional<Json> &prepRun() const { return _prepRun; }
    const QList<Json> &prepQuestions() const { return _prepQuestions; }
    const QList<Json> &changes() const { return _changes; }
    const QList<Json> &reviews() const { return _reviews; }
    const std::optional<Json> &conclusion() const { return _conclusion; }
    const std::optional<CriticOverview> &critic() const { return _critic; }
    const QSet<QString> &fetched() const { return _fetched; }
    bool loading() const { return _loading; }
    bool prepPolling() const;
    bool conclusionPolling() const;
    // The snapshot's `team` is true: the working view.
    bool team() const;
    // The first stage whose key is the selected one, else an empty object.
    Json selectedStage() const;
    static QStringList blocksOf(const Json &stage);

    // Never fails: a failure is kept as the error, the snapshot shown stays.
    QCoro::Task<void> load();
    // One load 300 ms after the last of several calls.
    void scheduleLoad();
    QCoro::Task<void> reloadCritic();
    void onPrepProgress(const Json &event);
    void openBlock(const QString &block);

    // What the wizard's blocks use.
    QCoro::Task<void> _act(QString busyKey, std::function<QCoro::Task<void>()> run, QString okText = {});
    void _snack(const QString &text);
    bool _allowed(const QString &key) const;
    void _select(const QString &key);
    QList<Json> _phases() const;
    QString _phaseWith(const QString &block) const;
    QCoro::Task<std::optional<CriticOverview>> _readCritic();
    QCoro::Task<void> _loadExtras();
    void _watchPrep();
    void _watchConclusion();
    // The conclusion fetched again; a failure keeps the one shown.
    QCoro::Task<void> _reloadConclusion();
    void _remember();
    QCoro::Task<bool> _confirm(QString title, QString text, QString confirmLabel);
    // What runs now for the stage of that number, from the running jobs and the preparation.
    QStringList _workingAt(const QString &stageNumber) const;
    QCoro::Task<void> _advance();
    QCoro::Task<void> _followHint();
    // The early repository's button.
    QCoro::Task<void> _createRepo();

    // The documents and interview blocks (wizard_screen_state_docs.cpp).
    static bool isCriticType(const QString &type);
    // The user may approve documents in the viewer: an analyst, an administrator or the owner.
    bool _analyst() const;
    std::optional<CriticSummary> _criticOf(const Json &document) const;
    bool _criticEdit() const;
    QCoro::Task<void> _criticNext(Json document, CriticSummary summary);
    QCoro::Task<void> _openCritic(Json document, QString focus = {});
    QCoro::Task<void> _openDocument(Json document);
    QCoro::Task<void> _contradictions(Json document);
    QCoro::Task<void> _upload(Json document);
    QCoro::Task<void> _generate(Json document);
    QCoro::Task<void> _history(Json document);
    // The preparation block.
    static QString _runLine(const Json &run);
    QCoro::Task<void> _startPrep();
    QCoro::Task<void> _answerPrep(QString questionId, QString option, QString answer);
    QCoro::Task<std::optional<QString>> _askNote(QString title, QString text, QString confirmLabel, bool required = false);
    // The components block.
    static QList<std::pair<QString, QString>> componentKinds();
    static QString kindLabel(const QString &kind);
    QCoro::Task<void> _proposeComponents(QList<Json> items);
    QCoro::Task<void> _approveComponent(Json component);
    QCoro::Task<void> _editComponent(std::optional<Json> component);
    QCoro::Task<void> _deleteComponent(Json component);
    QCoro::Task<void> _approveAllComponents();
    void _infraSnack(const Json &reply);
    void _openMockup(const QString &componentId);
    // A busy key set outside `_act`: the critic's step.
    void _setBusy(const QString &key);

Q_SIGNALS:
    // A short message for the bar at the bottom of the screen.
    void snackShown(const QString &text);
    // The running jobs changed: the grid and the strip of current work are drawn again.
    void busyJobsChanged();
    // The hint points at a change request: {"id": ...} for the change dialog.
    void changeRequested(const Json &change);

private:
    bool alive(const QPointer<WizardScreenState> &self) const { return self && !_disposed; }
    // A reply of request `ticket` writes `field` only when no later request's reply wrote it already.
    bool fresh(const char *field, quint64 ticket);
    void _onBusy();
    QString joinedBusyKeys() const;
    QCoro::Task<void> prepTick();
    QCoro::Task<void> conclusionTick();

    Project _project;
    int _eventCount;
    WizardMemory *_memory;
    Services _services;
    Navigation _navigation;
    Dialogs _dialogs;
    DocDialogs _docDialogs;
    std::function<void()> _estimateReload;

    // Shared with the remembered state: a snapshot may be large.
    std::shared_ptr<const Json> _wizard;
    QString _error;
    QString _selected;
    QString _busy;
    std::optional<Json> _prepRun;
    QList<Json> _prepQuestions;
    QList<Json> _changes;
    QList<Json> _reviews;
    std::optional<Json> _conclusion;
    std::optional<CriticOverview> _critic;
    QSet<QString> _fetched;
    Poller *_reloadTimer;
    Poller *_prepTimer;
    Poller *_conclusionTimer;
    bool _loading = false;
    bool _reloadAgain = false;
    bool _prepTicking = false;
    bool _conclusionTicking = false;
    bool _disposed = false;
    QString _busyKeys;
    quint64 _requests = 0;
    QHash<QString, quint64> _written;
};

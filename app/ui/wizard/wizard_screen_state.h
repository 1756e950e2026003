#pragma once

#include "ui/wizard/wizard_components.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/wizard/wizard_documents.h"
#include "ui/wizard/wizard_links.h"
#include "ui/wizard/wizard_onwards.h"
#include "ui/wizard/wizard_prep.h"
#include "ui/wizard/wizard_recall.h"
#include "ui/wizard/wizard_review_lists.h"
#include "ui/wizard/wizard_stages.h"
#include "ui/wizard/wizard_work.h"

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

class Navigator;
class Poller;
class WizardBusy;

// The project wizard tab: the platform's wizard snapshot, the extras of the selected stage, the
// reloads, and the one runner of the wizard's actions that every block shares. A façade over parts
// that each own their state: what is installed from outside (`links()`), the stages and the one shown
// (`stages()`), the documents block with its critic (`documents()`), the preparation with its poll
// (`prep()`), the components (`components()`), the change requests, reviews and conclusion with its
// poll (`reviewLists()`), the ways onwards (`onwards()`), the running jobs (`work()`) and the memory
// across tab switches (`recall()`).
// The rights in the snapshot's `actions`, `can_act` and `can_move_stage` only choose what is shown;
// the platform checks every write.
class WizardScreenState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reloadDelay{300};
    static constexpr std::chrono::milliseconds pollPeriod{4000};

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

    // Restores the remembered state when it is recent and no wizard event came since; else loads.
    void start();
    // The tab stops: no more timers, no more listening.
    void dispose();

    const Project &project() const { return _project; }
    // The snapshot of the last successful load; null before the first.
    const Json *wizard() const { return _wizard.get(); }
    const QString &error() const { return _error; }
    const QString &busy() const { return _busy; }
    const QSet<QString> &fetched() const { return _fetched; }
    bool loading() const { return _loading; }
    // The snapshot's `team` is true: the working view.
    bool team() const;

    // Never fails: a failure is kept as the error, the snapshot shown stays.
    QCoro::Task<void> load();
    // One load 300 ms after the last of several calls.
    void scheduleLoad();

    WizardLinks &links() { return _links; }
    WizardStages &stages() { return _stages; }
    WizardDocuments &documents() { return _documents; }
    WizardPrep &prep() { return _prep; }
    WizardComponents &components() { return _components; }
    WizardReviewLists &reviewLists() { return _reviewLists; }
    WizardOnwards &onwards() { return _onwards; }
    WizardWork &work() { return _work; }
    WizardRecall &recall() { return _recall; }

    // What the wizard's blocks use.
    QCoro::Task<void> _act(QString busyKey, std::function<QCoro::Task<void>()> run, QString okText = {});
    void _snack(const QString &text);
    bool _allowed(const QString &key) const;
    QCoro::Task<void> _loadExtras();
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
    friend class WizardComponents;
    friend class WizardDocuments;
    friend class WizardPrep;
    friend class WizardReviewLists;
    friend class WizardStages;
    friend class WizardOnwards;
    friend class WizardWork;
    friend class WizardRecall;

    bool alive(const QPointer<WizardScreenState> &self) const { return self && !_disposed; }
    // The number of a new request, for `fresh`.
    quint64 _ticket() { return ++_requests; }
    // A reply of request `ticket` writes `field` only when no later request's reply wrote it already.
    bool fresh(const char *field, quint64 ticket);

    Project _project;
    Services _services;

    // Shared with the remembered state: a snapshot may be large.
    std::shared_ptr<const Json> _wizard;
    QString _error;
    QString _busy;
    QSet<QString> _fetched;
    Poller *_reloadTimer;
    bool _loading = false;
    bool _reloadAgain = false;
    bool _disposed = false;
    quint64 _requests = 0;
    QHash<QString, quint64> _written;

    WizardLinks _links;
    WizardStages _stages{*this};
    WizardDocuments _documents{*this};
    WizardPrep _prep{*this};
    WizardComponents _components{*this};
    WizardReviewLists _reviewLists{*this};
    WizardOnwards _onwards{*this};
    WizardWork _work{*this};
    WizardRecall _recall;
};

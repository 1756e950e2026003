#pragma once

#include "ui/intake/materials_wizard_state_choice.h"
#include "core/json.h"
#include "core/notifier.h"
#include "ui/intake/materials_wizard_state_decisions.h"
#include "ui/intake/materials_wizard_state_drafts.h"
#include "ui/intake/materials_wizard_state_result.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class Poller;

// The materials review of a project: the platform's run followed from choice to result, a façade over
// parts that each own their state: the materials chosen for the analysis (`choice()`), the review of
// the analysed run (`decisions()`), the drafts (`drafts()`) and the apply with what follows it
// (`result()`). The last reply is `data`; the user's choices live in the parts until they are sent;
// one action runs at a time (`busy`), and the platform is polled every 3 s while it works.
// `closeWith` ends the dialog with the summary document's id or "@interview".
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

    bool finishedHere() const { return _finishedHere; }
    bool pickingMore() const { return _pickMore; }
    // Back to the choice after a finished run, for more materials.
    void pickMore();

    MaterialsWizardChoice &choice() { return _choice; }
    const MaterialsWizardChoice &choice() const { return _choice; }
    MaterialsWizardDecisions &decisions() { return _decisions; }
    const MaterialsWizardDecisions &decisions() const { return _decisions; }
    MaterialsWizardDrafts &drafts() { return _drafts; }
    const MaterialsWizardDrafts &drafts() const { return _drafts; }
    MaterialsWizardResult &result() { return _result; }
    const MaterialsWizardResult &result() const { return _result; }

Q_SIGNALS:
    void closeWith(const QString &result);
    void snack(const QString &text);

private:
    friend class MaterialsWizardChoice;
    friend class MaterialsWizardDecisions;
    friend class MaterialsWizardDrafts;
    friend class MaterialsWizardResult;

    // The one action at a time: busy while `work` runs, its failure in the error line.
    QCoro::Task<void> _act(std::function<QCoro::Task<void>()> work);
    void _pollDecision();
    void _tick();

    QString _projectId;
    bool _importing;
    QSet<QString> _preselect;
    Confirm _confirm;
    std::optional<Json> _data;
    // The digest of the reply shown, to tell a poll that brings nothing new.
    QByteArray _digest;
    QString _error;
    bool _busy = false;
    Poller *_poll = nullptr;
    bool _pollLoading = false;
    // Every load and every merged action reply takes a number when it starts; a reply older than the
    // one shown is dropped.
    quint64 _loadsStarted = 0;
    quint64 _shownLoad = 0;
    bool _finishedHere = false;
    bool _pickMore = false;
    MaterialsWizardChoice _choice{*this};
    MaterialsWizardDecisions _decisions{*this};
    MaterialsWizardDrafts _drafts{*this};
    MaterialsWizardResult _result{*this};
};

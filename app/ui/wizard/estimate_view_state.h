#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class Poller;

// A project's estimate: the platform's reply, the AI build and the loads that follow it. The rights
// in the reply (`can_manage`) only choose what is shown; the platform checks every write.
class EstimateViewState : public Notifier {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds buildPoll{3000};
        // Loads after a build's first one, at most.
        int buildLoads = 60;
        static Limits &limits();
    };
    // What the estimate reaches of later subsystems: the saved PDF opened in its program, a basis
    // document in the read-only viewer.
    struct Hooks {
        Hook<void(const QString &path)> openFile;
        Hook<QCoro::Task<void>(QString projectId, QString documentId)> showDocument;
    };
    static Hooks &hooks();
    // The yes/no question; the view installs confirmAction, tests their answers.
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)>;

    EstimateViewState(QString projectId, QString projectName, bool isClient, std::function<void()> onOpenPrep,
                      QObject *parent = nullptr);
    ~EstimateViewState() override;

    void setConfirm(Confirm confirm) { _confirm = std::move(confirm); }
    // The view is gone: replies that come later are dropped.
    void dispose();

    const QString &projectId() const { return _projectId; }
    const QString &projectName() const { return _projectName; }
    bool isClient() const { return _isClient; }
    bool mayOpenPrep() const { return bool(_onOpenPrep); }
    void openPrep() const;
    const Confirm &confirm() const { return _confirm; }

    const std::optional<Json> &reply() const { return _reply; }
    const QString &error() const { return _error; }
    bool busy() const { return _busy; }
    // From the reply; null when there is no main estimate.
    Json main() const;
    QList<Json> addenda() const;
    bool manager() const;
    bool ready() const;
    Json basis() const;
    bool generating() const;
    bool mainHasRows() const;
    bool mayBuild() const;
    // A card lives while its document's id, version, status and state stay.
    static QString cardKey(const Json &doc);

    // Never fails: a failure is kept as the error text, the reply shown stays.
    QCoro::Task<void> load();
    QCoro::Task<void> _generate();

Q_SIGNALS:
    void snackShown(const QString &text);

private:
    bool alive(const QPointer<EstimateViewState> &self) const { return self && !_disposed; }
    // A load that fails by throwing; its reply is shown unless a later request's reply is already.
    QCoro::Task<void> fetch();
    QCoro::Task<void> buildTick();
    void endBuild();

    QString _projectId;
    QString _projectName;
    bool _isClient;
    std::function<void()> _onOpenPrep;
    Confirm _confirm;
    std::optional<Json> _reply;
    QString _error;
    bool _busy = false;
    bool _disposed = false;
    Poller *_buildPoll;
    bool _buildLoading = false;
    int _buildLoads = 0;
    quint64 _requests = 0;
    quint64 _shown = 0;
};

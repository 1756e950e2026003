#pragma once

#include "core/action_once.h"
#include "core/notifier.h"
#include "services/critic/critic_detail.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class Poller;
class ProjectSubscription;

// What the user chose in the keep dialog.
struct CriticKeepChoice {
    QString note;
    QString reason;
};

// The critic dialog's working data and actions for one document. It decides nothing: every user
// decision is one platform request, after which the whole detail is loaded again. One action at a
// time, under the key in `busy()`; its outcome is kept in the actions' ledger, which outlives the
// dialog, so its caller learns what an action ended with after the dialog closed.
class CriticDialogState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollPeriod{5000};
    static constexpr std::chrono::milliseconds eventDelay{300};

    // The questions the dialog asks; the view gives the real dialogs, tests their own.
    struct Dialogs {
        std::function<QCoro::Task<bool>(QString subject)> fullReview;
        std::function<QCoro::Task<bool>(QString message)> limit;
        std::function<QCoro::Task<std::optional<QString>>(CriticFinding finding)> ask;
        std::function<QCoro::Task<std::optional<CriticKeepChoice>>(CriticFinding finding, QList<CriticKeepReason> reasons)> keep;
    };

    // `canEdit` is the caller's idea of the right, until the server's flag arrives.
    CriticDialogState(QString projectId, QString documentId, bool canEdit, QString focus, QObject *parent = nullptr);
    ~CriticDialogState() override;

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    // The first load, the poll and the project's events.
    void open();
    // The end: no timer, no subscription, no late result.
    void close();
    bool closed() const { return _closed; }

    const QString &projectId() const { return _projectId; }
    const QString &documentId() const { return _documentId; }
    const std::optional<CriticDetail> &detail() const { return _detail; }
    // Counts each detail shown, so a view lays out a new one once.
    int detailGeneration() const { return _generation; }
    std::exception_ptr loadError() const { return _loadError; }
    std::exception_ptr actionError() const { return _actionError; }
    const QString &busy() const { return _busy; }
    bool changed() const { return _changed; }
    const ActionOnce &actions() const { return _actions; }
    // What the last decision on a finding did ("Замечание №3: оставлено как есть"); "" for none.
    const QString &notice() const { return _notice; }
    const QSet<QString> &picked() const { return _picked; }
    // The ticked findings in the findings' order: what the bulk actions send.
    QStringList chosen() const;
    bool canEdit() const;
    QString subjectWord() const;

    QCoro::Task<void> _load();
    QCoro::Task<void> _run(QString key, std::function<QCoro::Task<void>()> action);
    void _onEvent(const QString &type, const Json &payload);
    // The next-step button's action.
    QCoro::Task<void> _next();
    QCoro::Task<void> _fullReview();

    // Ticks.
    void pick(const QString &findingId, bool ticked);
    void toggleAll();
    bool allPicked() const;
    QCoro::Task<void> _fix();
    QCoro::Task<void> _checkFixes();
    // The bulk actions' precondition: a review, ticks, the right to edit, nothing running.
    bool _mayActOnChosen() const;
    using FindingsAction = std::function<QCoro::Task<void>(QString projectId, QString reviewId, QStringList ids)>;
    // `act` on the current review's findings `ids`, run under `key`; the ticks go once it succeeds.
    QCoro::Task<void> _runOnFindings(QString key, QStringList ids, FindingsAction act);
    QCoro::Task<void> _ask(CriticFinding finding);
    QCoro::Task<void> _keep(CriticFinding finding);
    QCoro::Task<void> _reopen(CriticFinding finding);
    QCoro::Task<void> _accept();
    QCoro::Task<void> _reject();

    // "бриф" for the project brief, else "документ".
    static QString _subject(const CriticDetail &detail);
    static QString _capital(const QString &text);
    // "17.12.2026 14:05"; "" for none.
    static QString _stamp(const std::optional<QDateTime> &moment);
    static QString limitText(const QString &message);

Q_SIGNALS:
    // "proposal" or "findings": the view scrolls that block into view when it is shown.
    void scrollWanted(const QString &anchor, bool animated);

private:
    QString _projectId;
    QString _documentId;
    bool _callerCanEdit;
    QString _focus;
    Dialogs _dialogs;
    std::optional<CriticDetail> _detail;
    int _generation = 0;
    // The shown reply as it came: an unchanged poll is told by it and shows nothing anew.
    QByteArray _shownReply;
    std::exception_ptr _loadError;
    std::exception_ptr _actionError;
    QString _busy;
    ActionOnce _actions;
    QString _notice;
    bool _changed = false;
    bool _closed = false;
    QSet<QString> _picked;
    int _loadSeq = 0;
    // The number of the load whose reply is shown (or whose failure is kept).
    int _shownSeq = 0;
    Poller *_poll = nullptr;
    Poller *_debounce = nullptr;
    std::unique_ptr<ProjectSubscription> _subscription;
};

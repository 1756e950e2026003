#pragma once

#include "core/action_once.h"
#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class Navigator;
class Poller;

// What the short text question of the contradictions dialog asks.
struct ContradictionPrompt {
    QString name; // the dialog's name for telemetry
    QString title;
    QString label;
    QString initialText;
    QString okLabel;
    // An empty text may be confirmed.
    bool optional = false;
    QStringList presets;
};

// The contradictions of one document with the customer's interview answers, and the analyst's
// decisions on them. Every decision is one platform request whose reply is the new list; each card's
// decision runs once until its reply, under its contradiction's id; "all" (the AI fix of everything)
// runs alone.
class ContradictionsDialogState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollPeriod{5000};

    struct Hooks {
        // The markdown editor of the files screen: the saved document, or none (navigator, project, document).
        Hook<QCoro::Task<std::optional<Json>>(Navigator *navigator, QString projectId, Json document)> editDocument;
    };
    static Hooks &hooks();

    // The questions the dialog asks; the view gives the real dialogs, tests their own.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<QString>>(ContradictionPrompt prompt)> prompt;
        std::function<QCoro::Task<std::optional<Json>>(Json document)> edit;
        std::function<void(QString text)> snack;
    };

    ContradictionsDialogState(QString projectId, Json document, QObject *parent = nullptr);
    ~ContradictionsDialogState() override;

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    // The first load and the poll.
    void open();
    // No timer and no late result once closed.
    void close();

    const QString &projectId() const { return _projectId; }
    QString docId() const;
    // The document's label, else its title.
    QString label() const;
    const std::optional<QList<Json>> &items() const { return _items; }
    const QString &error() const { return _error; }
    // A decision on `key` (a contradiction's id, or "all") awaits its reply.
    bool busy(const QString &key) const { return _actions.running(key); }
    bool anyBusy() const { return _actions.anyRunning(); }
    bool changed() const { return _changed; }
    // A load is under way.
    bool loading() const { return _loading; }
    // Some contradiction is being fixed by the AI.
    bool fixing() const;
    // Contradictions still to settle ("open" or "answered").
    int toFix() const;
    // Every contradiction is "resolved" (and there is at least one).
    bool allResolved() const;

    QCoro::Task<void> _load();
    QCoro::Task<void> _decide(Json item, QString action, QString note = {}, QString text = {});
    QCoro::Task<void> _fixAll();
    QCoro::Task<void> _edit();
    QCoro::Task<void> _ask(Json item);
    QCoro::Task<void> _accept(Json item);

    static QString stateLabel(const QString &state);

private:
    bool alive() const { return !_closed; }
    // A reply of request `ticket` replaces the list only when no later request's reply did.
    void take(quint64 ticket, QList<Json> items);
    QCoro::Task<void> _settle(QString busyKey, std::function<QCoro::Task<QList<Json>>()> send);

    QString _projectId;
    Json _document;
    Dialogs _dialogs;
    std::optional<QList<Json>> _items;
    QString _error;
    ActionOnce _actions;
    bool _changed = false;
    bool _closed = false;
    bool _loading = false;
    quint64 _requests = 0;
    quint64 _shown = 0;
    Poller *_timer = nullptr;
};

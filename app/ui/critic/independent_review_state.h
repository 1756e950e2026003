#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The labels of the code-review modes and run states, one table for both.
const QHash<QString, QString> &codeReviewLabels();
// The key's label; a key outside the table as it is.
QString codeReviewLabel(const QString &key);

// The latest independent review of one epic or release as the panel shows it: the run, its refresh
// and the developer's acceptance under the "required" policy.
class IndependentReviewPanelState : public Notifier {
    Q_OBJECT
public:
    // Accepts the epic: the run, the manual-check text and the override reason ("" for a plain acceptance).
    using Accept = std::function<QCoro::Task<void>(Json run, QString note, QString reason)>;
    struct Inputs {
        QString projectId;
        QString target;
        QString subject;
        QString mode;
        std::optional<Json> run;
        bool canOverride = false;
        Accept onAccept;
    };
    // The two questions of an acceptance; none when cancelled. The view gives the real dialogs.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<QString>>()> acceptance;
        std::function<QCoro::Task<std::optional<QString>>()> overrideReason;
    };

    IndependentReviewPanelState(Inputs inputs, Dialogs dialogs, QObject *parent = nullptr);

    // Loads at once when created without a run.
    void start();
    // The host built the panel again: a run it gives replaces the shown one, none keeps it.
    void rebuilt(std::optional<Json> run);

    QCoro::Task<void> _load();
    QCoro::Task<void> _accept(bool override = false);

    const Inputs &inputs() const { return _inputs; }
    const std::optional<Json> &run() const { return _run; }
    const QString &error() const { return _error; }
    bool busy() const { return _busy; }
    bool accepting() const { return _accepting; }

    QString title() const;
    QString subtitle() const;
    // "Ручная приёмка" and "Решение администратора".
    bool manualAcceptShown() const;
    bool overrideShown() const;

private:
    Json resultOf() const;

    Inputs _inputs;
    Dialogs _dialogs;
    std::optional<Json> _run;
    QString _error;
    bool _busy = false;
    bool _accepting = false;
};

// The project's code-review mode as the administration card shows it and changes it.
class CodeReviewPolicyState : public Notifier {
    Q_OBJECT
public:
    CodeReviewPolicyState(QString projectId, bool canChange, QObject *parent = nullptr);

    // Reads the policy; with a mode, sends it first.
    QCoro::Task<void> _load(std::optional<QString> mode = std::nullopt);

    const std::optional<QString> &mode() const { return _mode; }
    bool legacy() const { return _legacy; }
    bool busy() const { return _busy; }
    const QString &error() const { return _error; }
    bool canChange() const { return _canChange; }
    // The drop-down may be opened.
    bool choosable() const { return _canChange && !_busy && !_legacy; }
    QString description() const;

    static QStringList modes();

private:
    QString _projectId;
    bool _canChange = false;
    std::optional<QString> _mode;
    bool _legacy = false;
    bool _busy = false;
    QString _error;
};

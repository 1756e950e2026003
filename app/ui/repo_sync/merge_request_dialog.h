#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Navigator;

// The label of a request's status and its colour; a status not known here is shown as it is, in grey.
QString mergeStatusLabel(const QString &status);
QColor mergeStatusColour(const QString &status);
bool mergeRequestFinished(const QString &status);
// The label of an AI review verdict; another value is shown as it is.
QString verdictLabel(const QString &verdict);
// What the author hands the coding agent when the lead returned the request.
QString reworkInstruction(const Json &request);

// One request as its dialog reads, discusses and decides it.
class MergeRequestDialogState : public Notifier {
    Q_OBJECT
public:
    struct Hooks {
        // The coding chats take an instruction for the project's agent under a label; true when taken.
        Hook<QCoro::Task<bool>(Project project, QString instruction, QString label)> toCodingAgent;
    };
    static Hooks &hooks();

    MergeRequestDialogState(Project project, int number, bool canLead, QObject *parent = nullptr);

    const Project &project() const { return _project; }
    int number() const { return _number; }
    bool canLead() const { return _canLead; }
    const std::optional<Json> &request() const { return _request; }
    const QString &error() const { return _error; }
    bool busy() const { return _busy; }
    const QString &comment() const { return _comment; }
    void setComment(const QString &text) { _comment = text; }

    QString status() const;
    bool open() const;
    bool mine() const;
    Json review() const;

    QCoro::Task<void> load();
    // "approve", "reject" or "close".
    QCoro::Task<void> decide(QString action);
    QCoro::Task<void> send();
    // Hands the comments to the project's coding agent; true when it took them.
    QCoro::Task<bool> toAgent();

Q_SIGNALS:
    // The comment field is to be emptied.
    void commentCleared();

private:
    QCoro::Task<void> _act(std::function<QCoro::Task<void>()> action);

    Project _project;
    int _number;
    bool _canLead;
    std::optional<Json> _request;
    QString _error;
    bool _busy = false;
    QString _comment;
};

// Opens the dialog of request `number`; returns when it closes, whatever happened inside.
QCoro::Task<void> showMergeRequestDialog(Navigator *navigator, Project project, int number, bool canLead);

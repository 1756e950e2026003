#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class CriticDialogState;
struct CriticDetail;
class ErrorNotice;
class Navigator;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// Opens the critic dialog of one document over the navigator ("dialog/critic"). True when an action
// succeeded, however the dialog was closed: the caller then reloads its own critic state. `canEdit`
// is the caller's idea of the right until the server's flag arrives; `focus` "proposal" or
// "findings" scrolls there after the first load.
QCoro::Task<bool> showCritic(Navigator *context, QString projectId, QString documentId, bool canEdit, QString focus = {});

// The dialog's view over its state; it lays a new detail out once and keeps the rest in place.
class CriticDialog : public QDialog {
    Q_OBJECT
public:
    explicit CriticDialog(CriticDialogState *state, QWidget *parent = nullptr);

    CriticDialogState *state() const { return _state; }
    QScrollArea *scroll() const { return _scroll; }
    // The proposal block and the head of the findings, while they are shown.
    QWidget *proposalAnchor() const { return _proposalKey; }
    QWidget *findingsAnchor() const { return _findingsKey; }

protected:
    void done(int result) override;

private:
    void _refresh();
    void _rebuild();
    void _scrollTo(const QString &anchor, bool animated);
    QWidget *_head(const CriticDetail &detail, QWidget *parent);
    QWidget *_nextBlock(const CriticDetail &detail, QWidget *parent);

    CriticDialogState *_state;
    QLabel *_title;
    QVBoxLayout *_nextHolder;
    ErrorNotice *_actionError;
    QStackedWidget *_content;
    QWidget *_waiting;
    ErrorNotice *_loadError;
    QScrollArea *_scroll;
    QVBoxLayout *_actionsHolder;
    QPointer<QWidget> _proposalKey;
    QPointer<QWidget> _findingsKey;
    // What the laid-out content shows: a new detail, action or right lays it out again.
    struct Shown {
        int generation = -1;
        QString busy;
        bool failed = false;
        bool canEdit = false;
        bool operator==(const Shown &) const = default;
    };
    Shown _shown;
    std::optional<QString> _pendingScroll;
};

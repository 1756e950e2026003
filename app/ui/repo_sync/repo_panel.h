#pragma once

#include "core/json.h"
#include "models.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class Navigator;
class RepoHistory;
class QScrollArea;
class RepoPanelState;

// The repository face of the project's files: the platform repository beside the project folder,
// built anew from its state on every change.
class RepoPanel : public QWidget {
    Q_OBJECT
public:
    RepoPanel(Project project, std::function<QCoro::Task<void>()> onSync, Navigator *navigator = nullptr, QWidget *parent = nullptr);

    RepoPanelState *state() const { return _state; }
    QScrollArea *scrollArea() const { return _scroll; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _rebuild();
    QWidget *_header(QWidget *parent);
    QWidget *_viewSwitch(QWidget *parent);
    QWidget *_historyView();
    QWidget *_syncCard(QWidget *parent);
    QWidget *_changesCard(QWidget *parent);
    QWidget *_branchCard(QWidget *parent);
    QWidget *_leadCard(QWidget *parent);
    QWidget *_moveCard(QWidget *parent);

    RepoPanelState *_state;
    QPointer<Navigator> _navigator;
    QScrollArea *_scroll;
    // One history per panel for both of its views; kept across rebuilds.
    QPointer<RepoHistory> _history;
    bool _connectOpen = false;
    bool _finishedOpen = false;
    bool _rebuilding = false;
};

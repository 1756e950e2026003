#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class ExpressActionsPanelState;
class Poller;

// The panel's loads: the platform's rows, the interview's open questions and the build agent's task
// questions, fetched side by side while the tab is shown and again on each poll.
class ExpressActionsLoads {
public:
    // The limit of each fetch of a load and the poll's period; tests shorten them and put them back
    // with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds fetchLimit{15000};
        std::chrono::milliseconds pollPeriod{30000};
    };
    static Limits &limits();

    explicit ExpressActionsLoads(ExpressActionsPanelState &panel);

    // The tab is shown: load now and every 30 s; hidden: no poll.
    void setActive(bool active);
    bool active() const { return _active; }
    bool loading() const { return _loading; }
    bool pollArmed() const;
    const QString &loadError() const { return _loadError; }
    const QList<Json> &serverRows() const { return _serverRows; }
    const QList<Json> &questionRows() const { return _questionRows; }
    const QList<Json> &taskRows() const { return _taskRows; }

    QCoro::Task<void> _load();
    // Empties the question rows that no longer fit the screen's state.
    void _forget(bool questions, bool tasks);
    void _dropQuestionRows(const QString &key);

private:
    QCoro::Task<void> _loadOnce();

    ExpressActionsPanelState &_panel;
    QList<Json> _serverRows;
    QList<Json> _questionRows;
    QList<Json> _taskRows;
    QString _loadError;
    bool _active = false;
    bool _loading = false;
    bool _loadAgain = false;
    Poller *_poll = nullptr;
};

#pragma once

#include "services/agents/agent_registry.h"

#include <QWidget>

class BusyButton;
class ElidedLabel;
class QLabel;

// One running agent in the running-agents panel: busy icon, engine and work, context, the detail line
// and its stop button, which a progress circle replaces while the agent is being stopped.
class AgentRunCard : public QWidget {
    Q_OBJECT
public:
    AgentRunCard(AgentRunRef run, QWidget *parent = nullptr);

    const AgentRunRef &run() const { return _run; }
    // Asks the run whether it is busy and for its process id and shows the answers.
    void refresh(bool stopping);

    QLabel *titleLabel() const { return _title; }
    ElidedLabel *contextLabel() const { return _context; }
    QLabel *detailLabel() const { return _detail; }
    BusyButton *stopButton() const { return _stop; }
    bool showsBusy() const { return _busyShown == 1; }

Q_SIGNALS:
    void stopClicked(AgentRunRef run);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintIcon();

    AgentRunRef _run;
    QLabel *_icon;
    QLabel *_title;
    ElidedLabel *_context;
    QLabel *_detail;
    BusyButton *_stop;
    int _busyShown = -1;
};

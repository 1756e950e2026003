#pragma once

#include <QList>
#include <QWidget>

#include <chrono>

class AgentRegistry;
class AgentRunCard;
class AgentRunsState;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The list of the agents running on this computer with a stop button for each and one for all. Follows
// the registry, and while shown also redraws every 2 s: elapsed times and the busy state change without
// the registry hearing of it.
class AgentRunsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds redrawInterval{2};

    explicit AgentRunsPanel(AgentRegistry *registry = nullptr, QWidget *parent = nullptr);

    AgentRunsState &state() const { return *_state; }
    QLabel *emptyLabel() const { return _empty; }
    QPushButton *stopAllButton() const { return _stopAll; }
    const QList<AgentRunCard *> &cards() const { return _cards; }
    bool redrawing() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void stateChanged();
    void rebuildCards();
    void redraw();

    AgentRunsState *_state;
    QScrollArea *_scroll;
    QVBoxLayout *_list;
    QLabel *_empty;
    QPushButton *_stopAll;
    QList<AgentRunCard *> _cards;
    QTimer *_redraw;
};

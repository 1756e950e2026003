/*
 * Lists the agents running on this computer and lets the user stop one or all of them.
 * AgentRunsState supplies the runs and carries out the stopping; its changed signal leads to
 * stateChanged, which rebuilds the cards if the runs differ and then redraws them. What the cards
 * poll from their runs has no signal here, so a timer repeats redraw while the panel is visible.
 */
#include "ui/agents/agent_runs_panel.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agents/agent_registry.h"
#include "services/platform_client/telemetry.h"
#include "ui/agents/agent_run_card.h"
#include "ui/agents/agent_runs_state.h"
#include "ui/common/app_style.h"
#include "ui/common/scroll_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// Uses the given registry, or the shared instance when it is null. The state and timer are
// children of the panel and go with it.
AgentRunsPanel::AgentRunsPanel(AgentRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , _state(new AgentRunsState(registry ? *registry : AgentRegistry::instance(), this))
    , _redraw(new QTimer(this))
{
    const TrelkTextStyles styles = trelkTextStyles(font());
    _scroll = fillWithScroll(this);

    auto *content = new QWidget(_scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto *intro = new QLabel(QStringLiteral("Агенты, которых Helper запустил на этом компьютере: чаты «С ИИ», сборка экспресса, "
                                            "прототипы, макеты, документы, промо. «Остановить» гасит агента вместе со всем, что он "
                                            "запустил; сборка экспресса после этого не будит его сама — ждёт «Продолжить»."),
                             content);
    intro->setTextFormat(Qt::PlainText);
    intro->setFont(styles.bodySmall);
    intro->setWordWrap(true);
    setStyleRole(intro, "role", QStringLiteral("muted"));
    column->addWidget(intro);

    _empty = new QLabel(QStringLiteral("Сейчас ни один агент не запущен."), content);
    _empty->setFont(styles.bodyMedium);
    _empty->setWordWrap(true);
    column->addWidget(_empty);

    _stopAll = new QPushButton(content);
    _stopAll->setFont(styles.labelLarge);
    setStyleRole(_stopAll, "variant", QStringLiteral("dangerOutlined"));
    auto *stopAllRow = new QHBoxLayout;
    stopAllRow->addWidget(_stopAll);
    stopAllRow->addStretch(1);
    column->addLayout(stopAllRow);

    _list = new QVBoxLayout;
    _list->setSpacing(8);
    column->addLayout(_list);
    column->addStretch(1);
    _scroll->setWidget(content);

    // The handler is tested before use, and an empty one is not connected.
    if (auto stopAll = Telemetry::on(QStringLiteral("agents.stop-all"), [this] { runDetached(_state->stopAll(), "stop all agents"); }))
        connect(_stopAll, &QPushButton::clicked, this, stopAll);

    _redraw->setInterval(redrawInterval);
    connect(_redraw, &QTimer::timeout, this, &AgentRunsPanel::redraw);
    connect(_state, &AgentRunsState::changed, this, &AgentRunsPanel::stateChanged);
    // Fills the panel from the runs that already exist, since changed reports later changes.
    stateChanged();
}

bool AgentRunsPanel::redrawing() const
{
    return _redraw->isActive();
}

// Brings the whole panel in line with the state. Existing cards are kept when the runs are the
// same and in the same order, so a change that concerns just the stopping does not replace the
// widgets.
void AgentRunsPanel::stateChanged()
{
    const QList<AgentRunRef> runs = _state->runs();
    // The size is compared first, so the loop cannot read past the end of _cards. Cards for A and
    // B against runs B and A have equal sizes but differ at index 0, and are rebuilt.
    bool same = runs.size() == _cards.size();
    for (qsizetype i = 0; same && i < runs.size(); ++i)
        same = _cards.at(i)->run() == runs.at(i);
    if (!same)
        rebuildCards();
    _empty->setVisible(runs.isEmpty());
    _stopAll->setVisible(!runs.isEmpty());
    _stopAll->setText(QStringLiteral("Остановить все (") + QString::number(runs.size()) + QLatin1Char(')'));
    _stopAll->setEnabled(!_state->stoppingAll());
    // Needed after a rebuild, because new cards have no icon or detail until refreshed, and also
    // without one, to show which agents are now being stopped.
    redraw();
}

void AgentRunsPanel::rebuildCards()
{
    // Deleting a widget also takes it out of its layout, so _list needs no clearing of its own.
    qDeleteAll(_cards);
    _cards.clear();
    // One handler serves all the cards; the run to stop arrives as the signal's argument.
    auto stop = Telemetry::onArg<AgentRunRef>(QStringLiteral("agents.stop"), [this](AgentRunRef run) {
        runDetached(_state->stop(std::move(run)), "stop agent");
    });
    for (const AgentRunRef &run : _state->runs()) {
        auto *card = new AgentRunCard(run, _scroll->widget());
        if (stop)
            connect(card, &AgentRunCard::stopClicked, this, stop);
        _list->addWidget(card);
        _cards << card;
    }
}

// Refreshes each card and tells it whether its own run, found by id, is being stopped. Called by
// the timer, on show and after a state change.
void AgentRunsPanel::redraw()
{
    for (AgentRunCard *card : std::as_const(_cards))
        card->refresh(_state->stopping(card->run()->id));
}

void AgentRunsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first tick comes a full interval after the start, so without this call the panel would
    // open with old details.
    redraw();
    _redraw->start();
}

void AgentRunsPanel::hideEvent(QHideEvent *event)
{
    // A hidden panel does not go on polling the runs. stateChanged still works while it is hidden,
    // so the list is current when it is shown again.
    _redraw->stop();
    QWidget::hideEvent(event);
}

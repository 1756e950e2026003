/*
 * Setters for the pane state, which write their fields first and then call `notifyChanged()` once,
 * so a repaint sees the finished combination. `navigate` and `openScreen` drop the highlight
 * because it belongs to the element left behind, while `openPin` sets it.
 */
#include "ui/prototypes/mockup_screen_state_pane.h"

#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/document.h"

void MockupScreenPane::setPane(const QString &pane)
{
    _pane = pane;
    _state.notifyChanged();
}

void MockupScreenPane::setScreenId(const QString &screenId)
{
    _screenId = screenId;
    _state.notifyChanged();
}

void MockupScreenPane::navigate(const QString &screenId)
{
    // A transition inside the prototype leaves the element a note pointed at behind.
    _screenId = screenId;
    _highlight.clear();
    _state.notifyChanged();
}

void MockupScreenPane::toggleComments()
{
    _showComments = !_showComments;
    _state.notifyChanged();
}

void MockupScreenPane::setPanelHidden(bool hidden)
{
    _panelHidden = hidden;
    _state.notifyChanged();
}

void MockupScreenPane::setPinMode(bool on)
{
    _pinMode = on;
    _state.notifyChanged();
}

void MockupScreenPane::show(const QString &pane, const QString &screenId)
{
    _pane = pane;
    _screenId = screenId;
    _state.notifyChanged();
}

void MockupScreenPane::openScreen(const QString &screenId)
{
    _pane = QStringLiteral("view");
    _screenId = screenId;
    _highlight.clear();
    _state.notifyChanged();
}

void MockupScreenPane::openPin(const Pin &pin)
{
    _pane = QStringLiteral("view");
    // A pin without a screen keeps the current one; only the pane, notes and highlight change.
    if (!pin.screen.isEmpty())
        _screenId = pin.screen;
    _showComments = true;
    _highlight = pin.target;
    _state.notifyChanged();
}

void MockupScreenPane::showFirstScreen(const QString &pane)
{
    const std::shared_ptr<const MockupDoc> document = _state._document();
    _pane = pane;
    // Without a document or screens the id becomes empty, so an id from the previously selected
    // version can't linger.
    _screenId = document && !document->screens.empty() ? document->screens.front().id : QString();
    _state.notifyChanged();
}

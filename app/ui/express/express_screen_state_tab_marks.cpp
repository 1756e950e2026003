/*
 * Holds what the user has opened, typed or picked on the tab, so that it outlives rebuilds of the
 * widgets. Setters change the marks and then call the _changed callback to have the screen
 * redrawn. Answer text and the audit refill are stored without that call.
 */
#include "ui/express/express_tab_marks.h"

// Drops the typed answers; the setters that check _disposed then ignore late calls from widgets
// still closing.
void ExpressTabMarks::dispose()
{
    _disposed = true;
    _answerInputs.clear();
}

void ExpressTabMarks::_notify()
{
    if (_changed)
        _changed();
}

void ExpressTabMarks::toggleIdea()
{
    _ideaExpanded = !_ideaExpanded;
    _notify();
}

// The two sets exclude each other. A step in neither has had no explicit choice, which is
// different from being closed.
void ExpressTabMarks::toggleStep(int step, bool open)
{
    if (open) {
        _collapsed.remove(step);
        _expanded.insert(step);
    } else {
        _expanded.remove(step);
        _collapsed.insert(step);
    }
    _notify();
}

void ExpressTabMarks::toggleVersions()
{
    _versionsShown = !_versionsShown;
    _notify();
}

void ExpressTabMarks::toggleRunSettings()
{
    _runSettingsOpen = !_runSettingsOpen;
    _notify();
}

void ExpressTabMarks::toggleMatrix()
{
    _matrixOpen = !_matrixOpen;
    _notify();
}

void ExpressTabMarks::setSectionOpen(const QString &key, bool open)
{
    if (_disposed)
        return;
    _sectionsOpen.insert(key, open);
    _notify();
}

void ExpressTabMarks::showDesignStep()
{
    if (_disposed)
        return;
    _collapsed.remove(2);
    _expanded.insert(2);
    // Set before the notification, so the redraw it causes already sees the request to scroll.
    _scrollToDesignPending = true;
    _notify();
}

void ExpressTabMarks::setAgentsPick(int agents)
{
    _agentsChosen = agents;
    _notify();
}

void ExpressTabMarks::setAnswerInput(const QString &key, const QString &text)
{
    // Typing rebuilds nothing: the field keeps its own text, this keeps it across rebuilds.
    if (!_disposed)
        _answerInputs.insert(key, text);
}

void ExpressTabMarks::setAnswerError(const QString &key, const QString &text)
{
    if (_disposed)
        return;
    // An empty text means the error is over, so no empty entries stay in the map.
    if (text.isEmpty())
        _answerErrors.remove(key);
    else
        _answerErrors.insert(key, text);
    _notify();
}

// Called with each fresh audit, but starts over only when done_at or decided_at has changed. With
// both the same, the user's unsaved choices and the edit mode survive a reload.
void ExpressTabMarks::refillAudit(const Json &audit)
{
    const QString mark = json::asText(json::field(audit, "done_at")) + QLatin1Char('|') + json::asText(json::field(audit, "decided_at"));
    if (_auditMark == mark)
        return;
    _auditMark = mark;
    _auditEditing = false;
    _auditChoices.clear();
    const Json decisions = json::object(audit, "decisions");
    for (const Json &item : json::array(audit, "items")) {
        if (!item.is_object())
            continue;
        const QString id = json::asText(json::field(item, "id"));
        // An earlier decision wins over the recommendation: decided "a" with recommended "b" gives
        // "a".
        const QString decided = json::asText(json::field(decisions, id.toUtf8().constData()));
        // Without a decision or a recommendation the item starts with no choice.
        const QString choice = !decided.isEmpty() ? decided : json::asText(json::field(item, "recommended"));
        if (!choice.isEmpty())
            _auditChoices.insert(id, choice);
    }
}

void ExpressTabMarks::setAuditChoice(const QString &item, const QString &option)
{
    _auditChoices.insert(item, option);
    _notify();
}

void ExpressTabMarks::editAudit()
{
    _auditEditing = true;
    _notify();
}

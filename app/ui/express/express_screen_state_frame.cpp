#include "ui/express/express_screen_state.h"

#include "core/trelk_tokens.h"
#include "ui/common/navigator.h"
#include "ui/local_run/run_panel_parts.h"

#include <QPushButton>

// The tab state's frame members: the jump to the design step, the busy ring and the question fields.

void ExpressScreenState::showDesignStep()
{
    if (_disposed)
        return;
    _collapsed.remove(2);
    _expanded.insert(2);
    _scrollToDesignPending = true;
    notifyChanged();
}

void ExpressScreenState::_spinnerOr(QPushButton *button, const QString &key, TrelkIcon icon) const
{
    const QColor colour = TrelkTokens::of(button->palette()).legible(runparts::blue);
    if (!key.isEmpty() && _busy == key) {
        runparts::spinIcon(button, colour);
        return;
    }
    button->setIcon(trelkIcon(icon, colour, 18));
    button->setIconSize(QSize(18, 18));
}

void ExpressScreenState::setAnswerInput(const QString &key, const QString &text)
{
    // Typing rebuilds nothing: the field keeps its own text, this keeps it across rebuilds.
    if (!_disposed)
        _answerInputs.insert(key, text);
}

void ExpressScreenState::setAnswerError(const QString &key, const QString &text)
{
    if (_disposed)
        return;
    if (text.isEmpty())
        _answerErrors.remove(key);
    else
        _answerErrors.insert(key, text);
    notifyChanged();
}

void ExpressScreenState::setError(const QString &text)
{
    if (_disposed)
        return;
    _error = text;
    notifyChanged();
}

void ExpressScreenState::setSectionOpen(const QString &key, bool open)
{
    if (_disposed)
        return;
    _sectionsOpen.insert(key, open);
    notifyChanged();
}

Navigator *ExpressScreenState::navigator() const { return _navigator.data(); }

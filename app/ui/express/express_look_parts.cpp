/*
 * Supplies the pieces the look rows are made of. runAction wraps a coroutine factory into a click
 * handler that runs through the state's operations, lookButton takes such a handler and is enabled
 * by its presence, and lookText makes the lines beside them.
 */
#include "ui/express/express_design_parts.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/wrap_button.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace expresssteps {

QPushButton *lookButton(const QString &title, const QString &action, TrelkIcon icon, std::function<void()> call, QWidget *parent,
                        const char *variant, bool spinning)
{
    auto *button = new WrapButton(title, parent);
    if (!action.isEmpty())
        button->setObjectName(action);
    if (variant)
        setStyleRole(button, "variant", QString::fromLatin1(variant));
    // The palette comes from the parent, which therefore must not be null.
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    const bool filled = variant && QLatin1String(variant) == QLatin1String("filled");
    const QColor colour = filled ? tokens.onAccent() : tokens.legible(runparts::blue);
    // An empty function is how callers switch a button off; there is no separate flag.
    button->setEnabled(bool(call));
    if (call)
        QObject::connect(button, &QPushButton::clicked, button, action.isEmpty() ? std::move(call) : Telemetry::on(action, std::move(call)));
    if (spinning)
        runparts::spinIcon(button, colour);
    else
        button->setIcon(trelkIcon(icon, colour, 18));
    return button;
}

std::function<void()> runAction(ExpressScreenState *state, QString key, std::function<QCoro::Task<void>()> call, QString done, QString componentId)
{
    const QPointer<ExpressScreenState> guard(state);
    // The closure owns copies, so each click can start a fresh task. act takes the component id
    // before the success text, the reverse of this function's parameters.
    return [guard, key, call, done, componentId] {
        if (guard)
            runDetached(guard->operations().act(key, call, componentId, done), "express action");
    };
}

QLabel *lookText(const QString &text, QWidget *parent, const QColor *colour, bool bold)
{
    // No colour means the muted note style, and bold is ignored there.
    if (!colour) {
        QLabel *muted = runparts::note(text, parent);
        QFont font = muted->font();
        font.setPixelSize(13);
        muted->setFont(font);
        return muted;
    }
    return runparts::label(text, parent, 13, colour, bold);
}

} // namespace expresssteps

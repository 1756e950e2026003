#pragma once

#include "core/detached.h"
#include "ui/common/icons.h"

#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <type_traits>

class QColor;
class QFrame;
class QLabel;
class QToolButton;
class RepoPanelState;

// The parts the repository panel's cards are made of.
namespace repocard {

QLabel *text(const QString &value, QWidget *parent, int pixels = 14, bool wrap = true);
QLabel *muted(const QString &value, QWidget *parent, int pixels = 13);
// An action control: a disabled one gets no handler at all.
QPushButton *actionButton(const QString &title, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent,
                          const QString &variant = {}, std::optional<TrelkIcon> icon = std::nullopt, const QString &label = {});
QToolButton *iconButton(TrelkIcon icon, const QString &tip, const QString &action, std::function<void()> onClick, bool enabled,
                        QWidget *parent);
QFrame *cardFrame(QWidget *parent, const QString &name);
// Gives a frame the cards' face under its object name.
void styleCard(QFrame *frame, const QString &name);
// Sets the cards' margins and the spacing on a card frame's layout.
void cardMargins(QLayout *layout, int spacing);
// An icon drawn for the screen the panel is on (its new content is not in the window yet).
QLabel *mark(TrelkIcon icon, int size, const QColor &colour, QWidget *parent, const QWidget *panel);

// The layout of a card's frame, in the cards' margins.
template<typename Layout>
Layout *cardLayout(QFrame *frame, int spacing)
{
    auto *layout = new Layout(frame);
    cardMargins(layout, spacing);
    return layout;
}

// A click handler that starts the state's action while the state is there.
template<typename... Args>
std::function<void()> onState(RepoPanelState *state, QCoro::Task<void> (RepoPanelState::*action)(Args...), const char *what,
                              std::type_identity_t<Args>... args)
{
    QPointer<RepoPanelState> guard = state;
    return [guard, action, what, args...] {
        if (guard)
            runDetached((guard.data()->*action)(args...), what);
    };
}

// The same for an action of one of the state's parts (`&RepoPanelState::branches`).
template<typename Part, typename... Args>
std::function<void()> onState(RepoPanelState *state, Part &(RepoPanelState::*part)(), QCoro::Task<void> (Part::*action)(Args...),
                              const char *what, std::type_identity_t<Args>... args)
{
    QPointer<RepoPanelState> guard = state;
    return [guard, part, action, what, args...] {
        if (guard)
            runDetached(((guard.data()->*part)().*action)(args...), what);
    };
}

// A button whose face is the layout inside it, so it is as tall as its rows.
class TileButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace repocard

/*
 * Puts a floating sign-in card at the bottom left of the window for each of two agents. A static
 * initialiser registers one factory per agent with the application. Each overlay then follows its
 * agent's tracker: rebuild() creates or deletes the card, and place(), queued after it, sizes and
 * moves the overlay.
 */
#include "ui/agent_sessions/claude_login_overlay.h"

#include "services/agent_sessions/claude_login.h"
#include "ui/agent_sessions/claude_login_card.h"
#include "ui/shell/trelk_helper_app.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {

bool shows(const ClaudeLogin &login) { return login.expired() && login.inlineCards() == 0; }

// The two cards lie above every screen of the window, under the toasts.
[[maybe_unused]] const bool overlaid =
    (TrelkHelperApp::addOverlay(5, [](QWidget *frame) { return new ClaudeLoginOverlay(QStringLiteral("claude"), frame); }),
     TrelkHelperApp::addOverlay(6, [](QWidget *frame) { return new ClaudeLoginOverlay(QStringLiteral("codex"), frame); }),
     true);

} // namespace

ClaudeLoginOverlay::ClaudeLoginOverlay(const QString &agent, QWidget *frame) : QWidget(frame), _login(ClaudeLogin::of(agent))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame->installEventFilter(this);
    connect(&_login, &ClaudeLogin::changed, this, &ClaudeLoginOverlay::rebuild);
    // This overlay's height above the bottom depends on whether the other agent's card is shown,
    // so it must also move when that tracker changes.
    if (&_login != &ClaudeLogin::instance())
        connect(&ClaudeLogin::instance(), &ClaudeLogin::changed, this, &ClaudeLoginOverlay::place, Qt::QueuedConnection);
    rebuild();
}

void ClaudeLoginOverlay::rebuild()
{
    const bool wanted = shows(_login);
    if (wanted && !_card) {
        _card = new ClaudeLoginCard(_login.agent(), [login = &_login] { login->dismiss(); }, false, this);
        layout()->addWidget(_card);
    } else if (!wanted && _card) {
        delete _card;
        // Both place() and the next rebuild() take a null _card to mean that nothing is shown.
        _card = nullptr;
    }
    setVisible(wanted);
    // After the card has taken the tracker's change, so its new height counts.
    QMetaObject::invokeMethod(this, &ClaudeLoginOverlay::place, Qt::QueuedConnection);
}

void ClaudeLoginOverlay::place()
{
    QWidget *frame = parentWidget();
    if (!frame || !_card)
        return;
    // A frame 400 wide leaves 376 after a margin of 12 on both sides; from 444 upwards the card
    // keeps its full 420.
    setFixedWidth(std::min(cardWidth, std::max(0, frame->width() - 2 * margin)));
    // The width must be fixed first, because wrapped text gets taller as it gets narrower.
    // heightForWidth() is -1 for a layout without such a dependency, and then the size hint
    // decides.
    setFixedHeight(heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height());
    const bool stacked = &_login != &ClaudeLogin::instance() && shows(ClaudeLogin::instance());
    // In a frame 800 high, a card of 150 stands at 638, or at 450 when it is stacked above the
    // other one.
    move(margin, frame->height() - height() - (stacked ? stackedBottom : margin));
    raise();
}

bool ClaudeLoginOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed here; the base class's result lets the frame handle it as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

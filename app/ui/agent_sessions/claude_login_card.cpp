/*
 * Shows that an agent's sign-in has run out and passes the user's recovery steps to that agent's
 * ClaudeLogin tracker. The constructor builds the widgets and connects the tracker's changed
 * signal to refresh(), so the card follows the tracker instead of keeping its own login state: a
 * button starts a task there, and the outcome returns through the signal. Texts and visibility are
 * set in refresh(), colours in paintIcon() and paintEvent(). An in-screen card also registers with
 * the tracker when first shown and is taken off again by the destructor.
 */
#include "ui/agent_sessions/claude_login_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/claude_login.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/common/text_elide.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int loginIconSize = 20;
// A longer list of stopped works is cut to this many lines, and the full text moves to the
// tooltip.
constexpr int contextLines = 2;

// The vendor's sign-in site, named in the Claude Code explanation.
const QString claudeSignInSite = QStringLiteral("claude.ai");

// Any other agent id falls through to the Claude Code wording.
bool isCodex(const QString &agent) { return agent == QLatin1String("codex"); }

} // namespace

// _floating is taken from onClose before the body moves that function away, so later code must ask
// _floating. The tracker is held by reference and has to outlive the card.
ClaudeLoginCard::ClaudeLoginCard(const QString &agent, std::function<void()> onClose, bool showAlways, QWidget *parent)
    : QFrame(parent)
    , _login(ClaudeLogin::of(agent))
    , _floating(bool(onClose))
    , _showAlways(showAlways)
    , _icon(new QLabel(this))
    , _title(new QLabel(this))
    , _explanation(new QLabel(this))
    , _contexts(new QLabel(this))
    , _hint(new QLabel(this))
    , _relogin(new QPushButton(QStringLiteral("Войти заново"), this))
    , _continue(new QPushButton(QStringLiteral("Продолжить"), this))
{
    const QString name = _login.agent();
    // The contexts and the hint come from the tracker and may hold characters such as "<"; plain
    // text shows them as they are.
    for (QLabel *label : {_title, _explanation, _contexts, _hint})
        label->setTextFormat(Qt::PlainText);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    _icon->setFixedSize(loginIconSize, loginIconSize);
    header->addWidget(_icon, 0, Qt::AlignTop);
    _title->setText(isCodex(name) ? QStringLiteral("Codex не вошёл в аккаунт") : QStringLiteral("Вход в Claude Code истёк"));
    _title->setWordWrap(true);
    setStyleRole(_title, "role", QStringLiteral("title"));
    header->addWidget(_title, 1);
    if (_floating) {
        _close = new QToolButton(this);
        _close->setAutoRaise(true);
        setPlainToolTip(_close, QStringLiteral("Закрыть"));
        _close->setFixedSize(24, 24);
        const auto close = Telemetry::on(name + QStringLiteral(".relogin.close"), std::move(onClose));
        _close->setEnabled(bool(close));
        connect(_close, &QToolButton::clicked, this, [close] {
            if (close)
                close();
        });
        header->addWidget(_close, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    _explanation->setWordWrap(true);
    column->addWidget(_explanation);
    setStyleRole(_contexts, "role", QStringLiteral("muted"));
    column->addWidget(_contexts);
    _hint->setWordWrap(true);
    // Lets the user select the hint with the mouse and copy it.
    _hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleRole(_hint, "role", QStringLiteral("danger"));
    column->addWidget(_hint);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    setStyleRole(_relogin, "variant", QStringLiteral("filled"));
    const auto relogin = Telemetry::on(name + QStringLiteral(".relogin"), [this] {
        // The lambda captures nothing and takes the tracker as a parameter. Parameters are copied
        // into the coroutine's frame, whereas captures would die with the temporary lambda at the
        // first suspension. The task also does not touch the card, which may be closed before the
        // sign-in ends.
        runDetached([](ClaudeLogin *login) -> QCoro::Task<void> { co_await login->relogin(); }(&_login), "agent relogin");
    });
    connect(_relogin, &QPushButton::clicked, this, [relogin] { relogin(); });
    _continueAction = Telemetry::on(name + QStringLiteral(".relogin.continue"), [this] {
        runDetached([](ClaudeLogin *login) -> QCoro::Task<void> { co_await login->resume(); }(&_login), "agent resume");
    });
    connect(_continue, &QPushButton::clicked, this, [this] { _continueAction(); });
    buttons->addWidget(_relogin);
    buttons->addWidget(_continue);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(&_login, &ClaudeLogin::changed, this, &ClaudeLoginCard::refresh);
    paintIcon();
    // This also sets the first visibility: a card made while the sign-in is not expired starts
    // hidden unless showAlways is given.
    refresh();
}

// Undoes the registration from showEvent(), and only if there was one. The timer belongs to the
// tracker and captures the tracker alone, so it still fires after the card is gone.
ClaudeLoginCard::~ClaudeLoginCard()
{
    if (_attached)
        QTimer::singleShot(0, &_login, [login = &_login] { login->detachInline(); });
}

QString ClaudeLoginCard::explanation() const { return _explanation->text(); }

// Rewrites every text from the tracker. The agent and whether the terminal has been opened choose
// one of four explanations.
void ClaudeLoginCard::refresh()
{
    const bool codex = isCodex(_login.agent());
    const bool opened = _login.terminalOpened();
    if (!opened)
        _explanation->setText(
            codex ? QStringLiteral("Сервер OpenAI не принял Codex: вход по подписке ChatGPT не выполнен или истёк — агент не "
                                   "запустится, пока вы не войдёте. «Войти заново» откроет терминал с командой codex login и "
                                   "страницу входа ChatGPT в браузере.")
                  : QStringLiteral("Claude Code не смог продлить вход по подписке — агент не запустится, пока вы не войдёте "
                                   "заново. «Войти заново» откроет терминал с командой claude auth login и страницу входа ")
                        + claudeSignInSite + QStringLiteral(" в браузере."));
    else
        _explanation->setText(QStringLiteral("В открывшемся терминале идёт вход: войдите аккаунтом ")
                              + (codex ? QStringLiteral("ChatGPT") : QStringLiteral("Claude"))
                              + QStringLiteral(" в браузере и разрешите доступ (браузер не открылся — ссылка в окне терминала). "
                                               "Когда терминал напишет, что вход выполнен, нажмите «Продолжить»."));
    // Works "A" and "B" give "Встало: A; B"; without any, the text is empty and the label is
    // hidden.
    _contextsText = _login.contexts().isEmpty() ? QString() : QStringLiteral("Встало: ") + _login.contexts().join(QStringLiteral("; "));
    _contexts->setVisible(!_contextsText.isEmpty());
    // Needs the new _contextsText, as it is what puts the text into the label. For an empty text
    // it leaves the old label text alone, which is hidden by then.
    elideContexts();
    _hint->setText(_login.hint());
    _hint->setVisible(!_login.hint().isEmpty());
    // Once the terminal is open, continuing is the next step, so its button is emphasised from
    // then on.
    setStyleRole(_continue, "variant", opened ? QStringLiteral("tonal") : QString());
    setVisible(_login.expired() || _showAlways);
}

// Runs again after every change of the text or the width, and each time starts from the full
// _contextsText, not from the already shortened label.
void ClaudeLoginCard::elideContexts()
{
    if (_contextsText.isEmpty())
        return;
    const QMargins margins = layout()->contentsMargins();
    // Measured from the card and not from the label. A card 420 wide with side margins of 14
    // leaves 392; the lower bound of 1 covers a card that has no real size yet.
    const int width = std::max(1, contentsRect().width() - margins.left() - margins.right());
    const QString elided = elideLines(_contextsText, _contexts->font(), width, contextLines);
    _contexts->setText(elided);
    setPlainToolTip(_contexts, elided == _contextsText ? QString() : _contextsText);
}

// Kept apart from refresh() because the icons depend on the palette and not on the tracker's
// state.
void ClaudeLoginCard::paintIcon()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor amber = tokens.legible(TrelkTokens::warning());
    _icon->setPixmap(trelkPixmap(TrelkIcon::KeyOff, loginIconSize, amber, devicePixelRatioF()));
    // An in-screen card has no close button.
    if (_close)
        _close->setIcon(trelkIcon(TrelkIcon::Close, tokens.muted(), 16));
    _relogin->setIcon(trelkIcon(TrelkIcon::Login, tokens.onAccent(), 16));
}

// Draws the whole background itself and does not call QFrame, so a frame style set on the card
// would not appear.
void ClaudeLoginCard::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TrelkTokens::warning(), 1.2));
    painter.setBrush(tokens.raised());
    // The inset of 0.6 is half the pen's width of 1.2, so the whole stroke lies inside the widget
    // and is not clipped at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 10, 10);
}

void ClaudeLoginCard::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // An in-screen card registers once it is on screen, after the frame that shows it.
    if (!_floating && !_attached) {
        // Set before the timer fires, so hiding and showing the card again does not register it
        // twice; the destructor relies on exactly one registration.
        _attached = true;
        QTimer::singleShot(0, &_login, [login = &_login] { login->attachInline(); });
    }
}

// The cut of the contexts depends on the card's width.
void ClaudeLoginCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    elideContexts();
}

void ClaudeLoginCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Only the icons are ready-made pictures in the old colours; paintEvent() reads the palette
    // anew each time.
    if (event->type() == QEvent::PaletteChange)
        paintIcon();
}

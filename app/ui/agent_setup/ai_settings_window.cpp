/*
 * Shows the AI settings as a rounded panel with a tab strip over a stack of pages, either above a
 * dimmed application or filling a dialog. The tab strip leads: a change of its index runs
 * slideTo(), which switches the page and plays a picture of both pages over it. The tabs share one
 * AiSettingsState, and a change there, in the settings, the account or the agent runner queues a
 * single refresh() of the first three tabs. Jumps to a connection card go through goTo() and
 * reveal(), the latter once the event loop has turned. Closing is left to the callback the owner
 * passes in.
 */
#include "ui/agent_setup/ai_settings_window.h"

#include "services/agent_setup/agent_updates.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/local_agent_status.h"
#include "services/agent_setup/local_agent_probe.h"
#include "core/detached.h"
#include "ui/agent_setup/ai_connections_tab.h"
#include "ui/agent_setup/ai_roles_tab.h"
#include "ui/agent_setup/ai_settings_parts.h"
#include "ui/agent_setup/ai_tuning_tab.h"
#include "ui/agents/agent_runs_panel.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/tab_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString layer = QStringLiteral("dialog/ai-settings");

// The panel: the theme's surface with corners of 16 and a thin border, its content clipped to them.
// A change of theme moves its colours to the new ones over 200 ms rather than at once.
class Panel : public QWidget {
public:
    // The colours start at those of the current theme and the targets are copied from them, so a
    // palette event that brings the same colours starts no animation.
    explicit Panel(QWidget *parent)
        : QWidget(parent)
        , _surface(TrelkTokens::of(palette()).surface())
        , _border(TrelkTokens::of(palette()).border())
    {
        _animation.setDuration(int(AiSettingsWindow::panelAnimation.count()));
        // The animation runs a plain fraction from 0 to 1 rather than a colour, so that one timer
        // drives both the surface and the border.
        _animation.setStartValue(0.0);
        _animation.setEndValue(1.0);
        QObject::connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const double at = value.toDouble();
            _surface = mix(_surfaceFrom, _surfaceTo, at);
            _border = mix(_borderFrom, _borderTo, at);
            update();
        });
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::PaletteChange)
            return;
        const TrelkTokens tokens = TrelkTokens::of(palette());
        // Palette events also come when neither of these two colours differs; starting again then
        // would restart a blend that is already on its way to the same target.
        if (tokens.surface() == _surfaceTo && tokens.border() == _borderTo)
            return;
        _animation.stop();
        // The blend starts from the colours on screen, not from the old target. If the theme
        // changes again halfway, the panel turns from its mixed colour without a jump.
        _surfaceFrom = _surface;
        _borderFrom = _border;
        _surfaceTo = tokens.surface();
        _borderTo = tokens.border();
        _animation.start();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_border, 1));
        painter.setBrush(_surface);
        // The half-pixel inset puts the centre of the one-pixel pen in the middle of the edge
        // pixels; on the bare rectangle half of the border would fall outside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    static QColor mix(const QColor &from, const QColor &to, double at)
    {
        // Rounds to the nearest step: from 10 to 21 at 0.5 gives 15.5 and so 16, where a plain
        // cast would give 15. At 1 the result is exactly the target.
        const auto channel = [at](int a, int b) { return int(std::lround(a + (b - a) * at)); };
        return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()),
                      channel(from.alpha(), to.alpha()));
    }

    QColor _surface;
    QColor _border;
    QColor _surfaceFrom, _borderFrom;
    QColor _surfaceTo = _surface, _borderTo = _border;
    QVariantAnimation _animation;
};

// The curve of the tab change: CSS's "ease".
QEasingCurve easeCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// The scroll area takes ownership of the content, which is why the tabs are created without a
// parent. The content follows the width of the view, and as the horizontal bar is off, it has to
// fit into that width.
QScrollArea *scrollPage(QWidget *content, const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

AiSettingsState::Ui stateUi(QWidget *window)
{
    const QPointer<QWidget> guard(window);
    AiSettingsState::Ui ui;
    // The lambda is not a coroutine itself but returns the dialog's task, so the guard is read at
    // the moment of the question. If the window has gone by then, a null navigator is passed
    // instead of one looked up for a dead window.
    ui.confirmToken = [guard](QString address) -> QCoro::Task<bool> {
        return showConfirmDialog(guard ? appNavigator() : nullptr, QStringLiteral("trelk-token"),
                                 QStringLiteral("Отправить токен входа?"),
                                 QStringLiteral("Адрес модели Trelk «") + address
                                     + QStringLiteral("» — не https и не адрес вашей платформы: токен входа Helper уйдёт по сети "
                                                      "открытым текстом. Отправлять его туда, только если это шлюз вашей платформы."),
                                 QStringLiteral("Отправлять"));
    };
    return ui;
}

} // namespace

QSize AiSettingsWindow::panelSize(QSize screen)
{
    // Leaves 24 pixels on each side within the limits: a screen 700 wide gives 652, one 1920 wide
    // gives 760. Below 368 the lower limit of 320 wins over the margin.
    const int width = std::clamp(screen.width() - 48, 320, 760);
    // Takes 85 % of the height but at least 360, then keeps 32 pixels free, and 200 is the floor
    // over both. A height of 1000 gives 850; 400 gives 360, since 85 % would be 340; 220 leaves
    // 188 and so gives 200.
    const int height = std::max(200, std::min(screen.height() - 32, std::max(int(0.85 * screen.height()), 360)));
    return {width, height};
}

AiSettingsWindow::AiSettingsWindow(std::optional<QString> section, std::function<void()> onClose, bool barrier, QWidget *parent)
    : QWidget(parent)
    , _state(new AiSettingsState(std::move(section), stateUi(this), this))
    , _onClose(std::move(onClose))
    , _barrier(barrier)
    , _panel(new Panel(this))
    , _tabBar(new TabStrip(_panel))
    , _pages(new QStackedWidget(_panel))
{
    setObjectName(QStringLiteral("ai-settings-window"));
    setFocusPolicy(Qt::StrongFocus);
    Telemetry::open(layer);

    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 14, 4);
    auto *title = new QLabel(QStringLiteral("Работа с ИИ"), _panel);
    title->setFont(trelkTextStyles(font()).titleLarge);
    header->addWidget(title, 1);
    auto *closeButton = new QToolButton(_panel);
    closeButton->setObjectName(QStringLiteral("ai-settings-close"));
    closeButton->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::current().muted(), 20));
    closeButton->setIconSize(QSize(20, 20));
    setPlainToolTip(closeButton, QStringLiteral("Закрыть"));
    connect(closeButton, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("ai-settings.close"), [this] { close(); }));
    header->addWidget(closeButton);
    column->addLayout(header);

    // The order here, the values of the enum and the order of the pages below must agree, because
    // tab and page indexes are cast to and from AiSettingsState::Tab.
    for (AiSettingsState::Tab tab : {AiSettingsState::Tab::roles, AiSettingsState::Tab::connections, AiSettingsState::Tab::tuning,
                                     AiSettingsState::Tab::running})
        _tabBar->addTab(AiSettingsState::tabTitle(tab));
    _tabBar->setFont(aiFont(font(), 14, true));
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(12, 0, 12, 0);
    tabRow->addWidget(_tabBar);
    column->addLayout(tabRow);

    _roles = new AiRolesTab(*_state, [this](AiLink link) { goTo(link); });
    _connections = new AiConnectionsTab(*_state, [this] { goToTuning(); });
    _tuning = new AiTuningTab(*_state);
    _running = new AgentRunsPanel(nullptr, _pages);
    // These three stand at the indexes of their tabs, which scrollOf() relies on. The panel of
    // running agents is added to the stack after them without a scroll area.
    _scrolls << scrollPage(_roles, QStringLiteral("ai-settings-roles"), _pages)
             << scrollPage(_connections, QStringLiteral("ai-settings-connections"), _pages)
             << scrollPage(_tuning, QStringLiteral("ai-settings-tuning"), _pages);
    for (QScrollArea *scroll : _scrolls)
        _pages->addWidget(scroll);
    _pages->addWidget(_running);
    column->addWidget(_pages, 1);

    connect(_tabBar, &TabStrip::tabClicked, this, [](int index) {
        // A negative index names no tab, and the cast below would turn it into a value outside the
        // enum.
        if (index >= 0)
            Telemetry::tap(QStringLiteral("ai-settings.tab.") + AiSettingsState::tabId(AiSettingsState::Tab(index)));
    });
    connect(_tabBar, &TabStrip::currentChanged, this, &AiSettingsWindow::slideTo);
    _tabBar->setCurrentIndex(int(_state->initialTab()));
    // Sets the page directly as well, so it is right even if the strip was already at this index
    // and reported no change. The window is not visible yet, so nothing slides.
    _pages->setCurrentIndex(int(_state->initialTab()));

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &AiSettingsWindow::close);

    connect(_state, &Notifier::changed, this, &AiSettingsWindow::scheduleRefresh);
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &Notifier::changed, this, &AiSettingsWindow::scheduleRefresh);
    connect(&Account::instance(), &Notifier::changed, this, &AiSettingsWindow::scheduleRefresh);
    connect(&AgentRunner::instance(), &Notifier::changed, this, &AiSettingsWindow::scheduleRefresh);

    runDetached(_state->loadAdmin(), "AI settings account");
    const QPointer<AiSettingsWindow> self(this);
    // Waits for the event loop, so the probes start after the constructor has returned and the
    // card is sought once the window has had a chance to be laid out.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        runDetached(LocalAgentProbe::instance().all(), "agent probe");
        runDetached(AgentUpdates::instance().checkAll(), "agent version checks");
        if (const std::optional<AiLink> focus = self->_state->focus())
            self->reveal(*focus);
    });
    placePanel();
}

AiSettingsWindow::~AiSettingsWindow() { Telemetry::close(layer); }

int AiSettingsWindow::currentTab() const { return _tabBar->currentIndex(); }

// Gives null for the running tab: its index is 3 and the list holds three entries, so value()
// returns the default.
QScrollArea *AiSettingsWindow::scrollOf(AiSettingsState::Tab tab) const { return _scrolls.value(int(tab)); }

void AiSettingsWindow::takeFocus() { setFocus(Qt::OtherFocusReason); }

void AiSettingsWindow::showTab(int index) { _tabBar->setCurrentIndex(index); }

void AiSettingsWindow::goTo(AiLink link)
{
    _state->setFocus(link);
    showTab(int(AiSettingsState::Tab::connections));
    const QPointer<AiSettingsWindow> self(this);
    // Changing the tab may only just have made the page current; scrolling waits one turn of the
    // event loop so that the page can take its size first.
    QTimer::singleShot(0, this, [self, link] {
        if (self)
            self->reveal(link);
    });
}

void AiSettingsWindow::slideTo(int index)
{
    QWidget *before = _pages->currentWidget();
    const int from = _pages->currentIndex();
    // Switches at once when there is nothing to animate: the window is hidden, the stack is empty
    // or without size, or the page is already the current one.
    if (!isVisible() || !before || index == from || _pages->size().isEmpty()) {
        _pages->setCurrentIndex(index);
        return;
    }
    // The old page slides out to one side while the new one comes in from the other; the new page is
    // already the current one underneath, so what the window does meanwhile acts on it.
    const QPixmap old = before->grab();
    _pages->setCurrentIndex(index);
    QWidget *after = _pages->currentWidget();
    // The new page may still have the size of an earlier layout, so it gets the size of the stack
    // before its picture is taken.
    after->setGeometry(_pages->rect());
    const QPixmap next = after->grab();
    const int width = _pages->width();
    const bool forward = index > from;
    // Both pages side by side in one picture, in device pixels. At a width of 700 and a ratio of 2
    // the pixmap is 2800 pixels wide but is still painted in coordinates from 0 to 1400.
    QPixmap strip(QSize(2 * width, _pages->height()) * devicePixelRatioF());
    strip.setDevicePixelRatio(devicePixelRatioF());
    strip.fill(TrelkTokens::of(palette()).surface());
    {
        QPainter painter(&strip);
        painter.drawPixmap(forward ? 0 : width, 0, old);
        painter.drawPixmap(forward ? width : 0, 0, next);
    }
    // A quick second change of tab finds the earlier slide still running. Deleting the label also
    // ends its animation, which is its child; with no slide present this deletes null, which does
    // nothing.
    delete _pages->findChild<QLabel *>(QStringLiteral("ai-settings-tab-slide"), Qt::FindDirectChildrenOnly);
    auto *slide = new QLabel(_pages);
    slide->setTextFormat(Qt::PlainText);
    slide->setObjectName(QStringLiteral("ai-settings-tab-slide"));
    slide->setAttribute(Qt::WA_TransparentForMouseEvents);
    slide->setPixmap(strip);
    // Going forward the strip starts at 0 and moves to minus one width; going back it starts at
    // minus one width and moves to 0. Either way the old page is in view first. For a width of 700
    // that is 0 to -700, or -700 to 0.
    slide->setGeometry(forward ? 0 : -width, 0, 2 * width, _pages->height());
    slide->show();
    slide->raise();
    auto *animation = new QPropertyAnimation(slide, "pos", slide);
    animation->setDuration(int(tabAnimation.count()));
    animation->setEasingCurve(easeCurve());
    animation->setEndValue(QPoint(forward ? -width : 0, 0));
    connect(animation, &QPropertyAnimation::finished, slide, &QObject::deleteLater);
    animation->start();
}

void AiSettingsWindow::goToTuning() { showTab(int(AiSettingsState::Tab::tuning)); }

void AiSettingsWindow::reveal(AiLink link)
{
    // Brings the cards up to date before one is measured, as a refresh may still be queued.
    refresh();
    QWidget *card = _connections->card(link);
    QScrollArea *scroll = scrollOf(AiSettingsState::Tab::connections);
    if (!card || !scroll)
        return;
    // Applies pending layout changes now; otherwise the position read below could be the one from
    // before the refresh.
    _connections->layout()->activate();
    const int top = card->mapTo(_connections, QPoint(0, 0)).y();
    // A card at 500 in a view 600 high gives 500 - 30 = 470. The clamp keeps cards near the top or
    // the bottom within the range of the scroll bar.
    const int target = std::clamp(top - int(0.05 * scroll->viewport()->height()), 0, scroll->verticalScrollBar()->maximum());
    auto *animation = new QPropertyAnimation(scroll->verticalScrollBar(), "value", this);
    animation->setDuration(250);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AiSettingsWindow::close()
{
    // The window neither hides nor deletes itself here; without a callback the call does nothing.
    if (_onClose)
        _onClose();
}

void AiSettingsWindow::paintEvent(QPaintEvent *)
{
    if (!_barrier)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.54 * 255)));
}

void AiSettingsWindow::mousePressEvent(QMouseEvent *event)
{
    // Only a press outside the panel counts, and only with the barrier: as dialog content the
    // panel covers the whole window.
    if (_barrier && !_panel->geometry().contains(event->position().toPoint())) {
        Telemetry::tap(QStringLiteral("ai-settings.barrier"));
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AiSettingsWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AiSettingsWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

bool AiSettingsWindow::focusNextPrevChild(bool next)
{
    const bool moved = QWidget::focusNextPrevChild(next);
    // Keyboard traversal stays inside the window.
    if (QWidget *focused = focusWidget(); !focused || !isAncestorOf(focused))
        _panel->setFocus(Qt::TabFocusReason);
    return moved;
}

void AiSettingsWindow::placePanel()
{
    // With the barrier the panel is sized from the window and centred: 1000 by 1000 gives a panel
    // of 760 by 850 at 120, 75. Without it the panel fills the window and the offsets are 0.
    const QSize size = _barrier ? panelSize(this->size()) : this->size();
    _panel->resize(size);
    _panel->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void AiSettingsWindow::scheduleRefresh()
{
    // Several changes before the next turn of the event loop end in one refresh: the first sets
    // the flag and queues the call, the others return here.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(this, &AiSettingsWindow::refresh, Qt::QueuedConnection);
}

void AiSettingsWindow::refresh()
{
    // Cleared before the tabs are refreshed, so a change reported during the refresh queues
    // another one instead of being lost.
    _refreshQueued = false;
    _roles->refresh();
    _connections->refresh();
    _tuning->refresh();
}

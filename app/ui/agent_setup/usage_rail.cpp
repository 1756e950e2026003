/*
 * Shows how much of the agents' usage limits is spent, as a clickable block of small bars and as a
 * popover with the full figures. The usage services hold the data and announce changes; the rail
 * just repaints from them, while the popover builds a new body of widgets. The rail creates the
 * popover inside its window and closes it on a second click, on the popover's request or when no
 * agent is left to show. The popover covers the whole window, so that a press beside its panel can
 * close it, and places the panel against the rail.
 */
#include "ui/agent_setup/usage_rail.h"

#include "core/app_settings.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/usage_poller.h"
#include "services/agent_setup/usage_services.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/projects/project_sections.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int railMargin = 8;
constexpr int railPadding = 6;
constexpr int nameGap = 4;

// The track is the text colour at 12 % opacity, so it follows the theme.
QColor faint(const QColor &text)
{
    QColor track = text;
    track.setAlphaF(0.12);
    return track;
}

void paintBar(QPainter &painter, const QRectF &area, int used, const QColor &text)
{
    const qreal round = area.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint(text));
    painter.drawRoundedRect(area, round, round);
    // Nothing used leaves the bare track. Otherwise the fill takes that percentage of the width:
    // 50 on a bar 60 wide fills 30.
    if (used <= 0)
        return;
    QRectF fill = area;
    fill.setWidth(area.width() * used / 100.0);
    painter.setBrush(usageColour(used));
    painter.drawRoundedRect(fill, round, round);
}

QLabel *textLabel(const QString &text, const QFont &font, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

bool anyBusy(const QList<LocalAgent> &agents)
{
    return std::any_of(agents.cbegin(), agents.cend(), [](LocalAgent agent) { return usageService(agent).busy(); });
}

// Runs during static initialisation and registers the rail as a project section, so no other code
// has to name the class. The variable exists only to make the lambda run.
[[maybe_unused]] const bool railPart = [] {
    ProjectSections::add(ProjectPart::agentUsageRail, [](const ProjectSectionContext &) { return new AgentUsageRail; });
    return true;
}();

} // namespace

QList<LocalAgent> shownUsageAgents()
{
    QList<LocalAgent> shown;
    const AppSettings *settings = AppSettings::instance();
    // This order is the order of the rows in the rail and in the popover. Without settings all
    // three agents are shown.
    for (LocalAgent agent : {LocalAgent::codex, LocalAgent::claude, LocalAgent::kimi})
        if (!settings || settings->showAgentUsage(localAgentId(agent)))
            shown << agent;
    return shown;
}

QString usageRailName(LocalAgent agent)
{
    switch (agent) {
    case LocalAgent::codex:
        return QStringLiteral("Codex");
    case LocalAgent::claude:
        return QStringLiteral("Claude");
    // Leaves the switch for the return below, which gives the function a result on every path.
    // With no default branch, a compiler can warn about an agent added later.
    case LocalAgent::kimi:
        break;
    }
    return QStringLiteral("Kimi");
}

QString usageWindowTitle(const UsageLimit &limit)
{
    QString title;
    bool minutes = false;
    // Only the success flag matters: a window that is a whole number is a length in minutes, so
    // "300" becomes "300 мин". A name not known here is shown as it came.
    limit.window.toInt(&minutes);
    if (limit.window == QStringLiteral("session"))
        title = QStringLiteral("Сессия");
    else if (limit.window == QStringLiteral("week"))
        title = QStringLiteral("Неделя");
    else if (limit.window == QStringLiteral("monthTotal"))
        title = QStringLiteral("Месяц · общий");
    else if (limit.window == QStringLiteral("monthCode"))
        title = QStringLiteral("Месяц · код");
    else if (minutes)
        title = limit.window + QStringLiteral(" мин");
    else
        title = limit.window;
    if (!limit.label.isEmpty())
        title += QStringLiteral(" · ") + limit.label;
    return title;
}

QString usageTimeText(const QString &text, const QTimeZone &zone)
{
    const QDateTime at = dates::parseIso(text);
    // Text that is not a valid ISO time is returned unchanged, so the reader still sees something.
    if (!at.isValid())
        return text;
    return at.toTimeZone(zone).toString(dates::dayMonthClock);
}

QColor usageColour(int used)
{
    // The higher threshold has to be tested first: 95 would also pass the test for 80. So 90 and
    // above is danger, 80 to 89 orange, and anything lower green.
    if (used >= 90)
        return TrelkTokens::danger();
    if (used >= 80)
        return QColor::fromRgba(0xFFF57C00);
    return QColor::fromRgba(0xFF43A047);
}

UsageBar::UsageBar(int used, int thickness, QWidget *parent) : QWidget(parent), _used(used)
{
    // The height is fixed and the width stretches with the layout. The value is set once; the
    // popover makes new bars for new figures.
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBar(painter, QRectF(rect()), _used, TrelkTokens::of(palette()).mainText());
}

AgentUsageRail::AgentUsageRail(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("agent-usage-rail"));
    setAccessibleName(QStringLiteral("Лимиты агентов"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, Telemetry::on(QStringLiteral("agents.usage-rail"), [this] { togglePopover(); }));
    // A settings change can add or remove agents and so alter the rail's height, which needs a
    // rebuild. New figures from a service need only a repaint.
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &Notifier::changed, this, &AgentUsageRail::rebuild);
    for (UsagePoller *poller : usageServices())
        connect(poller, &Notifier::changed, this, [this] {
            if (!_agents.isEmpty())
                update();
        });
    rebuild();
}

// The popover is a child of the window, not of the rail, so it would outlive the rail without
// this. Deleting null does nothing.
AgentUsageRail::~AgentUsageRail() { delete _popover; }

void AgentUsageRail::rebuild()
{
    const QList<LocalAgent> shown = shownUsageAgents();
    if (shown != _agents) {
        _agents = shown;
        // The size hint depends on the number of agents, so the layout has to ask for it again.
        updateGeometry();
    }
    setVisible(!_agents.isEmpty());
    // The popover would stay on the window after the rail is hidden, with nothing to point at.
    if (_agents.isEmpty())
        closePopover();
    update();
}

QSize AgentUsageRail::sizeHint() const
{
    if (_agents.isEmpty())
        return {0, 0};
    // The 30 is the room for the bars. paintEvent() subtracts the same margins, name and gap from
    // the real width, so at the hinted width exactly 30 remain.
    return {railMargin * 2 + nameWidth + nameGap + 30, railPadding * 2 + rowHeight * int(_agents.size())};
}

void AgentUsageRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // The highlight stays while the popover is open, even when the mouse has left; opening and
    // closing therefore call update().
    if (underMouse() || _popover) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens.fill());
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
    }
    const QFont small = trelkTextStyles(font()).labelSmall;
    painter.setFont(small);
    const int barsLeft = railMargin + nameWidth + nameGap;
    const int barsWidth = width() - railMargin - barsLeft;
    for (int row = 0; row < _agents.size(); ++row) {
        const LocalAgent agent = _agents[row];
        const QRect line(railMargin, railPadding + row * rowHeight, width() - 2 * railMargin, rowHeight);
        // Set anew for each row: paintBar() leaves the painter without a pen, and the next name
        // would not be drawn.
        painter.setPen(tokens.muted());
        painter.drawText(QRect(line.left(), line.top(), nameWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, usageRailName(agent));
        const QList<UsageLimit> &limits = usageService(agent).limits();
        if (limits.isEmpty()) {
            painter.drawText(QRect(barsLeft, line.top(), barsWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("—"));
            continue;
        }
        // At most three bars fit here; further limits appear only in the popover. The bars share
        // the room evenly: with 30 pixels and a gap of 3, three bars are (30 - 6) / 3 = 8 wide
        // each.
        const int count = int(std::min<qsizetype>(3, limits.size()));
        const qreal width = (barsWidth - barGap * (count - 1)) / qreal(count);
        const qreal top = line.top() + (rowHeight - barHeight) / 2.0;
        for (int i = 0; i < count; ++i)
            paintBar(painter, QRectF(barsLeft + i * (width + barGap), top, width, barHeight), limits[i].used, tokens.mainText());
    }
}

void AgentUsageRail::togglePopover()
{
    if (_popover) {
        closePopover();
        return;
    }
    QWidget *frame = window();
    // The popover has to lie over a surrounding window; a rail that is itself the window has none.
    if (!frame || frame == this)
        return;
    _popover = new UsagePopover(this, frame);
    connect(_popover, &UsagePopover::closeRequested, this, &AgentUsageRail::closePopover);
    _popover->show();
    _popover->raise();
    update();
}

void AgentUsageRail::closePopover()
{
    if (!_popover)
        return;
    // The popover's own signal can lead here while its mouse handler is still running, so it is
    // hidden at once but deleted later. Clearing the pointer lets the next click open a new one.
    _popover->hide();
    _popover->deleteLater();
    _popover = nullptr;
    update();
}

UsagePopover::UsagePopover(AgentUsageRail *rail, QWidget *window) : QWidget(window), _rail(rail)
{
    setObjectName(QStringLiteral("agent-usage-popover"));
    // The popover spans the window, which must stay visible behind it; it paints just the pointer
    // itself.
    setAttribute(Qt::WA_NoSystemBackground);
    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("agent-usage-panel"));
    _panel->setAutoFillBackground(false);
    // The panel is a plain frame: eventFilter() paints its background and watches its palette.
    _panel->installEventFilter(this);
    auto *shadow = new QGraphicsDropShadowEffect(_panel);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 70));
    _panel->setGraphicsEffect(shadow);
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(14, 8, 6, 12);
    column->setSpacing(4);

    _head = new QWidget(_panel);
    auto *head = new QHBoxLayout(_head);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(2);
    QFont bold = trelkTextStyles(font()).titleSmall;
    bold.setBold(true);
    head->addWidget(textLabel(QStringLiteral("Лимиты агентов"), bold, _head, "usageTitle"), 1);
    _refresh = new BusyButton(QString(), _head);
    _refresh->setObjectName(QStringLiteral("usageRefresh"));
    setPlainToolTip(_refresh, QStringLiteral("Обновить лимиты"));
    _refresh->setAccessibleName(_refresh->toolTip());
    _refresh->setProperty("variant", QStringLiteral("text"));
    _refresh->setFixedSize(32, 32);
    _refresh->setIconSize(QSize(18, 18));
    connect(_refresh, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agents.usage-refresh"), [] {
                // The list is read at the click, so agents hidden in the settings since then are
                // not refreshed.
                for (LocalAgent agent : shownUsageAgents())
                    runDetached(usageService(agent).refresh(), "usage refresh");
            }));
    head->addWidget(_refresh);
    auto *close = new QToolButton(_head);
    close->setObjectName(QStringLiteral("usageClose"));
    setPlainToolTip(close, QStringLiteral("Закрыть"));
    close->setAccessibleName(close->toolTip());
    close->setIconSize(QSize(18, 18));
    close->setFixedSize(32, 32);
    // Only asks to be closed, because the rail holds the pointer to the popover and has to clear
    // it.
    connect(close, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("agents.usage-close"), [this] { Q_EMIT closeRequested(); }));
    head->addWidget(close);
    column->addWidget(_head);

    _scroll = new QScrollArea(_panel);
    _scroll->setObjectName(QStringLiteral("usageScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);

    for (UsagePoller *poller : usageServices())
        connect(poller, &Notifier::changed, this, &UsagePopover::rebuild);
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &Notifier::changed, this, &UsagePopover::rebuild);
    // The window's resize events are needed to place the panel again.
    window->installEventFilter(this);
    // Creates the first body and then calls place(), which reads it.
    rebuild();
}

void UsagePopover::rebuild()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const TrelkTextStyles styles = trelkTextStyles(font());
    const QList<LocalAgent> agents = shownUsageAgents();
    const bool busy = anyBusy(agents);
    _refresh->setIcon(busy ? QIcon() : trelkIcon(TrelkIcon::Renew, tokens.muted(), 18));
    _refresh->setBusy(busy);
    // The icons carry a palette colour, so they are made here and not in the constructor: a
    // palette change runs this method again.
    if (auto *close = _head->findChild<QToolButton *>(QStringLiteral("usageClose")))
        close->setIcon(trelkIcon(TrelkIcon::Close, tokens.muted(), 18));

    // The new body is filled completely before it replaces the old one, so no label has to be
    // matched to a changed limit.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("usageBody"));
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(3);
    QFont bold = styles.bodyMedium;
    bold.setBold(true);
    for (LocalAgent agent : agents) {
        const UsagePoller &poller = usageService(agent);
        column->addSpacing(4);
        column->addWidget(new Divider(Qt::Horizontal, body));
        column->addSpacing(4);
        column->addWidget(textLabel(localAgentLabel(agent), bold, body, "usageAgent"));
        // The notice replaces only the bars; an error or the time of the last update can still
        // follow it.
        if (poller.limits().isEmpty()) {
            QLabel *none = textLabel(QStringLiteral("Нет данных"), styles.bodySmall, body, "usageNone");
            setStyleRole(none, "role", QStringLiteral("muted"));
            column->addWidget(none);
        }
        for (const UsageLimit &limit : poller.limits()) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(textLabel(usageWindowTitle(limit), styles.bodySmall, body, "usageWindow"), 1);
            line->addWidget(textLabel(QString::number(limit.used) + QLatin1Char('%'), styles.bodySmall, body, "usagePercent"));
            column->addLayout(line);
            column->addWidget(new UsageBar(limit.used, 5, body));
            if (!limit.resetAt.isEmpty()) {
                QLabel *reset = textLabel(QStringLiteral("Сброс ") + usageTimeText(limit.resetAt), styles.labelSmall, body, "usageReset");
                setStyleRole(reset, "role", QStringLiteral("muted"));
                column->addWidget(reset);
            }
            column->addSpacing(2);
        }
        if (!poller.error().isEmpty()) {
            QLabel *error = textLabel(poller.error(), styles.bodySmall, body, "usageError");
            error->setWordWrap(true);
            error->setStyleSheet(QStringLiteral("color: %1").arg(tokens.dangerText().name()));
            column->addWidget(error);
        }
        if (const std::optional<QDateTime> updated = poller.updated()) {
            QFont smallest = styles.labelSmall;
            // One pixel below the small label but not under 9: 11 gives 10, and 9 stays 9. A font
            // sized in points reports -1 and also ends at 9.
            smallest.setPixelSize(std::max(9, smallest.pixelSize() - 1));
            QLabel *when = textLabel(QStringLiteral("Обновлено ") + usageTimeText(dates::isoUtc(*updated)), smallest,
                                     body, "usageUpdated");
            setStyleRole(when, "role", QStringLiteral("muted"));
            column->addWidget(when);
        }
    }
    column->addStretch(1);
    // Read before the old body goes and restored after place() has sized the panel; earlier the
    // scroll range might be too short and the value would be cut.
    const int position = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    // takeWidget() gives the old body back to the caller, so it is deleted here. On the first call
    // it is null.
    delete _scroll->takeWidget();
    _scroll->setWidget(body);
    _body = body;
    place();
    _scroll->verticalScrollBar()->setValue(position);
}

void UsagePopover::place()
{
    QWidget *frame = parentWidget();
    if (!frame || !_rail)
        return;
    setGeometry(frame->rect());
    // The width follows the window between 180 and 318: a window 400 wide gives 260, one 800 wide
    // gives 318.
    const int width = std::clamp(frame->width() - 140, 180, 318);
    const int most = std::max(100, frame->height() - 72);
    const QMargins margins = _panel->layout()->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // Wrapped text, such as an error, gets taller as it gets narrower, so the height is asked for
    // at the inner width.
    const int bodyHeight = _body->hasHeightForWidth() ? _body->heightForWidth(inner) : _body->sizeHint().height();
    const int wanted = margins.top() + margins.bottom() + _head->sizeHint().height() + _panel->layout()->spacing() + bodyHeight;
    const int height = std::min(wanted, most);
    const QRect rail(_rail->mapTo(frame, QPoint(0, 0)), _rail->size());
    int bottom = rail.bottom() - 4;
    // The panel grows upwards from just above the rail's bottom, then stops 8 pixels from the
    // window's top. With the rail's bottom at 299, a height of 200 spans 96 to 295; a height of
    // 400 would start at -104, so it spans 8 to 407 instead.
    int top = std::max(8, bottom - height + 1);
    bottom = top + height - 1;
    // Both corners are inclusive in QRect, hence the + 1 on the left only: the panel is exactly
    // `width` wide and leaves pointerWidth free beside the rail.
    _panel->setGeometry(QRect(QPoint(rail.right() + 1 + pointerWidth, top), QPoint(rail.right() + pointerWidth + width, bottom)));
    // The pointer follows the panel, which can move while the popover's own geometry stays the
    // same.
    update();
}

bool UsagePopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == _panel && event->type() == QEvent::Paint) {
        QPainter painter(_panel);
        painter.setRenderHint(QPainter::Antialiasing);
        const TrelkTokens tokens = TrelkTokens::of(palette());
        painter.setPen(QPen(tokens.border(), 1));
        painter.setBrush(tokens.raised());
        painter.drawRoundedRect(QRectF(_panel->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        // Keeps the frame's own painting from running over this one.
        return true;
    }
    if (watched == _panel && event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, &UsagePopover::rebuild, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void UsagePopover::mousePressEvent(QMouseEvent *event)
{
    if (!_panel->geometry().contains(event->position().toPoint()))
        Q_EMIT closeRequested();
    // Accepted in both cases, so a press does not travel on to the window under the popover.
    event->accept();
}

void UsagePopover::paintEvent(QPaintEvent *)
{
    // The pointer at the rail, in the panel's colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QRect panel = _panel->geometry();
    const qreal tip = panel.bottom() - pointerLift;
    QPainterPath pointer;
    // The base lies one pixel inside the panel. As a child the panel is painted afterwards and
    // covers the base line, so the pointer seems to grow out of its border.
    pointer.moveTo(panel.left() + 1, tip - pointerHeight / 2.0);
    pointer.lineTo(panel.left() - pointerWidth + 1, tip);
    pointer.lineTo(panel.left() + 1, tip + pointerHeight / 2.0);
    pointer.closeSubpath();
    painter.setPen(QPen(tokens.border(), 1));
    painter.setBrush(tokens.raised());
    painter.drawPath(pointer);
}

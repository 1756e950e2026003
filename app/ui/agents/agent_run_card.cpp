/*
 * Shows one running agent as a row with a status icon, its texts and a stop button. The title and
 * context are set once in the constructor, while the status, detail line and stop progress are
 * brought up to date by refresh, which the owner has to call. The card does not stop the agent
 * itself: it emits stopClicked with its run and leaves the work to the receiver.
 */
#include "ui/agents/agent_run_card.h"

#include "core/trelk_tokens.h"
#include "ui/agents/agent_runs_state.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int runIconSize = 22;

} // namespace

// The run is dereferenced right here, so it must not be null. The icon and detail line stay empty
// until the first refresh.
AgentRunCard::AgentRunCard(AgentRunRef run, QWidget *parent)
    : QWidget(parent)
    , _run(std::move(run))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(10);

    _icon = new QLabel(this);
    _icon->setTextFormat(Qt::PlainText);
    _icon->setFixedSize(runIconSize, runIconSize);
    row->addWidget(_icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const TrelkTextStyles styles = trelkTextStyles(font());
    _title = new QLabel(AgentRunsState::title(*_run), this);
    QFont titleFont = styles.bodyMedium;
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    _title->setWordWrap(true);
    _title->setTextFormat(Qt::PlainText);
    texts->addWidget(_title);
    _context = new ElidedLabel(this);
    _context->setFont(styles.bodyMedium);
    _context->setFullText(_run->context);
    // An empty context is hidden so that it leaves no blank line between title and detail.
    _context->setVisible(!_run->context.isEmpty());
    texts->addWidget(_context);
    _detail = new QLabel(this);
    _detail->setFont(styles.bodySmall);
    _detail->setWordWrap(true);
    _detail->setTextFormat(Qt::PlainText);
    setStyleRole(_detail, "role", QStringLiteral("muted"));
    texts->addWidget(_detail);
    row->addLayout(texts, 1);

    _stop = new BusyButton(QStringLiteral("Остановить"), this);
    _stop->setFont(styles.labelLarge);
    setStyleRole(_stop, "variant", QStringLiteral("danger"));
    // The texts take every pixel the button does not need; it keeps its own width at any panel width.
    _stop->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(_stop, &QPushButton::clicked, this, [this] { Q_EMIT stopClicked(_run); });
    row->addWidget(_stop);
}

// Polls the run. Both of its functions are optional: without busy the agent counts as idle, and
// without pid there is no process id to show.
void AgentRunCard::refresh(bool stopping)
{
    const bool busy = _run->busy && _run->busy();
    const std::optional<qint64> pid = _run->pid ? _run->pid() : std::nullopt;
    _detail->setText(AgentRunsState::detail(*_run, busy, pid, QDateTime::currentDateTime()));
    _stop->setBusy(stopping);
    // The icon is drawn again when the state changes, not on each call. _busyShown starts at -1,
    // which equals neither 0 nor 1, so the first refresh draws it in either state.
    if (int(busy) != _busyShown) {
        _busyShown = int(busy);
        paintIcon();
    }
}

void AgentRunCard::paintIcon()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool busy = _busyShown == 1;
    // The pixmap is rendered for the screen's pixel ratio, so it stays sharp on a scaled display.
    _icon->setPixmap(trelkPixmap(busy ? TrelkIcon::PlayCircle : TrelkIcon::PauseCircle, runIconSize,
                                 busy ? tokens.legible(TrelkTokens::success()) : tokens.muted(), devicePixelRatioF()));
}

void AgentRunCard::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tokens.border(), 1));
    painter.setBrush(tokens.raised());
    // The outline is one pixel wide and centred on its path, so the rectangle is moved in by half
    // a pixel. On a card 300 wide the path runs from 0.5 to 299.5 and the line covers 0 to 1 and
    // 299 to 300, without being cut off at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void AgentRunCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon's colours are fixed in its pixmap, so a new palette needs a new one. Before the
    // first refresh there is no state to draw and the change is ignored.
    if (event->type() == QEvent::PaletteChange && _busyShown >= 0)
        paintIcon();
}

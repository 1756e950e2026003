/*
 * Shows the chat's rows and gets their exact heights where they matter first. `refresh` updates
 * the model and has the delegate lay out the rows that may have changed, scrolling does the same
 * for the visible ones, and an idle timer works through the rest; layouts finished off the thread
 * come back through `laidOut` and `arrived`. Changed heights go through `doItemsLayout`, which
 * places the rows and settles the scroll position. `_laying` is shared by these paths: while it is
 * set, a scroll change neither lays out rows nor emits `scrolled`. The mouse handlers turn points
 * into delegate spots or a text selection.
 */
#include "ui/coding_chats/coding_message_view.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/markdown_html.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/tool_call_view.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/coding_chats/whole_message.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/snack_bar.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QVariantAnimation>


#include <cmath>

CodingMessageView::CodingMessageView(QWidget *parent)
    : QListView(parent)
    , _model(new CodingMessageModel(this))
    , _delegate(new CodingMessageDelegate(this))
{
    setObjectName(QStringLiteral("coding.messages"));
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Takes the focus on a click, for the copy key of a text selection.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events come only with a button held, and the cursor shape could not
    // follow the pointer over links and text.
    setMouseTracking(true);
    setResizeMode(QListView::Fixed);
    setLayoutMode(QListView::SinglePass);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(_delegate);
    setModel(_model);
    verticalScrollBar()->setSingleStep(24);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Exact heights come first, as they can move the range and the value that `scrolled` then
        // reports.
        exactInView();
        if (!_animating && !_laying)
            Q_EMIT scrolled(offset(), largest());
    });
    // A zero interval fires whenever the event loop has nothing else to do, and goes on firing
    // until `layOutIdle` stops it.
    _idle.setInterval(0);
    connect(&_idle, &QTimer::timeout, this, &CodingMessageView::layOutIdle);
    // Layouts made off the thread come in bursts; the list is laid out once for each burst.
    _arrivals.setSingleShot(true);
    _arrivals.setInterval(0);
    connect(&_arrivals, &QTimer::timeout, this, &CodingMessageView::arrived);
    connect(_delegate, &CodingMessageDelegate::laidOut, this, [this] {
        if (!_arrivals.isActive())
            _arrivals.start();
    });
    _spin.setInterval(80);
    // Steps of 30 degrees every 80 ms make a full turn in 12 ticks, just under a second. Only the
    // last row is repainted, and the timer ends itself once the working row is gone.
    connect(&_spin, &QTimer::timeout, this, [this] {
        if (!_model->hasWorkingRow()) {
            _spin.stop();
            return;
        }
        static int angle = 0;
        angle = (angle + 30) % 360;
        _delegate->setSpinAngle(angle);
        viewport()->update(visualRect(_model->index(_model->rowCount() - 1)));
    });
}

void CodingMessageView::refresh(const CodingMessageModel::Source &source)
{
    _model->setNow(QDateTime::currentDateTime());
    const int before = _model->rowCount();
    const bool wasReset = _model->refresh(source);
    const int rows = _model->rowCount();
    bool changed = wasReset || rows != before;
    // Keeps `scrolled` and `exactInView` quiet while row heights and the scroll range are half
    // updated.
    _laying = true;
    if (wasReset) {
        _delegate->reset(rows);
        primeEnd();
    } else {
        _delegate->resizeRows(rows);
        // The rows that can have changed: the last two messages and everything new.
        for (int row = std::max(0, std::min(before, _model->messageCount()) - 2); row < rows; ++row)
            changed = _delegate->makeExact(_model->index(row)) || changed;
    }
    if (changed)
        doItemsLayout();
    _laying = false;
    // A hidden view doesn't spin; `showEvent` starts the timer when it appears.
    if (_model->hasWorkingRow() && !_spin.isActive() && isVisible())
        _spin.start();
    if (_delegate->nextEstimated() >= 0 && !_idle.isActive())
        _idle.start();
}

// Walks up from the last row until the summed heights cover the viewport and 400 pixels more: a
// 600 pixel viewport stops at 1000, or at row 0 in a short chat. The delegate must know its width
// and row count by then.
void CodingMessageView::primeEnd()
{
    // The last screen is laid out exactly before it is shown; the rest follows while idle.
    int height = 0;
    const int wanted = viewport()->height() + 400;
    for (int row = _model->rowCount() - 1; row >= 0 && height < wanted; --row) {
        const QModelIndex index = _model->index(row);
        _delegate->makeExact(index);
        height += _delegate->sizeHint({}, index).height();
    }
}

// Runs for the view's own layouts as well as for those asked for here. The anchor is measured
// before the base class moves the rows: if its top goes from -30 to 50, the scroll value grows by
// 80 and the row stays still on screen.
void CodingMessageView::doItemsLayout()
{
    // Keeps the top row where it stands unless the list follows its end.
    const QModelIndex anchor = indexAt(QPoint(1, 1));
    const int anchorTop = anchor.isValid() ? visualRect(anchor).top() : 0;
    // Callers may already have set the flag, so the old value is put back at the end rather than
    // false.
    const bool wasLaying = _laying;
    _laying = true;
    QListView::doItemsLayout();
    if (_animating) {
        // The animation takes the list to the end itself.
    } else if (_follow) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else if (anchor.isValid()) {
        const int now = visualRect(anchor).top();
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (now - anchorTop));
    }
    _laying = wasLaying;
}

// Gives exact heights to the rows from the top of the viewport to its bottom. The early return
// also stops recursion: `doItemsLayout` sets the scroll value, and that signal leads back here. An
// index past the last row is invalid and ends the loop; the guard limits one pass to 200 rows.
void CodingMessageView::exactInView()
{
    if (_laying)
        return;
    bool changed = false;
    const int bottom = viewport()->height();
    QModelIndex index = indexAt(QPoint(1, 1));
    for (int guard = 0; index.isValid() && guard < 200; ++guard) {
        const QRect rect = visualRect(index);
        if (rect.top() > bottom)
            break;
        changed = _delegate->makeExact(index) || changed;
        index = _model->index(index.row() + 1);
    }
    if (changed)
        doItemsLayout();
}

void CodingMessageView::layOutIdle()
{
    QElapsedTimer clock;
    clock.start();
    bool changed = false;
    int row = _delegate->nextEstimated();
    // The clock is read between rows, so one long row can overrun the 5 ms slice. The job limit
    // keeps further rows from being handed over while the pool is full.
    while (row >= 0 && clock.elapsed() < idleSlice.count() && _delegate->jobs() < CodingMessageDelegate::parallelJobs) {
        changed = _delegate->makeExact(_model->index(row)) || changed;
        row = _delegate->nextEstimated();
    }
    if (changed)
        doItemsLayout();
    // With the pool busy the next slice waits for a layout to come in.
    if (row < 0 || _delegate->jobs() >= CodingMessageDelegate::parallelJobs)
        _idle.stop();
}

void CodingMessageView::arrived()
{
    _laying = true;
    doItemsLayout();
    _laying = false;
    viewport()->update();
    // What is in view and still out of date (content or width changed meanwhile) goes again.
    exactInView();
    if (_delegate->nextEstimated() >= 0 && !_idle.isActive())
        _idle.start();
}

void CodingMessageView::jumpToEnd()
{
    // The maximum is only right after a layout, so that comes first. The jump happens whether or
    // not the list follows its end, and without a `scrolled` signal.
    _laying = true;
    doItemsLayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    _laying = false;
}

void CodingMessageView::animateToEnd()
{
    if (!_animation) {
        _animation = new QVariantAnimation(this);
        _animation->setDuration(200);
        _animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            verticalScrollBar()->setValue(value.toInt());
        });
        // The list may have grown during the 200 ms, so the end is set again from the present
        // maximum. The signal is emitted by hand because `setValue` stays silent when the value is
        // already there.
        connect(_animation, &QVariantAnimation::finished, this, [this] {
            _animating = false;
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
            Q_EMIT scrolled(offset(), largest());
        });
    }
    // Set before the start so that no step of the animation is reported as scrolling. Stopping a
    // run midway doesn't emit `finished`, so a second call simply starts over from the present
    // position.
    _animating = true;
    _animation->stop();
    _animation->setStartValue(verticalScrollBar()->value());
    _animation->setEndValue(verticalScrollBar()->maximum());
    _animation->start();
}

void CodingMessageView::jumpTo(double to)
{
    // The scroll bar clamps the value to its range, so an offset past either end lands on that
    // end.
    verticalScrollBar()->setValue(int(std::lround(to)));
}

double CodingMessageView::offset() const { return verticalScrollBar()->value(); }
double CodingMessageView::largest() const { return verticalScrollBar()->maximum(); }

void CodingMessageView::resizeEvent(QResizeEvent *event)
{
    const int width = viewport()->width();
    // Row heights depend on the width, so a new width has the end laid out again at once and the
    // rest while idle. A change of height alone skips this.
    if (width != _delegate->width()) {
        _delegate->setWidth(width);
        primeEnd();
        if (_delegate->nextEstimated() >= 0)
            _idle.start();
    }
    QListView::resizeEvent(event);
    // The resize mode is Fixed, so the base class doesn't lay the rows out again; this call does,
    // and keeps a following list at its end when only the height changed.
    doItemsLayout();
}

void CodingMessageView::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    // Starts out empty and is set below in any case, so a press outside the text clears the
    // earlier selection.
    CodingMessageDelegate::Selection selection;
    if (event->button() == Qt::LeftButton && _delegate->spotAt(index, visualRect(index), point) == CodingMessageDelegate::Spot::none) {
        // The optional tells whether text was hit, and its bool which of the row's texts: false
        // inside it is still a hit.
        if (const std::optional<bool> detail = _delegate->textAt(index, visualRect(index), point)) {
            selection.row = index.row();
            selection.detail = *detail;
            selection.anchor = selection.cursor = _delegate->positionAt(index, visualRect(index), point, *detail);
            _selecting = true;
        }
    }
    _delegate->setSelection(selection);
    viewport()->update();
    QListView::mousePressEvent(event);
}

void CodingMessageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (_selecting && (event->buttons() & Qt::LeftButton)) {
        CodingMessageDelegate::Selection selection = _delegate->selection();
        // The row stays the one where the drag began, so a selection never spans two messages,
        // wherever the pointer goes.
        const QModelIndex index = _model->index(selection.row);
        selection.cursor = _delegate->positionAt(index, visualRect(index), point, selection.detail);
        _delegate->setSelection(selection);
        viewport()->update();
        return;
    }
    const QModelIndex index = indexAt(point);
    const auto spot = _delegate->spotAt(index, visualRect(index), point);
    viewport()->setCursor(spot != CodingMessageDelegate::Spot::none        ? Qt::PointingHandCursor
                          : _delegate->textAt(index, visualRect(index), point) ? Qt::IBeamCursor
                                                                               : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void CodingMessageView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        if (const QString text = _delegate->selectedText(); !text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        // The key is used up even with nothing selected; the base class would otherwise copy the
        // current item itself.
        return;
    }
    QListView::keyPressEvent(event);
}

void CodingMessageView::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the early return below, or later moves would go on as part of the drag.
    _selecting = false;
    // A drag that selected text is no click on what it ended over.
    if (!_delegate->selection().isEmpty())
        return QListView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    switch (_delegate->spotAt(index, visualRect(index), event->position().toPoint())) {
    case CodingMessageDelegate::Spot::copy:
        Q_EMIT copyRequested(_model->fullText(index.row()), QStringLiteral("coding.message.copy"));
        break;
    case CodingMessageDelegate::Spot::copyDetails:
        Q_EMIT copyRequested(index.data(CodingMessageModel::ToolDetailRole).toString(), QStringLiteral("coding.copy-details"));
        break;
    case CodingMessageDelegate::Spot::whole:
        Telemetry::tap(QStringLiteral("coding.message.whole"));
        // A tool row opens its readable detail, since its full text is the raw input; other rows
        // open the message text.
        runDetached(wholemessage::open(this, CodingMessageModel::Kind(index.data(CodingMessageModel::KindRole).toInt()) == CodingMessageModel::Kind::tool
                                  ? index.data(CodingMessageModel::ToolDetailRole).toString()
                                  : _model->fullText(index.row())),
                    "open whole message");
        break;
    case CodingMessageDelegate::Spot::toggle:
        if (CodingMessageModel::Kind(index.data(CodingMessageModel::KindRole).toInt()) == CodingMessageModel::Kind::user)
            Telemetry::tap(QStringLiteral("coding.tool.toggle"));
        _model->toggle(index.row());
        // The new height must be known before the layout, or the row would be placed with the one
        // from before the toggle.
        _delegate->makeExact(index);
        doItemsLayout();
        break;
    case CodingMessageDelegate::Spot::questions:
        // The text is empty while the questions are disabled, so a click on the spot then does
        // nothing.
        if (!index.data(CodingMessageModel::ButtonRole).toString().isEmpty())
            Q_EMIT questionsRequested();
        break;
    case CodingMessageDelegate::Spot::none:
        break;
    }
    QListView::mouseReleaseEvent(event);
}

void CodingMessageView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (_model->hasWorkingRow())
        _spin.start();
}

void CodingMessageView::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    _spin.stop();
}

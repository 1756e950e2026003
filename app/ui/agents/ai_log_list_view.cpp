/*
 * Draws the AI log in one scroll area without a widget per entry, and turns clicks into signals
 * that carry an entry's seq. Heights are worked out from column counts into _heights and summed
 * into _tops; painting and hit tests both read positions from there. Rows are matched to
 * _state.visible() by index, so refresh() or relayout() has to run after the state changes and
 * before rows are used again. computeHeight() and paintEntry() must go through the same vertical
 * steps, or text and controls drift away from their rows.
 */
#include "ui/agents/ai_log_list_view.h"

#include "core/trelk_tokens.h"
#include "ui/agents/ai_log_state.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kEdge = 3;     // the coloured left edge
constexpr int kLeft = kEdge + 12;
constexpr int kRight = 12;
constexpr int kPad = 8;      // above and below the entry's content
constexpr int kHeader = 22;
constexpr int kCopy = 22;
constexpr int kLink = 18;

QColor kindColour(AiLogKind kind)
{
    // There is no default case, so a compiler that checks enum switches can report a kind without
    // a colour. A value outside the enum ends in an invalid QColor.
    switch (kind) {
    case AiLogKind::request: return QColor(0x1B, 0x56, 0xCA);
    case AiLogKind::response: return QColor(0x2A, 0x9D, 0x67);
    case AiLogKind::tool:
    case AiLogKind::toolResult: return QColor(0xD7, 0x96, 0x28);
    case AiLogKind::info: return QColor(0x62, 0x6A, 0x75);
    case AiLogKind::error: return QColor(0xBE, 0x22, 0x2A);
    }
    return {};
}

QFont pixelFont(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The widest character of the scripts the log shows: the monospaced font may take Cyrillic from a
// fallback font of another width, and a wrapped line must never run past the edge.
qreal columnWidth(const QFont &font)
{
    const QFontMetricsF metrics(font);
    // Starting at 1 keeps columnsOf() from dividing by zero. Each sample has ten characters, so a
    // tenth of its advance is the width of one.
    qreal widest = 1;
    for (const char *sample : {"MMMMMMMMMM", "ЖЖЖЖЖЖЖЖЖЖ", "шшшшшшшшшш", "——————————"})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(sample)) / 10);
    return widest;
}

// The text as drawn: tabs as four blanks, no carriage returns.
QString drawable(QString text)
{
    // Done before any counting, since a tab takes four columns; measuring the raw text and drawing
    // this one would give different line counts.
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    text.remove(QLatin1Char('\r'));
    return text;
}

// Measuring, painting and selectText() all take the body from here, so they agree on whether it is
// cut.
QString shownBody(const AiLogState &state, const AiLogEntry &entry)
{
    const bool cut = AiLogState::isLong(entry.body) && !state.isExpanded(entry.seq);
    return drawable(cut ? AiLogState::shortBody(entry.body) : entry.body);
}

int columnsOf(int width, qreal charWidth)
{
    // Rounded down to stay inside the width: 600 px at 7.25 px a character gives 82 columns. At
    // least one column is needed for wrapping to advance.
    return std::max(1, int(width / charWidth));
}

// Where the wrapped piece of `line` that starts at `start` ends: `columns` units on, one less when
// that would part the two units of one character (one more when the piece would be left empty).
qsizetype pieceEnd(QStringView line, qsizetype start, int columns)
{
    qsizetype end = std::min<qsizetype>(line.size(), start + columns);
    // With 80 columns and a surrogate pair at units 79 and 80, the piece ends at 79 and the pair
    // opens the next one. With one column, stepping back would leave the piece empty and
    // piecesOf() would loop for ever, so it takes both units.
    if (end < line.size() && line[end].isLowSurrogate() && line[end - 1].isHighSurrogate())
        end += end - 1 > start ? -1 : 1;
    return end;
}

// The pieces one text line wraps into: at least one.
qsizetype piecesOf(QStringView line, int columns)
{
    qsizetype pieces = 0;
    qsizetype start = 0;
    // The test comes last, so an empty line still counts as one piece. 200 units at 80 columns
    // give pieces of 80, 80 and 40.
    do {
        start = pieceEnd(line, start, columns);
        ++pieces;
    } while (start < line.size());
    return pieces;
}

// Lines of `columns` characters: every text line takes at least one.
int wrappedLines(QStringView text, int columns)
{
    // Empty text takes no lines, but a text that ends in a line break has an empty last line,
    // which counts.
    if (text.isEmpty())
        return 0;
    qsizetype lines = 0;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        lines += piecesOf(text.mid(start, (end < 0 ? text.size() : end) - start), columns);
        if (end < 0)
            return int(lines);
        start = end + 1;
    }
}

// Draws the wrapped lines that fall inside [clipTop, clipBottom); returns nothing.
void drawWrapped(QPainter &painter, QStringView text, int columns, int x, int y, int width, int lineHeight,
                 int clipTop, int clipBottom)
{
    qsizetype start = 0;
    while (y < clipBottom) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const QStringView line = text.mid(start, (end < 0 ? text.size() : end) - start);
        const qsizetype pieces = piecesOf(line, columns);
        // A text line wholly above the clip is passed over by its height; one partly above is
        // walked piece by piece. With 15 px lines, y at -40 and the clip at 0, a line of three
        // pieces has only its third one drawn, from -10 to 5.
        if (y + pieces * lineHeight > clipTop) {
            qsizetype from = 0;
            for (qsizetype piece = 0; piece < pieces && y < clipBottom; ++piece, y += lineHeight) {
                const qsizetype to = pieceEnd(line, from, columns);
                if (y + lineHeight > clipTop)
                    painter.drawText(QRect(x, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                     line.mid(from, to - from).toString());
                from = to;
            }
        } else {
            y += int(pieces) * lineHeight;
        }
        if (end < 0)
            return;
        start = end + 1;
    }
}

} // namespace

AiLogListView::AiLogListView(AiLogState &state, QWidget *parent)
    : QAbstractScrollArea(parent)
    , _state(state)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, moves with no button held would not arrive, and the cursor would not
    // change over the controls.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The fonts come first, because relayout() measures with them.
    makeFonts();
    relayout();
}

void AiLogListView::makeFonts()
{
    const QFont base = font();
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    _fonts.stamp = pixelFont(mono, 11);
    _fonts.kind = pixelFont(base, 12, QFont::DemiBold);
    _fonts.title = pixelFont(base, 13, QFont::Bold);
    _fonts.context = pixelFont(base, 12);
    _fonts.meta = pixelFont(mono, 11);
    _fonts.body = pixelFont(mono, 12);
    _fonts.link = pixelFont(base, 12, QFont::DemiBold);
    _fonts.metaChar = columnWidth(_fonts.meta);
    _fonts.bodyChar = columnWidth(_fonts.body);
    // These heights were measured with the old fonts, and relayout() empties the cache only for a
    // new width.
    _heightCache.clear();
}

int AiLogListView::textWidth() const
{
    return std::max(40, viewport()->width() - kLeft - kRight);
}

int AiLogListView::computeHeight(const AiLogEntry &entry) const
{
    // Adds the gaps and blocks in the order paintEntry() draws them. A header alone is 8 + 22 + 8
    // = 38; three body lines of 15 px add 4 + 45, which makes 87. A long body also reserves 22 px
    // for the expand link.
    const int width = textWidth();
    int height = kPad + kHeader;
    if (!entry.context.isEmpty())
        height += 2 + QFontMetrics(_fonts.context).height();
    if (!entry.meta.isEmpty())
        height += 3 + wrappedLines(drawable(entry.meta), columnsOf(width, _fonts.metaChar)) * QFontMetrics(_fonts.meta).lineSpacing();
    if (!entry.body.isEmpty())
        height += 4 + wrappedLines(shownBody(_state, entry), columnsOf(width, _fonts.bodyChar)) * QFontMetrics(_fonts.body).lineSpacing();
    if (AiLogState::isLong(entry.body))
        height += 4 + kLink;
    return height + kPad;
}

int AiLogListView::heightOf(const AiLogEntry &entry)
{
    // Folded and expanded heights have separate keys: seq 7 uses 14 and 15, so folding an entry
    // again finds its earlier height. This relies on the text under a seq staying the same.
    const qint64 key = entry.seq * 2 + (_state.isExpanded(entry.seq) ? 1 : 0);
    const auto cached = _heightCache.constFind(key);
    if (cached != _heightCache.constEnd())
        return *cached;
    const int height = computeHeight(entry);
    _heightCache.insert(key, height);
    return height;
}

void AiLogListView::refresh()
{
    const QList<AiLogEntry> &rows = _state.visible();
    const AiLogState::Change change = _state.lastChange();
    // The short path needs counts that fit: 100 rows with 10 trimmed and 15 appended must now be
    // 105. Other changes, including those that neither trim nor append, go through relayout(),
    // which still uses cached heights while the width is the same.
    const bool grew = !change.rebuilt && (change.trimmed > 0 || change.appended > 0)
        && qsizetype(_heights.size()) - change.trimmed + change.appended == rows.size();
    if (!grew || viewport()->width() != _cachedWidth)
        return relayout();
    // The top of the first row that stays equals the height of all rows that leave. It must be
    // read before _heights and _tops change.
    const int removed = change.trimmed > 0 ? _tops[size_t(change.trimmed)] : 0;
    _heights.erase(_heights.begin(), _heights.begin() + change.trimmed);
    for (qsizetype i = rows.size() - change.appended; i < rows.size(); ++i)
        _heights.push_back(heightOf(rows.at(i)));
    recomputeTops();
    updateRange();
    // What the user looks at stays put while old entries leave the start.
    if (removed > 0 && _scrolled)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - removed);
    // Heights of entries long gone are dropped now and then, not on every change.
    if (_heightCache.size() > 4 * (rows.size() + 256))
        _heightCache.clear();
    // The selected entry may have moved or left with the trimmed rows.
    placeSelection();
    viewport()->update();
}

void AiLogListView::relayout()
{
    // Wrapping depends on the width, so a new one makes the cached heights wrong.
    if (viewport()->width() != _cachedWidth) {
        _cachedWidth = viewport()->width();
        _heightCache.clear();
    }
    const QList<AiLogEntry> &rows = _state.visible();
    _heights.clear();
    _heights.reserve(size_t(rows.size()));
    for (const AiLogEntry &entry : rows)
        _heights.push_back(heightOf(entry));
    recomputeTops();
    updateRange();
    placeSelection();
    viewport()->update();
}

void AiLogListView::recomputeTops()
{
    // Heights 38 and 60 give tops 0, 38 and 98, the last being contentHeight(). An empty list
    // leaves a single 0.
    _tops.resize(_heights.size() + 1);
    int top = 0;
    for (size_t i = 0; i < _heights.size(); ++i) {
        _tops[i] = top;
        top += _heights[i];
    }
    _tops.back() = top;
}

void AiLogListView::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    bar->setPageStep(viewport()->height());
    // One step is as long as followSlack, so a single step up from the end still counts as the end
    // in atEnd().
    bar->setSingleStep(followSlack);
}

bool AiLogListView::atEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    // A list that has had no scroll position yet counts as being at its end, so its first entries
    // are followed.
    return !_scrolled || bar->value() >= bar->maximum() - followSlack;
}

void AiLogListView::scrollToEnd()
{
    updateRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Set here as well, because setValue() with an unchanged value, as in a short list that stays
    // at 0, does not lead to scrollContentsBy().
    _scrolled = true;
}

int AiLogListView::rowAt(int y) const
{
    const int content = y + verticalScrollBar()->value();
    if (_heights.empty() || content < 0 || content >= contentHeight())
        return -1;
    // Finds the first top beyond the point; the row before it holds the point. With tops 0, 38 and
    // 98, content position 37 is in row 0 and 38 in row 1. The total at the end is left out of the
    // search, as points past it have been turned away above.
    const auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, content);
    return int(it - _tops.begin()) - 1;
}

QRect AiLogListView::rowRect(int row) const
{
    if (row < 0 || size_t(row) >= _heights.size())
        return {};
    return QRect(0, _tops[size_t(row)] - verticalScrollBar()->value(), viewport()->width(), _heights[size_t(row)]);
}

QRect AiLogListView::copyRect(int row) const
{
    const QRect rect = rowRect(row);
    if (rect.isNull())
        return {};
    // paintEntry() works out the same square for the icon, so the two must change together or
    // clicks miss it. In a viewport 400 px wide it starts at 399 - 12 - 22 + 6 = 371.
    return QRect(rect.right() - kRight - kCopy + 6, rect.top() + kPad, kCopy, kCopy);
}

QRect AiLogListView::expandRect(int row) const
{
    const QRect rect = rowRect(row);
    // The null test has to come first: at(row) needs a valid row.
    if (rect.isNull() || !AiLogState::isLong(_state.visible().at(row).body))
        return {};
    const QString label = AiLogState::expandLabel(_state.visible().at(row).body, _state.isExpanded(_state.visible().at(row).seq));
    const int width = QFontMetrics(_fonts.link).horizontalAdvance(label) + 4;
    // QRect::bottom() is top + height - 1, hence the + 1. Only the label's own width reacts to
    // clicks, not the whole line.
    return QRect(kLeft, rect.bottom() + 1 - kPad - kLink, width, kLink);
}

void AiLogListView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const TrelkTokens tokens = TrelkTokens::of(palette());
    painter.fillRect(viewport()->rect(), tokens.surface());
    const int first = rowAt(0);
    if (first < 0)
        return;
    const QList<AiLogEntry> &rows = _state.visible();
    for (int row = first; row < rows.size(); ++row) {
        const QRect rect = rowRect(row);
        // Tops grow from row to row, so the first one below the viewport ends the painting.
        if (rect.top() >= viewport()->height())
            break;
        paintEntry(painter, rows.at(row), rect);
    }
}

void AiLogListView::paintEntry(QPainter &painter, const AiLogEntry &entry, const QRect &rect) const
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor colour = kindColour(entry.kind);
    QColor faint = colour;
    faint.setAlphaF(tokens.isDark ? 0.10 : 0.05);
    // The last pixel line is left out here for the border drawn below.
    painter.fillRect(rect.adjusted(0, 0, 0, -1), faint);
    painter.fillRect(QRect(rect.left(), rect.top(), kEdge, rect.height() - 1), colour);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), tokens.border());

    const int width = rect.width() - kLeft - kRight;
    int x = rect.left() + kLeft;
    int y = rect.top() + kPad;
    const QRect header(x, y, width, kHeader);

    painter.setFont(_fonts.stamp);
    painter.setPen(tokens.muted());
    const QString stamp = AiLog::stamp(entry.at);
    painter.drawText(QRect(x, y, width, kHeader), Qt::AlignLeft | Qt::AlignVCenter, stamp);
    x += QFontMetrics(_fonts.stamp).horizontalAdvance(stamp) + 8;

    painter.setFont(_fonts.kind);
    painter.setPen(colour);
    const QString kind = AiLogState::kindLabel(entry.kind);
    painter.drawText(QRect(x, y, width, kHeader), Qt::AlignLeft | Qt::AlignVCenter, kind);
    x += QFontMetrics(_fonts.kind).horizontalAdvance(kind) + 8;

    // The title gets the space between the kind label and the copy icon. In a narrow viewport this
    // can be negative, hence the clamps to 0.
    const int titleWidth = header.right() - kCopy - 4 - x;
    painter.setFont(_fonts.title);
    painter.setPen(tokens.mainText());
    painter.drawText(QRect(x, y, std::max(0, titleWidth), kHeader), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(_fonts.title).elidedText(entry.source + QStringLiteral(" · ") + entry.title, Qt::ElideRight,
                                                           std::max(0, titleWidth)));

    const bool copied = _state.copiedSeq() == entry.seq;
    const QRect copy(rect.right() - kRight - kCopy + 6, y, kCopy, kCopy);
    // Three pixels off each side of the 22 px square leave 16, the icon size asked for.
    painter.drawPixmap(copy.adjusted(3, 3, -3, -3),
                       trelkPixmap(copied ? TrelkIcon::DoneAll : TrelkIcon::Copy, 16, copied ? TrelkTokens::success() : tokens.muted(),
                                   painter.device()->devicePixelRatioF()));
    y += kHeader;
    x = rect.left() + kLeft;

    if (!entry.context.isEmpty()) {
        y += 2;
        painter.setFont(_fonts.context);
        painter.setPen(tokens.muted());
        const int height = QFontMetrics(_fonts.context).height();
        painter.drawText(QRect(x, y, width, height), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(_fonts.context).elidedText(entry.context, Qt::ElideRight, width));
        y += height;
    }
    const int clipTop = std::max(y, 0);
    const int clipBottom = viewport()->height();
    if (!entry.meta.isEmpty()) {
        y += 3;
        painter.setFont(_fonts.meta);
        painter.setPen(colour);
        const QString meta = drawable(entry.meta);
        const int columns = columnsOf(textWidth(), _fonts.metaChar);
        const int lineHeight = QFontMetrics(_fonts.meta).lineSpacing();
        drawWrapped(painter, meta, columns, x, y, width, lineHeight, clipTop, clipBottom);
        // drawWrapped() takes y by value and may stop early, so the full height is added here to
        // put the body where computeHeight() expects it.
        y += wrappedLines(meta, columns) * lineHeight;
    }
    if (!entry.body.isEmpty()) {
        y += 4;
        painter.setFont(_fonts.body);
        painter.setPen(tokens.mainText());
        const QString body = shownBody(_state, entry);
        const int columns = columnsOf(textWidth(), _fonts.bodyChar);
        drawWrapped(painter, body, columns, x, y, width, QFontMetrics(_fonts.body).lineSpacing(), std::max(y, 0), clipBottom);
    }
    if (AiLogState::isLong(entry.body)) {
        painter.setFont(_fonts.link);
        painter.setPen(tokens.accent());
        // Placed from the bottom edge, as in expandRect(), because y is not moved past the body.
        painter.drawText(QRect(x, rect.bottom() + 1 - kPad - kLink, width, kLink), Qt::AlignLeft | Qt::AlignVCenter,
                         AiLogState::expandLabel(entry.body, _state.isExpanded(entry.seq)));
    }
}

void AiLogListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The vertical bar coming or going can change the viewport's width too. With the same width
    // the wrapping holds and only the scroll range needs renewing.
    if (viewport()->width() != _cachedWidth)
        relayout();
    else
        updateRange();
}

void AiLogListView::scrollContentsBy(int, int)
{
    // This also runs when code moves the bar, not just the user. The selection is a child of the
    // viewport that does not scroll by itself, so it is placed again.
    _scrolled = true;
    placeSelection();
    viewport()->update();
}

void AiLogListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at.y());
    const bool onControl = row >= 0 && (copyRect(row).contains(at) || expandRect(row).contains(at));
    viewport()->setCursor(onControl ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void AiLogListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at.y());
    if (event->button() == Qt::LeftButton && row >= 0) {
        // Copied before emitting, because a slot may change the list; a row number could then mean
        // another entry, while the seq does not shift.
        const qint64 seq = _state.visible().at(row).seq;
        if (copyRect(row).contains(at))
            Q_EMIT copyClicked(seq);
        else if (expandRect(row).contains(at))
            Q_EMIT expandClicked(seq);
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void AiLogListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at.y());
    // The controls are left out, so two quick clicks on copy do not open the text.
    if (event->button() == Qt::LeftButton && row >= 0 && !copyRect(row).contains(at) && !expandRect(row).contains(at))
        selectText(row);
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void AiLogListView::selectText(int row)
{
    // One selection is open at a time, and the old one closes even when the new row is out of
    // range.
    closeSelection();
    if (row < 0 || row >= _state.visible().size())
        return;
    const AiLogEntry &entry = _state.visible().at(row);
    QStringList parts;
    if (!entry.meta.isEmpty())
        parts << entry.meta;
    if (!entry.body.isEmpty())
        parts << shownBody(_state, entry);
    _selection = new QPlainTextEdit(viewport());
    _selection->setReadOnly(true);
    _selection->setFont(_fonts.body);
    _selection->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _selection->setWordWrapMode(QTextOption::WrapAnywhere);
    _selection->setPlainText(parts.join(QLatin1Char('\n')));
    // placeSelection() finds the entry by this seq, so it is set first.
    _selectionSeq = entry.seq;
    placeSelection();
    _selection->installEventFilter(this);
    _selection->show();
    _selection->setFocus();
}

// The selection moves with its entry and goes when the entry leaves the list.
void AiLogListView::placeSelection()
{
    if (!_selection)
        return;
    const QList<AiLogEntry> &rows = _state.visible();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).seq != _selectionSeq)
            continue;
        // Over the meta and the body; the header with its copy control and the expand control stay usable.
        const AiLogEntry &entry = rows.at(row);
        // These offsets follow computeHeight(): 30 px at the top without a context line, and 8 + 4
        // + 18 = 30 px at the bottom when there is an expand link.
        const int top = kPad + kHeader + (entry.context.isEmpty() ? 0 : 2 + QFontMetrics(_fonts.context).height());
        const int bottom = kPad + (AiLogState::isLong(entry.body) ? 4 + kLink : 0);
        return _selection->setGeometry(rowRect(row).adjusted(kEdge, top, 0, -bottom));
    }
    // Reached when no visible row has the seq, be it trimmed or hidden by a filter.
    closeSelection();
}

void AiLogListView::closeSelection()
{
    if (!_selection)
        return;
    // The filter goes first, so that a focus loss while the widget is closing does not come back
    // here. deleteLater() is needed because eventFilter() calls this while the widget's own event
    // is still being delivered.
    _selection->removeEventFilter(this);
    _selection->deleteLater();
    _selection = nullptr;
}

bool AiLogListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _selection
        && (event->type() == QEvent::FocusOut
            || (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape))) {
        closeSelection();
        // Escape is consumed here; a focus loss is passed on for the editor to handle.
        return event->type() == QEvent::KeyPress;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool AiLogListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // The copy controls are painted, not widgets, so the tip is chosen by the position under
        // the pointer.
        const int row = rowAt(help->pos().y());
        if (row >= 0 && copyRect(row).contains(help->pos()))
            showPlainToolTip(help->globalPos(),
                               _state.copiedSeq() == _state.visible().at(row).seq ? QStringLiteral("✓ Скопировано")
                                                                                  : QStringLiteral("Копировать"),
                               viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void AiLogListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // The order matters: makeFonts() renews the metrics and empties the height cache, which
        // relayout() would otherwise reuse at the same width.
        makeFonts();
        relayout();
    } else if (event->type() == QEvent::PaletteChange) {
        // Colours are read from the palette at each paint, so no heights have to change.
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

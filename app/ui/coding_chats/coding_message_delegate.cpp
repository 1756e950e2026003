/*
 * Lays out and paints the rows of a message list, and tells what lies under a point and which text
 * is selected. Each row has an Entry with a content key, a height and, once made, a layout; until
 * then the height is an estimate. makeExact() lays out cheap rows at once and sends the others to
 * a worker, whose result returns through accept() and is announced by laidOut(). The key, the
 * width and _generation tell stale results from current ones, while _kept limits the layouts held
 * in memory. The entries change even in const methods, on the UI thread.
 */
#include "ui/coding_chats/coding_message_delegate.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/markdown_html.h"
#include "core/text_cut.h"
#include "core/trelk_tokens.h"
#include "core/worker.h"
#include "services/agent_sessions/tool_call_view.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_message_layout.h"
#include "ui/coding_chats/coding_screen_state.h"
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

using namespace codingmsg;

namespace {

const QColor accentDark(0xFF, 0x7C, 0xA6, 0xF0);

QColor userFill(const TrelkTokens &tokens) { return tokens.isDark ? QColor(0x3D, 0x6F, 0xD8) : tokens.accent(); }
QColor statusFill(const TrelkTokens &tokens) { return tokens.isDark ? QColor(0x1C, 0x2C, 0x4A) : QColor(0xE6, 0xEE, 0xFC); }

// A row being laid out: the bubble's place with the first words, in grey.
void paintPendingRow(QPainter *painter, int width, int height, CodingMessageModel::Kind kind, const QString &text, const TrelkTokens &tokens)
{
    const bool user = kind == CodingMessageModel::Kind::user;
    const int full = std::max(120, width - 2 * sideMargin);
    const int bubbleWidth = std::min(full, CodingMessageDelegate::maxBubble);
    // A user's bubble is pushed to the right edge by the width it leaves free; the others start at
    // the left margin.
    const QRect bubble(user ? sideMargin + full - bubbleWidth : sideMargin, rowGap, bubbleWidth, height - 2 * rowGap);
    painter->setPen(QPen(tokens.border(), 1));
    painter->setBrush(kind == CodingMessageModel::Kind::status ? statusFill(tokens) : tokens.surface());
    painter->drawRoundedRect(QRectF(bubble).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter->setPen(tokens.muted());
    // The cut keeps a repaint cheap while the real layout is pending, however long the message is.
    painter->drawText(bubble.adjusted(pad, pad, -pad, -pad), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, textcut::left(text, 400));
}

QColor detailFill(const TrelkTokens &tokens) { return tokens.isDark ? QColor(0x20, 0x23, 0x29) : QColor(0xF1, 0xF3, 0xF6); }

QColor linkInk(const TrelkTokens &tokens) { return tokens.isDark ? accentDark : tokens.accent(); }

// What the text of an agent's or a status row is drawn in; a picture is made in these.
Inks inksOf(const QPalette &palette)
{
    const TrelkTokens tokens = TrelkTokens::of(palette);
    return {tokens.mainText(), linkInk(tokens)};
}

// The part of a picture that the view shows, drawn where its document stands.
void drawPictured(QPainter *painter, const QImage &picture, const QPointF &at, const QRectF &visible)
{
    const QRectF target = QRectF(at, picture.deviceIndependentSize()).intersected(visible);
    if (target.isEmpty())
        return;
    const qreal ratio = picture.devicePixelRatio();
    // The source is counted in the picture's own pixels, the target in logical ones. With ratio 2,
    // a picture placed at y = 10 and a view starting at y = 110, reading starts at pixel row 200.
    const QRectF source(QPointF(target.topLeft() - at) * ratio, target.size() * ratio);
    painter->drawImage(target, picture, source);
}

// A selected stretch of a document, with the palette's highlight.
struct Highlight {
    // Character positions in the document, with from not above to; the character at to is not
    // included.
    int from = 0;
    int to = 0;
    QColor fill;
    QColor ink;
};

void drawDocument(QPainter *painter, QTextDocument *doc, const QPointF &at, const QRectF &visible, const QColor &text,
                  const QColor &link, const std::optional<Highlight> &highlight = std::nullopt)
{
    painter->save();
    painter->translate(at);
    QAbstractTextDocumentLayout::PaintContext context;
    // The painter now has its origin at the document's corner, so the visible area must be shifted
    // back by the same amount.
    context.clip = visible.translated(-at);
    if (highlight) {
        QTextCursor cursor(doc);
        // The selection may have been made on a longer text than the one laid out now.
        // characterCount() includes the closing paragraph mark, so the last valid position is one
        // less.
        cursor.setPosition(std::clamp(highlight->from, 0, doc->characterCount() - 1));
        cursor.setPosition(std::clamp(highlight->to, 0, doc->characterCount() - 1), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(highlight->fill);
        format.setForeground(highlight->ink);
        context.selections.append({cursor, format});
    }
    // The colours are passed with each drawing, so a change of theme needs no new document.
    context.palette.setColor(QPalette::Text, text);
    context.palette.setColor(QPalette::Link, link);
    doc->documentLayout()->draw(painter, context);
    painter->restore();
}

} // namespace

CodingMessageDelegate::CodingMessageDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

size_t CodingMessageDelegate::keyOf(const QModelIndex &index)
{
    // Cheap for a text of any size: its length and storage change with every edit, and its ends
    // tell a text rewritten in place.
    const QString text = index.data(CodingMessageModel::TextRole).toString();
    size_t key = qHashMulti(0, text.size(), quintptr(text.constData()), QStringView(text).left(64), QStringView(text).right(64));
    key ^= qHash(index.data(CodingMessageModel::LabelRole).toString()) * 31;
    key ^= size_t(index.data(CodingMessageModel::KindRole).toInt() + 1) * 1000003u;
    key ^= index.data(CodingMessageModel::ExpandedRole).toBool() ? 0x9e3779b9u : 0u;
    key ^= qHash(index.data(CodingMessageModel::ButtonRole).toString()) * 7;
    // Zero is kept for "no valid key": invalidate() writes it and exact() tests for it, so no real
    // content may hash to it.
    return key ? key : 1;
}

// Returns the leading part of the text that is laid out, limited first by characters and then by
// table cells. The flag, if wanted, tells whether anything was left out.
QString CodingMessageDelegate::shownPart(const QString &text, bool *cut)
{
    qsizetype end = text.size();
    if (end > cutChars) {
        // The cut prefers a line end, unless that loses more than half. With a limit of 1000, a
        // break at 900 is used; one at 300, or none at all (-1), means cutting at 1000.
        end = text.lastIndexOf(u'\n', cutChars);
        if (end < cutChars / 2)
            end = cutChars;
    }
    // Outside code blocks, every bar starts a table cell, and each cell costs its own drawing.
    bool fenced = false;
    qsizetype cells = 0;
    for (qsizetype start = 0; start < end;) {
        qsizetype stop = text.indexOf(u'\n', start);
        if (stop < 0 || stop > end)
            stop = end;
        const QStringView line = QStringView(text).mid(start, stop - start).trimmed();
        if (line.startsWith(u"```") || line.startsWith(u"~~~")) {
            // Bars in fenced lines are not counted. The cell count runs over the whole text, not
            // per line, so many small tables reach the limit too.
            fenced = !fenced;
        } else if (!fenced && (cells += line.count(u'|')) > cutCells) {
            // Before this line, or inside a first line that alone holds too many.
            end = start;
            if (start == 0)
                for (qsizetype bar = 0, at = -1; bar <= cutCells; ++bar)
                    end = at = text.indexOf(u'|', at + 1);
            break;
        }
        start = stop + 1;
    }
    if (cut)
        *cut = end < text.size();
    if (end >= text.size())
        return text;
    // A cut between the two halves of a surrogate pair would leave a broken character, so it moves
    // back by one.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    QString shown = text.left(end);
    if (fenced)
        shown += QStringLiteral("\n```");
    return shown;
}

void CodingMessageDelegate::reset(int rows)
{
    // Layouts still on a worker carry the old number and are dropped on return; their row numbers
    // would now point to other messages. _jobs is left alone, since those jobs still count
    // themselves off.
    ++_generation;
    _selection = {};
    _entries.assign(size_t(std::max(rows, 0)), Entry{});
    _kept.clear();
}

// The rows that remain keep their layouts. Dropped rows leave _kept as well, so that it names no
// row beyond the end.
void CodingMessageDelegate::resizeRows(int rows)
{
    _entries.resize(size_t(std::max(rows, 0)));
    std::erase_if(_kept, [rows](int row) { return row >= rows; });
}

void CodingMessageDelegate::invalidate(int row)
{
    // Since no content has key zero, the next entryFor() takes the row as changed. Its old layout
    // stays on show until then, and a row out of range is ignored.
    if (row >= 0 && size_t(row) < _entries.size())
        _entries[size_t(row)].key = 0;
}

// Keys are not touched, because width is no part of the content. Going back to the previous width
// can therefore reuse the layout saved in Entry::other.
void CodingMessageDelegate::setWidth(int width)
{
    if (width == _width)
        return;
    _width = width;
    // The layouts made so far stay on show until the new width's ones are made.
    for (Entry &entry : _entries)
        entry.exact = false;
}

// The key is tested as well because invalidate() clears only that and leaves the exact flag set.
bool CodingMessageDelegate::exact(int row) const
{
    return row >= 0 && size_t(row) < _entries.size() && _entries[size_t(row)].exact && _entries[size_t(row)].key != 0;
}

// Searches from the end, so the last rows get their true height first. Rows already with a worker
// are passed over, and -1 means there is nothing to start.
int CodingMessageDelegate::nextEstimated() const
{
    for (int row = int(_entries.size()) - 1; row >= 0; --row)
        if (!exact(row) && !_entries[size_t(row)].building)
            return row;
    return -1;
}

// Finds the row's entry and brings its key up to date. The vector may grow here, so a reference
// from an earlier call must not be used after a call for a row beyond the end.
CodingMessageDelegate::Entry &CodingMessageDelegate::entryFor(const QModelIndex &index) const
{
    const size_t row = size_t(index.row());
    if (row >= _entries.size())
        _entries.resize(row + 1);
    Entry &entry = _entries[row];
    const size_t key = keyOf(index);
    if (entry.key != key) {
        entry.key = key;
        entry.exact = false;
        // A row that still has a layout keeps that layout's height, so it does not jump to an
        // estimate and back on each edit.
        if (!entry.layout)
            entry.height = estimate(index);
    }
    return entry;
}

// Marks the row as the latest used and frees the oldest layouts over the limits. A row may stand
// in the list several times; its layout goes only when the last mention does.
void CodingMessageDelegate::keep(int row) const
{
    _kept.push_back(row);
    // A row kept twice counts once, at its last place.
    qsizetype pictures = 0;
    for (auto it = _kept.begin(); it != _kept.end(); ++it) {
        const Layout *layout = size_t(*it) < _entries.size() ? _entries[size_t(*it)].layout.get() : nullptr;
        if (layout && !layout->picture.isNull() && std::find(it + 1, _kept.end(), *it) == _kept.end())
            pictures += layout->picture.sizeInBytes();
    }
    // With pictures of 40, 30 and 50 against a limit of 100, the total of 120 drops the first and
    // stops at 80. The size test spares the last row, or a single picture above the limit would be
    // freed as soon as it was made.
    while (_kept.size() > size_t(keptLayouts) || (pictures > pictureBytes && _kept.size() > 1)) {
        const int old = _kept.front();
        _kept.pop_front();
        if (old >= 0 && size_t(old) < _entries.size() && std::find(_kept.begin(), _kept.end(), old) == _kept.end()) {
            if (_entries[size_t(old)].layout)
                pictures -= _entries[size_t(old)].layout->picture.sizeInBytes();
            // Only the layouts are freed. The entry keeps its height, so the list's length does
            // not change.
            _entries[size_t(old)].layout.reset();
            _entries[size_t(old)].other.reset();
        }
    }
}

// Guesses the height from font metrics alone, without building a document, so that a long list can
// be sized at once.
int CodingMessageDelegate::estimate(const QModelIndex &index) const
{
    const auto kind = CodingMessageModel::Kind(index.data(CodingMessageModel::KindRole).toInt());
    const QFontMetrics metrics(QFont{});
    const int line = metrics.lineSpacing();
    if (kind == CodingMessageModel::Kind::working)
        return 28 + 2 * rowGap;
    if (kind == CodingMessageModel::Kind::tool && !index.data(CodingMessageModel::ExpandedRole).toBool())
        return line + 4 + 2 * rowGap;
    const QString full = index.data(CodingMessageModel::TextRole).toString();
    const QStringView text = QStringView(full).left(cutChars);
    const int inner = std::max(80, std::min(_width - 2 * sideMargin, maxBubble) - 2 * pad);
    // The lower bounds keep the division below valid for a very narrow view or a font that reports
    // no width.
    const int perLine = std::max(10, inner / std::max(1, metrics.averageCharWidth()));
    // 500 characters with 4 line breaks at 80 per line give 4 + 1 + 6 = 11 lines. A text over the
    // limit counts only its first cutChars characters, plus two lines.
    const int lines = int(text.count(QLatin1Char('\n'))) + 1 + int(text.size()) / perLine + (full.size() > cutChars ? 2 : 0);
    return lines * line + 2 * pad + footerHeight + 2 * rowGap;
}

// Copies everything layOut() needs out of the model, the palette and the view, because it may run
// on a worker, where none of these may be touched.
CodingMessageDelegate::Input CodingMessageDelegate::inputOf(const QModelIndex &index, size_t key) const
{
    Input input;
    input.key = key;
    input.width = _width;
    input.kind = CodingMessageModel::Kind(index.data(CodingMessageModel::KindRole).toInt());
    const QString text = index.data(CodingMessageModel::TextRole).toString();
    // The full length, while the text beside it may be only the shown part.
    input.total = text.size();
    input.text = shownPart(text, &input.cut);
    input.label = index.data(CodingMessageModel::LabelRole).toString();
    input.expanded = index.data(CodingMessageModel::ExpandedRole).toBool();
    input.time = index.data(CodingMessageModel::TimeRole).toString();
    input.button = index.data(CodingMessageModel::ButtonRole).toString();
    if (input.kind == CodingMessageModel::Kind::tool) {
        input.toolTitle = index.data(CodingMessageModel::ToolTitleRole).toString();
        input.toolDetail = shownPart(index.data(CodingMessageModel::ToolDetailRole).toString(), &input.detailCut);
    }
    input.font = QFont().toString();
    const auto *view = qobject_cast<const QWidget *>(parent());
    // A picture is drawn in fixed colours and at a fixed pixel ratio, so both are recorded with
    // the request. The application's values stand in when the parent is not a widget.
    input.inks = inksOf(view ? view->palette() : QGuiApplication::palette());
    input.ratio = view ? view->devicePixelRatioF() : qApp->devicePixelRatio();
    return input;
}

// Decides whether a row is laid out at once on the UI thread or sent to a worker.
bool CodingMessageDelegate::cheap(const Input &input)
{
    switch (input.kind) {
    case CodingMessageModel::Kind::working:
        return true;
    case CodingMessageModel::Kind::tool:
        // A folded tool row passes whatever the size of its details.
        return !input.expanded || input.toolDetail.size() <= 4 * syncChars;
    case CodingMessageModel::Kind::user:
        // Length matters only for a user row that has no label or is unfolded; a folded one with a
        // label passes at any length.
        if (input.label.isEmpty() || input.expanded)
            return input.text.size() <= 4 * syncChars; // plain text
        return true;
    default:
        // Many table cells are drawn into a picture, off the thread with the layout.
        return input.text.size() <= syncChars && input.text.count(u'|') <= pictureCells;
    }
}

// Runs one layout on a worker and files the result. The input is moved into the job, so the worker
// shares no data with the delegate.
QCoro::Task<> CodingMessageDelegate::layOutLater(int row, Input input) const
{
    QPointer<const CodingMessageDelegate> self(this);
    QThread *ui = thread();
    auto job = onWorker([input = std::move(input), ui] {
        // The documents belong to the worker's thread at first, and a QObject can be handed over
        // only from the thread it lives in. The move must therefore happen inside the job.
        std::shared_ptr<const Layout> layout = layOut(input);
        // Read and drawn on the UI thread from now on.
        if (layout->doc)
            layout->doc->moveToThread(ui);
        if (layout->detail)
            layout->detail->moveToThread(ui);
        return layout;
    });
    // Taken before the wait, so that a reset() in the meantime shows as a difference afterwards.
    const int generation = _generation;
    std::shared_ptr<const Layout> layout = co_await std::move(job);
    if (!self)
        co_return;
    // Counted off before the stale test, so that a dropped result does not leave the number of
    // running jobs too high.
    --_jobs;
    if (generation != _generation || size_t(row) >= _entries.size())
        co_return;
    // Cleared even if accept() then refuses the layout for its width; otherwise makeExact() would
    // wait forever for a job that has ended.
    _entries[size_t(row)].building = false;
    accept(row, std::move(layout));
    // Sent for a refused layout too. The cast is needed because painting calls this path on a
    // const object and the signal is not const.
    Q_EMIT const_cast<CodingMessageDelegate *>(this)->laidOut(row);
}

void CodingMessageDelegate::accept(int row, std::shared_ptr<const Layout> layout) const
{
    // A layout for older content is still the best there is until the next one comes.
    if (layout->width != _width)
        return;
    Entry &entry = _entries[size_t(row)];
    // Only a layout of another width is saved; one of the same width is simply replaced by the
    // newer one.
    if (entry.layout && entry.layout->width != _width)
        entry.other = std::move(entry.layout);
    entry.layout = std::move(layout);
    entry.height = entry.layout->height;
    // If the text changed while the worker ran, the keys differ: the layout is shown, but the row
    // stays due for another one.
    entry.exact = entry.layout->key == entry.key;
    keep(row);
}

// Returns true only if the height changed during this call. A row sent to a worker returns false,
// and its change is announced later by laidOut().
bool CodingMessageDelegate::makeExact(const QModelIndex &index) const
{
    Entry &entry = entryFor(index);
    // keep() may free the layout of a row whose flag is still set, so both are tested.
    if (entry.exact && entry.layout)
        return false;
    const int before = entry.height;
    // Going from width 600 to 800 and back finds the layout for 600 here, provided the content is
    // the same, and swaps the two without new work.
    if (entry.other && entry.other->width == _width && entry.other->key == entry.key) {
        std::swap(entry.layout, entry.other);
        entry.height = entry.layout->height;
        entry.exact = true;
        keep(index.row());
        return before != entry.height;
    }
    // One job per row at a time. If the content has changed since it began, its result is not
    // exact and a later call starts the next one.
    if (entry.building)
        return false;
    Input input = inputOf(index, entry.key);
    if (cheap(input)) {
        accept(index.row(), layOut(input));
        return before != entry.height;
    }
    // Set before the task starts, since layOutLater() undoes both when its job returns.
    entry.building = true;
    ++_jobs;
    runDetached(layOutLater(index.row(), std::move(input)), "message layout");
    return false;
}

// Starts no layout, as a view may ask for every row; the height is the last known one or an
// estimate.
QSize CodingMessageDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return {_width, entryFor(index).height};
}

void CodingMessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Entry &entry = entryFor(index);
    if (!entry.exact)
        makeExact(index);
    const TrelkTokens tokens = TrelkTokens::of(option.palette);
    const auto kind = CodingMessageModel::Kind(index.data(CodingMessageModel::KindRole).toInt());
    const QFont small = smallFont(option.font);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(option.rect.topLeft());
    const QColor link = linkInk(tokens);
    // Only the part of a tall row that the view shows is drawn.
    QRectF visible(0, 0, option.rect.width(), option.rect.height());
    // The viewport is moved into the row's coordinates. A row whose top is at -300 in a viewport
    // 600 high shows its part from 300 to 900, or to its end.
    if (const auto *view = qobject_cast<const QAbstractScrollArea *>(option.widget))
        visible = visible.intersected(QRectF(view->viewport()->rect()).translated(-option.rect.topLeft()));

    if (!entry.layout) {
        paintPendingRow(painter, _width, option.rect.height(), kind, index.data(CodingMessageModel::TextRole).toString(), tokens);
        painter->restore();
        return;
    }
    const Layout &layout = *entry.layout;
    // A selection lies in one row and in either its body or its details. The anchor comes after
    // the cursor when the user drags backwards, hence the min and max.
    const auto highlightOf = [&](bool detail) -> std::optional<Highlight> {
        if (_selection.isEmpty() || _selection.row != index.row() || _selection.detail != detail)
            return std::nullopt;
        return Highlight{std::min(_selection.anchor, _selection.cursor), std::max(_selection.anchor, _selection.cursor),
                         option.palette.color(QPalette::Highlight), option.palette.color(QPalette::HighlightedText)};
    };
    // The row's text: its picture when it has one for these inks, else drawn now (a selection too).
    const auto drawText = [&](const QColor &ink, const QColor &linkColour) {
        const std::optional<Highlight> highlight = highlightOf(false);
        // The pixel ratio must match as well, or a picture made for one screen would be scaled on
        // another.
        if (!highlight && !layout.picture.isNull() && layout.pictureInks == inksOf(option.palette)
            && qFuzzyCompare(layout.picture.devicePixelRatio(), painter->device()->devicePixelRatioF()))
            drawPictured(painter, layout.picture, layout.docAt, visible);
        else
            drawDocument(painter, layout.doc.get(), layout.docAt, visible, ink, linkColour, highlight);
    };

    switch (kind) {
    case CodingMessageModel::Kind::working: {
        const QRect spin(layout.bubble.left(), layout.bubble.top() + 7, 14, 14);
        painter->setPen(QPen(tokens.muted(), 2));
        // Qt counts arcs in sixteenths of a degree, counterclockwise; the minus makes the
        // three-quarter ring turn clockwise as _angle grows.
        painter->drawArc(spin, -_angle * 16, 270 * 16);
        painter->setFont(small);
        painter->setPen(tokens.muted());
        painter->drawText(layout.bubble.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          index.data(CodingMessageModel::TextRole).toString());
        break;
    }
    case CodingMessageModel::Kind::tool: {
        painter->setFont(small);
        painter->setPen(tokens.muted());
        // The fold mark is shown only when the row has an area to click for it.
        const QString heading = layout.toggle.isValid()
                                    ? (index.data(CodingMessageModel::ExpandedRole).toBool() ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + layout.title
                                    : layout.title;
        painter->drawText(layout.bubble, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(small).elidedText(heading, Qt::ElideRight, layout.bubble.width()));
        if (layout.detail) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(detailFill(tokens));
            painter->drawRoundedRect(layout.detailPanel, 6, 6);
            drawDocument(painter, layout.detail.get(), layout.detailAt, visible, tokens.mainText(), link, highlightOf(true));
            painter->setPen(tokens.border());
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(layout.copyDetails).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            painter->setPen(tokens.mainText());
            painter->drawText(layout.copyDetails, Qt::AlignCenter, QStringLiteral("Скопировать"));
        }
        break;
    }
    case CodingMessageModel::Kind::status: {
        painter->setPen(Qt::NoPen);
        painter->setBrush(statusFill(tokens));
        painter->drawRoundedRect(layout.bubble, 8, 8);
        drawText(tokens.mainText(), link);
        if (layout.questions.isValid()) {
            const QString button = index.data(CodingMessageModel::ButtonRole).toString();
            // An empty button text means there is nothing to answer now: the button turns grey and
            // takes a fixed caption.
            const bool enabled = !button.isEmpty();
            painter->setBrush(enabled ? tokens.accent() : tokens.fill());
            painter->drawRoundedRect(layout.questions, 6, 6);
            painter->setPen(enabled ? tokens.onAccent() : tokens.muted());
            painter->setFont(option.font);
            painter->drawText(layout.questions, Qt::AlignCenter,
                              QStringLiteral("? ") + (enabled ? button : QStringLiteral("Посмотреть вопросы")));
        }
        break;
    }
    case CodingMessageModel::Kind::user:
    case CodingMessageModel::Kind::agent: {
        const bool user = kind == CodingMessageModel::Kind::user;
        if (user) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(userFill(tokens));
        } else {
            painter->setPen(QPen(tokens.border(), 1));
            painter->setBrush(tokens.surface());
        }
        painter->drawRoundedRect(QRectF(layout.bubble).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QColor textColour = user ? QColor(Qt::white) : tokens.mainText();
        drawText(textColour, user ? QColor(Qt::white) : link);
        const QColor faint = user ? QColor(255, 255, 255, 200) : tokens.muted();
        painter->setFont(small);
        painter->setPen(faint);
        // The time is aligned right but stops short of the copy icon and a gap of 8.
        painter->drawText(layout.footer.adjusted(0, 0, -(copyIcon + 8), 0), Qt::AlignVCenter | Qt::AlignRight,
                          index.data(CodingMessageModel::TimeRole).toString());
        painter->drawPixmap(layout.copy, trelkPixmap(TrelkIcon::Copy, copyIcon, faint, painter->device()->devicePixelRatioF()));
        break;
    }
    }
    painter->restore();
}

CodingMessageDelegate::Spot CodingMessageDelegate::spotAt(const QModelIndex &index, const QRect &rowRect, const QPoint &point) const
{
    if (!index.isValid())
        return Spot::none;
    // Brings the layout up to date before testing. If it is still with a worker, the answer is
    // none, because the areas of an older layout could name the wrong control.
    makeExact(index);
    const Entry &entry = entryFor(index);
    if (!entry.layout || !entry.exact)
        return Spot::none;
    const QPoint at = point - rowRect.topLeft();
    const Layout &layout = *entry.layout;
    // The icon is small, so it also takes clicks up to 4 pixels around it.
    if (layout.copy.adjusted(-4, -4, 4, 4).contains(at))
        return Spot::copy;
    if (layout.toggle.contains(at))
        return Spot::toggle;
    if (layout.whole.contains(at))
        return Spot::whole;
    if (layout.copyDetails.contains(at))
        return Spot::copyDetails;
    if (layout.questions.contains(at))
        return Spot::questions;
    return Spot::none;
}

// Returns true over the details, false over the body, and nothing elsewhere. An inexact layout is
// good enough here, unlike in spotAt().
std::optional<bool> CodingMessageDelegate::textAt(const QModelIndex &index, const QRect &rowRect, const QPoint &point) const
{
    if (!index.isValid())
        return std::nullopt;
    const Entry &entry = entryFor(index);
    if (!entry.layout)
        return std::nullopt;
    const Layout &layout = *entry.layout;
    const QPoint at = point - rowRect.topLeft();
    if (layout.detail && layout.detailPanel.contains(at))
        return true;
    // The footer and the questions button lie inside the bubble but hold no document text, so they
    // are excluded.
    if (layout.doc && layout.bubble.contains(at) && !layout.footer.contains(at) && !layout.questions.contains(at))
        return false;
    return std::nullopt;
}

// Turns a point into a character position. Points above the text give its start and points below
// give its end, so a drag past either edge selects all the way.
int CodingMessageDelegate::positionAt(const QModelIndex &index, const QRect &rowRect, const QPoint &point, bool detail) const
{
    const Entry &entry = entryFor(index);
    if (!entry.layout)
        return 0;
    const Layout &layout = *entry.layout;
    QTextDocument *doc = detail ? layout.detail.get() : layout.doc.get();
    if (!doc)
        return 0;
    const QPointF at = QPointF(point - rowRect.topLeft()) - (detail ? layout.detailAt : layout.docAt);
    if (at.y() < 0)
        return 0;
    if (at.y() > doc->size().height())
        return doc->characterCount() - 1;
    // hitTest() gives -1 when it finds nothing, which becomes position 0.
    return std::max(0, doc->documentLayout()->hitTest(at, Qt::FuzzyHit));
}

QString CodingMessageDelegate::selectedText() const
{
    // The text is read from the laid out document, so a row whose layout was freed gives an empty
    // result. A negative row becomes a huge size_t and fails the range test.
    if (_selection.isEmpty() || size_t(_selection.row) >= _entries.size() || !_entries[size_t(_selection.row)].layout)
        return {};
    const Layout &layout = *_entries[size_t(_selection.row)].layout;
    QTextDocument *doc = _selection.detail ? layout.detail.get() : layout.doc.get();
    if (!doc)
        return {};
    const int last = doc->characterCount() - 1;
    QTextCursor cursor(doc);
    // Clamped because a shorter text may have been laid out since the selection was made.
    cursor.setPosition(std::clamp(std::min(_selection.anchor, _selection.cursor), 0, last));
    cursor.setPosition(std::clamp(std::max(_selection.anchor, _selection.cursor), 0, last), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    // Qt returns paragraph and line breaks as Unicode separators, which other programs may not
    // show as new lines.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    // This character stands for an embedded object such as an image and means nothing in copied
    // text.
    text.remove(QChar::ObjectReplacementCharacter);
    // A code block stands in a table cell; its edges read as line ends.
    text.replace(QChar(0xFDD0), u'\n');
    text.replace(QChar(0xFDD1), u'\n');
    // Only the very end is trimmed, and a line break stops the loop: "ab  " becomes "ab", while
    // "ab \n" stays as it is.
    while (text.endsWith(u' ') || text.endsWith(QChar::Nbsp))
        text.chop(1);
    return text;
}

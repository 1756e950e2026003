/*
 * Shows a chat as a scrolling list of bubbles, status boxes and tool lines, and keeps it smooth by
 * laying out only what is needed at the moment. The view's refresh() is the way in: the model
 * works out which rows came, left or changed, the delegate fits its entries to them, and the list
 * is laid out last. Short rows get their layout at once; long ones go to the pool and come back
 * through laidOut() and arrived(), while an idle timer works from the end upwards. `_laying` marks
 * scroll bar moves made by the view itself, so they neither report a scroll nor start another
 * pass.
 */
#include "ui/coding_chats/coding_message_list.h"

#include "core/detached.h"
#include "core/json_text.h"
#include "core/markdown_html.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/tool_call_view.h"
#include "services/platform_client/telemetry.h"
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
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace {

// Row measures in pixels. estimate(), layOut() and the placeholder in paint() all use them, so a
// change moves the guessed and the real places together.
constexpr int sideMargin = 16;
constexpr int rowGap = 5;
constexpr int pad = 12;
constexpr int footerHeight = 18;
constexpr int copyIcon = 14;
constexpr int buttonHeight = 30;

const QColor accentDark(0xFF, 0x7C, 0xA6, 0xF0);

// Pixel size is -1 for a font set in points; 14 stands in for it and gives 12. Small fonts stop at
// 10, so a base of 11 gives 10.
QFont smallFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(std::max(10, (base.pixelSize() > 0 ? base.pixelSize() : 14) - 2));
    return font;
}

// Text, links and footer on this fill are painted white in both themes, so a new colour has to be
// dark enough to read white on.
QColor userFill(const TrelkTokens &tokens) { return tokens.isDark ? QColor(0x3D, 0x6F, 0xD8) : tokens.accent(); }
QColor statusFill(const TrelkTokens &tokens) { return tokens.isDark ? QColor(0x1C, 0x2C, 0x4A) : QColor(0xE6, 0xEE, 0xFC); }
QColor detailFill(const TrelkTokens &tokens) { return tokens.isDark ? QColor(0x20, 0x23, 0x29) : QColor(0xF1, 0xF3, 0xF6); }

// The document is filled by one setHtml() call, so the html is wanted in one piece: the chunk
// sizes are put out of reach and whatever chunks come are joined.
QString markdownHtml(const QString &text)
{
    MarkdownHtmlOptions options;
    options.firstChunk = std::numeric_limits<qsizetype>::max() / 2;
    options.chunk = options.firstChunk;
    return markdownToHtml(MarkdownView::prepare(text), options).chunks.join(QString());
}

// With no margin the document's size is the text's size, and `pad` alone makes the space around
// it. Undo is off because a document is only edited while it is being built.
std::unique_ptr<QTextDocument> newDocument(const QFont &font)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(font);
    doc->setDocumentMargin(0);
    doc->setUndoRedoEnabled(false);
    return doc;
}

// A bubble has no horizontal scroll: long code lines wrap inside it instead of running past its edge.
void wrapCodeLines(QTextDocument *doc)
{
    // Changing the format block by block keeps everything else the html gave a block. It must be
    // done before the text is measured, since wrapped code lines change both the ideal width and
    // the height.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (!format.nonBreakableLines())
            continue;
        format.setNonBreakableLines(false);
        QTextCursor(block).setBlockFormat(format);
    }
}

// A selected stretch of a document, with the palette's highlight.
struct Highlight {
    // Document positions with `from` not above `to`; highlightOf() in paint() sorts the
    // selection's two ends, which may stand either way round after a drag backwards.
    int from = 0;
    int to = 0;
    QColor fill;
    QColor ink;
};

// Draws in the document's own coordinates: `at` is its corner in the row and becomes the origin.
// Colours come with the palette on each call, so the same layout serves a changed theme without
// being made again. Save and restore keep the shift from the caller's later drawing.
void drawDocument(QPainter *painter, QTextDocument *doc, const QPointF &at, const QRectF &visible, const QColor &text,
                  const QColor &link, const std::optional<Highlight> &highlight = std::nullopt)
{
    painter->save();
    painter->translate(at);
    QAbstractTextDocumentLayout::PaintContext context;
    // `visible` is in row coordinates and has to be moved back by `at` to fit the document. The
    // clip lets Qt leave out blocks outside it, which matters for a message many screens tall.
    context.clip = visible.translated(-at);
    if (highlight) {
        QTextCursor cursor(doc);
        // The character count includes the closing paragraph mark, so the last valid cursor
        // position is one less. A selection kept from a longer text is pulled into the present one
        // instead of being refused by the cursor.
        cursor.setPosition(std::clamp(highlight->from, 0, doc->characterCount() - 1));
        cursor.setPosition(std::clamp(highlight->to, 0, doc->characterCount() - 1), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(highlight->fill);
        format.setForeground(highlight->ink);
        context.selections.append({cursor, format});
    }
    context.palette.setColor(QPalette::Text, text);
    context.palette.setColor(QPalette::Link, link);
    doc->documentLayout()->draw(painter, context);
    painter->restore();
}

} // namespace

// ---- model

CodingMessageModel::CodingMessageModel(QObject *parent) : QAbstractListModel(parent) {}

// Brings the rows in line with the source and tells the view step by step. Returns true only when
// all rows were replaced; the caller then has to reset the delegate, while on false its entries
// for the old rows still hold.
bool CodingMessageModel::refresh(const Source &source)
{
    const int count = source.chat ? int(source.chat->messages.size()) : 0;
    // Messages are taken to be added at the end only. Fewer messages than before, or another chat,
    // cannot be told as an insertion and lead to a full reset, which also closes all opened rows.
    const bool sameChat = source.chat == _source.chat && count >= _count;
    if (!sameChat) {
        beginResetModel();
        _source = source;
        _count = count;
        _expanded.clear();
        endResetModel();
        return true;
    }
    const bool buttonChanged = source.questionsButton != _source.questionsButton || source.questionsEnabled != _source.questionsEnabled;
    // The "работает…" row stays while the turn goes on; it leaves before new messages come in above it.
    if (_source.working && (!source.working || count > _count)) {
        beginRemoveRows({}, _count, _count);
        _source.working = false;
        endRemoveRows();
    }
    // Example: 3 messages and the working row make rows 0 to 3. When 5 messages come with work
    // still on, row 3 is removed, rows 3 and 4 are inserted, and the working row returns as row 5.
    if (count > _count) {
        beginInsertRows({}, _count, count - 1);
        _count = count;
        _source.chat = source.chat;
        endInsertRows();
    }
    const bool hadRows = _count > 0;
    const bool rowShown = _source.working;
    // The new source is taken over except for `working`, which keeps saying what the rows show
    // right now. Setting it early would make rowCount() count a row before beginInsertRows() has
    // announced it.
    _source = source;
    _source.working = rowShown;
    if (source.working && !rowShown) {
        beginInsertRows({}, _count, _count);
        _source.working = true;
        endInsertRows();
    } else if (rowShown) {
        // The working row stays but its label can differ from the last source, so it is painted
        // anew.
        Q_EMIT dataChanged(index(_count), index(_count));
    }
    // A streaming answer grows in place, and its end turns it into a finished one.
    if (hadRows)
        Q_EMIT dataChanged(index(std::max(0, _count - 2)), index(_count - 1));
    // The button's text and state belong to the source, not to a message, so the rows that show it
    // have to be told apart from the last two.
    if (buttonChanged)
        for (int row = 0; row < _count; ++row)
            if (_source.chat->messages[row].label == QStringLiteral("questions"))
                Q_EMIT dataChanged(index(row), index(row));
    return false;
}

// The working row is no message: it is counted here, has the row number `_count`, and message()
// returns null for it.
int CodingMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _count + (_source.working ? 1 : 0);
}

const CodingMsg *CodingMessageModel::message(int row) const
{
    // The service changes the chat before the rows follow; a row past its end reads as empty.
    if (!_source.chat || row < 0 || row >= _count || row >= _source.chat->messages.size())
        return nullptr;
    return &_source.chat->messages[row];
}

QVariant CodingMessageModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (_source.working && row == _count) {
        if (role == KindRole)
            return int(Kind::working);
        if (role == TextRole)
            return QString(_source.workingLabel + QStringLiteral(" · работает…"));
        return {};
    }
    const CodingMsg *msg = message(row);
    if (!msg)
        return {};
    switch (role) {
    case KindRole:
        if (msg->role == QStringLiteral("user"))
            return int(Kind::user);
        if (msg->role == QStringLiteral("status"))
            return int(Kind::status);
        if (msg->role == QStringLiteral("tool"))
            return int(Kind::tool);
        return int(Kind::agent);
    case TextRole:
        return msg->text;
    case LabelRole:
        return msg->label;
    case TimeRole:
        // All labels are made against the moment given by setNow(), so rows painted at different
        // times within one refresh agree; the clock is read only when none was set.
        return CodingScreenState::timeLabel(msg->at, _now.isValid() ? _now : QDateTime::currentDateTime());
    case ToolTitleRole:
    case ToolDetailRole: {
        if (msg->role != QStringLiteral("tool"))
            return {};
        // A tool message's text is its input as JSON. Text that does not parse, or parses to
        // something other than an object, is described as an empty object, so a half-arrived call
        // still gets a row.
        const std::optional<Json> input = json::parse(msg->text.toUtf8());
        const ToolCallView view = describeToolCall(msg->tool, input && input->is_object() ? *input : Json::object(), _source.workDir);
        return role == ToolTitleRole ? view.title : view.detail;
    }
    case ExpandedRole:
        return _expanded.contains(row);
    case ButtonRole:
        // An empty string stands for a disabled button. paint() greys it and a click on it does
        // nothing, while the layout falls back to the standard wording for its width.
        if (msg->role == QStringLiteral("status") && msg->label == QStringLiteral("questions"))
            return _source.questionsEnabled ? _source.questionsButton : QString();
        return {};
    default:
        return {};
    }
}

QString CodingMessageModel::fullText(int row) const
{
    const CodingMsg *msg = message(row);
    return msg ? msg->text : QString();
}

void CodingMessageModel::toggle(int row)
{
    if (!message(row))
        return;
    // QSet::remove() returns false when the row was not in the set, which is just the case in
    // which it has to be opened. The change signal follows because the expanded state is part of
    // keyOf().
    if (!_expanded.remove(row))
        _expanded.insert(row);
    Q_EMIT dataChanged(index(row), index(row));
}

// ---- delegate

struct CodingMessageDelegate::Layout {
    // `key` and `width` say what the layout was made for; accept() and makeExact() compare them
    // with the entry and the view to decide whether it may count as exact.
    size_t key = 0;
    int width = 0;
    int height = 0;
    // Rectangles and points are relative to the row's top left corner, so scrolling leaves them
    // valid. What a row does not have stays a null rectangle or a null document, and the drawing
    // code tests for that.
    QRect bubble;
    QPointF docAt;
    std::unique_ptr<QTextDocument> doc;
    QRect footer;
    QRect copy;
    QRect toggle;
    QRect whole;
    QRect detailPanel;
    QPointF detailAt;
    std::unique_ptr<QTextDocument> detail;
    QRect copyDetails;
    QRect questions;
    QString title;
};

// What a layout is made from, copied out of the model so that it can be made on any thread.
struct CodingMessageDelegate::Input {
    // Filled by inputOf() on the UI thread. The key travels along so that the finished layout can
    // be matched with whatever the row holds by then.
    size_t key = 0;
    int width = 0;
    CodingMessageModel::Kind kind = CodingMessageModel::Kind::agent;
    QString text;
    bool cut = false;
    qsizetype total = 0;
    QString label;
    bool expanded = false;
    QString time;
    QString button;
    QString toolTitle;
    QString toolDetail;
    bool detailCut = false;
    QString font;
};

CodingMessageDelegate::CodingMessageDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

size_t CodingMessageDelegate::keyOf(const QModelIndex &index)
{
    // Cheap for a text of any size: its length and storage change with every edit, and its ends
    // tell a text rewritten in place.
    const QString text = index.data(CodingMessageModel::TextRole).toString();
    // The ends are read as views of at most 64 characters, so the cost does not grow with the
    // message. The width is left out on purpose here: a layout carries it separately, which lets
    // one of another width be recognised as the same content.
    size_t key = qHashMulti(0, text.size(), quintptr(text.constData()), QStringView(text).left(64), QStringView(text).right(64));
    key ^= qHash(index.data(CodingMessageModel::LabelRole).toString()) * 31;
    // One is added so that a kind of value 0 still changes the key; multiplied as it is, it would
    // add nothing.
    key ^= size_t(index.data(CodingMessageModel::KindRole).toInt() + 1) * 1000003u;
    key ^= index.data(CodingMessageModel::ExpandedRole).toBool() ? 0x9e3779b9u : 0u;
    key ^= qHash(index.data(CodingMessageModel::ButtonRole).toString()) * 7;
    // 0 is what invalidate() writes to mark an entry as out of date, so a real key must never be
    // 0.
    return key ? key : 1;
}

QString CodingMessageDelegate::shownPart(const QString &text, bool *cut)
{
    if (cut)
        *cut = text.size() > cutChars;
    if (text.size() <= cutChars)
        return text;
    // Searches backwards from the limit for a line end. One at 11800 cuts there; one at 5000 lies
    // below half of 12000 and would throw away too much, so the cut falls at 12000 in the middle
    // of the line. No line end at all gives -1 and ends the same way.
    qsizetype end = text.lastIndexOf(u'\n', cutChars);
    if (end < cutChars / 2)
        end = cutChars;
    // A character outside the basic plane takes two units. When the cut would keep only the first
    // of them, it moves one back and drops the character whole.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    QString shown = text.left(end);
    // Counts fence lines through the shown part; an odd number means that the cut fell inside a
    // code block. The link appended later would then read as code, so a closing fence is added on
    // a line of its own.
    bool fenced = false;
    for (qsizetype start = 0; start < shown.size();) {
        qsizetype stop = shown.indexOf(u'\n', start);
        if (stop < 0)
            stop = shown.size();
        const QStringView line = QStringView(shown).mid(start, stop - start).trimmed();
        if (line.startsWith(u"```") || line.startsWith(u"~~~"))
            fenced = !fenced;
        start = stop + 1;
    }
    if (fenced)
        shown += QStringLiteral("\n```");
    return shown;
}

void CodingMessageDelegate::reset(int rows)
{
    // Layouts still running compare this number when they come back and are dropped if it moved,
    // since the same row number now means another message. `_jobs` is left alone: those runs still
    // end and count themselves down.
    ++_generation;
    _selection = {};
    _entries.assign(size_t(std::max(rows, 0)), Entry{});
    _kept.clear();
}

void CodingMessageDelegate::resizeRows(int rows)
{
    // Entries of the rows that stay keep their layouts. The numbers of removed rows leave `_kept`
    // as well, or they would use up places meant for rows that exist.
    _entries.resize(size_t(std::max(rows, 0)));
    std::erase_if(_kept, [rows](int row) { return row >= rows; });
}

// Only the key goes. The old layout and height stay, so the row is still drawn and the list does
// not jump until the new layout is in.
void CodingMessageDelegate::invalidate(int row)
{
    if (row >= 0 && size_t(row) < _entries.size())
        _entries[size_t(row)].key = 0;
}

void CodingMessageDelegate::setWidth(int width)
{
    if (width == _width)
        return;
    // Heights are kept as well, so the scroll range stays close to the old one while rows are laid
    // out again. Going back to the earlier width is cheap, because accept() keeps that layout in
    // `other`.
    _width = width;
    // The layouts made so far stay on show until the new width's ones are made.
    for (Entry &entry : _entries)
        entry.exact = false;
}

// A row whose key was cleared does not count as exact even though its flag is still set;
// entryFor() clears the flag the next time the row is asked for.
bool CodingMessageDelegate::exact(int row) const
{
    return row >= 0 && size_t(row) < _entries.size() && _entries[size_t(row)].exact && _entries[size_t(row)].key != 0;
}

// Goes from the end because that is where a chat is read. Rows already on the pool are passed
// over, otherwise the idle pass would return the same row for ever.
int CodingMessageDelegate::nextEstimated() const
{
    for (int row = int(_entries.size()) - 1; row >= 0; --row)
        if (!exact(row) && !_entries[size_t(row)].building)
            return row;
    return -1;
}

// Every access to a row goes through here, so a changed text is noticed at the next look at it,
// without a separate notice. The reference is good only until the entries are resized, which a
// call for a higher row can do.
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
        // A guess is made only for a row without any layout. One with an older layout keeps its
        // measured height, which for a growing answer is nearer the truth than an estimate.
        if (!entry.layout)
            entry.height = estimate(index);
    }
    return entry;
}

// Notes the row as last laid out and drops the oldest layouts beyond `keptLayouts`. A row can
// stand in the queue several times; its layout goes only when its last mention leaves, so a
// recently made one survives its older entries.
void CodingMessageDelegate::keep(int row) const
{
    _kept.push_back(row);
    while (_kept.size() > size_t(keptLayouts)) {
        const int old = _kept.front();
        _kept.pop_front();
        if (old >= 0 && size_t(old) < _entries.size() && std::find(_kept.begin(), _kept.end(), old) == _kept.end()) {
            // The height and the `exact` flag stay. The list keeps its size, and nextEstimated()
            // does not pick the row again, or a chat of more than 240 rows would be laid out in
            // circles. makeExact() asks for the layout too and makes it anew when needed.
            _entries[size_t(old)].layout.reset();
            _entries[size_t(old)].other.reset();
        }
    }
}

// A quick guess from the character count, without shaping any text, so that a chat of any length
// can be given a scroll range at once. It need not be right: the real height replaces it when the
// row is laid out.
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
    // Example: a width of 600 leaves 544 for the text; with characters 8 wide that is 68 in a
    // line. 680 characters without a line end count as 1 + 10 = 11 lines, and the height is 11
    // line heights plus 52 for pads, footer and gaps. A cut message gets two more lines for its
    // link.
    const int inner = std::max(80, std::min(_width - 2 * sideMargin, maxBubble) - 2 * pad);
    const int perLine = std::max(10, inner / std::max(1, metrics.averageCharWidth()));
    const int lines = int(text.count(QLatin1Char('\n'))) + 1 + int(text.size()) / perLine + (full.size() > cutChars ? 2 : 0);
    return lines * line + 2 * pad + footerHeight + 2 * rowGap;
}

// Has to run on the UI thread, as it reads the model. After it the layout needs neither the model
// nor the delegate. `total` is the full length before the cut, for the wording of the link.
CodingMessageDelegate::Input CodingMessageDelegate::inputOf(const QModelIndex &index, size_t key) const
{
    Input input;
    input.key = key;
    input.width = _width;
    input.kind = CodingMessageModel::Kind(index.data(CodingMessageModel::KindRole).toInt());
    const QString text = index.data(CodingMessageModel::TextRole).toString();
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
    // The font goes as a string and is rebuilt in layOut(), so the pool thread starts from plain
    // data.
    input.font = QFont().toString();
    return input;
}

// Decides between laying out now and on the pool. Plain text is allowed 4 * 1500 = 6000
// characters, markdown 1500, because it is converted and parsed as html first. A closed tool call
// or a folded prompt shows a line or two whatever the length of its text, and always counts as
// short.
bool CodingMessageDelegate::cheap(const Input &input)
{
    switch (input.kind) {
    case CodingMessageModel::Kind::working:
        return true;
    case CodingMessageModel::Kind::tool:
        return !input.expanded || input.toolDetail.size() <= 4 * syncChars;
    case CodingMessageModel::Kind::user:
        if (input.label.isEmpty() || input.expanded)
            return input.text.size() <= 4 * syncChars; // plain text
        return true;
    default:
        return input.text.size() <= syncChars;
    }
}

namespace {

// The Russian locale writes the count with its digits grouped, whatever the system's language, to
// go with the fixed Russian sentence.
QString wholeLinkText(qsizetype total)
{
    return QStringLiteral("Сообщение обрезано — открыть целиком (%1 символов)").arg(QLocale(QLocale::Russian).toString(total));
}

// The link under a cut text, as the document's last line.
void appendWholeLink(QTextDocument *doc, const QFont &small, qsizetype total)
{
    // Added after the text and before the document is measured, so that its line is part of the
    // height. lastBlockRect() relies on the link being the last block.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat block;
    block.setTopMargin(8);
    cursor.insertBlock(block);
    QTextCharFormat link;
    link.setFont(small);
    link.setFontUnderline(true);
    cursor.insertText(wholeLinkText(total), link);
}

// Where the link stands, all of its lines (it wraps in a narrow bubble).
QRect lastBlockRect(QTextDocument *doc, const QPointF &at, const QFontMetrics &metrics)
{
    // Needs the final text width to be set. Taking the smaller of block width and one-line width
    // gives the whole block to a wrapped link, and only the words to a short one, so the empty
    // space beside them is no link.
    const QTextBlock block = doc->lastBlock();
    const QRectF rect = doc->documentLayout()->blockBoundingRect(block);
    const qreal top = block.blockFormat().topMargin();
    const int width = std::min(int(std::ceil(rect.width())), metrics.horizontalAdvance(block.text()));
    return QRect(int(at.x() + rect.x()), int(at.y() + rect.y() + top), width, int(std::ceil(rect.height() - top)));
}

} // namespace

// Builds the whole row without touching the delegate, which is why it is static and can run on the
// pool as well as directly from makeExact(). The key and width of the input are copied into the
// result; accept() needs them to judge it.
std::shared_ptr<const CodingMessageDelegate::Layout> CodingMessageDelegate::layOut(const Input &in)
{
    auto layout = std::make_shared<Layout>();
    layout->key = in.key;
    layout->width = in.width;
    QFont font;
    font.fromString(in.font);
    const QFont small = smallFont(font);
    const QFontMetrics smallMetrics(small);
    // Room between the side margins, at least 120 so that the widths taken from it stay positive
    // in a narrow view: 600 gives 568, 100 gives 120.
    const int full = std::max(120, in.width - 2 * sideMargin);
    const int bubbleMax = std::min(full, maxBubble);

    switch (in.kind) {
    case CodingMessageModel::Kind::working:
        layout->height = 28 + 2 * rowGap;
        layout->bubble = QRect(sideMargin, rowGap, full, 28);
        break;
    case CodingMessageModel::Kind::tool: {
        layout->title = in.toolTitle;
        int y = rowGap;
        layout->bubble = QRect(sideMargin, y, full, smallMetrics.lineSpacing() + 4);
        // Only a call with a detail can be opened. paint() takes a valid `toggle` as the sign to
        // draw the arrow.
        if (!in.toolDetail.isEmpty())
            layout->toggle = layout->bubble;
        y += layout->bubble.height();
        if (!in.toolDetail.isEmpty() && in.expanded) {
            QFont mono(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            mono.setPixelSize(small.pixelSize() > 0 ? small.pixelSize() : 12);
            layout->detail = newDocument(mono);
            layout->detail->setPlainText(in.toolDetail);
            if (in.detailCut)
                appendWholeLink(layout->detail.get(), small, in.total);
            layout->detail->setTextWidth(full - 2 * pad);
            const int h = int(std::ceil(layout->detail->size().height()));
            layout->detailPanel = QRect(sideMargin, y + 2, full, h + 2 * 8);
            layout->detailAt = QPointF(sideMargin + pad, y + 2 + 8);
            // bottom() lies inside the panel, one less than top + height, so 4 more leaves a gap
            // of three pixels above the button.
            y = layout->detailPanel.bottom() + 4;
            layout->copyDetails = QRect(sideMargin, y, smallMetrics.horizontalAdvance(QStringLiteral("Скопировать")) + 20, 24);
            y += 24;
        }
        layout->height = y + rowGap;
        break;
    }
    case CodingMessageModel::Kind::status: {
        layout->doc = newDocument(font);
        layout->doc->setHtml(markdownHtml(in.text));
        if (in.cut)
            appendWholeLink(layout->doc.get(), small, in.total);
        layout->doc->setTextWidth(full - 2 * pad);
        const int h = int(std::ceil(layout->doc->size().height()));
        int y = rowGap + pad + h;
        if (in.label == QStringLiteral("questions")) {
            const QString shown = in.button.isEmpty() ? QStringLiteral("Посмотреть вопросы") : in.button;
            y += 8;
            layout->questions = QRect(sideMargin + pad, y, QFontMetrics(font).horizontalAdvance(shown) + 48, buttonHeight);
            y += buttonHeight;
        }
        // Counted from the bubble's top, while `y` counts from the row's. With a text 40 high and
        // the questions' button, y is 5 + 12 + 40 + 8 + 30 = 95 and the bubble 95 + 12 - 5 = 102
        // high.
        layout->bubble = QRect(sideMargin, rowGap, full, y + pad - rowGap);
        layout->docAt = QPointF(sideMargin + pad, rowGap + pad);
        if (in.cut)
            layout->whole = lastBlockRect(layout->doc.get(), layout->docAt, smallMetrics);
        layout->height = layout->bubble.bottom() + 1 + rowGap;
        break;
    }
    case CodingMessageModel::Kind::user:
    case CodingMessageModel::Kind::agent: {
        const bool user = in.kind == CodingMessageModel::Kind::user;
        const int inner = bubbleMax - 2 * pad;
        layout->doc = newDocument(font);
        QTextDocument *doc = layout->doc.get();
        // A user message with a label is a prompt: the label and a link are shown, and the task
        // itself only when opened. Its text is inserted as it is, not read as markdown.
        const bool prompt = user && !in.label.isEmpty();
        if (prompt) {
            QTextCursor cursor(doc);
            QTextCharFormat bold;
            QFont semibold = font;
            semibold.setWeight(QFont::DemiBold);
            bold.setFont(semibold);
            cursor.insertText(QStringLiteral("▶ ") + in.label, bold);
            QTextCharFormat link;
            link.setFont(small);
            link.setFontUnderline(true);
            cursor.insertBlock();
            cursor.insertText(in.expanded ? QStringLiteral("скрыть задание агенту") : QStringLiteral("показать задание агенту"), link);
            if (in.expanded) {
                cursor.insertBlock();
                cursor.insertText(in.text, QTextCharFormat());
            }
        } else if (user) {
            doc->setPlainText(in.text);
        } else {
            doc->setHtml(markdownHtml(in.text));
            wrapCodeLines(doc);
        }
        // While a prompt is folded nothing of the cut text is on show, so the link to the whole is
        // left out along with it.
        const bool cut = in.cut && (!prompt || in.expanded);
        if (cut)
            appendWholeLink(doc, small, in.total);
        // The first width lets the text wrap as in the widest bubble; idealWidth() then tells what
        // the lines use, and the bubble shrinks to it. The footer's time and icon set the least
        // width, so they fit under a one-word message. The height may be read only after the
        // second width is set.
        doc->setTextWidth(inner);
        const int footerWidth = smallMetrics.horizontalAdvance(in.time) + 8 + copyIcon;
        const int textWidth = std::min(inner, std::max(int(std::ceil(doc->idealWidth())), footerWidth));
        doc->setTextWidth(textWidth);
        const int h = int(std::ceil(doc->size().height()));
        const int bubbleWidth = textWidth + 2 * pad;
        // Puts the user's bubble against the right margin. With a width of 600 and a bubble of 124
        // it starts at 16 + 568 - 124 = 460 and ends at 584, again 16 from the edge.
        const int x = user ? sideMargin + full - bubbleWidth : sideMargin;
        layout->bubble = QRect(x, rowGap, bubbleWidth, pad + h + 6 + footerHeight + 6);
        layout->docAt = QPointF(x + pad, rowGap + pad);
        layout->footer = QRect(x + pad, rowGap + pad + h + 6, textWidth, footerHeight);
        layout->copy = QRect(layout->footer.right() - copyIcon, layout->footer.top() + (footerHeight - copyIcon) / 2, copyIcon, copyIcon);
        if (prompt) {
            // The second block is the link, as the label was inserted first. Its place is read
            // after the final width, because a long label may wrap and push it down.
            const QTextBlock linkBlock = doc->findBlockByNumber(1);
            const QRectF rect = doc->documentLayout()->blockBoundingRect(linkBlock);
            const int linkWidth = smallMetrics.horizontalAdvance(linkBlock.text());
            layout->toggle = QRect(int(layout->docAt.x() + rect.x()), int(layout->docAt.y() + rect.y()), linkWidth, int(rect.height()));
        }
        if (cut)
            layout->whole = lastBlockRect(doc, layout->docAt, smallMetrics);
        // bottom() is the last pixel row of the bubble, so one is added to get its end before the
        // gap to the next row.
        layout->height = layout->bubble.bottom() + 1 + rowGap;
        break;
    }
    }
    return layout;
}

// The part after the wait runs on the UI thread and is the only place where a pool layout enters
// the entries, so these need no lock. The caller has set `building` and counted the job before.
QCoro::Task<> CodingMessageDelegate::layOutLater(int row, Input input) const
{
    QPointer<const CodingMessageDelegate> self(this);
    QThread *ui = thread();
    // The lambda holds its own copy of the input and no pointer to the delegate, which may be
    // deleted while it runs. The documents are created on the pool thread, and an object can only
    // be handed over from the thread it lives in, so the move happens inside the job.
    QFuture<std::shared_ptr<const Layout>> job = QtConcurrent::run([input = std::move(input), ui] {
        std::shared_ptr<const Layout> layout = layOut(input);
        // Read and drawn on the UI thread from now on.
        if (layout->doc)
            layout->doc->moveToThread(ui);
        if (layout->detail)
            layout->detail->moveToThread(ui);
        return layout;
    });
    // Noted before the wait and compared after it: a reset() in between changes it, and the row
    // number may by then belong to another message.
    const int generation = _generation;
    std::shared_ptr<const Layout> layout = co_await job;
    if (!self)
        co_return;
    // Counted down before the checks that can leave early, so a layout that is dropped gives its
    // place on the pool free too. The test of `self` stands before it, as no member may be touched
    // once the delegate is gone.
    --_jobs;
    if (generation != _generation || size_t(row) >= _entries.size())
        co_return;
    _entries[size_t(row)].building = false;
    accept(row, std::move(layout));
    // The signal is sent even when accept() turned the layout down for its width: the row is no
    // longer being built, and the view has to ask for it again. The cast is needed because this
    // method is const and signals are not.
    Q_EMIT const_cast<CodingMessageDelegate *>(this)->laidOut(row);
}

void CodingMessageDelegate::accept(int row, std::shared_ptr<const Layout> layout) const
{
    // A layout for older content is still the best there is until the next one comes.
    if (layout->width != _width)
        return;
    // The caller has checked the row. Nothing here moves the list; the new height counts only when
    // the view lays its items out again.
    Entry &entry = _entries[size_t(row)];
    // Only a layout of another width moves to `other`. One of the same width is merely older
    // content and is replaced; kept, it would push out the one a resize back could use.
    if (entry.layout && entry.layout->width != _width)
        entry.other = std::move(entry.layout);
    entry.layout = std::move(layout);
    entry.height = entry.layout->height;
    // When the text grew during the work the keys differ: the layout is drawn all the same, but
    // the row stays inexact and is laid out once more.
    entry.exact = entry.layout->key == entry.key;
    keep(row);
}

bool CodingMessageDelegate::makeExact(const QModelIndex &index) const
{
    Entry &entry = entryFor(index);
    if (entry.exact && entry.layout)
        return false;
    const int before = entry.height;
    // A view going from 600 to 500 and back finds its 600 layout here and swaps it in without any
    // work, provided that the content is still the same. The 500 one takes its place for the next
    // change.
    if (entry.other && entry.other->width == _width && entry.other->key == entry.key) {
        std::swap(entry.layout, entry.other);
        entry.height = entry.layout->height;
        entry.exact = true;
        keep(index.row());
        return before != entry.height;
    }
    // At most one job runs for a row. If its content changes meanwhile, the finished layout comes
    // in as inexact and the next call starts another.
    if (entry.building)
        return false;
    Input input = inputOf(index, entry.key);
    if (cheap(input)) {
        accept(index.row(), layOut(input));
        return before != entry.height;
    }
    // Set before the job starts, so that nextEstimated() passes the row over and jobs() counts it
    // at once. The result is false because the height can change only when the layout arrives.
    entry.building = true;
    ++_jobs;
    runDetached(layOutLater(index.row(), std::move(input)), "message layout");
    return false;
}

// The list asks this for every row, so it lays nothing out and answers with the measured or
// estimated height. Whoever gets true from makeExact() has to have the list laid out again.
QSize CodingMessageDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return {_width, entryFor(index).height};
}

// Draws the row from its layout with the origin moved to the row's corner, so the stored
// rectangles are used as they are. Time, button text and colours are read afresh, so they can
// change without a new layout. A long row that is out of date is drawn from its last layout
// meanwhile.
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
    const QColor link = tokens.isDark ? accentDark : tokens.accent();
    // Only the part of a tall row that the view shows is drawn.
    QRectF visible(0, 0, option.rect.width(), option.rect.height());
    if (const auto *view = qobject_cast<const QAbstractScrollArea *>(option.widget))
        visible = visible.intersected(QRectF(view->viewport()->rect()).translated(-option.rect.topLeft()));

    if (!entry.layout) {
        // Being laid out: the bubble's place with the first words, in grey.
        const bool user = kind == CodingMessageModel::Kind::user;
        const int full = std::max(120, _width - 2 * sideMargin);
        const int bubbleWidth = std::min(full, maxBubble);
        const QRect bubble(user ? sideMargin + full - bubbleWidth : sideMargin, rowGap, bubbleWidth, option.rect.height() - 2 * rowGap);
        painter->setPen(QPen(tokens.border(), 1));
        painter->setBrush(kind == CodingMessageModel::Kind::status ? statusFill(tokens) : tokens.surface());
        painter->drawRoundedRect(QRectF(bubble).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter->setPen(tokens.muted());
        painter->drawText(bubble.adjusted(pad, pad, -pad, -pad), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                          index.data(CodingMessageModel::TextRole).toString().left(400));
        painter->restore();
        return;
    }
    const Layout &layout = *entry.layout;
    // Gives a highlight only for the row and the text the selection belongs to; `detail` keeps a
    // selection in a tool's detail apart from one in a message's own text.
    const auto highlightOf = [&](bool detail) -> std::optional<Highlight> {
        if (_selection.isEmpty() || _selection.row != index.row() || _selection.detail != detail)
            return std::nullopt;
        return Highlight{std::min(_selection.anchor, _selection.cursor), std::max(_selection.anchor, _selection.cursor),
                         option.palette.color(QPalette::Highlight), option.palette.color(QPalette::HighlightedText)};
    };

    switch (kind) {
    case CodingMessageModel::Kind::working: {
        const QRect spin(layout.bubble.left(), layout.bubble.top() + 7, 14, 14);
        painter->setPen(QPen(tokens.muted(), 2));
        // drawArc() counts in sixteenths of a degree and anticlockwise, so the minus turns the
        // ring clockwise as the angle grows. 270 degrees leave a quarter open, which makes the
        // turning visible.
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
        drawDocument(painter, layout.doc.get(), layout.docAt, visible, tokens.mainText(), link, highlightOf(false));
        if (layout.questions.isValid()) {
            // An empty text means that the button is disabled: grey, with the standard wording.
            // The layout chose its width from the same two texts, and its 48 spare pixels also
            // hold the question mark put in front.
            const QString button = index.data(CodingMessageModel::ButtonRole).toString();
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
        // Moving the edges in by half a pixel centres the one pixel outline on whole pixels,
        // otherwise it would smear over two.
        painter->drawRoundedRect(QRectF(layout.bubble).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QColor textColour = user ? QColor(Qt::white) : tokens.mainText();
        drawDocument(painter, layout.doc.get(), layout.docAt, visible, textColour, user ? QColor(Qt::white) : link, highlightOf(false));
        const QColor faint = user ? QColor(255, 255, 255, 200) : tokens.muted();
        painter->setFont(small);
        painter->setPen(faint);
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
    makeExact(index);
    const Entry &entry = entryFor(index);
    // Nothing is clickable on an estimate or an outdated layout, since a link or button may stand
    // elsewhere once the row is laid out anew.
    if (!entry.layout || !entry.exact)
        return Spot::none;
    const QPoint at = point - rowRect.topLeft();
    const Layout &layout = *entry.layout;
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

// Three answers in one value: no text here, the message's text (false) or the tool's detail
// (true). Callers must test whether there is a value before they use it. Footer and button lie
// inside the bubble but hold no selectable text, so they are left out.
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
    if (layout.doc && layout.bubble.contains(at) && !layout.footer.contains(at) && !layout.questions.contains(at))
        return false;
    return std::nullopt;
}

// Works for points outside the text as well, which a drag needs: above it gives the start, below
// it the last position, and beside a line the nearest one. hitTest() can return -1, which becomes
// 0.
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
    return std::max(0, doc->documentLayout()->hitTest(at, Qt::FuzzyHit));
}

// Reads from the layout's document, so the copied text is what the row shows, without markdown
// signs and cut where the row is cut. It is empty when the layout has been dropped.
QString CodingMessageDelegate::selectedText() const
{
    if (_selection.isEmpty() || size_t(_selection.row) >= _entries.size() || !_entries[size_t(_selection.row)].layout)
        return {};
    const Layout &layout = *_entries[size_t(_selection.row)].layout;
    QTextDocument *doc = _selection.detail ? layout.detail.get() : layout.doc.get();
    if (!doc)
        return {};
    const int last = doc->characterCount() - 1;
    QTextCursor cursor(doc);
    cursor.setPosition(std::clamp(std::min(_selection.anchor, _selection.cursor), 0, last));
    cursor.setPosition(std::clamp(std::max(_selection.anchor, _selection.cursor), 0, last), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    // In a cursor's text Qt puts its own separators where lines and paragraphs end and a
    // placeholder for an embedded object. The clipboard is to get plain line ends and no
    // placeholders.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.remove(QChar::ObjectReplacementCharacter);
    // A code block stands in a table cell; its edges read as line ends.
    text.replace(QChar(0xFDD0), u'\n');
    text.replace(QChar(0xFDD1), u'\n');
    while (text.endsWith(u' ') || text.endsWith(QChar::Nbsp))
        text.chop(1);
    return text;
}

// ---- view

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
    setMouseTracking(true);
    // In this mode the list does not lay its items out by itself on a resize; resizeEvent() does
    // so after the delegate has got the new width.
    setResizeMode(QListView::Fixed);
    setLayoutMode(QListView::SinglePass);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(_delegate);
    setModel(_model);
    verticalScrollBar()->setSingleStep(24);
    // Runs for each move of the bar, whoever made it. Rows that come into view are laid out first;
    // the scroll is reported only when neither an animation nor the view's own layout moved the
    // bar.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        exactInView();
        if (!_animating && !_laying)
            Q_EMIT scrolled(offset(), largest());
    });
    // With an interval of 0 the timer fires whenever the event loop has handled what was waiting,
    // so input and painting come in between two slices.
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
    // Each tick turns the ring by 30 degrees, so a full turn takes 12 ticks of 80 ms, just under a
    // second. Only the last row, the working one, is repainted, and the timer stops itself when
    // that row is gone.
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

// The order matters: the model first, then the delegate's entries for the new row count, then the
// layouts of the rows that may have changed, and only then the list, which reads their heights.
// Whatever stays estimated is left to the idle timer.
void CodingMessageView::refresh(const CodingMessageModel::Source &source)
{
    _model->setNow(QDateTime::currentDateTime());
    const int before = _model->rowCount();
    const bool wasReset = _model->refresh(source);
    const int rows = _model->rowCount();
    bool changed = wasReset || rows != before;
    // From here on the view's own changes to the scroll bar are no user scrolling: `scrolled` is
    // not sent and exactInView() returns at once.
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
    if (_model->hasWorkingRow() && !_spin.isActive() && isVisible())
        _spin.start();
    if (_delegate->nextEstimated() >= 0 && !_idle.isActive())
        _idle.start();
}

void CodingMessageView::primeEnd()
{
    // The last screen is laid out exactly before it is shown; the rest follows while idle.
    int height = 0;
    // 400 pixels more than the view shows, so that a little scrolling up still meets finished
    // rows. A view 800 high prepares rows until they add up to 1200, or to the first row. A long
    // row counts with its estimate, as its layout is still on the way.
    const int wanted = viewport()->height() + 400;
    for (int row = _model->rowCount() - 1; row >= 0 && height < wanted; --row) {
        const QModelIndex index = _model->index(row);
        _delegate->makeExact(index);
        height += _delegate->sizeHint({}, index).height();
    }
}

// Heights above the view can change with any layout. The row at the top is noted before the items
// are laid out, and the bar is moved by as much as that row moved: from -30 to 50 adds 80, and the
// reader sees no jump.
void CodingMessageView::doItemsLayout()
{
    // Keeps the top row where it stands unless the list follows its end.
    const QModelIndex anchor = indexAt(QPoint(1, 1));
    const int anchorTop = anchor.isValid() ? visualRect(anchor).top() : 0;
    // Saved and put back instead of cleared, because refresh(), arrived() and jumpToEnd() call
    // this with the mark already set and still need it afterwards.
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

// Laying out can move the scroll bar, and each move calls this again; the test of `_laying` ends
// that circle.
void CodingMessageView::exactInView()
{
    if (_laying)
        return;
    bool changed = false;
    const int bottom = viewport()->height();
    QModelIndex index = indexAt(QPoint(1, 1));
    // Walks down from the top row until one starts below the view. The index after the last row is
    // invalid and ends the loop as well; the guard limits one pass to 200 rows.
    for (int guard = 0; index.isValid() && guard < 200; ++guard) {
        const QRect rect = visualRect(index);
        if (rect.top() > bottom)
            break;
        // makeExact() stands left of the `||` so that it runs for every row; the other way round
        // the first changed height would skip all later rows.
        changed = _delegate->makeExact(index) || changed;
        index = _model->index(index.row() + 1);
    }
    if (changed)
        doItemsLayout();
}

// Works off estimated rows from the end of the chat in short slices. The list is laid out once per
// slice and not per row, since that pass goes over all items.
void CodingMessageView::layOutIdle()
{
    QElapsedTimer clock;
    clock.start();
    bool changed = false;
    int row = _delegate->nextEstimated();
    // The time is checked between rows, so a slice can run over by one short row. The job limit
    // ends the loop too, and keeps a long chat from filling the pool.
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

// Called once for a burst of finished layouts. The mark is cleared before exactInView(), which
// would do nothing otherwise, and the idle timer is started again because layOutIdle() stops it
// while the pool is busy.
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

QCoro::Task<> CodingMessageView::openWhole(QString text)
{
    QPointer<CodingMessageView> self(this);
    // A message can be megabytes: it is written off the UI thread and opened by the system's viewer.
    QFuture<QString> writing = QtConcurrent::run([text = std::move(text)]() -> QString {
        // The name is made from the text's hash, so different messages normally get different
        // files. QSaveFile puts the file in place only on commit, so the viewer does not open a
        // half-written one; an empty path tells the caller that a step failed.
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-message-%1.txt").arg(qHash(text), 0, 16));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            return {};
        return path;
    });
    // The view can be closed while the file is being written, so `self` is tested before anything
    // of it is used, the snack bar included.
    const QString path = co_await writing;
    if (!self)
        co_return;
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        showSnackBar(this, QStringLiteral("Не удалось открыть сообщение целиком: нет места во временной папке или программы для текстов."));
}

// Laying out first gives the bar its present maximum; without that the jump would end short of
// rows whose height has just changed. No scroll is reported for it.
void CodingMessageView::jumpToEnd()
{
    _laying = true;
    doItemsLayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    _laying = false;
}

// One animation object is made at the first call and used again. While it runs, doItemsLayout()
// leaves the bar alone and single moves are not reported; the end is reported once.
void CodingMessageView::animateToEnd()
{
    if (!_animation) {
        _animation = new QVariantAnimation(this);
        _animation->setDuration(200);
        _animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            verticalScrollBar()->setValue(value.toInt());
        });
        // The target was fixed at the start, and the list may have grown during the 200 ms, so the
        // bar is set to the maximum of this moment. The flag is cleared first, otherwise moves
        // would go on being held back.
        connect(_animation, &QVariantAnimation::finished, this, [this] {
            _animating = false;
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
            Q_EMIT scrolled(offset(), largest());
        });
    }
    // Called during a run, this starts again from where the bar stands now and towards the new
    // maximum.
    _animating = true;
    _animation->stop();
    _animation->setStartValue(verticalScrollBar()->value());
    _animation->setEndValue(verticalScrollBar()->maximum());
    _animation->start();
}

void CodingMessageView::jumpTo(double to)
{
    verticalScrollBar()->setValue(int(std::lround(to)));
}

double CodingMessageView::offset() const { return verticalScrollBar()->value(); }
double CodingMessageView::largest() const { return verticalScrollBar()->maximum(); }

void CodingMessageView::resizeEvent(QResizeEvent *event)
{
    const int width = viewport()->width();
    if (width != _delegate->width()) {
        // The delegate needs the new width before the list asks for sizes below. The end of the
        // chat is laid out first, the other rows keep their old layouts and follow in idle time.
        _delegate->setWidth(width);
        primeEnd();
        if (_delegate->nextEstimated() >= 0)
            _idle.start();
    }
    QListView::resizeEvent(event);
    doItemsLayout();
}

// Every press ends the previous selection, since the new one starts empty. A left press on text,
// away from links and buttons, sets both ends to the same position; it becomes a real selection
// only when the mouse moves on.
void CodingMessageView::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    CodingMessageDelegate::Selection selection;
    if (event->button() == Qt::LeftButton && _delegate->spotAt(index, visualRect(index), point) == CodingMessageDelegate::Spot::none) {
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
        // The row and the text stay those of the press, even when the pointer is over another row;
        // positionAt() then gives the start or the end of that text. A selection therefore never
        // spans two messages.
        CodingMessageDelegate::Selection selection = _delegate->selection();
        const QModelIndex index = _model->index(selection.row);
        selection.cursor = _delegate->positionAt(index, visualRect(index), point, selection.detail);
        _delegate->setSelection(selection);
        viewport()->update();
        return;
    }
    const QModelIndex index = indexAt(point);
    const auto spot = _delegate->spotAt(index, visualRect(index), point);
    // The last test asks whether textAt() found text at all, not which one: a value of false still
    // means the message's text and gets the text cursor.
    viewport()->setCursor(spot != CodingMessageDelegate::Spot::none        ? Qt::PointingHandCursor
                          : _delegate->textAt(index, visualRect(index), point) ? Qt::IBeamCursor
                                                                               : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

// The copy key ends here even when nothing is selected, so the clipboard keeps its content and the
// list's own handling does not run.
void CodingMessageView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        if (const QString text = _delegate->selectedText(); !text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return;
    }
    QListView::keyPressEvent(event);
}

void CodingMessageView::mouseReleaseEvent(QMouseEvent *event)
{
    _selecting = false;
    // A drag that selected text is no click on what it ended over.
    if (!_delegate->selection().isEmpty())
        return QListView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // A press on text without movement leaves an empty selection and comes here as a click. The
    // spot is looked up where the button was released, not where it was pressed.
    switch (_delegate->spotAt(index, visualRect(index), event->position().toPoint())) {
    case CodingMessageDelegate::Spot::copy:
        Q_EMIT copyRequested(_model->fullText(index.row()), QStringLiteral("coding.message.copy"));
        break;
    case CodingMessageDelegate::Spot::copyDetails:
        Q_EMIT copyRequested(index.data(CodingMessageModel::ToolDetailRole).toString(), QStringLiteral("coding.copy-details"));
        break;
    case CodingMessageDelegate::Spot::whole:
        Telemetry::tap(QStringLiteral("coding.message.whole"));
        // A tool row's own text is its JSON input; what the row shows, and what is opened in full,
        // is the detail made from it.
        runDetached(openWhole(CodingMessageModel::Kind(index.data(CodingMessageModel::KindRole).toInt()) == CodingMessageModel::Kind::tool
                                  ? index.data(CodingMessageModel::ToolDetailRole).toString()
                                  : _model->fullText(index.row())),
                    "open whole message");
        break;
    case CodingMessageDelegate::Spot::toggle:
        if (CodingMessageModel::Kind(index.data(CodingMessageModel::KindRole).toInt()) == CodingMessageModel::Kind::user)
            Telemetry::tap(QStringLiteral("coding.tool.toggle"));
        // The toggle changes the row's key, so makeExact() lays it out anew. A short row has its
        // new height before the list is laid out here; a long one keeps the old look until its
        // layout arrives.
        _model->toggle(index.row());
        _delegate->makeExact(index);
        doItemsLayout();
        break;
    case CodingMessageDelegate::Spot::questions:
        if (!index.data(CodingMessageModel::ButtonRole).toString().isEmpty())
            Q_EMIT questionsRequested();
        break;
    case CodingMessageDelegate::Spot::none:
        break;
    }
    QListView::mouseReleaseEvent(event);
}

// The ring turns only while the view is shown: refresh() does not start the timer for a hidden
// view, so it is started here when a working row is waiting.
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

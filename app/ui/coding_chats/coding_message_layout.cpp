/*
 * Turns one copied message into a finished row layout: its text document wrapped to a width, and
 * the rectangles of what is drawn or clicked around it. layOut() rebuilds the font and hands over
 * by kind to layOutTool(), layOutStatus() or layOutMessage(). Where there is a document, the order
 * is fixed: fill it, set its width, read the height that results, then place the rectangles. These
 * count from the row's top left corner, not from the view's. No model or widget is read, only the
 * input, so the work can run on a pool thread.
 */
#include "ui/coding_chats/coding_message_layout.h"
#include "ui/coding_chats/whole_message.h"

#include "core/detached.h"
#include "core/json.h"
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
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QThread>
#include <QUrl>
#include <QVariantAnimation>


#include <cmath>
#include <limits>

using namespace codingmsg;

// A base font sized in points reports -1 as its pixel size and is taken as 14, which gives 12. The
// result stops at 10: a base of 11 gives 10, not 9.
QFont codingmsg::smallFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(std::max(10, (base.pixelSize() > 0 ? base.pixelSize() : 14) - 2));
    return font;
}

namespace {

// Both chunk sizes are set far beyond the length of a real message and the chunks are joined
// again, because setHtml() takes the whole text in one call.
QString markdownHtml(const QString &text)
{
    MarkdownHtmlOptions options;
    options.firstChunk = std::numeric_limits<qsizetype>::max() / 2;
    options.chunk = options.firstChunk;
    return markdownToHtml(MarkdownView::prepare(text), options).chunks.join(QString());
}

// The margin is 0 because the layouts add `pad` themselves; with a margin of its own the
// document's size would count the space twice. Nothing is ever undone in it, so no undo steps are
// recorded.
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
    // The format is read, changed in one property and written back, so the block's other
    // properties (margins, indent) stay as the html set them.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (!format.nonBreakableLines())
            continue;
        format.setNonBreakableLines(false);
        QTextCursor(block).setBlockFormat(format);
    }
}

// The link under a cut text, as the document's last line.
void appendWholeLink(QTextDocument *doc, const QFont &small, qsizetype total)
{
    // This has to run before the text width is set for measuring, so that the link's line is part
    // of the measured height. lastBlockRect() then finds the link as the last block, so nothing
    // may be appended after it.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat block;
    block.setTopMargin(8);
    cursor.insertBlock(block);
    QTextCharFormat link;
    link.setFont(small);
    link.setFontUnderline(true);
    cursor.insertText(wholemessage::linkText(total), link);
}

// Where the link stands, all of its lines (it wraps in a narrow bubble).
QRect lastBlockRect(QTextDocument *doc, const QPointF &at, const QFontMetrics &metrics)
{
    // Valid only after the final setTextWidth(). The width is the smaller of the block's and the
    // text's on one line: a 400 pixel link in a 300 pixel block wraps and takes all 300, a 200
    // pixel one takes 200. The margin above the link is taken off, so the gap is not clickable.
    const QTextBlock block = doc->lastBlock();
    const QRectF rect = doc->documentLayout()->blockBoundingRect(block);
    const qreal top = block.blockFormat().topMargin();
    const int width = std::min(int(std::ceil(rect.width())), metrics.horizontalAdvance(block.text()));
    return QRect(int(at.x() + rect.x()), int(at.y() + rect.y() + top), width, int(std::ceil(rect.height() - top)));
}

// Counts nested tables too: a table of 3 by 4 with one of 2 by 2 in a cell gives 12 + 4 = 16. A
// merged cell counts once for each grid place it covers.
int tableCellsIn(QTextFrame *frame)
{
    int cells = 0;
    if (auto *table = qobject_cast<QTextTable *>(frame))
        cells += table->rows() * table->columns();
    for (QTextFrame *child : frame->childFrames())
        cells += tableCellsIn(child);
    return cells;
}

// The laid-out document drawn once in its inks, when drawing it live would cost a good part of a
// frame; a null picture when it would not. A table wider than the bubble runs past it, as it does
// when drawn live, so the picture is as wide as its widest table (up to `pictureHeight`, far past any
// screen) and transparent around the text.
QImage pictureOf(QTextDocument *doc, const Inks &inks, qreal ratio)
{
    // The cell limit is exclusive: a table of 8 by 8 has 64 cells and is still drawn live, one of
    // 13 by 5 has 65 and becomes a picture.
    QSizeF size = doc->size();
    if (size.height() > CodingMessageDelegate::pictureHeight || tableCellsIn(doc->rootFrame()) <= CodingMessageDelegate::pictureCells)
        return {};
    for (QTextFrame *frame : doc->rootFrame()->childFrames())
        size.setWidth(std::max(size.width(), doc->documentLayout()->frameBoundingRect(frame).right()));
    size.setWidth(std::min<qreal>(size.width(), CodingMessageDelegate::pictureHeight));
    // The picture is made in device pixels: 600 by 300 at a ratio of 1.5 gives 900 by 450, and one
    // more each way keeps a rounded-off edge inside. With the ratio set on the image the painter
    // goes on in the document's own units.
    QImage picture((size * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it is cleared before the text goes on; the bubble's
    // fill shows through what stays transparent.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, inks.text);
    context.palette.setColor(QPalette::Link, inks.link);
    doc->documentLayout()->draw(&painter, context);
    return picture;
}

} // namespace

std::shared_ptr<const CodingMessageDelegate::Layout> CodingMessageDelegate::layOut(const Input &in)
{
    auto layout = std::make_shared<Layout>();
    layout->key = in.key;
    layout->width = in.width;
    QFont font;
    font.fromString(in.font);
    // The floor keeps widths positive in a very narrow view: 600 gives 568, while 130 would give
    // 98 and gets 120.
    const int full = std::max(120, in.width - 2 * sideMargin);

    switch (in.kind) {
    case CodingMessageModel::Kind::working:
        layout->height = 28 + 2 * rowGap;
        layout->bubble = QRect(sideMargin, rowGap, full, 28);
        break;
    case CodingMessageModel::Kind::tool:
        layOutTool(layout.get(), in, font, full);
        break;
    case CodingMessageModel::Kind::status:
        layOutStatus(layout.get(), in, font, full);
        break;
    case CodingMessageModel::Kind::user:
    case CodingMessageModel::Kind::agent:
        layOutMessage(layout.get(), in, font, full);
        break;
    }
    return layout;
}

// A tool call: its line, and the details with "Скопировать" once it is opened.
void CodingMessageDelegate::layOutTool(Layout *layout, const Input &in, const QFont &font, int full)
{
    const QFont small = smallFont(font);
    const QFontMetrics smallMetrics(small);
    layout->title = in.toolTitle;
    int y = rowGap;
    layout->bubble = QRect(sideMargin, y, full, smallMetrics.lineSpacing() + 4);
    // Without a detail the rectangle stays null, so the line is no link and cannot be opened.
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
        // QRect::bottom() is the last row inside the rectangle (top + height - 1), so adding 4
        // leaves three free pixels before the button.
        y = layout->detailPanel.bottom() + 4;
        layout->copyDetails = QRect(sideMargin, y, smallMetrics.horizontalAdvance(QStringLiteral("Скопировать")) + 20, 24);
        y += 24;
    }
    layout->height = y + rowGap;
}

// A status across the full width; the questions' button under it.
void CodingMessageDelegate::layOutStatus(Layout *layout, const Input &in, const QFont &font, int full)
{
    const QFont small = smallFont(font);
    const QFontMetrics smallMetrics(small);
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
    // `y` counts from the top of the row, the bubble's height from its own top, hence the `rowGap`
    // taken off. A text 40 high without a button gives y = 57 and a height of 57 + 12 - 5 = 64,
    // the text and two pads.
    layout->bubble = QRect(sideMargin, rowGap, full, y + pad - rowGap);
    layout->docAt = QPointF(sideMargin + pad, rowGap + pad);
    if (in.cut)
        layout->whole = lastBlockRect(layout->doc.get(), layout->docAt, smallMetrics);
    layout->height = layout->bubble.bottom() + 1 + rowGap;
    // Comes last, as it draws the document at its final width. The inks are kept beside the
    // picture because its pixels hold those colours for good.
    layout->picture = pictureOf(layout->doc.get(), in.inks, in.ratio);
    layout->pictureInks = in.inks;
}

// The user's bubble on the right, the agent's on the left, as wide as their text; a prompt folds its task.
void CodingMessageDelegate::layOutMessage(Layout *layout, const Input &in, const QFont &font, int full)
{
    const QFont small = smallFont(font);
    const QFontMetrics smallMetrics(small);
    const int bubbleMax = std::min(full, maxBubble);
    const bool user = in.kind == CodingMessageModel::Kind::user;
    const int inner = bubbleMax - 2 * pad;
    layout->doc = newDocument(font);
    QTextDocument *doc = layout->doc.get();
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
    // A folded prompt shows only its label and link, so there is no cut text to open even when the
    // task itself was cut.
    const bool cut = in.cut && (!prompt || in.expanded);
    if (cut)
        appendWholeLink(doc, small, in.total);
    // Wrapped twice: first at the widest bubble to learn how much width the lines really use, then
    // at that width, so a short message gets a narrow bubble. The footer sets the lower bound. At
    // a width of 600, `inner` is 544; a text 100 wide makes a bubble of 124, and the user's starts
    // at 16 + 568 - 124 = 460.
    doc->setTextWidth(inner);
    const int footerWidth = smallMetrics.horizontalAdvance(in.time) + 8 + copyIcon;
    const int textWidth = std::min(inner, std::max(int(std::ceil(doc->idealWidth())), footerWidth));
    doc->setTextWidth(textWidth);
    const int h = int(std::ceil(doc->size().height()));
    const int bubbleWidth = textWidth + 2 * pad;
    const int x = user ? sideMargin + full - bubbleWidth : sideMargin;
    layout->bubble = QRect(x, rowGap, bubbleWidth, pad + h + 6 + footerHeight + 6);
    layout->docAt = QPointF(x + pad, rowGap + pad);
    layout->footer = QRect(x + pad, rowGap + pad + h + 6, textWidth, footerHeight);
    layout->copy = QRect(layout->footer.right() - copyIcon, layout->footer.top() + (footerHeight - copyIcon) / 2, copyIcon, copyIcon);
    if (prompt) {
        // Block 0 is the label and block 1 the link, in the order they were inserted above; a
        // block put between them would move the click area off the link.
        const QTextBlock linkBlock = doc->findBlockByNumber(1);
        const QRectF rect = doc->documentLayout()->blockBoundingRect(linkBlock);
        const int linkWidth = smallMetrics.horizontalAdvance(linkBlock.text());
        layout->toggle = QRect(int(layout->docAt.x() + rect.x()), int(layout->docAt.y() + rect.y()), linkWidth, int(rect.height()));
    }
    if (cut)
        layout->whole = lastBlockRect(doc, layout->docAt, smallMetrics);
    layout->height = layout->bubble.bottom() + 1 + rowGap;
    if (!user) {
        layout->picture = pictureOf(doc, in.inks, in.ratio);
        layout->pictureInks = in.inks;
    }
}

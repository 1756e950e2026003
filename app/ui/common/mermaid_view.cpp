/*
 * Draws mermaid diagrams in two stages: a layout function turns the parsed diagram into a
 * DiagramPainting of finished coordinates, texts and colours, and paintDiagram puts that on a
 * painter without measuring anything again. MermaidView parses its source once and lays it out
 * anew when the palette or font changes. The painting is shared with a canvas, which caches it as
 * a pixmap inside a scroll area that moves sideways only. A diagram of an unsupported kind is
 * shown as its source text under a notice.
 */
#include "ui/common/mermaid_view.h"

#include "core/trelk_tokens.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace {

constexpr int maxLines = 6;
constexpr qreal frameMargin = 6;  // off the text above and below
constexpr qreal framePadding = 8; // inside the frame
constexpr qreal frameRadius = 10;

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// Source-over of a translucent colour on an opaque one.
QColor blend(const QColor &top, const QColor &bottom)
{
    // The result is opaque: with a top alpha of 0.1, each channel is a tenth of the top colour and
    // nine tenths of the bottom one.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The size stays fractional: 12.5 pixels become 9.375 points.
QFont pixelFont(QFont font, qreal pixels)
{
    // Logical pixels at the toolkit's 96 dots per inch.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    return font;
}

TrelkTheme themeFor(const QWidget *widget)
{
    // Only the dark or light choice comes from the widget's palette; the colours come from the
    // fixed theme.
    return TrelkTokens::of(widget->palette()).isDark ? trelkDarkTheme() : trelkLightTheme();
}

// Centred lines of at most six, each line height a fixed multiple of the font size.
DiagramText layoutText(const QString &text, const QFont &font, qreal lineHeight, qreal widthLimit)
{
    QString shown = text;
    // QTextLayout lays out a single paragraph and does not break at a newline character, but it
    // does at a line separator.
    shown.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(shown, font);
    // Lines are centred by hand on the text's own width, not on the width limit.
    QTextOption option(Qt::AlignLeft);
    // A word longer than the width limit is broken inside instead of running past it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    // Converts the point size back to pixels, undoing pixelFont: 12.5 pixels at 1.25 give a step
    // of 15.625.
    const qreal step = font.pointSizeF() * 96.0 / 72.0 * lineHeight;
    qreal width = 0;
    int lines = 0;
    layout->beginLayout();
    // Text left over after the sixth line gets no QTextLine, so it is neither measured nor drawn.
    while (lines < maxLines) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // The width has to be set before naturalTextWidth is read, since setting it is what fills
        // the line with text.
        line.setLineWidth(widthLimit);
        width = std::max(width, line.naturalTextWidth());
        ++lines;
    }
    layout->endLayout();
    // Centre each line on the text's own width; half the extra line height above and below.
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        line.setPosition(QPointF((width - line.naturalTextWidth()) / 2, i * step + (step - line.height()) / 2));
    }
    return {layout, QSizeF(width, lines * step)};
}

void drawText(QPainter &painter, const DiagramText &text, const QPointF &topLeft)
{
    text.layout->draw(&painter, topLeft);
}

void dashedLine(QPainter &painter, const QPointF &p, const QPointF &q, bool dashed)
{
    if (!dashed) {
        painter.drawLine(p, q);
        return;
    }
    // Dashes are 6 long with gaps of 4, and the last is cut at the end point: a length of 23 gives
    // 0–6, 10–16 and 20–23. A zero length returns early because the positions are divided by it.
    const QLineF line(p, q);
    const qreal length = line.length();
    if (length == 0)
        return;
    for (qreal t = 0; t < length; t = std::min(t + 6, length) + 4)
        painter.drawLine(line.pointAt(t / length), line.pointAt(std::min(t + 6, length) / length));
}

void arrowHead(QPainter &painter, const QPointF &p, const QPointF &q, const QColor &color)
{
    const QPointF d = q - p;
    const qreal length = std::hypot(d.x(), d.y());
    // Without a length there is no direction to point in, and the division below would fail.
    if (length == 0)
        return;
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    // The tip lies exactly on q and the base 8 behind it, 4 to each side. From (0, 0) to (20, 0)
    // the corners are (20, 0), (12, 4) and (12, -4).
    const QPointF base = q - 8 * u;
    const QPointF points[] = {q, base + 4 * n, base - 4 * n};
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(points, 3);
    painter.restore();
}

// A plate behind the text, centred on a point or standing with its left edge at x.
void label(QPainter &painter, const DiagramText &text, const QPointF &at, bool byLeftEdge, const QColor &surface)
{
    // The plate reaches 4 past the text at the sides and 2 above and below. A centred text 40 wide
    // at x = 100 gets a plate from 76 to 124.
    const qreal left = byLeftEdge ? at.x() : at.x() - text.size.width() / 2 - 4;
    const qreal top = at.y() - text.size.height() / 2 - 2;
    const QRectF plate(left, top, text.size.width() + 8, text.size.height() + 4);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(surface);
    painter.drawRoundedRect(plate, 4, 4);
    // Brings back the caller's pen before the text is drawn; QTextLayout takes its colour from
    // that pen.
    painter.restore();
    drawText(painter, text, plate.topLeft() + QPointF(4, 2));
}

QPointF centreOf(const QRectF &rect) { return rect.center(); }

} // namespace

DiagramPalette DiagramPalette::of(const TrelkTheme &theme)
{
    // The two blended fills are opaque, so lifelines and links painted earlier do not show through
    // the boxes. The colours at 0.55 stay translucent. The values must follow the field order of
    // DiagramPalette.
    return {blend(withOpacity(theme.primary, 0.1), theme.surface),
            withOpacity(theme.primary, 0.55),
            theme.onSurface,
            withOpacity(theme.onSurface, 0.55),
            blend(withOpacity(QColor(0xFF, 0xC1, 0x07), 0.18), theme.surface),
            theme.surface};
}

DiagramStyles DiagramStyles::over(const QFont &base)
{
    return {pixelFont(base, 12.5), pixelFont(base, 11)};
}

// Follows the ray from the centre and stops at the side it meets first, taking the smaller of two
// scale factors. For a 100 by 40 rectangle centred on the origin and a target of (100, 10), the
// factors are 0.5 and 2, giving (50, 5).
QPointF edgePoint(const QRectF &rect, const QPointF &towards)
{
    const QPointF c = rect.center();
    const QPointF d = towards - c;
    // With both centres in one place there is no direction; going on would multiply infinity by
    // zero.
    if (d.isNull())
        return c;
    constexpr qreal infinity = std::numeric_limits<qreal>::infinity();
    // A ray parallel to a pair of sides never meets them, so infinity leaves the choice to the
    // other axis.
    const qreal tx = d.x() == 0 ? infinity : rect.width() / 2 / std::abs(d.x());
    const qreal ty = d.y() == 0 ? infinity : rect.height() / 2 / std::abs(d.y());
    return c + d * std::min(tx, ty);
}

// Works in passes: measure each node, size the layers, place the rectangles, mirror them for
// reversed directions, then attach the links. The vectors of sizes, texts and rectangles share the
// index of diagram.nodes, and the hash leads from a node id to that index.
DiagramPainting layoutFlow(const MermaidDiagram &diagram, const DiagramStyles &styles, const DiagramPalette &palette)
{
    DiagramPainting painting;
    painting.palette = palette;

    QHash<QString, int> index;
    std::vector<DiagramText> texts;
    std::vector<QSizeF> sizes;
    for (int i = 0; i < diagram.nodes.size(); ++i) {
        const MermaidNode &node = diagram.nodes[i];
        index.insert(node.id, i);
        DiagramText text = layoutText(node.label, styles.box, 1.25, 220);
        const qreal w = text.size.width();
        const qreal h = text.size.height();
        QSizeF size;
        switch (node.shape) {
        case NodeShape::diamond:
            // A diamond narrows towards its corners, so it needs far more room than its text: a
            // text of 100 by 16 gets 194 by 42.8.
            size = {w * 1.7 + 24, h * 1.8 + 14};
            break;
        case NodeShape::circle: {
            // A square's diagonal is about 1.414 times its side, so the factor 1.45 lets the
            // text's corners fit inside the circle.
            const qreal side = std::max(w, h) * 1.45 + 18;
            size = {side, side};
            break;
        }
        default:
            size = {w + 28, h + 20};
        }
        // Short labels still get a box of at least 72 by 38.
        sizes.push_back({std::max(size.width(), 72.0), std::max(size.height(), 38.0)});
        texts.push_back(std::move(text));
    }

    const bool horizontal = diagram.horizontal();
    // Depth runs along the flow and breadth across it, so the same placing code serves both
    // horizontal and vertical diagrams.
    const auto depthOf = [&](const QSizeF &s) { return horizontal ? s.width() : s.height(); };
    const auto breadthOf = [&](const QSizeF &s) { return horizontal ? s.height() : s.width(); };

    const auto layers = flowLayers(diagram);
    std::vector<qreal> layerDepth;
    std::vector<qreal> layerBreadth;
    qreal widest = 0;
    qreal mainLength = 0;
    for (const auto &layer : layers) {
        qreal depth = 0;
        qreal breadth = 0;
        for (int j = 0; j < layer.size(); ++j) {
            const QSizeF &s = sizes[size_t(index.value(layer[j].id))];
            depth = std::max(depth, depthOf(s));
            // The gap of 26 comes before every node but the first: three nodes of breadth 72 make
            // 268.
            breadth += breadthOf(s) + (j > 0 ? 26 : 0);
        }
        layerDepth.push_back(depth);
        layerBreadth.push_back(breadth);
        widest = std::max(widest, breadth);
        mainLength += depth;
    }
    // Adds 60 between neighbouring layers and a margin of 8 at both ends: three layers of depth 38
    // give 114 + 120 + 16 = 250. The lower bound keeps an empty diagram from getting a negative
    // gap.
    mainLength += 60.0 * qreal(std::max<qsizetype>(layers.size() - 1, 0)) + 16;
    const qreal crossLength = widest + 16;
    painting.size = horizontal ? QSizeF(mainLength, crossLength) : QSizeF(crossLength, mainLength);

    std::vector<QRectF> rects(sizes.size());
    qreal along = 8;
    for (size_t l = 0; l < size_t(layers.size()); ++l) {
        // A layer narrower than the widest one is centred against it, inside the margin of 8.
        qreal across = (widest - layerBreadth[l]) / 2 + 8;
        for (const MermaidNode &node : layers[qsizetype(l)]) {
            const size_t i = size_t(index.value(node.id));
            const QSizeF &s = sizes[i];
            // Centres a shallow node within the depth of its layer, so nodes of different sizes
            // line up on their middles.
            const qreal offset = along + (layerDepth[l] - depthOf(s)) / 2;
            rects[i] = horizontal ? QRectF(offset, across, s.width(), s.height())
                                  : QRectF(across, offset, s.width(), s.height());
            across += breadthOf(s) + 26;
        }
        along += layerDepth[l] + 60;
    }
    for (QRectF &rect : rects) {
        // Layers were placed left to right or top to bottom; a reversed direction mirrors each
        // rectangle within the whole size. At a width of 300, a box from 8 to 80 moves to 220 to
        // 292. This must precede the links, which are computed from the final rectangles.
        if (diagram.direction == u"RL")
            rect.moveLeft(painting.size.width() - rect.right());
        else if (diagram.direction == u"BT")
            rect.moveTop(painting.size.height() - rect.bottom());
    }

    // The texts are moved out here, so the vector holds nothing usable afterwards.
    for (size_t i = 0; i < rects.size(); ++i)
        painting.boxes.push_back({rects[i], std::move(texts[i]), diagram.nodes[qsizetype(i)].shape, palette.nodeFill});

    for (const MermaidEdge &edge : diagram.edges) {
        const QRectF &a = rects[size_t(index.value(edge.from))];
        const QRectF &b = rects[size_t(index.value(edge.to))];
        DiagramLink link;
        link.dashed = edge.dotted;
        link.thick = edge.thick;
        link.arrow = edge.arrow;
        if (!edge.label.isEmpty())
            link.label = layoutText(edge.label, styles.label, 1.2, 160);
        if (edge.from == edge.to) {
            link.from = link.to = QPointF(a.right(), a.center().y());
            // The loop starts 6 inside the right side of the box and reaches 28 beyond it. Boxes
            // are painted after links, so the inner part is covered and the loop seems to leave
            // the border.
            link.loop = QRectF(QPointF(a.right() - 6, a.top() + 4), QPointF(a.right() + 28, a.bottom() - 4));
        } else {
            // Each end aims at the other box's centre, so the link runs along the line between the
            // two centres.
            link.from = edgePoint(a, centreOf(b));
            link.to = edgePoint(b, centreOf(a));
        }
        painting.links.push_back(std::move(link));
    }
    return painting;
}

// Places the participants in a row first, since messages and notes need their centres, then walks
// the items in order with y as the running top of the next one. Each item placed moves y down by
// its own height and spacing.
DiagramPainting layoutSequence(const MermaidDiagram &diagram, const DiagramStyles &styles,
                               const DiagramPalette &palette)
{
    DiagramPainting painting;
    painting.palette = palette;

    QHash<QString, qreal> centres;
    std::vector<DiagramText> texts;
    std::vector<qreal> widths;
    qreal header = 34;
    for (const MermaidParticipant &participant : diagram.participants) {
        DiagramText text = layoutText(participant.label, styles.box, 1.25, 160);
        widths.push_back(std::max(text.size.width() + 24, 84.0));
        // All participant boxes share the height of the tallest, at least 34, so their lower edges
        // align and the lifelines start level.
        header = std::max(header, std::max(text.size.height() + 16, 34.0));
        texts.push_back(std::move(text));
    }
    qreal cursor = 8;
    std::vector<qreal> centreList;
    for (size_t i = 0; i < widths.size(); ++i) {
        const qreal centre = cursor + widths[i] / 2;
        centreList.push_back(centre);
        centres.insert(diagram.participants[qsizetype(i)].id, centre);
        // Leaves 44 between boxes: two boxes 84 wide have their centres at 50 and 178.
        cursor += widths[i] + 44;
    }
    for (size_t i = 0; i < widths.size(); ++i)
        painting.boxes.push_back({QRectF(centreList[i] - widths[i] / 2, 8, widths[i], header), std::move(texts[i]),
                                  NodeShape::rounded, palette.nodeFill});

    // The boxes end at header + 8, so the first item starts 26 below them.
    qreal y = header + 34;
    for (const SeqItem &item : diagram.items) {
        if (const auto *message = std::get_if<SeqMessage>(&item)) {
            DiagramLink link;
            qreal textHeight = 0;
            if (!message->text.isEmpty()) {
                link.label = layoutText(message->text, styles.label, 1.2, 220);
                textHeight = link.label->size.height();
            }
            // The line runs 14 plus the text height below y, and the next item starts 16 below the
            // line. With y = 68 and a text 13.2 high, the line is at 95.2 and y becomes 111.2.
            const qreal line = y + textHeight + 14;
            const qreal from = centres.value(message->from);
            const qreal to = centres.value(message->to);
            if (message->from == message->to) {
                link.from = QPointF(from, line);
                link.to = QPointF(from, line + 22);
                link.loop = QRectF(QPointF(from, line - 4), QPointF(from + 46, line + 26));
                // The loop reaches 26 below the line, so advancing 40 leaves 14 free before the
                // next item.
                y += textHeight + 14 + 40;
            } else {
                link.from = QPointF(from, line);
                link.to = QPointF(to, line);
                y += textHeight + 14 + 16;
            }
            link.dashed = message->dashed;
            link.arrow = true;
            painting.links.push_back(std::move(link));
        } else if (const auto *note = std::get_if<SeqNote>(&item)) {
            // The limits start reversed, so they stay reversed when none of the note's
            // participants is known. Such a note is skipped and takes no height.
            qreal low = std::numeric_limits<qreal>::max();
            qreal high = std::numeric_limits<qreal>::lowest();
            for (const QString &id : note->participants) {
                const auto it = centres.constFind(id);
                if (it == centres.constEnd())
                    continue;
                low = std::min(low, *it);
                high = std::max(high, *it);
            }
            if (low > high)
                continue;
            DiagramText text = layoutText(note->text, styles.label, 1.2, 240);
            // The note reaches 40 past its outermost lifelines. A longer text widens it to the
            // right only, as the left edge stays at low - 40.
            const qreal width = std::max(high - low + 80, text.size.width() + 24);
            const QRectF rect(low - 40, y, width, text.size.height() + 16);
            // Covers the note's box, which is 16 taller than its text, and a gap of 16 below it.
            y += text.size.height() + 32;
            painting.boxes.push_back({rect, std::move(text), NodeShape::rect, palette.noteFill});
        }
    }
    y += 8;
    // Lifelines can be added only now, because their lower end depends on the height of all items.
    // They run from the bottom of the participant boxes to 8 above the lower edge.
    for (const qreal centre : centreList)
        painting.lifelines.push_back(QLineF(centre, header + 8, centre, y - 8));
    painting.size = QSizeF(cursor - 44 + 8, y);
    return painting;
}

// The order of painting is what hides overlaps: lifelines first, then links with their label
// plates, then boxes. Notes are boxes too, so they cover the lifelines they span.
void paintDiagram(QPainter &painter, const DiagramPainting &painting)
{
    const DiagramPalette &palette = painting.palette;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.line, 1.4, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF &lifeline : painting.lifelines)
        dashedLine(painter, lifeline.p1(), lifeline.p2(), true);

    for (const DiagramLink &link : painting.links) {
        painter.setPen(QPen(palette.line, link.thick ? 2.6 : 1.4, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        // A straight link uses its from and to points; a loop is drawn from its rectangle alone.
        if (!link.loop) {
            dashedLine(painter, link.from, link.to, link.dashed);
            if (link.arrow)
                arrowHead(painter, link.from, link.to, palette.line);
            if (link.label)
                label(painter, *link.label, (link.from + link.to) / 2, false, palette.surface);
            continue;
        }
        const QRectF &loop = *link.loop;
        const QPointF corners[] = {loop.topLeft(), loop.topRight(), loop.bottomRight(), loop.bottomLeft()};
        // Four corners give three sides, leaving the side at the box open. The arrow then runs
        // along the bottom, back towards the box.
        painter.drawPolyline(corners, 4);
        if (link.arrow)
            arrowHead(painter, loop.bottomRight(), loop.bottomLeft(), palette.line);
        if (link.label)
            label(painter, *link.label, QPointF(loop.right() + 6, loop.center().y()), true, palette.surface);
    }

    for (const DiagramBox &box : painting.boxes) {
        const QRectF &r = box.rect;
        QPainterPath path;
        switch (box.shape) {
        case NodeShape::rect:
            path.addRoundedRect(r, 5, 5);
            break;
        case NodeShape::rounded:
            path.addRoundedRect(r, 12, 12);
            break;
        case NodeShape::stadium:
            // A radius of half the height turns the short ends into half circles.
            path.addRoundedRect(r, r.height() / 2, r.height() / 2);
            break;
        case NodeShape::diamond: {
            const QPointF points[] = {{r.center().x(), r.top()},
                                      {r.right(), r.center().y()},
                                      {r.center().x(), r.bottom()},
                                      {r.left(), r.center().y()}};
            path.addPolygon(QPolygonF(QList<QPointF>(std::begin(points), std::end(points))));
            path.closeSubpath();
            break;
        }
        case NodeShape::circle:
            path.addEllipse(r);
            break;
        case NodeShape::subroutine:
            path.addRoundedRect(r, 3, 3);
            break;
        }
        painter.fillPath(path, box.fill);
        const QPen stroke(palette.nodeStroke, 1.4);
        // strokePath uses the pen it is given and leaves the painter's own pen alone, which is why
        // the subroutine bars below set it themselves.
        painter.strokePath(path, stroke);
        if (box.shape == NodeShape::subroutine) {
            painter.setPen(stroke);
            painter.drawLine(QPointF(r.left() + 6, r.top()), QPointF(r.left() + 6, r.bottom()));
            painter.drawLine(QPointF(r.right() - 6, r.top()), QPointF(r.right() - 6, r.bottom()));
        }
        // The text layout draws with the painter's pen, still set to a line or stroke colour at
        // this point.
        painter.setPen(palette.text);
        drawText(painter, box.text, r.center() - QPointF(box.text.size.width() / 2, box.text.size.height() / 2));
    }
    painter.restore();
}

namespace {

// The painting drawn once into a picture of the screen's pixel density, redrawn only on a new painting.
class DiagramCanvas : public QWidget {
public:
    // Takes its fixed size from the painting, so a changed diagram needs a new canvas.
    DiagramCanvas(std::shared_ptr<const DiagramPainting> painting, QWidget *parent)
        : QWidget(parent), _painting(std::move(painting))
    {
        // Self-loops and their labels stand right of their box and may pass the layout's edge; keep them in view.
        QRectF bounds(QPointF(0, 0), _painting->size);
        for (const DiagramLink &link : _painting->links) {
            if (!link.loop)
                continue;
            // The extra 2 makes room for the width of the stroke.
            bounds |= link.loop->adjusted(0, 0, 2, 2);
            // Repeats the plate geometry of label() for a text standing by its left edge, plus 2
            // spare at the right. The two must change together.
            if (link.label)
                bounds |= QRectF(link.loop->right() + 6, link.loop->center().y() - link.label->size.height() / 2 - 2,
                                 link.label->size.width() + 10, link.label->size.height() + 4);
        }
        // toSize rounds to the nearest whole number, so the extra pixel keeps a fraction rounded
        // down from being cut off.
        setFixedSize(bounds.size().toSize() + QSize(1, 1));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal ratio = devicePixelRatioF();
        // The density changes when the window moves to a screen with another scale, and the old
        // picture would then look blurred or oversized.
        if (_picture.isNull() || _picture.devicePixelRatio() != ratio) {
            // The pixmap is measured in device pixels: 200 by 100 at a ratio of 1.5 needs 300 by
            // 150. Setting the ratio afterwards lets the painting keep its logical coordinates.
            _picture = QPixmap((QSizeF(size()) * ratio).toSize());
            _picture.setDevicePixelRatio(ratio);
            _picture.fill(Qt::transparent);
            // This painter ends with the block, before the pixmap is drawn onto the widget.
            QPainter picture(&_picture);
            paintDiagram(picture, *_painting);
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, _picture);
    }

private:
    std::shared_ptr<const DiagramPainting> _painting;
    QPixmap _picture;
};

// Keeps the height of its diagram and adds a bar only when the diagram is wider than the room.
class DiagramScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The canvas must already be set: this and both size hints read it without a check, so
        // setWidget has to come before the layout asks for sizes.
        const QWidget *canvas = widget();
        return canvas->height() + (canvas->width() > width ? horizontalScrollBar()->sizeHint().height() : 0);
    }
    QSize sizeHint() const override { return widget()->size(); }
    // A zero minimum width lets the area become narrower than its diagram and scroll, while the
    // full height is always asked for.
    QSize minimumSizeHint() const override { return {0, widget()->height()}; }
};

QPixmap treeIcon(const QColor &color, qreal ratio)
{
    QPixmap icon(QSize(14, 14) * ratio);
    icon.setDevicePixelRatio(ratio);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.2));
    p.drawRect(QRectF(1, 1.5, 4.5, 3.5));
    p.drawRect(QRectF(8.5, 5.5, 4.5, 3.5));
    p.drawRect(QRectF(8.5, 10, 4.5, 3.5));
    // The trunk leaves the upper box and ends at 11.75, the middle of the lowest box; the branch
    // below meets the middle box at its centre, 7.25.
    p.drawPolyline(QPolygonF({QPointF(3.25, 5), QPointF(3.25, 11.75), QPointF(8.5, 11.75)}));
    p.drawLine(QPointF(3.25, 7.25), QPointF(8.5, 7.25));
    return icon;
}

} // namespace

MermaidView::MermaidView(const QString &source, QWidget *parent)
    : QWidget(parent), _source(source), _diagram(parseMermaid(source))
{
    auto *layout = new QVBoxLayout(this);
    // Leaves room for the frame painted in paintEvent: 14 above and below the content, 8 at the
    // sides.
    layout->setContentsMargins(int(framePadding), int(frameMargin + framePadding), int(framePadding),
                               int(frameMargin + framePadding));
    layout->setSpacing(6);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Needs the layout created above, since it adds the content to it.
    rebuild();
}

// Null for an unsupported diagram. The view may drop the painting at the next palette or font
// change, so the pointer should not be kept.
const DiagramPainting *MermaidView::painting() const
{
    return _painting.get();
}

void MermaidView::rebuild()
{
    // Deleting the widget also takes it out of the layout. On the first call the pointer is null
    // and nothing happens.
    delete _content;
    _content = nullptr;
    _painting.reset();
    const TrelkTheme theme = themeFor(this);

    if (_diagram.kind == MermaidKind::unsupported) {
        auto *raw = new QWidget(this);
        auto *column = new QVBoxLayout(raw);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        const QColor faint = withOpacity(theme.onSurface, 0.6);
        auto *icon = new QLabel(raw);
        icon->setTextFormat(Qt::PlainText);
        icon->setPixmap(treeIcon(faint, devicePixelRatioF()));
        auto *notice = new QLabel(QStringLiteral("mermaid — такой тип диаграммы пока не рисуем"), raw);
        notice->setFont(pixelFont(font(), 11.5));
        QPalette faintPalette = notice->palette();
        faintPalette.setColor(QPalette::WindowText, faint);
        notice->setPalette(faintPalette);
        row->addWidget(icon);
        row->addWidget(notice, 1);
        column->addLayout(row);
        auto *source = new QLabel(_source.trimmed(), raw);
        // Plain text keeps QLabel from reading tags in the source as rich text.
        source->setTextFormat(Qt::PlainText);
        source->setFont(pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12));
        source->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        source->setWordWrap(false);
        column->addWidget(source);
        _content = raw;
    } else {
        const DiagramStyles styles = DiagramStyles::over(font());
        const DiagramPalette palette = DiagramPalette::of(theme);
        // Every supported kind other than flow goes to the sequence layout. The shared pointer
        // lets the canvas and this view hold the same painting.
        auto painting = std::make_shared<const DiagramPainting>(_diagram.kind == MermaidKind::flow
                                                                    ? layoutFlow(_diagram, styles, palette)
                                                                    : layoutSequence(_diagram, styles, palette));
        auto *scroll = new DiagramScroll(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The canvas keeps its own fixed size; a room too narrow brings up the horizontal bar
        // instead of squeezing it.
        scroll->setWidgetResizable(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto *canvas = new DiagramCanvas(painting, scroll);
        scroll->setWidget(canvas);
        // The frame shows through; setWidget switched the fill on.
        canvas->setAutoFillBackground(false);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Without this flag in the policy the layout would not count on heightForWidth, and the
        // bar's height would not be added.
        policy.setHeightForWidth(true);
        scroll->setSizePolicy(policy);
        // Stops the area from growing past its diagram, so that paintEvent can take the frame's
        // width from the content.
        scroll->setMaximumWidth(canvas->width());
        _content = scroll;
        _painting = std::move(painting);
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(_content, 0, Qt::AlignLeft);
    update();
}

void MermaidView::changeEvent(QEvent *event)
{
    // Colours and fonts are fixed into the painting and its cached picture, so a plain repaint
    // would still show the old ones.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        rebuild();
    QWidget::changeEvent(event);
}

void MermaidView::paintEvent(QPaintEvent *)
{
    const TrelkTheme theme = themeFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels.
    QRectF frame = QRectF(rect()).adjusted(0.5, frameMargin + 0.5, -0.5, -frameMargin - 0.5);
    // The frame hugs a narrow diagram. Content 200 wide gives 215, which with the outline's half
    // pixel on both sides covers 216, the content and its two paddings.
    if (_painting)
        frame.setWidth(std::min(frame.width(), _content->width() + 2 * framePadding - 1));
    QColor fill = theme.surface;
    // Source text shown in place of a diagram gets a half-transparent fill to set it apart, with
    // the plain surface colour if the theme has no valid container colour.
    if (!_painting)
        fill = withOpacity(theme.surfaceContainerHighest.isValid() ? theme.surfaceContainerHighest : theme.surface,
                           0.5);
    painter.setPen(QPen(withOpacity(theme.onSurface, 0.12), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, frameRadius, frameRadius);
}

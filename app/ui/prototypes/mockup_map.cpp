/*
 * Draws a prototype's screens as a grid of boxes joined by bent arrows, and lets the user zoom,
 * drag and click the drawing. setDocument turns the document into a layout and the layout into
 * curves; painting and hit testing then only read these. The drawing has its own coordinates, and
 * a view point is pan plus zoom times a drawing point, a relation that painting, zooming and
 * screenAt must share. The same painting routine serves the widget and the exported image.
 */
#include "ui/prototypes/mockup_map.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/plain_label.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The steps have to equal the box size plus the gaps of 110 and 90 that layoutOf counts into the
// drawing's size; otherwise the last boxes miss the outer margin.
constexpr qreal stepX = 290;
constexpr qreal stepY = 156;
constexpr qreal outer = 40;
// Distance of a curve's control point from the middle of its chord; the curve itself departs by
// half of it, 7.
constexpr qreal bend = 14;
const QColor background(0xFA, 0xFA, 0xFC);
const QColor edgeColour(0x8A, 0x90, 0xA8);
const QColor labelColour(0x5B, 0x61, 0x78);
const QColor boxBorder(0x3F, 0x51, 0xB5);
const QColor boxTitle(0x1F, 0x21, 0x2B);
const QColor boxLine(0x6B, 0x6B, 0x7B);
// Also separates the two ids in a group's key, which curvesOf splits at the first occurrence.
const QString arrow = QStringLiteral("→");

QString platformName(const QString &platform)
{
    if (platform == QLatin1String("ios"))
        return QStringLiteral("iOS");
    if (platform == QLatin1String("android"))
        return QStringLiteral("Android");
    return QStringLiteral("веб");
}

// A zero vector stays zero instead of being divided by its length.
QPointF unit(QPointF v)
{
    const qreal length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

QFont pointFont(const QFont &base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace

ScreensMap::ScreensMap(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("screens-map"));
    // Without tracking, moves arrive only while a button is held, and the pointer would not change
    // over a box.
    setMouseTracking(true);
    setMinimumSize(120, 80);
    auto *column = new QVBoxLayout(this);
    _empty = plainLabel(QStringLiteral("В прототипе нет экранов"), 13, this, false);
    _empty->setObjectName(QStringLiteral("screens-map.empty"));
    _empty->setAlignment(Qt::AlignCenter);
    column->addWidget(_empty);
}

void ScreensMap::setDocument(std::shared_ptr<const MockupDoc> document)
{
    // The document is kept because painting reads titles and platforms from it; a null one gives
    // an empty layout and the notice. The curves are built from the layout, so the order matters,
    // and the pan is clamped again because the drawing's size may have changed.
    _document = std::move(document);
    _layout = _document ? layoutOf(*_document) : Layout{};
    _curves = curvesOf(_layout);
    _empty->setVisible(_layout.positions.isEmpty());
    clampPan();
    update();
}

QString ScreensMap::_labelOf(const MockupNode &node)
{
    for (const char *key : {"label", "title", "text"}) {
        const QString text = node.text(key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Walks each screen's tree with a parent before its children. Targets are not checked here;
// layoutOf drops those that name no screen.
QList<ScreensMap::Edge> ScreensMap::edgesOf(const MockupDoc &document)
{
    QList<Edge> edges;
    for (const MockupScreen &screen : document.screens) {
        const std::function<void(const MockupNode &)> visit = [&](const MockupNode &node) {
            if (!node.goTo.isEmpty())
                edges << Edge{screen.id, node.goTo, _labelOf(node)};
            const QStringList links = node.items("links");
            const QStringList items = node.items("items");
            // The two lists run in parallel, and an empty link means the item leads nowhere. Links
            // "", "cart" with items "Home", "Cart" give one edge to "cart" labelled "Cart"; a link
            // beyond the items gets an empty label.
            for (qsizetype i = 0; i < links.size(); ++i)
                if (!links[i].isEmpty())
                    edges << Edge{screen.id, links[i], i < items.size() ? items[i] : QString()};
            for (const MockupNode &child : node.children)
                visit(child);
        };
        visit(screen.root);
    }
    return edges;
}

ScreensMap::Layout ScreensMap::layoutOf(const MockupDoc &document)
{
    Layout layout;
    const int n = int(document.screens.size());
    if (n == 0)
        return layout;
    // Up to three screens stand in one row, four to eight in rows of three, more in rows of four.
    // Ten screens give 4 columns and (10 + 3) / 4 = 3 rows.
    layout.columns = n <= 3 ? n : n <= 8 ? 3 : 4;
    layout.rows = (n + layout.columns - 1) / layout.columns;
    layout.size = QSizeF(boxWidth * layout.columns + 110 * (layout.columns - 1) + 2 * outer, boxHeight * layout.rows + 90 * (layout.rows - 1) + 2 * outer);
    // Fills row by row: with three columns the screen at index 5 is in column 2 of row 1, at 40 +
    // 580 = 620 by 40 + 156 = 196.
    for (int i = 0; i < n; ++i)
        layout.positions.insert(document.screens[size_t(i)].id, QPointF(outer + stepX * (i % layout.columns), outer + stepY * (i / layout.columns)));
    // Maps a key to its place in the groups, so that links between the same two screens in the
    // same direction share one arrow while the groups keep the order in which they were first met.
    QHash<QString, qsizetype> index;
    for (const Edge &edge : edgesOf(document)) {
        if (!layout.positions.contains(edge.to))
            continue;
        const QString key = edge.from + arrow + edge.to;
        auto found = index.constFind(key);
        if (found == index.constEnd()) {
            index.insert(key, layout.groups.size());
            layout.groups.append({key, {edge.label}});
        } else {
            layout.groups[*found].second << edge.label;
        }
    }
    return layout;
}

// Goes from the centre along the direction to whichever side of the box is reached first, then 4
// further so that the arrow does not touch the border. The direction must have length 1, or the 4
// would be scaled too. A component near zero never reaches its side, hence the infinity.
QPointF ScreensMap::_clipToNode(QPointF centre, QPointF direction)
{
    constexpr qreal infinite = std::numeric_limits<qreal>::infinity();
    const qreal tx = std::abs(direction.x()) < 0.000001 ? infinite : (boxWidth / 2) / std::abs(direction.x());
    const qreal ty = std::abs(direction.y()) < 0.000001 ? infinite : (boxHeight / 2) / std::abs(direction.y());
    return centre + direction * (std::min(tx, ty) + 4);
}

// Unnamed links are neither shown nor counted: "", "Buy", "Cart" give "Buy +1".
QString ScreensMap::groupLabel(const QStringList &labels)
{
    QStringList named;
    for (const QString &label : labels)
        if (!label.isEmpty())
            named << label;
    if (named.isEmpty())
        return {};
    if (named.size() == 1)
        return named.front();
    return named.front() + QStringLiteral(" +") + QString::number(named.size() - 1);
}

QList<ScreensMap::Curve> ScreensMap::curvesOf(const Layout &layout)
{
    QList<Curve> curves;
    const QPointF half(boxWidth / 2, boxHeight / 2);
    for (const auto &[key, labels] : layout.groups) {
        const qsizetype cut = key.indexOf(arrow);
        const QString from = key.left(cut);
        const QString to = key.mid(cut + arrow.size());
        if (!layout.positions.contains(from) || !layout.positions.contains(to))
            continue;
        const QPointF a = layout.positions.value(from) + half;
        const QPointF b = layout.positions.value(to) + half;
        const QPointF d = b - a;
        // A screen that links to itself has no direction, and clipping a zero vector would
        // multiply it by infinity, so no curve is made.
        if (std::hypot(d.x(), d.y()) < 1)
            continue;
        const QPointF u = unit(d);
        Curve curve;
        curve.start = _clipToNode(a, u);
        curve.end = _clipToNode(b, -u);
        // The normal turns with the direction, so the way back bends to the other side.
        curve.control = (curve.start + curve.end) / 2 + QPointF(-u.y(), u.x()) * bend;
        // A quadratic curve arrives along the line from its control point to its end, so the head
        // follows that line and not the straight one between the boxes. It is 9 long and 8 wide.
        const QPointF w = unit(curve.end - curve.control);
        const QPointF base = curve.end - w * 9;
        const QPointF side(-w.y() * 4, w.x() * 4);
        curve.arrow = QPolygonF({curve.end, base + side, base - side});
        curve.label = groupLabel(labels);
        curves << curve;
    }
    return curves;
}

void ScreensMap::paintDrawing(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(), _layout.size), background);
    const QFont labelFont = pointFont(font(), 10.5);
    const QFontMetricsF labelMetrics(labelFont, painter.device());
    // Curves go first so that the boxes painted later cover whatever passes beneath them.
    for (const Curve &curve : _curves) {
        QPainterPath path(curve.start);
        path.quadTo(curve.control, curve.end);
        painter.setPen(QPen(edgeColour, 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(edgeColour);
        painter.drawPolygon(curve.arrow);
        if (curve.label.isEmpty())
            continue;
        const QString text = labelMetrics.elidedText(curve.label, Qt::ElideRight, 120);
        const qreal width = labelMetrics.horizontalAdvance(text);
        const qreal height = labelMetrics.height();
        const QPointF topLeft = curve.control - QPointF(width / 2, height + 2);
        // The pen is still off from the arrowhead, so this plate gets no outline; it dims the line
        // behind the label without quite hiding it.
        painter.setBrush(QColor(0xFA, 0xFA, 0xFC, 0xEE));
        painter.drawRoundedRect(QRectF(topLeft - QPointF(3, 1), QSizeF(width + 6, height + 2)), 3, 3);
        painter.setPen(labelColour);
        painter.setFont(labelFont);
        painter.drawText(QRectF(topLeft, QSizeF(width + 1, height)), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    if (!_document)
        return;
    const QFont titleFont = pointFont(font(), 11, QFont::DemiBold);
    const QFontMetricsF titleMetrics(titleFont, painter.device());
    QFont smallFont = font();
    smallFont.setPixelSize(11);
    const QFontMetricsF smallMetrics(smallFont, painter.device());
    for (const MockupScreen &screen : _document->screens) {
        const QRectF box(_layout.positions.value(screen.id), QSizeF(boxWidth, boxHeight));
        painter.setPen(Qt::NoPen);
        // A soft shadow two points down: a few widening layers in place of a blur.
        for (int i = 5; i >= 1; --i) {
            // Integer division makes the alpha 6. All five layers overlap next to the box, about
            // 29 of 255 together, and only one reaches the outermost 3 units.
            painter.setBrush(QColor(0, 0, 0, 0x14 / 3));
            painter.drawRoundedRect(box.translated(0, 2).adjusted(-i * 0.6, -i * 0.6, i * 0.6, i * 0.6), 10 + i * 0.6, 10 + i * 0.6);
        }
        painter.setBrush(Qt::white);
        painter.setPen(QPen(boxBorder, 1.5));
        painter.drawRoundedRect(box, 10, 10);
        const QRectF inner = box.adjusted(12, 12, -12, -12);
        painter.setPen(boxTitle);
        painter.setFont(titleFont);
        const QString title = screen.title.isEmpty() ? screen.id : screen.title;
        painter.drawText(QRectF(inner.topLeft(), QSizeF(inner.width(), titleMetrics.height())), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(title, Qt::ElideRight, inner.width()));
        painter.setPen(boxLine);
        painter.setFont(smallFont);
        const QString line = screen.id + QStringLiteral(" · ") + platformName(screen.platform);
        painter.drawText(QRectF(inner.left(), inner.top() + titleMetrics.height() + 4, inner.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         smallMetrics.elidedText(line, Qt::ElideRight, inner.width()));
    }
}

// Ignores pan, zoom and the widget's size. A 600 by 400 layout at ratio 2 becomes 1200 by 800
// pixels and is still painted in 600 by 400 units. Without screens the image is null, which
// callers have to check.
QImage ScreensMap::drawing(qreal pixelRatio) const
{
    if (_layout.positions.isEmpty())
        return {};
    QImage image((_layout.size * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintDrawing(painter);
    return image;
}

void ScreensMap::paintEvent(QPaintEvent *)
{
    if (_layout.positions.isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), background);
    // Translating before scaling keeps the pan in view pixels, as the inverse in screenAt expects.
    painter.translate(_pan);
    painter.scale(_zoom, _zoom);
    paintDrawing(painter);
}

void ScreensMap::clampPan()
{
    // The drawing may leave the view by at most the free margin on any side.
    const auto clampAxis = [this](qreal offset, qreal extent, qreal view) {
        // With an extent of 1000, a view of 500 and zoom 1 the offset runs from -500 - freeMargin
        // up to freeMargin.
        const qreal high = freeMargin * _zoom;
        const qreal low = view - (extent + freeMargin) * _zoom;
        // When the drawing is smaller than the view, low can exceed high, and std::clamp is
        // undefined for reversed bounds; hence they are sorted.
        return std::clamp(offset, std::min(low, high), std::max(low, high));
    };
    _pan = QPointF(clampAxis(_pan.x(), _layout.size.width(), width()), clampAxis(_pan.y(), _layout.size.height(), height()));
}

void ScreensMap::zoomAt(qreal zoom, QPointF anchor)
{
    const qreal next = std::clamp(zoom, minZoom, maxZoom);
    // The drawing point under the anchor must be found with the old zoom, before it is replaced.
    // With pan 0, anchor 100 and zoom going from 1 to 2 the point is 100 and the pan becomes -100,
    // which leaves it under the anchor unless the clamp then moves it.
    const QPointF under = (anchor - _pan) / _zoom;
    _zoom = next;
    _pan = anchor - under * _zoom;
    clampPan();
    update();
}

// The delta is in view pixels and is not divided by the zoom, so the drawing follows the pointer
// exactly until a limit stops it.
void ScreensMap::panBy(QPointF delta)
{
    _pan += delta;
    clampPan();
    update();
}

// An empty result means the point lies between the boxes or outside the drawing.
QString ScreensMap::screenAt(QPointF point) const
{
    const QPointF at = (point - _pan) / _zoom;
    for (auto it = _layout.positions.constBegin(); it != _layout.positions.constEnd(); ++it)
        if (QRectF(*it, QSizeF(boxWidth, boxHeight)).contains(at))
            return it.key();
    return {};
}

void ScreensMap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The limits depend on the view's size, so a pan that was valid before may not be now.
    clampPan();
}

void ScreensMap::wheelEvent(QWheelEvent *event)
{
    // One wheel notch is 120, and each multiplies the zoom by 1.15, so two give 1.3225 and the
    // same number back undoes them within the zoom limits. A purely horizontal turn has no y part
    // and changes nothing.
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    zoomAt(_zoom * std::pow(1.15, steps), event->position());
    event->accept();
}

void ScreensMap::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _pressed = true;
    _dragged = false;
    _pressAt = _lastAt = event->position();
}

void ScreensMap::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed) {
        setCursor(screenAt(event->position()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        return;
    }
    const QPointF at = event->position();
    // Small tremors still count as a click: 2 right and 2 down is 4 and does not start a drag, 3
    // and 2 does. Once set, the mark lasts until the next press, so dragging back to the start
    // opens nothing.
    if (!_dragged && (at - _pressAt).manhattanLength() > 4)
        _dragged = true;
    if (_dragged)
        panBy(at - _lastAt);
    // Updated below the threshold too, so the first pan takes only the latest step and the map
    // does not jump.
    _lastAt = at;
}

void ScreensMap::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_pressed)
        return QWidget::mouseReleaseEvent(event);
    _pressed = false;
    if (_dragged)
        return;
    // The box under the point of release counts, at most a few pixels from the press.
    const QString id = screenAt(event->position());
    if (id.isEmpty())
        return;
    Telemetry::tap(QStringLiteral("screens-map.open"));
    // The handler is optional and is called last; nothing of the widget is used after it.
    if (onOpen)
        onOpen(id);
}

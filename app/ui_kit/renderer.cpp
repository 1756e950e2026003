/*
 * Turns a node tree into a flat list of boxes with absolute rectangles, then paints that list and
 * finds what lies under a point. `layout` hands the tree to the builder, whose `build` adds a
 * node's box, lets `_body` lay out the contents for its type and writes the resulting height back.
 * The order of the list is the paint order, and hit tests walk it backwards, so what is painted
 * last is met first. Boxes name their parents by index, and an index must not change once given.
 * `paint` and the builder have to measure and draw with the same fonts and wrapping.
 */
#include "ui_kit/renderer.h"

#include "services/platform_client/telemetry.h"
#include "ui_kit/renderer_builder.h"
#include "ui_kit/renderer_caps.h"

#include <QConicalGradient>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QResource>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <numeric>

// The values are 0xAARRGGBB. `fromRgba` keeps the alpha byte, which QColor's plain QRgb
// constructor ignores.
const QColor MockupRenderer::accent = QColor::fromRgba(0xFF1B56CA);
const QColor MockupRenderer::muted = QColor::fromRgba(0xFF626A75);
const QColor MockupRenderer::line = QColor::fromRgba(0xFFDBDEE3);
const QColor MockupRenderer::placeholder = QColor::fromRgba(0xFFECECF2);
const QColor MockupRenderer::imageFill = QColor::fromRgba(0xFFF1F1F6);
const QColor MockupRenderer::danger = QColor::fromRgba(0xFFE5484D);
const QColor MockupRenderer::success = QColor::fromRgba(0xFF2E7D32);
const QColor MockupRenderer::warning = QColor::fromRgba(0xFFED6C02);
const QColor MockupRenderer::iosBar = QColor::fromRgba(0xFFF9F9F9);
const QColor MockupRenderer::iosBackground = QColor::fromRgba(0xFFF2F2F7);
const QColor MockupRenderer::ink = QColor::fromRgba(0xFF1F2328);

namespace {

const QColor selectionColour = QColor::fromRgba(0xFF1B56CA);
const QColor highlightColour = QColor::fromRgba(0xFF2A9D67);
const QColor bubbleFill = QColor::fromRgba(0xFFFFF8E1);
const QColor bubbleBorder = QColor::fromRgba(0xFFE7B75F);
const QColor bubbleText = QColor::fromRgba(0xFF5C4A12);

} // namespace

QPolygonF MockupRenderer::Builder::chevron(QPointF at, qreal size, bool left)
{
    // `at` is the top left of a square of `size`. For 20, w is 7: the arms reach 7 above and below
    // the centre, and the fourth point lies 2 px in from their ends, which gives the filled figure
    // its thickness.
    const qreal w = size * 0.35;
    const qreal x = at.x() + size / 2;
    const qreal y = at.y() + size / 2;
    return left ? QPolygonF({QPointF(x + w / 2, y - w), QPointF(x - w / 2, y), QPointF(x + w / 2, y + w), QPointF(x + w / 2 - 2, y),
                            QPointF(x + w / 2, y - w)})
                : QPolygonF({QPointF(x - w / 2, y - w), QPointF(x + w / 2, y), QPointF(x - w / 2, y + w), QPointF(x - w / 2 + 2, y),
                             QPointF(x - w / 2, y - w)});
}

// The corners are fractions of a square of `size` at `at`: the peak first, then clockwise round
// the eaves and walls.
QPolygonF MockupRenderer::Builder::house(QPointF at, qreal size)
{
    const qreal s = size;
    const qreal x = at.x();
    const qreal y = at.y();
    return QPolygonF({QPointF(x + s * 0.5, y + s * 0.12), QPointF(x + s * 0.9, y + s * 0.5), QPointF(x + s * 0.78, y + s * 0.5),
                      QPointF(x + s * 0.78, y + s * 0.88), QPointF(x + s * 0.22, y + s * 0.88), QPointF(x + s * 0.22, y + s * 0.5),
                      QPointF(x + s * 0.1, y + s * 0.5)});
}

QFont MockupRenderer::Builder::fontOf(int px, int weight) const
{
    // `paint` builds its fonts the same way from the same base font. If the two differ, text
    // measured here no longer fits its rectangle there.
    QFont font = r.font;
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QSizeF MockupRenderer::Builder::textSize(const QString &text, int px, int weight) const
{
    const QFontMetricsF metrics(fontOf(px, weight));
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// Returns an index because a later add may move the whole vector; a reference into `out` must not
// be used after one.
int MockupRenderer::Builder::add(MockupBox box)
{
    out.push_back(std::move(box));
    return int(out.size()) - 1;
}

// A piece takes its owner's id and type, but as text or shape it never accepts a tap, so the tap
// falls through to the entry or node beneath.
MockupBox MockupRenderer::Builder::piece(int owner, MockupBox::Kind kind) const
{
    MockupBox box;
    box.kind = kind;
    box.nodeId = out[std::size_t(owner)].nodeId;
    box.type = out[std::size_t(owner)].type;
    box.parent = owner;
    return box;
}

qreal MockupRenderer::Builder::text(int owner, const QString &value, qreal x, qreal y, int px, int weight, QColor color, qreal width,
                                    Qt::Alignment align)
{
    const QFont font = fontOf(px, weight);
    const QFontMetricsF metrics(font);
    const qreal natural = metrics.horizontalAdvance(value);
    // A negative width asks for the text's own width. Either way the text ends at `limit`: at x 80
    // with a limit of 100, a label 50 wide gets 20 and is cut. Past the limit the room is 0.
    const qreal room = std::min(width < 0 ? natural : width, std::max<qreal>(0, limit - x));
    MockupBox box = piece(owner, MockupBox::Kind::text);
    box.rect = QRectF(std::min(x, limit), y, room, metrics.height());
    // A long label is cut where its node ends, never drawn over its neighbours.
    box.text = natural > room + 0.5 ? metrics.elidedText(value, Qt::ElideRight, room) : value;
    if (metrics.horizontalAdvance(box.text) > room + 0.5)
        box.text.clear(); // not even the ellipsis fits
    box.pixelSize = px;
    box.weight = weight;
    box.color = color;
    box.align = align;
    add(std::move(box));
    // The line height is returned even when the text was cut or cleared, so callers advance by the
    // same amount.
    return metrics.height();
}

qreal MockupRenderer::Builder::wrapped(int owner, const QString &value, qreal x, qreal y, int px, int weight, QColor color, qreal width)
{
    const QFont font = fontOf(px, weight);
    const qreal room = std::min(width, std::max<qreal>(0, limit - x));
    // At word boundaries, and inside a word too long for the line.
    QTextLayout layout(value, font);
    QTextOption option;
    // `paint` draws wrapped boxes with this same wrap mode. Changing one without the other makes
    // the lines break elsewhere than the height was computed for.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the next line
        // is created.
        line.setLineWidth(room);
        height += line.height();
    }
    layout.endLayout();
    // Empty text still takes up one line.
    height = std::max(height, QFontMetricsF(font).height());
    MockupBox box = piece(owner, MockupBox::Kind::text);
    box.rect = QRectF(std::min(x, limit), y, room, height);
    box.text = value;
    box.pixelSize = px;
    box.weight = weight;
    box.color = color;
    box.align = Qt::AlignLeft | Qt::AlignTop;
    box.wrap = true;
    add(std::move(box));
    return height;
}

int MockupRenderer::Builder::shape(int owner, QRectF rect, QColor fill, QColor border, qreal radius, bool ellipse)
{
    MockupBox box = piece(owner, MockupBox::Kind::shape);
    box.rect = rect;
    box.fill = fill;
    box.border = border;
    // A fully transparent border also gets no width, so the fill is not pulled in by half a border
    // when painted.
    box.borderWidth = border.alpha() ? 1 : 0;
    box.radius = radius;
    box.ellipse = ellipse;
    return add(std::move(box));
}

void MockupRenderer::Builder::icon(int owner, const QString &name, bool outlined, QRectF rect, int px, QColor color)
{
    MockupBox box = piece(owner, MockupBox::Kind::shape);
    box.rect = rect;
    // The icon's name is stored as text; `paint` draws it in the icon font, whose ligatures turn
    // the name into a picture.
    box.text = name;
    box.face = outlined ? MockupBox::Face::outlined : MockupBox::Face::filled;
    box.pixelSize = px;
    box.color = color;
    box.align = Qt::AlignCenter;
    add(std::move(box));
}

void MockupRenderer::Builder::glyph(int owner, QPolygonF path, QColor color)
{
    MockupBox box = piece(owner, MockupBox::Kind::shape);
    // The path is drawn in absolute coordinates. The rectangle is still needed, because `paint`
    // uses it to skip what is not exposed.
    box.rect = path.boundingRect();
    box.path = std::move(path);
    box.color = color;
    add(std::move(box));
}

void MockupRenderer::Builder::shadow(int box, QColor colour, qreal blur, qreal offset)
{
    out[std::size_t(box)].shadow = colour;
    out[std::size_t(box)].shadowBlur = blur;
    out[std::size_t(box)].shadowOffset = offset;
}

// Adds an entry box that can carry its own link, and the label as its piece. A negative width fits
// the entry to the label and aligns it left; a given width centres the label. The text height is
// returned for callers that stack entries.
qreal MockupRenderer::Builder::_menuItem(int owner, const MockupNode &node, int i, const QString &label, qreal x, qreal y, int px, int weight,
                                         QColor linked, QColor plain, qreal width)
{
    const QString link = _linkAt(node, i);
    const QSizeF size = textSize(label, px, weight);
    MockupBox box;
    box.kind = MockupBox::Kind::entry;
    box.rect = QRectF(std::min(x, limit), y, std::min(width < 0 ? size.width() : width, std::max<qreal>(0, limit - x)), size.height());
    box.nodeId = node.id;
    box.type = node.type;
    box.parent = owner;
    // Edit mode and placing notes leave entries inert.
    if (!r.editing() && !r.onPlacePin)
        box.link = link;
    const int at = add(std::move(box));
    // The colour follows the node's own link, not the box's, so a linked entry keeps its look
    // while it is inert.
    text(at, label, x, y, px, weight, link.isEmpty() ? plain : linked, width, width < 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    return size.height();
}

QString MockupRenderer::Builder::_linkAt(const MockupNode &node, int index)
{
    const QStringList links = node.items("links");
    // `links` runs parallel to `items` and may be shorter; an entry beyond its end has no link.
    return index >= 0 && index < links.size() ? links[index] : QString();
}

namespace {

bool isKnownType(const QString &type)
{
    // `natural` sizes a type missing from this list as a warning box, so a newly drawn type has to
    // be added here as well.
    static const char *const known[] = {
        "page", "header", "appBar", "sidebar", "section", "row", "column", "card", "divider", "spacer", "navMenu", "tabs",
        "bottomTabs", "breadcrumbs", "pagination", "stepper", "textField", "passwordField", "searchField", "textArea", "select",
        "checkbox", "radioGroup", "segmented", "chips", "switchToggle", "slider", "datePicker", "timePicker", "fileUpload", "button",
        "iconButton", "buttonGroup", "fab", "table", "list", "listItem", "cardGrid", "statTile", "chart", "alert", "modal",
        "progress", "skeleton", "emptyState", "snackbar", "heading", "text", "image", "avatar", "badge", "accordion"};
    return std::any_of(std::begin(known), std::end(known), [&type](const char *name) { return type == QLatin1String(name); });
}

} // namespace

// Estimates the width a node wants where it is not stretched: in a row without shared widths, or
// in a sidebar. A type without a branch of its own, and a wide button, takes all that is
// available; the result never exceeds that.
qreal MockupRenderer::Builder::natural(const MockupNode &node, qreal available) const
{
    const QString &type = node.type;
    qreal width = available;
    // `each` is added after every child, the last one included: two children of 50 with a gap of
    // 12 give 124.
    const auto sum = [&](qreal each) {
        qreal total = 0;
        for (const MockupNode &child : node.children)
            total += natural(child, available) + each;
        return total;
    };
    const auto widest = [&](qreal padding) {
        qreal most = 0;
        for (const MockupNode &child : node.children)
            most = std::max(most, natural(child, available));
        return most + padding;
    };
    if (type == QStringLiteral("sidebar"))
        width = 200;
    else if (type == QStringLiteral("spacer") || type == QStringLiteral("divider"))
        width = 0;
    else if (type == QStringLiteral("button") && !node.flag("wide"))
        width = buttonWidth(node.text("label"), !node.text("icon").isEmpty(), node.text("variant", QStringLiteral("primary")));
    else if (type == QStringLiteral("iconButton"))
        width = 40;
    else if (type == QStringLiteral("fab"))
        width = 56;
    else if (type == QStringLiteral("avatar"))
        width = 36;
    else if (type == QStringLiteral("badge"))
        width = textSize(node.text("text"), 12, 400).width() + 16;
    else if (type == QStringLiteral("checkbox"))
        width = 28 + textSize(node.text("label"), 14, 400).width();
    else if (type == QStringLiteral("text"))
        width = textSize(node.text("text"), 14, 400).width();
    else if (type == QStringLiteral("heading"))
        width = textSize(node.text("text"), headingSize(node.text("level", QStringLiteral("h2"))), 600).width();
    else if (type == QStringLiteral("pagination"))
        width = std::clamp(node.number("pages", 5), 1, 9) * 36.0;
    else if (type == QStringLiteral("breadcrumbs") || type == QStringLiteral("navMenu") || type == QStringLiteral("tabs")) {
        // One estimate serves all three types: it measures at the active entry's heavier weight,
        // and 26 per item covers both the breadcrumb separator (26) and the space between menu
        // entries (20).
        width = 0;
        for (const QString &item : node.items("items"))
            width += textSize(item, 14, 600).width() + 26;
    } else if (type == QStringLiteral("row"))
        width = sum(MockupRenderer::_gap(node.text("gap", QStringLiteral("normal"))));
    else if (type == QStringLiteral("buttonGroup"))
        width = sum(8);
    else if (type == QStringLiteral("section") || type == QStringLiteral("column"))
        width = widest(0);
    else if (type == QStringLiteral("card"))
        width = widest(30);
    else if (!isKnownType(type))
        width = textSize(type == mockupcaps::warningType ? node.text("text") : warningText(type), 12, 400).width() + 22;
    return std::min(width, available);
}

qreal MockupRenderer::Builder::build(const MockupNode &node, qreal x, qreal y, qreal width, int parent)
{
    MockupBox box;
    box.nodeId = node.id;
    box.type = node.type;
    box.parent = parent;
    box.link = node.goTo;
    qreal inset = 0;
    // While editing, every node keeps room for a border, transparent unless selected. Selecting
    // one therefore moves its contents by 1 px, from an inset of 1 to 2.
    if (r.editing()) {
        const bool selected = !r.selectedId.isEmpty() && node.id == r.selectedId;
        inset = selected ? 2 : 1;
        box.border = selected ? selectionColour : QColor(Qt::transparent);
        box.borderWidth = inset;
        box.radius = 4;
    }
    // Added before the contents, so it is painted beneath them and hit after them. Its rectangle
    // is filled in below, once the height is known.
    const int at = add(std::move(box));
    const qreal outer = limit;
    // `limit` is the right edge that text may not cross. It can only shrink on the way down: a
    // node at x 10, 100 wide, inside a limit of 90 keeps 90. It is put back afterwards so that
    // siblings are not narrowed.
    limit = std::min(limit, x + width - inset);
    const qreal height = _body(node, at, x + inset, y + inset, std::max<qreal>(0, width - 2 * inset)) + 2 * inset;
    limit = outer;
    // Goes through the index, since laying out the contents may have moved the vector.
    out[std::size_t(at)].rect = QRectF(x, y, width, height);
    if (!r.editing() && !r.highlightId.isEmpty() && node.id == r.highlightId) {
        MockupBox frame = piece(at, MockupBox::Kind::shape);
        frame.rect = out[std::size_t(at)].rect;
        // `paint` knows the frame by this type and gives it the fading opacity. As it comes after
        // the contents, it is drawn over them.
        frame.type = QStringLiteral("_highlight");
        frame.border = highlightColour;
        frame.borderWidth = 2.5;
        frame.radius = 4;
        add(std::move(frame));
    }
    // Comes after the node's rectangle is set, because the bubble is placed by it.
    const QStringList notes = r.comments.value(node.id);
    if (!notes.isEmpty())
        _commentBubble(at, notes);
    return height;
}

void MockupRenderer::Builder::_commentBubble(int owner, const QStringList &notes)
{
    QStringList lines;
    for (const QString &note : notes)
        lines << (notes.size() > 1 ? QStringLiteral("• ") + note : note);
    const QFontMetricsF metrics(fontOf(12, 400));
    qreal textWidth = 0;
    for (const QString &text : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(text));
    const qreal boxWidth = std::min<qreal>(260, textWidth + 20);
    const QString joined = lines.join(QLatin1Char('\n'));
    const qreal textHeight = metrics.boundingRect(QRectF(0, 0, boxWidth - 20, 1e6), Qt::TextWordWrap | Qt::AlignLeft, joined).height();
    const qreal boxHeight = textHeight + 14;
    const QRectF node = out[std::size_t(owner)].rect;
    // Above the node, the tail's tip on its top edge.
    MockupBox box = piece(owner, MockupBox::Kind::bubble);
    // The last 7 px hold the tail. Text 15 high gives a body of 29 and a rectangle of 36, which
    // starts 36 above the node and ends on its top edge.
    box.rect = QRectF(node.left() + 4, node.top() - boxHeight - 7, boxWidth, boxHeight + 7);
    box.fill = bubbleFill;
    box.border = bubbleBorder;
    box.borderWidth = 1;
    box.radius = 8;
    box.opacity = 0.88;
    box.shadow = QColor::fromRgba(0x33000000);
    box.shadowBlur = 6;
    box.shadowOffset = 2;
    box.text = joined;
    box.color = bubbleText;
    box.pixelSize = 12;
    box.wrap = true;
    // Kept out of `out` until the tree is done; `layout` appends the bubbles at the end.
    bubbles.push_back(std::move(box));
}

// Stacks the children and returns the height used. `after` follows every child, the last too,
// while `between` goes only between two. With two children 20 high, `after` 8 and `between` 0 give
// 56; `after` 0 and `between` 12 give 52.
qreal MockupRenderer::Builder::_children(const MockupNode &node, int at, qreal x, qreal y, qreal width, qreal after, qreal between)
{
    qreal used = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (i > 0)
            used += between;
        used += build(node.children[i], x, y + used, width, at) + after;
    }
    return used;
}

qreal MockupRenderer::Builder::row(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const std::size_t count = node.children.size();
    if (!count)
        return 0;
    const qreal space = MockupRenderer::_gap(node.text("gap", QStringLiteral("normal")));
    const QString align = node.text("align", QStringLiteral("start"));
    const QStringList weights = node.items("weights");
    const qreal inner = std::max<qreal>(0, width - space * qreal(count - 1));
    // Any weights win over `align`: the children then fill the row, and the alignment below is not
    // applied.
    const bool shared = !weights.isEmpty() || align == QStringLiteral("start");
    std::vector<qreal> widths(count);
    if (shared) {
        std::vector<int> parts(count, 1);
        for (std::size_t i = 0; i < count && i < std::size_t(weights.size()); ++i) {
            bool ok = false;
            const int weight = weights[qsizetype(i)].trimmed().toInt(&ok, 10);
            // A weight that is missing or not a whole number counts as 1, and the lower bound of 1
            // keeps the total above zero. Weights "2" and "x" for three children in 400 px give
            // 200, 100 and 100.
            parts[i] = ok ? std::clamp(weight, 1, 12) : 1;
        }
        const int total = std::accumulate(parts.begin(), parts.end(), 0);
        for (std::size_t i = 0; i < count; ++i)
            widths[i] = inner * parts[i] / total;
    } else {
        for (std::size_t i = 0; i < count; ++i)
            widths[i] = natural(node.children[i], inner / qreal(count));
    }
    const qreal taken = std::accumulate(widths.begin(), widths.end(), 0.0) + space * qreal(count - 1);
    qreal start = x;
    qreal between = space;
    if (!shared) {
        if (align == QStringLiteral("center"))
            start = x + (width - taken) / 2;
        else if (align == QStringLiteral("end"))
            start = x + width - taken;
        else if (align == QStringLiteral("between") && count > 1)
            between = space + (width - taken) / qreal(count - 1);
    }
    qreal height = 0;
    qreal left = start;
    for (std::size_t i = 0; i < count; ++i) {
        // The children share one top edge, and the tallest sets the row's height.
        height = std::max(height, build(node.children[i], left, y, widths[i], at));
        left += widths[i] + between;
    }
    return height;
}

// Each group returns no value for a type it does not draw, which passes the node on to the next;
// the first height returned is the node's.
qreal MockupRenderer::Builder::_body(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    if (const std::optional<qreal> height = layoutTypes(node, at, x, y, width))
        return *height;
    if (const std::optional<qreal> height = inputTypes(node, at, x, y, width))
        return *height;
    if (const std::optional<qreal> height = contentTypes(node, at, x, y, width))
        return *height;
    // A type of a newer catalogue: the warning box, wrapped like any node.
    MockupBox &box = out[std::size_t(at)];
    box.fill = QColor::fromRgba(0xFFFFF4E5);
    box.border = warning;
    box.borderWidth = 1;
    box.radius = 6;
    const QString said = node.type == mockupcaps::warningType ? node.text("text") : warningText(node.type);
    // Nothing may be written through `box` from here on: `wrapped` adds to `out`, which may move
    // it.
    const qreal h = wrapped(at, said, x + 10, y + 10, 12, 400, QColor::fromRgba(0xFF8A4B00), std::max<qreal>(0, width - 20));
    return h + 20;
}

std::optional<qreal> MockupRenderer::Builder::layoutTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    if (const std::optional<qreal> height = _frameTypes(node, at, x, y, width))
        return height;
    if (const std::optional<qreal> height = _containerTypes(node, at, x, y, width))
        return height;
    return _navigationTypes(node, at, x, y, width);
}

// The page and the bars around it.
std::optional<qreal> MockupRenderer::Builder::_frameTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    if (type == QStringLiteral("page")) {
        const QString padding = node.text("padding", QStringLiteral("normal"));
        // An unknown padding name counts as normal. A page 360 wide then gives its children 328.
        const qreal pad = padding == QStringLiteral("none") ? 0 : padding == QStringLiteral("wide") ? 32 : 16;
        out[at].fill = r.isIOS() ? iosBackground : QColor(Qt::white);
        return _children(node, at, x + pad, y + pad, std::max<qreal>(0, width - 2 * pad), 12) + 2 * pad;
    }
    if (type == QStringLiteral("header")) {
        const QString title = node.text("title");
        const QString action = node.text("action");
        // The height comes from the font and not from the letters, so a sample string keeps the
        // row steady even when the title is empty.
        const qreal titleHeight = textSize(QStringLiteral("Ag"), 17, 600).height();
        const qreal entryHeight = textSize(QStringLiteral("Ag"), 14, 400).height();
        const qreal h = std::max<qreal>(titleHeight, action.isEmpty() ? 0 : 40);
        // The action keeps at most half the row; the title and the entries end before it.
        const qreal actionWidth = action.isEmpty() ? 0 : std::min(buttonWidth(action, false, QStringLiteral("primary")), std::max<qreal>(0, (width - 32) / 2));
        if (!action.isEmpty()) {
            // No handler and no enabled look: the toolkit's disabled filled button.
            button(at, action, false, QStringLiteral("primary"), false, x + width - 16 - actionWidth, y + 12, actionWidth);
        }
        const qreal saved = limit;
        // Narrowed only after the action is drawn, since the action lies beyond the new edge. In a
        // header 360 wide with an action of 100, the action starts at 244 and the text ends at
        // 228. The old limit is restored below.
        limit = std::min(limit, x + width - 16 - (action.isEmpty() ? 0 : actionWidth + 16));
        qreal left = x + 16;
        text(at, title, left, y + 12 + (h - titleHeight) / 2, 17, 600, ink);
        left += textSize(title, 17, 600).width() + 24;
        const QStringList items = node.items("items");
        for (int i = 0; i < items.size(); ++i) {
            _menuItem(at, node, i, items[i], left, y + 12 + (h - entryHeight) / 2, 14, 400, accent, muted);
            // Advances by the full text width, not the cut one. An entry that starts past the
            // limit gets no width and shows nothing.
            left += textSize(items[i], 14, 400).width() + 16;
        }
        limit = saved;
        shape(at, QRectF(x, y + h + 24 - 1, width, 1), line);
        return h + 24;
    }
    if (type == QStringLiteral("appBar")) {
        const bool back = node.flag("back");
        const bool action = !node.text("action").isEmpty();
        if (r.isIOS()) {
            out[at].fill = iosBar;
            qreal top = y + 12;
            // Measured with or without the back link, so the title stays at the same height in
            // both cases.
            const qreal rowHeight = textSize(QStringLiteral("Назад"), 17, 400).height();
            if (back) {
                glyph(at, chevron(QPointF(x + 12, top), 20, true), accent);
                text(at, QStringLiteral("Назад"), x + 36, top, 17, 400, accent);
            }
            if (action)
                for (int i = 0; i < 3; ++i)
                    shape(at, QRectF(x + width - 16 - 18 + i * 7, top + rowHeight / 2 - 2, 4, 4), accent, Qt::transparent, 0, true);
            top += rowHeight;
            top += text(at, node.text("title"), x + 16, top, 30, 700, ink);
            return top + 8 - y;
        }
        out[at].fill = accent;
        qreal left = x + 12;
        if (back) {
            icon(at, QStringLiteral("arrow_back"), false, QRectF(left, y + 17, 22, 22), 22, Qt::white);
            left += 22 + 16;
        }
        const qreal th = textSize(QStringLiteral("Ag"), 19, 500).height();
        // The title gives up 24 px to the menu icon: without a back arrow, a bar 360 wide leaves
        // it 336, or 312 with the icon.
        text(at, node.text("title"), left, y + (56 - th) / 2, 19, 500, Qt::white, std::max<qreal>(0, x + width - 12 - left - (action ? 24 : 0)));
        if (action)
            icon(at, QStringLiteral("more_vert"), false, QRectF(x + width - 12 - 24, y + 16, 24, 24), 24, Qt::white);
        return 56;
    }
    if (type == QStringLiteral("sidebar")) {
        qreal top = y + 12;
        const QString title = node.text("title");
        if (!title.isEmpty())
            top += text(at, title, x + 12, top, 14, 600, ink) + 12;
        const QStringList items = node.items("items");
        for (int i = 0; i < items.size(); ++i)
            top += _menuItem(at, node, i, items[i], x + 12, top + 6, 14, 400, accent, ink) + 12;
        // Its children keep their own widths, at the start, one under the other.
        for (const MockupNode &child : node.children)
            top += build(child, x + 12, top, natural(child, std::max<qreal>(0, width - 24)), at);
        // The edge line comes last because its height is known only after all the contents are
        // laid out.
        shape(at, QRectF(x + width - 1, y, 1, top + 12 - y), line);
        return top + 12 - y;
    }
    return std::nullopt;
}

// The containers and the space between nodes.
std::optional<qreal> MockupRenderer::Builder::_containerTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    if (type == QStringLiteral("section")) {
        qreal top = 0;
        const QString title = node.text("title");
        if (!title.isEmpty())
            top += text(at, title, x, y, 16, 600, ink) + 8;
        return top + _children(node, at, x, y + top, width, 8);
    }
    if (type == QStringLiteral("row"))
        return row(node, at, x, y, width);
    if (type == QStringLiteral("column"))
        return _children(node, at, x, y, width, 0, MockupRenderer::_gap(node.text("gap", QStringLiteral("normal"))));
    if (type == QStringLiteral("card")) {
        out[at].fill = Qt::white;
        out[at].border = line;
        out[at].borderWidth = 1;
        out[at].radius = r.isIOS() ? 12 : 8;
        shadow(at, QColor::fromRgba(0x11000000), 6, 2);
        qreal top = 14;
        const QString title = node.text("title");
        if (!title.isEmpty())
            top += text(at, title, x + 14, y + top, 14, 600, ink) + 10;
        // The children lose 14 px on each side. One child 40 high in a card without a title gives
        // 14 + 50 + 14 = 78, as 10 px follow each child.
        return top + _children(node, at, x + 14, y + top, std::max<qreal>(0, width - 28), 10) + 14;
    }
    if (type == QStringLiteral("divider")) {
        shape(at, QRectF(x, y, width, 1), line);
        return 1;
    }
    if (type == QStringLiteral("spacer"))
        return 2 * MockupRenderer::_gap(node.text("size", QStringLiteral("normal")));
    return std::nullopt;
}

// Menus, tabs, breadcrumbs, pages and steps.
std::optional<qreal> MockupRenderer::Builder::_navigationTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    if (type == QStringLiteral("navMenu") || type == QStringLiteral("tabs")) {
        const QStringList items = node.items("items");
        const int active = node.number("active", 0);
        qreal left = x;
        // Measured at the active entry's weight, so the line below does not move when another
        // entry becomes active.
        qreal h = textSize(QStringLiteral("Ag"), 14, 600).height();
        for (int i = 0; i < items.size(); ++i) {
            const bool on = i == active;
            // Both colours are the same here: a link does not change an entry's look, only being
            // active does.
            _menuItem(at, node, i, items[i], left, y, 14, on ? 600 : 400, on ? accent : muted, on ? accent : muted);
            left += textSize(items[i], 14, on ? 600 : 400).width() + 20;
        }
        shape(at, QRectF(x, y + h + 8, width, 1), line);
        return h + 9;
    }
    if (type == QStringLiteral("bottomTabs")) {
        out[at].fill = r.isIOS() ? iosBar : QColor(Qt::white);
        shape(at, QRectF(x, y, width, 1), line);
        const QStringList items = node.items("items");
        const int active = node.number("active", 0);
        const qreal labelHeight = textSize(QStringLiteral("Ag"), 11, 400).height();
        // The tabs share the width equally; the test avoids a division by zero when there are
        // none.
        const qreal each = items.isEmpty() ? 0 : width / qreal(items.size());
        for (int i = 0; i < items.size(); ++i) {
            const QColor colour = i == active ? accent : muted;
            const qreal left = x + each * i;
            // The icon's top left: half of its 22 px to the left of the tab's middle. This name
            // hides the method `icon`, hence `this->` below.
            const QPointF icon(left + each / 2 - 11, y + 9);
            if (!r.isIOS())
                this->icon(at, i == 0 ? QStringLiteral("home") : QStringLiteral("circle"), i != 0, QRectF(icon, QSizeF(22, 22)), 22, colour);
            else if (i == 0)
                glyph(at, house(icon, 22), colour);
            else
                shape(at, QRectF(icon + QPointF(3, 3), QSizeF(16, 16)), Qt::transparent, colour, 0, true);
            const QString link = _linkAt(node, i);
            MockupBox tab;
            tab.kind = MockupBox::Kind::entry;
            // Covers the icon and the label below the 1 px line, so the whole slot takes the tap.
            // It has no fill and hides nothing, though it comes after the icon.
            tab.rect = QRectF(left, y + 1, each, 8 + 22 + labelHeight + 8);
            tab.nodeId = node.id;
            tab.type = node.type;
            tab.parent = at;
            if (!r.editing() && !r.onPlacePin)
                tab.link = link;
            const int entryAt = add(tab);
            text(entryAt, items[i], left, y + 9 + 22, 11, 400, colour, each, Qt::AlignCenter);
        }
        return 1 + 8 + 22 + labelHeight + 8;
    }
    if (type == QStringLiteral("breadcrumbs")) {
        const QStringList items = node.items("items");
        qreal left = x;
        const qreal h = textSize(QStringLiteral("Ag"), 13, 400).height();
        for (int i = 0; i < items.size(); ++i) {
            if (i > 0) {
                icon(at, QStringLiteral("chevron_right"), false, QRectF(left + 6, y + (h - 14) / 2, 14, 14), 14, muted);
                // The separator takes 26: a 14 px icon with 6 on each side.
                left += 26;
            }
            _menuItem(at, node, i, items[i], left, y, 13, 400, accent, muted);
            left += textSize(items[i], 13, 400).width();
        }
        return h;
    }
    if (type == QStringLiteral("pagination")) {
        // Kept between 1 and 9 whatever the document says. Each page takes a slot of 36, a 30 px
        // square with 3 on each side; five pages in 360 px start at 90. The first page is drawn as
        // the current one.
        const int pages = std::clamp(node.number("pages", 5), 1, 9);
        qreal left = x + (width - pages * 36) / 2;
        for (int page = 1; page <= pages; ++page) {
            const int box = shape(at, QRectF(left + 3, y, 30, 30), page == 1 ? accent : QColor(Qt::transparent), line, 6);
            text(box, QString::number(page), left + 3, y, 13, 400, page == 1 ? QColor(Qt::white) : ink, 30, Qt::AlignCenter);
            // The label is the box just added. Its one-line height is stretched to the square's,
            // so that centring works vertically too; nothing may be added between the two lines.
            out.back().rect.setHeight(30);
            left += 36;
        }
        return 30;
    }
    if (type == QStringLiteral("stepper")) {
        const QStringList items = node.items("items");
        const int active = node.number("active", 0);
        qreal fixed = 0;
        for (const QString &item : items)
            fixed += 24 + 6 + textSize(item, 13, 400).width();
        // What the circles and labels leave over is shared among the connectors. Three steps of 80
        // in a width of 400 leave 160, so 80 per connector. With too little room it is 0 and the
        // steps stand side by side.
        const qreal free = items.size() > 1 ? std::max<qreal>(0, (width - fixed) / qreal(items.size() - 1)) : 0;
        qreal left = x;
        for (int i = 0; i < items.size(); ++i) {
            // The active step counts as done, as do those before it.
            const bool done = i <= active;
            const int circle = shape(at, QRectF(left, y, 24, 24), done ? accent : line, Qt::transparent, 0, true);
            text(circle, QString::number(i + 1), left, y, 11, 400, done ? QColor(Qt::white) : muted, 24, Qt::AlignCenter);
            out.back().rect.setHeight(24);
            left += 30;
            const qreal tw = textSize(items[i], 13, 400).width();
            text(at, items[i], left, y + (24 - textSize(items[i], 13, 400).height()) / 2, 13, 400, done ? ink : muted);
            left += tw;
            if (i + 1 < items.size()) {
                // The line keeps 8 px clear at each end, so a connector of 80 draws 64 and one of
                // 16 or less draws none.
                if (free > 16)
                    shape(at, QRectF(left + 8, y + 12, free - 16, 1), line);
                left += free;
            }
        }
        return 24;
    }
    return std::nullopt;
}

qreal MockupRenderer::_gap(const QString &name)
{
    if (name == QStringLiteral("none"))
        return 0;
    if (name == QStringLiteral("small"))
        return 6;
    if (name == QStringLiteral("large"))
        return 24;
    // "normal" ends here, and so does any unknown name.
    return 12;
}

QString MockupRenderer::warningText(const QString &type)
{
    // `natural` measures this same string for an unknown type, so the width and the drawn warning
    // agree.
    return QStringLiteral("Элемент «") + type + QStringLiteral("» эта версия приложения не рисует — обновитесь");
}

qreal MockupRenderer::highlightOpacity(int ms)
{
    const qreal value = std::clamp(qreal(ms) / highlightMs, 0.0, 1.0);
    // Full for the first four fifths of the run, then falling in a straight line: at nine tenths
    // it is 0.5. Times outside the run are clamped to its ends.
    return value < 0.8 ? 1.0 : std::max(0.0, 1.0 - (value - 0.8) / 0.2);
}

std::vector<MockupBox> MockupRenderer::layout(const MockupNode &root, qreal width) const
{
    std::vector<MockupBox> boxes;
    // The limit starts at the full width, so no label extends past the drawing's right edge.
    Builder builder{*this, boxes, {}, width};
    const std::optional<MockupNode> within = mockupcaps::capped(root);
    // The root has no parent, hence -1. Its box gets index 0, and the canvas reads the drawing's
    // height from there.
    builder.build(within ? *within : root, 0, 0, width, -1);
    // Bubbles paint over everything and take taps first.
    for (MockupBox &bubble : builder.bubbles)
        boxes.push_back(std::move(bubble));
    return boxes;
}

namespace {

// A rounded rectangle with only its top corners rounded.
QPainterPath roundedTop(QRectF rect, qreal radius)
{
    QPainterPath path;
    // Only the top corners are round, so the radius may use the whole height but just half of the
    // width.
    radius = std::min({radius, rect.width() / 2, rect.height()});
    path.moveTo(rect.bottomLeft());
    path.lineTo(rect.left(), rect.top() + radius);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(rect.right() - radius, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * radius, rect.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(rect.bottomRight());
    path.closeSubpath();
    return path;
}

} // namespace

void MockupRenderer::paintShadow(QPainter &painter, QRectF rect, qreal radius, QColor colour, qreal blur, qreal offset, bool ellipse)
{
    constexpr int layers = 4;
    QColor layer = colour;
    // Four faint shapes, each slightly wider than the last, stand in for a blur: where all overlap
    // the shadow is darkest. With a blur of 6 they extend 0.75, 1.5, 2.25 and 3 px.
    layer.setAlphaF(colour.alphaF() / layers);
    painter.setPen(Qt::NoPen);
    painter.setBrush(layer);
    const QRectF under = rect.translated(0, offset);
    for (int i = 1; i <= layers; ++i) {
        const qreal spread = blur / 2 * i / layers;
        const QRectF wider = under.adjusted(-spread, -spread, spread, spread);
        if (ellipse)
            painter.drawEllipse(wider);
        else
            painter.drawRoundedRect(wider, radius + spread, radius + spread);
    }
}

// Draws the boxes in list order. A path, a pie or an arc is the whole of its box; the others get
// fill and border first, then an icon or text. A null `exposed` paints everything.
void MockupRenderer::paint(QPainter &painter, const std::vector<MockupBox> &boxes, qreal highlight, QRectF exposed) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Fonts by size and weight, made once per paint.
    QHash<int, QFont> fonts;
    const auto fontOf = [&](int px, int weight) -> const QFont & {
        // Size 14 and weight 600 make 14600. Keys stay distinct as long as weights are below 1000.
        const int key = px * 1000 + weight;
        auto it = fonts.find(key);
        if (it == fonts.end()) {
            QFont made = font;
            made.setPixelSize(px);
            made.setWeight(QFont::Weight(weight));
            it = fonts.insert(key, made);
        }
        // The reference points into the hash and holds only until the next font is inserted, so it
        // must be used at once.
        return *it;
    };
    QTextOption wrapping(Qt::AlignLeft | Qt::AlignTop);
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const MockupBox &box : boxes) {
        // Wide enough for the shadow, which extends half the blur plus the offset: for blur 6 and
        // offset 2 it reaches 5 px, and 9 are allowed.
        const qreal reach = 1 + box.shadowBlur + box.shadowOffset;
        if (!exposed.isNull() && !exposed.intersects(box.rect.adjusted(-reach, -reach, reach, reach)))
            continue;
        // Set for every box, as the painter would otherwise keep the previous one's opacity.
        painter.setOpacity(box.type == QStringLiteral("_highlight") ? highlight : box.opacity);
        if (box.shadow.alpha() && box.shadowBlur > 0)
            paintShadow(painter, box.rect, box.radius, box.shadow, box.shadowBlur, box.shadowOffset, box.ellipse);
        if (!box.path.isEmpty()) {
            if (box.stroke) {
                painter.setPen(QPen(box.color, box.borderWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(box.path);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(box.color);
                painter.drawPolygon(box.path);
            }
            continue;
        }
        if (box.pie) {
            // QConicalGradient turns counter-clockwise; mirrored, it runs clockwise from 3 o'clock.
            painter.save();
            painter.translate(box.rect.center());
            painter.scale(1, -1);
            QConicalGradient sweep(QPointF(0, 0), 0);
            QColor faded = accent;
            faded.setAlphaF(0.5);
            sweep.setColorAt(0, accent);
            sweep.setColorAt(0.45, faded);
            // A second stop right after the first makes a hard edge: 45% of the circle, 162
            // degrees, fades from the accent to half of it, and the rest is plain.
            sweep.setColorAt(0.4501, placeholder);
            sweep.setColorAt(1, placeholder);
            painter.setPen(Qt::NoPen);
            painter.setBrush(sweep);
            painter.drawEllipse(QRectF(-box.rect.width() / 2, -box.rect.height() / 2, box.rect.width(), box.rect.height()));
            // Takes back the shift and the mirroring, which would otherwise apply to the boxes
            // that follow.
            painter.restore();
            continue;
        }
        if (box.arc > 0) {
            const qreal half = box.borderWidth / 2;
            painter.setPen(QPen(box.color, box.borderWidth, Qt::SolidLine, Qt::FlatCap));
            painter.setBrush(Qt::NoBrush);
            // Qt takes sixteenths of a degree and counts counter-clockwise. The arc starts at 12
            // o'clock and the minus turns it clockwise: 90 degrees become -1440. The rectangle is
            // pulled in by half the pen so the stroke stays inside the box.
            painter.drawArc(box.rect.adjusted(half, half, -half, -half), 90 * 16, -int(std::lround(box.arc * 16)));
            continue;
        }
        const QRectF inner = box.rect.adjusted(box.borderWidth / 2, box.borderWidth / 2, -box.borderWidth / 2, -box.borderWidth / 2);
        if (box.fill.alpha() || (box.borderWidth > 0 && box.border.alpha())) {
            painter.setBrush(box.fill.alpha() ? QBrush(box.fill) : QBrush(Qt::NoBrush));
            painter.setPen(box.borderWidth > 0 && box.border.alpha() ? QPen(box.border, box.borderWidth) : QPen(Qt::NoPen));
            if (box.kind == MockupBox::Kind::bubble) {
                // Leaves out the 7 px that `_commentBubble` added for the tail; the tail's tip
                // then touches the bottom of the box's rectangle.
                const QRectF body(box.rect.left(), box.rect.top(), box.rect.width(), box.rect.height() - 7);
                painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), box.radius, box.radius);
                const QPolygonF tail({QPointF(body.left() + 14, body.bottom()), QPointF(body.left() + 26, body.bottom()),
                                      QPointF(body.left() + 20, body.bottom() + 7)});
                painter.setPen(QPen(box.border, 0));
                painter.drawPolygon(tail);
            } else if (box.ellipse) {
                painter.drawEllipse(inner);
            } else if (box.roundTop) {
                painter.drawPath(roundedTop(inner, box.radius));
            } else if (box.radius > 0) {
                painter.drawRoundedRect(inner, box.radius, box.radius);
            } else {
                painter.drawRect(inner);
            }
        }
        if (box.face != MockupBox::Face::none) {
            const MockupIconFonts &faces = MockupIconFonts::get();
            QFont face(box.face == MockupBox::Face::outlined ? faces.outlined : faces.filled);
            face.setPixelSize(box.pixelSize);
            painter.setFont(face);
            painter.setPen(box.color);
            painter.drawText(box.rect, Qt::AlignCenter, box.text);
            // Stops here, or the icon's name would also be written out as a word by the text
            // branch below.
            continue;
        }
        if (!box.text.isEmpty()) {
            painter.setFont(fontOf(box.pixelSize, box.weight));
            painter.setPen(box.color);
            if (box.kind == MockupBox::Kind::bubble)
                painter.drawText(box.rect.adjusted(10, 7, -10, -14), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, box.text);
            else if (box.wrap)
                painter.drawText(box.rect, box.text, wrapping);
            else
                painter.drawText(box.rect, int(box.align), box.text);
        }
    }
    // The painter belongs to the caller: the canvas draws its corner images with it after this,
    // and they must not inherit the last box's opacity.
    painter.setOpacity(1);
}

// Entries need a link, and the builder leaves that empty while editing or placing notes, so the
// tap then reaches the node itself. In those two modes every node box accepts a tap; otherwise
// only one with a link does.
bool MockupRenderer::tappable(const MockupBox &box) const
{
    if (box.kind == MockupBox::Kind::entry)
        return !box.link.isEmpty();
    if (box.kind == MockupBox::Kind::bubble)
        return bool(onCommentTap);
    if (box.kind != MockupBox::Kind::node)
        return false;
    return editing() || bool(onPlacePin) || !box.link.isEmpty();
}

bool MockupRenderer::doubleTappable(const MockupBox &box) const
{
    // The page is left out, so a double tap on empty space does nothing.
    return box.kind == MockupBox::Kind::node && !editing() && !pinning() && onNodeDoubleTap && box.type != QStringLiteral("page");
}

namespace {

// The boxes under the point, topmost first.
template<typename Accept>
int topmost(const std::vector<MockupBox> &boxes, QPointF at, const Accept &accept)
{
    for (int i = int(boxes.size()) - 1; i >= 0; --i) {
        const MockupBox &box = boxes[std::size_t(i)];
        if (box.rect.contains(at) && accept(box))
            return i;
        // A bubble over the point takes it, handler or not: it lies outside its node's target.
        if (box.kind == MockupBox::Kind::bubble && box.rect.contains(at))
            return -2;
    }
    return -1;
}

} // namespace

int MockupRenderer::tapTarget(const std::vector<MockupBox> &boxes, QPointF at) const
{
    // The search gives -2 when a bubble stopped it and -1 when it found nothing; callers see -1
    // for both.
    return std::max(-1, topmost(boxes, at, [this](const MockupBox &box) { return tappable(box); }));
}

int MockupRenderer::doubleTapTarget(const std::vector<MockupBox> &boxes, QPointF at) const
{
    return std::max(-1, topmost(boxes, at, [this](const MockupBox &box) { return doubleTappable(box); }));
}

bool MockupRenderer::tap(const std::vector<MockupBox> &boxes, QPointF at) const
{
    const int target = tapTarget(boxes, at);
    if (target < 0)
        return false;
    const MockupBox &box = boxes[std::size_t(target)];
    Telemetry::tap(box.kind == MockupBox::Kind::bubble  ? QStringLiteral("prototype-view.pin")
                   : box.kind == MockupBox::Kind::entry ? QStringLiteral("prototype-view.link")
                                                        : QStringLiteral("prototype-view.node"));
    // The order decides which handler gets the tap when several are set: selecting while editing
    // comes before placing a note, and that before following a link. A bubble needs no test here,
    // as `tappable` accepts it only when its handler is set.
    if (box.kind == MockupBox::Kind::bubble)
        onCommentTap(box.nodeId);
    else if (box.kind == MockupBox::Kind::entry && onNavigate)
        onNavigate(box.link);
    else if (editing())
        onSelect(box.nodeId);
    else if (onPlacePin)
        onPlacePin(box.nodeId);
    else if (onNavigate)
        onNavigate(box.link);
    return true;
}

bool MockupRenderer::doubleTap(const std::vector<MockupBox> &boxes, QPointF at) const
{
    const int target = doubleTapTarget(boxes, at);
    if (target < 0)
        return false;
    // The handler needs no test: `doubleTappable` accepts a box only when it is set.
    onNodeDoubleTap(boxes[std::size_t(target)].nodeId);
    return true;
}

bool MockupRenderer::handAt(const std::vector<MockupBox> &boxes, QPointF at) const
{
    if (tapTarget(boxes, at) >= 0)
        return true;
    // A bubble shows the hand even when it has no handler and `tapTarget` finds nothing under the
    // point.
    for (const MockupBox &box : boxes)
        if (box.kind == MockupBox::Kind::bubble && box.rect.contains(at))
            return true;
    return false;
}

const MockupIconFonts &MockupIconFonts::get()
{
    // Loaded once, on the first call, and kept for the rest of the run. Font registration needs
    // the application object, so the first call must come after it is created.
    static const MockupIconFonts fonts = [] {
        // Resources are in memory: no file is read here.
        const auto load = [](const QString &resource) {
            QResource data(resource);
            const int id = QFontDatabase::addApplicationFontFromData(data.uncompressedData());
            // Registration returns -1 on failure. The family name is then empty, and icons are
            // drawn with whatever default font Qt picks.
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            return families.isEmpty() ? QString() : families.first();
        };
        return MockupIconFonts{load(QStringLiteral(":/icons/material-icons.ttf")), load(QStringLiteral(":/icons/material-icons-outlined.ttf"))};
    }();
    return fonts;
}

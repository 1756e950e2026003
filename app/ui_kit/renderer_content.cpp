// The data, feedback and content types of the prototype drawings. Data are never real: grey bars and
// fixed shapes show the layout, not the content.

#include "ui_kit/renderer_builder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// A node's own box as its frame: the border takes a pixel of layout on every side.
void frameBox(MockupBox &box, QColor border, qreal radius, QColor fill = Qt::transparent)
{
    box.border = border;
    box.borderWidth = 1;
    box.radius = radius;
    box.fill = fill;
}

// An alert's or a badge's colour: they name their red kind differently.
QColor kindColour(const QString &kind, const QString &red, QColor otherwise)
{
    // The caller brings its own word for red and its own fallback: an alert passes "error" and the
    // accent, a badge "danger" and the muted colour. A badge of kind "error" therefore comes out
    // muted.
    if (kind == QStringLiteral("success"))
        return MockupRenderer::success;
    if (kind == QStringLiteral("warning"))
        return MockupRenderer::warning;
    return kind == red ? MockupRenderer::danger : otherwise;
}

} // namespace

// Only h1 and h3 are tested, so h2, an empty level and an unknown one share the size 21.
int MockupRenderer::Builder::headingSize(const QString &level)
{
    return level == QStringLiteral("h1") ? 28 : level == QStringLiteral("h3") ? 17 : 21;
}

// Adds the drawing of one chart under the box at index `at`, laid out in `body`. Pie and line
// return early; any other kind, a misspelt one included, falls through to the bars.
void MockupRenderer::Builder::_chartBody(int at, const QString &kind, QRectF body)
{
    if (kind == QStringLiteral("pie")) {
        const qreal size = std::min<qreal>(90, std::min(body.width(), body.height()));
        MockupBox disc = piece(at, MockupBox::Kind::shape);
        disc.rect = QRectF(body.center().x() - size / 2, body.center().y() - size / 2, size, size);
        disc.pie = true;
        add(std::move(disc));
        return;
    }
    if (kind == QStringLiteral("line")) {
        // Shares of the body's height measured from its top, so the last point, 0.1, is the
        // highest. Six points make five gaps, hence the division by 5 below: the first point lies
        // on the left edge and the last on the right.
        static constexpr std::array<qreal, 6> f{0.6, 0.3, 0.5, 0.2, 0.4, 0.1};
        QPolygonF points;
        for (std::size_t i = 0; i < f.size(); ++i)
            points << QPointF(body.left() + qreal(i) * body.width() / 5, body.top() + f[i] * body.height());
        MockupBox polyline = piece(at, MockupBox::Kind::shape);
        polyline.rect = body;
        polyline.path = points;
        polyline.stroke = true;
        polyline.borderWidth = 2;
        polyline.color = QColor::fromRgba(0xFF3F51B5);
        add(std::move(polyline));
        return;
    }
    static constexpr std::array<qreal, 6> b{0.4, 0.7, 0.5, 0.9, 0.6, 0.8};
    // Equal space around each bar: half of it at either end.
    const qreal around = std::max<qreal>(0, body.width() - 6 * 22) / 6;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // A body 252 wide leaves 120 beside the six bars of 22, so `around` is 20: the first bar
        // starts at 10, the second at 52 and the last ends at 242. In a body under 132 wide the
        // spacing is zero.
        const qreal left = body.left() + around * (qreal(i) + 0.5) + 22 * qreal(i);
        const qreal h = b[i] * body.height();
        const int bar = shape(at, QRectF(left, body.bottom() - h, 22, h), withAlpha(accent, 0.75), Qt::transparent, 3);
        // shape gives back the index of the box it added to `out`; looks it has no argument for,
        // such as rounding the top corners alone, are set on that box afterwards.
        out[std::size_t(bar)].roundTop = true;
    }
}

// Offers the node to three groups in turn and returns the first height given. A group adds boxes
// only once it has matched the type, so a failed try leaves nothing behind in `out`. No type name
// occurs in two groups, so their order does not change the result. A nullopt from the last one
// tells the caller that no content type matched.
std::optional<qreal> MockupRenderer::Builder::contentTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    if (const std::optional<qreal> height = _collectionTypes(node, at, x, y, width))
        return height;
    if (const std::optional<qreal> height = _feedbackTypes(node, at, x, y, width))
        return height;
    return _displayTypes(node, at, x, y, width);
}

// Tables, lists and grids of cards.
std::optional<qreal> MockupRenderer::Builder::_collectionTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    // Inside a frame's border.
    const qreal ix = x + 1;
    const qreal iw = std::max<qreal>(0, width - 2);

    if (type == QStringLiteral("table")) {
        frameBox(out[std::size_t(at)], line, 6);
        const QStringList columns = node.items("columns");
        const int rows = std::clamp(node.number("rows", 5), 0, 12);
        // Equal columns inside 12 px of padding at either side: a table 326 wide has an `iw` of
        // 324 and, with three columns, cells of 100. Without columns the division is skipped.
        const qreal cell = columns.isEmpty() ? 0 : (iw - 24) / qreal(columns.size());
        const qreal headerHeight = (columns.isEmpty() ? 0 : lineHeight(13, 600)) + 20;
        const int header = shape(at, QRectF(ix, y + 1, iw, headerHeight), QColor::fromRgba(0xFFF6F6F9), Qt::transparent, 5);
        out[std::size_t(header)].roundTop = true;
        for (int c = 0; c < columns.size(); ++c)
            text(header, columns[c], ix + 12 + cell * c, y + 11, 13, 600, ink, cell);
        qreal top = y + 1 + headerHeight;
        // A 10 px bar with 10 px above and below it; the divider adds one more, so a row takes 31
        // px. Without columns there is no bar and a row takes 21.
        const qreal rowHeight = (columns.isEmpty() ? 0 : 10) + 20;
        for (int row = 0; row < rows; ++row) {
            shape(at, QRectF(ix, top, iw, 1), line);
            for (int c = 0; c < columns.size(); ++c)
                shape(at, QRectF(ix + 12 + cell * c, top + 11, std::max<qreal>(0, cell - 12), 10), placeholder, Qt::transparent, 3);
            top += 1 + rowHeight;
        }
        return top + 1 - y;
    }
    if (type == QStringLiteral("list")) {
        frameBox(out[std::size_t(at)], line, r.isIOS() ? 10 : 6, r.isIOS() ? QColor(Qt::white) : QColor(Qt::transparent));
        qreal top = y + 1;
        bool first = true;
        // Puts a line before each row but the first. Children and grey rows share `first`, so a
        // line also parts the last child from the first grey row.
        const auto divider = [&] {
            if (!first) {
                shape(at, QRectF(ix, top, iw, 1), line);
                top += 1;
            }
            first = false;
        };
        for (const MockupNode &child : node.children) {
            divider();
            // A child narrower than the list sits in its middle.
            const qreal w = natural(child, iw);
            top += build(child, ix + (iw - w) / 2, top, w, at);
        }
        const int rows = std::clamp(node.number("rows", 0), 0, 10);
        for (int row = 0; row < rows; ++row) {
            divider();
            shape(at, QRectF(ix + 14, top + 17, std::min<qreal>(160, std::max<qreal>(0, iw - 28)), 10), placeholder, Qt::transparent, 3);
            top += 44;
        }
        return top + 1 - y;
    }
    if (type == QStringLiteral("listItem")) {
        const QString subtitle = node.text("subtitle");
        const qreal textHeight = lineHeight(14) + (subtitle.isEmpty() ? 0 : lineHeight(12));
        const bool chevron = node.flag("chevron", true);
        // The tallest of the text block, the 20 px icon and the 16 px chevron sets the inner
        // height, and each is centred in it. An absent part counts as zero.
        const qreal h = std::max<qreal>({textHeight, node.text("icon").isEmpty() ? 0.0 : 20.0, chevron ? 16.0 : 0.0});
        qreal left = x + 14;
        // The icon's name only decides whether an icon is drawn; the picture is the same circle
        // for every name.
        if (!node.text("icon").isEmpty()) {
            icon(at, QStringLiteral("circle"), true, QRectF(left, y + 10 + (h - 20) / 2, 20, 20), 20, muted);
            left += 30;
        }
        // In an item 300 wide with an icon and a chevron, the text runs from 44 to 270, so the
        // title and subtitle have 226 px.
        const qreal right = x + width - 14 - (chevron ? 16 : 0);
        qreal top = y + 10 + (h - textHeight) / 2;
        top += text(at, node.text("title"), left, top, 14, 400, ink, std::max<qreal>(0, right - left));
        if (!subtitle.isEmpty())
            text(at, subtitle, left, top, 12, 400, muted, std::max<qreal>(0, right - left));
        if (chevron) {
            const QPointF corner(x + width - 14 - 16, y + 10 + (h - 16) / 2);
            if (r.isIOS())
                glyph(at, Builder::chevron(corner, 16, false), muted);
            else
                icon(at, QStringLiteral("chevron_right"), false, QRectF(corner, QSizeF(16, 16)), 16, muted);
        }
        return h + 20;
    }
    if (type == QStringLiteral("cardGrid")) {
        // The lower bound of 1 keeps the divisions by `columns` below from meeting a zero or
        // negative count.
        const int columns = std::clamp(node.number("columns", 3), 1, 6);
        const int items = std::clamp(node.number("items", 6), 1, 24);
        const QString title = node.text("title", QStringLiteral("Название"));
        const qreal w = std::max<qreal>(0, (width - 10 * (columns - 1)) / columns);
        const qreal h = w / 1.1;
        const qreal titleHeight = lineHeight(12) + 16;
        for (int i = 0; i < items; ++i) {
            // Integer remainder and quotient fill the grid row by row: with three columns, card 4
            // falls in column 1 of row 1, all counted from zero.
            const QRectF card(x + (w + 10) * (i % columns), y + (h + 10) * (i / columns), w, h);
            const int cardAt = shape(at, card, Qt::transparent, line, 8);
            const QRectF picture(card.left() + 1, card.top() + 1, std::max<qreal>(0, w - 2), std::max<qreal>(0, h - 2 - titleHeight));
            const int pictureAt = shape(cardAt, picture, imageFill, Qt::transparent, 7);
            out[std::size_t(pictureAt)].roundTop = true;
            icon(pictureAt, QStringLiteral("image"), true, QRectF(picture.center() - QPointF(12, 12), QSizeF(24, 24)), 24, muted);
            text(cardAt, title, card.left() + 9, picture.bottom() + 8, 12, 400, ink, std::max<qreal>(0, w - 18));
        }
        // Rounded up, so a part-filled last row counts: 7 cards in 3 columns give (7 + 2) / 3 = 3
        // rows. There is one gap fewer than there are rows.
        const int rows = (items + columns - 1) / columns;
        return rows * h + (rows - 1) * 10;
    }
    return std::nullopt;
}

// Alerts, dialogs, progress and the empty and waiting states.
std::optional<qreal> MockupRenderer::Builder::_feedbackTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    if (type == QStringLiteral("alert")) {
        const QString kind = node.text("kind", QStringLiteral("info"));
        const QColor colour = kindColour(kind, QStringLiteral("error"), accent);
        frameBox(out[std::size_t(at)], withAlpha(colour, 0.4), 8, withAlpha(colour, 0.08));
        icon(at, QStringLiteral("info"), true, QRectF(x + 13, y + 13, 18, 18), 18, colour);
        // The text starts 26 px after the icon's left edge, 18 for the icon and 8 for the gap. A
        // line shorter than 18 px is lowered so that the first one sits level with the icon's
        // middle; a taller one is not raised.
        const qreal h = wrapped(at, node.text("text"), x + 13 + 26, y + 13 + std::max<qreal>(0, (18 - lineHeight(14)) / 2), 14, 400, ink,
                                std::max<qreal>(0, width - 26 - 26));
        return 26 + std::max<qreal>(18, h);
    }
    if (type == QStringLiteral("modal")) {
        const bool mobile = r.isMobile();
        frameBox(out[std::size_t(at)], line, mobile ? 16 : 10, Qt::white);
        shadow(at, QColor::fromRgba(0x22000000), 16);
        qreal top = y + 17;
        // On mobile a short centred bar comes above the title and pushes the content down by 16
        // px, 4 for the bar and 12 for the gap.
        if (mobile) {
            shape(at, QRectF(x + (width - 36) / 2, top, 36, 4), line, Qt::transparent, 2);
            top += 4 + 12;
        }
        top += text(at, node.text("title"), x + 17, top, 16, 600, ink, std::max<qreal>(0, width - 34)) + 10;
        top += _children(node, at, x + 17, top, std::max<qreal>(0, width - 34), 8);
        return top + 17 - y;
    }
    if (type == QStringLiteral("progress")) {
        // Held to a percentage, so the arc cannot pass a full turn nor the bar its track: 40 gives
        // an arc of 144, and 100 gives 360.
        const int value = std::clamp(node.number("value", 40), 0, 100);
        if (node.text("kind", QStringLiteral("bar")) == QStringLiteral("circle")) {
            MockupBox circle = piece(at, MockupBox::Kind::shape);
            circle.rect = QRectF(x + (width - 44) / 2, y, 44, 44);
            circle.arc = value * 3.6;
            circle.borderWidth = 4;
            circle.color = accent;
            add(std::move(circle));
            return 44;
        }
        shape(at, QRectF(x, y, width, 6), placeholder);
        shape(at, QRectF(x, y, width * value / 100, 6), accent);
        return 6;
    }
    if (type == QStringLiteral("skeleton")) {
        const int lines = std::clamp(node.number("lines", 3), 1, 10);
        // Bars of 12 px every 20 px, with every second one shortened to 220 at most. The height
        // returned includes the 8 px gap after the last bar.
        for (int i = 0; i < lines; ++i)
            shape(at, QRectF(x, y + 20 * i, i % 2 == 0 ? width : std::min<qreal>(220, width), 12), placeholder, Qt::transparent, 4);
        return 20 * lines;
    }
    if (type == QStringLiteral("emptyState")) {
        qreal top = y + 32;
        icon(at, QStringLiteral("inbox"), false, QRectF(x + (width - 40) / 2, top, 40, 40), 40, muted);
        top += 40 + 8;
        top += text(at, node.text("title"), x, top, 14, 600, ink, width, Qt::AlignCenter);
        const QString hint = node.text("hint");
        if (!hint.isEmpty())
            top += text(at, hint, x, top, 13, 400, muted, width, Qt::AlignCenter);
        const QString action = node.text("action");
        if (!action.isEmpty()) {
            top += 12;
            // The button keeps its natural width unless the node is narrower, and is centred here
            // because `button` takes a left edge.
            const qreal w = std::min(width, buttonWidth(action, false, QStringLiteral("primary")));
            top += button(at, action, false, QStringLiteral("primary"), true, x + (width - w) / 2, top, w).height();
        }
        return top + 32 - y;
    }
    if (type == QStringLiteral("snackbar")) {
        out[std::size_t(at)].fill = QColor::fromRgba(0xFF303040);
        out[std::size_t(at)].radius = 6;
        return wrapped(at, node.text("text"), x + 16, y + 12, 14, 400, Qt::white, std::max<qreal>(0, width - 32)) + 24;
    }
    return std::nullopt;
}

// Figures, texts, pictures and marks.
std::optional<qreal> MockupRenderer::Builder::_displayTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    // Inside a frame's border.
    const qreal ix = x + 1;
    const qreal iw = std::max<qreal>(0, width - 2);

    if (type == QStringLiteral("statTile")) {
        frameBox(out[std::size_t(at)], line, 8);
        qreal top = y + 15;
        top += text(at, node.text("label"), x + 15, top, 12, 400, muted, std::max<qreal>(0, width - 30)) + 4;
        top += text(at, node.text("value"), x + 15, top, 24, 600, ink, std::max<qreal>(0, width - 30));
        const QString hint = node.text("hint");
        if (!hint.isEmpty())
            top += text(at, hint, x + 15, top, 11, 400, muted, std::max<qreal>(0, width - 30));
        return top + 15 - y;
    }
    if (type == QStringLiteral("chart")) {
        frameBox(out[std::size_t(at)], line, 8);
        qreal top = y + 13;
        const QString title = node.text("title");
        if (!title.isEmpty())
            top += text(at, title, x + 13, top, 13, 600, ink, std::max<qreal>(0, width - 26));
        // A chart is always 160 high, so the body gets what the title leaves: with a title line of
        // 16 px, `top` is y + 29 and the body is 118 high. The lower bound of zero keeps the
        // height from turning negative.
        _chartBody(at, node.text("kind", QStringLiteral("bars")), QRectF(x + 13, top, std::max<qreal>(0, width - 26), std::max<qreal>(0, y + 160 - 13 - top)));
        return 160;
    }
    if (type == QStringLiteral("heading")) {
        return wrapped(at, node.text("text"), x, y, headingSize(node.text("level", QStringLiteral("h2"))), 600, ink, width);
    }
    if (type == QStringLiteral("text"))
        return wrapped(at, node.text("text"), x, y, 14, 400, node.flag("muted") ? muted : ink, width);
    if (type == QStringLiteral("image")) {
        const QString ratio = node.text("ratio", QStringLiteral("wide"));
        // Width over height, with an unknown ratio taken as wide. A width of 320 gives a height of
        // 180 when wide, 320 when square and about 427 when tall.
        const qreal aspect = ratio == QStringLiteral("square") ? 1.0 : ratio == QStringLiteral("tall") ? 0.75 : 16.0 / 9.0;
        const QRectF picture(x, y, width, width / aspect);
        const int pictureAt = shape(at, picture, imageFill, line, 6);
        icon(pictureAt, QStringLiteral("image"), true, QRectF(picture.center() - QPointF(16, 16), QSizeF(32, 32)), 32, muted);
        qreal top = picture.bottom();
        const QString caption = node.text("caption");
        // The 4 px gap is written twice because the caption is placed below it and the returned
        // height has to include it.
        if (!caption.isEmpty())
            top += 4 + text(at, caption, x, top + 4, 12, 400, muted, width);
        return top - y;
    }
    if (type == QStringLiteral("avatar")) {
        const int circle = shape(at, QRectF(x, y, 36, 36), withAlpha(accent, 0.15), Qt::transparent, 0, true);
        text(circle, node.text("label", QStringLiteral("АБ")), x, y + (36 - lineHeight(13)) / 2, 13, 400, accent, std::min<qreal>(36, width),
             Qt::AlignCenter);
        return 36;
    }
    if (type == QStringLiteral("badge")) {
        const QString kind = node.text("kind", QStringLiteral("neutral"));
        const QColor colour = kindColour(kind, QStringLiteral("danger"), muted);
        const QString label = node.text("text");
        const qreal w = std::min(width, textSize(label, 12, 400).width() + 16);
        const qreal h = lineHeight(12) + 6;
        const int pill = shape(at, QRectF(x, y, w, h), withAlpha(colour, 0.12), Qt::transparent, 10);
        text(pill, label, x + 8, y + 3, 12, 400, colour, std::max<qreal>(0, w - 16));
        return h;
    }
    // An accordion is drawn open: its children are built under the title without a look at any
    // property for its state.
    if (type == QStringLiteral("accordion")) {
        frameBox(out[std::size_t(at)], line, 6);
        const qreal h = std::max<qreal>(18, lineHeight(14));
        text(at, node.text("title"), ix + 12, y + 13 + (h - lineHeight(14)) / 2, 14, 400, ink, std::max<qreal>(0, iw - 24 - 18));
        icon(at, QStringLiteral("expand_more"), false, QRectF(ix + iw - 12 - 18, y + 13 + (h - 18) / 2, 18, 18), 18, muted);
        qreal top = y + 1 + 12 + h + 12;
        // Each child brings 12 px after it, and the last one's serve as the bottom padding.
        // Without children the box is the title's height plus 26.
        for (const MockupNode &child : node.children)
            top += build(child, ix + 12, top, std::max<qreal>(0, iw - 24), at) + 12;
        return top + 1 - y;
    }
    return std::nullopt;
}

// The input and button types of the prototype drawings: still pictures of a filled-in form.

#include "ui_kit/renderer_builder.h"

#include <algorithm>

namespace {

// The toolkit's colours for a control without a handler: the text colour at low strength.
QColor inkAt(qreal strength)
{
    QColor colour = MockupRenderer::ink;
    colour.setAlphaF(float(strength));
    return colour;
}

const QColor iosGreen = QColor::fromRgba(0xFF34C759);
const QColor iosBlue = QColor::fromRgba(0xFF007AFF);
const QColor iosTrack = QColor::fromRgba(0xFFE9E9EA);
const QColor segmentTrack = QColor::fromRgba(0xFFE9E9EB);

} // namespace

// Returns the height used, the 4 px gap included, or zero when there is no label, so a caller adds
// the result to `y` without asking whether a label exists.
qreal MockupRenderer::Builder::fieldLabel(int at, const MockupNode &node, qreal x, qreal y, bool required)
{
    const QString label = node.text("label");
    if (label.isEmpty())
        return 0;
    return text(at, required ? label + QStringLiteral(" *") : label, x, y, 13, 400, muted) + 4;
}

// The paddings and the 22 px for the plus, 16 of icon and 6 of gap, must match those in `button`,
// or the label would no longer fit the width computed here. A label of 50 with a plus needs 50 +
// 22 + 48 = 120, or 96 as a "text" button.
qreal MockupRenderer::Builder::buttonWidth(const QString &label, bool plus, const QString &variant) const
{
    const qreal padding = variant == QStringLiteral("text") ? 12 : 24;
    return textSize(label, 14, 500).width() + (plus ? 22 : 0) + 2 * padding;
}

// Gives fill, content and edge, in that order. "danger" changes only the seed and keeps the filled
// look, while "secondary" and "text" take the accent. An unknown variant is drawn as a filled
// accent button.
MockupRenderer::Builder::ButtonLook MockupRenderer::Builder::_enabledLook(const QString &variant)
{
    const QColor seed = variant == QStringLiteral("danger") ? danger : accent;
    if (variant == QStringLiteral("secondary")) {
        QColor edge = seed;
        edge.setAlphaF(0.6f);
        return {Qt::transparent, seed, edge};
    }
    if (variant == QStringLiteral("text"))
        return {Qt::transparent, seed, Qt::transparent};
    return {seed, Qt::white, Qt::transparent};
}

QSizeF MockupRenderer::Builder::button(int at, const QString &label, bool plus, const QString &variant, bool enabled, qreal x, qreal y,
                                       qreal width)
{
    const bool outlined = variant == QStringLiteral("secondary");
    const bool flat = variant == QStringLiteral("text");
    // A negative width asks for the natural one. Either is then cut to the room between `x` and
    // `limit`: with x at 250 and the limit at 300, a button of 120 becomes 50, and the returned
    // size says so.
    const qreal w = std::min(width < 0 ? buttonWidth(label, plus, variant) : width, std::max<qreal>(0, limit - x));
    ButtonLook look = _enabledLook(variant);
    if (!enabled) // the toolkit's disabled colours
        look = {outlined || flat ? QColor(Qt::transparent) : inkAt(0.12), inkAt(0.38), outlined ? inkAt(0.12) : QColor(Qt::transparent)};
    const QColor content = look.content;
    const int shapeAt = shape(at, QRectF(x, y, w, 40), look.fill, look.edge, 20);
    const qreal padding = flat ? 12 : 24;
    const qreal labelWidth = textSize(label, 14, 500).width();
    const qreal contentWidth = std::min(w - 2 * padding, labelWidth + (plus ? 22 : 0));
    // Icon and label are centred as one group: a filled button of 160 with a label of 50 and a
    // plus has 72 px of content, which starts at 44.
    qreal left = x + (w - std::max<qreal>(0, contentWidth)) / 2;
    if (plus) {
        icon(shapeAt, QStringLiteral("add"), false, QRectF(left, y + 12, 16, 16), 16, content);
        left += 22;
    }
    const qreal h = lineHeight(14, 500);
    // `limit` is narrowed for the label alone, so that it ends at the right padding, and put back
    // at once. Left narrowed, it would also cut the buttons drawn afterwards.
    const qreal saved = limit;
    limit = std::min(limit, x + w - padding);
    text(shapeAt, label, std::max(left, x + padding), y + (40 - h) / 2, 14, 500, content, std::max<qreal>(0, x + w - padding - std::max(left, x + padding)),
         Qt::AlignCenter);
    limit = saved;
    return {w, 40};
}

// Works like contentTypes: a group either draws the node and returns its height, or returns
// nullopt before adding a box. The first height ends the search; nullopt at the end means that the
// node is of no input type.
std::optional<qreal> MockupRenderer::Builder::inputTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    if (const std::optional<qreal> height = _fieldTypes(node, at, x, y, width))
        return height;
    if (const std::optional<qreal> height = _choiceTypes(node, at, x, y, width))
        return height;
    if (const std::optional<qreal> height = _switchTypes(node, at, x, y, width))
        return height;
    return _buttonTypes(node, at, x, y, width);
}

// The text fields and pickers, each a box under its label.
std::optional<qreal> MockupRenderer::Builder::_fieldTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    const bool ios = r.isIOS();
    const QColor fieldFill = ios ? QColor(Qt::white) : QColor(Qt::transparent);
    // A one-line field 40 px high at `top`: its text from `textLeft`, an icon at its right edge.
    const auto field = [&](qreal top, qreal radius, const QString &shown, QColor colour, qreal textLeft, const QString &trailing, int trailingPx) {
        shape(at, QRectF(x, top, width, 40), fieldFill, line, radius);
        // A trailing icon takes its own width and 8 px of gap from the text. In a field 200 wide
        // with an 18 px icon, the text ends at 162.
        const qreal right = x + width - 12 - (trailing.isEmpty() ? 0 : trailingPx + 8);
        const qreal h = lineHeight(14);
        text(at, shown, textLeft, top + (40 - h) / 2, 14, 400, colour, std::max<qreal>(0, right - textLeft));
        if (!trailing.isEmpty())
            icon(at, trailing, false, QRectF(x + width - 12 - trailingPx, top + (40 - trailingPx) / 2, trailingPx, trailingPx), trailingPx, muted);
        // Counted from `y`, not from `top`, so the label above the field is part of the height.
        return top + 40 - y;
    };

    if (type == QStringLiteral("textField") || type == QStringLiteral("passwordField") || type == QStringLiteral("searchField")) {
        const qreal top = y + fieldLabel(at, node, x, y, node.flag("required"));
        const QString value = node.text("value");
        // A password field shows the same eight dots for any value, so neither the value nor its
        // length is drawn. Other fields prefer the value to the placeholder. The colour follows
        // the value alone, so a password field without one has muted dots.
        const QString shown = type == QStringLiteral("passwordField") ? QStringLiteral("••••••••") : value.isEmpty() ? node.text("placeholder") : value;
        const bool search = type == QStringLiteral("searchField");
        const qreal height = field(top, ios ? 10 : 6, shown, value.isEmpty() ? muted : ink, x + 12 + (search ? 18 + 8 : 0), QString(), 0);
        if (search)
            icon(at, QStringLiteral("search"), false, QRectF(x + 12, top + 11, 18, 18), 18, muted);
        return height;
    }
    if (type == QStringLiteral("textArea")) {
        const qreal top = y + fieldLabel(at, node, x, y);
        // A negative count of lines draws an empty box.
        const qreal height = std::max(0, node.number("lines", 3) * 24 + 16);
        // A line counts 24 px and the padding 16, so the default of three lines gives 88. The box
        // stays empty: only its label is written.
        shape(at, QRectF(x, top, width, height), fieldFill, line, 6);
        return top + height - y;
    }
    if (type == QStringLiteral("select")) {
        const qreal top = y + fieldLabel(at, node, x, y);
        const QStringList items = node.items("items");
        QString shown = node.text("value");
        // An empty value falls back to the first item, and to the prompt only when there are no
        // items. All three are drawn in the same ink colour.
        if (shown.isEmpty())
            shown = items.isEmpty() ? QStringLiteral("Выберите") : items.first();
        return field(top, 6, shown, ink, x + 12, QStringLiteral("expand_more"), 18);
    }
    if (type == QStringLiteral("datePicker") || type == QStringLiteral("timePicker")) {
        const bool date = type == QStringLiteral("datePicker");
        // On iOS the picker has a fixed height of 120 and does not read the node's value. Its
        // label goes inside the box, so fieldLabel is not called.
        if (ios) {
            // A wheel picture: the label over three fixed lines, the middle one large.
            shape(at, QRectF(x, y, width, 120), Qt::white, line, 12);
            const QStringList lines = date ? QStringList{QStringLiteral("12 марта 2026"), QStringLiteral("13 марта 2026"), QStringLiteral("14 марта 2026")}
                                           : QStringList{QStringLiteral("09 : 30"), QStringLiteral("10 : 00"), QStringLiteral("10 : 30")};
            // The sum of the heights used below: the label with its gap, two small lines and one
            // large. A change to a font size or to the number of lines belongs here too, or the
            // block is no longer centred.
            const qreal total = lineHeight(13) + 4 + 2 * lineHeight(14) + lineHeight(17);
            qreal top = y + (120 - total) / 2;
            top += text(at, node.text("label"), x, top, 13, 400, muted, width, Qt::AlignCenter) + 4;
            for (int i = 0; i < lines.size(); ++i)
                top += i == 1 ? text(at, lines[i], x, top, 17, 400, ink, width, Qt::AlignCenter)
                              : text(at, lines[i], x, top, 14, 400, muted, width, Qt::AlignCenter);
            return 120;
        }
        const qreal top = y + fieldLabel(at, node, x, y);
        const QString value = node.text("value");
        const QString shown = value.isEmpty() ? (date ? QStringLiteral("дд.мм.гггг") : QStringLiteral("чч:мм")) : value;
        return field(top, 6, shown, value.isEmpty() ? muted : ink, x + 12, date ? QStringLiteral("calendar_today") : QStringLiteral("schedule"), 16);
    }
    if (type == QStringLiteral("fileUpload")) {
        const QString label = node.text("label");
        const qreal h = std::max<qreal>(18, lineHeight(14));
        shape(at, QRectF(x, y, width, h + 32), Qt::transparent, line, 8);
        const qreal content = std::min(width - 32, 26 + textSize(label, 14, 400).width());
        const qreal left = x + (width - std::max<qreal>(0, content)) / 2;
        icon(at, QStringLiteral("upload_file"), false, QRectF(left, y + 16 + (h - 18) / 2, 18, 18), 18, muted);
        // The label is drawn without a width, so `limit` carries its right bound for this one call
        // and is then restored.
        const qreal saved = limit;
        limit = std::min(limit, x + width - 16);
        text(at, label, left + 26, y + 16 + (h - lineHeight(14)) / 2, 14, 400, muted);
        limit = saved;
        return h + 32;
    }
    return std::nullopt;
}

// Check boxes, radio buttons, segments and chips.
std::optional<qreal> MockupRenderer::Builder::_choiceTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    if (type == QStringLiteral("checkbox")) {
        const bool checked = node.flag("checked");
        icon(at, checked ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"), false, QRectF(x, y, 20, 20), 20,
             checked ? accent : muted);
        // The offset sets the first line level with the middle of the 20 px box, and further lines
        // run below it. The returned height counts the same offset: with lines of 16 px, a label
        // of two starts 2 px down and gives 34.
        const qreal h = wrapped(at, node.text("label"), x + 28, y + (20 - lineHeight(14)) / 2, 14, 400, ink, std::max<qreal>(0, width - 28));
        return std::max<qreal>(20, h + (20 - lineHeight(14)) / 2);
    }
    if (type == QStringLiteral("radioGroup")) {
        qreal top = y;
        const QString label = node.text("label");
        if (!label.isEmpty())
            top += text(at, label, x, top, 13, 400, muted);
        const QStringList items = node.items("items");
        // A missing index marks the first item; one outside the list marks none.
        const int active = node.number("active", 0);
        const qreal h = lineHeight(14);
        for (int i = 0; i < items.size(); ++i) {
            top += 6;
            const bool on = i == active;
            icon(at, on ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), false, QRectF(x, top, 20, 20), 20,
                 on ? accent : muted);
            text(at, items[i], x + 28, top + (20 - h) / 2, 14, 400, ink);
            top += std::max<qreal>(20, h);
        }
        return top - y;
    }
    if (type == QStringLiteral("segmented")) {
        const QStringList items = node.items("items");
        const int active = node.number("active", 0);
        const qreal h = lineHeight(13);
        const qreal segmentHeight = h + 12;
        shape(at, QRectF(x, y, width, segmentHeight + 4), segmentTrack, Qt::transparent, 9);
        // A width of 304 with three items gives 100 for each, starting 2 px in. An empty list
        // skips the division and leaves the bare track.
        const qreal each = items.isEmpty() ? 0 : (width - 4) / qreal(items.size());
        for (int i = 0; i < items.size(); ++i) {
            const QRectF segment(x + 2 + each * i, y + 2, each, segmentHeight);
            const int segmentAt = shape(at, segment, i == active ? QColor(Qt::white) : QColor(Qt::transparent), Qt::transparent, 7);
            if (i == active)
                shadow(segmentAt, QColor::fromRgba(0x22000000), 3);
            text(segmentAt, items[i], segment.left() + 4, segment.top() + 6, 13, 400, ink, std::max<qreal>(0, each - 8), Qt::AlignCenter);
        }
        return segmentHeight + 4;
    }
    if (type == QStringLiteral("chips")) {
        const QStringList items = node.items("items");
        const int active = node.number("active", 0);
        const qreal chipHeight = lineHeight(13) + 12;
        QColor activeFill = accent;
        activeFill.setAlphaF(0.12f);
        qreal left = x;
        qreal top = y;
        for (int i = 0; i < items.size(); ++i) {
            const qreal w = std::min(width, textSize(items[i], 13, 400).width() + 24);
            // `left > x` keeps the first chip of a row in place, so no empty row is made before a
            // chip that fills the width. With 200 px and chips of 90, two start at 0 and 98; the
            // third would end at 286 and moves to the next row.
            if (left > x && left + w > x + width) {
                left = x;
                top += chipHeight + 8;
            }
            const bool on = i == active;
            const int chip = shape(at, QRectF(left, top, w, chipHeight), on ? activeFill : QColor(Qt::transparent), on ? accent : line, 8);
            text(chip, items[i], left + 12, top + 6, 13, 400, ink, std::max<qreal>(0, w - 24));
            left += w + 8;
        }
        // `top` is the last row's top edge, so one chip's height completes the sum, with no gap
        // after it.
        return items.isEmpty() ? 0 : top + chipHeight - y;
    }
    return std::nullopt;
}

// The switch and the slider.
std::optional<qreal> MockupRenderer::Builder::_switchTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    const bool ios = r.isIOS();

    if (type == QStringLiteral("switchToggle")) {
        const bool on = node.flag("value", true);
        const QSizeF track = ios ? QSizeF(51, 31) : QSizeF(52, 32);
        const qreal h = std::max(track.height(), lineHeight(14));
        text(at, node.text("label"), x, y + (h - lineHeight(14)) / 2, 14, 400, ink, std::max<qreal>(0, width - track.width() - 8));
        const QRectF bar(x + width - track.width(), y + (h - track.height()) / 2, track.width(), track.height());
        if (ios) {
            // The iOS switch without a handler: its colours at half strength.
            const int trackAt = shape(at, bar, on ? iosGreen : iosTrack, Qt::transparent, bar.height() / 2);
            out[std::size_t(trackAt)].opacity = 0.5;
            // The thumb is the 31 px track less 2 px above and below. It starts at 2 when off and
            // at 51 - 2 - 27 = 22 when on.
            const qreal knob = 27;
            const QRectF thumb(on ? bar.right() - 2 - knob : bar.left() + 2, bar.top() + 2, knob, knob);
            const int thumbAt = shape(at, thumb, Qt::white, Qt::transparent, 0, true);
            out[std::size_t(thumbAt)].opacity = 0.5;
            shadow(thumbAt, QColor::fromRgba(0x26000000), 4, 2);
        } else if (on) {
            shape(at, bar, inkAt(0.12), Qt::transparent, bar.height() / 2);
            shape(at, QRectF(bar.right() - 4 - 24, bar.top() + 4, 24, 24), Qt::white, Qt::transparent, 0, true);
        } else {
            const int trackAt = shape(at, bar, QColor(0xE7, 0xE0, 0xEC, 0x1F), inkAt(0.12), bar.height() / 2);
            out[std::size_t(trackAt)].borderWidth = 2;
            shape(at, QRectF(bar.left() + 8, bar.top() + 8, 16, 16), inkAt(0.38), Qt::transparent, 0, true);
        }
        return h;
    }
    if (type == QStringLiteral("slider")) {
        qreal top = y;
        const QString label = node.text("label");
        if (!label.isEmpty())
            top += text(at, label, x, top, 13, 400, muted);
        // Clamped first, then divided by a floating 100.0; with an integer 100, each value below
        // 100 would give a share of zero.
        const qreal share = std::clamp(node.number("value", 50), 0, 100) / 100.0;
        const qreal knob = ios ? 28 : 20;
        // The track runs between the thumb's centres at either end, so the thumb never leaves the box.
        const qreal start = x + knob / 2;
        const qreal length = std::max<qreal>(0, width - knob);
        // With a width of 220 and a thumb of 20, the track is 200 long and starts at 10, so 50
        // puts the centre at 110. The ends, 0 and 100, put it at 10 and 210.
        const qreal centre = start + share * length;
        // The middle of a 28 px band, the height of the larger iOS thumb; the 20 px thumb keeps
        // the same band.
        const qreal middle = top + 14;
        const qreal thickness = ios ? 2 : 4;
        const QColor done = ios ? iosBlue : inkAt(0.38);
        const QColor rest = ios ? QColor::fromRgba(0xFFD1D1D6) : inkAt(0.12);
        shape(at, QRectF(start, middle - thickness / 2, length, thickness), rest, Qt::transparent, thickness / 2);
        shape(at, QRectF(start, middle - thickness / 2, centre - start, thickness), done, Qt::transparent, thickness / 2);
        const int thumb = shape(at, QRectF(centre - knob / 2, middle - knob / 2, knob, knob), ios ? QColor(Qt::white) : inkAt(0.38),
                                Qt::transparent, 0, true);
        if (ios)
            shadow(thumb, QColor::fromRgba(0x26000000), 4, 2);
        return top + 28 - y;
    }
    return std::nullopt;
}

// The buttons.
std::optional<qreal> MockupRenderer::Builder::_buttonTypes(const MockupNode &node, int at, qreal x, qreal y, qreal width)
{
    const QString &type = node.type;
    if (type == QStringLiteral("button")) {
        const QString variant = node.text("variant", QStringLiteral("primary"));
        const bool wide = node.flag("wide");
        // The icon's name only turns the plus on and is not used otherwise. Without "wide", the -1
        // lets `button` choose the natural width.
        return button(at, node.text("label"), !node.text("icon").isEmpty(), variant, true, x, y, wide ? width : -1).height();
    }
    if (type == QStringLiteral("iconButton")) {
        icon(at, QStringLiteral("more_horiz"), false, QRectF(x + 8, y + 8, 24, 24), 24, muted);
        return 40;
    }
    if (type == QStringLiteral("buttonGroup")) {
        const QString align = node.text("align", QStringLiteral("end"));
        std::vector<qreal> widths;
        qreal taken = 0;
        for (const MockupNode &child : node.children) {
            // The first pass only measures: each child is offered what its predecessors left, less
            // a gap of 8. The widths are kept because the alignment needs their sum before the
            // first child is placed.
            widths.push_back(natural(child, std::max<qreal>(0, width - taken - 8)));
            taken += 8 + widths.back();
        }
        // `taken` holds a gap for each child, the first included. Children of 80 and 100 in a
        // width of 300 take 196, so "end" starts at 104; the first child then stands at 112 and
        // the second at 200, flush with the right edge. An unknown alignment counts as "end".
        qreal left = align == QStringLiteral("start") ? x : align == QStringLiteral("center") ? x + (width - taken) / 2 : x + width - taken;
        left = std::max(left, x);
        qreal height = 0;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            // A child that found no room left stands, empty, at the group's end.
            left = std::min(left + 8, x + width - widths[i]);
            // The children share one top edge and the tallest sets the group's height; a group
            // without children returns zero.
            height = std::max(height, build(node.children[i], left, y, widths[i], at));
            left += widths[i];
        }
        return height;
    }
    if (type == QStringLiteral("fab")) {
        // The disc is held to the right edge of the node, and the icon is added under the disc's
        // box, not the node's.
        const QRectF circle(x + width - 56, y, 56, 56);
        const int disc = shape(at, circle, accent, Qt::transparent, 0, true);
        shadow(disc, QColor::fromRgba(0x33000000), 8);
        icon(disc, QStringLiteral("add"), false, QRectF(circle.center() - QPointF(12, 12), QSizeF(24, 24)), 24, Qt::white);
        return 56;
    }
    return std::nullopt;
}

/*
 * Shows the component palette: a search field above groups of rows, where a tap on a row adds its
 * component and a drag carries the component's type as mime data. Typing only passes the query to
 * the state's palette filter; the list itself follows the change signals of the state and the
 * catalogue. Each signal leads to _update, which compares a key of what is listed with the last
 * one and calls _rebuild only when they differ. The free functions paint the glyphs and the drag
 * card at double density.
 */
#include "ui/prototypes/mockup_editor_palette.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/prototypes/mockup_editor_state.h"
#include "ui/prototypes/mockup_editor_state_tree.h"
#include "ui_kit/renderer.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// The icon's name is drawn as plain text: the Material fonts replace it with the picture through
// ligatures. The colour is baked into the pixmap, so a caller that keeps the result has to ask for
// it again after a theme change.
QPixmap mockupGlyph(const CatalogIcon &icon, const QColor &colour, int pixels)
{
    // For 18 pixels the bitmap is 36 by 36 with a ratio of 2. The ratio is set before the painter
    // opens, so the drawing below still counts in 18 logical pixels.
    QPixmap picture(QSize(pixels, pixels) * 2);
    picture.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels, so it is cleared before drawing.
    picture.fill(Qt::transparent);
    const MockupIconFonts &fonts = MockupIconFonts::get();
    QFont face(icon.outlined ? fonts.outlined : fonts.filled);
    face.setPixelSize(pixels);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(face);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, pixels, pixels), Qt::AlignCenter, icon.name);
    return picture;
}

QPixmap mockupDragCard(const QString &title, const QWidget *from)
{
    const TrelkTokens tokens = TrelkTokens::of(from->palette());
    const QFontMetrics metrics(from->font());
    // The 24 is the 12 pixels of padding on each side of the text. A title 300 pixels wide gives a
    // card of 220, which leaves 196 for the elided text.
    const QSize size(std::min(220, metrics.horizontalAdvance(title) + 24), metrics.height() + 14);
    QPixmap card(size * 2);
    card.setDevicePixelRatio(2);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the border inside the card: a pen one pixel wide is centred on
    // the path and covers 0 to 1 at the left edge.
    shape.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 8, 8);
    painter.fillPath(shape, tokens.raised());
    painter.setPen(tokens.border());
    painter.drawPath(shape);
    painter.setPen(tokens.mainText());
    painter.setFont(from->font());
    painter.drawText(QRect(QPoint(), size).adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(title, Qt::ElideRight, size.width() - 24));
    return card;
}

// The row holds its own copy of the component, so painting, dragging and adding don't depend on
// the list it was built from.
MockupPaletteItem::MockupPaletteItem(CatalogComponent component, MockupEditorState *state, QWidget *parent)
    : QWidget(parent), _component(std::move(component)), _state(state)
{
    setObjectName(QStringLiteral("_paletteItem"));
    setCursor(Qt::PointingHandCursor);
    QString tip = _component.title;
    if (!_component.hint.isEmpty())
        tip += QLatin1Char('\n') + _component.hint;
    setPlainToolTip(this, tip);
    setAttribute(Qt::WA_Hover);
}

// A font 17 pixels high gives a row of 29; one of 14 would give 26 and is raised to 28. The
// minimum hint shares this height, so only the width can shrink.
QSize MockupPaletteItem::sizeHint() const { return {200, std::max(28, fontMetrics().height() + 12)}; }
QSize MockupPaletteItem::minimumSizeHint() const { return {80, sizeHint().height()}; }

void MockupPaletteItem::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_hover) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
        painter.fillPath(shape, tokens.fill());
    }
    // In a row 200 wide the area runs from 10 to 191. The glyph takes 10 to 27 and the title
    // starts at 36; a container's folder takes 178 to 191 and cuts the title off at 171.
    QRect area = rect().adjusted(10, 0, -8, 0);
    painter.drawPixmap(QRect(area.left(), area.center().y() - 9, 18, 18), mockupGlyph(UiCatalog::iconFor(_component.type), tokens.accent(), 18));
    area.setLeft(area.left() + 26);
    if (_component.container) {
        painter.drawPixmap(QRect(area.right() - 13, area.center().y() - 7, 14, 14), trelkPixmap(TrelkIcon::Folder, 14, tokens.muted()));
        area.setRight(area.right() - 20);
    }
    painter.setPen(tokens.mainText());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(_component.title, Qt::ElideRight, area.width()));
}

void MockupPaletteItem::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void MockupPaletteItem::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

// A left press only arms the row. What follows decides its meaning: enough movement makes it a
// drag, a release inside the row makes it a tap.
void MockupPaletteItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    _pressAt = event->position().toPoint();
}

void MockupPaletteItem::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the sum of both axes: with a threshold of 10, a move by 4 and 5 still waits,
    // and one by 6 and 4 starts the drag.
    if (!_pressed || (event->position().toPoint() - _pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Disarmed before the drag runs, so that a release arriving later isn't taken for a tap as
    // well.
    _pressed = false;
    auto *data = new QMimeData;
    // Only the type travels; the state's drop handler looks the component up in the catalogue
    // again by it.
    data->setData(MockupEditorTreeModel::componentMime, _component.type.toUtf8());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QPixmap card = mockupDragCard(_component.title, this);
    drag->setPixmap(card);
    // The card's bitmap is twice its shown size, so the middle is taken from the logical height;
    // half of the raw height would be the bottom edge.
    drag->setHotSpot(QPoint(12, int(card.deviceIndependentSize().height()) / 2));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void MockupPaletteItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the row cancels the tap, and after a drag has started the press is no
    // longer pending.
    const bool tapped = _pressed && rect().contains(event->position().toPoint());
    _pressed = false;
    if (!tapped)
        return;
    Telemetry::tap(QStringLiteral("prototype-editor.add"), _component.type);
    _state->elements().add(_component);
}

MockupEditorPalette::MockupEditorPalette(MockupEditorState *state, QWidget *parent)
    : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("_palette"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("_search"));
    _search->setPlaceholderText(QStringLiteral("Поиск элемента"));
    _search->setClearButtonEnabled(true);
    _searchIcon = _search->addAction(trelkIcon(TrelkIcon::Search, TrelkTokens::of(palette()).muted(), 16), QLineEdit::LeadingPosition);
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(8, 0, 8, 0);
    searchRow->addWidget(_search);
    layout->addLayout(searchRow);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget(scroll);
    _rows = new QVBoxLayout(_content);
    _rows->setContentsMargins(0, 0, 0, 8);
    _rows->setSpacing(0);
    scroll->setWidget(_content);
    layout->addWidget(scroll, 1);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) { _state->palette().setSearch(text); });
    connect(state, &Notifier::changed, this, &MockupEditorPalette::_update);
    // The key doesn't cover the catalogue's content, so it is emptied to force a rebuild. A
    // computed key holds at least two line breaks and never equals the empty one, which also makes
    // the first _update below build the list.
    connect(&state->catalog(), &UiCatalog::changed, this, [this] {
        _shownKey.clear();
        _update();
    });
    _update();
}

void MockupEditorPalette::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The search icon has its colour baked in and must be made again, while the rows read the
    // palette each time they paint.
    if (event->type() == QEvent::PaletteChange)
        _searchIcon->setIcon(trelkIcon(TrelkIcon::Search, TrelkTokens::of(palette()).muted(), 16));
}

// Built again only when what it lists changed: the platform, the query, an opened group.
void MockupEditorPalette::_update()
{
    QStringList open = _state->palette().openGroups().values();
    // Sorted so that the same open groups give the same key in whatever order they are returned.
    open.sort();
    // Platform "web", query " Btn " and open groups a and b give "web\nbtn\na,b", so added spaces
    // or another letter case rebuild nothing.
    const QString key = _state->platform() + QLatin1Char('\n') + _state->palette().search().trimmed().toLower() + QLatin1Char('\n') + open.join(QLatin1Char(','));
    if (key == _shownKey)
        return;
    _shownKey = key;
    _rebuild();
}

void MockupEditorPalette::_rebuild()
{
    // takeAt hands over the layout item but not its widget, so both are deleted; the closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<MockupPaletteFilter::PaletteGroup> groups = _state->palette().groups();
    const bool searching = !_state->palette().search().trimmed().isEmpty();
    if (searching && groups.isEmpty()) {
        auto *none = plainLabel(QStringLiteral("Ничего не нашлось"), 13, _content);
        none->setContentsMargins(12, 8, 12, 0);
        setStyleRole(none, "role", QStringLiteral("muted"));
        _rows->addWidget(none);
    }
    for (const MockupPaletteFilter::PaletteGroup &group : groups) {
        // While searching, the matches are listed without headers, and a group counts as open
        // whatever its stored state.
        bool open = true;
        if (!searching) {
            open = _state->palette().openGroups().contains(group.group.key);
            auto *header = new QToolButton(_content);
            header->setObjectName(QStringLiteral("paletteGroup-") + group.group.key);
            header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            header->setAutoRaise(true);
            header->setText(group.group.title + QStringLiteral(" · ") + QString::number(group.components.size()));
            header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            header->setFont(sizedFont(font(), 13, QFont::DemiBold));
            const QString groupKey = group.group.key;
            // The handler may keep the open flag it was built with, because the open groups are
            // part of the key and a toggle builds new headers.
            connect(header, &QToolButton::clicked, this, [this, groupKey, open] { _state->palette().setGroupOpen(groupKey, !open); });
            _rows->addWidget(header);
        }
        if (!open)
            continue;
        for (const CatalogComponent &component : group.components)
            _rows->addWidget(new MockupPaletteItem(component, _state, _content));
    }
    // Takes up the spare height, so a short list stays at the top.
    _rows->addStretch(1);
}

/*
 * Shows a component's prototype versions as a column of painted tiles and passes the user's
 * choices on to the tab's state. Data flows one way: `refresh()` reads the state and its service,
 * fills the fixed widgets and hands the versions to the model, from whose roles the delegate
 * paints. Input flows back through the list, which turns a mouse release into a signal with a
 * version id; the panel looks the id up where it needs the whole version and starts the work as a
 * detached task. Widgets hold no truth of their own, so a change in the state shows only after
 * another `refresh()`.
 */
#include "ui/prototypes/mockup_versions_panel.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/prototypes/mockup_service.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/prototypes/mockup_build_card.h"
#include "ui/prototypes/mockup_screen_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QTransform>
#include <QVBoxLayout>

namespace prototypes {

namespace {

// The delegate and `MockupVersionsList::buttonRect()` share these sizes; the text width, the
// painted button and its clickable area agree only while both use them.
constexpr int tilePad = 10;
constexpr int tileGap = 6;
constexpr int iconSize = 20;
constexpr int buttonSize = 28;

QFont titleFont(const QFont &base)
{
    QFont font = sizedFont(base, 13);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Up to two lines of the text at the width, the second cut with an ellipsis when more would follow.
QStringList twoLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // `start` ends up at the beginning of the last line laid out, which is where the cut below
        // has to begin.
        start = line.textStart();
        lines << text.mid(start, line.textLength()).trimmed();
    }
    // This third line is never kept; asking for it only tells whether text remains after two, and
    // it has to be asked before the layout is ended.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    // The second line is elided from its start to the end of the whole text. Eliding just the part
    // that had fitted would find nothing too wide and add no ellipsis.
    if (more && !lines.isEmpty())
        lines.last() = QFontMetrics(font).elidedText(text.mid(start), Qt::ElideRight, width);
    return lines;
}

// The grey is adjusted to the fill it lies on, so a caller has to pass the tile's real colour,
// selected or not.
QColor detailsColour(const TrelkTokens &tokens, const QColor &under) { return tokens.legible(QColor(0x62, 0x6A, 0x75), under); }

// Gives both the fill of a tile and the background that text and icon colours are fitted to, so
// the two can't drift apart.
QColor tileColour(const TrelkTokens &tokens, bool selected)
{
    if (selected)
        return tokens.isDark ? QColor(0x1B, 0x2C, 0x4A) : QColor(0xE3, 0xEC, 0xF9);
    return tokens.surface();
}

// Measures and paints a tile. `sizeHint()` and `paint()` have to use the same fonts, texts and
// `textWidth()`: if one wraps differently, lines run out of the card or leave a hole in it. The
// button's place and look come from the list, which also handles the clicks.
class TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(MockupVersionsList *list) : QStyledItemDelegate(list), _list(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The rectangle may have no width yet when a size is asked for; the viewport's width then
        // stands in, so that the wrapping is still realistic.
        const int width = textWidth(option.rect.width() > 0 ? option.rect.width() : _list->viewport()->width());
        const QFont title = titleFont(option.font);
        const QFont details = sizedFont(option.font, 11);
        const int lines1 = int(twoLines(index.data(MockupVersionsModel::TitleRole).toString(), title, width).size());
        const int lines2 = int(twoLines(index.data(MockupVersionsModel::DetailsRole).toString(), details, width).size());
        // For example, two title lines of 18 px and one details line of 15 px make 36 + 3 + 15 =
        // 54; the row is then 54 + 20 + 6 = 80 px high, of which the card takes 74. Short text
        // can't push the card below the button's height plus padding.
        const int height = lines1 * QFontMetrics(title).lineSpacing() + 3 + lines2 * QFontMetrics(details).lineSpacing();
        return {option.rect.width(), std::max(height, buttonSize) + 2 * tilePad + tileGap};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TrelkTokens tokens = TrelkTokens::of(_list->palette());
        const bool selected = index.data(MockupVersionsModel::SelectedRole).toBool();
        // The gap counted in the row's height is left unpainted at the bottom, which is what
        // separates neighbouring cards.
        const QRect card = option.rect.adjusted(0, 0, 0, -tileGap);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on pixel centres, so its straight edges
        // stay sharp under antialiasing.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter->fillPath(path, tileColour(tokens, selected));
        painter->setPen(tokens.border());
        painter->drawPath(path);

        const QString status = index.data(MockupVersionsModel::StatusRole).toString();
        const bool approved = status == QLatin1String("approved");
        // Just two statuses have an icon of their own; a draft, an archived version and an unknown
        // status share the article icon.
        const TrelkIcon icon = approved ? TrelkIcon::Verified : status == QLatin1String("shared") ? TrelkIcon::Eye : TrelkIcon::Article;
        const QColor iconColour = approved ? tokens.legible(QColor(0x2A, 0x9D, 0x67), tileColour(tokens, selected)) : tokens.muted();
        painter->drawPixmap(card.left() + tilePad, card.top() + tilePad, trelkPixmap(icon, iconSize, iconColour, _list->devicePixelRatioF()));

        const int width = textWidth(option.rect.width());
        const int left = card.left() + tilePad + iconSize + tilePad;
        int top = card.top() + tilePad;
        const QFont title = titleFont(option.font);
        painter->setFont(title);
        painter->setPen(tokens.mainText());
        for (const QString &line : twoLines(index.data(MockupVersionsModel::TitleRole).toString(), title, width)) {
            painter->drawText(QRect(left, top, width, QFontMetrics(title).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            top += QFontMetrics(title).lineSpacing();
        }
        top += 3;
        const QFont details = sizedFont(option.font, 11);
        painter->setFont(details);
        painter->setPen(detailsColour(tokens, tileColour(tokens, selected)));
        for (const QString &line : twoLines(index.data(MockupVersionsModel::DetailsRole).toString(), details, width)) {
            painter->drawText(QRect(left, top, width, QFontMetrics(details).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            top += QFontMetrics(details).lineSpacing();
        }

        // The rectangle is asked from the list instead of being worked out again, so the glyph
        // stands exactly where a release is treated as a button press.
        const QRect button = _list->buttonRect(index);
        if (_list->client()) {
            painter->drawPixmap(button.center() - QPoint(9, 9), trelkPixmap(TrelkIcon::OpenLink, 18, tokens.mainText(), _list->devicePixelRatioF()));
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(tokens.mainText());
            // The three dots stand 5 px apart around the middle one. `QRect::center()` names a
            // whole pixel, and the added 0.5 moves to the middle of it.
            for (int dot = -1; dot <= 1; ++dot)
                painter->drawEllipse(QPointF(button.center().x() + 0.5, button.center().y() + 0.5 + dot * 5), 1.8, 1.8);
        }
        painter->restore();
    }

private:
    // Takes off four paddings, the icon and the button: a row of 300 px leaves 300 - 40 - 20 - 28
    // = 212 for text. That text runs from 40 to 252 and the button starts at 262. The floor of 40
    // keeps a very narrow panel from asking for a zero or negative line width.
    static int textWidth(int rowWidth) { return std::max(40, rowWidth - 3 * tilePad - iconSize - buttonSize - tilePad); }

    MockupVersionsList *_list;
};

} // namespace

// Chooses between a reset and an update in place. A reset makes the view forget what it holds
// about the rows, so it is kept for added, removed or reordered ids; a new status, title or
// selection goes through `dataChanged`.
void MockupVersionsModel::setVersions(const QList<Mockup> &versions, const QString &selectedId)
{
    bool sameIds = versions.size() == _versions.size();
    // `sameIds` is tested before the index is used, so lists of different length are never
    // compared row by row.
    for (qsizetype i = 0; sameIds && i < versions.size(); ++i)
        sameIds = versions.at(i).id == _versions.at(i).id;
    if (!sameIds) {
        beginResetModel();
        _versions = versions;
        _selectedId = selectedId;
        endResetModel();
        return;
    }
    _versions = versions;
    _selectedId = selectedId;
    // No roles are named, which means all of them may have changed, the selection included. An
    // empty list has no last row to name, hence the check.
    if (!_versions.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_versions.size()) - 1));
}

// A valid parent is a row, and rows of a flat list have no children; returning the size there
// would make the model look like a tree.
int MockupVersionsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_versions.size()); }

QVariant MockupVersionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _versions.size())
        return {};
    const Mockup &mockup = _versions.at(index.row());
    switch (role) {
    case IdRole:
        return mockup.id;
    case Qt::DisplayRole:
    case TitleRole:
        return titleLine(mockup);
    case DetailsRole:
        return detailsLine(mockup);
    case StatusRole:
        return mockup.status;
    case SelectedRole:
        return mockup.id == _selectedId;
    case Qt::AccessibleTextRole:
        // The tile is painted, not built of labels, so a screen reader gets both lines from here
        // as one sentence.
        return QString(titleLine(mockup) + QStringLiteral(". ") + detailsLine(mockup));
    default:
        return {};
    }
}

// Anything but the three known statuses reads as archived, so a new status needs its own branch
// here.
QString MockupVersionsModel::statusLabel(const QString &status)
{
    if (status == QLatin1String("draft"))
        return QStringLiteral("черновик");
    if (status == QLatin1String("shared"))
        return QStringLiteral("у заказчика");
    if (status == QLatin1String("approved"))
        return QStringLiteral("утверждён");
    return QStringLiteral("архив");
}

// Version 3 titled "Каталог" gives "Версия 3 — Каталог"; without a title the dash is dropped too.
QString MockupVersionsModel::titleLine(const Mockup &mockup)
{
    QString line = QStringLiteral("Версия ") + QString::number(mockup.version);
    if (!mockup.title.isEmpty())
        line += QStringLiteral(" — ") + mockup.title;
    return line;
}

// A draft with 4 screens and 2 open pins gives "черновик · 4 экр. · 2 замеч."; with no open pins
// the last part is left out instead of showing a zero.
QString MockupVersionsModel::detailsLine(const Mockup &mockup)
{
    QStringList parts{statusLabel(mockup.status), QString::number(mockup.screens) + QStringLiteral(" экр.")};
    if (mockup.openPins > 0)
        parts << QString::number(mockup.openPins) + QStringLiteral(" замеч.");
    return parts.join(QStringLiteral(" · "));
}

// The values are more than labels: `openMenu()` uses them as action names and telemetry suffixes,
// and treats whatever isn't "open" as deletion. A third value therefore needs a branch there.
QStringList MockupVersionsModel::menuValues(const Mockup &mockup)
{
    QStringList values{QStringLiteral("open")};
    if (!mockup.isApproved())
        values << QStringLiteral("delete");
    return values;
}

MockupVersionsList::MockupVersionsList(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("mockups.versions"));
    setItemDelegate(new TileDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // The highlighted tile comes from the model's `SelectedRole`, which follows the state; a
    // selection kept by the view would be a second, competing one.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Heights differ with the number of wrapped lines, so the view has to ask for the size of each
    // row.
    setUniformItemSizes(false);
    // Wrapping depends on the width, so the rows are laid out again whenever the view is resized.
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setCursor(Qt::PointingHandCursor);
}

// The flag isn't part of the model, so changing it sends no `dataChanged`; the viewport has to be
// repainted by hand for the tiles to get the other button.
void MockupVersionsList::setClient(bool client)
{
    if (_client == client)
        return;
    _client = client;
    viewport()->update();
}

// Works in viewport coordinates, like mouse positions. The 1 is added because `QRect::right()` is
// the last pixel inside: a card at 0 that is 300 wide has right 299, so the button starts at 299 -
// 10 - 28 + 1 = 262 and leaves 10 px to the edge.
QRect MockupVersionsList::buttonRect(const QModelIndex &index) const
{
    const QRect card = visualRect(index).adjusted(0, 0, 0, -tileGap);
    return {card.right() - tilePad - buttonSize + 1, card.top() + (card.height() - buttonSize) / 2, buttonSize, buttonSize};
}

// One left release gives exactly one signal, for the button or for the rest of the row, and none
// over empty space below the rows.
void MockupVersionsList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // The signals carry an id, not an index: a slot may refresh the panel and reset the model,
    // which would make an index invalid.
    const QString id = index.data(MockupVersionsModel::IdRole).toString();
    // The button's lower left corner goes along in global coordinates, so that a menu can open
    // right under it.
    if (buttonRect(index).contains(event->position().toPoint()))
        Q_EMIT buttonPressed(id, viewport()->mapToGlobal(buttonRect(index).bottomLeft()));
    else
        Q_EMIT tileTapped(id);
}

bool MockupVersionsList::viewportEvent(QEvent *event)
{
    // The button is only painted and can't own a tooltip, so the hint is matched by position.
    // Elsewhere the text is hidden, or the button's hint would linger over the tile.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && buttonRect(index).contains(help->pos()))
            showPlainToolTip(help->globalPos(), _client ? QStringLiteral("Открыть прототип") : QStringLiteral("Действия с версией"), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

// Builds the widgets top to bottom and connects them once; texts, icons and visibility are left to
// `refresh()`. The handlers use `state` as a raw pointer, so it has to outlive the panel.
MockupVersionsPanel::MockupVersionsPanel(MockupScreenState *state, Navigator *navigator, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("mockups.versions-panel"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 12, 12, 12);
    _column->setSpacing(8);

    auto *header = new QWidget(this);
    header->setFixedHeight(30);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addStretch(1);
    auto *hide = new QToolButton(header);
    hide->setObjectName(QStringLiteral("prototype.panel.hide"));
    setPlainToolTip(hide, QStringLiteral("Свернуть панель"));
    hide->setAccessibleName(QStringLiteral("Свернуть панель"));
    hide->setAutoRaise(true);
    hide->setFont(sizedFont(hide->font(), 13));
    headerRow->addWidget(hide);
    _column->addWidget(header);

    _card = new MockupBuildCard(state, navigator, this);
    _column->addWidget(_card);
    _buildAll = new QPushButton(this);
    _buildAll->setObjectName(QStringLiteral("prototype.build-all"));
    _buildAll->setAutoDefault(false);
    _buildAll->setFont(sizedFont(_buildAll->font(), 13));
    setStyleRole(_buildAll, "variant", QStringLiteral("tonal"));
    _column->addWidget(_buildAll);
    _error = plainLabel(QString(), 12, this);
    _error->setObjectName(QStringLiteral("mockups.error"));
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _column->addWidget(_error);
    _empty = plainLabel(QString(), 13, this);
    _empty->setObjectName(QStringLiteral("mockups.versions.empty"));
    setStyleRole(_empty, "role", QStringLiteral("muted"));
    _column->addWidget(_empty);
    _model = new MockupVersionsModel(this);
    _list = new MockupVersionsList(this);
    _list->setModel(_model);
    _list->setMinimumHeight(120);
    // Only the list has a stretch factor, so it takes the spare height while the widgets above
    // keep theirs.
    _column->addWidget(_list, 1);

    connect(hide, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("prototype.panel.hide"), [state] { state->pane().setPanelHidden(true); }));
    connect(_buildAll, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.build-all"), [state] {
                runDetached(state->builds().buildAll(), "building all prototypes");
            }));
    connect(_list, &MockupVersionsList::tileTapped, this, [state](const QString &id) {
        Telemetry::tap(QStringLiteral("prototype.version.select"));
        // The info pane is chosen before the selection starts, since the selection is a detached
        // task that may finish later.
        state->pane().setPane(QStringLiteral("info"));
        runDetached(state->_select(id), "a prototype version");
    });
    connect(_list, &MockupVersionsList::buttonPressed, this, [this](const QString &id, const QPoint &global) {
        // The id is looked up again because the version may have left the list by now; the press
        // is then ignored.
        const std::optional<Mockup> mockup = versionOf(id);
        if (!mockup)
            return;
        if (_state->_isClient()) {
            Telemetry::tap(QStringLiteral("prototype.version.open"));
            runDetached(_state->_open(*mockup), "opening a prototype");
            return;
        }
        openMenu(id, global);
    });
    // Until this first call the labels are blank and the buttons have no icons.
    refresh();
}

// The redraw is queued, so it runs after the palette change has been delivered; with the panel as
// its context it is dropped if the panel is destroyed first.
void MockupVersionsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are drawn in the theme's colours: another theme draws them again.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Position 1 is right below the header, which holds only while the header is the first item of the
// column.
void MockupVersionsPanel::setChips(QWidget *chips)
{
    chips->setParent(this);
    _column->insertWidget(1, chips);
}

// Returns a copy, so the caller's version survives a later `setVersions()`.
std::optional<Mockup> MockupVersionsPanel::versionOf(const QString &id) const
{
    for (const Mockup &mockup : _model->versions())
        if (mockup.id == id)
            return mockup;
    return std::nullopt;
}

void MockupVersionsPanel::openMenu(const QString &id, const QPoint &global)
{
    const std::optional<Mockup> mockup = versionOf(id);
    if (!mockup)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("prototype.version.menu"));
    // `popup()` returns at once, so the menu can't live on the stack; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    MockupScreenState *state = _state;
    for (const QString &value : MockupVersionsModel::menuValues(*mockup)) {
        const bool open = value == QLatin1String("open");
        QAction *action = menu->addAction(open ? QStringLiteral("Открыть прототип") : QStringLiteral("Удалить версию"));
        action->setObjectName(value);
        // The action fires later, when the list may already have changed, so it keeps its own copy
        // of the version the menu was opened for.
        const Mockup chosen = *mockup;
        connect(action, &QAction::triggered, this, [state, chosen, open, value] {
            Telemetry::tap(QStringLiteral("prototype.version.menu.") + value);
            if (open)
                runDetached(state->_open(chosen), "opening a prototype");
            else
                runDetached(state->review().deleteVersion(chosen), "deleting a prototype version");
        });
    }
    menu->popup(global);
}

// Brings every widget in line with the state. It can be called any number of times: with unchanged
// ids the model updates its rows in place.
void MockupVersionsPanel::refresh()
{
    const bool client = _state->_isClient();
    const MockupService &service = _state->_service();
    if (auto *hide = findChild<QToolButton *>(QStringLiteral("prototype.panel.hide"))) {
        QPixmap chevron = trelkPixmap(TrelkIcon::ChevronRight, 18, TrelkTokens::of(palette()).mainText(), devicePixelRatioF());
        // The right-pointing chevron is mirrored to point left, the way the panel folds.
        hide->setIcon(QIcon(chevron.transformed(QTransform().scale(-1, 1))));
    }
    _card->setVisible(!client);
    if (!client)
        _card->refresh();
    // For a customer the count is zero without asking the builds. The button needs at least two
    // unbuilt components, so with one left it stays hidden.
    const int unbuilt = client ? 0 : int(_state->builds().unbuilt().size());
    _buildAll->setVisible(!client && _state->builds().ready() && unbuilt >= 2);
    _buildAll->setText(QStringLiteral("Собрать все (%1)").arg(unbuilt));
    _buildAll->setIcon(trelkIcon(TrelkIcon::Layout, TrelkTokens::of(palette()).accent()));
    _error->setText(service.error());
    _error->setVisible(!service.error().isEmpty());
    QPalette colours = _error->palette();
    colours.setColor(QPalette::WindowText, TrelkTokens::of(palette()).dangerText());
    _error->setPalette(colours);
    const QList<Mockup> versions = _state->_visibleVersions();
    // While the service is still loading an empty list proves nothing, so the text waits until
    // loading has ended.
    const bool empty = versions.isEmpty() && !service.loading();
    _empty->setText(client ? QStringLiteral("Набросков пока не показывали") : QStringLiteral("Версий пока нет: соберите первый набросок по материалам проекта"));
    _empty->setVisible(empty);
    _list->setClient(client);
    _model->setVersions(versions, _state->selectedId());
}

} // namespace prototypes

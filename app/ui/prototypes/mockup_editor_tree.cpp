/*
 * Shows the elements of the current screen as a tree that stays open, and lets rows be dragged
 * onto one another. The panel sends a click to the state as an id and marks in the view whichever
 * id the state holds, so a selection made elsewhere arrives the same way. A drag carries the
 * model's mime data and leaves the move to the model's drop callbacks, while the delegate fades
 * the dragged row.
 */
#include "ui/prototypes/mockup_editor_tree.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/prototypes/mockup_editor_palette.h"
#include "ui/prototypes/mockup_editor_state.h"
#include "ui/prototypes/mockup_editor_state_tree.h"

#include <QDrag>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using Tree = MockupEditorTreeModel;

// Paints a row: the folder mark of a container, the title cut to the row, the arrow of a transition.
// The dragged row stays in place, faded.
class MockupTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The id of the row in a running drag, empty otherwise. An id still fits after a refresh has
    // replaced the row, which a plain index would not.
    QString dragging;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // A font 14 high would give 24 and gets the minimum of 26; one 20 high gives 30. The index
        // plays no part, which the view's uniform row heights rely on.
        return {120, std::max(26, option.fontMetrics.height() + 10)};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TrelkTokens tokens = TrelkTokens::of(option.palette);
        painter->save();
        if (index.data(Tree::IdRole).toString() == dragging)
            painter->setOpacity(0.4);
        QRect rect = option.rect.adjusted(6, 1, -4, -1);
        if (option.state & QStyle::State_Selected) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(option.rect.adjusted(2, 1, -2, -1)), 6, 6);
            painter->fillPath(shape, tokens.accentSoft());
        }
        const QColor ink = tokens.mainText();
        if (index.data(Tree::ContainerRole).toBool()) {
            painter->drawPixmap(QRect(rect.left(), rect.center().y() - 7, 14, 14), trelkPixmap(TrelkIcon::Folder, 14, tokens.muted()));
            rect.setLeft(rect.left() + 20);
        }
        if (index.data(Tree::LinkRole).toBool()) {
            // right() is the last pixel inside, so a 14 pixel arrow starts 13 before it. With
            // right at 99 it covers 86 to 99, and the title's edge moves to 81, leaving a gap of
            // 4.
            painter->drawPixmap(QRect(rect.right() - 13, rect.center().y() - 7, 14, 14), trelkPixmap(TrelkIcon::ChevronRight, 14, tokens.accent()));
            rect.setRight(rect.right() - 18);
        }
        painter->setPen(ink);
        painter->setFont(option.font);
        const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, rect.width());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }
};

MockupTreeView::MockupTreeView(QWidget *parent)
    : QTreeView(parent), _delegate(new MockupTreeDelegate(this))
{
    setItemDelegate(_delegate);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The user cannot fold or unfold rows, so MockupEditorTree has to open them itself.
    setItemsExpandable(false);
    setIndentation(12);
    setUniformRowHeights(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Makes the view aim at a row instead of the gap between two, the one kind of drop
    // canDropMimeData accepts.
    setDragDropOverwriteMode(true);
    setDefaultDropAction(Qt::CopyAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The delegate paints the selection itself, inside the row's indent.
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(colours);
}

// The dragged item is a small raised card with the type's title.
void MockupTreeView::startDrag(Qt::DropActions)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsDragEnabled))
        return;
    QMimeData *data = model()->mimeData({index});
    if (!data)
        return;
    const QPixmap card = mockupDragCard(index.data(Tree::TypeTitleRole).toString(), this);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(card);
    // Uses the size as shown: at a scale of 2 the pixmap's own height is doubled, and half of it
    // would put the pointer at the card's lower edge.
    drag->setHotSpot(QPoint(12, int(card.deviceIndependentSize().height()) / 2));
    _delegate->dragging = index.data(Tree::IdRole).toString();
    viewport()->update();
    // The drag runs the event loop until the drop: the editor may have gone by then.
    const QPointer<MockupTreeView> self(this);
    // Only a copy is offered and the result is not used, because the state moves the node and the
    // view must not remove rows itself.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (!self)
        return;
    _delegate->dragging.clear();
    viewport()->update();
}

MockupEditorTree::MockupEditorTree(MockupEditorState *state, QWidget *parent)
    : QWidget(parent), _state(state), _view(new MockupTreeView(this))
{
    setObjectName(QStringLiteral("_treePanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    auto *heading = plainLabel(QStringLiteral("Элементы экрана"), 13, this, false);
    heading->setFont(sizedFont(font(), 13, QFont::DemiBold));
    heading->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(heading);
    layout->addWidget(_view, 1);
    _view->setObjectName(QStringLiteral("_treeRows"));
    _view->setModel(state->treeModel());
    _view->expandAll();
    Tree *model = state->treeModel();
    // New rows arrive collapsed, those that sync replaced included. The parent is opened too, as
    // it may have had no children before. Connected after setModel, so the view's own handler of
    // this signal runs first.
    connect(model, &QAbstractItemModel::rowsInserted, _view, [this](const QModelIndex &parent, int first, int last) {
        _view->expand(parent);
        for (int row = first; row <= last; ++row)
            _view->expandRecursively(_view->model()->index(row, 0, parent));
    });
    connect(_view, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        Telemetry::tap(QStringLiteral("prototype-editor.select"));
        _state->select(index.data(Tree::IdRole).toString());
    });
    connect(state, &Notifier::changed, this, &MockupEditorTree::_showSelection);
    _showSelection();
}

void MockupEditorTree::_showSelection()
{
    const QModelIndex selected = _state->treeModel()->indexOf(_state->selectedId());
    QItemSelectionModel *selection = _view->selectionModel();
    // Stops here when the view already agrees, so other changes of the state do not scroll the
    // tree back to the selection. Two invalid indexes are equal, which covers nothing being
    // selected on either side.
    if (selection->currentIndex() == selected && (selection->isSelected(selected) || !selected.isValid()))
        return;
    if (selected.isValid()) {
        selection->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
        _view->scrollTo(selected);
    } else {
        // Clears the current index as well as the selection, so startDrag has no row left to
        // carry.
        selection->clear();
    }
}

/*
 * Keeps a tree of rows in step with the nodes of one screen and serves it to a view. A refresh
 * walks the nodes and the rows together, signalling removals, insertions and changed rows on the
 * way, and the view reads the result through indexes that point at the rows. Drags leave as ids in
 * mime data; a drop is checked, then passed to the installed callbacks through the event loop, and
 * the rows change only when a later refresh brings the new tree.
 */
#include "ui/prototypes/mockup_editor_state_tree.h"

#include "ui/prototypes/mockup_editor_state.h"
#include "ui_kit/catalog.h"
#include "ui_kit/document.h"

#include <QMimeData>

#include <algorithm>

struct MockupEditorTreeModel::Row {
    QString id;
    QString title; // the type's title and the label
    QString typeTitle;
    bool container = false;
    bool link = false;
    Row *parent = nullptr;
    // Each row is allocated on its own, so its address survives when the vector grows or shifts.
    // Model indexes hold that address; rows stored by value would leave them dangling.
    std::vector<std::unique_ptr<Row>> children;
};

MockupEditorTreeModel::MockupEditorTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

// Defined here because destroying the rows needs the full type Row, which the header only
// declares.
MockupEditorTreeModel::~MockupEditorTreeModel() = default;

void MockupEditorTreeModel::fill(Row &row, const MockupNode &node, const UiCatalog &catalog)
{
    row.id = node.id;
    row.typeTitle = catalog.titleOf(node.type);
    row.title = row.typeTitle + MockupEditorElements::labelOf(node);
    // A type the catalog gives no component for counts as not a container.
    const std::optional<CatalogComponent> def = catalog.component(node.type);
    row.container = def && def->container;
    row.link = !node.goTo.isEmpty();
}

void MockupEditorTreeModel::refresh(const MockupScreen *screen, const UiCatalog &catalog)
{
    _touched = 0;
    // One root or nothing: an empty list makes sync remove the rows still there.
    std::vector<const MockupNode *> top;
    if (screen)
        top.push_back(&screen->root);
    sync(nullptr, _top, top, catalog);
}

// Keeps the rows whose ids stand at the same place from either end; the rest of the list is
// replaced. One insertion, removal or swap touches only the rows it moved.
void MockupEditorTreeModel::sync(Row *parent, std::vector<std::unique_ptr<Row>> &rows, const std::vector<const MockupNode *> &nodes,
                                 const UiCatalog &catalog)
{
    const size_t oldCount = rows.size();
    const size_t newCount = nodes.size();
    // With old ids a b c d and new ids a c b d, head and tail both end at 1, so b and c are
    // removed and built again while a and d keep their rows.
    size_t head = 0;
    while (head < oldCount && head < newCount && rows[head]->id == nodes[head]->id)
        ++head;
    size_t tail = 0;
    // The bound by head keeps the two matches from overlapping: for equal lists head takes every
    // row and tail stays 0, so newCount - tail - head below cannot wrap.
    while (tail < oldCount - head && tail < newCount - head && rows[oldCount - 1 - tail]->id == nodes[newCount - 1 - tail]->id)
        ++tail;
    const QModelIndex parentIndex = indexOfRow(parent);
    if (oldCount - tail > head) {
        // The last row is inclusive: going from a b c to a c gives head 1 and tail 1, which
        // announces rows 1 to 1. The erase has to stay between the begin and end calls, or views
        // and persistent indexes lose track.
        beginRemoveRows(parentIndex, int(head), int(oldCount - tail - 1));
        rows.erase(rows.begin() + qsizetype(head), rows.begin() + qsizetype(oldCount - tail));
        endRemoveRows();
    }
    if (newCount - tail > head) {
        beginInsertRows(parentIndex, int(head), int(newCount - tail - 1));
        // Builds a whole subtree. Only the rows directly under `parent` are announced, since the
        // view asks for their descendants once the insertion has ended.
        std::function<std::unique_ptr<Row>(Row *, const MockupNode &)> build = [&](Row *owner, const MockupNode &node) {
            auto row = std::make_unique<Row>();
            row->parent = owner;
            fill(*row, node, catalog);
            ++_touched;
            for (const MockupNode &child : node.children)
                row->children.push_back(build(row.get(), child));
            return row;
        };
        for (size_t i = head; i < newCount - tail; ++i)
            rows.insert(rows.begin() + qsizetype(i), build(parent, *nodes[i]));
        endInsertRows();
    }
    // From here rows and nodes have the same length and order. The rows just built came from these
    // very nodes, so the loop skips them.
    const size_t inserted = newCount - tail - head;
    for (size_t i = 0; i < newCount; ++i) {
        if (i >= head && i < head + inserted)
            continue;
        Row &row = *rows[i];
        Row fresh;
        fill(fresh, *nodes[i], catalog);
        if (fresh.title != row.title || fresh.container != row.container || fresh.link != row.link) {
            row.title = fresh.title;
            row.typeTitle = fresh.typeTitle;
            row.container = fresh.container;
            row.link = fresh.link;
            ++_touched;
            const QModelIndex at = indexOfRow(&row);
            Q_EMIT dataChanged(at, at);
        }
        std::vector<const MockupNode *> children;
        children.reserve(nodes[i]->children.size());
        for (const MockupNode &child : nodes[i]->children)
            children.push_back(&child);
        sync(&row, row.children, children, catalog);
    }
}

MockupEditorTreeModel::Row *MockupEditorTreeModel::rowOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Row *>(index.internalPointer()) : nullptr;
}

// Searches the siblings, because a row does not store its position, which insertions and removals
// would shift. Null gives the invalid index, Qt's parent of top-level rows, so sync can pass its
// null parent through here.
QModelIndex MockupEditorTreeModel::indexOfRow(const Row *row) const
{
    if (!row)
        return {};
    const std::vector<std::unique_ptr<Row>> &siblings = row->parent ? row->parent->children : _top;
    const auto at = std::find_if(siblings.begin(), siblings.end(), [row](const std::unique_ptr<Row> &r) { return r.get() == row; });
    return createIndex(int(at - siblings.begin()), 0, const_cast<Row *>(row));
}

// Searches depth first and stops at the first match. An empty or unknown id gives the invalid
// index.
QModelIndex MockupEditorTreeModel::indexOf(const QString &id) const
{
    std::function<const Row *(const std::vector<std::unique_ptr<Row>> &)> find = [&](const std::vector<std::unique_ptr<Row>> &rows) -> const Row * {
        for (const std::unique_ptr<Row> &row : rows) {
            if (row->id == id)
                return row.get();
            if (const Row *inner = find(row->children))
                return inner;
        }
        return nullptr;
    };
    return id.isEmpty() ? QModelIndex() : indexOfRow(find(_top));
}

QModelIndex MockupEditorTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const std::vector<std::unique_ptr<Row>> &rows = parent.isValid() ? rowOf(parent)->children : _top;
    if (column != 0 || row < 0 || row >= int(rows.size()))
        return {};
    return createIndex(row, 0, rows[size_t(row)].get());
}

QModelIndex MockupEditorTreeModel::parent(const QModelIndex &child) const
{
    const Row *row = rowOf(child);
    return row ? indexOfRow(row->parent) : QModelIndex();
}

int MockupEditorTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(parent.isValid() ? rowOf(parent)->children.size() : _top.size());
}

int MockupEditorTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant MockupEditorTreeModel::data(const QModelIndex &index, int role) const
{
    const Row *row = rowOf(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->title;
    case TypeTitleRole:
        return row->typeTitle;
    case IdRole:
        return row->id;
    case ContainerRole:
        return row->container;
    case LinkRole:
        return row->link;
    case RootRole:
        return row->parent == nullptr;
    default:
        return {};
    }
}

Qt::ItemFlags MockupEditorTreeModel::flags(const QModelIndex &index) const
{
    const Row *row = rowOf(index);
    if (!row)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (row->parent) // a screen's root stays where it is
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList MockupEditorTreeModel::mimeTypes() const { return {nodeMime, componentMime}; }

QMimeData *MockupEditorTreeModel::mimeData(const QModelIndexList &indexes) const
{
    // Only the first index is carried, and a root gives null, so it cannot be dragged. The caller
    // owns the returned object.
    const Row *row = indexes.isEmpty() ? nullptr : rowOf(indexes.front());
    if (!row || !row->parent)
        return nullptr;
    auto *data = new QMimeData;
    data->setData(nodeMime, row->id.toUtf8());
    return data;
}

bool MockupEditorTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const
{
    // Only onto a row itself, never between rows.
    const Row *target = rowOf(parent);
    if (!data || !target || row != -1)
        return false;
    if (data->hasFormat(componentMime))
        return true;
    // Without an installed canDropNode a dragged row is refused.
    if (data->hasFormat(nodeMime))
        return canDropNode && canDropNode(QString::fromUtf8(data->data(nodeMime)), target->id);
    return false;
}

bool MockupEditorTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Kept as an id, not a Row pointer: the queued call runs later, when the row may have been
    // replaced. It is discarded if the model is destroyed first.
    const QString target = rowOf(parent)->id;
    // The change lands after the view has finished with the drop: it rebuilds these very rows.
    if (data->hasFormat(componentMime)) {
        const QString type = QString::fromUtf8(data->data(componentMime));
        QMetaObject::invokeMethod(this, [this, type, target] { if (dropComponent) dropComponent(type, target); }, Qt::QueuedConnection);
    } else {
        const QString dragged = QString::fromUtf8(data->data(nodeMime));
        QMetaObject::invokeMethod(this, [this, dragged, target] { if (dropNode) dropNode(dragged, target); }, Qt::QueuedConnection);
    }
    return false; // nothing for the view to remove: the state moved it
}

#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct MockupNode;
struct MockupScreen;
class UiCatalog;

// The element tree of the editor's current screen as a model. Each refresh compares the screen with
// the rows shown: a parent whose children kept their ids keeps its rows and only a row whose text or
// marks changed is reported, so a keystroke in a property repaints one row of a large screen. A row
// carries what the delegate paints; painting asks no service.
class MockupEditorTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, ContainerRole, LinkRole, RootRole, TypeTitleRole };
    static inline const QString nodeMime = QStringLiteral("application/x-trelk-mockup-node");
    static inline const QString componentMime = QStringLiteral("application/x-trelk-mockup-component");

    explicit MockupEditorTreeModel(QObject *parent = nullptr);
    ~MockupEditorTreeModel() override;

    // The screen's tree, or no rows without a screen.
    void refresh(const MockupScreen *screen, const UiCatalog &catalog);
    QModelIndex indexOf(const QString &id) const;
    // Rows reported changed or inserted by the last refresh.
    int touchedRows() const { return _touched; }
    // Whether a dragged row may land on `target`; installed by the state.
    std::function<bool(const QString &dragged, const QString &target)> canDropNode;
    std::function<void(const QString &dragged, const QString &target)> dropNode;
    std::function<void(const QString &type, const QString &target)> dropComponent;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

private:
    struct Row;
    Row *rowOf(const QModelIndex &index) const;
    QModelIndex indexOfRow(const Row *row) const;
    void fill(Row &row, const MockupNode &node, const UiCatalog &catalog);
    void sync(Row *parent, std::vector<std::unique_ptr<Row>> &rows, const std::vector<const MockupNode *> &nodes,
              const UiCatalog &catalog);

    std::vector<std::unique_ptr<Row>> _top;
    int _touched = 0;
};

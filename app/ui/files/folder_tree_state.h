#pragma once

#include "services/projects/fs_service.h"
#include "core/notifier.h"
#include "ui/common/icons.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// One shown row of the folder tree: a node and its depth below the root's children.
struct FolderTreeRow {
    const TreeNode *node = nullptr;
    int depth = 0;
};

// The icon of a file in the tree, by its name in lower case.
TrelkIcon folderTreeFileIcon(const QString &name);

// The project folder as last read from disk, and which of its folders are open. It only reads.
class FolderTreeState : public Notifier {
    Q_OBJECT
public:
    explicit FolderTreeState(QString root, QObject *parent = nullptr);
    ~FolderTreeState() override;

    const QString &root() const { return _root; }
    // Reads the new folder when it differs.
    void setRoot(QString root);
    // The tree as last read; null before the first read and when the root is empty or missing.
    const std::shared_ptr<const TreeNode> &tree() const { return _tree; }
    bool loading() const { return _reads > 0; }
    const QString &error() const { return _error; }
    bool expanded(const QString &path) const { return _expanded.contains(path); }

    // Opens a closed folder, closes an open one.
    void toggle(const QString &path);
    QCoro::Task<void> reload();

    // The rows shown below `node` (its children, then the children of its open folders), at `depth`.
    QList<FolderTreeRow> rowsBelow(const TreeNode &node, int depth) const;
    QList<FolderTreeRow> rows() const;
    // The node at a relative path of the tree; null when there is none.
    const TreeNode *nodeAt(const QString &path) const;

    // Drops a tree whose last holder this is on a worker: freeing a big tree takes longer than a frame.
    static void release(std::shared_ptr<const TreeNode> &tree);

Q_SIGNALS:
    // A folder was opened or closed (before `changed`), so a view can update just that part.
    void toggled(const QString &path);

private:
    void setTree(std::shared_ptr<const TreeNode> tree);

    QString _root;
    std::shared_ptr<const TreeNode> _tree;
    int _reads = 0;
    QString _error;
    QSet<QString> _expanded{QString()};
};

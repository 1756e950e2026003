/*
 * Reads a folder into an immutable tree, remembers which folders are open, and flattens the open
 * part into rows. `reload` builds a whole new tree and `setTree` swaps it in, so views can go on
 * using the old one until they take the new. Open folders are kept as paths and not as nodes, and
 * so survive a reload.
 */
#include "ui/files/folder_tree_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/worker.h"

#include <QFileInfo>
#include <QPointer>

TrelkIcon folderTreeFileIcon(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".md")))
        return TrelkIcon::Article;
    if (isImageFile(lower))
        return TrelkIcon::Image;
    if (lower.endsWith(QLatin1String(".wav")) || lower.endsWith(QLatin1String(".mp3")))
        return TrelkIcon::AudioTrack;
    if (isTextFile(lower))
        return TrelkIcon::Document;
    return TrelkIcon::PlainFile;
}

FolderTreeState::FolderTreeState(QString root, QObject *parent) : Notifier(parent), _root(std::move(root)) {}

FolderTreeState::~FolderTreeState() { release(_tree); }

void FolderTreeState::release(std::shared_ptr<const TreeNode> &tree)
{
    if (tree && tree.use_count() == 1)
        // A tree of a large folder is freed on a worker: its many nodes would hold the UI thread.
        runDetached(onWorker([last = std::move(tree)]() mutable { last.reset(); }), "folder tree release");
    tree.reset();
}

void FolderTreeState::setTree(std::shared_ptr<const TreeNode> tree)
{
    // The old tree is held until the listeners have been told, since their rows may still point
    // into it. Whoever gives up the last share passes it to the worker.
    std::shared_ptr<const TreeNode> old = std::move(_tree);
    _tree = std::move(tree);
    notifyChanged();
    release(old);
}

void FolderTreeState::setRoot(QString root)
{
    if (root == _root)
        return;
    _root = std::move(root);
    runDetached(reload(), "folder tree read");
}

void FolderTreeState::toggle(const QString &path)
{
    if (!_expanded.remove(path))
        _expanded.insert(path);
    // The set is changed before this signal, because the model reads `expanded` in its slot.
    // `changed` follows and finds the same tree.
    Q_EMIT toggled(path);
    notifyChanged();
}

QCoro::Task<void> FolderTreeState::reload()
{
    const QString root = _root;
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        _error.clear();
        setTree(nullptr);
        co_return;
    }
    const QPointer<FolderTreeState> self(this);
    // A count and not a flag, since a second read may start before the first ends.
    ++_reads;
    _error.clear();
    notifyChanged();
    std::shared_ptr<const TreeNode> read;
    QString failure;
    try {
        auto building = buildTree(root);
        TreeNode tree = co_await std::move(building);
        read = std::make_shared<const TreeNode>(std::move(tree));
    } catch (...) {
        failure = failureText();
    }
    // The state may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self) {
        release(read);
        co_return;
    }
    --_reads;
    // A read of a folder that is no longer the root is dropped: it would show the wrong folder.
    if (root != _root) {
        release(read);
        notifyChanged();
        co_return;
    }
    if (failure.isEmpty()) {
        setTree(std::move(read));
    } else {
        _error = failure;
        notifyChanged();
    }
}

QList<FolderTreeRow> FolderTreeState::rowsBelow(const TreeNode &node, int depth) const
{
    QList<FolderTreeRow> rows;
    struct Level {
        const TreeNode *node;
        qsizetype next;
    };
    QList<Level> stack{{&node, 0}};
    while (!stack.isEmpty()) {
        Level &top = stack.last();
        if (top.next >= top.node->children.size()) {
            stack.removeLast();
            continue;
        }
        const TreeNode &child = top.node->children.at(top.next++);
        // The stack's height gives the depth: with `depth` 0, the node's children are added at
        // height 1 and get 0, those of an open folder at height 2 get 1.
        rows.append({&child, depth + int(stack.size()) - 1});
        if (child.isDir && _expanded.contains(child.path))
            stack.append({&child, 0});
    }
    return rows;
}

QList<FolderTreeRow> FolderTreeState::rows() const { return _tree ? rowsBelow(*_tree, 0) : QList<FolderTreeRow>(); }

const TreeNode *FolderTreeState::nodeAt(const QString &path) const
{
    // Walks down by name, one path part per level: "docs/a.md" finds "docs", then "a.md" in it. An
    // empty path means the root itself, and a missing part gives null.
    const TreeNode *node = _tree.get();
    if (!node || path.isEmpty())
        return node;
    for (const QStringView part : QStringView(path).split(QLatin1Char('/'))) {
        const TreeNode *found = nullptr;
        for (const TreeNode &child : node->children)
            if (child.name == part) {
                found = &child;
                break;
            }
        if (!found)
            return nullptr;
        node = found;
    }
    return node;
}

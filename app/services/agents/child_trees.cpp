/*
 * Keeps the running child trees in one process-wide list without a lock, so calls belong on one
 * thread; quitting takes the whole list and kills it.
 */
#include "services/agents/child_trees.h"

#include "services/agents/kill_tree.h"

#include <QDebug>

#include <vector>

namespace {

struct Tree {
    qint64 root;
    QString program;
};

std::vector<Tree> &trees()
{
    static std::vector<Tree> all;
    return all;
}

} // namespace

void ChildTrees::add(qint64 root, QString program)
{
    // A process that failed to start has id 0.
    if (root <= 0)
        return;
    // A reused id replaces its old entry: adding 7, 9, 7 leaves 9, 7.
    remove(root);
    trees().push_back({root, std::move(program)});
}

void ChildTrees::remove(qint64 root)
{
    std::erase_if(trees(), [root](const Tree &tree) { return tree.root == root; });
}

QList<qint64> ChildTrees::live()
{
    QList<qint64> roots;
    for (const Tree &tree : trees())
        roots << tree.root;
    return roots;
}

QCoro::Task<void> ChildTrees::endAll()
{
    // Emptied first, so a remove() during the waits below finds nothing to change.
    const std::vector<Tree> ending = std::exchange(trees(), {});
    std::vector<QCoro::Task<void>> kills;
    kills.reserve(ending.size());
    for (const Tree &tree : ending) {
        // Whatever it was doing for its feature ends here, unfinished.
        qWarning().noquote() << "quit: ending" << tree.program << "(process" << tree.root << ") and what it started; its work is cut";
        // A QCoro task starts when called, so the kills overlap; the next loop only waits.
        kills.push_back(killTree(tree.root));
    }
    for (QCoro::Task<void> &kill : kills)
        co_await std::move(kill);
}

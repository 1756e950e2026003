/*
 * Holds a bounded stack of closures, each reversing one edit when run on the document. The static
 * helpers build them, keep stores them, and undoLast runs the newest, then brings the selection,
 * the editor and the pending save in line. The helpers' closures look nodes up by id when they run
 * and count on running newest first, since an index fits only the document their own change left.
 */
#include "ui/prototypes/mockup_editor_state_undo.h"

#include "ui/prototypes/mockup_editor_state.h"

#include <algorithm>

void MockupEditorUndo::keep(Revert revert)
{
    _undo.push_back(std::move(revert));
    while (int(_undo.size()) > undoLimit)
        _undo.pop_front();
}

void MockupEditorUndo::undoLast()
{
    if (_undo.empty() || _state._saving.closed())
        return;
    const Revert revert = std::move(_undo.back());
    _undo.pop_back();
    revert(*_state._doc);
    _state._saving._dirty = true;
    // Undoing an insertion can remove the selected node, so an id the document no longer finds is
    // cleared before _afterDocChange runs.
    if (!_state._selectedId.isEmpty() && !_state._doc->locate(_state._selectedId))
        _state._selectedId.clear();
    _state._afterDocChange();
    _state._saving.schedule();
}

std::optional<MockupNode> MockupEditorUndo::detach(MockupDoc &doc, const QString &nodeId)
{
    const std::optional<MockupPlace> found = doc.locate(nodeId);
    if (!found || !found->parent)
        return std::nullopt;
    std::vector<MockupNode> &siblings = found->parent->children;
    const auto at = std::find_if(siblings.begin(), siblings.end(), [&nodeId](const MockupNode &n) { return n.id == nodeId; });
    MockupNode node = std::move(*at);
    siblings.erase(at);
    return node;
}

void MockupEditorUndo::insert(MockupDoc &doc, const QString &parentId, qsizetype index, MockupNode node)
{
    const std::optional<MockupPlace> parent = doc.locate(parentId);
    if (!parent)
        return;
    std::vector<MockupNode> &children = parent->node->children;
    // An index outside the list is pulled to its ends: 7 with three children becomes 3 and
    // appends.
    children.insert(children.begin() + std::clamp<qsizetype>(index, 0, qsizetype(children.size())), std::move(node));
}

MockupEditorUndo::Revert MockupEditorUndo::nodeFields(const MockupNode &node)
{
    // Captures copies and the id, not the node, whose address changes when its siblings' vector
    // grows or shifts.
    return [id = node.id, props = node.props, goTo = node.goTo](MockupDoc &doc) {
        if (const std::optional<MockupPlace> found = doc.locate(id)) {
            found->node->props = props;
            found->node->goTo = goTo;
        }
    };
}

MockupEditorUndo::Revert MockupEditorUndo::takeOut(QString nodeId)
{
    return [nodeId](MockupDoc &doc) { (void)detach(doc, nodeId); };
}

MockupEditorUndo::Revert MockupEditorUndo::putBack(QString parentId, qsizetype index, MockupNode node)
{
    // Shared: a std::function is copyable, the node is restored once.
    auto kept = std::make_shared<MockupNode>(std::move(node));
    return [parentId, index, kept](MockupDoc &doc) { insert(doc, parentId, index, std::move(*kept)); };
}

MockupEditorUndo::Revert MockupEditorUndo::moveBack(QString nodeId, QString parentId, qsizetype index)
{
    // The index counts the siblings without the node, so detaching comes first: after a moved to
    // the end of a b c, the list b c a becomes b c, and index 0 restores a b c.
    return [nodeId, parentId, index](MockupDoc &doc) {
        if (std::optional<MockupNode> node = detach(doc, nodeId))
            insert(doc, parentId, index, std::move(*node));
    };
}

#pragma once

#include "ui_kit/document.h"

#include <deque>
#include <functional>
#include <optional>

class MockupEditorState;

// The editor's undo steps: each keeps how to undo its one change (a node's own fields, a node taken
// out or put in, a screen's title or place), never the document, so a keystroke costs what it
// touched; the oldest dropped past the limit. Part of `MockupEditorState`.
class MockupEditorUndo {
public:
    static constexpr int undoLimit = 50;
    // Puts the document back as it was before one change.
    using Revert = std::function<void(MockupDoc &doc)>;

    explicit MockupEditorUndo(MockupEditorState &state) : _state(state) {}

    bool canUndo() const { return !_undo.empty(); }
    int undoSteps() const { return int(_undo.size()); }
    void keep(Revert revert);
    void undoLast();

    // The steps the edits give.
    // A node's own fields (its props and its transition) as they are now; its children are not kept.
    static Revert nodeFields(const MockupNode &node);
    // Takes out the node a change added.
    static Revert takeOut(QString nodeId);
    // Puts back a node a change took out, as child `index` of `parentId` (a screen's root too).
    static Revert putBack(QString parentId, qsizetype index, MockupNode node);
    // Moves a node a change moved back to where it was.
    static Revert moveBack(QString nodeId, QString parentId, qsizetype index);

    // The node, taken out of its parent; none for a root or an unknown id.
    static std::optional<MockupNode> detach(MockupDoc &doc, const QString &nodeId);
    static void insert(MockupDoc &doc, const QString &parentId, qsizetype index, MockupNode node);

private:
    MockupEditorState &_state;
    std::deque<Revert> _undo;
};

#pragma once

#include "ui_kit/document.h"

#include <deque>

class MockupEditorState;

// The editor's undo steps: the document as it was before each change, the oldest dropped past the
// limit. Part of `MockupEditorState`.
class MockupEditorUndo {
public:
    static constexpr int undoLimit = 50;

    explicit MockupEditorUndo(MockupEditorState &state) : _state(state) {}

    bool canUndo() const { return !_undo.empty(); }
    int undoSteps() const { return int(_undo.size()); }
    // One change of the document: what it was before.
    void keep(MockupDoc before);
    void undoLast();

private:
    MockupEditorState &_state;
    std::deque<MockupDoc> _undo;
};

#include "ui/prototypes/mockup_editor_state_undo.h"

#include "ui/prototypes/mockup_editor_state.h"

void MockupEditorUndo::keep(MockupDoc before)
{
    _undo.push_back(std::move(before));
    while (int(_undo.size()) > undoLimit)
        _undo.pop_front();
}

void MockupEditorUndo::undoLast()
{
    if (_undo.empty() || _state._saving.closed())
        return;
    *_state._doc = std::move(_undo.back());
    _undo.pop_back();
    _state._saving._dirty = true;
    if (!_state._selectedId.isEmpty() && !_state._doc->locate(_state._selectedId))
        _state._selectedId.clear();
    _state._afterDocChange();
    _state._saving.schedule();
}

#pragma once

#include "ui/prototypes/mockup_editor_state_elements.h"
#include "core/json.h"
#include "core/notifier.h"
#include "ui/prototypes/mockup_editor_state_palette.h"
#include "ui/prototypes/mockup_editor_state_save.h"
#include "ui/prototypes/mockup_editor_state_screens.h"
#include "ui/prototypes/mockup_editor_state_undo.h"
#include "ui_kit/catalog.h"
#include "ui_kit/document.h"

#include <QString>

#include <functional>
#include <memory>

class MockupEditorTreeModel;

// The prototype editor's document, a façade over parts that each own their state: the palette
// (`palette()`), the element operations (`elements()`), the screens (`screens()`), the undo steps
// (`undo()`) and the saving (`saving()`). It keeps the document, the current screen and the selected
// element, and `_change`, which every edit goes through (one undo step, the unsaved mark, the autosave
// a second after the last edit).
class MockupEditorState : public Notifier {
    Q_OBJECT
public:
    MockupEditorState(QString projectId, QString mockupId, const Json &document, QObject *parent = nullptr);
    ~MockupEditorState() override;

    const UiCatalog &catalog() const { return _catalog; }
    const QString &mockupId() const { return _mockupId; }

    // The document the device view shows; the same object for the editor's life.
    std::shared_ptr<const MockupDoc> document() const { return _doc; }
    const MockupDoc &doc() const { return *_doc; }
    // What could not be read of the given document; the editor then changes and saves nothing.
    const QString &readError() const { return _readError; }

    const QString &screenId() const { return _screenId; }
    const QString &selectedId() const { return _selectedId; }
    const MockupScreen *_screen() const;
    const MockupNode *_selected() const;
    // The selected node's parent; none for a root or no selection.
    const MockupNode *selectedParent() const;
    // The platform whose components the palette offers.
    QString platform() const;

    // Counts every change of the document (edits and undos), so views update only what moved.
    int revision() const { return _revision; }

    MockupEditorTreeModel *treeModel() const { return _tree; }

    // Selection and screens: no edits.
    void select(const QString &nodeId);
    void showScreen(const QString &screenId);

    MockupPaletteFilter &palette() { return _palette; }
    MockupEditorElements &elements() { return _elements; }
    MockupEditorScreens &screens() { return _screens; }
    MockupEditorUndo &undo() { return _undo; }
    MockupEditorSaving &saving() { return _saving; }

Q_SIGNALS:
    void settled();

private:
    friend class MockupPaletteFilter;
    friend class MockupEditorElements;
    friend class MockupEditorScreens;
    friend class MockupEditorUndo;
    friend class MockupEditorSaving;

    // Applies `edit` to the document as one undo step: it gives how to undo what it did, or none when
    // it changed nothing.
    bool _change(const std::function<std::optional<MockupEditorUndo::Revert>(MockupDoc &)> &edit);
    void _afterDocChange();
    void _refreshTree();

    const QString _projectId;
    const QString _mockupId;
    UiCatalog &_catalog;
    std::shared_ptr<MockupDoc> _doc;
    QString _readError;
    QString _screenId;
    QString _selectedId;
    int _revision = 0;
    MockupEditorTreeModel *_tree = nullptr;
    MockupPaletteFilter _palette{*this};
    MockupEditorElements _elements{*this};
    MockupEditorScreens _screens{*this};
    MockupEditorUndo _undo{*this};
    MockupEditorSaving _saving{*this};
};

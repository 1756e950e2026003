#pragma once

#include "core/json.h"
#include "ui_kit/catalog.h"
#include "ui_kit/document.h"

#include <QList>
#include <QSet>
#include <QString>

class MockupEditorState;

// The editor's element operations on the current screen: adding from the palette, dropping in the
// tree, moving, duplicating, removing, wrapping, and the properties column's edits. Each is one
// change of the document through the editor's `_change`, or nothing when it does not apply. Part of
// `MockupEditorState`; it keeps no state of its own.
class MockupEditorElements {
public:
    // The wrap choices of the properties column: the label and the container type.
    struct WrapChoice {
        QString label;
        QString type;
    };
    static const QList<WrapChoice> &wrapChoices();

    explicit MockupEditorElements(MockupEditorState &state) : _state(state) {}

    void add(const CatalogComponent &component);
    void dropNew(const CatalogComponent &component, const QString &targetId);
    // Whether a tree row may be dropped on another.
    bool canDropNode(const QString &draggedId, const QString &targetId) const;
    void dropNode(const QString &draggedId, const QString &targetId);
    void move(const QString &id, int step);
    void duplicate(const QString &id);
    void remove(const QString &id);
    void wrapIn(const QString &id, const QString &type);
    void setProp(const QString &id, const QString &key, const Json &value);
    void setGoto(const QString &id, const QString &screenId);
    void setLink(const QString &id, int item, const QString &screenId);

    // What a property field shows and what its text stores.
    static Json propValue(const MockupNode &node, const CatalogProp &def);
    static Json numberFrom(const QString &text);
    static Json listFrom(const QString &text);
    // The tree row's text after the type: its label, title or text.
    static QString labelOf(const MockupNode &node);

private:
    bool isContainer(const MockupNode &node) const;
    static bool contains(const MockupNode &node, const QString &id);
    // Where an added element goes: into the selected container, beside the selection, else the root.
    MockupNode *insertionParent();
    MockupNode newNode(const CatalogComponent &component) const;
    void reid(MockupNode &node) const;
    QSet<QString> allIds() const;

    MockupEditorState &_state;
};

#pragma once

#include "core/json.h"

#include <QWidget>

#include <functional>
#include <vector>

class MockupEditorState;
struct CatalogProp;
class QScrollArea;
class QVBoxLayout;

// The properties column of the selected element: its title and hint, the element operations, a field
// per catalogue property, the menu's transitions and the element's own transition. The fields are
// built when another element is chosen and updated in place otherwise, so typing is never cut off.
class MockupEditorProps : public QWidget {
    Q_OBJECT
public:
    MockupEditorProps(MockupEditorState *state, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _update();
    void _rebuild();
    void _propField(QVBoxLayout *column, const QString &nodeId, const CatalogProp &def);
    // The menu's transitions, one row per entry, in their own box: typing the entries rebuilds only it.
    void _menuLinksEditor(const QString &nodeId);

    MockupEditorState *_state;
    QScrollArea *_scroll;
    QWidget *_content = nullptr;
    QWidget *_links = nullptr;
    QString _shownKey;
    QString _linksKey;
    bool _repaintQueued = false;
    // Puts the document's value into a built control, unless it already stands for it.
    std::vector<std::function<void()>> _refreshers;
    std::vector<std::function<void()>> _linkRefreshers;
};

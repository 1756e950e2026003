#pragma once

#include <QTreeView>
#include <QWidget>

class MockupEditorState;
class MockupTreeDelegate;

// The element tree of the current screen: a row per element over the state's model, a tap selects,
// a row dragged onto another moves it there, a palette item dropped on a row adds it there.
class MockupTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit MockupTreeView(QWidget *parent = nullptr);
    MockupTreeDelegate *delegate() const { return _delegate; }

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    // Every row stays open, so the branch area carries nothing.
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}

private:
    MockupTreeDelegate *_delegate;
};

class MockupEditorTree : public QWidget {
    Q_OBJECT
public:
    MockupEditorTree(MockupEditorState *state, QWidget *parent = nullptr);
    MockupTreeView *view() const { return _view; }

private:
    void _showSelection();

    MockupEditorState *_state;
    MockupTreeView *_view;
};

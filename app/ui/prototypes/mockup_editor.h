#pragma once

#include "core/json.h"
#include "models.h"

#include <QString>
#include <QWidget>

#include <functional>

class MockupEditorPalette;
class MockupEditorProps;
class MockupEditorState;
class MockupEditorToolbar;
class MockupEditorTree;
class MockupView;
class QLabel;

// The in-place editor of one "blocks" prototype version: the toolbar, the problems banner, and the
// element tree over the palette, the device view and the properties side by side. The prototypes
// tab builds one per version (object name "editor-" and the version's id) and deletes it to close
// it: edits not yet sent are saved at once, and a failure of that last save goes to `lateFailure`.
class MockupEditor : public QWidget {
    Q_OBJECT
public:
    MockupEditor(const Project &project, const QString &mockupId, const Json &document, QWidget *parent = nullptr);
    ~MockupEditor() override;

    void setLateFailure(std::function<void(QString text)> report) { _lateFailure = std::move(report); }
    // Closes the editing now (what `~MockupEditor` does otherwise): what is left is sent, the state
    // outlives the view until it is, and `onSaved` hears the last edit at once.
    void release();

    MockupEditorState *state() const { return _state; }
    MockupEditorToolbar *toolbar() const { return _toolbar; }
    MockupEditorTree *tree() const { return _tree; }
    MockupEditorPalette *palettePanel() const { return _palette; }
    MockupEditorProps *props() const { return _props; }
    MockupView *deviceView() const { return _view; }
    QLabel *problemsBanner() const { return _banner; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _update();
    void _colourBanner();

    MockupEditorState *_state;
    MockupEditorToolbar *_toolbar;
    QLabel *_banner;
    MockupEditorTree *_tree;
    MockupEditorPalette *_palette;
    MockupView *_view;
    MockupEditorProps *_props;
    std::function<void(QString)> _lateFailure;
    int _shownRevision = -1;
    QString _shownScreen;
    QString _shownSelection;
    QString _bannerColour;
    bool _released = false;
};

// What the prototypes tab calls to edit a version: the editor, named for the version, with a late
// save's failure shown in a snack bar of `parent`'s window.
MockupEditor *openMockupEditor(const Project &project, const QString &mockupId, const Json &document, QWidget *parent);

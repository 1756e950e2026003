/*
 * Assembles the editor's panels around one MockupEditorState, which they share. Changes flow one
 * way: a panel or the device view calls the state, the state emits changed, and _update() passes
 * the new document, screen and selection to the view. Closing goes through release(), and a save
 * still in progress can keep the state alive after the widget is gone.
 */
#include "ui/prototypes/mockup_editor.h"

#include "core/trelk_tokens.h"
#include "ui/common/divider.h"
#include "ui/common/plain_label.h"
#include "ui/common/snack_bar.h"
#include "ui/prototypes/mockup_editor_palette.h"
#include "ui/prototypes/mockup_editor_props.h"
#include "ui/prototypes/mockup_editor_state.h"
#include "ui/prototypes/mockup_editor_toolbar.h"
#include "ui/prototypes/mockup_editor_tree.h"
#include "ui/prototypes/mockup_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// The state comes first because the toolbar, tree, palette and properties take it in their
// constructors. It is a child of the editor, which therefore owns it until the destructor decides
// otherwise.
MockupEditor::MockupEditor(const Project &project, const QString &mockupId, const Json &document, QWidget *parent)
    : QWidget(parent), _state(new MockupEditorState(project.id, mockupId, document, this))
{
    _state->screens().setDialogs(mockupEditorDialogs(this));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _toolbar = new MockupEditorToolbar(_state, this);
    layout->addWidget(_toolbar);
    layout->addWidget(new Divider(Qt::Horizontal, this));
    _banner = plainLabel(QString(), 12, this);
    _banner->setObjectName(QStringLiteral("_problems"));
    _banner->setContentsMargins(12, 6, 12, 6);
    layout->addWidget(_banner);
    _colourBanner();

    auto *columns = new QHBoxLayout;
    columns->setSpacing(0);
    auto *left = new QWidget(this);
    left->setFixedWidth(250);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    _tree = new MockupEditorTree(_state, left);
    _palette = new MockupEditorPalette(_state, left);
    leftColumn->addWidget(_tree, 1);
    leftColumn->addWidget(new Divider(Qt::Horizontal, left));
    leftColumn->addWidget(_palette, 1);
    _view = new MockupView(this);
    _props = new MockupEditorProps(_state, this);
    _props->setFixedWidth(290);
    columns->addWidget(left);
    columns->addWidget(new Divider(Qt::Vertical, this));
    columns->addWidget(_view, 1);
    columns->addWidget(new Divider(Qt::Vertical, this));
    columns->addWidget(_props);
    layout->addLayout(columns, 1);

    connect(_state, &Notifier::changed, this, &MockupEditor::_update);
    // Fills the view the first time, without waiting for the state to report a change.
    _update();
}

MockupEditor::~MockupEditor()
{
    release();
    // A save still under way outlives the view; the state goes when nothing is left to send.
    MockupEditorState *state = _state;
    // From here on the state must not call _update() on an editor that is being destroyed.
    state->disconnect(this);
    // With no save in progress the state stays a child and is deleted along with the editor.
    if (!state->saving()._saving)
        return;
    // Without a parent the state escapes the deletion of the editor's children. It then deletes
    // itself once settled arrives.
    state->setParent(nullptr);
    connect(state, &MockupEditorState::settled, state, &QObject::deleteLater);
}

// Only the first call acts, so the destructor can follow an explicit release(). The failure
// callback is moved out here, so it has to be set before this.
void MockupEditor::release()
{
    if (_released)
        return;
    _released = true;
    _state->saving().close(std::move(_lateFailure));
}

void MockupEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // After the theme has reached every widget: the colour is read against the new surface.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        QMetaObject::invokeMethod(this, &MockupEditor::_colourBanner, Qt::QueuedConnection);
}

void MockupEditor::_colourBanner()
{
    const QString colour = TrelkTokens::of(palette()).dangerText().name();
    // Skips restyling the banner when a theme or style event leaves the colour unchanged.
    if (_bannerColour == colour)
        return;
    _bannerColour = colour;
    _banner->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
}

// The banner is updated on every change, before the check below, because its text is not part of
// what that check compares.
void MockupEditor::_update()
{
    _banner->setText(_state->saving()._problems);
    _banner->setVisible(!_state->saving()._problems.isEmpty());
    // The view gets new fields only if the revision, screen or selection differs from what it last
    // got; other changes, such as the progress of a save, stop here.
    if (_shownRevision == _state->revision() && _shownScreen == _state->screenId() && _shownSelection == _state->selectedId())
        return;
    _shownRevision = _state->revision();
    _shownScreen = _state->screenId();
    _shownSelection = _state->selectedId();
    MockupView::Fields fields;
    fields.document = _state->document();
    fields.screenId = _state->screenId();
    // The callbacks given to the view don't own the state; once it is destroyed, a late call does
    // nothing.
    const QPointer<MockupEditorState> state(_state);
    fields.renderer.onSelect = [state](const QString &nodeId) {
        if (state)
            state->select(nodeId);
    };
    fields.renderer.onNavigate = [state](const QString &screenId) {
        if (state)
            state->showScreen(screenId);
    };
    fields.renderer.selectedId = _state->selectedId();
    fields.renderer.font = font();
    fields.captureKey = QStringLiteral("editor-frame");
    _view->setFields(std::move(fields));
}

MockupEditor *openMockupEditor(const Project &project, const QString &mockupId, const Json &document, QWidget *parent)
{
    auto *editor = new MockupEditor(project, mockupId, document, parent);
    editor->setObjectName(QStringLiteral("editor-") + mockupId);
    // The window is used, not the editor, because a late save can fail after the editor is gone.
    // The guarded pointer covers the window closing too, and with no parent no message is shown.
    const QPointer<QWidget> anchor(parent ? parent->window() : nullptr);
    editor->setLateFailure([anchor](const QString &text) {
        if (anchor)
            showSnackBar(anchor, text);
    });
    return editor;
}

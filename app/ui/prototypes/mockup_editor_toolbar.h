#pragma once

#include "ui/prototypes/mockup_editor_state.h"

#include <QWidget>

class Navigator;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The editor's questions as dialogs over `anchor`'s window.
MockupEditorScreens::Dialogs mockupEditorDialogs(QWidget *anchor);
// "Порядок экранов": each drop moves one screen, as one change.
QCoro::Task<void> showScreenOrderDialog(Navigator *navigator, MockupEditorState *state);

// The screens, undo and the save state along the top of the editor.
class MockupEditorToolbar : public QWidget {
    Q_OBJECT
public:
    MockupEditorToolbar(MockupEditorState *state, QWidget *parent = nullptr);

    QComboBox *screenChoice() const { return _screens; }
    QPushButton *saveButton() const { return _save; }
    QToolButton *undoButton() const { return _undo; }
    QLabel *saveState() const { return _saveState; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _update();
    void _paintIcons();

    MockupEditorState *_state;
    QComboBox *_screens;
    QToolButton *_add;
    QToolButton *_order;
    QToolButton *_rename;
    QToolButton *_delete;
    QToolButton *_undo;
    QProgressBar *_busy;
    QLabel *_saveState;
    QPushButton *_save;
    QStringList _shownScreens;
};

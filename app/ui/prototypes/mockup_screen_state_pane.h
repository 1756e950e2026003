#pragma once

#include "models.h"

#include <QString>

class MockupScreenState;

// What the tab's right column shows: the pane ("info", "view", "edit", "map"), the screen in the device
// view, the pin mode, the notes shown on the elements and the one a note points at, and whether the
// versions panel is folded away. Part of `MockupScreenState`; each change repaints through its
// `changed()`.
class MockupScreenPane {
public:
    explicit MockupScreenPane(MockupScreenState &state) : _state(state) {}

    const QString &pane() const { return _pane; }
    const QString &screenId() const { return _screenId; }
    bool pinMode() const { return _pinMode; }
    bool showComments() const { return _showComments; }
    const QString &highlight() const { return _highlight; }
    bool panelHidden() const { return _panelHidden; }

    // The pane bar.
    void setPane(const QString &pane);
    void setScreenId(const QString &screenId);
    void navigate(const QString &screenId);
    void toggleComments();
    void setPanelHidden(bool hidden);
    void setPinMode(bool on);
    // The pane and the screen at once, repainted once.
    void show(const QString &pane, const QString &screenId);
    // The map's tap: that screen in the device view.
    void openScreen(const QString &screenId);
    // A note's element in place, the notes shown.
    void openPin(const Pin &pin);
    // The pane and first screen after a new version was selected.
    void showFirstScreen(const QString &pane);

private:
    MockupScreenState &_state;
    QString _pane = QStringLiteral("info");
    QString _screenId;
    bool _pinMode = false;
    bool _showComments = false;
    QString _highlight;
    bool _panelHidden = false;
};

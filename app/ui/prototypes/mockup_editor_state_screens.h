#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class MockupEditorState;

// The editor's screens: a new one (blank or from a template), renaming, deleting and the order. The
// questions these ask come from `Dialogs`. Part of `MockupEditorState`.
class MockupEditorScreens {
public:
    static constexpr int messageMs = 4000;

    struct Dialogs {
        // The chosen template's screen; none for the empty screen and for a dismissed dialog.
        std::function<QCoro::Task<std::optional<Json>>()> newScreen;
        // The trimmed new title; none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString title)> screenName;
        std::function<QCoro::Task<bool>(QString title)> confirmDelete;
        std::function<void(QString text)> message;
    };

    explicit MockupEditorScreens(MockupEditorState &state) : _state(state) {}

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    QCoro::Task<void> addScreen();
    QCoro::Task<void> renameScreen();
    QCoro::Task<void> deleteScreen();
    // One drop of the order dialog: the screen at `from` ends up at `to`.
    void moveScreen(int from, int to);
    QString nextScreenId() const;

private:
    MockupEditorState &_state;
    Dialogs _dialogs;
};

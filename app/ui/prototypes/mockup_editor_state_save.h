#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class MockupEditorState;
class Poller;

// The editor's saving: the document is saved whole a second after the last edit or at once by the
// button, a save asked for while one runs follows it, and closing sends what is left. Part of
// `MockupEditorState`, whose `settled()` says when nothing is left to send.
class MockupEditorSaving {
public:
    static constexpr std::chrono::milliseconds saveDelay{1000};

    explicit MockupEditorSaving(MockupEditorState &state);

    bool _dirty = false;
    bool _saving = false;
    bool _editReported = false;
    QString _problems;
    bool closed() const { return _closed; }
    bool savePending() const;

    // The autosave a second after the last edit.
    void schedule();
    // Saves now (the "Сохранить" button); a save asked for while one runs follows it.
    void save();
    QCoro::Task<void> _save();
    // The editor goes away: unsaved edits are saved at once, and `lateFailure` hears of a failure.
    // `settled` follows when nothing is left to send.
    void close(std::function<void(QString text)> lateFailure = {});
    // Hears the document the platform now holds (each save of the latest edit) and, on closing, the
    // latest edit at once: the tab's record follows the editor, so no later view or editor reads an older one.
    std::function<void(const Json &document)> onSaved;

private:
    void _settleIfDone();

    MockupEditorState &_state;
    bool _saveAgain = false;
    bool _closed = false;
    std::function<void(QString)> _lateFailure;
    Poller *_saveTimer = nullptr;
};

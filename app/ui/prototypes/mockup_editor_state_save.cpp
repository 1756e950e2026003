// The editor's saving: the autosave, the button's save, a save that follows a running one, and the
// last save on closing.
#include "ui/prototypes/mockup_editor_state_save.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/platform_client/trelk_api.h"
#include "ui/prototypes/mockup_editor_state.h"

#include <QPointer>

namespace {

// Joins the entries with "; ": an object gives its "message", or its whole text form without one,
// and blank texts are dropped.
QString problemsText(const Json &problems)
{
    QStringList texts;
    for (const Json &problem : problems) {
        const QString text = problem.is_object() ? json::string(problem, "message", json::textForm(problem)) : json::textForm(problem);
        if (!text.trimmed().isEmpty())
            texts << text;
    }
    return texts.join(QStringLiteral("; "));
}

} // namespace

MockupEditorSaving::MockupEditorSaving(MockupEditorState &state) : _state(state)
{
    _saveTimer = new Poller(saveDelay, [this] {
        // Stopping on the first tick turns the repeating poller into a single delayed save.
        _saveTimer->stop();
        save();
    }, &state);
}

bool MockupEditorSaving::savePending() const { return _saveTimer->active(); }

void MockupEditorSaving::schedule()
{
    if (_closed)
        return;
    _saveTimer->start();
}

void MockupEditorSaving::save()
{
    _saveTimer->stop();
    runDetached(_save(), "prototype save");
}

QCoro::Task<void> MockupEditorSaving::_save()
{
    if (!_state._readError.isEmpty())
        co_return;
    if (_saving) {
        // Not dropped: it follows the running save, so edits made meanwhile reach the platform.
        _saveAgain = true;
        co_return;
    }
    _saving = true;
    _saveAgain = false;
    _state.notifyChanged();
    // Revision and document are taken together before the wait. If 7 was sent and the editor is at
    // 8 when the reply comes, the newer edit is still unsaved and `_dirty` must stay set.
    const int sent = _state._revision;
    const QString projectId = _state._projectId;
    const Json document = _state._doc->toJson();
    QString failure;
    QString problems;
    // The editor may be destroyed during the wait, so no member may be touched afterwards until
    // this pointer is checked.
    const QPointer<MockupEditorState> self(&_state);
    try {
        auto sending = TrelkApi::editMockup(projectId, _state._mockupId, document);
        const Json reply = co_await std::move(sending);
        const Json *listed = json::field(reply, "problems");
        // An absent or null list means no problems; any other type is thrown into the catch below
        // and counts as a failed save.
        if (listed && !listed->is_null() && !listed->is_array())
            throw JsonTypeError(QStringLiteral("problems"));
        problems = listed && listed->is_array() ? problemsText(*listed) : QString();
    } catch (...) {
        failure = shownFailureText();
    }
    if (!self)
        co_return;
    if (failure.isEmpty() && !_editReported) {
        _editReported = true;
        runDetached(TrelkApi::appEvent(projectId, QStringLiteral("app.mockup.edit")), "prototype edit event");
    }
    if (failure.isEmpty()) {
        // An older save landing after a newer edit would give the tab a document the user already left.
        if (_state._revision == sent) {
            _dirty = false;
            if (onSaved)
                onSaved(document);
        }
        _problems = problems;
    } else {
        _problems = failure;
        if (_closed && _lateFailure)
            _lateFailure(QStringLiteral("Правки прототипа не сохранились: ") + failure);
    }
    _saving = false;
    // A save requested meanwhile runs even after a failure, but once, as the flag is cleared next.
    // Leftover edits on closing are resent only after a success, so a failing platform does not
    // cause an endless loop.
    const bool again = _saveAgain || (_closed && failure.isEmpty() && _dirty);
    _saveAgain = false;
    _state.notifyChanged();
    if (again) {
        // `schedule` does nothing once closed, so the last save starts directly.
        if (_closed)
            runDetached(_save(), "prototype save");
        else
            schedule();
        co_return;
    }
    _settleIfDone();
}

void MockupEditorSaving::close(std::function<void(QString text)> lateFailure)
{
    if (_closed)
        return;
    // Read before the timer stops: a waiting autosave is handed to the running save as its
    // follow-up.
    const bool pending = _saveTimer->active();
    _saveTimer->stop();
    _closed = true;
    _lateFailure = std::move(lateFailure);
    if (_dirty && _state._readError.isEmpty() && onSaved)
        onSaved(_state._doc->toJson());
    if (_saving) {
        _saveAgain = _saveAgain || pending;
        return;
    }
    if (_dirty && _state._readError.isEmpty()) {
        runDetached(_save(), "prototype save");
        return;
    }
    _settleIfDone();
}

void MockupEditorSaving::_settleIfDone()
{
    // Reached from the end of a save and from a close with nothing to send; whichever comes last
    // emits the signal.
    if (_closed && !_saving)
        Q_EMIT _state.settled();
}

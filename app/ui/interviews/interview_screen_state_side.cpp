// The side column's actions and the platform's recordings. A failure shows in the snack bar.
#include "ui/interviews/interview_screen_state_side.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/interviews/interview_screen_state.h"

#include <QPointer>

// Replies may land out of order. With loads 1 and 2 under way, 2 landing first sets
// _recordingsShown to 2, and 1 is then dropped because 1 < 2. If 2 fails, the shown number does
// not move and 1 may still be used; a failed load leaves the old list in place.
QCoro::Task<void> InterviewSideColumn::_loadRecordings()
{
    const QPointer<InterviewScreenState> self(&_state);
    const int load = ++_recordingLoads;
    auto loading = bestEffort(TrelkApi::recordings(_state._project.id), "interview recordings");
    std::optional<QList<Json>> list = co_await std::move(loading);
    if (!self || !list || load < _recordingsShown)
        co_return;
    _recordingsShown = load;
    _recordings = std::move(list);
    _state.notifyChanged();
}

QCoro::Task<void> InterviewSideColumn::_pickScenario(QString id)
{
    // Picking the scenario already in use sends nothing. Before the first load there is nothing to
    // compare with, so a non-empty id goes through.
    if (id.isEmpty() || (_state._state && id == _state._state->scenarioId))
        co_return;
    auto posting = _state._postThenLoad(TrelkApi::setInterviewScenario(_state._project.id, id), InterviewScreenState::Reload::interview);
    const bool done = co_await std::move(posting);
    if (done)
        _state.snack(QStringLiteral("Сценарий обследования изменён"));
}

// Reading the digest changes nothing on the platform, so this handles its own failure instead of
// going through _postThenLoad, which would reload the interview.
QCoro::Task<void> InterviewSideColumn::_openDigest()
{
    const QPointer<InterviewScreenState> self(&_state);
    Json digest;
    try {
        auto loading = TrelkApi::interviewDigest(_state._project.id);
        digest = co_await std::move(loading);
    } catch (...) {
        if (self)
            _state.snack(shownFailureText());
        co_return;
    }
    if (self && _state._ui.showDigest)
        _state._ui.showDigest(json::string(digest, "text"));
}

QCoro::Task<void> InterviewSideColumn::rebuildDigest()
{
    auto posting = _state._postThenLoad(TrelkApi::rebuildInterviewDigest(_state._project.id), InterviewScreenState::Reload::interview);
    co_await std::move(posting);
}

// Only the list of recordings is loaded again, not the interview.
QCoro::Task<void> InterviewSideColumn::retryRecording(QString recordingId)
{
    auto posting = _state._postThenLoad(TrelkApi::retryRecording(_state._project.id, recordingId), InterviewScreenState::Reload::recordings);
    co_await std::move(posting);
}

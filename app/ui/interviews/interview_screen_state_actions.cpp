// The questions column's actions: answers by hand, corrections, dismissals. A failure shows in the
// snack bar.
#include "ui/interviews/interview_screen_state.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

// The dialog sends the answer itself and reports only whether it did, so what is left here is to
// raise the thinking line and load the interview. A question already "answered" opens the dialog
// for attachments only.
QCoro::Task<void> InterviewScreenState::_answerByHand(Question question)
{
    if (!_ui.answer)
        co_return;
    const QPointer<InterviewScreenState> self(this);
    const bool attachmentOnly = question.status == QLatin1String("answered");
    auto asking = _ui.answer(question, attachmentOnly);
    const bool sent = co_await std::move(asking);
    // The tab may have been closed while the dialog was open, so the pointer is tested before any
    // member is touched.
    if (!self || !sent)
        co_return;
    _thinking._startThinking();
    auto loading = _load();
    co_await std::move(loading);
}

// Shared by corrections, dismissals and the side column's requests. A failure that arrives after
// the tab is closed is dropped without a message.
QCoro::Task<bool> InterviewScreenState::_postThenLoad(QCoro::Task<Json> posting, Reload reload)
{
    const QPointer<InterviewScreenState> self(this);
    try {
        co_await std::move(posting);
    } catch (...) {
        if (self)
            snack(shownFailureText());
        co_return false;
    }
    if (!self)
        co_return false;
    if (reload == Reload::afterAnswer)
        _thinking._startThinking();
    auto loading = reload == Reload::recordings ? _side._loadRecordings() : _load();
    co_await std::move(loading);
    // The tab can also close during the reload, so the pointer is read once more for the result;
    // callers may use the state only after true.
    co_return bool(self);
}

QCoro::Task<void> InterviewScreenState::_editAnswer(Question question)
{
    if (!_ui.editAnswer)
        co_return;
    const QPointer<InterviewScreenState> self(this);
    auto asking = _ui.editAnswer(question);
    const std::optional<QString> edited = co_await std::move(asking);
    if (!self || !edited)
        co_return;
    const QString text = edited->trimmed();
    // Surrounding spaces do not count as a correction: " да " against a stored "да" sends nothing.
    if (text.isEmpty() || text == question.answerText)
        co_return;
    auto posting = _postThenLoad(TrelkApi::answerQuestion(_project.id, question.id, text), Reload::afterAnswer);
    const bool done = co_await std::move(posting);
    if (done)
        snack(QStringLiteral("Исправленный ответ отправлен агенту"));
}

QCoro::Task<void> InterviewScreenState::_dismiss(Question question)
{
    if (!_ui.dismissReason)
        co_return;
    const QPointer<InterviewScreenState> self(this);
    auto asking = _ui.dismissReason(question);
    const std::optional<QString> reason = co_await std::move(asking);
    // Only a cancelled dialog ends here; an empty reason is still sent.
    if (!self || !reason)
        co_return;
    auto posting = _postThenLoad(TrelkApi::dismissQuestion(_project.id, question.id, *reason), Reload::interview);
    co_await std::move(posting);
}

/*
 * Turns the shared voice call and the last loaded interview into what one project's section shows.
 * Status, elapsed time and the count of questions left are worked out from the call on each read,
 * so nothing here can go stale; only the interview and its load error are stored. Call changes are
 * passed on as this object's own change signal, while a timer drives the clock separately. load()
 * must succeed before start() can do anything, because the session id comes from the loaded
 * interview.
 */
#include "ui/interviews/yulvi_interview_state.h"

#include "core/app_error.h"
#include "core/trelk_tokens.h"
#include "services/interviews/yulvi_interview_call.h"
#include "services/platform_client/interviews_api.h"

#include <QPointer>
#include <QTimer>

YulviInterviewState::YulviInterviewState(Project project, YulviInterviewCall &call, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _call(call), _ticker(new QTimer(this))
{
    connect(&call, &Notifier::changed, this, &YulviInterviewState::changed);
    _ticker->setInterval(1000);
    // The timer runs for the object's whole life, so the check here is what keeps ticks limited to
    // this project's call.
    connect(_ticker, &QTimer::timeout, this, [this] {
        if (inCall())
            Q_EMIT ticked();
    });
    _ticker->start();
}

bool YulviInterviewState::mine() const
{
    return _call.projectId() == _project.id;
}

bool YulviInterviewState::inCall() const
{
    return _call.activeFor(_project.id);
}

bool YulviInterviewState::otherProjectLive() const
{
    return _call.active() && !mine();
}

QString YulviInterviewState::statusLabel() const
{
    // Order matters: starting and ending win over presence, and speaking wins over thinking when
    // both are set. statusDot() tests in the same order, so label and colour agree.
    if (_call.phase() == YulviCallPhase::starting)
        return QStringLiteral("зовём Юльви…");
    if (_call.phase() == YulviCallPhase::ending)
        return QStringLiteral("Юльви прощается…");
    if (_call.yulviPresent()) {
        if (_call.speaking())
            return QStringLiteral("Юльви говорит");
        if (_call.thinking())
            return QStringLiteral("Юльви думает");
        return QStringLiteral("Юльви слушает");
    }
    if (_call.assistantState() == QLatin1String("unreachable"))
        return QStringLiteral("Юльви не отвечает");
    return QStringLiteral("Юльви входит…");
}

QColor YulviInterviewState::statusDot() const
{
    const QColor grey(0x9a, 0xa0, 0xa6);
    if (_call.phase() == YulviCallPhase::starting || _call.phase() == YulviCallPhase::ending)
        return grey;
    if (_call.yulviPresent())
        return _call.thinking() && !_call.speaking() ? QColor(0x3b, 0x82, 0xf6) : TrelkTokens::success();
    if (_call.assistantState() == QLatin1String("unreachable"))
        return TrelkTokens::danger();
    return QColor(0xf5, 0x9e, 0x0b);
}

QString YulviInterviewState::elapsed() const
{
    const std::optional<QDateTime> started = _call.startedAt();
    if (!started)
        return {};
    // Clamped at zero in case the clock reads earlier than the start. 3725 seconds gives 62 and 5,
    // shown as "62:05".
    const qint64 seconds = std::max<qint64>(0, started->secsTo(YulviInterviewCall::now()));
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int YulviInterviewState::leftAtFinish() const
{
    // With three remaining questions and a current one the result is 4; with neither it is 0 and
    // finishText() drops the count.
    return int(_call.remaining().size()) + (_call.current() ? 1 : 0);
}

QString YulviInterviewState::finishText() const
{
    const int left = leftAtFinish();
    if (left == 0)
        return QStringLiteral("Стенограмма разговора сохранится в проект.");
    return QStringLiteral("Осталось вопросов без ответа: %1 — они останутся в интервью. Стенограмма разговора сохранится в проект.").arg(left);
}

QList<Question> YulviInterviewState::openQuestions() const
{
    QList<Question> open;
    if (_interview)
        for (const Question &question : _interview->questions)
            if (question.status == QLatin1String("open") || question.status == QLatin1String("asked"))
                open.append(question);
    return open;
}

QCoro::Task<void> YulviInterviewState::load()
{
    QPointer<YulviInterviewState> self = this;
    // Each load takes a number. If load 2 begins while load 1 waits, load 1 later finds _loads at
    // 2 and leaves without storing or notifying. The self test comes first because reading _loads
    // needs a living object.
    const quint64 load = ++_loads;
    try {
        auto loading = InterviewsApi::interview(_project.id);
        InterviewState interview = co_await std::move(loading);
        // Only the newest load is shown.
        if (!self || load != _loads)
            co_return;
        _interview = std::move(interview);
        _loadError.clear();
    } catch (...) {
        if (!self || load != _loads)
            co_return;
        // A failed load keeps the previous interview, so the error can stand beside older data.
        _loadError = shownFailureText();
    }
    notifyChanged();
}

QCoro::Task<void> YulviInterviewState::start()
{
    if (!_interview || _interview->sessionId.isEmpty())
        co_return;
    auto starting = _call.start(_project.id, _interview->sessionId);
    co_await std::move(starting);
}

QCoro::Task<void> YulviInterviewState::finish()
{
    QPointer<YulviInterviewState> self = this;
    auto finishing = _call.finish();
    co_await std::move(finishing);
    // The section may be destroyed while the call ends; load() would then run on a dead object.
    if (!self)
        co_return;
    auto loading = load();
    co_await std::move(loading);
}

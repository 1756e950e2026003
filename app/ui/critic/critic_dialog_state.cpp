/*
 * Holds the critic dialog's data, loads it and runs the user's actions on the platform. Loads come
 * from open(), a poll while the critic works, socket events after a delay, the refresh button and
 * the end of an action; _load drops replies that are out of date or unchanged. Actions go through
 * _run, which admits one at a time, marks it with a busy key, reloads and then publishes the
 * outcome. The methods are coroutines, so after a suspension they test a QPointer and _closed
 * before touching members.
 */
#include "ui/critic/critic_dialog_state.h"

#include "core/dates.h"
#include "core/detached.h"
#include "core/worker.h"
#include "core/poller.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/project_sockets.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

namespace {

// An action the user called off at its question: no change, no error.
struct CriticDeclined {};

// The platform's refusal code of a failure; "" for any other failure.
QString refusalCode(const std::exception_ptr &failure)
{
    // std::rethrow_exception must not be given a null pointer, and _accept passes _actionError
    // here even when there was no error.
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &error) {
        return error.code;
    } catch (...) {
    }
    return {};
}

// Needs a real failure: there is no null test here, and _fix calls it only with an exception it
// has just caught.
QString refusalMessage(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &error) {
        return error.message;
    } catch (...) {
    }
    return {};
}

// Asks the platform whether the findings `ids` are fixed now.
QCoro::Task<void> checkFindings(QString projectId, QString reviewId, QStringList ids)
{
    auto checking = TrelkApi::criticCheck(projectId, reviewId, ids);
    co_await std::move(checking);
}

} // namespace

CriticDialogState::CriticDialogState(QString projectId, QString documentId, bool canEdit, QString focus, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _documentId(std::move(documentId)), _callerCanEdit(canEdit), _focus(std::move(focus))
{
    // The timer keeps ticking, but a tick loads only while the critic is working and no action
    // runs, since an action reloads by itself when it ends.
    _poll = new Poller(pollPeriod, [this] {
        if (_detail && _detail->working() && _busy.isEmpty())
            runDetached(_load(), "critic poll");
    }, this);
    _debounce = new Poller(eventDelay, [this] {
        // The poller would repeat, so stopping it on its first tick turns it into a single delayed
        // load.
        _debounce->stop();
        if (!_closed && _busy.isEmpty())
            runDetached(_load(), "critic event");
    }, this);
}

CriticDialogState::~CriticDialogState()
{
    // Covers a state destroyed without its dialog having been closed. After done() this is a
    // second call, which finds the subscription already reset.
    close();
}

// Call after setDialogs. The load, the poll and the subscription start together, and close() is
// their counterpart.
void CriticDialogState::open()
{
    runDetached(_load(), "critic load");
    _poll->start();
    const QPointer<CriticDialogState> guard(this);
    _subscription = ProjectSockets::attach(_projectId, [guard](const QString &type, const Json &payload) {
        if (guard)
            guard->_onEvent(type, payload);
    });
}

void CriticDialogState::close()
{
    // Set first, so a load or action that resumes later sees it and leaves the state as it is.
    _closed = true;
    _poll->stop();
    _debounce->stop();
    if (_subscription)
        _subscription->detach();
    _subscription.reset();
}

// Returns the ticked ids in the order of the findings, not of the ticking, and each once: with c
// and then a ticked among a, b, c the result is a, c. A ticked id that the detail no longer has is
// left out.
QStringList CriticDialogState::chosen() const
{
    QStringList ids;
    if (_detail)
        for (const CriticFinding &finding : _detail->findings)
            if (_picked.contains(finding.id) && !ids.contains(finding.id))
                ids << finding.id;
    return ids;
}

bool CriticDialogState::canEdit() const
{
    // The server's flag wins as soon as a detail carries one, even when it is false; until then
    // the caller's value holds.
    return _detail && _detail->canEdit ? *_detail->canEdit : _callerCanEdit;
}

QString CriticDialogState::subjectWord() const
{
    return _detail ? _subject(*_detail) : QStringLiteral("документ");
}

QCoro::Task<void> CriticDialogState::_load()
{
    const QPointer<CriticDialogState> guard(this);
    // Numbers the loads, because they may overlap and finish out of order. If load 5 is shown
    // before load 4 returns, 4 is below _shownSeq and is dropped; if 4 returns first, it is shown
    // and 5 then replaces it.
    const int seq = ++_loadSeq;
    std::optional<CriticDetail> loaded;
    QByteArray text;
    std::exception_ptr failure;
    try {
        auto fetching = TrelkApi::critic(_projectId, _documentId);
        Json reply = co_await std::move(fetching);
        if (!guard)
            co_return;
        // Hundreds of findings are read and compared off the UI thread; the reply is freed there too.
        auto held = std::make_shared<Json>(std::move(reply));
        // Copied on the UI thread, so the worker compares against its own copy and never reads a
        // member.
        const QByteArray shown = _shownReply;
        auto reading = onWorker([held, shown] {
            const Json record = std::move(*held);
            std::pair<QByteArray, std::optional<CriticDetail>> read{json::dump(record), std::nullopt};
            // The detail is parsed only when the text differs. An empty optional therefore means
            // "same as shown" to the code below, not a failure.
            if (read.first != shown)
                read.second = CriticDetail::fromJson(record);
            return read;
        });
        auto read = co_await std::move(reading);
        text = std::move(read.first);
        loaded = std::move(read.second);
    } catch (...) {
        // Catches failures of the request and of the parsing alike, so both end up as the load
        // error.
        failure = std::current_exception();
    }
    // A reply yields only to a newer one already shown; a closed dialog takes none.
    if (!guard || _closed || seq < _shownSeq)
        co_return;
    _shownSeq = seq;
    // A failure leaves the detail, its text and the ticks untouched, so a later reply with the
    // same text still counts as unchanged.
    if (failure) {
        _loadError = failure;
        notifyChanged();
        co_return;
    }
    if (!loaded) {
        // The same detail again: nothing to show anew.
        if (_loadError) {
            _loadError = nullptr;
            notifyChanged();
        }
        co_return;
    }
    // Stored together with the detail it was parsed from. If the two drifted apart, the comparison
    // in the worker would skip a reply that had to be shown.
    _shownReply = text;
    const bool first = !_detail;
    _detail = std::move(loaded);
    // The dialog compares this number to decide whether to rebuild its blocks.
    ++_generation;
    _loadError = nullptr;
    QSet<QString> keep;
    // Ticks survive a reload only for findings that can still be selected: with a and b ticked and
    // b no longer selectable, only a stays.
    for (const CriticFinding &finding : _detail->selectable())
        if (_picked.contains(finding.id))
            keep.insert(finding.id);
    _picked = keep;
    notifyChanged();
    // Emitted after notifyChanged(), so the dialog has already built the block it is asked to
    // scroll to. Only the first detail does this; later reloads leave the scroll position alone.
    if (first && !_focus.isEmpty())
        Q_EMIT scrollWanted(_focus == QLatin1String("proposal") ? QStringLiteral("proposal") : QStringLiteral("findings"), true);
}

// Runs one action from start to finish: busy key, request, reload, outcome. The keys are "next",
// "full", "fix", "check", "accept", "reject" and "f:" with a finding's id; the dialog matches some
// of them to spin the right button, so they have to agree.
QCoro::Task<void> CriticDialogState::_run(QString key, std::function<QCoro::Task<void>()> action)
{
    // While another action runs, the new one ends here silently, without an error or a reload.
    ActionOnce::Run run = _actions.start();
    if (!run)
        co_return;
    const QPointer<CriticDialogState> guard(this);
    _busy = key;
    _actionError = nullptr;
    _notice.clear();
    notifyChanged();
    std::exception_ptr failure;
    bool done = false;
    try {
        // `action` is a by-value parameter, so it lives in this coroutine's frame. The lambdas
        // passed in are coroutines that read their captures after suspending, and those captures
        // stay alive only as long as this copy does.
        auto acting = action();
        co_await std::move(acting);
        done = true;
    } catch (const CriticDeclined &) {
    } catch (...) {
        failure = std::current_exception();
    }
    // Counted even when the dialog closed meanwhile, so that its caller reloads; a stale refusal says
    // the document changed, which the caller shows too.
    if (done || refusalCode(failure) == QLatin1String("CRITIC_STALE"))
        run.succeeded();
    if (!guard || _closed)
        co_return;
    if (done)
        _changed = true;
    // Reloaded while the busy key is still set, so the buttons do not come back over the old
    // detail, and the poll and event loads stay out of the way.
    auto loading = _load();
    co_await std::move(loading);
    if (!guard || _closed)
        co_return;
    // For a decision on one finding the notice quotes its state from the detail just loaded: key
    // "f:x" finds the finding with id x and gives its number and state title.
    if (done && key.startsWith(QLatin1String("f:")) && _detail)
        for (const CriticFinding &finding : _detail->findings)
            if (QStringLiteral("f:") + finding.id == key)
                _notice = QStringLiteral("Замечание №") + QString::number(finding.number) + QStringLiteral(": ") + finding.stateTitle();
    _busy.clear();
    // Set only after the reload, so the error appears next to current data. A declined question
    // arrives here with a null failure and so shows nothing.
    _actionError = failure;
    notifyChanged();
}

// Only updates of this very document count; the subscription is for the whole project.
void CriticDialogState::_onEvent(const QString &type, const Json &payload)
{
    if (_closed || type != QLatin1String("critic.updated") || json::asText(json::field(payload, "document_id")) != _documentId)
        return;
    // Each event counts the delay again: a burst gives one load after its last event.
    _debounce->start();
}

// Carries out the step the detail suggests. "review" and "check" send a request and need the right
// to edit, "proposal" and "decide" only scroll, and any other action does nothing.
QCoro::Task<void> CriticDialogState::_next()
{
    if (!_detail || !_busy.isEmpty())
        co_return;
    const CriticNext next = _detail->next();
    const QString projectId = _projectId;
    const QString documentId = _documentId;
    if (next.action == QLatin1String("review") && canEdit()) {
        auto running = _run(QStringLiteral("next"), [projectId, documentId]() -> QCoro::Task<void> {
            auto reviewing = TrelkApi::criticReview(projectId, documentId);
            co_await std::move(reviewing);
        });
        co_await std::move(running);
    } else if (next.action == QLatin1String("check") && canEdit() && _detail->review) {
        // Checks the ids the suggestion names rather than the ticked ones. The key is "next", so
        // it is the next-step button that spins.
        auto running = _runOnFindings(QStringLiteral("next"), next.checkIds, checkFindings);
        co_await std::move(running);
    } else if (next.action == QLatin1String("proposal")) {
        Q_EMIT scrollWanted(QStringLiteral("proposal"), true);
    } else if (next.action == QLatin1String("decide")) {
        Q_EMIT scrollWanted(QStringLiteral("findings"), true);
    }
}

QCoro::Task<void> CriticDialogState::_fullReview()
{
    if (!_detail || !_detail->review || !canEdit() || !_busy.isEmpty() || _detail->working() || !_dialogs.fullReview)
        co_return;
    const QPointer<CriticDialogState> guard(this);
    auto asking = _dialogs.fullReview(_subject(*_detail));
    const bool yes = co_await std::move(asking);
    // Tested again after the question, because another action may have started or the dialog may
    // have closed while it was open.
    if (!yes || !guard || _closed || !_busy.isEmpty())
        co_return;
    const QString projectId = _projectId;
    const QString documentId = _documentId;
    auto running = _run(QStringLiteral("full"), [projectId, documentId]() -> QCoro::Task<void> {
        // The extra argument is what separates a full review from the one _next requests.
        auto reviewing = TrelkApi::criticReview(projectId, documentId, true);
        co_await std::move(reviewing);
    });
    co_await std::move(running);
}

void CriticDialogState::pick(const QString &findingId, bool ticked)
{
    // No signal without a change, so setting a box to the value it already has does not cause
    // another refresh.
    if (ticked == _picked.contains(findingId))
        return;
    if (ticked)
        _picked.insert(findingId);
    else
        _picked.remove(findingId);
    notifyChanged();
}

bool CriticDialogState::allPicked() const
{
    if (!_detail)
        return false;
    const QList<CriticFinding> selectable = _detail->selectable();
    // The empty case is tested separately because std::all_of is true for an empty list, which
    // would show "all" as chosen with nothing to choose.
    return !selectable.isEmpty() && std::all_of(selectable.cbegin(), selectable.cend(), [this](const CriticFinding &f) { return _picked.contains(f.id); });
}

void CriticDialogState::toggleAll()
{
    // Read before the ticks are cleared. With two of three ticked, all three become ticked; with
    // three of three, none.
    const bool all = allPicked();
    _picked.clear();
    if (!all && _detail)
        for (const CriticFinding &finding : _detail->selectable())
            _picked.insert(finding.id);
    notifyChanged();
}

// The shared condition of the two bulk actions. It includes the review, whose id _runOnFindings
// reads without a test of its own.
bool CriticDialogState::_mayActOnChosen() const
{
    return _detail && _detail->review && !chosen().isEmpty() && canEdit() && _busy.isEmpty();
}

QCoro::Task<void> CriticDialogState::_runOnFindings(QString key, QStringList ids, FindingsAction act)
{
    const QPointer<CriticDialogState> guard(this);
    const QString projectId = _projectId;
    const QString reviewId = _detail->review->id;
    // Captured by reference, which works because this coroutine waits for the action to end, so
    // its frame outlives it. The flag stays false if _run refused to start or the action threw,
    // and then the ticks stay.
    bool done = false;
    auto running = _run(key, [act, projectId, reviewId, ids, &done]() -> QCoro::Task<void> {
        auto acting = act(projectId, reviewId, ids);
        co_await std::move(acting);
        done = true;
    });
    co_await std::move(running);
    if (guard && done) {
        _picked.clear();
        notifyChanged();
    }
}

QCoro::Task<void> CriticDialogState::_fix()
{
    if (!_mayActOnChosen())
        co_return;
    const QPointer<CriticDialogState> guard(this);
    // Tries an ordinary fix first. Only a CRITIC_LIMIT refusal leads to the question, and a yes
    // repeats the request for the same ids with the force argument. The busy key "fix" holds the
    // whole time, including while the question is open.
    auto running = _runOnFindings(QStringLiteral("fix"), chosen(), [guard](QString projectId, QString reviewId, QStringList ids) -> QCoro::Task<void> {
        std::exception_ptr refused;
        try {
            auto fixing = TrelkApi::criticFix(projectId, reviewId, ids);
            co_await std::move(fixing);
            co_return;
        } catch (...) {
            // The exception is kept and handled below, because co_await is not allowed inside a
            // catch handler.
            refused = std::current_exception();
        }
        // Any other refusal, or a limit with nobody left to ask, goes on to _run and becomes the
        // action error.
        if (refusalCode(refused) != QLatin1String("CRITIC_LIMIT") || !guard || guard->_closed || !guard->_dialogs.limit)
            std::rethrow_exception(refused);
        auto asking = guard->_dialogs.limit(refusalMessage(refused));
        const bool yes = co_await std::move(asking);
        // Declined: the ticks stay and no error is shown.
        if (!yes || !guard || guard->_closed)
            throw CriticDeclined{};
        auto forcing = TrelkApi::criticFix(projectId, reviewId, ids, true);
        co_await std::move(forcing);
    });
    co_await std::move(running);
}

QCoro::Task<void> CriticDialogState::_checkFixes()
{
    if (!_mayActOnChosen())
        co_return;
    auto running = _runOnFindings(QStringLiteral("check"), chosen(), checkFindings);
    co_await std::move(running);
}

// The finding is taken by value, since a reload while the question is open replaces the detail it
// came from.
QCoro::Task<void> CriticDialogState::_ask(CriticFinding finding)
{
    if (!canEdit() || !_busy.isEmpty() || !_dialogs.ask)
        co_return;
    const QPointer<CriticDialogState> guard(this);
    auto asking = _dialogs.ask(finding);
    const std::optional<QString> asked = co_await std::move(asking);
    if (!guard || _closed || !_busy.isEmpty() || !asked)
        co_return;
    const QString question = asked->trimmed();
    // A question of spaces only trims to nothing and is dropped without a request or an error.
    if (question.isEmpty())
        co_return;
    const QString projectId = _projectId;
    const QString findingId = finding.id;
    auto running = _run(QStringLiteral("f:") + findingId, [projectId, findingId, question]() -> QCoro::Task<void> {
        CriticDecision decision;
        decision.question = question;
        auto deciding = TrelkApi::criticDecide(projectId, findingId, QStringLiteral("ask"), decision);
        co_await std::move(deciding);
    });
    co_await std::move(running);
}

QCoro::Task<void> CriticDialogState::_keep(CriticFinding finding)
{
    if (!_detail || !canEdit() || !_busy.isEmpty() || !_dialogs.keep)
        co_return;
    QList<CriticKeepReason> reasons = _detail->keepReasons;
    // Fallback reasons for a detail that brings none, so the question always has something to
    // offer.
    if (reasons.isEmpty())
        reasons = {{QStringLiteral("disagree"), QStringLiteral("не согласен с замечанием")},
                   {QStringLiteral("accept_risk"), QStringLiteral("принимаю риск")},
                   {QStringLiteral("later"), QStringLiteral("откладываю исправление")}};
    const QPointer<CriticDialogState> guard(this);
    auto asking = _dialogs.keep(finding, reasons);
    const std::optional<CriticKeepChoice> choice = co_await std::move(asking);
    // A reason is required, while the note may be empty.
    if (!guard || _closed || !_busy.isEmpty() || !choice || choice->reason.isEmpty())
        co_return;
    const QString projectId = _projectId;
    const QString findingId = finding.id;
    CriticDecision decision;
    decision.reason = choice->reason;
    decision.note = choice->note.trimmed();
    auto running = _run(QStringLiteral("f:") + findingId, [projectId, findingId, decision]() -> QCoro::Task<void> {
        auto deciding = TrelkApi::criticDecide(projectId, findingId, QStringLiteral("keep"), decision);
        co_await std::move(deciding);
    });
    co_await std::move(running);
}

// Takes a decision back at once: there is no question first and no decision data to send.
QCoro::Task<void> CriticDialogState::_reopen(CriticFinding finding)
{
    if (!canEdit() || !_busy.isEmpty())
        co_return;
    const QString projectId = _projectId;
    const QString findingId = finding.id;
    auto running = _run(QStringLiteral("f:") + findingId, [projectId, findingId]() -> QCoro::Task<void> {
        auto deciding = TrelkApi::criticDecide(projectId, findingId, QStringLiteral("reopen"));
        co_await std::move(deciding);
    });
    co_await std::move(running);
}

QCoro::Task<void> CriticDialogState::_accept()
{
    if (!_detail || !_detail->proposal || !canEdit() || !_busy.isEmpty())
        co_return;
    const QPointer<CriticDialogState> guard(this);
    const QString projectId = _projectId;
    const QString proposalId = _detail->proposal->id;
    auto running = _run(QStringLiteral("accept"), [projectId, proposalId]() -> QCoro::Task<void> {
        auto accepting = TrelkApi::criticAccept(projectId, proposalId);
        co_await std::move(accepting);
    });
    co_await std::move(running);
    // By now _run has reloaded, so _actionError and _detail describe the situation after the
    // refusal. On success the code is empty and the method ends here.
    if (!guard || _closed || refusalCode(_actionError) != QLatin1String("CRITIC_STALE"))
        co_return;
    // The refusal says the document changed; the stale block says it once the reload shows it.
    _changed = true;
    // If the reloaded proposal is marked stale, its block already gives the reason and the error
    // would repeat it. Otherwise the error stays visible.
    if (_detail && _detail->proposal && _detail->proposal->stale())
        _actionError = nullptr;
    notifyChanged();
}

// Unlike _accept, it leaves a refusal as _run reported it.
QCoro::Task<void> CriticDialogState::_reject()
{
    if (!_detail || !_detail->proposal || !canEdit() || !_busy.isEmpty())
        co_return;
    const QString projectId = _projectId;
    const QString proposalId = _detail->proposal->id;
    auto running = _run(QStringLiteral("reject"), [projectId, proposalId]() -> QCoro::Task<void> {
        auto rejecting = TrelkApi::criticReject(projectId, proposalId);
        co_await std::move(rejecting);
    });
    co_await std::move(running);
}

QString CriticDialogState::_subject(const CriticDetail &detail)
{
    return detail.document.type == QLatin1String("brief") ? QStringLiteral("бриф") : QStringLiteral("документ");
}

QString CriticDialogState::_capital(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Only the first letter changes: "раунды ИИ" becomes "Раунды ИИ", where lowercasing the rest
    // would spoil the abbreviation.
    return text.left(1).toUpper() + text.mid(1);
}

QString CriticDialogState::_stamp(const std::optional<QDateTime> &moment)
{
    // Shown in the user's local time; a missing moment gives an empty string.
    return moment ? moment->toLocalTime().toString(dates::dayMonthYearClock) : QString();
}

// Builds the question for the limit dialog from the platform's message, or from a default when it
// is empty. The message "лимит" gives "Лимит." followed by a blank line and the fixed advice.
QString CriticDialogState::limitText(const QString &message)
{
    const QString head = message.isEmpty() ? QStringLiteral("Раунды правок с ИИ исчерпаны") : _capital(message);
    return head + QStringLiteral(".\n\nОбычно дальше полезнее править вручную или уточнить у заказчика. Продолжить и запросить у ИИ ещё одну правку?");
}

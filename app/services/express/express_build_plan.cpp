/*
 * Has an agent draft the plan and gets that draft checked by the platform. planPrepared sends the
 * instruction and, while the turn goes on, watches the coding service; once the turn ends, PLAN.md
 * is read again and _planFinishedNow either sets an error or starts reviewPlan. A review belongs
 * to one exact draft and is shown while the current draft still equals it. The build can go away
 * during a wait, so the coroutines that use it afterwards hold a QPointer and test it first.
 */
#include "services/express/express_build_plan.h"

#include "services/express/express_build.h"
#include "services/express/express_build_plan_receipt.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_paths.h"
#include "services/express/express_plan.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/time_limit.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_sync.h"

#include <QScopeGuard>

const QString planChangedText = QStringLiteral("План изменился после проверки. Обновите Экспресс и проверьте правку заново.");

QString planReceiptText(const Json &receipt, const char *key)
{
    // A missing key reads as an empty string, which callers treat as "not recorded".
    const Json *value = json::field(receipt, key);
    return value ? json::textForm(*value) : QString();
}

bool planAckPending(const Json &receipt)
{
    // An explicit null counts the same as a missing key: nothing is waiting to be acknowledged.
    const Json *ack = json::field(receipt, "launch_ack");
    return ack && !ack->is_null();
}

namespace {

QString planDeviceId()
{
    // Without settings the id is empty, and _planDraft then gives no draft.
    AppSettings *settings = AppSettings::instance();
    return settings ? settings->deviceId() : QString();
}

// The instruction of the planning turn; the JSON fragments show the agent the form of the lists.
QString planInstruction(qint64 version, bool team, const QString &feedback)
{
    QString text = QStringLiteral("Составь план версии ") + QString::number(version) + QStringLiteral(" по .trelk/express/BUILD.md. ");
    if (team)
        text += QStringLiteral("Разложи независимые пункты по дорожкам. ");
    // The text ends by telling the agent to finish its turn without implementing, because the work
    // starts with a separate approval through approvePlan.
    text += QStringLiteral("Сохрани план с номерами и командами проверок в .trelk/express/PLAN.md. В .trelk/express"
                           "/environment.json укажи development_os, development_abi, target_os и target_abi списками строк, например "
                           "\"target_os\":[\"windows\"], \"target_abi\":[\"amd64\"]. Укажи tools (имя программы → требуемая подстрока "
                           "версии, пустая для любой), target, external_test_environment и test_endpoints (список согласованных адресов "
                           "готовности тестового контура без секретов). Сверь ОС, порты и доступы с интервью. Сохрани изменения плана по "
                           "инструкции и закончи ход. Реализация начнётся отдельной командой пользователя.");
    if (!feedback.isEmpty())
        text += QStringLiteral("\nУточнение команды к плану: ") + feedback;
    return text;
}

} // namespace

bool ExpressBuildPlan::hasPlanningTask() const
{
    // Narrower than awaitingPlanApproval: a receipt in "launching" has no planning task any more,
    // though its plan may still be approved again.
    return !_build.dir().isEmpty() && !_build.receipt().delivery().installing() && json::string(_build.receipt().state(), "phase") == QLatin1String("planning");
}

bool ExpressBuildPlan::awaitingPlanApproval() const
{
    const QString folder = _build.dir();
    // The approving phase is not tested here on purpose: _approvePlan asks this question while its
    // own approval is under way and would otherwise refuse itself.
    if (folder.isEmpty() || _build.receipt().delivery().installing() || _build._phase.planning() || _build._running || _build.coding().chatSession().busy())
        return false;
    const QString phase = json::string(_build.receipt().state(), "phase");
    // "launching" counts too, so an approval that broke off between the platform's start and the
    // agent's task can be repeated.
    if (phase != QLatin1String("planning") && phase != QLatin1String("launching"))
        return false;
    // Judged from the text last read, not from the file; callers that need the latest plan await
    // refreshPlan first.
    return !parsePlan(_planRead, int(_build._version)).isEmpty();
}

QCoro::Task<QString> ExpressBuildPlan::refreshPlan()
{
    const QPointer<ExpressBuild> self(&_build);
    const QString folder = _build.dir();
    if (folder.isEmpty())
        co_return QString();
    struct PlanRead {
        files::Stamp stamp;
        std::optional<QString> text; // none: unchanged
    };
    // The worker gets copies of the folder and the stamp, so it touches no member of the build
    // from another thread.
    const files::Stamp seen = _planStamp;
    auto reading = onWorker([folder, seen] {
        PlanRead out{seen, std::nullopt};
        try {
            // An unchanged file leaves `text` without a value, which is different from an empty
            // plan: the first keeps _planRead, the second replaces it.
            if (const std::optional<QByteArray> bytes =
                    files::readIfChanged(ExpressPaths::existing(folder, QStringLiteral("PLAN.md")), files::Cap::plan, out.stamp))
                out.text = ExpressPaths::planText(*bytes);
        } catch (const FileError &failure) {
            // A link, a pipe or a plan past its cap reads as no plan, and again next time.
            qWarning("%s", qPrintable(failure.text()));
            out = PlanRead{{}, QString()};
        }
        return out;
    });
    const PlanRead read = co_await std::move(reading);
    if (!self)
        co_return QString();
    // The stamp is stored even if the text came out the same. A file rewritten with identical
    // content therefore updates the stamp but wakes no listener.
    _planStamp = read.stamp;
    if (read.text && *read.text != _planRead) {
        _planRead = *read.text;
        _build.notifyListeners();
    }
    // A copy: QCoro's co_return moves out of a member given to it as it is.
    co_return QString(_planRead);
}

QString ExpressBuildPlan::acceptedPlan(const Json &version) const
{
    // The platform's accepted text wins; the receipt is a fallback for a version that came without
    // one.
    if (const Json *accepted = json::field(version, "accepted_plan_md"); accepted && accepted->is_string())
        return json::textForm(*accepted);
    if (_build.dir().isEmpty())
        return {};
    const QString revision = _build.receipt().activeRevision();
    // The receipt speaks for one version and one revision. With the build on version 4, asking
    // about version 3 gives an empty text instead of the wrong plan; so does an empty or different
    // revision.
    if (json::intField(version, "number", 0) != _build._version || revision.isEmpty() || json::text(version, "revision") != revision)
        return {};
    return planReceiptText(_build.receipt().state(), "plan_md");
}

std::optional<ExpressBuildPlan::PlanDraft> ExpressBuildPlan::_planDraft() const
{
    // Both are needed: the first admits "launching" as well, the second narrows it to "planning",
    // where the plan has not been handed over yet.
    if (!awaitingPlanApproval() || !hasPlanningTask())
        return std::nullopt;
    const Json receipt = _build.receipt().state();
    PlanDraft draft;
    draft.revision = planReceiptText(receipt, "revision");
    draft.attempt = planReceiptText(receipt, "attempt_id");
    draft.device = planReceiptText(receipt, "device_id");
    // A draft must belong to this device and to a named attempt and revision. Once a plan commit
    // is recorded or an acknowledgement is waiting, the plan is past drafting and there is nothing
    // left to check.
    if (draft.revision.isEmpty() || draft.attempt.isEmpty() || draft.device.isEmpty() || draft.device != planDeviceId()
        || !planReceiptText(receipt, "plan_sha").isEmpty() || planAckPending(receipt))
        return std::nullopt;
    const AppSettings *settings = AppSettings::instance();
    // The account is part of the draft although _checkDraft does not send it: after a change of
    // server or user the drafts differ, and the old review no longer applies.
    draft.scope = settings ? settings->serverUrl() + QLatin1Char('|') + settings->userEmail() : QString();
    draft.folder = _build.dir();
    draft.plan = _planRead;
    draft.version = _build._version;
    return draft;
}

std::optional<ExpressPlanReview> ExpressBuildPlan::planReview() const
{
    // The draft is built anew for the comparison, so a change of plan text, attempt, account or
    // folder hides the old review by itself. If there is no draft now, that also differs from the
    // checked one.
    if (!_checkedDraft || _checkedDraft != _planDraft())
        return std::nullopt;
    return _checkedReview;
}

QCoro::Task<bool> ExpressBuildPlan::planPrepared(QString feedback)
{
    if (_build._running || _build._phase.planning())
        co_return false;
    const QPointer<ExpressBuild> self(&_build);
    const QPointer<CodingService> service(&_build.coding());
    // Unlike the refusals around it, this one leaves an error text, because the user can act on it
    // by waiting for the named chat.
    if (service->chatSession().busy()) {
        const ChatPtr &chat = service->chatSession().sessionChat();
        _build._error = QStringLiteral("Агент занят в чате «") + (chat ? chat->title : QString())
                 + QStringLiteral("». Дождитесь конца хода и повторите подготовку.");
        _build.notifyListeners();
        co_return false;
    }
    // Allowed from rest or from inside a change, where the phase becomes changePlanning. It is
    // refused during an approval, so the plan is not redrawn while it is being launched.
    if (!_build._phase.startPlanning())
        co_return false;
    // Every way out but a watched turn ends the request: the tab's engine closing mid-way included.
    auto planningEnds = qScopeGuard([self] {
        if (self && self->_phase.endPlanning())
            self->notifyListeners();
    });
    _build._error.clear();
    _build.notifyListeners();
    // What this turn was asked for. _planFinishedNow compares it with the build later, so a turn
    // that ends after a switch of version, revision or attempt is not judged against the new one.
    // The delivered flag is shared because the copies of this struct must see the same value.
    PlanAsk asked{_build._version, _build.receipt().activeRevision(), planReceiptText(_build.receipt().state(), "attempt_id"), std::make_shared<bool>(false)};
    const QString instruction = planInstruction(_build._version, _build.mode().team(), feedback);
    bool watch = false;
    try {
        // Git and the lanes are prepared before the chat is opened, so a failure here ends the
        // request before the agent gets any task.
        auto preparingGit = GitSync::prepareExpressGit(_build.dir());
        co_await std::move(preparingGit);
        if (!self || !service)
            co_return false;
        if (_build.mode().team()) {
            auto lanes = _build.mode().lanesTeam().prepareForPlanning(_build);
            co_await std::move(lanes);
            if (!self || !service)
                co_return false;
        }
        auto choosing = _build.chats().chat();
        const ChatPtr chat = co_await std::move(choosing);
        if (!self || !service)
            co_return false;
        if (!chat)
            throw AppError(QStringLiteral("Не удалось открыть чат сборки."));
        auto switching = service->switchTo(chat->id);
        co_await std::move(switching);
        if (!self || !service)
            co_return false;
        CodingSendOptions options;
        options.label = QStringLiteral("Составить план v") + QString::number(asked.version);
        // Captures the shared flag and not the build, so the callback stays valid even if the
        // build is gone when it runs.
        options.onDelivered = [delivered = asked.delivered] { *delivered = true; };
        auto sending = service->chatSession().send(ExpressPaths::taskText(_build.dir(), instruction), std::move(options));
        co_await std::move(sending);
        if (!self || !service)
            co_return false;
        // The service's status text becomes the error; when it is empty, this function can answer
        // true.
        _build._error = service->status();
        // Watching makes sense only for a turn that was delivered and still runs. If it is already
        // over, no further change signal is certain, so the result is judged below at once.
        watch = *asked.delivered && service->chatSession().busy();
    } catch (...) {
        if (!self)
            co_return false;
        _build._error = failureText();
        watch = false;
    }
    if (watch) {
        // From here the watch owns the end of the planning phase; leaving the guard armed would
        // end the phase while the agent still works.
        planningEnds.dismiss();
        // The build is the connection's context, so the lambda, which uses `this`, is disconnected
        // when the build is destroyed.
        _planWatch = QObject::connect(service.data(), &CodingService::changed, &_build, [this, asked, service] {
            if (service && !service->chatSession().busy())
                _planFinished(asked);
        });
        // The engine goes with the project's tab: the turn it watched is over.
        _planEngineGone = QObject::connect(service.data(), &QObject::destroyed, &_build, [this] {
            QObject::disconnect(_planWatch);
            _planWatch = {};
            _planEngineGone = {};
            _build._phase.endPlanning();
            _build.notifyListeners();
        });
    } else {
        // Failures take this way too, so they reach the journal through the same judgement. The
        // guard may call endPlanning again afterwards: outside the planning phases that changes
        // nothing.
        auto reading = refreshPlan();
        co_await std::move(reading);
        if (!self)
            co_return false;
        _planFinishedNow(asked);
    }
    _build.notifyListeners();
    co_return _build._error.isEmpty();
}

void ExpressBuildPlan::_stopWatching()
{
    // The handles are cleared as well as disconnected; calling this with no watch set does
    // nothing, which the unwatched path relies on.
    QObject::disconnect(_planWatch);
    _planWatch = {};
    QObject::disconnect(_planEngineGone);
    _planEngineGone = {};
}

void ExpressBuildPlan::_planFinished(const PlanAsk &asked)
{
    // Disconnected before the read starts: the service may signal again while the file is being
    // read, and the same turn would be judged twice.
    _stopWatching();
    runDetached(_planFinishedRead(asked), "express plan read");
}

// Takes the request by value, because the watching lambda that holds the caller's copy may be
// destroyed before the read ends.
QCoro::Task<void> ExpressBuildPlan::_planFinishedRead(PlanAsk asked)
{
    const QPointer<ExpressBuild> self(&_build);
    auto reading = refreshPlan();
    co_await std::move(reading);
    if (self)
        _planFinishedNow(asked);
}

void ExpressBuildPlan::_planFinishedNow(const PlanAsk &asked)
{
    _stopWatching();
    _build._phase.endPlanning();
    // A result for another version, revision or attempt, or one that arrives while the build runs,
    // only ends the phase and leaves no verdict.
    if (_build._version == asked.version && _build.receipt().activeRevision() == asked.revision && planReceiptText(_build.receipt().state(), "attempt_id") == asked.attempt
        && !_build._running) {
        CodingService &service = _build.coding();
        // A readable plan is not enough: an error left by the send or by the service's status also
        // makes the preparation fail.
        if (parsePlan(_planRead, int(_build._version)).isEmpty() || !_build._error.isEmpty()) {
            // An earlier error is kept. Otherwise the most direct cause is looked for first:
            // service status, usage limit, halted agent. Only then does the delivered flag tell a
            // turn that saved no plan from a task that never arrived.
            if (_build._error.isEmpty()) {
                if (!service.status().isEmpty())
                    _build._error = service.status();
                else if (!service.usageLimits().limitNote().isEmpty())
                    _build._error = service.usageLimits().limitNote();
                else if (service.chatHalt().halted())
                    _build._error = QStringLiteral("Подготовка плана остановлена. Возобновите работу агента.");
                else if (*asked.delivered)
                    _build._error = QStringLiteral("Агент закончил ход, но не сохранил раздел «Версия ") + QString::number(_build._version)
                             + QStringLiteral("» с задачами в PLAN.md. Посмотрите ответ в чате или повторите подготовку.");
                else
                    _build._error = QStringLiteral("Агент не получил задание на подготовку плана. Проверьте чат и повторите подготовку.");
            }
            // A usage limit or a halt is shown as the build's error but not put in the journal as
            // a failed plan.
            if (service.usageLimits().limitNote().isEmpty() && !service.chatHalt().halted())
                ActionJournal::instance().report(_build._project, QStringLiteral("plan"), QStringLiteral("Открыть план"), _build._error,
                                                 QStringLiteral("План задач не получен"), int(_build._version));
        } else {
            ActionJournal::instance().resolve(_build._project.id, QStringLiteral("plan"));
            ActionJournal::instance().resolve(_build._project.id, QStringLiteral("stage/build"));
            // Detached, because this function is not a coroutine; reviewPlan guards its own waits.
            runDetached(reviewPlan(), "express plan review");
        }
    }
    _build.notifyListeners();
}

QCoro::Task<std::optional<ExpressPlanReview>> ExpressBuildPlan::_checkDraft(PlanDraft draft)
{
    Json body = Json::object();
    // Only what the platform compares is sent. The draft's account and folder stay here and serve
    // for telling drafts apart.
    body["revision"] = json::str(draft.revision);
    body["attempt_id"] = json::str(draft.attempt);
    body["device_id"] = json::str(draft.device);
    body["plan_md"] = json::str(draft.plan);
    const QString project = _build._project.id;
    const int version = int(draft.version);
    const QUrl url = TrelkApi::_u(QStringLiteral("/api/projects/") + project + QStringLiteral("/express/versions/") + QString::number(version)
                                  + QStringLiteral("/plan-check"));
    auto checking = withinLimit(_build.limits().planCheckLimit, url, [project, version, body] {
        return TrelkApi::expressOperation(project, version, QStringLiteral("plan-check"), body);
    });
    const Json reply = co_await std::move(checking);
    co_return ExpressPlanReview::parse(reply);
}

QCoro::Task<void> ExpressBuildPlan::reviewPlan()
{
    const QPointer<ExpressBuild> self(&_build);
    // The draft is the plan file and the receipt as they are now: both read on a worker first.
    auto warming = _build.receipt().warm(_build._version);
    co_await std::move(warming);
    if (!self)
        co_return;
    auto reading = refreshPlan();
    co_await std::move(reading);
    if (!self)
        co_return;
    const std::optional<PlanDraft> draft = _planDraft();
    // The same draft is sent once, so calling this repeatedly costs no further request until
    // something in the draft changes.
    if (!draft || draft == _checkedDraft)
        co_return;
    const PlanDraft checked = *draft;
    // Marked before the request goes out, so a second call during the wait sees the draft as
    // taken. The old review is dropped at the same time because it belonged to another draft.
    _checkedDraft = checked;
    _checkedReview.reset();
    try {
        auto checking = _checkDraft(checked);
        const std::optional<ExpressPlanReview> review = co_await std::move(checking);
        if (!self)
            co_return;
        auto rewarming = _build.receipt().warm(_build._version);
        co_await std::move(rewarming);
        // The reply counts only if the draft is still the same after the wait. If the plan was
        // edited meanwhile, the answer is dropped, and the next call finds a different draft and
        // sends that one.
        if (!self || _checkedDraft != checked || _planDraft() != checked)
            co_return;
        _checkedReview = review;
        if (review)
            _build.notifyListeners();
    } catch (...) {
        logSwallowed("express plan check");
        // If a newer draft has taken the place, its mark must stay, so this failure changes
        // nothing.
        if (!self || _checkedDraft != checked)
            co_return;
        // A platform without the check says so with a 404: the draft is not sent again.
        const bool missing = [] {
            try {
                throw;
            } catch (const ApiError &refusal) {
                return refusal.status == 404;
            } catch (...) {
                return false;
            }
        }();
        // After other failures, such as a timeout, the draft is forgotten so the next call sends
        // it again.
        if (!missing)
            _checkedDraft.reset();
    }
}

void ExpressBuildPlan::recordPlanResult(std::optional<qint64> attemptKey, qint64 version)
{
    if (!attemptKey)
        return;
    const qint64 key = *attemptKey;
    const QString revision = _build.receipt().activeRevision();
    // Connecting copies the lambda, so the connection handle and the flag are shared: the copy
    // called directly and the connected one must see the same state.
    auto listening = std::make_shared<QMetaObject::Connection>();
    auto judged = std::make_shared<bool>(false);
    const auto judge = [this, key, version, revision, listening, judged] {
        if (*judged)
            return;
        ActionJournal &journal = ActionJournal::instance();
        // The build moved on to another version or revision, so the attempt is closed as
        // interrupted, neither succeeded nor failed.
        if (_build._version != version || _build.receipt().activeRevision() != revision) {
            *judged = true;
            QObject::disconnect(*listening);
            journal.finishAttempt(key, QStringLiteral("interrupted"), QStringLiteral("plan"));
            return;
        }
        // Still planning: no verdict yet, and the next change of the build asks again.
        if (_build._phase.planning())
            return;
        *judged = true;
        QObject::disconnect(*listening);
        // A plan ready for approval is one form of success; a confirmed or running build means the
        // plan has already been taken further.
        const bool succeeded = awaitingPlanApproval() || _build.receipt().confirmed() || _build._running;
        journal.finishAttempt(key, succeeded ? QStringLiteral("succeeded") : QStringLiteral("failed"), QStringLiteral("plan"),
                              {.reason = succeeded ? QString() : QStringLiteral("plan_failed")});
        if (succeeded)
            journal.resolve(_build._project.id, QStringLiteral("stage/build"));
    };
    // Judged once at once, since planning may already be over and no later signal would come. The
    // connection is made only when this left the question open.
    judge();
    if (!*judged)
        *listening = QObject::connect(&_build, &ExpressBuild::changed, &_build, judge);
}

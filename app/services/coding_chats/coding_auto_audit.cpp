/*
 * Carries an automatic run through its two long waits: writing answered questions into the
 * documents, and checking the finished work against the plan. Each coroutine gets the number of
 * the run it belongs to and, after a suspension, returns quietly if the service is gone or another
 * run has begun. While its run is alive, it ends either in `_autoStop` with a reason for the user
 * or in `_autoNext`, which hands control back to the stepping code. Both waits poll the platform
 * through `_pollAuto`, which gets one function to ask and another to recognise the answer.
 */
#include "services/coding_chats/coding_auto.h"

#include "services/coding_chats/coding_service.h"

#include "core/detached.h"
#include "core/json.h"
#include "services/coding_chats/coding_failure.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"

namespace {

const QString notAppliedText = QStringLiteral("Решения не внеслись в документацию: ");

} // namespace

// `pending` only picks the wording of the progress line: 0 speaks of unblocking epics, 3 puts
// "(3)" into the text about answers. The preparation is started in both cases.
QCoro::Task<void> CodingAuto::_autoDocs(int pending, int run)
{
    // This object is a member of the service and dies with it, so after a suspension `self` must
    // be tested before `_autoAlive`, which reads a member. Swapping the two conditions would read
    // freed memory.
    const QPointer<CodingService> self(&_service);
    // Set before the first suspension, so the attempt counts even when the start fails or the run
    // ends meanwhile.
    _docsTried = true;
    _autoLine = pending < 1 ? QStringLiteral("снимаю блокировки эпиков — идёт подготовка")
                            : QStringLiteral("вношу в документацию ответы на вопросы (%1) — идёт подготовка").arg(pending);
    _service.notifyListeners();
    try {
        auto starting = TrelkApi::startPrep(_service._project.id);
        co_await std::move(starting);
    } catch (const ApiError &error) {
        // 409: a run is already going, and that one is waited for.
        if (error.status != 409) {
            if (self && _autoAlive(run))
                _autoStop(notAppliedText + error.toString(), AutoStop{.attention = true});
            co_return;
        }
    } catch (...) {
        if (self && _autoAlive(run))
            _autoStop(notAppliedText + failureText(std::current_exception()), AutoStop{.attention = true});
        co_return;
    }
    if (!self || !_autoAlive(run))
        co_return;
    auto waiting = _waitPrep(run);
    const std::optional<Json> prep = co_await std::move(waiting);
    if (!self || !_autoAlive(run))
        co_return;
    // An empty result while the run is still alive is taken as the hour of `prepWaitLimit` having
    // passed.
    if (!prep) {
        _autoStop(QStringLiteral("Подготовка идёт дольше часа — посмотрите её в ИИ-мастере"), AutoStop{.attention = true});
        co_return;
    }
    // Only "failed" stops the run here; any other state that ended the wait counts as success.
    if (json::text(*prep, "state") == QStringLiteral("failed")) {
        const QString error = json::text(json::object(*prep, "summary"), "error");
        _autoStop(notAppliedText + (error.isEmpty() ? QStringLiteral("подготовка не прошла") : error)
                      + QStringLiteral(". Если ответ расходится с утверждённым — оформите правку заказчика; подробности — ИИ-мастер → подготовка"),
                  AutoStop{.attention = true});
        co_return;
    }
    _autoLine = QStringLiteral("ответы на вопросы внесены в документацию");
    _service.notifyListeners();
    _autoNext();
}

// The deadline is checked only before an ask, so a slow reply may arrive after it and still be
// used. With a 600 second limit and 4 second pauses there are at most about 150 asks. `fetch` and
// `take` are taken by value, because they must live in the coroutine frame across suspensions.
template<typename Fetch, typename Take>
QCoro::Task<std::optional<Json>> CodingAuto::_pollAuto(int run, std::chrono::seconds limit, const char *what, Fetch fetch, Take take)
{
    const QPointer<CodingService> self(&_service);
    const QDateTime deadline = CodingService::now().addSecs(limit.count());
    while (self && _autoAlive(run) && CodingService::now() < deadline) {
        try {
            auto fetching = fetch();
            const auto reply = co_await std::move(fetching);
            if (!self || !_autoAlive(run))
                co_return std::nullopt;
            // `take` runs only after the check above, so it may use the service. An exception it
            // throws is handled like a failed ask.
            if (std::optional<Json> found = take(reply))
                co_return found;
        } catch (...) {
            logSwallowed(what);
            if (!self)
                co_return std::nullopt;
        }
        // Reached after an empty answer and after an error alike, so failures do not cause a tight
        // loop. A pause that gives false ends the polling without a result.
        auto pausing = _autoWaits.pause(autoPollEvery);
        if (!co_await std::move(pausing))
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

// Not a coroutine itself: it returns the task of `_pollAuto` and is gone before the first reply,
// which is why nothing local may be captured by reference.
QCoro::Task<std::optional<Json>> CodingAuto::_waitPrep(int run)
{
    return _pollAuto(
        run, prepWaitLimit, "preparation run poll", [this] { return TrelkApi::prepRuns(_service._project.id); },
        [this](const QList<Json> &runs) -> std::optional<Json> {
            // No run listed yet is not an error; the polling goes on until one appears or the
            // limit passes.
            if (runs.isEmpty())
                return std::nullopt;
            const Json &latest = runs.first();
            // Any state but "running" ends the wait, failure included; `_autoDocs` tells the
            // outcomes apart.
            if (json::text(latest, "state") != QStringLiteral("running"))
                return latest;
            const QString progress = json::string(json::object(latest, "summary"), "progress");
            if (!progress.isEmpty()) {
                _autoLine = QStringLiteral("вношу в документацию ответы на вопросы: ") + progress;
                _service.notifyListeners();
            }
            return std::nullopt;
        });
}

// Passes through sync, review, conclusion and decision in that order. The last part is a chain of
// exits in which each check relies on the earlier ones, so their order matters.
QCoro::Task<void> CodingAuto::_autoAudit(int run)
{
    const QPointer<CodingService> self(&_service);
    // The flow must be loaded, since it is dereferenced. A flow without a round counts as round 1.
    const qint64 round = json::integer(*_service._flowPart.flow(), "round", 1);
    _autoLine = QStringLiteral("все эпики приняты — сверяю сделанное с запланированным");
    _service.notifyListeners();
    auto syncing = _service._folderSync.sync(_service.workDir());
    co_await std::move(syncing);
    if (!self || !_autoAlive(run))
        co_return;

    // A missing hook and an exception only fill in `error`; both rely on a fresh outcome not being
    // `ok` to reach the common stop below.
    FullReviewOutcome review;
    if (!CodingService::hooks().fullReview.installed()) {
        review.error = QStringLiteral("сверка кода на этом компьютере недоступна");
    } else {
        try {
            // The review runs for long; a stop ends the wait for it at once.
            auto reviewing = _autoWaits.until(CodingService::hooks().fullReview(_service._project));
            const std::optional<FullReviewOutcome> outcome = co_await std::move(reviewing);
            if (!self || !_autoAlive(run) || !outcome)
                co_return;
            review = *outcome;
        } catch (...) {
            if (!self || !_autoAlive(run))
                co_return;
            review.error = failureText(std::current_exception());
        }
    }
    if (!review.ok) {
        _autoStop(QStringLiteral("Сверка не прошла: ") + review.error, AutoStop{.attention = true});
        co_return;
    }
    const QString conclusionId = json::text(review.result, "conclusion_id");
    _autoLine = QStringLiteral("подвожу итог сверки: что не сошлось и какие эпики это закроют");
    _service.notifyListeners();
    auto waiting = _waitConclusion(conclusionId, run);
    const std::optional<Json> reply = co_await std::move(waiting);
    if (!self || !_autoAlive(run))
        co_return;
    // `found` points into `reply`, which therefore has to stay alive. The object check matters
    // when the review gave no id: `_waitConclusion` then accepts a reply that holds no conclusion
    // at all.
    const Json *found = reply ? json::field(*reply, "conclusion") : nullptr;
    if (!found || !found->is_object() || json::text(*found, "state") == QStringLiteral("generating")) {
        _autoStop(QStringLiteral("Итог сверки не подвёлся — посмотрите его в ИИ-мастере"), AutoStop{.attention = true});
        co_return;
    }
    const Json conclusion = *found;
    const qsizetype newEpics = qsizetype(json::array(conclusion, "epics").size());
    const Json decisions = json::object(*reply, "decisions");
    // Collects stuck gaps nobody has decided on. With g1 and g2 stuck and a decision stored under
    // g1, only g2 remains.
    QStringList stuck;
    for (const Json &gap : json::array(conclusion, "gaps"))
        if (json::boolean(gap, "stuck") && !decisions.contains(json::text(gap, "id").toStdString()))
            stuck << json::text(gap, "id");
    const QString blocked = json::text(*reply, "blocked");
    const bool proposed = json::text(conclusion, "state") == QStringLiteral("proposed");
    const QString roundText = QString::number(round);

    if (proposed && newEpics >= 1 && !blocked.isEmpty()) {
        _autoStop(QStringLiteral("Круг ") + roundText + QStringLiteral(": эпики сами не вносятся — ") + blocked
                      + QStringLiteral(". Решите в ИИ-мастере: «Ещё круг» или «Завершить с известными пробелами»"),
                  AutoStop{.attention = true});
        co_return;
    }
    // Past this block the conclusion is proposed and has at least one new epic. Undecided stuck
    // gaps turn the ending into a call for attention instead of a finish.
    if (!proposed || newEpics == 0) {
        if (proposed && !stuck.isEmpty())
            _autoStop(QStringLiteral("Требования не прошли и после доработки (") + QString::number(stuck.size()) + QStringLiteral(": ")
                          + stuck.mid(0, 5).join(QStringLiteral(", "))
                          + QStringLiteral(") — решите по каждому в ИИ-мастере: принять, в следующую версию, спросить заказчика или доделать ещё раз"),
                      AutoStop{.attention = true});
        else
            _autoStop(QStringLiteral("Разработка закончена: все эпики приняты, сверка пробелов не нашла. Дальше — локальная проверка: «Инфраструктура» → «Локально»"),
                      AutoStop{.finished = true});
        co_return;
    }
    // With `roundLimit` 3, rounds 1 and 2 may add epics by themselves, while round 3 stops here
    // before anything is applied.
    if (round >= roundLimit) {
        _autoStop(QStringLiteral("Круг ") + roundText + QStringLiteral(": сверка снова нашла пробелы (эпиков: ") + QString::number(newEpics)
                      + QStringLiteral("). Кругов без человека было уже ") + QString::number(roundLimit)
                      + QStringLiteral(" — посмотрите итог в ИИ-мастере"),
                  AutoStop{.attention = true});
        co_return;
    }
    if (!json::boolean(*reply, "can_act")) {
        _autoStop(QStringLiteral("Итог сверки предлагает эпики на пробелы (") + QString::number(newEpics)
                      + QStringLiteral(") — внести их в план может ведущий разработчик в ИИ-мастере"),
                  AutoStop{.attention = true});
        co_return;
    }
    try {
        auto applying = TrelkApi::applyConclusion(_service._project.id, json::text(conclusion, "id"), false);
        co_await std::move(applying);
    } catch (...) {
        if (self && _autoAlive(run))
            _autoStop(QStringLiteral("Эпики на пробелы не внеслись: ") + failureText(std::current_exception()), AutoStop{.attention = true});
        co_return;
    }
    if (!self || !_autoAlive(run))
        co_return;
    // Shows the coming round: after round 1 the line says 2. The number is computed here, not read
    // from the flow again.
    _autoLine = QStringLiteral("круг %1: эпики на пробелы внесены в план").arg(round + 1);
    _service.notifyListeners();
    _autoNext();
}

QCoro::Task<std::optional<Json>> CodingAuto::_waitConclusion(QString conclusionId, int run)
{
    return _pollAuto(
        run, conclusionWaitLimit, "review conclusion poll", [this] { return TrelkApi::reviewConclusion(_service._project.id); },
        [conclusionId](const Json &reply) -> std::optional<Json> {
            const Json conclusion = json::object(reply, "conclusion");
            // Guards against an earlier conclusion still being served: when waiting for "c7", a
            // finished "c6" is passed over. An empty id accepts whichever conclusion comes.
            const bool other = !conclusionId.isEmpty() && json::text(conclusion, "id") != conclusionId;
            if (!other && json::text(conclusion, "state") != QStringLiteral("generating"))
                return reply;
            return std::nullopt;
        });
}

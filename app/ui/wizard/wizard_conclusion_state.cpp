/*
 * Turns the conclusion reply into display data and runs the user's actions on it as coroutines.
 * The static methods depend on their arguments alone and serve both the box and the actions. An
 * action asks the user first where it needs to, stops on a cancel or when this object has gone
 * meanwhile, and then makes its service call inside the wizard's _act under the key "conclusion".
 * Finishing and deciding also reload the conclusion afterwards, which is how their result gets
 * back to the box.
 */
#include "ui/wizard/wizard_conclusion_state.h"

#include "services/platform_client/wizard_api.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QHash>

namespace {

QString conclusionText(const Json &object, const char *key) { return json::asText(json::field(object, key)); }

} // namespace

// The wizard is held by reference and must outlive each use of it here. askNote may be an empty
// function; the actions that need it test for that and do nothing.
WizardConclusionState::WizardConclusionState(WizardScreenState &wizard, AskNote askNote, QObject *parent)
    : QObject(parent), _wizard(wizard), _askNote(std::move(askNote))
{
}

QString WizardConclusionState::causeLabel(const QString &cause)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("not_planned"), QStringLiteral("В плане нет задачи")},
        {QStringLiteral("done_but_missing"), QStringLiteral("Задачу закрыли, а требование не выполнено")},
        {QStringLiteral("in_progress"), QStringLiteral("Задача ещё в работе — новых не нужно")},
        {QStringLiteral("asked"), QStringLiteral("Ждёт ответа заказчика")},
        {QStringLiteral("decided"), QStringLiteral("Закрыто решением команды")},
    };
    // An unknown cause comes back as its own key, so its group still gets a heading.
    return labels.value(cause, cause);
}

// The keys are what _decide() sends to the service, and it treats "accepted" and "deferred"
// specially, so a renamed key must be changed there too.
QList<std::pair<QString, QString>> WizardConclusionState::decisions()
{
    return {{QStringLiteral("accepted"), QStringLiteral("Принять как есть")},
            {QStringLiteral("deferred"), QStringLiteral("В следующую версию")},
            {QStringLiteral("ask"), QStringLiteral("Спросить заказчика")},
            {QStringLiteral("rework"), QStringLiteral("Доделать ещё раз")}};
}

// Sorts the gaps in one pass and then composes the round line. Of a stuck undecided gap A, a stuck
// decided gap B and an ordinary gap C, stuck receives A and B, and the groups receive B and C.
WizardConclusionState::Shown WizardConclusionState::shown(const Json &reply)
{
    Shown out;
    const Json conclusion = json::object(reply, "conclusion");
    const Json decided = json::object(reply, "decisions");
    for (const Json &gap : json::array(conclusion, "gaps")) {
        if (!gap.is_object())
            continue;
        const bool hasDecision = json::field(decided, conclusionText(gap, "id").toUtf8().constData()) != nullptr;
        if (json::boolean(gap, "stuck")) {
            out.stuck << gap;
            if (!hasDecision)
                continue;
        }
        const QString cause = conclusionText(gap, "cause");
        // A linear search over a list keeps the causes in the order they first appear, which a
        // hash would lose. Causes x, y, x give the group x with two gaps, then y with one.
        auto group = std::find_if(out.groups.begin(), out.groups.end(), [&cause](const auto &entry) { return entry.first == cause; });
        if (group == out.groups.end())
            out.groups.append({cause, {gap}});
        else
            group->second << gap;
    }
    const Json totals = json::object(conclusion, "totals");
    if (json::field(totals, "round") && json::field(totals, "total")) {
        // The limit of the conclusion's own totals comes first, then that of the reply; if both
        // are missing or null, 3 is shown.
        const Json *limit = json::field(totals, "max_rounds");
        if (!limit || limit->is_null())
            limit = json::field(reply, "max_rounds");
        const QString limitText = limit && !limit->is_null() ? json::textForm(*limit) : QStringLiteral("3");
        const auto orZero = [&totals](const char *key) {
            const QString value = conclusionText(totals, key);
            return value.isEmpty() ? QStringLiteral("0") : value;
        };
        // Round 2 with no limit given, 14 implemented of 20 and no open_gaps reads "Круг 2 из 3:
        // реализовано 14 из 20, пробелов плана 0". The values go in through a single arg() call,
        // so a percent sign in one of them is not substituted again.
        out.roundLine = QStringLiteral("Круг %1 из %2: реализовано %3 из %4, пробелов плана %5")
                            .arg(conclusionText(totals, "round"), limitText, orZero("implemented"), conclusionText(totals, "total"), orZero("open_gaps"));
        if (json::field(totals, "prev_open_gaps"))
            out.roundLine += QStringLiteral(", было ") + conclusionText(totals, "prev_open_gaps");
    }
    // Counts as converging when the flag is absent, so a reply without it does not get the warning
    // colour.
    out.converging = json::boolean(totals, "converging", true);
    return out;
}

QCoro::Task<void> WizardConclusionState::_build()
{
    const QString projectId = _wizard.project().id;
    auto acting = _wizard._act(QStringLiteral("conclusion"), [projectId]() -> QCoro::Task<void> {
        // The inner lambda is the coroutine and captures nothing. Its parameters are copied into
        // the coroutine frame, whereas captures would stay in the closure object, which may be
        // destroyed while the coroutine is suspended. The other actions use the same form.
        return [](QString project) -> QCoro::Task<void> {
            auto starting = WizardApi::startConclusion(project);
            co_await std::move(starting);
        }(projectId);
    });
    co_await std::move(acting);
}

QCoro::Task<void> WizardConclusionState::_applyConclusion(Json conclusion, bool force)
{
    // Taken before the first suspension. The confirmation can stay open while this object is
    // destroyed, so self is tested before any member is used again.
    const QPointer<WizardConclusionState> self(this);
    const qsizetype epics = json::array(conclusion, "epics").size();
    // Forcing changes the question as well as the request: it asks for one more round instead of
    // giving the number of epics.
    auto asking = force ? _wizard.links()._confirm(QStringLiteral("Ещё один круг разработки?"),
                                           QStringLiteral("Предел автоматических кругов пройден или пробелов не стало меньше. Внести эпики и пройти ещё круг — решение команды, автопилот этого не делает."),
                                           QStringLiteral("Ещё круг"))
                        : _wizard.links()._confirm(QStringLiteral("Внести эпики в план (%1)?").arg(epics),
                                           QStringLiteral("Эпики лягут в репозиторий как эпики подготовки: с номерами из реестра, задачами и ссылками на требования. Агент разработки возьмёт их в работу, а следующая сверка покажет, сошлось ли."),
                                           QStringLiteral("Внести в план"));
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    const QString projectId = _wizard.project().id;
    const QString id = conclusionText(conclusion, "id");
    // The message is shown after the service call, when the screen may already be closed; the
    // guarded pointer then skips it.
    const QPointer<WizardScreenState> wizard(&_wizard);
    const bool forced = force;
    auto acting = _wizard._act(QStringLiteral("conclusion"), [wizard, projectId, id, forced]() -> QCoro::Task<void> {
        return [](QPointer<WizardScreenState> screen, QString project, QString conclusionId, bool again) -> QCoro::Task<void> {
            auto applying = WizardApi::applyConclusion(project, conclusionId, again);
            // The message names the epics the service returned, not those proposed. If the call
            // throws, the message is not reached.
            const QList<Json> applied = co_await std::move(applying);
            QStringList ids;
            for (const Json &epic : applied)
                ids << conclusionText(epic, "id");
            if (screen)
                screen->_snack(QStringLiteral("В план внесены эпики: ") + ids.join(QStringLiteral(", ")));
        }(wizard, projectId, id, forced);
    });
    co_await std::move(acting);
}

QCoro::Task<void> WizardConclusionState::_finishConclusion(Json conclusion)
{
    const QPointer<WizardConclusionState> self(this);
    if (!_askNote)
        co_return;
    auto asking = _askNote(QStringLiteral("Завершить разработку с известными пробелами?"),
                           QStringLiteral("Всё, что сверка не засчитала, войдёт в документ «Перечень отклонений к приёмке» вместе с решениями по требованиям. Документ — в «Файлах», его можно отправить заказчику на подпись. Комментарий команды — по желанию."),
                           QStringLiteral("Завершить"), false);
    // No value means cancelled and ends the action; an empty text is a valid answer, since the
    // comment is optional here.
    const std::optional<QString> note = co_await std::move(asking);
    if (!self || !note)
        co_return;
    const QString projectId = _wizard.project().id;
    const QString id = conclusionText(conclusion, "id");
    const QString said = *note;
    auto acting = _wizard._act(QStringLiteral("conclusion"), [projectId, id, said]() -> QCoro::Task<void> {
        return [](QString project, QString conclusionId, QString text) -> QCoro::Task<void> {
            auto finishing = WizardApi::finishConclusion(project, conclusionId, text);
            co_await std::move(finishing);
        }(projectId, id, said);
    }, QStringLiteral("Разработка завершена. Перечень отклонений — в «Файлах»"));
    co_await std::move(acting);
    // This object may have gone during the call, and _wizard is reached through it, so the test is
    // repeated after the second wait.
    if (!self)
        co_return;
    auto reloading = _wizard.reviewLists()._reloadConclusion();
    co_await std::move(reloading);
}

QCoro::Task<void> WizardConclusionState::_decide(Json gap, QString key)
{
    const QPointer<WizardConclusionState> self(this);
    const QString gapId = conclusionText(gap, "id");
    const QString decision = key;
    QString note;
    // Accepting and deferring need a reason, so they open the dialog with the answer marked as
    // required. The other keys skip it and send an empty note.
    if (decision == QLatin1String("accepted") || decision == QLatin1String("deferred")) {
        if (!_askNote)
            co_return;
        QString label;
        // Looks up the button's own label for the dialog, so gap R-7 under "accepted" is titled
        // "Принять как есть: R-7".
        for (const auto &[name, text] : decisions())
            if (name == decision)
                label = text;
        auto asking = _askNote(label + QStringLiteral(": ") + gapId, QStringLiteral("Почему? Это увидят команда и заказчик в перечне отклонений."), label, true);
        const std::optional<QString> said = co_await std::move(asking);
        if (!self || !said)
            co_return;
        note = *said;
    }
    const QString projectId = _wizard.project().id;
    auto acting = _wizard._act(QStringLiteral("conclusion"), [projectId, gapId, decision, note]() -> QCoro::Task<void> {
        return [](QString project, QString requirement, QString chosen, QString reason) -> QCoro::Task<void> {
            auto deciding = WizardApi::decideRequirement(project, requirement, chosen, reason);
            co_await std::move(deciding);
        }(projectId, gapId, decision, note);
    });
    co_await std::move(acting);
    if (!self)
        co_return;
    // The fresh reply carries the new entry under "decisions", from which the box replaces the
    // buttons of this gap with the decision.
    auto reloading = _wizard.reviewLists()._reloadConclusion();
    co_await std::move(reloading);
}

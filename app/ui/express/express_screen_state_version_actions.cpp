/*
 * Runs the user's actions on the current version: leaving for the classic flow, deploying,
 * starting or amending an iteration, and the critic's steps. Most follow one path: ask through a
 * dialog from the tab's links, check that the tab survived the wait, copy the needed values, and
 * hand a coroutine to the operations runner. Critic requests go through _criticAct() instead,
 * which keeps its own error text and reloads by itself. A dialog that isn't wired up ends its
 * action quietly.
 */
#include "core/dates.h"
#include "ui/express/express_version_actions.h"

#include "ui/express/express_screen_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/critic/critic_summary.h"
#include "services/express/express_build.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_paths.h"
#include "services/platform_client/trelk_api.h"

QCoro::Task<void> ExpressVersionActions::toClassic()
{
    const QPointer<ExpressScreenState> guard(&_tab);
    if (!_tab.links().stepDialogs().toClassic)
        co_return;
    auto asking = _tab.links().stepDialogs().toClassic();
    const std::optional<bool> audit = co_await std::move(asking);
    // The answer has three values: none is a cancel, false moves the project without an audit,
    // true starts the audit first. Hence the test of the optional here and of its content below.
    if (!audit || !guard || _tab._disposed)
        co_return;
    const Project project = _tab._project;
    const bool wanted = *audit;
    auto acting = _tab.operations().act(
        QStringLiteral("classic"),
        [guard, project, wanted]() -> QCoro::Task<void> {
            // The audit comes before the move, so an exception in any of its steps leaves the
            // project in its present flow.
            if (wanted) {
                auto fetching = TrelkApi::expressAuditTask(project.id);
                const Json task = co_await std::move(fetching);
                CodingService *coding = &CodingRegistry::of(project);
                // Each wait below may outlast the coding service, so the pointer is tested before
                // every further use of it.
                const QPointer<CodingService> alive(coding);
                auto loading = coding->load();
                co_await std::move(loading);
                if (!alive)
                    co_return;
                auto making = coding->newChat({}, QStringLiteral("audit"), QStringLiteral("Аудит безопасности"));
                co_await std::move(making);
                if (!alive)
                    co_return;
                CodingSendOptions options;
                options.label = QStringLiteral("Аудит безопасности");
                const QString workDir = coding->workDir();
                const QString prompt = json::string(task, "prompt");
                // The worker gets copies of both strings and touches neither the service nor the
                // tab.
                auto wording = onWorker([workDir, prompt] { return ExpressPaths::taskText(workDir, prompt); });
                const QString text = co_await std::move(wording);
                if (!alive)
                    co_return;
                auto sending = coding->chatSession().send(text, std::move(options));
                co_await std::move(sending);
                // A status left after sending is taken as a failure. Throwing it hands the text to
                // the runner and keeps the move below from being requested.
                if (alive && !alive->status().isEmpty())
                    throw AppError(alive->status());
            }
            auto moving = TrelkApi::expressToClassic(project.id);
            co_await std::move(moving);
            // setFlow is empty when the tab was opened without a project screen, and calling an
            // empty std::function would throw.
            if (guard && guard->links().navigation().setFlow)
                guard->links().navigation().setFlow(QStringLiteral("classic"));
        },
        {}, wanted ? QStringLiteral("Проект в основном процессе; аудит идёт в «Чатах» → «С ИИ»") : QStringLiteral("Проект в основном процессе"));
    co_await std::move(acting);
}

// Joins the parts that the reply contains. With provisioning set and merge request 12 it reads
// "Выкладка: инфраструктура создаётся; слияние !12 local → dev одобрено, платформа сливает".
QString ExpressVersionActions::deployNotice(const Json &reply)
{
    QStringList parts;
    if (json::boolean(reply, "provisioning"))
        parts << QStringLiteral("инфраструктура создаётся");
    // The field may be null or something other than an object; then the merge is left out.
    if (const Json *merge = json::field(reply, "merge_request"); merge && merge->is_object())
        parts << QStringLiteral("слияние !") + json::asText(json::field(*merge, "number"))
                     + QStringLiteral(" local → dev одобрено, платформа сливает");
    if (const QString note = json::string(reply, "note"); !note.isEmpty())
        parts << note;
    return QStringLiteral("Выкладка: ") + parts.join(QStringLiteral("; "));
}

QCoro::Task<void> ExpressVersionActions::deploy()
{
    const QPointer<ExpressScreenState> guard(&_tab);
    if (!_tab.links().stepDialogs().confirm)
        co_return;
    auto asking = _tab.links().stepDialogs().confirm(
        QStringLiteral("deploy-dev"), QStringLiteral("Выложить в dev?"),
        QStringLiteral("Стандартная выкладка, как у любого проекта: компоненты — в инфраструктуру (Dockerfile, скрипты сборки), "
                       "инфраструктуры нет — она создаётся; код — слиянием local → dev. Ревью слияния в экспрессе нет: его одобряете вы, "
                       "платформа сливает, сборка и выкладка на кластере идут сами."),
        QStringLiteral("Выложить"));
    const bool yes = co_await std::move(asking);
    if (!yes || !guard || _tab._disposed)
        co_return;
    // Copied before the action starts, so that the request inside it needs nothing from the tab.
    const QString projectId = _tab._project.id;
    auto acting = _tab.operations().act(QStringLiteral("deploy"), [guard, projectId]() -> QCoro::Task<void> {
        auto deploying = TrelkApi::expressDeploy(projectId);
        const Json reply = co_await std::move(deploying);
        // The runner keeps this notice through its reload.
        if (guard && !guard->_disposed)
            guard->operations().setSuccess(deployNotice(reply));
    });
    co_await std::move(acting);
}

QCoro::Task<void> ExpressVersionActions::newIteration()
{
    const QPointer<ExpressScreenState> guard(&_tab);
    if (!_tab.links().stepDialogs().changes)
        co_return;
    // The dialog is asked for the version to come: at version 3 it gets 4, and false where
    // addChanges() passes true for amending the current one.
    auto asking = _tab.links().stepDialogs().changes(_tab._number() + 1, false);
    const std::optional<QString> changes = co_await std::move(asking);
    // An empty list is a valid answer here, unlike in addChanges(): the iteration then starts with
    // an interview, and the notice at the end of the call says so.
    if (!changes || !guard || _tab._disposed)
        co_return;
    const QString projectId = _tab._project.id;
    const QString text = *changes;
    auto acting = _tab.operations().act(
        QStringLiteral("iterate"),
        [guard, projectId, text]() -> QCoro::Task<void> {
            auto starting = TrelkApi::expressNextVersion(projectId, text);
            co_await std::move(starting);
            if (guard && guard->links().navigation().openInterview)
                guard->links().navigation().openInterview();
        },
        {}, text.trimmed().isEmpty() ? QStringLiteral("Новая итерация: интервью по правкам заказчика")
                                     : QStringLiteral("Новая итерация: список правок — в интервью и бриф, агент разбирает его"));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressVersionActions::addChanges()
{
    const QPointer<ExpressScreenState> guard(&_tab);
    if (!_tab.links().stepDialogs().changes)
        co_return;
    // Read before the dialog opens. If the version moves on while the user types, the changes
    // still go to the one they were written for.
    const int number = _tab._number();
    auto asking = _tab.links().stepDialogs().changes(number, true);
    const std::optional<QString> changes = co_await std::move(asking);
    // Blank text counts as a cancel, since there would be nothing to add.
    if (!changes || changes->trimmed().isEmpty() || !guard || _tab._disposed)
        co_return;
    const QString projectId = _tab._project.id;
    const QString text = *changes;
    auto acting = _tab.operations().act(
        QStringLiteral("changes"),
        [projectId, number, text]() -> QCoro::Task<void> {
            auto sending = TrelkApi::expressAddChanges(projectId, number, text);
            co_await std::move(sending);
        },
        {}, QStringLiteral("Список правок принят — ход разбора виден в блоке «Правки к версии ") + QString::number(number) + QStringLiteral("»"));
    co_await std::move(acting);
}

QCoro::Task<void> ExpressVersionActions::retryInterview()
{
    const QString projectId = _tab._project.id;
    // Before the first successful load there is no state, and the session id goes out empty.
    const QString session = _tab._state ? json::asText(json::field(json::object(*_tab._state, "interview"), "session_id")) : QString();
    auto acting = _tab.operations().act(
        QStringLiteral("retry"),
        [projectId, session]() -> QCoro::Task<void> {
            auto retrying = TrelkApi::retryInterviewStep(projectId, session);
            co_await std::move(retrying);
        },
        {}, QStringLiteral("Агент снова разбирает список правок"));
    co_await std::move(acting);
}

// Chooses the step by the action's name; an unknown name or a summary that does not parse does
// nothing.
QCoro::Task<void> ExpressVersionActions::criticNext(Json summary, QString action)
{
    const std::optional<CriticSummary> critic = CriticSummary::parse(summary);
    if (!critic)
        co_return;
    const QString projectId = _tab._project.id;
    if (action == QLatin1String("review")) {
        // The document id is copied out, as the request must not depend on the parsed summary of
        // this frame.
        const QString document = critic->documentId;
        auto acting = _criticAct([projectId, document]() -> QCoro::Task<void> {
            auto reviewing = TrelkApi::criticReview(projectId, document);
            co_await std::move(reviewing);
        });
        co_await std::move(acting);
    } else if (action == QLatin1String("check")) {
        // A check refers to an existing review, so without one there is no id to send.
        if (!critic->review)
            co_return;
        const QString review = critic->review->id;
        const QStringList ids = critic->next().checkIds;
        auto acting = _criticAct([projectId, review, ids]() -> QCoro::Task<void> {
            auto checking = TrelkApi::criticCheck(projectId, review, ids);
            co_await std::move(checking);
        });
        co_await std::move(acting);
    } else if (action == QLatin1String("proposal") || action == QLatin1String("decide")) {
        // Both actions open the critic instead of sending a request: "proposal" on the proposal,
        // "decide" on the findings. The summary can be moved away because this branch no longer
        // needs it.
        auto opening = _tab._openCritic(std::move(summary), action == QLatin1String("proposal") ? QStringLiteral("proposal") : QStringLiteral("findings"));
        co_await std::move(opening);
    }
}

// Asks first and then requests a review of the same document, with the extra flag that the plain
// "review" step leaves out.
QCoro::Task<void> ExpressVersionActions::criticFullReview(Json summary)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    const std::optional<CriticSummary> critic = CriticSummary::parse(summary);
    if (!critic || !_tab.links().stepDialogs().criticFullReview)
        co_return;
    auto asking = _tab.links().stepDialogs().criticFullReview(QStringLiteral("бриф"));
    const bool yes = co_await std::move(asking);
    if (!yes || !guard || _tab._disposed)
        co_return;
    const QString projectId = _tab._project.id;
    const QString document = critic->documentId;
    auto acting = _criticAct([projectId, document]() -> QCoro::Task<void> {
        auto reviewing = TrelkApi::criticReview(projectId, document, true);
        co_await std::move(reviewing);
    });
    co_await std::move(acting);
}

// Sets busy, clears the old error, runs the call, reloads and releases busy. The reload follows a
// failed call as well, so the screen shows what the platform holds now.
QCoro::Task<void> ExpressVersionActions::_criticAct(std::function<QCoro::Task<void>()> call)
{
    const QPointer<ExpressScreenState> guard(&_tab);
    _tab.operations().setBusy(QStringLiteral("critic"));
    _tab._criticError.clear();
    _tab.notifyChanged();
    try {
        // call is a parameter by value and lives in this frame until the end, which keeps the
        // captures of the lambda alive while its coroutine is suspended.
        auto calling = call();
        co_await std::move(calling);
    } catch (...) {
        const QString text = failureText();
        // The guard is tested first because _tab is a plain reference and can't be read once the
        // tab is destroyed. The text goes to the critic's own error, apart from the error of a
        // load.
        if (guard && !_tab._disposed)
            _tab._criticError = text;
    }
    if (!guard || _tab._disposed)
        co_return;
    // Busy is still set during the reload, so a tick of the critic timer does not schedule another
    // load on top of it.
    auto reloading = _tab.loads().load();
    co_await std::move(reloading);
    if (!guard || _tab._disposed)
        co_return;
    // load() handles its own failures, so busy is released after an unsuccessful reload too.
    _tab.operations().setBusy({});
    _tab.notifyChanged();
}

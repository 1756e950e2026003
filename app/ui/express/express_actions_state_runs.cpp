/*
 * Runs the action behind a row's button as a coroutine on behalf of the panel. _execute marks the
 * row busy, hands it to _run, which picks a branch by the row's "source", and turns an exception
 * into the panel's error text. The longer branches, for answering a task, saving a build result
 * and submitting pilot evidence, have their own coroutines that ask the user through _dialogs,
 * compare the server's state with what was shown, act, and reload. The panel can be closed during
 * a wait, so a QPointer together with _disposed tells whether its members may still be touched.
 */
#include "ui/express/express_actions_state_runs.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/worker.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/pilot_evidence.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_sync.h"
#include "ui/common/native_picker.h"
#include "ui/express/express_actions_state.h"
#include "ui/express/express_screen_state.h"

namespace {

QString executeFolder(const QString &projectId)
{
    AppSettings *settings = AppSettings::instance();
    // No settings instance gives an empty folder.
    return settings ? settings->syncDir(projectId) : QString();
}

QString executeText(const Json &object, const char *key) { return json::asText(json::field(object, key)); }

// Both null and an empty object count as no checkpoint, so {"checkpoint": {}} is false and
// {"checkpoint": {"turn": 3}} is true.
bool executeHasCheckpoint(const Json &row)
{
    const Json *checkpoint = json::field(row, "checkpoint");
    return checkpoint && !checkpoint->is_null() && !(checkpoint->is_object() && checkpoint->empty());
}

} // namespace

bool ExpressActionsRuns::busy(const Json &row) const { return _busyKeys.contains(ExpressActionsRows::_key(row)); }

QCoro::Task<void> ExpressActionsRuns::_execute(Json row)
{
    const QString key = ExpressActionsRows::_key(row);
    const QString source = json::string(row, "source");
    // Refused silently, before any state changes. A foreign row gets through for run/scenario
    // alone, matching _enabled.
    if ((_panel._rows._belongsToOther(row) && source != QLatin1String("run/scenario")) || _busyKeys.contains(key))
        co_return;
    const QPointer<ExpressActionsPanelState> self(&_panel);
    // Marked before the first wait, so a second press on the same row returns above. Rows with
    // other keys may run side by side; they share one _actionError, which a newly started run
    // clears.
    _busyKeys.insert(key);
    _actionError.clear();
    _panel.notifyChanged();
    std::optional<QString> failure;
    try {
        auto running = _run(std::move(row));
        co_await std::move(running);
    } catch (...) {
        failure = failureText();
    }
    // This object belongs to the panel's parts, so once the panel is gone neither the busy mark
    // nor the error text may be written.
    if (!self || self->_disposed)
        co_return;
    if (failure)
        _actionError = *failure;
    _busyKeys.remove(key);
    _panel.notifyChanged();
}

QCoro::Task<std::optional<QString>> ExpressActionsRuns::_ask(QString question)
{
    // A missing dialog looks the same as a question the user dismissed; _answerTask stops in both
    // cases.
    if (!_dialogs.ask)
        co_return std::nullopt;
    auto asking = _dialogs.ask(std::move(question));
    std::optional<QString> answer = co_await std::move(asking);
    co_return answer;
}

QCoro::Task<void> ExpressActionsRuns::_reloadScreen()
{
    if (!_panel._screen)
        co_return;
    auto reloading = _panel._screen->loads().load();
    co_await std::move(reloading);
}

QCoro::Task<void> ExpressActionsRuns::_reloadAll()
{
    const QPointer<ExpressActionsPanelState> self(&_panel);
    auto reloading = _reloadScreen();
    co_await std::move(reloading);
    // The panel may have closed while the screen was loading, and its own rows are then left
    // alone.
    if (self && !self->_disposed) {
        auto again = _panel._loads._load();
        co_await std::move(again);
    }
}

QCoro::Task<void> ExpressActionsRuns::_run(Json row)
{
    const QPointer<ExpressActionsPanelState> self(&_panel);
    const auto current = [self] { return self && !self->_disposed; };
    const QString source = json::string(row, "source");
    const QString projectId = _panel._project.id;
    const int rowVersion = int(json::integer(row, "version"));
    ExpressBuild &build = _panel._build();

    // The branches are tried from top to bottom and the order matters: "change/apply" has to come
    // before the "change/" prefix, and the _canSaveResult test before the general "git/"
    // navigation.
    if (source == QLatin1String("pilot-evidence")) {
        auto submitting = _submitPilot(_panel._project, row);
        co_await std::move(submitting);
        co_return;
    }
    if (source == QLatin1String("brief-retry") || source == QLatin1String("interview-retry")) {
        // The row may be older than the server's state, so the state is loaded anew and the retry
        // goes out only if the same thing is still failed. If the row names operation "a" and the
        // server now shows "b", nothing is retried and the screen just reloads.
        auto loading = TrelkApi::express(projectId);
        const Json express = co_await std::move(loading);
        if (!current())
            co_return;
        if (source == QLatin1String("brief-retry")) {
            const Json version = json::object(express, "version");
            const Json brief = json::object(version, "brief_operation");
            const Json *operation = json::field(brief, "operation_id");
            if (json::integer(version, "number") == rowVersion && json::string(brief, "state") == QLatin1String("failed")
                && json::asText(operation ? operation : json::field(brief, "id")) == executeText(row, "operation_id")) {
                auto retrying = TrelkApi::expressBrief(projectId);
                co_await std::move(retrying);
            }
        } else {
            const Json interview = json::object(express, "interview");
            if (executeText(interview, "session_id") == executeText(row, "session_id")
                && json::string(json::object(interview, "agent"), "state") == QLatin1String("failed")) {
                auto retrying = TrelkApi::retryInterviewStep(projectId, executeText(row, "session_id"));
                co_await std::move(retrying);
            }
        }
        if (current()) {
            auto reloading = _reloadScreen();
            co_await std::move(reloading);
        }
        co_return;
    }
    if (source == QLatin1String("change/apply")) {
        // A running build keeps its version; an idle one is told which version the call below is
        // about. The other branches and the two submitting coroutines do the same.
        if (!build.running())
            build.setIdleVersion(_panel._number());
        auto retrying = build.changes().retryQueuedChange();
        co_await std::move(retrying);
        if (current()) {
            auto reloading = _reloadScreen();
            co_await std::move(reloading);
        }
        co_return;
    }
    // The change object was put into the row by _stepRows. A row with this prefix but no such
    // object goes on to the later branches.
    if (const Json *change = json::field(row, "change"); source.startsWith(QLatin1String("change/")) && change && change->is_object()) {
        if (!build.running())
            build.setIdleVersion(rowVersion);
        if (!_dialogs.decideChange)
            co_return;
        auto deciding = _dialogs.decideChange(&build, *change, _panel._version());
        const bool decided = co_await std::move(deciding);
        // False means that no decision was saved, so there is nothing new to load.
        if (decided && current()) {
            auto reloading = _reloadScreen();
            co_await std::move(reloading);
        }
        co_return;
    }
    if (source.startsWith(QLatin1String("task/"))) {
        auto answering = _answerTask(std::move(row));
        co_await std::move(answering);
        co_return;
    }
    if (source.startsWith(QLatin1String("question/"))) {
        if (!ExpressActionsPanelState::hooks().showInterviewAnswer.installed())
            co_return;
        // mid(9) cuts off "question/", so "question/42" passes "42".
        auto showing = ExpressActionsPanelState::hooks().showInterviewAnswer(_panel._navigator, projectId, source.mid(9), json::string(row, "title"));
        const bool answered = co_await std::move(showing);
        if (!answered || !current())
            co_return;
        // The answered row is dropped before the reload, which takes two round trips, one for the
        // screen and one for the panel.
        _panel._loads._dropQuestionRows(ExpressActionsRows::_key(row));
        auto reloading = _reloadAll();
        co_await std::move(reloading);
        co_return;
    }
    // A failed turn is resumed here only with both the retry command and a checkpoint; any other
    // "agent/" row ends in focusAction at the bottom.
    if (source.startsWith(QLatin1String("agent/")) && json::string(row, "command") == QLatin1String("Повторить") && executeHasCheckpoint(row)) {
        // Stricter than in the other branches: a version the idle build already has is kept, and
        // the row's version fills in only for 0.
        if (!build.running() && build.version() == 0)
            build.setIdleVersion(rowVersion);
        auto retrying = build.usageLimits().retryFailedTurn(row);
        co_await std::move(retrying);
        if (current()) {
            auto reloading = _reloadScreen();
            co_await std::move(reloading);
        }
        co_return;
    }
    if (_panel._rows._canSaveResult(row)) {
        auto saving = _saveResult(_panel._project);
        co_await std::move(saving);
        co_return;
    }
    // What remains only moves the user to another place, which takes a screen.
    if (!_panel._screen)
        co_return;
    const ExpressTabLinks::Navigation &navigation = _panel._screen->links().navigation();
    if (source.startsWith(QLatin1String("git/"))) {
        if (navigation.openFiles)
            navigation.openFiles();
    } else if (source == QLatin1String("interview")) {
        if (navigation.openInterview)
            navigation.openInterview();
    } else if (source.startsWith(QLatin1String("permission/"))) {
        // mid(11) cuts off "permission/". "permission/main" becomes an empty lane, while
        // "permission/x" opens lane "x".
        const QString lane = source.mid(11);
        _panel._screen->_openAgentChat(lane == QLatin1String("main") ? QString() : lane);
    } else {
        // Sources with no branch of their own, such as "critic", "audit" and "blocked", are left
        // for the screen to focus.
        _panel._screen->operations().focusAction(source);
    }
}

QCoro::Task<void> ExpressActionsRuns::_answerTask(Json row)
{
    const QPointer<ExpressActionsPanelState> self(&_panel);
    const auto current = [self] { return self && !self->_disposed; };
    auto asking = _ask(json::string(row, "title"));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || !current())
        co_return;
    const QString projectId = _panel._project.id;
    // C++ does not allow co_await inside a catch handler, so a 409 just sets this flag and the
    // reload follows after the block. Other statuses are thrown on and end up as _execute's error
    // text.
    bool changedMeanwhile = false;
    try {
        auto sending = TrelkApi::answerExpressTask(projectId, int(json::integer(row, "version")), json::object(row, "question"), *answer);
        co_await std::move(sending);
    } catch (const ApiError &error) {
        // The question's attempt or revision moved on: show the current one.
        if (error.status != 409)
            throw;
        changedMeanwhile = true;
    }
    if (changedMeanwhile) {
        if (current()) {
            auto reloading = _reloadAll();
            co_await std::move(reloading);
        }
        co_return;
    }
    ExpressBuild &build = ExpressBuildRegistry::of(_panel._project);
    if (build.running())
        runDetached(build.tick().check(), "express build check");
    if (!current())
        co_return;
    _panel._loads._dropQuestionRows(ExpressActionsRows::_key(row));
    auto reloading = _reloadAll();
    co_await std::move(reloading);
}

// The project is taken by value, so the coroutine has its own copy to work with after the panel
// has closed.
QCoro::Task<void> ExpressActionsRuns::_saveResult(Project project)
{
    const QPointer<ExpressActionsPanelState> self(&_panel);
    const auto current = [self] { return self && !self->_disposed; };
    // A snapshot of what the user is looking at; it is compared with the server's version once the
    // dialog has been answered.
    const Json shown = _panel._version();
    const int number = int(json::integer(shown, "number"));
    ExpressBuild &build = ExpressBuildRegistry::of(project);
    if (!build.running())
        build.setIdleVersion(number);
    build.ownership().checkResultOwner(shown);
    const QString folder = executeFolder(project.id);
    // The commit and the file list are read before the dialog and passed unchanged to
    // saveExpressResult, so the save works from what the user confirmed, not from a later listing.
    auto heading = build.workspaceHead();
    const QString head = co_await std::move(heading);
    auto listing = GitSync::expressResultFiles(folder);
    const QStringList files = co_await std::move(listing);
    // Without an installed confirmation dialog nothing is saved.
    if (!current() || !_dialogs.confirmSave)
        co_return;
    // An empty file list does not end the action: the text says that the files are already saved,
    // and the user can still send the existing commits.
    const QString text = QStringLiteral("Папка: ") + folder + QStringLiteral("\nВетка: local\nТекущий коммит: ") + head + QStringLiteral("\n\n")
                         + (files.isEmpty() ? QStringLiteral("Все файлы результата уже сохранены.")
                                            : QStringLiteral("В коммит войдут:\n") + files.join(QLatin1Char('\n')))
                         + QStringLiteral("\n\nЕсли сборка включает изменения исходного кода, сохраните их в разделе «Файлы».\n\nHelper "
                                          "отправит сохранённые коммиты ветки local в репозиторий проекта.");
    auto confirming = _dialogs.confirmSave(text);
    const SaveChoice choice = co_await std::move(confirming);
    if (!current() || choice == SaveChoice::cancel)
        co_return;
    // This answer leads to the files section and leaves without saving.
    if (choice == SaveChoice::files) {
        if (_panel._screen && _panel._screen->links().navigation().openFiles)
            _panel._screen->links().navigation().openFiles();
        co_return;
    }
    auto describing = TrelkApi::repo(project.id);
    const Json repo = co_await std::move(describing);
    auto loading = TrelkApi::express(project.id);
    const Json express = co_await std::move(loading);
    if (!current())
        co_return;
    const Json *fresh = json::field(express, "version");
    // The dialog may have stayed open for long, so folder, revision, attempt and number must all
    // be as they were. With attempt "a1" shown and "a2" on the server, the save stops with an
    // error that asks to open the action again.
    const bool same = fresh && fresh->is_object() && executeFolder(project.id) == folder
                      && executeText(*fresh, "revision") == executeText(shown, "revision")
                      && executeText(*fresh, "attempt_id") == executeText(shown, "attempt_id") && json::integer(*fresh, "number") == number;
    if (!same)
        throw AppError(QStringLiteral("Рабочая папка или сборка изменились. Откройте действие заново."));
    build.ownership().checkResultOwner(*fresh);
    auto saving = GitSync::saveExpressResult(folder, repo, head, files, QString::number(number));
    const QString commit = co_await std::move(saving);
    // Recorded before the panel check below, so closing the panel during the save does not lose
    // the published commit. If the project's folder setting changed during the save, the commit is
    // not recorded.
    if (executeFolder(project.id) == folder) {
        auto recording = build.ownership().resultPublished(shown, commit);
        co_await std::move(recording);
    }
    if (!current())
        co_return;
    if (_dialogs.message)
        _dialogs.message(QStringLiteral("Репозиторий подтвердил коммит ") + commit + QStringLiteral("."), 4000);
    auto reloading = _reloadScreen();
    co_await std::move(reloading);
}

QCoro::Task<void> ExpressActionsRuns::_submitPilot(Project project, Json row)
{
    const QPointer<ExpressActionsPanelState> self(&_panel);
    const auto current = [self] { return self && !self->_disposed; };
    const int rowVersion = int(json::integer(row, "version"));
    ActionJournal &journal = ActionJournal::instance();
    // The attempt is opened before any work, and each way out below closes it: "cancelled" on the
    // early returns, "succeeded" at the end, "failed" after an exception.
    const std::optional<qint64> attempt = journal.beginAttempt(project.id, rowVersion, QStringLiteral("submit_evidence"), QStringLiteral("evidence"));
    const QString stage = QStringLiteral("evidence");
    // Tells the two kinds of failure apart in the journal: false gives "evidence_failed", true
    // means the file was written and gives "evidence_delivery_failed".
    bool stored = false;
    std::exception_ptr failure;
    try {
        const auto cancelled = [&] { journal.finishAttempt(attempt, QStringLiteral("cancelled"), stage); };
        const QString folder = executeFolder(project.id);
        struct PilotFiles {
            QString instructions;
            std::optional<QByteArray> shown;
        };
        // File reading happens on the worker; the folder is captured by value so that the task
        // does not depend on this coroutine's locals.
        auto reading = onWorker([folder] { return PilotFiles{PilotEvidence::instructions(folder), PilotEvidence::existing(folder)}; });
        const PilotFiles pilot = co_await std::move(reading);
        if (!current()) {
            cancelled();
            co_return;
        }
        const QString &instructions = pilot.instructions;
        const std::optional<QByteArray> &shown = pilot.shown;
        // An existing protocol adds the warning that it will be replaced, and the same fact goes
        // to the dialog as a flag.
        const QString text = instructions + QStringLiteral("\n\nФайл в проекте: ") + PilotEvidence::protocolPath
                             + (shown ? QStringLiteral("\nВыбранный файл заменит текущий протокол.") : QString());
        // Stays false when no dialog is installed, which ends the attempt as cancelled.
        bool confirmed = false;
        if (_dialogs.confirmPilot) {
            auto confirming = _dialogs.confirmPilot(text, shown.has_value());
            confirmed = co_await std::move(confirming);
        }
        if (!confirmed || !current()) {
            cancelled();
            co_return;
        }
        auto picking = NativePicker::pickFile();
        const std::optional<QString> picked = co_await std::move(picking);
        if (!picked || !current()) {
            cancelled();
            co_return;
        }
        auto loading = TrelkApi::express(project.id);
        const Json express = co_await std::move(loading);
        if (!current()) {
            cancelled();
            co_return;
        }
        const Json fresh = json::object(express, "version");
        const Json *build = json::field(fresh, "build");
        // The row is checked against the server's version after the user has picked a file. A new
        // attempt or revision, another build device, a "ready" or "fixed" state, a build that no
        // longer asks for evidence or a changed folder each stop the action before the project's
        // file is touched.
        const bool same = json::integer(fresh, "number") == rowVersion && executeText(fresh, "revision") == executeText(row, "revision")
                          && executeText(fresh, "attempt_id") == executeText(row, "attempt")
                          && executeText(fresh, "device_id") == executeText(row, "machine_id")
                          && !(json::string(fresh, "state") == QLatin1String("ready") || json::string(fresh, "state") == QLatin1String("fixed"))
                          && PilotEvidence::requested(build ? std::optional<Json>(*build) : std::nullopt) && executeFolder(project.id) == folder;
        if (!same)
            throw AppError(QStringLiteral("Сборка изменилась. Обновите список действий."));
        auto saving = onWorker([folder, picked = *picked, shown] { PilotEvidence::save(folder, picked, shown); });
        co_await std::move(saving);
        // Set once the worker has finished the save; from here on a closed panel no longer cancels
        // the action, because the agent still has to be told.
        stored = true;

        ExpressBuild &expressBuild = ExpressBuildRegistry::of(project);
        if (!expressBuild.running())
            expressBuild.setIdleVersion(rowVersion);
        // The protocol is handed over as the answer to the first unanswered question that mentions
        // its path. If question 1 is already answered and question 2 names the path, 2 gets the
        // answer and the loop ends. With no such question, or a row without an attempt, the same
        // text goes out as a message through say.
        bool handed = false;
        if (!executeText(row, "attempt").isEmpty()) {
            auto asking = TrelkApi::expressTaskQuestions(project.id, rowVersion);
            const QList<Json> questions = co_await std::move(asking);
            for (const Json &question : questions) {
                if (!executeText(question, "answer").isEmpty() || !executeText(question, "text").contains(PilotEvidence::protocolPath))
                    continue;
                auto answering = TrelkApi::answerExpressTask(project.id, rowVersion, question, pilotHandOver);
                co_await std::move(answering);
                handed = true;
                if (expressBuild.running())
                    runDetached(expressBuild.tick().check(), "express build check");
                break;
            }
        }
        if (!handed) {
            auto saying = expressBuild.changes().say(pilotHandOver);
            const bool said = co_await std::move(saying);
            if (!said)
                throw AppError(QStringLiteral("Протокол сохранён. Для передачи агенту повторите действие. ") + expressBuild.error());
        }
        // The open panel matters only for the message and the reload; the attempt is closed as
        // succeeded either way.
        if (current()) {
            if (_dialogs.message)
                _dialogs.message(QStringLiteral("Протокол сохранён и передан агенту для проверки."), 4000);
            auto again = _panel._loads._load();
            co_await std::move(again);
        }
        journal.finishAttempt(attempt, QStringLiteral("succeeded"), stage);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception is kept until the journal has its entry and then thrown on, so that _execute
    // can show its text.
    if (failure) {
        AttemptFinish finish;
        finish.reason = stored ? QStringLiteral("evidence_delivery_failed") : QStringLiteral("evidence_failed");
        journal.finishAttempt(attempt, QStringLiteral("failed"), stage, finish);
        std::rethrow_exception(failure);
    }
}

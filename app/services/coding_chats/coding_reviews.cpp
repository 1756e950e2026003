/*
 * Carries an epic command from the click, or from continuous development, to a message for the
 * agent, and brings a review's verdict back to the platform. `_runCommand` syncs the folder, may
 * let the independent review decide first, fetches the prompt, picks the chat and sends. For a
 * review it leaves a `PendingReview` behind, which `_finishReview` takes up by chat id once the
 * verdict file can be read. `_prepStatus` doubles as the progress line and as the lock that
 * refuses a second command, so the paths that end a command clear it. The code resumes after
 * awaits in a service that may be gone, hence the `QPointer` checks.
 */
#include "services/coding_chats/coding_reviews.h"

#include "services/coding_chats/coding_service.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/coding_chats/coding_failure.h"
#include "services/coding_chats/work_folder_paths.h"
#include "services/critic/full_review.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/local_git.h"

namespace {

const QString stoppedBeforeVerdictText =
    QStringLiteral("Ревью остановлено до вердикта. Чтобы проверить эпик, нажмите «Ревью эпика» ещё раз.");
const QString impactStoppedText = QStringLiteral("Сверка остановлена до вердикта. Нажмите «Сверить с кодом» ещё раз.");

// The run of continuous development that gave a command ended while the command was prepared.
struct CommandAbandoned {};

// A stop of the continuous development that gave the command ends it: nothing more happens.
void checkStillGiven(const CodingService &service, int givenBy)
{
    // A command given by the user carries 0 and is not abandoned here; any other number must still
    // name a living run. The throw unwinds to the handler in `_runCommand`, also from inside
    // `_reviewIndependently`.
    if (givenBy != 0 && !service.autoDev()._autoAlive(givenBy))
        throw CommandAbandoned{};
}

CodingMsg statusMessage(const QString &text)
{
    return CodingMsg(QStringLiteral("status"), text, {}, {}, CodingService::now());
}

} // namespace

// Gives an empty string when git fails, which the callers read as "commit unknown". The trim drops
// the newline git prints, so two results compare equal by plain text.
QCoro::Task<QString> CodingReviews::_head(QString folder)
{
    auto resolving = LocalGit::_run(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    const LocalGitRun run = co_await std::move(resolving);
    co_return run.ok ? run.out.trimmed() : QString();
}

QCoro::Task<void> CodingReviews::runCommand(QString command, Json epic, QString label)
{
    return _runCommand(std::move(command), std::move(epic), std::move(label), 0);
}

// Errors do not leave this method: they end as the service's status text, while an abandoned run
// ends without one. It returns at once, without a message, when the agent works or another
// preparation shows its line.
QCoro::Task<void> CodingReviews::_runCommand(QString command, Json epic, QString label, int autoRun)
{
    if (_service._live.busy() || !_prepStatus.isEmpty())
        co_return;
    // The parts live inside the service, so `this` and `_service` die with it. After an await
    // nothing of either may be touched until `self` has been checked.
    const QPointer<CodingService> self(&_service);
    const int givenBy = autoRun;
    const QString id = json::text(epic, "id");
    Telemetry::command(QStringLiteral("coding.") + command, _service._project.id);
    _service._status.clear();
    // Reads `_service`, so call it after the `self` check, not before. It stands after the long
    // waits, where a run may have ended meanwhile.
    const auto goOn = [this, givenBy] { checkStillGiven(_service, givenBy); };
    try {
        auto syncing = _service._folderSync.syncWorkDir(QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы» (кнопка «Синхронизация»)"),
                                                        QStringLiteral("синхронизирую папку проекта"));
        const CodingFolderSync::SyncedFolder synced = co_await std::move(syncing);
        if (!self)
            co_return;
        // References into `synced`, which lives in the coroutine's frame, so they stay valid over
        // the awaits below.
        const QString &folder = synced.folder;
        const QString &note = synced.note;
        goOn();

        // True means the independent review has concluded the command. False falls through to the
        // ordinary review by the agent below.
        if (command == QStringLiteral("review") && CodingService::hooks().independentReview.installed()) {
            auto reviewing = _reviewIndependently(folder, epic, givenBy);
            const bool ended = co_await std::move(reviewing);
            if (!self || ended)
                co_return;
        }

        _prepStatus = QStringLiteral("готовлю задание агенту");
        _service.notifyListeners();
        auto fetching = TrelkApi::codingCommand(_service._project.id, command, id);
        const Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        goOn();
        const QString prompt = json::text(reply, "prompt");
        // Without an instruction nothing would start, and continuous development would wait for ever.
        if (prompt.trimmed().isEmpty())
            throw CodingFailure::plain(QStringLiteral("Платформа не дала задание агенту для команды «") + command + QStringLiteral("»"));

        if (command == QStringLiteral("review")) {
            const QString output = json::text(reply, "output_path");
            // The worker gets copies of the paths and nothing of the service, which may go away
            // while the file is prepared.
            auto preparing = onWorker([folder, output] { return WorkFolderPaths::prepareOutput(folder, output); });
            const QString verdictFile = co_await std::move(preparing);
            if (!self)
                co_return;
            // The title counts from one: an epic without a review has round 0 and gives "раунд 1",
            // a stored round 2 gives "раунд 3".
            const qint64 round = json::integer(json::object(epic, "review"), "round", 0);
            auto making = _service.newChat(id, QStringLiteral("review"), QStringLiteral("Ревью ") + id + QStringLiteral(" · раунд ") + QString::number(round + 1));
            const ChatPtr chat = co_await std::move(making);
            if (!self)
                co_return;
            // The commit is noted before the agent starts, so `_finishReview` can tell whether the
            // branch moved during the review.
            auto heading = _head(folder);
            const QString commit = co_await std::move(heading);
            if (!self)
                co_return;
            goOn();
            // Set after the last check of the run, so an abandoned command leaves no review
            // waiting, and before the send, because `_finishReview` ignores a chat that has no
            // matching entry here.
            _pendingReview = PendingReview{chat->id, id, commit, verdictFile, givenBy};
        } else {
            // Development and rework go on in the epic's existing chat when there is one, so the
            // agent's work on an epic stays together; otherwise a chat titled with the id and the
            // epic's title is made.
            if (const ChatPtr dev = _service._flowPart.chatFor(id)) {
                auto switching = _service.switchTo(dev->id);
                co_await std::move(switching);
            } else {
                auto making = _service.newChat(id, QStringLiteral("dev"), id + QStringLiteral(" · ") + json::text(epic, "title"));
                co_await std::move(making);
            }
            if (!self)
                co_return;
            goOn();
            if (command == QStringLiteral("rework") && _service._store.current())
                _service._store.current()->reworkFor = json::text(reply, "review_id");
        }
        const ChatPtr chat = _service._store.current();
        // The sync's note goes in before the send, so it stands above the agent's task in the
        // chat.
        if (!note.isEmpty() && chat)
            chat->messages.append(statusMessage(note));
        // Preparation is over before the send: a line left here would hide the "agent works"
        // status and make the next command refuse.
        _prepStatus.clear();
        CodingSendOptions options;
        options.label = label;
        auto sending = _service._live.send(prompt, std::move(options));
        const bool taken = co_await std::move(sending);
        if (!self)
            co_return;
        // A refused send starts no review: its verdict is not waited for.
        if (!taken && _pendingReview && chat && _pendingReview->chatId == chat->id) {
            _pendingReview.reset();
            _service.notifyListeners();
        }
    } catch (const CommandAbandoned &) {
        if (!self)
            co_return;
        // Unlike the handler below, this leaves `_status` alone: a stopped run is not an error to
        // show.
        _prepStatus.clear();
        _service.notifyListeners();
    } catch (...) {
        if (!self)
            co_return;
        _prepStatus.clear();
        _service._status = failureText(std::current_exception());
        _service.notifyListeners();
    }
}

// Concludes a required independent review. Requested changes go to the platform as a rework
// verdict and development moves on; any other state, a missing run included, just produces a
// message. A failed submit is thrown to `_runCommand`, which clears the preparation line and shows
// the reason.
QCoro::Task<void> CodingReviews::_finishIndependentEpic(Json epic, std::optional<Json> run)
{
    const QPointer<CodingService> self(&_service);
    const QString id = json::text(epic, "id");
    const QString state = run ? json::text(*run, "state") : QString();
    if (run && state == QStringLiteral("changes_requested")) {
        const Json review = json::object(epic, "review");
        const QString head = json::text(*run, "head_sha");
        // Keeps a repeated review of one commit from filing the same rework twice: a stored
        // verdict "rework" on commit A and a run whose head is A submit nothing, while a run on B
        // does.
        const bool alreadyReturned = json::text(review, "verdict") == QStringLiteral("rework") && json::text(review, "commit") == head;
        if (!alreadyReturned) {
            auto submitting = TrelkApi::submitEpicReview(_service._project.id, id, reworkRecord(*run));
            co_await std::move(submitting);
            if (!self)
                co_return;
        }
        // Cleared before `_autoNext`, since `_runCommand` refuses a new command while this line is
        // set.
        _prepStatus.clear();
        auto loading = _service._flowPart.loadFlow();
        co_await std::move(loading);
        if (!self)
            co_return;
        _service.notifyListeners();
        _service._auto._autoNext();
        co_return;
    }
    _prepStatus.clear();
    QString message;
    if (state == QStringLiteral("pass"))
        message = id + QStringLiteral(" прошёл проверку Codex. Подтвердите ручную приёмку.");
    else if (state == QStringLiteral("running"))
        message = QStringLiteral("Этот коммит уже проверяется. Дождитесь результата.");
    else
        message = id + QStringLiteral(" ещё не принят. Откройте результат независимой проверки и проверьте причину.");
    // Continuous development stops even on a pass, because acceptance is manual; it asks for
    // attention on the other states. Outside it, a pass writes no status.
    if (_service._auto.autoMode())
        _service._auto._autoStop(message, CodingAuto::AutoStop{.attention = state != QStringLiteral("pass")});
    else if (state != QStringLiteral("pass"))
        _service._status = message;
    _service.notifyListeners();
}

QCoro::Task<bool> CodingReviews::_reviewIndependently(QString folder, Json epic, int givenBy)
{
    const QPointer<CodingService> self(&_service);
    const QString id = json::text(epic, "id");
    IndependentReviewRequest request;
    request.folder = folder;
    // The callback may outlive the service, so it holds the guarded pointer instead of `this`.
    request.progress = [self](const QString &text) {
        if (!self)
            return;
        self->_reviews._prepStatus = text;
        self->notifyListeners();
    };
    request.projectId = _service._project.id;
    request.subjectId = id;
    request.kind = QStringLiteral("epic");
    auto reviewing = CodingService::hooks().independentReview(std::move(request));
    const Json result = co_await std::move(reviewing);
    if (!self)
        co_return true;
    // Throws before the run is stored or submitted, so a stopped run of continuous development
    // leaves no trace of this result.
    checkStillGiven(_service, givenBy);
    const Json *run = json::field(result, "run");
    const std::optional<Json> found = run && run->is_object() ? std::optional<Json>(*run) : std::nullopt;
    // Kept whatever the mode is, so the run can be read from `independentRuns` even when the
    // agent's own review decides. A later run of the same epic replaces it.
    if (found)
        _independentRuns[id] = *found;
    if (json::text(result, "mode") != QStringLiteral("required"))
        co_return false;
    auto concluding = _finishIndependentEpic(epic, found);
    co_await std::move(concluding);
    co_return true;
}

// Does nothing without a note: a blank one is refused before anything is sent. The preparation
// line is set before the first await, so a second click meanwhile is refused too.
QCoro::Task<void> CodingReviews::acceptIndependentEpic(QString epicId, Json run, QString note, QString override)
{
    if (_service._live.busy() || !_prepStatus.isEmpty() || note.trimmed().isEmpty())
        co_return;
    const QPointer<CodingService> self(&_service);
    _prepStatus = QStringLiteral("фиксирую ручную приёмку");
    _service._status.clear();
    _service.notifyListeners();
    try {
        auto submitting = TrelkApi::submitEpicReview(_service._project.id, epicId, manualAcceptance(run, note, override));
        co_await std::move(submitting);
        if (!self)
            co_return;
        auto loading = _service._flowPart.loadFlow();
        co_await std::move(loading);
    } catch (...) {
        if (!self)
            co_return;
        _service._status = failureText(std::current_exception());
    }
    // Also covers the flow's load above, after which the `try` block does not check the service.
    if (!self)
        co_return;
    _prepStatus.clear();
    _service.notifyListeners();
}

// `chat` must not be null while a review is pending; `_dropPendingReview` does accept null.
void CodingReviews::forgetReviewOf(const ChatPtr &chat)
{
    if (_pendingReview && _pendingReview->chatId == chat->id)
        _pendingReview.reset();
}

bool CodingReviews::_dropPendingReview(const ChatPtr &chat)
{
    if (!chat || !_pendingReview || _pendingReview->chatId != chat->id)
        return false;
    // Read before the reset, which destroys the id. The docs-impact check waits in the same slot
    // under a marker instead of an epic id.
    const bool impact = _pendingReview->epicId == CodingService::docsImpactMarker;
    _pendingReview.reset();
    chat->messages.append(statusMessage(impact ? impactStoppedText : stoppedBeforeVerdictText));
    return true;
}

// Does nothing for a chat whose review is not the awaited one, so it may be called for ordinary
// chats as well.
QCoro::Task<void> CodingReviews::_finishReview(ChatPtr chat)
{
    if (!chat || !_pendingReview || _pendingReview->chatId != chat->id)
        co_return;
    const QPointer<CodingService> self(&_service);
    // Taken out before the first await: a second call for this chat finds nothing, and a review
    // set up meanwhile is not lost.
    const PendingReview review = *std::exchange(_pendingReview, std::nullopt);
    if (review.epicId == CodingService::docsImpactMarker) {
        auto concluding = _service._docsImpact.finish(chat, review.verdictFile);
        co_await std::move(concluding);
        co_return;
    }
    const QString epic = review.epicId;
    // Continuous development that gave the review was stopped: its verdict goes nowhere.
    if (review.autoRun != 0 && !_service._auto._autoAlive(review.autoRun)) {
        chat->messages.append(statusMessage(stoppedBeforeVerdictText));
        _service._store.queueSave(chat);
        _service.notifyListeners();
        co_return;
    }
    const QString folder = _service.workDir();
    const QString verdictFile = review.verdictFile;
    auto reading = onWorker([folder, verdictFile] { return WorkFolderPaths::read(folder, verdictFile); });
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!self)
        co_return;
    // A missing file and one that does not parse are treated alike, as no verdict.
    std::optional<Json> verdict = bytes ? FullReview::parseResult(QString::fromUtf8(*bytes)) : std::nullopt;
    if (!verdict) {
        chat->messages.append(statusMessage(
            QStringLiteral("Ревью закончилось без вердикта: агент не записал результат в файл. Нажмите «Ревью эпика» ещё раз.")));
        auto saving = _service._store.save(chat);
        co_await std::move(saving);
        if (!self)
            co_return;
        _service.notifyListeners();
        // A count of 1 lets continuous development go on; a count of 2 stops it, so an agent that
        // writes no result cannot loop.
        if (_service._auto.countNoVerdict(epic) < 2)
            _service._auto._autoNext();
        else
            _service._auto._autoStop(epic + QStringLiteral(": ревью дважды закончилось без вердикта — посмотрите чат ревью"), CodingAuto::AutoStop{.attention = true});
        co_return;
    }

    // Keeps `reviewUnderway` true during the submission, as the pending entry is already gone.
    _verdictEpic = epic;
    _service.notifyListeners();
    QString message;
    try {
        auto heading = _head(folder);
        const QString head = co_await std::move(heading);
        if (!self)
            co_return;
        // Reviewed at commit A with the head now at B, the verdict is discarded; an unreadable
        // head counts as moved too. With no commit noted at the start the check is skipped and the
        // current head is submitted. The throw lands in the handler below, so the reason appears
        // in the chat.
        if (!review.commit.isEmpty() && head != review.commit)
            throw CodingFailure::cancelled(QStringLiteral("Ветка изменилась во время ревью. Запустите проверку нового коммита."));
        // Asked again because the run may have been stopped while the file and the head were read.
        if (review.autoRun != 0 && !_service._auto._autoAlive(review.autoRun)) {
            message = stoppedBeforeVerdictText;
        } else {
            (*verdict)["commit"] = json::str(review.commit.isEmpty() ? head : review.commit);
            auto submitting = TrelkApi::submitEpicReview(_service._project.id, epic, *verdict);
            const Json reply = co_await std::move(submitting);
            if (!self)
                co_return;
            if (json::text(reply, "verdict") == QStringLiteral("accepted"))
                message = QStringLiteral("✅ Эпик ") + epic
                          + QStringLiteral(" принят — платформа отметила приёмку. Можно переходить к следующему эпику.");
            else
                message = QStringLiteral("🔁 Эпик ") + epic + QStringLiteral(" — на доработку, замечаний: ")
                          + QString::number(json::array(reply, "findings").size())
                          + QStringLiteral(". Нажмите «На доработку» — агент разработки получит их списком.");
        }
    } catch (...) {
        if (!self)
            co_return;
        message = QStringLiteral("Вердикт не дошёл до платформы: ") + failureText(std::current_exception());
    }
    // Acceptance, rework, a stopped run and a failed submit all arrive here as one line in the
    // chat, and then share the save and the reload.
    chat->messages.append(statusMessage(message));
    auto saving = _service._store.save(chat);
    co_await std::move(saving);
    if (!self)
        co_return;
    // The flow is loaded before `_autoNext`, so the next step is chosen from the platform's state
    // after this verdict.
    auto loading = _service._flowPart.loadFlow();
    co_await std::move(loading);
    if (!self)
        co_return;
    _verdictEpic.clear();
    _service.notifyListeners();
    _service._auto._autoNext();
}

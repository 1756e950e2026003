/*
 * Checks the code against changed project documents through the agent, and also handles merge
 * requests and pulls of the main branch. runImpact syncs the folder, fetches a prompt, opens a
 * review chat and sends the prompt, with _pendingReview marking the check as under way.
 * _finishImpact reads the verdict the agent wrote to a file, submits it, notes the outcome in the
 * chat and reloads the plan. Failures in these two end as text for the person, while requestMerge
 * and pullMain throw to their caller.
 */
#include "services/coding_chats/coding_service.h"

#include "core/detached.h"
#include "services/coding_chats/coding_failure.h"
#include "services/coding_chats/work_folder_paths.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_sync.h"

namespace {

const QString impactChatTitle = QStringLiteral("Сверка с новой редакцией документов");

qsizetype entriesOf(const Json &reply, const char *key)
{
    const Json *list = json::field(reply, key);
    return list && list->is_array() ? qsizetype(list->size()) : 0;
}

// The agent's items, when the file holds a verdict: an object whose "items" is a list.
std::optional<Json> verdictItems(const QString &folder, const QString &file)
{
    const std::optional<QByteArray> bytes = WorkFolderPaths::read(folder, file);
    if (!bytes)
        return std::nullopt;
    const std::optional<Json> parsed = json::parse(*bytes);
    const Json *items = parsed ? json::field(*parsed, "items") : nullptr;
    // An empty list is still a verdict. Nothing is returned only for an unreadable file, broken
    // JSON or a missing list.
    if (!items || !items->is_array())
        return std::nullopt;
    return *items;
}

} // namespace

bool CodingService::checkingImpact() const
{
    // The check shares _pendingReview with epic reviews; the marker in place of an epic id tells
    // them apart.
    return _pendingReview && _pendingReview->epicId == docsImpactMarker;
}

QCoro::Task<void> CodingService::runImpact()
{
    // One task at a time: a start is ignored while the agent works or another preparation is
    // shown.
    if (_busy || !_prepStatus.isEmpty())
        co_return;
    const QPointer<CodingService> self(this);
    const QString projectId = _project.id;
    _status.clear();
    QString chatId;
    try {
        auto syncing = _syncWorkDir(QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы»"),
                                    QStringLiteral("синхронизирую папку и документы"));
        const SyncedFolder synced = co_await std::move(syncing);
        if (!self)
            co_return;
        const QString &folder = synced.folder;
        const QString &note = synced.note;
        _prepStatus = QStringLiteral("готовлю задание агенту");
        notifyListeners();
        auto fetching = TrelkApi::docsImpact(projectId);
        const Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        const QString prompt = json::asText(json::field(reply, "prompt"));
        // An empty prompt means there is nothing to check, so the listed tasks are dropped and no
        // chat is created.
        if (prompt.isEmpty()) {
            _prepStatus.clear();
            _impactTasks.clear();
            notifyListeners();
            co_return;
        }
        // Whatever the platform names, the stale verdict goes and the folder is made only inside the work folder.
        const QString verdictFile = WorkFolderPaths::prepareOutput(folder, json::asText(json::field(reply, "output_path")));
        auto making = newChat(QString(), QStringLiteral("review"), impactChatTitle);
        const ChatPtr chat = co_await std::move(making);
        if (!self)
            co_return;
        // Remembered outside the try block so that the handler can tell whether the pending review
        // belongs to this run.
        chatId = chat->id;
        // Set before sending, so the check is already on record, with the file to read the verdict
        // from, when the agent starts.
        _pendingReview = PendingReview{chat->id, docsImpactMarker, QString(), verdictFile};
        if (!note.isEmpty())
            chat->messages.append(CodingMsg(QStringLiteral("status"), note, {}, {}, now()));
        // Cleared before the send, since a non-empty preparation status stands for work that is
        // still being prepared.
        _prepStatus.clear();
        Telemetry::command(QStringLiteral("docs.impact"), projectId);
        SendOptions options;
        options.label = QStringLiteral("Сверить с кодом");
        auto sending = send(prompt, std::move(options));
        const bool taken = co_await std::move(sending);
        if (!self)
            co_return;
        // A check whose prompt never reached the agent waits for nothing.
        if ((!taken || (!_busy && !_status.isEmpty())) && _pendingReview && _pendingReview->chatId == chatId) {
            _pendingReview.reset();
            notifyListeners();
        }
    } catch (...) {
        if (!self)
            co_return;
        _prepStatus.clear();
        _status = codingFailureText(std::current_exception());
        // An empty chatId means the failure came before this run had a chat; a pending review from
        // elsewhere is then left alone.
        if (_pendingReview && !chatId.isEmpty() && _pendingReview->chatId == chatId)
            _pendingReview.reset();
        notifyListeners();
    }
}

QCoro::Task<void> CodingService::_finishImpact(ChatPtr chat, QString file)
{
    const QPointer<CodingService> self(this);
    const QString projectId = _project.id;
    QString message;
    // A missing verdict is only reported in the chat. Nothing is submitted, and the plan is still
    // reloaded below.
    if (const std::optional<Json> items = verdictItems(workDir(), file); !items) {
        message = QStringLiteral("Сверка закончилась без вердикта: агент не записал результат в файл. Нажмите «Сверить с кодом» ещё раз.");
    } else {
        try {
            auto submitting = TrelkApi::submitDocsImpact(projectId, *items);
            const Json reply = co_await std::move(submitting);
            // The number picks the wording: 2 items to fix add the pointer to the remarks in the
            // agent's channel, 0 leaves it out.
            const qsizetype needsFix = entriesOf(reply, "needs_fix");
            message = QStringLiteral("📑 Сверка учтена: соответствуют новой редакции — %1, вернулись в работу — %2")
                          .arg(entriesOf(reply, "matches"))
                          .arg(needsFix)
                      + (needsFix >= 1 ? QStringLiteral(" (замечания — в канале агента)") : QString()) + QStringLiteral(".");
        } catch (...) {
            message = QStringLiteral("Вердикт сверки не дошёл до платформы: ") + codingFailureText(std::current_exception());
        }
        // The chat is held by its own pointer, but listeners, saving and reloading need the
        // service to be alive.
        if (!self)
            co_return;
    }
    chat->messages.append(CodingMsg(QStringLiteral("status"), message, {}, {}, now()));
    notifyListeners();
    // A failed write is only logged, so the message stays in the open chat and the reload still
    // happens.
    try {
        auto saving = _save(chat);
        co_await std::move(saving);
    } catch (...) {
        logSwallowed("docs impact chat write");
    }
    if (!self)
        co_return;
    // The submitted verdict can change what the plan says, so it is fetched again.
    auto loading = loadFlow();
    co_await std::move(loading);
}

QCoro::Task<Json> CodingService::requestMerge(QString title)
{
    // Without a branch of one's own there is nothing to merge from, and the caller gets an
    // exception before any git work.
    if (_myBranch.isEmpty())
        throw GitSyncException(QStringLiteral("командный режим не включён — пушим в main"));
    // Project and branch are copied before the first co_await, so the sync and the request use the
    // same values even if the members change in between.
    const Project project = _project;
    const QString branch = _myBranch;
    const QString folder = workDir();
    SyncOptions options;
    options.myBranch = branch;
    auto syncing = GitSync::sync(project, folder, std::move(options));
    // The sync comes first; if it throws, no merge request is opened.
    co_await std::move(syncing);
    auto opening = TrelkApi::openMergeRequest(project.id, branch, title);
    co_return co_await std::move(opening);
}

QCoro::Task<QStringList> CodingService::pullMain()
{
    const QString folder = workDir();
    if (folder.isEmpty())
        throw GitSyncException(QStringLiteral("папка проекта не выбрана"));
    auto pulling = GitSync::pullMain(folder);
    co_return co_await std::move(pulling);
}

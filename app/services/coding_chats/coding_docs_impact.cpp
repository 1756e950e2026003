/*
 * Runs a check of the code against the documents in two halves. run() syncs the folder, fetches
 * the prompt, opens a chat, records a pending review and sends the prompt; finish() later reads
 * the verdict file, submits its items and reports in the chat. Both work on the state of the
 * owning service, so they test a QPointer to it after awaits. The merge request and the pull of
 * the main branch are separate and use copies taken before they wait.
 */
#include "services/coding_chats/coding_docs_impact.h"

#include "core/detached.h"
#include "core/worker.h"
#include "services/coding_chats/coding_failure.h"
#include "services/coding_chats/coding_service.h"
#include "services/coding_chats/work_folder_paths.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_sync.h"

namespace {

const QString impactChatTitle = QStringLiteral("Сверка с новой редакцией документов");

// A missing field or one that is not a list counts as 0, so an incomplete reply still yields a
// readable report.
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
    // An empty list is still a verdict: {"items": []} is returned and submitted, while {"items":
    // {}} or unreadable JSON gives nullopt.
    if (!items || !items->is_array())
        return std::nullopt;
    return *items;
}

} // namespace

bool CodingDocsImpact::checking() const
{
    // The check shares the pending review slot with other reviews; the marker in epicId tells it
    // apart.
    return _service._reviews._pendingReview && _service._reviews._pendingReview->epicId == CodingService::docsImpactMarker;
}

QCoro::Task<void> CodingDocsImpact::run()
{
    // A filled _prepStatus doubles as the sign that a preparation is under way, so a second start
    // during the steps below ends here.
    if (_service._live.busy() || !_service._reviews._prepStatus.isEmpty())
        co_return;
    const QPointer<CodingService> self(&_service);
    const QString projectId = _service._project.id;
    _service._status.clear();
    // Declared outside the try so that the handler can tell whether the chat had been made before
    // the failure.
    QString chatId;
    try {
        auto syncing = _service._folderSync.syncWorkDir(QStringLiteral("Сначала выберите папку проекта во вкладке «Файлы»"),
                                                        QStringLiteral("синхронизирую папку и документы"));
        const CodingFolderSync::SyncedFolder synced = co_await std::move(syncing);
        if (!self)
            co_return;
        // These references point into synced, which lives in the coroutine frame and so stays
        // valid across the awaits in this block.
        const QString &folder = synced.folder;
        const QString &note = synced.note;
        _service._reviews._prepStatus = QStringLiteral("готовлю задание агенту");
        _service.notifyListeners();
        auto fetching = TrelkApi::docsImpact(projectId);
        const Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        const QString prompt = json::asText(json::field(reply, "prompt"));
        // An empty prompt means there is nothing to check: the impact tasks are cleared and no
        // chat is made.
        if (prompt.isEmpty()) {
            _service._reviews._prepStatus.clear();
            _service._flowPart.clearImpactTasks();
            _service.notifyListeners();
            co_return;
        }
        // Whatever the platform names, the stale verdict goes and the folder is made only inside the work folder.
        const QString output = json::asText(json::field(reply, "output_path"));
        auto preparing = onWorker([folder, output] { return WorkFolderPaths::prepareOutput(folder, output); });
        const QString verdictFile = co_await std::move(preparing);
        if (!self)
            co_return;
        auto making = _service.newChat(QString(), QStringLiteral("review"), impactChatTitle);
        const ChatPtr chat = co_await std::move(making);
        if (!self)
            co_return;
        chatId = chat->id;
        // Recorded before the prompt goes out, so checking() is already true while the send is
        // awaited and the verdict path is known when the turn ends.
        _service._reviews._pendingReview = PendingReview{chat->id, CodingService::docsImpactMarker, QString(), verdictFile};
        if (!note.isEmpty())
            chat->messages.append(CodingMsg(QStringLiteral("status"), note, {}, {}, CodingService::now()));
        _service._reviews._prepStatus.clear();
        Telemetry::command(QStringLiteral("docs.impact"), projectId);
        CodingSendOptions options;
        options.label = QStringLiteral("Сверить с кодом");
        auto sending = _service._live.send(prompt, std::move(options));
        const bool taken = co_await std::move(sending);
        if (!self)
            co_return;
        // A check whose prompt never reached the agent waits for nothing.
        const bool refused = !taken || (!_service._live.busy() && !_service._status.isEmpty());
        // The slot may have been given to another review during the await; the chat id makes sure
        // that just this check's entry is dropped.
        if (refused && _service._reviews._pendingReview && _service._reviews._pendingReview->chatId == chatId) {
            _service._reviews._pendingReview.reset();
            _service.notifyListeners();
        }
    } catch (...) {
        if (!self)
            co_return;
        _service._reviews._prepStatus.clear();
        _service._status = failureText(std::current_exception());
        // If the failure came before the chat existed, chatId is empty and a pending review is
        // left alone.
        if (_service._reviews._pendingReview && !chatId.isEmpty() && _service._reviews._pendingReview->chatId == chatId)
            _service._reviews._pendingReview.reset();
        _service.notifyListeners();
    }
}

QCoro::Task<void> CodingDocsImpact::finish(ChatPtr chat, QString file)
{
    const QPointer<CodingService> self(&_service);
    const QString projectId = _service._project.id;
    QString message;
    // Project id and folder are copied up front, so the awaited work does not reach back into the
    // service.
    const QString folder = _service.workDir();
    const QString verdictFile = file;
    auto reading = onWorker([folder, verdictFile] { return verdictItems(folder, verdictFile); });
    const std::optional<Json> items = co_await std::move(reading);
    if (!self)
        co_return;
    if (!items) {
        message = QStringLiteral("Сверка закончилась без вердикта: агент не записал результат в файл. Нажмите «Сверить с кодом» ещё раз.");
    } else {
        // Inside this block just local values are used, so one test of the service after it covers
        // both success and failure. A failed submission becomes the chat message instead of
        // leaving the coroutine.
        try {
            auto submitting = TrelkApi::submitDocsImpact(projectId, *items);
            const Json reply = co_await std::move(submitting);
            const qsizetype needsFix = entriesOf(reply, "needs_fix");
            // With 5 entries in matches and 2 in needs_fix the text shows 5 and 2 and adds the
            // remark about the agent's channel; with 0 in needs_fix the remark is left out.
            message = QStringLiteral("📑 Сверка учтена: соответствуют новой редакции — %1, вернулись в работу — %2")
                          .arg(entriesOf(reply, "matches"))
                          .arg(needsFix)
                      + (needsFix >= 1 ? QStringLiteral(" (замечания — в канале агента)") : QString()) + QStringLiteral(".");
        } catch (...) {
            message = QStringLiteral("Вердикт сверки не дошёл до платформы: ") + failureText(std::current_exception());
        }
        if (!self)
            co_return;
    }
    chat->messages.append(CodingMsg(QStringLiteral("status"), message, {}, {}, CodingService::now()));
    _service.notifyListeners();
    // The message is already in the chat in memory, so a failed write is logged and the flow is
    // still reloaded.
    try {
        auto saving = _service._store.save(chat);
        co_await std::move(saving);
    } catch (...) {
        logSwallowed("docs impact chat write");
    }
    if (!self)
        co_return;
    // Runs after a missing verdict or a failed submission too, so the flow is read again however
    // the check ended.
    auto loading = _service._flowPart.loadFlow();
    co_await std::move(loading);
}

QCoro::Task<Json> CodingDocsImpact::requestMerge(QString title)
{
    // Without a branch of the user's own there is nothing to merge, and the exception reaches the
    // caller before any sync starts.
    if (_service._flowPart.myBranch().isEmpty())
        throw GitSyncException(QStringLiteral("командный режим не включён — пушим в main"));
    const Project project = _service._project;
    const QString branch = _service._flowPart.myBranch();
    const QString folder = _service.workDir();
    SyncOptions options;
    options.myBranch = branch;
    auto syncing = GitSync::sync(project, folder, std::move(options));
    // The sync must finish first: if it throws, no merge request is opened.
    co_await std::move(syncing);
    auto opening = TrelkApi::openMergeRequest(project.id, branch, title);
    co_return co_await std::move(opening);
}

QCoro::Task<QStringList> CodingDocsImpact::pullMain()
{
    const QString folder = _service.workDir();
    // An unset folder is an exception, which keeps it distinct from the empty list that stands for
    // a merge without conflicts.
    if (folder.isEmpty())
        throw GitSyncException(QStringLiteral("папка проекта не выбрана"));
    auto pulling = GitSync::pullMain(folder);
    co_return co_await std::move(pulling);
}

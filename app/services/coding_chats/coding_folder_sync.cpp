#include "services/coding_chats/coding_folder_sync.h"

#include "services/coding_chats/coding_failure.h"
#include "services/coding_chats/coding_service.h"
#include "services/repo_sync/git_sync.h"

#include <QFileInfo>

QCoro::Task<QString> CodingFolderSync::sync(QString folder)
{
    return standIn.installed() ? standIn(std::move(folder)) : gitSync(std::move(folder));
}

QCoro::Task<QString> CodingFolderSync::gitSync(QString folder)
{
    // A copy, so it stays valid through the await even if the service goes away.
    const Project project = _service.project();
    try {
        auto syncing = GitSync::sync(project, folder);
        const SyncOutcome outcome = co_await std::move(syncing);
        if (outcome.pushError.isEmpty())
            co_return QString();
        co_return QStringLiteral("Работа агента не отправлена на платформу: ") + outcome.pushError
            + QStringLiteral(". Она закоммичена в папке и уйдёт со следующей синхронизацией; доска эпиков увидит её только "
                             "после отправки.");
    } catch (...) {
        co_return QStringLiteral("Синхронизация перед командой не прошла: ") + failureText(std::current_exception())
            + QStringLiteral(". Агент работает с тем, что есть в папке; свести папку можно во вкладке «Файлы».");
    }
}

QCoro::Task<CodingFolderSync::SyncedFolder> CodingFolderSync::syncWorkDir(QString missing, QString progress)
{
    const QString folder = _service.workDir();
    // Checked first, so this failure leaves no preparation line behind.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw CodingFailure::plain(missing);
    // Nothing here clears the line again; while the main service has one,
    // CodingRegistry::writingFor is true.
    _service.reviews().setPrepStatus(progress);
    _service.notifyListeners();
    auto syncing = sync(folder);
    const QString note = co_await std::move(syncing);
    // The owner may be gone by now: nothing of it is touched any more.
    co_return SyncedFolder{folder, note};
}

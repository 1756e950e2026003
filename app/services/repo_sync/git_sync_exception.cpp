/*
 * Builds the sync's errors: the derived types turn addresses and git output into the user's
 * message and keep the addresses as fields for the catcher.
 */
#include "services/repo_sync/git_sync_exception.h"

#include "services/repo_sync/git_urls.h"

GitSyncException::GitSyncException(const QString &message, QList<GitFix> fixes, QStringList files)
    : AppError(message), _fixes(std::move(fixes)), _files(std::move(files))
{
}

namespace {

QString foreignOriginText(const QString &currentUrl, const QString &projectUrl)
{
    // An empty address means that the folder's git has no remote at all, so there is no other
    // repository to name.
    if (currentUrl.isEmpty())
        return QStringLiteral("В папке свой git без удалённого репозитория. Подключить его к репозиторию проекта в Trelk (")
               + projectUrl + QStringLiteral(") можно только с вашего разрешения: «Файлы» → «Синхронизация».");
    return QStringLiteral("Папка подключена к другому репозиторию: ") + currentUrl
           + QStringLiteral(". Переключить её на репозиторий проекта в Trelk (") + projectUrl
           + QStringLiteral(") можно только с вашего разрешения: «Файлы» → «Синхронизация».");
}

} // namespace

// The base is initialised before the fields, so the text is built before the two strings are moved
// from.
GitForeignOrigin::GitForeignOrigin(QString currentUrl, QString projectUrl)
    : GitSyncException(foreignOriginText(currentUrl, projectUrl)), currentUrl(std::move(currentUrl)),
      projectUrl(std::move(projectUrl))
{
}

GitAccessNeeded::GitAccessNeeded(QString url, const QString &output, bool hadSavedAccess)
    : GitSyncException(externalAccessText(url, output, hadSavedAccess)), url(std::move(url)), hadSavedAccess(hadSavedAccess)
{
}

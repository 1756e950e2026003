/*
 * Turns the result of one folder sync into a single Russian line. message() tests the fields in a
 * fixed order, adds a phrase for each one that has something to tell and joins the phrases with
 * commas, so successes and failures share the line and the order of the checks is the order the
 * user reads.
 */
#include "services/repo_sync/sync_outcome.h"

#include "core/plural.h"

QString SyncOutcome::message() const
{
    QStringList parts;
    if (cloned)
        parts << QStringLiteral("папка проекта склонирована");
    // The source folder's name decides, not the count, so a fold that moved nothing is still
    // reported, with 0 files.
    if (!docsFoldedFrom.isEmpty())
        parts << QStringLiteral("папка ") + docsFoldedFrom + QStringLiteral(" приведена к docs: перенесено файлов — ") + QString::number(docsFolded);
    if (pulled)
        parts << QStringLiteral("свежее из репозитория забрано");
    if (!docChanges.isEmpty())
        parts << QStringLiteral("документы обновлены: ") + QString::number(docChanges.size());
    if (!docsError.isEmpty())
        parts << QStringLiteral("документы не сверены: ") + docsError;
    if (rebased)
        parts << QStringLiteral("ваши коммиты перенесены поверх свежего");
    if (movedToServiceFolder > 0)
        parts << QStringLiteral("перенесено в служебную папку: ") + plural::counted(movedToServiceFolder, 
                                   QStringLiteral("файл"), QStringLiteral("файла"), QStringLiteral("файлов"));
    if (platformFilesUpdated > 0)
        parts << QStringLiteral("файлы платформы обновлены: ") + QString::number(platformFilesUpdated);
    // A push error gives way to the next phrase: with ownWorkPushed = 3 and an empty pushError the
    // line says 3 files were sent, with an error set it says only that the work is committed but
    // not sent.
    if (ownWorkPushed > 0 && pushError.isEmpty())
        parts << QStringLiteral("своя работа отправлена в репозиторий: ") + plural::counted(ownWorkPushed, 
                                   QStringLiteral("файл"), QStringLiteral("файла"), QStringLiteral("файлов"));
    if (!pushError.isEmpty())
        parts << QStringLiteral("работа закоммичена, но не отправлена: ") + pushError;
    if (uploadedNew > 0)
        parts << QStringLiteral("новых файлов загружено: ") + QString::number(uploadedNew);
    if (uploadedDocs > 0)
        parts << QStringLiteral("в docs/ для команды загружено: ") + QString::number(uploadedDocs);
    if (!failedUploads.isEmpty())
        parts << QStringLiteral("не загружено: ") + failedUploads.join(QStringLiteral("; "));
    if (!keptLocal.isEmpty())
        parts << QStringLiteral("ваша версия сохранена рядом: ") + keptLocal.join(QStringLiteral(", "));
    // No phrase means there was nothing to report, so the caller gets a text even then.
    return parts.isEmpty() ? QStringLiteral("всё уже синхронизировано") : parts.join(QStringLiteral(", "));
}

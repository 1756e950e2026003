/*
 * Walks the picked files and folders and divides what it finds into files to import and files
 * skipped with a reason. scanImportNow first collects everything in walking order, then compares
 * it with the project's documents, applies the limit and sorts; scanImport does the same on a
 * worker. markAlreadyThere makes the comparison on a finished scan. A shared flag can end the walk
 * early, which leaves a partial result, not an error.
 */
#include "services/intake/import_scan.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/code_docs/skipped_folders.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

const QString alreadyThereReason = QStringLiteral("уже есть в проекте");
const QString linkReason = QStringLiteral("ссылка — не переносится");

// Dot names, and the "~$" owner files that Office keeps beside an open document.
bool importHidden(const QString &name)
{
    return name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1String("~$"));
}

// The last non-empty segment between "\" and "/" separators; the whole path when there is none.
QString importNameOf(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = path.split(separators, Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

QString importStripped(const QString &path)
{
    QString stripped = path;
    while (stripped.size() > 1 && (stripped.endsWith(QLatin1Char('/')) || stripped.endsWith(QLatin1Char('\\'))))
        stripped.chop(1);
    return stripped;
}

void importSort(QList<ImportFile> &list)
{
    // Stable, so paths that differ only in case keep their walking order.
    std::stable_sort(list.begin(), list.end(), [](const ImportFile &a, const ImportFile &b) { return a.rel.toLower() < b.rel.toLower(); });
}

// Lower case makes the comparison ignore case: "Docs" and "Spec.MD" give "docs|spec.md". The bar
// keeps folder and name apart, so "a" with "bc" differs from "ab" with "c".
QString importKey(const QString &folder, const QString &name)
{
    return (folder + QLatin1Char('|') + name).toLower();
}

QSet<QString> importKeys(const QList<Json> &documents)
{
    QSet<QString> keys;
    for (const Json &document : documents)
        keys.insert(importKey(json::string(document, "folder"), json::string(document, "file_name")));
    return keys;
}

// A null flag means that the scan cannot be cancelled.
bool importStopped(const std::shared_ptr<std::atomic_bool> &cancelled)
{
    return cancelled && cancelled->load();
}

} // namespace

QString ImportFile::name() const
{
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? rel : rel.mid(slash + 1);
}

QString ImportFile::folder() const
{
    return importFolderOf(rel);
}

// An empty result means the file can be imported, and the callers test for just that. The format
// is judged before the size, so an empty ".png" is reported for its format.
QString importSkipReason(const QString &name, qint64 size)
{
    static const QSet<QString> readable{QStringLiteral(".docx"), QStringLiteral(".md"),  QStringLiteral(".markdown"),
                                        QStringLiteral(".txt"),  QStringLiteral(".html"), QStringLiteral(".htm"),
                                        QStringLiteral(".pdf"),  QStringLiteral(".xlsx"), QStringLiteral(".csv")};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start does not begin an extension.
    const QString extension = dot > 0 ? name.mid(dot).toLower() : QString();
    if (extension == QLatin1String(".doc"))
        return QStringLiteral("старый Word (.doc) — сохраните как .docx");
    if (readable.contains(extension)) {
        if (size <= 0)
            return QStringLiteral("пустой файл");
        if (size > importSizeLimit)
            return QStringLiteral("больше 100 МБ");
        return {};
    }
    if (!extension.isEmpty())
        return QStringLiteral("формат ") + extension + QStringLiteral(" не читается");
    return QStringLiteral("без расширения — формат неизвестен");
}

// Gives the project folder for a relative path, at most two levels deep: "Docs/ API /v2/spec.md"
// becomes "Docs/API". A file without a folder gives an empty string.
QString importFolderOf(const QString &rel)
{
    QStringList segments = rel.split(QLatin1Char('/'));
    // Drops the file name. split keeps empty parts here, so there is a last element even for an
    // empty path.
    segments.removeLast();
    QStringList kept;
    for (const QString &segment : std::as_const(segments)) {
        if (segment.trimmed().isEmpty())
            continue;
        // Trimmed again because the cut at 60 characters can leave a blank at the end.
        kept << segment.trimmed().left(60).trimmed();
        if (kept.size() == 2)
            break;
    }
    return kept.join(QLatin1Char('/'));
}

// Moves matching files to the end of the skipped list and leaves earlier reasons alone. Files
// skipped for the limit are not brought back, even when this frees places.
void markAlreadyThere(ImportScan &scan, const QList<Json> &documents)
{
    const QSet<QString> keys = importKeys(documents);
    QList<ImportFile> kept;
    for (ImportFile file : std::as_const(scan.files)) {
        if (keys.contains(importKey(file.folder(), file.name()))) {
            file.reason = alreadyThereReason;
            scan.skipped << file;
        } else
            kept << file;
    }
    scan.files = kept;
}

ImportScan scanImportNow(const QStringList &paths, const std::optional<QList<Json>> &documents, const std::shared_ptr<std::atomic_bool> &cancelled)
{
    // Every file met, in walking order, with its own reason; the limit is counted afterwards.
    QList<ImportFile> walked;
    const auto add = [&walked](const QString &path, const QString &rel, qint64 size) { walked << ImportFile{path, rel, size, importSkipReason(rel, size)}; };
    for (const QString &picked : paths) {
        if (importStopped(cancelled))
            break;
        const QString stripped = importStripped(picked);
        const QString name = importNameOf(stripped);
        const files::Kind kind = files::kindOf(stripped);
        if (kind == files::Kind::Link) {
            if (!importHidden(name))
                walked << ImportFile{stripped, name, 0, linkReason};
            continue;
        }
        if (kind == files::Kind::File) {
            if (importHidden(name))
                continue;
            const qint64 size = files::stampOf(stripped).size;
            // A picked file whose size cannot be read ends the whole scan with an error, while one
            // found inside a folder is passed over.
            if (size < 0)
                throw AppError(QStringLiteral("Не удалось прочитать размер файла ") + stripped);
            add(picked, name, size);
            continue;
        }
        if (kind != files::Kind::Dir)
            continue;
        // A stack of folders still to list, each with its path relative to the pick. The picked
        // folder itself is walked whatever its name; the hidden and skipped names are tested only
        // for what lies below it.
        QList<std::pair<QString, QString>> stack{{stripped, name}};
        while (!stack.isEmpty() && !importStopped(cancelled)) {
            const auto [folder, prefix] = stack.takeLast();
            bool listed = false;
            QList<files::Entry> entries = files::entries(folder, &listed);
            if (!listed)
                continue;
            std::sort(entries.begin(), entries.end(), [](const files::Entry &a, const files::Entry &b) { return a.name.toLower() < b.name.toLower(); });
            // Backwards because takeLast returns the newest item: with subfolders "a" and "b", "b"
            // is pushed first and "a" is walked first.
            for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
                if (importHidden(entry->name))
                    continue;
                const QString path = folder + QLatin1Char('/') + entry->name;
                const QString rel = prefix + QLatin1Char('/') + entry->name;
                if (entry->kind == files::Kind::Dir) {
                    if (!skippedFolderNames().contains(entry->name))
                        stack.append({path, rel});
                } else if (entry->kind == files::Kind::File) {
                    const qint64 size = files::stampOf(path).size;
                    if (size >= 0)
                        add(path, rel, size);
                } else if (entry->kind == files::Kind::Link)
                    walked << ImportFile{path, rel, 0, linkReason};
            }
        }
    }
    ImportScan scan;
    QList<ImportFile> there;
    // Without a document list nothing counts as already there; markAlreadyThere can make that
    // check once the list is known.
    const QSet<QString> keys = documents ? importKeys(*documents) : QSet<QString>();
    for (ImportFile &file : walked) {
        // Only files with no other reason are compared, and this comes before the limit, so files
        // the project already has take up no places.
        if (file.reason.isEmpty() && keys.contains(importKey(file.folder(), file.name()))) {
            file.reason = alreadyThereReason;
            there << file;
            continue;
        }
        // Counts accepted files only, in walking order, since the sorting comes later. Once the
        // limit is reached, every further importable file is skipped with this reason.
        if (file.reason.isEmpty() && scan.files.size() >= importFileLimit)
            file.reason = QStringLiteral("больше 300 файлов за раз — перенесите остальное следующим заходом");
        (file.reason.isEmpty() ? scan.files : scan.skipped) << file;
    }
    importSort(scan.files);
    importSort(scan.skipped);
    // Added after the sorting so that files already in the project stay together at the end, in
    // walking order.
    scan.skipped << there;
    return scan;
}

// The arguments are taken by value because the caller's own may be gone while the coroutine waits.
// The flag is shared, so the caller can still set it during the walk.
QCoro::Task<ImportScan> scanImport(QStringList paths, std::optional<QList<Json>> documents, std::shared_ptr<std::atomic_bool> cancelled)
{
    auto walking = onWorker([paths, documents, cancelled] { return scanImportNow(paths, documents, cancelled); });
    ImportScan scan = co_await std::move(walking);
    co_return scan;
}

/*
 * Mirrors the platform's documents into a project folder and finds the user's own files there. A
 * sync fetches the server's manifest, compares it with the local docs/.manifest.json, downloads
 * what differs, removes what the server dropped and writes the new manifest last. Hashes in the
 * local manifest tell the mirror's own copies from files the user changed: the latter are moved
 * aside or left, not overwritten or deleted. Disk work runs on workers, with one shared block of
 * data handed between them and the coroutine. The search for own files uses the same manifests to
 * leave out what the mirror knows.
 */
#include "services/code_docs/docs_channel.h"
#include "services/express/express_delivery.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/code_docs/docs_paths.h"
#include "services/express/express_paths.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/beside_name.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Goes into the "note" field of each manifest written; readLocal looks only at "items", so the
// text does not affect a sync.
const char *const manifestNote =
    "Версии документов платформы в этой папке. Перед изучением сверь с MCP docs_manifest; разошлось — document_changes и read_document.";

QString manifestFile(const QString &folder) { return folder + QStringLiteral("/docs/.manifest.json"); }

// The pointer leads into the given list and holds only as long as that list is neither changed nor
// freed.
const Json *localEntry(const DocsChannel::LocalManifest &local, const QString &path)
{
    for (const auto &[key, entry] : local)
        if (key == path)
            return &entry;
    return nullptr;
}

int truncatedVersion(const Json &object)
{
    // A missing, non-finite or huge number gives 0, and 3.9 gives 3. The bound keeps the
    // conversion to int within its range.
    const std::optional<double> version = json::numberIfAny(object, "version");
    return version && std::isfinite(*version) && std::abs(*version) < 2e9 ? int(std::trunc(*version)) : 0;
}

bool mirrored(const QString &path, bool tracked)
{
    // Express documents are left out in any case; tracked folders are mirrored only when the
    // server's manifest says so. Planning, removing and writing the manifest must all use this
    // same rule.
    return !ExpressPaths::isDocsPath(path) && (tracked || !DocsChannel::isTracked(path));
}

Json serverEntry(const Json &item)
{
    // A field the server did not send is written as null, so each entry has the same five keys.
    const auto value = [&item](const char *key) {
        const Json *found = json::field(item, key);
        return found ? *found : Json();
    };
    return Json{{"path", value("path")}, {"doc_id", value("doc_id")}, {"title", value("title")}, {"version", value("version")},
                {"hash", value("hash")}};
}

// The SHA-256 of the file's bytes, lower-case hex; none when it cannot be read (a link, a pipe, too big).
std::optional<QString> fileDigest(const QString &file)
{
    try {
        // No digest means the content is unknown, not that it differs. Callers take the careful
        // way: setAsideUsersFile moves such a file, and the removal leaves it.
        const std::optional<QByteArray> bytes = files::readIfAny(file, files::Cap::document);
        if (!bytes)
            return std::nullopt;
        return QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex());
    } catch (const FileError &) {
        return std::nullopt;
    }
}

// One sync's data, shared with its workers: the manifest and what they find before the downloads (the
// local manifest, the plan, the pinned paths). The UI thread reads it only between two workers, and the
// last one frees it, so no document is walked, copied or destroyed on the UI thread.
struct DocsSyncWork {
    Json manifest;
    QList<Json> items;
    bool tracked = false;
    DocsChannel::LocalManifest local;
    DocsChannel::Plan work;
    QSet<QString> pinned;
    QSet<QString> notWritten; // fetched but not written: they keep their old entry, so the next sync asks again
};

enum class DocWrite { written, pinned, refused };

// keptAs is the bare file name the user's file was moved to, empty when nothing was moved.
struct DocWritten {
    DocWrite outcome = DocWrite::written;
    QString keptAs;
};

// A file at the target that is neither the mirror's last copy nor already the platform's bytes is the
// user's: it moves to a free ".local" name beside it, as the folder sync sets files aside. The new name.
QString setAsideUsersFile(const QString &root, const QString &path, const QString &target, const QString &recorded, const QString &incoming)
{
    // Only a regular file can be the user's content to keep; with nothing there, the write can go
    // ahead.
    if (files::kindUnder(root, path) != files::Kind::File)
        return {};
    // With recorded hash A and incoming hash B, a file with A is the old copy and one with B is
    // already right, so both stay in place. A file with hash C, or one that cannot be read, is
    // moved aside.
    const std::optional<QString> digest = fileDigest(target);
    if (digest && (*digest == incoming || (!recorded.isEmpty() && *digest == recorded)))
        return {};
    QString kept = besideName(path, QStringLiteral(".local"));
    // Tries ".local", then ".local.2", ".local.3" and so on. Anything already at the name counts
    // as taken, not just a file.
    for (int n = 2; files::kindUnder(root, kept) != files::Kind::Missing; ++n)
        kept = besideName(path, QStringLiteral(".local.") + QString::number(n));
    // The exception comes before the new bytes are written, so a failed rename leaves the user's
    // file where it was.
    if (!files::renameUnder(root, path, kept))
        throw FileError(QStringLiteral("Не удалось сохранить ваш файл рядом: %1").arg(QDir::toNativeSeparators(target)));
    return QFileInfo(kept).fileName();
}

} // namespace

// The prefixes end in a slash, so a folder has to be passed with one: "docs/roadmap" alone is not
// tracked, "docs/roadmap/" is.
bool DocsChannel::isTracked(const QString &path)
{
    // Windows' disks take "docs/Roadmap" for "docs/roadmap".
    for (const char *prefix : {"docs/roadmap/", "docs/domains/", "docs/requirements/", "docs/components/"})
        if (path.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

QByteArray DocsChannel::manifestText(const Json &manifest) { return json::dump(manifest, 1); }

// An absent, unreadable or malformed manifest gives an empty list. For a sync this means fetching
// everything the server offers and removing nothing, since removals come only from local entries.
DocsChannel::LocalManifest DocsChannel::readLocal(const QString &folder)
{
    LocalManifest local;
    if (folder.isEmpty())
        return local;
    // Agents and git write it too: a link, a pipe or a file past the cap is not read, and logged.
    std::optional<QByteArray> bytes;
    try {
        bytes = files::readIfAny(manifestFile(folder), files::Cap::journal);
    } catch (const FileError &error) {
        qWarning().noquote() << error.text();
    }
    if (!bytes)
        return local;
    const std::optional<Json> manifest = json::parse(*bytes);
    const Json *items = manifest ? json::field(*manifest, "items") : nullptr;
    if (!items || !items->is_array())
        return local;
    for (const Json &entry : *items) {
        if (!entry.is_object())
            continue;
        const QString path = json::text(entry, "path");
        // On a duplicate path the last entry wins but keeps the first one's position, so each path
        // occurs once in the list.
        const auto same = std::find_if(local.begin(), local.end(), [&path](const auto &known) { return known.first == path; });
        if (same != local.end())
            same->second = entry;
        else
            local.emplace_back(path, entry);
    }
    return local;
}

// Decides without touching the disk itself: whether a file is there is asked through `exists`. The
// result holds whole server items to fetch and bare paths to remove.
DocsChannel::Plan DocsChannel::plan(const LocalManifest &local, const QList<Json> &items,
                                    const std::function<bool(const QString &)> &exists, bool tracked)
{
    Plan plan;
    QSet<QString> server;
    for (const Json &item : items) {
        const QString path = json::text(item, "path");
        server.insert(path);
        if (!mirrored(path, tracked))
            continue;
        const Json *entry = localEntry(local, path);
        // Fetched when the document is new, when its hash changed, or when the file is gone
        // although the hashes agree.
        if (!entry || json::text(*entry, "hash") != json::text(item, "hash") || !exists(path))
            plan.fetch.append(item);
    }
    // Only paths in the local manifest can end up here, so a file the mirror did not record is not
    // planned for removal.
    for (const auto &[path, entry] : local)
        if (!server.contains(path) && mirrored(path, tracked))
            plan.remove.append(path);
    return plan;
}

// The new manifest is written last on purpose of order: if a download or a write throws halfway,
// the old one stays and the next sync plans the rest again. A file already written by then has the
// incoming hash, so setAsideUsersFile leaves it in place.
QCoro::Task<QList<DocChange>> DocsChannel::sync(QString projectId, QString folder)
{
    QList<DocChange> changes;
    if (folder.isEmpty())
        co_return changes;
    auto asking = TrelkApi::docsManifest(projectId);
    Json manifest = co_await std::move(asking);
    // Shared because each worker's lambda and this coroutine hold it at the same time.
    auto work = std::make_shared<DocsSyncWork>();
    work->manifest = std::move(manifest);
    const QString root = folder; // a lambda in a coroutine captures a local, never a parameter
    auto offThread1 = onWorker([root, work] {
        if (const Json *list = json::field(work->manifest, "items"); list && list->is_array())
            for (const Json &item : *list)
                if (item.is_object())
                    work->items.append(item);
        const Json *trackedFlag = json::field(work->manifest, "tracked");
        // Only a real JSON true counts; a missing flag or another type means the tracked folders
        // are not mirrored.
        work->tracked = trackedFlag && trackedFlag->is_boolean() && trackedFlag->get<bool>();
        work->local = readLocal(root);
        const auto exists = [&root](const QString &path) { return QFileInfo::exists(root + QLatin1Char('/') + path); };
        work->work = plan(work->local, work->items, exists, work->tracked);
        for (const Json &item : work->items)
            if (const QString path = json::text(item, "path"); ExpressDelivery::pinnedDoc(root, path))
                work->pinned.insert(path);
    });
    co_await std::move(offThread1);
    // This reference and the one to notWritten lead into the shared data, so they must not be used
    // once the last worker has moved it out.
    const LocalManifest &local = work->local;

    QSet<QString> &notWritten = work->notWritten;
    for (const Json &item : work->work.fetch) {
        const QString path = json::text(item, "path");
        if (!DocsPaths::namedSafely(path) || work->pinned.contains(path))
            continue;
        auto downloading = TrelkApi::docsContent(projectId, path);
        const QByteArray bytes = co_await std::move(downloading);
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // The content no longer matches the manifest, for instance because the document changed in
        // between. Nothing is written, and the old entry is kept so the next sync fetches it
        // again.
        if (digest != json::text(item, "hash")) {
            notWritten.insert(path);
            continue;
        }
        const Json *entry = localEntry(local, path);
        const QString recorded = entry ? json::text(*entry, "hash") : QString();
        // The express build may have pinned it during the download.
        auto offThread2 = onWorker([root, path, bytes, recorded, digest] {
            if (ExpressDelivery::pinnedDoc(root, path))
                return DocWritten{DocWrite::pinned, {}};
            const std::optional<QString> target = DocsPaths::target(root, path);
            if (!target)
                return DocWritten{DocWrite::refused, {}};
            // Level by level from the project folder: a link anywhere below it, even within docs, is refused.
            const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
            if (files::kindUnder(root, path) == files::Kind::Link)
                return DocWritten{DocWrite::refused, {}};
            if (!files::makeFolderUnder(root, parent))
                throw FileError::notWritten(*target);
            // Has to come before the replacement below, which would overwrite the user's file.
            const QString keptAs = setAsideUsersFile(root, path, *target, recorded, digest);
            files::replaceUnderOrThrow(root, path, bytes);
            return DocWritten{DocWrite::written, keptAs};
        });
        const DocWritten written = co_await std::move(offThread2);
        // Needs no mark in notWritten: the last worker asks about pins again and keeps the local
        // entry of a pinned path.
        if (written.outcome == DocWrite::pinned)
            continue;
        if (written.outcome == DocWrite::refused) {
            notWritten.insert(path);
            continue;
        }
        if (entry && recorded == json::text(item, "hash") && written.keptAs.isEmpty())
            continue; // only missing on disk: restored silently
        QString title = json::text(item, "title");
        // An old version of 0 stands for a document without a local entry. A recorded version 3
        // and a server version 5 give a change from 3 to 5, and an empty title is replaced by the
        // path.
        changes.append(DocChange{path, title.isEmpty() ? path : title, json::text(item, "doc_id"), entry ? truncatedVersion(*entry) : 0,
                                 truncatedVersion(item), written.keptAs});
    }

    // Removals come before the manifest: if one throws, the old entries are still there for the
    // next sync to plan from.
    auto offThread3 = onWorker([root, work] {
        // Freed here, on the worker, when this ends.
        const DocsSyncWork done = std::move(*work);
        const LocalManifest &local = done.local;
        const QList<Json> &items = done.items;
        const bool tracked = done.tracked;
        const QSet<QString> &notWritten = done.notWritten;
        const Json *hash = json::field(done.manifest, "hash");
        const Json manifestHash = hash ? *hash : Json();
        // Asked anew for each path, because a pin may have been set since the plan was made.
        const auto pinned = [&root](const QString &path) { return ExpressDelivery::pinnedDoc(root, path); };
        for (const QString &path : done.work.remove) {
            if (!DocsPaths::namedSafely(path) || pinned(path))
                continue;
            const std::optional<QString> target = DocsPaths::target(root, path);
            // A file already gone, or something else in its place, is left alone; its entry still
            // drops out of the new manifest.
            if (!target || files::kindUnder(root, path) != files::Kind::File)
                continue;
            // Only the content the mirror wrote: an edited file, or a path that now names another file, stays.
            const Json *entry = localEntry(local, path);
            const QString recorded = entry ? json::text(*entry, "hash") : QString();
            // Without a recorded hash there is no proof that the mirror wrote the file. A file
            // that cannot be read has no digest, which also differs from the recorded hash, so it
            // stays.
            if (recorded.isEmpty() || fileDigest(*target) != recorded)
                continue;
            if (!files::removeUnder(root, path))
                throw FileError(QStringLiteral("Не удалось удалить файл: %1").arg(QDir::toNativeSeparators(*target)));
        }

        // Pinned documents keep their old local entries, even those the server no longer lists.
        // The next loop skips pinned paths, so they are not entered twice.
        Json entries = Json::array();
        for (const auto &[path, entry] : local)
            if (pinned(path))
                entries.push_back(entry);
        for (const Json &item : items) {
            const QString path = json::text(item, "path");
            if (!mirrored(path, tracked) || pinned(path))
                continue;
            // With an old entry the hashes still differ on the next sync; with none the path
            // counts as new. Writing the server's hash here would make the document look up to
            // date.
            if (notWritten.contains(path)) {
                if (const Json *entry = localEntry(local, path))
                    entries.push_back(*entry);
                continue;
            }
            entries.push_back(serverEntry(item));
        }
        const Json written{{"note", manifestNote}, {"hash", manifestHash}, {"items", entries}};
        // The docs folder must stay in the project; a link in place of the manifest itself is replaced.
        const std::optional<QString> docs = files::inside(root, QStringLiteral("docs"));
        const std::optional<QString> target = docs ? std::optional<QString>(*docs + QStringLiteral("/.manifest.json")) : std::nullopt;
        if (!target || !files::makeFolderUnder(root, QStringLiteral("docs")))
            throw FileError::notWritten(QDir::toNativeSeparators(manifestFile(root)));
        files::replaceUnderOrThrow(root, QStringLiteral("docs/.manifest.json"), manifestText(written));
    });
    co_await std::move(offThread3);
    co_return changes;
}

// Walks docs and returns the files the mirror does not know, as sorted paths that start with
// "docs/". The caller passes the server's paths, and the local manifest adds those of the last
// sync.
QStringList DocsChannel::ownFiles(const QString &folder, const QStringList &serverPaths)
{
    QStringList found;
    if (folder.isEmpty())
        return found;
    const QString docs = folder + QStringLiteral("/docs");
    if (files::kindOf(docs) != files::Kind::Dir)
        return found;
    QSet<QString> known(serverPaths.cbegin(), serverPaths.cend());
    for (const auto &[path, entry] : readLocal(folder))
        known.insert(path);
    // Paths below docs, "/"-separated; "" is docs itself.
    QStringList stack{QString()};
    // An explicit stack instead of recursion: each round takes one folder, collects its files and
    // puts its subfolders on top.
    while (!stack.isEmpty()) {
        const QString below = stack.takeLast();
        const QString dir = below.isEmpty() ? docs : docs + QLatin1Char('/') + below;
        bool listed = false;
        const QStringList names = files::list(dir, &listed);
        // One folder that cannot be listed fails the whole search, so a partial list is not taken
        // for a complete one.
        if (!listed)
            throw FileError(QStringLiteral("Не удалось прочитать папку: %1").arg(QDir::toNativeSeparators(dir)));
        QStringList subfolders;
        for (const QString &name : names) {
            const QString relative = below.isEmpty() ? name : below + QLatin1Char('/') + name;
            const QString path = QStringLiteral("docs/") + relative;
            const files::Kind kind = files::kindOf(dir + QLatin1Char('/') + name);
            if (kind == files::Kind::Dir) {
                // Skipped folders are not entered at all, which saves walking large trees. The
                // slash is added because isTracked compares with prefixes that end in one.
                if (!name.startsWith(QLatin1Char('.')) && name != QLatin1String("venv") && name != QLatin1String("node_modules")
                    && name != QLatin1String("__pycache__") && !isTracked(path + QLatin1Char('/')))
                    subfolders.append(relative);
                continue;
            }
            if (kind != files::Kind::File)
                continue;
            const QStringList parts = relative.split(QLatin1Char('/'));
            // Hidden folders were not entered above, so this mostly catches file names such as
            // ".manifest.json".
            const bool hidden = std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
                return part.isEmpty() || part.startsWith(QLatin1Char('.'));
            });
            // Besides known paths this drops the docs README, tracked and express documents,
            // unsafe names and paths longer than 300 characters.
            if (hidden || path == QLatin1String("docs/README.md") || isTracked(path) || ExpressPaths::isDocsPath(path)
                || DocsPaths::unsafe(path) || path.size() > 300 || known.contains(path))
                continue;
            found.append(path);
        }
        // Depth first, in listing order.
        for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
            stack.append(*it);
    }
    // Makes the result independent of the order in which the folders were listed.
    std::sort(found.begin(), found.end());
    return found;
}

// Asks the platform for its current manifest and runs ownFiles on a worker with the paths from it.
// Nothing on disk is changed, and an empty folder ends it before any request.
QCoro::Task<QStringList> DocsChannel::newOwnFiles(QString projectId, QString folder)
{
    if (folder.isEmpty())
        co_return QStringList();
    auto asking = TrelkApi::docsManifest(projectId);
    const Json manifest = co_await std::move(asking);
    QStringList paths;
    // Without a usable list the paths stay empty, and ownFiles then has only the local manifest to
    // tell the mirror's files by.
    if (const Json *list = json::field(manifest, "items"); list && list->is_array())
        for (const Json &item : *list)
            if (item.is_object())
                paths.append(json::text(item, "path"));
    const QString root = folder;
    auto offThread4 = onWorker([root, paths] { return ownFiles(root, paths); });
    QStringList own = co_await std::move(offThread4);
    co_return own;
}


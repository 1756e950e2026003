/*
 * Puts a task's kit of documents into a project folder and keeps a receipt per build version.
 * apply() runs the whole path: install() checks the kit against its hashes and writes it,
 * ExpressPaths::layout() follows, and the task's identity is then merged into the receipt.
 * Installs, receipt merges and the release of pins queue on the folder's .trelk turn and run on a
 * worker, so one read-and-rewrite cannot interleave with another. The pins file remembers the
 * input documents' hashes, and the next install uses it to decide what may be replaced or removed.
 * Receipts are also kept in memory, in a table shared by the whole process behind one mutex.
 */
#include "services/express/express_delivery.h"

#include "core/file_name.h"
#include "core/files.h"
#include "core/relative_path.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/express/express_migration.h"
#include "services/express/express_paths.h"

#include "services/projects/project_layout.h"
#include "services/projects/folder_queues.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>

namespace {

const QString incompleteKit = QStringLiteral("Получен неполный комплект или неверный хэш. Повторите получение задания.");

// Only joins and converts separators; whether the path may be used is decided by safe() and
// linkOnTheWay().
QString kitPlace(const QString &folder, const QString &relative) { return QDir::toNativeSeparators(folder + QLatin1Char('/') + relative); }

// Lowercase hex, compared as plain text, so the hashes in a task must be lowercase too.
QString sha256Of(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// None matches no recorded hash in the removal pass, so a file that cannot be read there stays in
// place.
std::optional<QString> fileSha256(const QString &path)
{
    try {
        return sha256Of(files::read(path, files::Cap::document));
    } catch (const FileError &) {
        return std::nullopt; // a link, a pipe or a file past the cap is no delivered document
    }
}

// A number or null among the entries throws, with `what` naming the table at fault, and does not
// turn into text.
QString kitEntryText(const Json &value, const char *what)
{
    if (!value.is_string())
        throw JsonTypeError(QString::fromLatin1(what));
    return json::toQString(value);
}

// An input document of the kit: under "docs/" but not the express documentation.
bool isInputDocument(const QString &path) { return path.startsWith(QLatin1String("docs/")) && !ExpressPaths::isDocsPath(path); }

// The first prefix of the folder-relative path, the whole path included, that is a link; "" when none.
QString linkOnTheWay(const QString &folder, const QString &relative)
{
    // For "docs/a/b.md" this tests docs, then docs/a, then docs/a/b.md. The project folder itself
    // is not tested, so a project opened through a link still works.
    QString place = folder;
    for (const QString &segment : relative.split(QLatin1Char('/'))) {
        place += QDir::separator() + segment;
        if (files::isLink(place))
            return place;
    }
    return {};
}

// The pins file as an object, a broken one as an empty object; none when the file is absent.
std::optional<Json> pinsObject(const QString &folder)
{
    // Absent and broken differ for the callers: with a broken file pinnedDoc() still answers for
    // the fixed prefixes, and releaseInputs() finds no version in it and leaves it alone.
    std::optional<QByteArray> bytes;
    try {
        bytes = files::readIfAny(ExpressDelivery::pins(folder), files::Cap::journal);
    } catch (const FileError &failure) {
        qWarning("%s", qPrintable(failure.text()));
        return Json::object();
    }
    if (!bytes)
        return std::nullopt;
    const std::optional<Json> parsed = json::parse(*bytes);
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

QCoro::Task<void> inDeliveryTurn(QString folder, std::function<void()> work)
{
    // The turn is the folder's; the files are written on a worker.
    std::function<QCoro::Task<void>()> operation = [work] { return onWorker(work); };
    QCoro::Task<void> turn = FolderQueues::runAll({ProjectLayout::trelkIn(folder)}, std::move(operation));
    co_await std::move(turn);
}

// The receipt as last written or read, with the size and time the file had then.
struct KeptReceipt {
    // No real file has a size of -1, so an entry left at its defaults cannot pass for a current
    // one.
    qint64 size = -1;
    QDateTime modified;
    Json value;
};

// Held across each receipt's write or read and its keeping, so a kept value always goes with the stamp
// of the very bytes it came from: two workers at once could otherwise keep an older value under a newer
// file's stamp (a lost update) or a stamp that no longer matches (a read on the UI thread).
QMutex &keptReceiptsLock()
{
    static QMutex lock;
    return lock;
}

// Keyed by the path's exact text. Separate ExpressDelivery objects for one folder and version
// share an entry, since receipt() builds the same text for them.
QHash<QString, KeptReceipt> &keptReceipts()
{
    static QHash<QString, KeptReceipt> kept;
    return kept;
}

// Called with the lock held.
void keepReceipt(const QString &file, const Json &value)
{
    // The stat is taken after the write or read, still under the lock, so it describes the file
    // that holds this value.
    const QFileInfo info(file);
    keptReceipts().insert(file, KeptReceipt{info.size(), info.lastModified(), value});
}

// A missing key reads as null, so "absent" and "null" compare equal when apply() looks for the
// same attempt.
Json taskValue(const Json &task, const char *key)
{
    const Json *value = json::field(task, key);
    return value ? *value : Json();
}

} // namespace

ExpressDelivery::ExpressDelivery(QString folder, qint64 version) : _folder(std::move(folder)), _version(version) {}

// Version 3 gives .trelk/helper/express/v3. _installNow() spells the same path out for its marker,
// so the two must change together.
QString ExpressDelivery::root() const { return kitPlace(_folder, QStringLiteral(".trelk/helper/express/v") + QString::number(_version)); }

QString ExpressDelivery::receipt() const { return root() + QDir::separator() + QStringLiteral("receipt.json"); }

// True from before an install's first removal or write until its pins are saved, and still true
// after an install that stopped halfway.
bool ExpressDelivery::installing() const { return QFileInfo::exists(root() + QDir::separator() + QStringLiteral("installing")); }

// One file per folder, not per version; its "version" field tells which build's documents it pins.
QString ExpressDelivery::pins(const QString &folder) { return kitPlace(folder, QStringLiteral(".trelk/helper/pinned-docs.json")); }

// An unreadable file, bad JSON and JSON that is not an object all end in the same JsonTypeError
// carrying the path.
Json ExpressDelivery::read(const QString &file)
{
    // The program's own receipt or pins, though in an agent's reach: capped, never through a link.
    std::optional<Json> parsed;
    try {
        parsed = json::parse(files::read(file, files::Cap::journal));
    } catch (const FileError &) {
        throw JsonTypeError(QDir::toNativeSeparators(file));
    }
    if (!parsed || !parsed->is_object())
        throw JsonTypeError(QDir::toNativeSeparators(file));
    return *parsed;
}

void ExpressDelivery::write(const QString &file, const Json &object)
{
    if (!files::makeFolder(QFileInfo(file).absolutePath()))
        throw FileError::notWritten(file);
    // Only receipts are kept in memory, recognised by the file name; pins are written without the
    // lock or the table.
    if (!file.endsWith(QLatin1String("receipt.json"))) {
        files::replaceOrThrow(file, json::dump(object));
        return;
    }
    const QMutexLocker locker(&keptReceiptsLock());
    // If this throws, the table is not touched, so it cannot hold a value that did not reach the
    // disk.
    files::replaceOrThrow(file, json::dump(object));
    keepReceipt(file, object);
}

Json ExpressDelivery::state() const
{
    const QString file = receipt();
    const QMutexLocker locker(&keptReceiptsLock());
    // A stat, not a read: no receipt is an empty one; the kept one stands while the file is unchanged.
    const QFileInfo info(file);
    // exists() follows links, so a dangling link looks absent. The second test sends it on to
    // read(), which refuses it, where it would otherwise count as an empty receipt.
    if (!info.exists() && !info.isSymLink())
        return Json::object();
    const auto kept = keptReceipts().constFind(file);
    if (kept != keptReceipts().cend() && !info.isSymLink() && kept->size == info.size() && kept->modified == info.lastModified())
        return kept->value;
    // A broken receipt throws here. Taken as empty, it would let update() overwrite it with
    // nothing but the new changes.
    const Json value = read(file);
    keepReceipt(file, value);
    return value;
}

QCoro::Task<Json> ExpressDelivery::loadState() const
{
    // The worker gets its own copy, because the object this was called on may be gone before the
    // read runs.
    const ExpressDelivery self = *this;
    auto reading = onWorker([self] { return self.state(); });
    co_return co_await std::move(reading);
}

QCoro::Task<void> ExpressDelivery::update(Json changes) const
{
    const ExpressDelivery self = *this;
    const Json merging = changes;
    auto turn = inDeliveryTurn(_folder, [self, merging] {
        // Read inside the turn, not before it, so changes merged by an earlier turn are not lost.
        Json merged = self.state();
        // The merge is one level deep: {"b": {"x": 1}} updated with {"b": {"y": 2}} leaves only y
        // under b. A null is stored as null and does not erase its key.
        for (auto it = merging.begin(); it != merging.end(); ++it)
            merged[it.key()] = it.value();
        write(self.receipt(), merged);
    });
    co_await std::move(turn);
}

bool ExpressDelivery::safe(const QString &path)
{
    // "docs/a.md" passes this line and "readme.md" does not; a path that climbs out with ".." is
    // refused even under an allowed prefix.
    if ((!path.startsWith(QLatin1String("docs/")) && !path.startsWith(QLatin1String(".trelk/express/"))) || !relativePathStaysInside(path))
        return false;
    // Each segment must be a file name as Windows keeps it: no device name, no character it refuses or
    // drops, so the path written is the path checked.
    for (const QString &segment : path.split(QLatin1Char('/')))
        if (!isPlainFileName(segment) || segment.compare(QLatin1String(".git"), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

QMap<QString, QByteArray> ExpressDelivery::verified(const Json &task)
{
    // Later inserts win: a binary entry replaces a text entry with the same path, and the prompt
    // replaces a BUILD.md from either table.
    QMap<QString, QByteArray> kit;
    const Json *files = json::field(task, "files");
    if (files && !files->is_null())
        for (auto it = json::requireObject(*files, "files").begin(); it != files->end(); ++it)
            kit.insert(QString::fromStdString(it.key()), kitEntryText(it.value(), "files").toUtf8());
    const Json *binary = json::field(task, "binary_files");
    if (binary && !binary->is_null())
        for (auto it = json::requireObject(*binary, "binary_files").begin(); it != binary->end(); ++it) {
            // Strict decoding: by default Qt skips characters that are not base64 and returns what
            // is left.
            const auto decoded = QByteArray::fromBase64Encoding(kitEntryText(it.value(), "binary_files").toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw ExpressKitError(incompleteKit);
            kit.insert(QString::fromStdString(it.key()), *decoded);
        }
    // BUILD.md is added even for an empty prompt, LANE.md only for a lane prompt with text. Two
    // text files, one binary file and a prompt therefore need four hashes.
    kit.insert(QStringLiteral(".trelk/express/BUILD.md"), json::string(task, "prompt").toUtf8());
    if (const QString lane = json::string(task, "lane_prompt"); !lane.isEmpty())
        kit.insert(QStringLiteral(".trelk/express/LANE.md"), lane.toUtf8());
    const Json *hashes = json::field(task, "hashes");
    if (!hashes)
        throw ExpressKitError(incompleteKit);
    const Json &table = json::requireObject(*hashes, "hashes");
    // With equal counts, and each kit path found in the table below, the two sets of paths are the
    // same, so a hash for a file that did not arrive is caught as well.
    if (qsizetype(table.size()) != kit.size())
        throw ExpressKitError(incompleteKit);
    for (auto it = kit.cbegin(); it != kit.cend(); ++it) {
        const Json *hash = json::field(table, it.key().toStdString().c_str());
        if (!safe(it.key()) || !hash || kitEntryText(*hash, "hashes") != sha256Of(it.value()))
            throw ExpressKitError(incompleteKit);
    }
    return kit;
}

QCoro::Task<void> ExpressDelivery::install(Json task, bool docsOnly) const
{
    const ExpressDelivery self = *this;
    const Json kit = task;
    const bool onlyDocs = docsOnly;
    auto turn = inDeliveryTurn(_folder, [self, kit, onlyDocs] { self._installNow(kit, onlyDocs); });
    co_await std::move(turn);
}

// The order matters: checks, marker, removals, writes, pins, marker removed. A kit refused by the
// checks has had none of its documents written.
void ExpressDelivery::_installNow(const Json &task, bool docsOnly) const
{
    const QMap<QString, QByteArray> kit = verified(task);
    const bool hasPhase = json::field(task, "phase") && !json::field(task, "phase")->is_null();
    if (!docsOnly && json::string(task, "phase") == QLatin1String("planning"))
        ExpressMigration::prepareDocs(_folder);

    // Asked after prepareDocs(), so the answer fits the folder as that step left it.
    const bool docsLayout = ExpressPaths::usesDocs(_folder);
    const bool withInputs = std::any_of(kit.keyBegin(), kit.keyEnd(), isInputDocument);
    const QString expressPrefix = QStringLiteral(".trelk/express/");
    QMap<QString, QByteArray> out;
    for (auto it = kit.cbegin(); it != kit.cend(); ++it) {
        const QString &key = it.key();
        if (!key.startsWith(expressPrefix)) {
            out.insert(key, it.value());
            continue;
        }
        const QString name = key.mid(expressPrefix.size());
        QByteArray bytes = it.value();
        // The prompt may be reworded after its hash was checked, so the file on disk need not
        // match the task's hash. Pins cover only input documents, whose bytes are written
        // unchanged.
        if ((name == QLatin1String("BUILD.md") || name == QLatin1String("LANE.md")) && (docsLayout || hasPhase)) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder.decode(bytes);
            // LANE.md can come from binary_files when the task has no lane prompt, so its bytes
            // may not be valid UTF-8.
            if (decoder.hasError())
                throw ExpressKitError(incompleteKit);
            bytes = ExpressPaths::taskPrompt(_folder, text, hasPhase && withInputs).toUtf8();
        }
        out.insert(ExpressPaths::gitPath(_folder, name), bytes);
    }
    if (docsOnly)
        out.removeIf([](const auto &entry) { return !isInputDocument(entry.key()); });

    const QString markerName = QStringLiteral(".trelk/helper/express/v") + QString::number(_version) + QStringLiteral("/installing");
    QStringList checked = out.keys();
    checked << QStringLiteral(".trelk/helper/pinned-docs.json") << markerName;
    for (const QString &relative : std::as_const(checked))
        if (const QString link = linkOnTheWay(_folder, relative); !link.isEmpty())
            throw ExpressKitError(QStringLiteral("Ссылка в пути комплекта: ") + link);

    // The earlier pins decide what may be replaced or removed: a broken pins file stops the install.
    const QString pinsFile = pins(_folder);
    const Json previous = QFileInfo::exists(pinsFile) ? json::object(read(pinsFile), "hashes") : Json::object();
    // The dereference holds because verified() has already thrown for a task without hashes.
    const Json &hashes = json::requireObject(*json::field(task, "hashes"), "hashes");
    // With A pinned earlier and B in the kit, a local A is replaced and a local B passes, but a
    // local C stops the install. The loop ends before the first write, so one conflict leaves the
    // other documents untouched too.
    if (docsOnly)
        for (auto it = out.cbegin(); it != out.cend(); ++it) {
            const QString target = kitPlace(_folder, it.key());
            if (!QFileInfo::exists(target))
                continue;
            const QString local = fileSha256(target).value_or(QString());
            if (local != sha256Of(it.value()) && local != json::string(previous, it.key().toStdString().c_str()))
                throw ExpressKitError(QStringLiteral("Есть отличающиеся локальные материалы. Сохраните их или выберите отдельную папку. ")
                                      + QDir::toNativeSeparators(it.key()));
        }

    const QString marker = kitPlace(_folder, markerName);
    files::makeFolder(QFileInfo(marker).absolutePath());
    files::replaceOrThrow(marker, json::text(task, "revision").toUtf8());

    Json pinned = Json::object();
    for (auto it = hashes.begin(); it != hashes.end(); ++it)
        if (isInputDocument(QString::fromStdString(it.key())))
            pinned[it.key()] = it.value();

    // A document dropped from the kit goes when it is still as delivered and lies inside the folder.
    const QString realFolder = files::canonical(_folder) + QLatin1Char('/');
    // If the pins list a.md and b.md and the new kit has only a.md, b.md is removed while its hash
    // is still the pinned one. An edited b.md stays and drops out of the new pins. Paths are
    // checked again because they come from the file on disk.
    for (auto it = previous.begin(); it != previous.end(); ++it) {
        const QString relative = QString::fromStdString(it.key());
        if (pinned.contains(it.key()) || !safe(relative) || !it.value().is_string())
            continue;
        const QString place = kitPlace(_folder, relative);
        if (!QFileInfo(place).isFile() || !linkOnTheWay(_folder, relative).isEmpty() || !files::canonical(place).startsWith(realFolder))
            continue;
        if (fileSha256(place) == json::toQString(it.value()))
            files::remove(place);
    }

    for (auto it = out.cbegin(); it != out.cend(); ++it) {
        const QString target = kitPlace(_folder, it.key());
        if (!files::makeFolder(QFileInfo(target).absolutePath()))
            throw FileError::notWritten(target);
        // A throw here leaves the marker and the earlier pins. A repeated install accepts the
        // documents already replaced, since they match the kit.
        files::replaceOrThrow(target, it.value());
    }

    Json pinsNow = Json::object();
    pinsNow["version"] = _version;
    pinsNow["revision"] = taskValue(task, "revision");
    pinsNow["hashes"] = pinned;
    // Saved after the documents, so the pins do not claim a delivery that failed partway.
    write(pinsFile, pinsNow);
    files::remove(marker);
}

QCoro::Task<ExpressDelivery::Applied> ExpressDelivery::apply(Json task, QString deviceId) const
{
    // Callers apply through a temporary: past the first await only this copy is still alive.
    const ExpressDelivery self = *this;
    const QString folder = _folder;
    auto installing = self.install(task);
    co_await std::move(installing);

    Json layoutTask = task;
    layoutTask["files"] = Json::object();
    // Read after the install, so it reflects the pins that were just written.
    auto fileWork = onWorker([folder] { return hasPinnedInputs(folder); });
    const bool pinned = co_await std::move(fileWork);
    auto laying = ExpressPaths::layout(folder, self._version, layoutTask, pinned);
    co_await std::move(laying);

    Applied applied;
    // A missing, zero or negative count becomes 1.
    applied.agents = std::max<qint64>(1, json::intField(task, "agents", 1));
    applied.lanePrompt = ExpressPaths::taskPrompt(folder, json::string(task, "lane_prompt"), pinned);

    const Json given = task;
    const QString device = deviceId;
    // Points into this coroutine's frame, which stays alive because the turn is awaited before the
    // return.
    Applied *result = &applied;
    auto recording = inDeliveryTurn(folder, [self, given, device, result] {
        const Json &task = given;
        Json receipt = self.state();
        // Both must match: a new revision under the same attempt id also counts as a new attempt.
        const bool same = taskValue(receipt, "attempt_id") == taskValue(task, "attempt_id") && taskValue(receipt, "revision") == taskValue(task, "revision");
        result->newAttempt = !same;
        // For the same attempt, a receipt at 7 and a task at 5 keep 7. A new attempt starts from 0
        // and takes the 5.
        const qint64 seq = same ? json::intField(receipt, "seq", 0) : 0;
        if (!same)
            for (const char *key : {"launch_ack", "rejected_result", "queued_change", "acceptance", "last_commit", "saved_git_denial"})
                receipt[key] = nullptr;
        receipt["seq"] = std::max(seq, json::intField(task, "event_seq", 0));
        for (const char *key : {"revision", "attempt_id", "phase", "source_sha", "plan_sha", "plan_md"})
            receipt[key] = taskValue(task, key);
        receipt["device_id"] = json::str(device);
        write(self.receipt(), receipt);
    });
    co_await std::move(recording);
    co_return applied;
}

bool ExpressDelivery::pinnedDoc(const QString &folder, const QString &path)
{
    const std::optional<Json> file = pinsObject(folder);
    if (!file)
        return false;
    // Once a pins file exists, design files and briefs count as pinned even when its hashes do not
    // list them.
    return json::object(*file, "hashes").contains(path.toStdString()) || path.startsWith(QLatin1String("docs/design/"))
           || path.startsWith(QLatin1String("docs/brief-"));
}

bool ExpressDelivery::hasPinnedInputs(const QString &folder)
{
    const std::optional<Json> file = pinsObject(folder);
    return file && !json::object(*file, "hashes").empty();
}

QCoro::Task<void> ExpressDelivery::releaseInputs(QString folder, qint64 version)
{
    const QString dir = folder;
    const qint64 own = version;
    auto turn = inDeliveryTurn(dir, [dir, own] {
        const std::optional<Json> file = pinsObject(dir);
        // Pins written by version 5 survive the release of version 4. The check and the removal
        // share one turn, so no install can replace the file between them.
        if (file && json::integer(*file, "version", -1) == own)
            files::remove(pins(dir));
    });
    co_await std::move(turn);
}

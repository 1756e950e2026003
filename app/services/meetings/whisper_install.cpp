/*
 * Puts the recogniser and its model in place: it reuses what the searches find and fetches what is
 * absent. The program comes from a release archive that is downloaded, checked against a SHA-256
 * digest, unpacked in a staging folder and searched; the model is a single file downloaded through
 * the same path. The found program must answer a trial run before the installation stores it, and
 * the ready phase is set last. The steps share the phase, progress, message and log members, which
 * listeners follow through change notifications, and a failing step reports through `_fail`. Since
 * the object may vanish during an await, the steps check a guarded pointer before touching members
 * again.
 */
#include "services/meetings/whisper.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/agents/child_process.h"
#include "services/agents/shell_env.h"
#include "services/platform_client/download_file.h"
#include "services/platform_client/http_client.h"
#include "services/projects/project_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

const QString archiveName = QStringLiteral("whisper-bin-x64.zip");
// The advice shown when the automatic way ends without a usable program or model.
const QString manualText =
    QStringLiteral("Можно поставить вручную: укажите в настройках путь к whisper-cli и к файлу модели ggml-*.bin");
const QString mismatchText = QStringLiteral("Контрольная сумма не совпала: ");
constexpr int logLines = 40;
// Bytes between two progress notifications, so that listeners are not called for each chunk
// received.
constexpr qint64 progressStep = 102400;
// Bounds the trial run, so a program that hangs on its help text cannot hold up the installation.
constexpr auto probeLimit = std::chrono::seconds(30);
// Beyond this no release archive or model is accepted, whatever its reply says.
constexpr qint64 downloadCap = qint64(2) << 30;

// GitHub's API refuses requests that carry no user agent.
HttpHeaders agentHeader() { return {{QStringLiteral("user-agent"), QStringLiteral("TrelkHelper")}}; }

QString lastLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (!line->trimmed().isEmpty())
            return line->trimmed();
    return {};
}

// The result is ignored on purpose: the file is often not there, and that is no failure.
QCoro::Task<void> removeFile(QString path)
{
    auto removing = onWorker([path] { (void)files::remove(path); });
    co_await std::move(removing);
}

// Unpacks into a staging folder beside the target (entries outside it and links refused by the unpack),
// then moves each top-level entry into `folder`. Runs on a worker; "" on success.
QString unpackStaged(const QString &archive, const QString &folder)
{
    // The staging folder lies inside `folder`, so each entry is moved by a rename within that
    // folder instead of being copied. A leftover from an interrupted run is cleared first, or its
    // entries would be moved along with the new ones.
    const QString staging = QDir(folder).filePath(QStringLiteral(".staging"));
    if (!files::removeTree(staging))
        return QStringLiteral("не удалось очистить папку ") + QDir::toNativeSeparators(staging);
    try {
        (void)files::unpackZip(archive, staging);
    } catch (const FileError &error) {
        (void)files::removeTree(staging);
        return error.text();
    }
    bool ok = false;
    const QList<files::Entry> top = files::entries(staging, &ok);
    QString failure = ok ? QString() : QStringLiteral("архив не распаковался");
    for (const files::Entry &entry : top) {
        // Stops at the first entry that could not be moved; entries moved before it stay in place.
        if (!failure.isEmpty())
            break;
        const QString to = QDir(folder).filePath(entry.name);
        // A rename cannot replace a folder that has content, so an earlier version of the folder
        // goes first.
        if (files::kindOf(to) == files::Kind::Dir)
            (void)files::removeTree(to);
        if (!files::renameUnder(folder, QStringLiteral(".staging/") + entry.name, entry.name))
            failure = QStringLiteral("не удалось сохранить ") + QDir::toNativeSeparators(to);
    }
    (void)files::removeTree(staging);
    return failure;
}

} // namespace

// The release tag and the archive digest belong together, as do the model address and the model
// digest: changing one without the other makes `_download` reject the file.
Whisper::Sources Whisper::defaultSources()
{
    Sources sources;
    sources.releasesUrl = QStringLiteral("https://api.github.com/repos/ggml-org/whisper.cpp/releases?per_page=30");
    sources.tag = QStringLiteral("v1.9.2");
    // The model at a fixed revision of the hub's repository, so its digest stays the same.
    sources.modelUrl = QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/"
                                      "5359861c739e955e79d9a303bcbc70fb988958b1/ggml-large-v3-turbo-q5_0.bin");
    sources.archiveSha256 = QStringLiteral("49dcc16de826f20bd53d44f947a1ae49dfa81f86cad67a64d80820cb192d674a");
    sources.modelSha256 = QStringLiteral("394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2");
    // Serves to measure progress when the reply gives no length; acceptance rests on the digest.
    sources.modelSize = 574041195;
#ifdef Q_OS_WIN
    // Where this stays false, `_prebuilt` gives the manual advice without any request.
    sources.prebuiltHere = true;
#endif
    return sources;
}

// Starts as a copy of the defaults and is returned by reference, so replacing it redirects later
// installations.
Whisper::Sources &Whisper::sources()
{
    static Sources current = defaultSources();
    return current;
}

// Entries of an unexpected shape are skipped, and absent fields read as false or empty. A release
// with the right tag but without the asset does not end the search.
QString whisperAssetUrl(const QJsonArray &releases, const QString &tag)
{
    for (const QJsonValue &release : releases) {
        if (!release.isObject())
            continue;
        const QJsonObject object = release.toObject();
        if (object.value(QStringLiteral("draft")).toBool() || object.value(QStringLiteral("tag_name")).toString() != tag)
            continue;
        for (const QJsonValue &asset : object.value(QStringLiteral("assets")).toArray())
            if (asset.isObject() && asset.toObject().value(QStringLiteral("name")).toString() == archiveName)
                return asset.toObject().value(QStringLiteral("browser_download_url")).toString();
    }
    return {};
}

// Always gives some text: with both streams blank and code 3 the result is `exit 3`. `_probe`
// depends on that, since its caller takes an empty answer for success.
QString whisperTail(const QString &out, const QString &err, int exitCode)
{
    QString line = lastLine(err);
    if (line.isEmpty())
        line = lastLine(out);
    return line.isEmpty() ? QStringLiteral("exit ") + QString::number(exitCode) : line;
}

// Clears the message too, so the error of an earlier attempt does not remain beside a new phase.
void Whisper::_set(WhisperPhase phase, double progress)
{
    _phase = phase;
    _progress = progress;
    _message.clear();
    notifyChanged();
}

// Returns false, so a failing step can report and leave in one statement.
bool Whisper::_fail(const QString &text)
{
    _phase = WhisperPhase::failed;
    _progress = 0;
    _message = text;
    notifyChanged();
    return false;
}

void Whisper::_note(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Skipping empty parts keeps an empty log from adding a blank first line.
    QStringList lines = _log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines << trimmed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Drops the oldest lines: 39 kept plus 3 new make 42, so the first 2 go.
    if (lines.size() > logLines)
        lines = lines.mid(lines.size() - logLines);
    _log = lines.join(QLatin1Char('\n'));
    notifyChanged();
}

// The outer shell of an installation: it refuses a second one, clears the log and turns exceptions
// into the failed phase. The steps themselves are in `runInstall`.
QCoro::Task<bool> Whisper::install()
{
    if (_phase == WhisperPhase::installing || _phase == WhisperPhase::downloadingModel)
        co_return false;
    _log.clear();
    // Set before the first await, so a call arriving meanwhile sees a working phase and is turned
    // away.
    _set(WhisperPhase::installing, -1);
    QPointer<Whisper> self = this;
    bool done = false;
    try {
        auto running = runInstall();
        done = co_await std::move(running);
    } catch (const std::exception &) {
        if (self)
            done = _fail(failureText());
    }
    // No way out leaves a working phase behind.
    if (self && !done && _phase != WhisperPhase::failed)
        _fail(manualText);
    co_return done;
}

// Goes from folder to PATH, program, trial run and model, and can be repeated: a program or model
// that is already there is used without a download. After each await the guarded pointer is
// checked, because the object may be gone by then.
QCoro::Task<bool> Whisper::runInstall()
{
    QPointer<Whisper> self = this;
    auto finding = ProjectPaths::support();
    const QString support = co_await std::move(finding);
    if (!self)
        co_return false;
    _home = QDir::toNativeSeparators(QDir(support).filePath(QStringLiteral("whisper")));
    const QString home = _home;
    auto making = onWorker([home] { return files::makeFolder(home); });
    const bool made = co_await std::move(making);
    if (!self)
        co_return false;
    if (!made)
        co_return _fail(QStringLiteral("не удалось создать папку ") + home);
    // `binaryPath` reads the cached PATH, so the merge has to be finished before the search.
    auto merging = ShellEnv::path();
    co_await std::move(merging);
    if (!self)
        co_return false;
    // A remembered path would win over the recogniser folder, so it is forgotten and the search
    // starts afresh.
    _remembered.clear();

    auto looking = binaryPath();
    QString program = co_await std::move(looking);
    if (!self)
        co_return false;
    if (program.isEmpty()) {
        auto fetching = _prebuilt(home);
        const bool fetched = co_await std::move(fetching);
        if (!self || !fetched)
            co_return false;
        // Searched again instead of taking a path from `_prebuilt`, because this call also fills
        // `_binary`, on which `installed` depends.
        auto again = binaryPath();
        program = co_await std::move(again);
        if (!self)
            co_return false;
    }
    if (program.isEmpty())
        co_return _fail(manualText);
    // Comes before the path is stored below, so a program that fails its trial run ends the
    // installation first.
    auto probing = _probe(program);
    const QString problem = co_await std::move(probing);
    if (!self)
        co_return false;
    if (!problem.isEmpty())
        co_return _fail(problem);
    if (AppSettings *store = AppSettings::instance()) {
        auto storing = store->setWhisperPath(program);
        co_await std::move(storing);
        if (!self)
            co_return false;
    }

    auto findingModel = modelPath();
    QString model = co_await std::move(findingModel);
    if (!self)
        co_return false;
    // The phase changes only when a download is needed; with a model in place it goes straight
    // from installing to ready.
    if (model.isEmpty()) {
        _set(WhisperPhase::downloadingModel, -1);
        const Sources from = sources();
        auto downloading = _download(from.modelUrl, QDir(home).filePath(defaultModelName), from.modelSize, from.modelSha256);
        const bool downloaded = co_await std::move(downloading);
        if (!self || !downloaded)
            co_return false;
        // Goes through the search once more so that `_model` holds the new file and `installed`
        // can turn true.
        auto again = modelPath();
        model = co_await std::move(again);
        if (!self)
            co_return false;
    }
    if (model.isEmpty())
        co_return _fail(manualText);
    if (AppSettings *store = AppSettings::instance()) {
        auto storing = store->setWhisperModel(model);
        co_await std::move(storing);
        if (!self)
            co_return false;
    }
    // Reached once both paths are known and, where settings exist, stored.
    _set(WhisperPhase::ready, 1);
    co_return true;
}

// Fetches the release archive, unpacks it into `folder` and makes the program in it executable.
// Its result is handed on through `_remembered`, not as a return value.
QCoro::Task<bool> Whisper::_prebuilt(QString folder)
{
    QPointer<Whisper> self = this;
    if (!sources().prebuiltHere)
        co_return _fail(manualText);
    auto asking = _assetUrl();
    const QString url = co_await std::move(asking);
    if (!self)
        co_return false;
    if (url.isEmpty())
        co_return _fail(manualText);
    const QString archive = QDir(folder).filePath(archiveName);
    // The size hint is 0, so without a length in the reply the progress shows as not measurable.
    auto downloading = _download(url, archive, 0, sources().archiveSha256);
    const bool downloaded = co_await std::move(downloading);
    if (!self || !downloaded)
        co_return false;
    auto unpacking = _unpack(archive, folder);
    const bool unpacked = co_await std::move(unpacking);
    // The archive goes whether or not the unpacking worked; a new attempt downloads it again.
    auto removing = removeFile(archive);
    co_await std::move(removing);
    if (!self || !unpacked)
        co_return false;
    _remembered.clear();
    // The setting, the remembered path and the PATH are passed empty, so only a program inside
    // `folder` can be found.
    auto searching = onWorker([folder] {
        const QString found = searchWhisperBinary({}, {}, folder, {}).path;
        // A program unpacked here runs only once it may (the archive keeps no modes).
        if (!found.isEmpty())
            (void)files::makeExecutable(found);
        return found;
    });
    const QString found = co_await std::move(searching);
    if (!self)
        co_return false;
    if (!found.isEmpty()) {
        // The next `binaryPath` call finds the program here without walking the folder again.
        _remembered = found;
        co_return true;
    }
    _note(QStringLiteral("no binary in ") + archiveName);
    co_return _fail(manualText);
}

// Asks for the release list and picks the archive's address from it. Failures do not leave as
// exceptions: each becomes a line in the log and an empty address, which `_prebuilt` answers with
// the manual advice.
QCoro::Task<QString> Whisper::_assetUrl()
{
    QPointer<Whisper> self = this;
    const Sources from = sources();
    QString url;
    QString note;
    try {
        HttpStream stream("GET", QUrl(from.releasesUrl), agentHeader());
        auto heading = stream.head();
        const int status = co_await std::move(heading);
        if (status != 200) {
            stream.abort();
            note = QStringLiteral("github: HTTP ") + QString::number(status);
        } else {
            // The release list is another server's answer: read it up to a cap, never whole.
            constexpr qsizetype releasesCap = 8 * 1024 * 1024;
            QByteArray body;
            for (;;) {
                auto reading = stream.next();
                const QByteArray piece = co_await std::move(reading);
                // An empty piece marks the end of the reply. The size is checked before the piece
                // is added, so the buffer does not grow past the cap.
                if (piece.isEmpty() || body.size() + piece.size() > releasesCap) {
                    if (!piece.isEmpty()) {
                        stream.abort();
                        // A list cut short is not parsed: the note set here skips the search
                        // below.
                        body.clear();
                        note = QStringLiteral("github: release list over 8 MB");
                    }
                    break;
                }
                body += piece;
            }
            if (note.isEmpty()) {
                const QJsonDocument document = QJsonDocument::fromJson(body);
                // A reply that is not a JSON array, such as an error object, counts as an empty
                // list.
                url = whisperAssetUrl(document.isArray() ? document.array() : QJsonArray(), from.tag);
                if (url.isEmpty())
                    note = QStringLiteral("github: no asset ") + archiveName;
            }
        }
    } catch (const std::exception &) {
        note = QStringLiteral("github: ") + failureText();
    }
    // On success the note is empty and `_note` ignores it.
    if (self)
        _note(note);
    co_return url;
}

// Streams into a `.part` file while hashing, and gives it the target's name only after length and
// digest agree, so the target name does not appear on a partial file. `sizeHint` affects progress
// alone. Returns true with the file in place; otherwise it removes the part and reports the
// failure.
QCoro::Task<bool> Whisper::_download(QString url, QString target, qint64 sizeHint, QString sha256)
{
    QPointer<Whisper> self = this;
    const QString part = target + QStringLiteral(".part");
    // An earlier attempt may have left a part behind, and each download starts from the first
    // byte.
    auto clearing = removeFile(part);
    co_await std::move(clearing);
    QString failure;
    try {
        HttpStream stream("GET", QUrl(url), agentHeader());
        auto heading = stream.head();
        const int status = co_await std::move(heading);
        if (!self)
            co_return false;
        const qint64 length = stream.contentLength();
        if (status != 200) {
            stream.abort();
            failure = QStringLiteral("HTTP ") + QString::number(status);
        } else if (length > downloadCap) {
            stream.abort();
            failure = QString::number(length) + QStringLiteral(" / ") + QString::number(downloadCap);
        } else {
            // The reply's own length is preferred; with neither a length nor a hint this is below
            // 1 and progress stays at -1.
            const qint64 expected = length > 0 ? length : sizeHint;
            QCryptographicHash hash(QCryptographicHash::Sha256);
            qint64 received = 0;
            qint64 reported = 0;
            {
                // This block ends the life of `saving` before the rename below, so the file is not
                // renamed while its writer still exists.
                DownloadFile saving(part);
                for (;;) {
                    auto reading = stream.next();
                    const QByteArray chunk = co_await std::move(reading);
                    if (!self) {
                        stream.abort();
                        co_return false;
                    }
                    if (chunk.isEmpty())
                        break;
                    received += chunk.size();
                    hash.addData(chunk);
                    // Counts the bytes that really arrive, since the reply may give no length.
                    // Going over the cap and a refused write end the same way, through the handler
                    // below.
                    if (received > downloadCap || !saving.queue(chunk)) {
                        stream.abort();
                        throw FileError::notWritten(part);
                    }
                    if (received - reported >= progressStep) {
                        reported = received;
                        // For example, 51200000 of 204800000 bytes give 0.25; the clamp keeps a
                        // low hint from pushing the value above 1.
                        _progress = expected < 1 ? -1 : std::clamp(double(received) / double(expected), 0.0, 1.0);
                        _message.clear();
                        notifyChanged();
                    }
                }
                // Checked before the digest, so a broken connection is reported with its byte
                // counts and not as a wrong checksum.
                if (length > 0 && received != length)
                    failure = QString::number(received) + QStringLiteral(" / ") + QString::number(length);
                else if (!sameDigest(QString::fromLatin1(hash.result().toHex()), sha256))
                    failure = mismatchText + QFileInfo(target).fileName();
                else {
                    // Committed only after the digest matches; a rejected file skips this step and
                    // is removed further down.
                    auto committing = saving.commit();
                    co_await std::move(committing);
                }
            }
            if (failure.isEmpty()) {
                // Archive and model appear under their real names in this one step.
                auto placing = onWorker([part, target] { return files::rename(part, target); });
                const bool placed = co_await std::move(placing);
                if (!placed)
                    failure = QStringLiteral("не удалось сохранить ") + QDir::toNativeSeparators(target);
            }
        }
    } catch (const std::exception &) {
        failure = failureText();
    }
    if (failure.isEmpty())
        co_return true;
    // Placed after the handler because a coroutine cannot await inside a catch block.
    auto removing = removeFile(part);
    co_await std::move(removing);
    // False in both cases; the check just keeps `_fail` from being called on an object that is
    // gone.
    co_return self && _fail(failure);
}

// Runs the program with its help flag and returns an empty text when it answers like the
// recogniser, else a description of the problem. A program may be found and still not start, for
// instance when a library it needs is absent.
QCoro::Task<QString> Whisper::_probe(QString program)
{
    QPointer<Whisper> self = this;
    auto environing = ShellEnv::env();
    const QMap<QString, QString> environment = co_await std::move(environing);
    ChildRun run;
    run.program = program;
    run.arguments = {QStringLiteral("-h")};
    run.environment = environment;
    run.limit = probeLimit;
    auto running = ChildProcess::run(std::move(run));
    const ChildOutcome outcome = co_await std::move(running);
    // An empty text would mean success, but the caller checks the object before it reads the
    // answer.
    if (!self)
        co_return QString();
    if (outcome.end == ChildOutcome::End::FailedToStart) {
        const QString text = outcome.error.isEmpty() ? QStringLiteral("не удалось запустить ") + program : outcome.error;
        _note(text);
        co_return text;
    }
    const QString out = QString::fromLocal8Bit(outcome.out);
    const QString err = QString::fromLocal8Bit(outcome.err);
    const QString joinedOutput = out + QLatin1Char('\n') + err;
    // Either word in either stream is enough, and the exit code is not consulted, since programs
    // differ in the code they return after printing help.
    if (joinedOutput.contains(QStringLiteral("usage")) || joinedOutput.contains(QStringLiteral("whisper")))
        co_return QString();
    // The log gets the whole output, trimmed to its last lines, while the user's message is a
    // single line.
    _note(joinedOutput);
    co_return whisperTail(out, err, outcome.exitCode);
}

// Runs the staged unpacking on a worker and brings its error text back to the object's thread,
// where the log and the phase may be changed.
QCoro::Task<bool> Whisper::_unpack(QString archive, QString folder)
{
    QPointer<Whisper> self = this;
    auto unpacking = onWorker([archive, folder] { return unpackStaged(archive, folder); });
    const QString failure = co_await std::move(unpacking);
    if (!self)
        co_return false;
    if (failure.isEmpty())
        co_return true;
    _note(failure);
    co_return _fail(failure);
}

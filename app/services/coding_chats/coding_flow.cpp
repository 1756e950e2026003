/*
 * Fetches a project's plan from the platform and joins it with what the epic files in the working
 * folder say, so that an epic can be given a phase. loadFlow sends its requests one after another,
 * then has the files read and notifies. progressOf and readProgress both lead to _readPaths, which
 * reads on a worker and merges the result into _progressCache; phaseOf weighs that cache against
 * the plan, the epic's chat and the reviews. This object is part of the service, so after an await
 * a QPointer to the service is checked before a member is touched.
 */
#include "services/coding_chats/coding_flow.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"

#include "services/coding_chats/work_folder_paths.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace {

// The epic file is parsed again only when its time changes, or it comes or goes.
bool sameFileTime(const files::Stamp &a, const files::Stamp &b)
{
    // Of the size only its sign counts: -1 against 120 differs, while 120 against 300 with equal
    // times is the same.
    return (a.size >= 0) == (b.size >= 0) && a.modifiedNs == b.modifiedNs;
}

// The agent keeps the epic file: one that is a link, a pipe or past the cap gives no progress, and
// the refusal is logged.
EpicProgress epicProgressOf(const QString &file)
{
    try {
        const std::optional<QByteArray> read = files::readIfAny(file, files::Cap::plan);
        // No value means there was nothing to read; unlike a FileError this is not logged.
        if (!read)
            return EpicProgress::empty();
        const QByteArray &bytes = *read;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        // One invalid UTF-8 sequence drops the whole file, so no text with replacement characters
        // reaches the parser.
        if (decoder.hasError())
            return EpicProgress::empty();
        EpicProgress progress = EpicProgress::parse(text);
        progress.raw = text;
        return progress;
    } catch (const FileError &) {
        logSwallowed("epic file");
    }
    return EpicProgress::empty();
}

// A count from the plan; a missing or odd value counts as none.
int countField(const Json &record, const char *key)
{
    const double value = json::number(record, key);
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined. 7.9 gives 7, 0.5 and 1e12 give 0, and NaN fails both comparisons and gives 0 too.
    return value >= 1 && value < 1e9 ? int(value) : 0;
}

} // namespace

// The requests fail separately: a failed one leaves its member at the former value and the next
// still runs. Only a failed plan request sets _flowError, the others are logged. The plan comes
// first because the questions are filtered against it.
QCoro::Task<void> CodingFlow::loadFlow()
{
    const QPointer<CodingService> self(&_service);
    const QString id = _service._project.id;
    _service.notifyListeners();
    try {
        auto fetching = TrelkApi::codingFlow(id);
        Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        // A reply that is no object is kept as an empty one, so _flow has a value without epics.
        // That differs from a plan never loaded, which CodingRegistry::refreshFlow leaves alone.
        _flow = reply.is_object() ? std::move(reply) : Json::object();
        _flowError.clear();
    } catch (const std::exception &error) {
        // The request can also fail after the service is gone, so the check comes before the error
        // is written.
        if (!self)
            co_return;
        _flowError = failureText(error);
    }
    try {
        auto fetching = TrelkApi::mergeInfo(id);
        const Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        _myBranch = json::scalarText(reply, "my_branch");
    } catch (...) {
        logSwallowed("merge info for the flow");
    }
    // The catch above ends without knowing whether the service still lives, hence a check of its
    // own before the next request.
    if (!self)
        co_return;
    try {
        auto fetching = TrelkApi::prepQuestions(id);
        const QList<Json> questions = co_await std::move(fetching);
        if (!self)
            co_return;
        // Uses the plan loaded above, or the former one when that request failed.
        _openQuestions = holdingQuestions(questions, _flow);
    } catch (...) {
        logSwallowed("open questions for the flow");
    }
    if (!self)
        co_return;
    try {
        auto fetching = TrelkApi::docsImpact(id);
        const Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        // Built aside and then moved in: a reply without a `tasks` array clears the earlier tasks,
        // while a failed request keeps them.
        QList<Json> tasks;
        if (reply.is_object() && reply.contains("tasks") && reply["tasks"].is_array())
            for (const Json &task : reply["tasks"])
                if (task.is_object())
                    tasks << task;
        _impactTasks = std::move(tasks);
    } catch (...) {
        logSwallowed("docs impact for the flow");
    }
    if (!self)
        co_return;
    auto reading = readProgress();
    co_await std::move(reading);
    if (!self)
        co_return;
    // Listeners and the resume check come last, when the plan, the questions and the file progress
    // are as fresh as this pass could make them.
    _service.notifyListeners();
    _service._auto._maybeResume();
}

// Keeps an open question when it is critical, when its origin is one of the two named below, or
// when a stalled entry of the plan points at it. A minor question "q7" is kept if the plan has a
// stalled entry with `question` true and `question_id` "q7".
QList<Json> CodingFlow::holdingQuestions(const QList<Json> &questions, const std::optional<Json> &flow)
{
    QSet<QString> heldUp;
    if (flow && flow->is_object() && flow->contains("stalled") && (*flow)["stalled"].is_array())
        for (const Json &stalled : (*flow)["stalled"])
            if (json::boolean(stalled, "question"))
                heldUp.insert(json::scalarText(stalled, "question_id"));
    QList<Json> holding;
    for (const Json &question : questions) {
        if (!question.is_object() || json::scalarText(question, "state") != QStringLiteral("open"))
            continue;
        // An explicit null means no duplicate; any other value drops the question, even a critical
        // one.
        if (question.contains("duplicate_of") && !question["duplicate_of"].is_null())
            continue;
        const QString origin = json::scalarText(question, "origin");
        if (json::boolean(question, "critical") || origin == QStringLiteral("dev_agent") || origin == QStringLiteral("review")
            || heldUp.contains(json::scalarText(question, "id")))
            holding << question;
    }
    return holding;
}

// Copies of the plan's epics, empty before a plan is loaded. Entries that are no objects are
// dropped here, so callers can read fields without checking the type again.
QList<Json> CodingFlow::epics() const
{
    QList<Json> found;
    if (_flow && _flow->is_object() && _flow->contains("epics") && (*_flow)["epics"].is_array())
        for (const Json &epic : (*_flow)["epics"])
            if (epic.is_object())
                found << epic;
    return found;
}

// No value when the plan is not loaded, names no current epic, or names one that is not in its
// list.
std::optional<Json> CodingFlow::currentEpic() const
{
    const QString current = _flow ? json::scalarText(*_flow, "current") : QString();
    if (current.isEmpty())
        return std::nullopt;
    for (const Json &epic : epics())
        if (json::scalarText(epic, "id") == current)
            return epic;
    return std::nullopt;
}

// A component that is no string is kept as its JSON text: the number 3 becomes "3".
QStringList CodingFlow::myComponents() const
{
    QStringList components;
    if (_flow && _flow->is_object() && _flow->contains("my_components") && (*_flow)["my_components"].is_array())
        for (const Json &component : (*_flow)["my_components"])
            components << (component.is_string() ? json::toQString(component) : QString::fromUtf8(json::dump(component)));
    return components;
}

// What is unknown counts as the user's own: without listed components every epic is theirs, and an
// epic without a component belongs to everyone. With only "api" listed, an epic of "web" is not
// theirs.
bool CodingFlow::isMine(const Json &epic) const
{
    const QStringList mine = myComponents();
    const QString component = json::scalarText(epic, "component");
    return mine.isEmpty() || component.isEmpty() || mine.contains(component);
}

// The first match in the store's order. Only a "dev" chat counts, so a chat of another kind on the
// same epic is passed over; null when there is none.
ChatPtr CodingFlow::chatFor(const QString &epicId) const
{
    for (const ChatPtr &chat : _service._store.chats())
        if (chat->epic == epicId && chat->kind == QStringLiteral("dev"))
            return chat;
    return nullptr;
}

QString CodingFlow::epicFile(const Json &epic) const
{
    const QString folder = _service.workDir();
    const QString path = json::scalarText(epic, "path");
    if (folder.isEmpty() || path.isEmpty())
        return {};
    // The platform names the file; a path that leads out of the folder is none.
    try {
        return WorkFolderPaths::inside(folder, path);
    } catch (const ApiError &) {
        return {};
    }
}

// Answers at once from the cache and, as a side effect, asks for a new read. Until the first read
// has ended the progress is empty.
EpicProgress CodingFlow::progressOf(const Json &epic) const
{
    const QString folder = _service.workDir();
    const QString path = json::scalarText(epic, "path");
    if (folder.isEmpty() || path.isEmpty())
        return {};
    // The folder is part of the key, so progress read in one folder is not shown after a switch to
    // another. The line break keeps "/a" with "bc" apart from "/ab" with "c".
    const QString key = folder + QLatin1Char('\n') + path;
    // Started from the event loop: a read that ends at once never notifies inside this call.
    if (_reading.value(key) == 0 && !_queued.contains(key)) {
        _queued.insert(key);
        // The service is the context object: Qt drops the queued call when it is destroyed first,
        // and with it the use of `this`.
        QMetaObject::invokeMethod(
            &_service,
            [this, key, folder, path] {
                // _readPaths runs up to its first suspension within the call below and counts the
                // path in _reading there, so no gap opens between the two guards.
                _queued.remove(key);
                runDetached(_readPaths(folder, {path}), "epic progress");
            },
            Qt::QueuedConnection);
    }
    const auto cached = _progressCache.constFind(key);
    return cached != _progressCache.cend() ? cached->progress : EpicProgress{};
}

QCoro::Task<void> CodingFlow::readProgress() const
{
    QStringList paths;
    // Epics that share a path share a cache entry, so the file is read once for them.
    for (const Json &epic : epics())
        if (const QString path = json::scalarText(epic, "path"); !path.isEmpty() && !paths.contains(path))
            paths << path;
    const QString folder = _service.workDir();
    if (folder.isEmpty() || paths.isEmpty())
        co_return;
    auto reading = _readPaths(folder, paths);
    co_await std::move(reading);
}

// Works on copies: the cached entries are copied out, the worker refreshes the copies, and the
// fresh ones are merged back after the await. The worker never touches the cache itself. The
// parameters are taken by value because the coroutine can outlive its caller's arguments.
QCoro::Task<void> CodingFlow::_readPaths(QString folder, QStringList paths) const
{
    const QPointer<CodingService> self(&_service);
    // Tickets follow the order in which reads start. If read 5 ends before read 4, the merge below
    // finds ticket 5 in the cache and drops what read 4 brought. The first ticket is 1, so 0 marks
    // an entry that was never read.
    const quint64 ticket = ++_readTicket;
    const QString root = folder;
    const QStringList wanted = paths;
    // Shared with the worker, which may still fill it after this coroutine went away.
    struct Reads {
        QList<ProgressEntry> entries;
        QList<bool> fresh;
    };
    auto reads = std::make_shared<Reads>();
    reads->fresh = QList<bool>(paths.size(), false);
    for (const QString &path : std::as_const(paths)) {
        const QString key = folder + QLatin1Char('\n') + path;
        // Counted before the await and taken back after it, so that progressOf sees the read as
        // under way.
        ++_reading[key];
        reads->entries << _progressCache.value(key);
    }
    ++_readsRunning;
    // The path check, the file's stamp and its parse all touch the disk.
    auto reading = onWorker([reads, root, wanted] {
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            ProgressEntry &entry = reads->entries[i];
            try {
                entry.file = WorkFolderPaths::inside(root, wanted[i]);
            } catch (const ApiError &) {
                entry.file.clear();
            }
            const files::Stamp stamp = entry.file.isEmpty() ? files::Stamp{} : files::stampOf(entry.file);
            // An entry never read holds a default stamp, the same as is used for a refused path.
            // Without the ticket check such an entry would pass for unchanged and never be stored.
            if (entry.ticket != 0 && sameFileTime(entry.stamp, stamp))
                continue;
            entry.stamp = stamp;
            entry.progress = entry.file.isEmpty() ? EpicProgress{} : epicProgressOf(entry.file);
            reads->fresh[i] = true;
        }
    });
    try {
        co_await std::move(reading);
    } catch (...) {
        // A failed worker does not end the merge: the counters below still have to go down, and
        // entries marked fresh before the failure are kept.
        logSwallowed("epic progress");
    }
    if (!self)
        co_return;
    --_readsRunning;
    bool changed = false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString key = folder + QLatin1Char('\n') + paths[i];
        // Has to happen for every path, also for those skipped below; a count left behind would
        // keep progressOf from ever asking for that path again.
        if (--_reading[key] <= 0)
            _reading.remove(key);
        ProgressEntry &known = _progressCache[key];
        if (known.ticket > ticket || !reads->fresh[i])
            continue;
        const ProgressEntry &read = reads->entries[i];
        // Compared with the cache as it is now, not with the copy taken at the start, since
        // another read may have stored the same result meanwhile.
        const bool differs = known.ticket == 0 || !sameFileTime(known.stamp, read.stamp) || known.file != read.file;
        known = read;
        known.ticket = ticket;
        changed = changed || differs;
    }
    // Notifying only on a difference also ends a loop: a listener that calls progressOf asks for
    // another read, which finds the same stamp and stays silent.
    if (changed)
        _service.notifyListeners();
}

EpicPhase CodingFlow::phaseOf(const Json &epic) const
{
    const QString id = json::scalarText(epic, "id");
    const ChatPtr chat = chatFor(id);
    const EpicProgress progress = progressOf(epic);
    // The source that is further along wins. With 3 of 8 in the plan and 5 of 8 in a file that has
    // a status, done is 5 and total is 8.
    const int done = std::max(countField(epic, "tasks_done"), progress.done());
    // A file without a status of its own gave nothing to go by: the plan's total counts.
    const int total = progress.status.isEmpty() ? countField(epic, "tasks_total") : progress.total();
    const QString status = furtherStatus(progress.status, json::scalarText(epic, "status"));
    // A total of 0 never counts as done, so an epic without known tasks does not pass for a
    // finished one.
    const bool allDone = total >= 1 && done >= total;
    const ChatPtr &running = _service._live.sessionChat();
    // A busy session counts only for the epic of its own "dev" chat; work in another chat leaves
    // this epic as not being worked on.
    const bool working = _service._live.busy() && running && running->epic == id && running->kind == QStringLiteral("dev");
    const std::optional<PendingReview> &pending = _service._reviews.pendingReview();
    const QString reviewed = pending ? pending->epicId : _service._reviews.verdictEpic();
    // A review still pending goes before the epic of the verdict. The empty check keeps an epic
    // without an id from matching when nothing is under review.
    const bool reviewing = !reviewed.isEmpty() && reviewed == id;
    const Json *review = json::field(epic, "review");
    const std::optional<Json> record = review && review->is_object() ? std::optional<Json>(*review) : std::nullopt;
    return epicPhase(allDone, chat != nullptr, record, reviewing, chat ? chat->reworkFor : QString(), status, working);
}

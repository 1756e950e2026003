/*
 * Has document texts generated, fixed and audited, either by the platform or by a local run, as
 * `DocAi::local` decides. A local run takes its task from a platform reply, gets the answer
 * through `complete` and sends it back through `postResult`; that reply may ask for an audit,
 * which is run and posted the same way. `outcomeOf` turns a failed run into an error text, so
 * failures are posted as well. `generate`, `fix` and `fixAll` return once local work is started,
 * without waiting for it. Runs share only the limits and the table of keyed runners.
 */
#include "services/wizard/doc_ai.h"

#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/precise_pause.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_log.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_model.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/project_paths.h"
#include "services/shell/notices.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

#include <functional>
#include <memory>

namespace {

const QString documentFile = QStringLiteral("document.md");

// What the platform is told of a failed run.
QString errorTextOf(std::exception_ptr failure)
{
    try {
        // Rethrown so that the catch clauses can choose by type: a `DocAiError` brings its own
        // text, anything else goes through `failureText`.
        std::rethrow_exception(failure);
    } catch (const DocAiError &error) {
        return QStringLiteral("Exception: ") + error.text();
    } catch (...) {
        return failureText(std::current_exception());
    }
}

// The answer and the error of one run, as the platform takes them.
struct Outcome {
    QString answer;
    QString error;
};

// Catches whatever `complete` throws, so a caller gets an answer or an error text and can go
// straight on to posting it.
QCoro::Task<Outcome> outcomeOf(QString system, QString user, QString file, QString projectId)
{
    Outcome outcome;
    try {
        auto completing = DocAi::complete(std::move(system), std::move(user), std::move(file), std::move(projectId));
        outcome.answer = co_await std::move(completing);
    } catch (...) {
        outcome.error = errorTextOf(std::current_exception());
        // An empty error is what a successful run leaves, so a failure without a text of its own
        // needs this one to be seen as a failure.
        if (outcome.error.isEmpty())
            outcome.error = QStringLiteral("Exception: агент не справился");
    }
    co_return outcome;
}

// A result post, tried again after each pause; when every try failed, it is logged and the user is told
// which document's answer did not reach the platform.
QCoro::Task<std::optional<Json>> postResult(std::function<QCoro::Task<Json>()> send, QString projectId, QString document)
{
    // Two pauses make three tries. Attempt 2 returns from the catch block, so `pauses` is indexed
    // with 0 and 1 only.
    const std::chrono::milliseconds pauses[] = {DocAi::limits().firstRetry, DocAi::limits().secondRetry};
    for (int attempt = 0;; ++attempt) {
        QString failure;
        try {
            // Each try calls `send` anew to get a fresh request, since the task of the failed try
            // is already spent.
            auto sending = send();
            Json reply = co_await std::move(sending);
            co_return std::optional<Json>(std::move(reply));
        } catch (...) {
            failure = failureText(std::current_exception());
            if (attempt == 2) {
                logSwallowed("document result");
                Notices::instance().post(projectId, QString(), NoticeKind::docs,
                                         QStringLiteral("Ответ по документу «%1» не дошёл до платформы").arg(document),
                                         NoticeOptions{.text = failure, .link = {}, .error = true});
                co_return std::nullopt;
            }
        }
        // The wait stands outside the catch block because C++ does not allow `co_await` inside a
        // handler.
        auto pausing = precisePause(pauses[attempt]);
        co_await std::move(pausing);
    }
}

// Anything but an array, null included, gives an empty list.
QStringList textsOf(const Json &list)
{
    QStringList texts;
    if (list.is_array())
        for (const Json &item : list)
            texts << json::textForm(item);
    return texts;
}

QList<Json> objectsOf(const Json &reply)
{
    QList<Json> items;
    for (const Json &item : json::array(reply, "items"))
        if (item.is_object())
            items << item;
    return items;
}

// A work folder's name of its own: the time in microseconds and a random part, for runs started together.
QString workFolderName()
{
    // The clock ticks in milliseconds, so two runs started within the same one share the number,
    // and the 12 random hex digits tell their folders apart.
    return QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('-')
           + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// The local runs started under a key, while they work.
QHash<QString, QPointer<AgentRunner>> &keyedRuns()
{
    // A `QPointer` turns null when its runner is deleted, so an entry that outlives the runner
    // does not dangle.
    static QHash<QString, QPointer<AgentRunner>> runs;
    return runs;
}

} // namespace

DocAi::Limits &DocAi::limits()
{
    // One object for the whole process, handed out by reference: a change applies to every
    // `postResult` that starts afterwards, while one already under way keeps the pauses it copied.
    static Limits current;
    return current;
}

bool DocAi::local() { return AiRouting::isLocal(QStringLiteral("documents")); }

QString DocAi::engine()
{
    const QString chosen = AiRouting::mockupEngine(QStringLiteral("documents"));
    for (const char *known : {"codex", "kimi", "remote"})
        if (chosen == QLatin1String(known))
            return chosen;
    // Any other name becomes an empty text, which `complete` treats as a local agent run and
    // passes on as the engine.
    return {};
}

// Builds the agent's prompt: the task itself, where to read the materials and where to leave the
// answer. The names must match what `complete` does, which writes "materials.md" before the run
// and reads `file` after it.
QString DocAi::taskText(const QString &system, const QString &file)
{
    return QStringList{system,
                       QString(),
                       QStringLiteral("## Материалы"),
                       QString(),
                       QStringLiteral("Все материалы задания — в файле `materials.md` в этой папке: прочитай его целиком, до конца, прежде чем отвечать."),
                       QString(),
                       QStringLiteral("## Куда положить ответ"),
                       QString(),
                       QStringLiteral("Файл `") + file
                           + QStringLiteral("` в этой папке — ответ целиком, ровно в той форме, которую требует задание выше. Больше ничего не создавай и не меняй.")}
        .join(QLatin1Char('\n'));
}

QCoro::Task<void> DocAi::generate(QString projectId, QString type)
{
    if (!local()) {
        auto asking = TrelkApi::generateDocument(projectId, type);
        co_await std::move(asking);
        co_return;
    }
    auto asking = TrelkApi::generateDocumentLocal(projectId, type);
    const Json reply = co_await std::move(asking);
    const Json *task = json::field(reply, "task");
    // Without a task object there is nothing to run, so the call ends quietly here.
    if (!task || !task->is_object())
        co_return;
    // `task` points into `reply`, which is gone when this coroutine ends. `_generate` takes its
    // task by value, so the detached run works on its own copy.
    runDetached(_generate(projectId, json::asText(json::field(reply, "id")), *task), "local document generation");
}

QCoro::Task<void> DocAi::_generate(QString projectId, QString documentId, Json task)
{
    // Copies: a lambda of a coroutine does not capture the coroutine's parameters (g++ 12).
    const QString project = projectId;
    const QString document = documentId;
    auto running = outcomeOf(json::asText(json::field(task, "system")), json::asText(json::field(task, "user")), documentFile, project);
    const Outcome outcome = co_await std::move(running);
    // The lambda may be called up to three times, so it holds its own copies and moves nothing out
    // of them.
    auto posting = postResult([project, document, outcome] { return TrelkApi::documentGenerated(project, document, outcome.answer, outcome.error); },
                              project, document);
    const std::optional<Json> reply = co_await std::move(posting);
    auto auditing = _auditAsked(project, reply);
    co_await std::move(auditing);
}

QCoro::Task<void> DocAi::_auditAsked(QString projectId, std::optional<Json> reply)
{
    // No reply means that every try to post the result failed, so no audit can have been asked
    // for.
    if (!reply)
        co_return;
    const Json *audit = json::field(*reply, "audit");
    if (audit && audit->is_object()) {
        auto auditing = _audit(projectId, *audit);
        co_await std::move(auditing);
    }
}

QCoro::Task<void> DocAi::_audit(QString projectId, Json audit)
{
    const QString project = projectId;
    const QString version = json::asText(json::field(audit, "version_id"));
    const QString system = json::asText(json::field(audit, "system"));
    Outcome outcome;
    // Without a system text no run is made, but the empty outcome is still posted for this
    // version.
    if (!system.isEmpty()) {
        auto running = outcomeOf(system, json::asText(json::field(audit, "user")), QStringLiteral("audit.json"), projectId);
        outcome = co_await std::move(running);
    }
    // The reply is dropped, unlike after a generation or a fix, so one audit does not lead to
    // another.
    auto posting = postResult([project, version, outcome] { return TrelkApi::versionAudited(project, version, outcome.answer, outcome.error); },
                              project, version);
    (void)co_await std::move(posting);
}

QCoro::Task<QString> DocAi::complete(QString system, QString user, QString file, QString projectId, QString runKey)
{
    const QString chosen = engine();
    // This branch returns before a folder or a runner exists, so `file`, `projectId` and `runKey`
    // play no part in it and `stopRun` finds nothing to stop.
    if (chosen == QLatin1String("remote")) {
        auto asking = RemoteModel::complete(user, system);
        QString answer = co_await std::move(asking);
        // An empty answer fails as the agent's does; any other goes on untrimmed.
        if (answer.trimmed().isEmpty())
            throw DocAiError(QStringLiteral("модель вернула пустой ответ"));
        co_return answer;
    }
    // Refused (LayoutError, in Russian) when .trelk or a folder below it is a link: the customer's
    // materials and the agent's run stay inside the project.
    auto basing = ProjectPaths::tmpDir(projectId, QStringLiteral("docs"), QStringLiteral("trelk-docs"));
    const QString base = co_await std::move(basing);
    const QString name = workFolderName();
    const QString folder = QDir(base).filePath(name);
    const QString answerPath = QDir(folder).filePath(file);
    const QString context = QStringLiteral("Документы · ") + file;
    const QString source = AgentEngines::label(AiRouting::agentFor(QStringLiteral("documents")));
    const QByteArray materials = user.toUtf8();
    // The failure is kept here and rethrown at the end, because removing the folder needs a
    // `co_await`, which a catch block cannot contain.
    std::exception_ptr failure;
    QString answer;
    try {
        // Folder and materials must both be in place before the run starts, since the prompt tells
        // the agent to read that file. The disk work is handed to a worker, and an exception from
        // it lands in the catch below.
        auto making = onWorker([base, name, folder, materials] {
            if (!files::makeFolderUnder(base, name))
                throw FileError::notWritten(folder);
            files::replaceUnderOrThrow(base, name + QStringLiteral("/materials.md"), materials);
        });
        co_await std::move(making);
        AiLog::instance().add(source, AiLogKind::request, QStringLiteral("Файл materials.md"), user, {.at = {}, .context = context, .meta = {}});
        auto runner = std::make_unique<AgentRunner>();
        // A second run under the same key replaces the entry, so `stopRun` then reaches only the
        // newer one.
        if (!runKey.isEmpty())
            keyedRuns().insert(runKey, runner.get());
        // The key goes with the run, however it ends.
        const auto unkey = qScopeGuard([runKey, held = QPointer<AgentRunner>(runner.get())] {
            // The comparison leaves the entry alone when a later run has taken over the key. The
            // guard is declared after `runner` and so destroyed before it, which means `held` is
            // not yet null here.
            if (!runKey.isEmpty() && keyedRuns().value(runKey) == held)
                keyedRuns().remove(runKey);
        });
        AgentRunOptions options;
        options.engine = chosen;
        options.commands = false;
        auto running = runner->run(taskText(system, file), folder, context, QStringLiteral("documents"), options);
        const bool done = co_await std::move(running);
        if (!done) {
            const QString why = runner->error();
            throw DocAiError(why.isEmpty() ? QStringLiteral("агент не справился") : why);
        }
        auto reading = onWorker([answerPath] { return files::readIfAny(answerPath, files::Cap::document); });
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        // No value means the agent left no such file. A file that exists but is blank is told
        // apart further down, with its own message.
        if (!bytes)
            throw DocAiError(QStringLiteral("агент не положил ") + file);
        answer = QString::fromUtf8(*bytes).trimmed();
        // Logged before the emptiness test, so that a blank answer shows up in the log too.
        AiLog::instance().add(source, AiLogKind::response, QStringLiteral("Файл ") + file, answer, {.at = {}, .context = context, .meta = {}});
        if (answer.isEmpty())
            throw DocAiError(QStringLiteral("агент оставил ") + file + QStringLiteral(" пустым"));
    } catch (...) {
        failure = std::current_exception();
    }
    // The folder goes whatever happened; a folder that will not go is only logged.
    auto removing = bestEffort(onWorker([base, name] { files::removeTreeUnder(base, name); }), "document work folder");
    co_await std::move(removing);
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

QCoro::Task<void> DocAi::stopRun(QString runKey)
{
    // An unknown key and a runner already deleted both come out as null, so stopping a finished
    // run does nothing.
    const QPointer<AgentRunner> runner = keyedRuns().value(runKey);
    if (!runner)
        co_return;
    auto stopping = runner->stop();
    co_await std::move(stopping);
}

QCoro::Task<QList<Json>> DocAi::fix(QString projectId, QString documentId, QString contradictionId, QString note)
{
    if (local()) {
        auto asking = TrelkApi::fixContradictionLocal(projectId, documentId, contradictionId, note);
        const Json reply = co_await std::move(asking);
        // The items come back at once while the fix itself goes on detached; its result reaches
        // the platform later, through `_fix`.
        co_return _started(projectId, documentId, contradictionId, reply);
    }
    auto asking = TrelkApi::decideContradiction(projectId, documentId, contradictionId, QStringLiteral("fix"), note, QString());
    QList<Json> items = co_await std::move(asking);
    co_return items;
}

QCoro::Task<QList<Json>> DocAi::fixAll(QString projectId, QString documentId)
{
    auto asking = TrelkApi::fixAllContradictions(projectId, documentId, local());
    const Json reply = co_await std::move(asking);
    const QStringList ids = textsOf(json::object(reply, "task").value("ids", Json()));
    // One run covers all the contradictions. With ids "7" and "9", "7" is passed as the
    // contradiction, and `_fix` later posts the full list beside it. With no ids, `value(0)` is an
    // empty text and `_started` starts nothing.
    co_return _started(projectId, documentId, ids.value(0), reply);
}

QList<Json> DocAi::_started(QString projectId, QString documentId, QString contradictionId, const Json &reply)
{
    const Json *task = json::field(reply, "task");
    // The reply's items are returned whether or not a run starts, so a reply without a task still
    // updates the caller's list.
    if (task && task->is_object() && !contradictionId.isEmpty())
        runDetached(_fix(projectId, documentId, contradictionId, *task), "local contradiction fix");
    return objectsOf(reply);
}

QCoro::Task<void> DocAi::_fix(QString projectId, QString documentId, QString contradictionId, Json task)
{
    const QString project = projectId;
    const QString document = documentId;
    const QString contradiction = contradictionId;
    auto running = outcomeOf(json::asText(json::field(task, "system")), json::asText(json::field(task, "user")), documentFile, project);
    const Outcome outcome = co_await std::move(running);
    // `value` throws on a JSON value that is not an object; `_started` lets only objects through.
    // A task without "ids" gives an empty list.
    const QStringList ids = textsOf(task.value("ids", Json()));
    // Stays unset when the task gives no number, so that a missing version is not posted as
    // version 0.
    std::optional<int> base;
    if (const std::optional<double> number = json::numberIfAny(task, "base_version"))
        base = int(*number);
    auto posting = postResult(
        [project, document, contradiction, base, outcome, ids] {
            return TrelkApi::contradictionFixed(project, document, contradiction, base, outcome.answer, outcome.error, ids);
        },
        project, document);
    const std::optional<Json> reply = co_await std::move(posting);
    auto auditing = _auditAsked(project, reply);
    co_await std::move(auditing);
}

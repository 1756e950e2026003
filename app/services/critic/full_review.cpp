/*
 * Runs a full comparison of a project's code with its requirements: fetches the task in parts, has
 * the agent work on each in the project folder, merges the answers and submits them once. `run` is
 * the entry point and goes part by part through `_task` and `_part`, since the agent's answer is a
 * file that must be cleared, written and read in turn. Progress, error and result are shared
 * fields changed through `_set`, which also notifies listeners. The coroutines can outlive the
 * object, so they hold a `QPointer` and test it after an await before touching members. Problems
 * travel as exceptions up to `run`, which turns them into error text.
 */
#include "services/critic/full_review.h"

#include "core/app_settings.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/platform_client/api_transport.h"
#include "services/platform_client/endpoint_forms.h"
#include "services/platform_client/wizard_api.h"
#include "services/projects/project_work.h"
#include "services/repo_sync/git_runner.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

namespace {

const QString busyText = QStringLiteral("Агент уже занят — дождитесь, пока он закончит");
const QString malformedText = QStringLiteral("Агент записал результат не по форме — повторите сверку");

// Orders verdicts by gravity for the merge in `run`; `other` is the rank the caller wants for a
// word not listed.
int rankOf(const QString &verdict, int other)
{
    if (verdict == QLatin1String("ok"))
        return 0;
    if (verdict == QLatin1String("warnings"))
        return 1;
    if (verdict == QLatin1String("concerns"))
        return 2;
    return other;
}

// Where the answer file may be: the platform's relative path, kept inside the folder (no "..", no
// absolute or drive form, no link leading out); none otherwise.
std::optional<QString> answerFileIn(const QString &folder, const QString &relative)
{
    if (relative.trimmed().isEmpty())
        return std::nullopt;
    return files::inside(folder, relative);
}

} // namespace

FullReview &FullReview::instance()
{
    // The object is never deleted, so its destructor doesn't run at exit.
    static auto *review = new FullReview;
    return *review;
}

FullReview::FullReview(QObject *parent) : Notifier(parent) {}

std::optional<Json> FullReview::parseResult(const QString &text)
{
    QString body = text.trimmed();
    if (body.startsWith(QLatin1String("```"))) {
        static const QRegularExpression fence(QStringLiteral("^```[A-Za-z]*\\s*"));
        body.remove(fence);
        if (body.endsWith(QLatin1String("```")))
            body.chop(3);
    }
    // Cuts from the first brace to the last, so words around the object do no harm: a line of
    // greeting before {"verdict":"ok"} is dropped. Text with no braces, or with the closing one
    // first, gives none.
    const qsizetype first = body.indexOf(QLatin1Char('{'));
    const qsizetype last = body.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last <= first)
        return std::nullopt;
    std::optional<Json> parsed = json::parse(body.mid(first, last - first + 1).toUtf8());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

QCoro::Task<QString> FullReview::_head(QString folder)
{
    try {
        GitRunOptions options;
        options.encoding = GitEncoding::utf8;
        options.timeout = std::chrono::seconds(45);
        options.journal = false;
        auto asking = GitRunner::_run(QStringLiteral("git"), {QStringLiteral("-C"), folder, QStringLiteral("rev-parse"), QStringLiteral("HEAD")},
                                      std::move(options));
        const GitResult head = co_await std::move(asking);
        co_return head.ok() ? head.out.trimmed() : QString();
    } catch (...) {
        // The commit only accompanies the review, so a missing git, a timeout or any other failure
        // gives an empty string instead of ending the whole run.
        co_return QString();
    }
}

QStringList FullReview::workingNow() const
{
    return _running ? QStringList{QStringLiteral("Полная сверка кода с требованиями")} : QStringList{};
}

// For each argument none means "leave as it is". The result has two levels: an outer none keeps
// the old result, while a filled outer with an empty inner one clears it.
void FullReview::_set(std::optional<bool> running, std::optional<QString> error, std::optional<std::optional<Json>> result)
{
    if (running)
        _running = *running;
    if (error)
        _error = *error;
    if (result)
        _result = *result;
    // Sent after all the fields are written, so a listener never reads half of an update. It goes
    // out even when nothing was passed, which `run` uses to announce a new part label.
    notifyChanged();
    ProjectWork::changedSomewhere();
}

QCoro::Task<Json> FullReview::_task(QString projectId, int part)
{
    // Read as it came: the answer file's place is judged below, with the review's own message.
    auto fetching = ApiTransport::_getMap(EndpointForms::_project(projectId) + QStringLiteral("/reviews/full/task?part=") + QString::number(part));
    Json task = co_await std::move(fetching);
    co_return task;
}

QCoro::Task<Json> FullReview::_part(Project project, QString folder, Json task)
{
    // An empty `Json` returned below means only that the object is gone; `run` makes the same test
    // before it uses the answer.
    const QPointer<FullReview> self(this);
    const QString relative = json::text(task, "output_path");
    // The old answer goes before the agent runs, so a stale file never counts as this part's answer.
    auto preparing = onWorker([folder, relative]() -> std::optional<QString> {
        const std::optional<QString> file = answerFileIn(folder, relative);
        if (!file)
            return std::nullopt;
        // Level by level from the folder: a link on the way, even one to elsewhere in the project, is no place for it.
        if (files::kindUnder(folder, relative) == files::Kind::Link)
            return std::nullopt;
        if (!files::removeUnder(folder, relative))
            throw FileError::notWritten(*file);
        // Both separators are looked for: "out/part1/result.json" is cut at 9, so the folder
        // "out/part1" is made. A bare file name gives -1 and needs no folder.
        const qsizetype cut = std::max(relative.lastIndexOf(QLatin1Char('/')), relative.lastIndexOf(QLatin1Char('\\')));
        if (cut > 0 && !files::makeFolderUnder(folder, relative.left(cut)))
            return std::nullopt;
        return file;
    });
    const std::optional<QString> file = co_await std::move(preparing);
    if (!self)
        co_return Json();
    // A place that was refused and a folder that couldn't be made both arrive as none and share
    // one message.
    if (!file)
        throw Stop(malformedText);
    const QString label = QStringLiteral("Сверка кода · ") + project.name + (_partLabel.isEmpty() ? QString() : QStringLiteral(" · ") + _partLabel);
    AgentRunner &runner = AgentRunner::instance();
    auto running = runner.run(json::text(task, "prompt"), folder, label, QStringLiteral("coding"));
    const bool done = co_await std::move(running);
    if (!self)
        co_return Json();
    if (!done)
        throw Stop(runner.error());
    const QString answerFile = *file;
    auto reading = onWorker([answerFile] { return files::readIfAny(answerFile, files::Cap::evidence); });
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!self)
        co_return Json();
    // The old file was removed before the agent started, so no file here means that this run wrote
    // none.
    if (!bytes)
        throw Stop(QStringLiteral("Агент закончил, но не записал результат сверки"));
    const std::optional<Json> answer = parseResult(QString::fromUtf8(*bytes));
    if (!answer)
        throw Stop(malformedText);
    co_return *answer;
}

QCoro::Task<bool> FullReview::run(Project project)
{
    // There is no await between this test and setting `_running` below, so a second call on the
    // same thread can't slip in. A refused call changes just the error text, and the running flag
    // and result stay.
    if (_running || AgentRunner::instance().running()) {
        _set(std::nullopt, busyText, std::nullopt);
        co_return false;
    }
    const QPointer<FullReview> self(this);
    _projectId = project.id;
    // Marks the run as started, empties the error and clears the last result: the empty inner
    // optional is a filled argument for `_set`.
    _set(true, QString(), std::optional<Json>());
    try {
        AppSettings *settings = AppSettings::instance();
        const QString folder = settings ? settings->syncDir(project.id) : QString();
        // The folder is captured by value because the check runs on a worker, away from this
        // object's members.
        auto looking = onWorker([folder] { return !folder.isEmpty() && files::kindOf(folder) == files::Kind::Dir; });
        const bool present = co_await std::move(looking);
        if (!self)
            co_return false;
        if (!present)
            throw Stop(QStringLiteral("Папка проекта не выбрана — синхронизируйте файлы проекта во вкладке «Файлы»"));
        auto first = _task(project.id, 0);
        const Json task0 = co_await std::move(first);
        if (!self)
            co_return false;
        const Json *registry = json::field(task0, "has_registry");
        // Only a JSON true lets the run go on; a missing or mistyped key counts as no registry.
        if (!registry || !registry->is_boolean() || !registry->get<bool>())
            throw Stop(QStringLiteral("Реестра требований ещё нет — его строит подготовка к разработке"));
        // At least one part: a count of 0 would submit an empty review as "ok".
        const int count = int(std::max<qint64>(1, json::intField(task0, "parts", 1)));
        // The skeleton holds every list from the start, so the submitted review has all its keys
        // even if the answers leave some out.
        Json merged = Json::object();
        merged["verdict"] = "ok";
        merged["summary_md"] = "";
        for (const char *key : {"requirements", "tasks", "spec_deviations", "risks"})
            merged[key] = Json::array();
        QStringList summaries;
        for (int i = 0; i < count; ++i) {
            _partLabel = count >= 2 ? QStringLiteral("часть %1 из %2").arg(i + 1).arg(count) : QString();
            _set(std::nullopt, std::nullopt, std::nullopt);
            Json task = task0;
            // Part 0 was already fetched to learn the registry flag and the number of parts, so
            // only later parts need a request.
            if (i > 0) {
                auto fetching = _task(project.id, i);
                task = co_await std::move(fetching);
                if (!self)
                    co_return false;
            }
            auto reviewing = _part(project, folder, task);
            const Json answer = co_await std::move(reviewing);
            if (!self)
                co_return false;
            // Lists are joined in part order without looking for repeats: an item reported by two
            // parts appears twice.
            for (const char *key : {"requirements", "tasks", "spec_deviations", "risks"})
                for (const Json &item : json::array(answer, key))
                    merged[key].push_back(item);
            const QString summary = json::text(answer, "summary_md");
            if (!summary.trimmed().isEmpty())
                summaries << summary;
            // An answer without a verdict counts as "warnings", so it can't pass as "ok".
            const QString verdict = json::text(answer, "verdict", QStringLiteral("warnings"));
            // The gravest verdict wins: "ok", "concerns", "warnings" ends as "concerns". An
            // unknown word ranks 1 on arrival and replaces "ok", but 0 once merged, so a later
            // "warnings" takes its place.
            if (rankOf(verdict, 1) > rankOf(json::toQString(merged["verdict"]), 0))
                merged["verdict"] = json::str(verdict);
        }
        _partLabel.clear();
        merged["summary_md"] = json::str(summaries.join(QStringLiteral("\n\n")));
        // Asked after the last part, so it names the commit the folder is at when the agent has
        // finished.
        auto heading = _head(folder);
        const QString commit = co_await std::move(heading);
        merged["commit"] = json::str(commit);
        if (!self)
            co_return false;
        // Reached only when every part gave an answer: a failed part throws before this, so no
        // partial review is sent.
        auto submitting = WizardApi::submitFullReview(project.id, merged);
        const Json reply = co_await std::move(submitting);
        if (!self)
            co_return false;
        _set(false, std::nullopt, std::optional<Json>(reply));
        co_return true;
    } catch (const Stop &stop) {
        // Clearing the running flag lets the next run start. The result stays empty, as it was
        // cleared at the start.
        if (self)
            _set(false, stop.text(), std::nullopt);
    } catch (...) {
        // Anything else ends here as text too, so the caller sees false rather than an exception.
        if (self)
            _set(false, failureText(std::current_exception()), std::nullopt);
    }
    co_return false;
}

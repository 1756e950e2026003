/*
 * Runs one analysis from request to review as a coroutine on the UI side: start() resets the state
 * and awaits analyse(), which fetches the task, copies the code, runs the agent, reads its output
 * and has prototypes() build the mockups. File work is handed to worker threads. The run may be
 * destroyed during a wait, so a QPointer is tested before members are touched again. stop() only
 * raises a flag and stops the runner; the coroutine notices at its next check. Endings by stop or
 * failure drop the work folder, while a finished analysis keeps it for the review.
 */
#include "services/code_docs/code_docs_run.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/json.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/code_docs/code_copy.h"
#include "services/code_docs/code_docs_step_line.h"
#include "services/platform_client/trelk_api.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/projects/project_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace {

// The eight fixed checklist points, in order.
const QList<std::pair<QString, QString>> &fixedPoints()
{
    // The first six keys match the document keys of CodeDocsResult; "components" and "questions"
    // are the two points with no Markdown file behind them.
    static const QList<std::pair<QString, QString>> points{
        {QStringLiteral("idea"), QStringLiteral("Идея")},         {QStringLiteral("brd"), QStringLiteral("BRD")},
        {QStringLiteral("frs"), QStringLiteral("ФТ")},            {QStringLiteral("srs"), QStringLiteral("СРС")},
        {QStringLiteral("screens"), QStringLiteral("Экраны")},    {QStringLiteral("design"), QStringLiteral("Стиль")},
        {QStringLiteral("components"), QStringLiteral("Компоненты")}, {QStringLiteral("questions"), QStringLiteral("Вопросы")}};
    return points;
}

// Splits the stages into idle (0), analysis (1) and saving (2). Review and failed belong to the
// analysis, so reaching them does not reset the progress.
int progressGroup(CodeDocsStage stage)
{
    switch (stage) {
    case CodeDocsStage::idle:
        return 0;
    case CodeDocsStage::saving:
    case CodeDocsStage::design:
    case CodeDocsStage::saved:
        return 2;
    default:
        return 1;
    }
}

// Guards the purge, which deletes whole folders: the root must carry one of two exact names and
// must not be, or contain, the system's temporary folder.
bool isOwnTempRoot(const QString &root)
{
    const QString name = QFileInfo(root).fileName();
    if (name != QLatin1String("code-docs") && name != QLatin1String("trelk-code-docs"))
        return false;
    // Both paths are made canonical so that a link or another spelling cannot hide a match. The
    // slash added to each side in the test below keeps "/x/code-docs" from being taken for a
    // parent of "/x/code-docs-2".
    const QString canonicalRoot = files::canonical(root);
    const QString system = files::canonical(QDir::tempPath());
    // Neither the temporary folder itself nor a folder that holds it.
    return canonicalRoot != system && !QString(system + QLatin1Char('/')).startsWith(canonicalRoot + QLatin1Char('/'));
}

} // namespace

QString codeDocsPointLabel(const QString &key)
{
    for (const auto &[point, label] : fixedPoints())
        if (point == key)
            return label;
    return {};
}

CodeDocsRun::Limits &CodeDocsRun::limits()
{
    static Limits all;
    return all;
}

// The leading space is part of the result, so callers append it straight after a word and get no
// stray space when the name is empty.
QString CodeDocsRun::quotedName(const QString &name)
{
    return name.isEmpty() ? QString() : QStringLiteral(" «") + name + QStringLiteral("»");
}

double codeDocsProgress(int commands, int done, int points, int reads, int expected, CodeDocsStage stage)
{
    switch (stage) {
    case CodeDocsStage::idle:
    case CodeDocsStage::failed:
        return 0;
    case CodeDocsStage::task:
        return 0.02;
    case CodeDocsStage::copy:
        return 0.06;
    case CodeDocsStage::review:
    case CodeDocsStage::saved:
        return 1;
    case CodeDocsStage::agent:
    case CodeDocsStage::prototype: {
        // Clamping keeps a tiny project from looking fully read after two commands, a huge one
        // from never getting there, and the divisor above zero.
        const double yardstick = std::clamp(expected, 15, 120);
        const double read = std::min(1.0, (commands + reads) / yardstick);
        const double checked = points > 0 ? std::min(1.0, double(done) / points) : 0;
        // With 300 files the yardstick is 120, so 60 commands and reads give 0.5; 4 of 8 points
        // give 0.5 as well, and the result is 0.1 + 0.2 + 0.235 = 0.535. The cap of 0.97 leaves
        // the full bar to review and saved.
        return std::min(0.97, 0.1 + 0.4 * read + 0.47 * checked);
    }
    case CodeDocsStage::saving:
    case CodeDocsStage::design:
        // 3 of 6 points give 0.05 + 0.46 = 0.51. The multiplication by 0.92 comes first, which
        // keeps the division out of integer arithmetic.
        return points > 0 ? std::min(0.97, 0.05 + 0.92 * done / points) : 0.05;
    }
    return 0;
}

CodeDocsRun::CodeDocsRun(QString project, QObject *parent)
    : Notifier(parent)
    , _project(std::move(project))
    , _runner(new AgentRunner(this))
{
}

CodeDocsRun::~CodeDocsRun() = default;

// Review, saved and failed count as inactive: start() and clear() are allowed there, and stop()
// does nothing.
bool CodeDocsRun::active() const
{
    switch (_stage) {
    case CodeDocsStage::task:
    case CodeDocsStage::copy:
    case CodeDocsStage::agent:
    case CodeDocsStage::prototype:
    case CodeDocsStage::saving:
    case CodeDocsStage::design:
        return true;
    default:
        return false;
    }
}

void CodeDocsRun::setStage(CodeDocsStage stage, const QString &text)
{
    // Has to run before _stage is overwritten, since it compares the old stage with the new. Copy
    // to agent stays in one group and keeps the progress; review to saving changes group and
    // starts from 0.
    if (progressGroup(stage) != progressGroup(_stage))
        _checklist._progress = 0;
    _stage = stage;
    _status = text;
    _checklist.recount();
    _checklist.note(text);
}

void CodeDocsRun::dropWork()
{
    // Watching ends before the folder goes, and also when there is no folder to delete.
    _checklist.unwatch();
    if (_work.isEmpty())
        return;
    // A copy of up to 40,000 files: deleted off the UI thread; links inside are removed, not followed.
    const QFileInfo work(QDir::fromNativeSeparators(_work));
    runDetached(onWorker([root = work.path(), name = work.fileName()] { (void)files::removeTreeUnder(root, name); }), "code copy removal");
    // Forgotten at once, although the removal is still under way: a second call finds nothing to
    // do. The removal holds its own copies of the two path parts, so it does not depend on this
    // object.
    _work.clear();
}

// Touches no member, which lets analyse() call it from a worker thread.
void CodeDocsRun::purgeStale(const QString &root)
{
    if (root.isEmpty() || !isOwnTempRoot(root))
        return;
    bool listed = false;
    const QStringList names = files::list(root, &listed);
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-staleWork.count());
    for (const QString &name : names) {
        const QString path = QDir::fromNativeSeparators(root) + QLatin1Char('/') + name;
        // Only real folders directly under the root are candidates; plain files and links stay.
        // The age is that of the folder itself: last modified 25 hours ago it goes, 23 hours ago
        // it stays.
        if (files::kindUnder(root, name) != files::Kind::Dir || QFileInfo(path).lastModified() >= cutoff)
            continue;
        if (!files::removeTreeUnder(root, name))
            return; // the purge ends quietly at its first failure
    }
}

// A stop leads back to idle and sets no error. The line is noted last so that it closes the log,
// and _stopped stays true until the next start().
void CodeDocsRun::endStopped(const QString &line)
{
    setStage(CodeDocsStage::idle, QString());
    _status.clear();
    _action.clear();
    dropWork();
    _checklist.note(line);
}

void CodeDocsRun::fail(const QString &error)
{
    // Stored before the stage changes, so whoever sees the failed stage also finds its error.
    _error = error;
    setStage(CodeDocsStage::failed, QStringLiteral("Разбор не получился"));
    _action.clear();
    dropWork();
    _checklist.note(QStringLiteral("⚠ ") + error);
}

void CodeDocsRun::clear()
{
    if (active())
        return;
    // Set directly and not through setStage(), which would write a line to the log that clear()
    // promises to keep. That is why the progress is reset by hand and the change is announced at
    // the end. _resultSerial is left alone, so a later result still gets a new number.
    _stage = CodeDocsStage::idle;
    _status.clear();
    _action.clear();
    _error.clear();
    _checklist._progress = 0;
    _result.reset();
    _saving.reset();
    dropWork();
    notifyChanged();
}

QCoro::Task<void> CodeDocsRun::stop()
{
    if (!active())
        co_return;
    // Raised before the runner is stopped, so that analyse() already sees it when the agent's run
    // returns. While the task is fetched or the code copied, the flag alone counts: the run ends
    // at the check after the copy.
    _stopped = true;
    auto stopping = _runner->stop();
    co_await std::move(stopping);
}

// The arguments are taken by value because the coroutine goes on after the caller's own strings
// may be gone.
QCoro::Task<void> CodeDocsRun::start(QString folder, QString engine)
{
    if (active())
        co_return;
    const QPointer<CodeDocsRun> self(this);
    // An earlier result under review still has its folder on disk; it is dropped here, before a
    // new path replaces it.
    dropWork();
    _folder = folder;
    // A flag left from a stopped run would end this one at its first check.
    _stopped = false;
    _error.clear();
    _action.clear();
    _result.reset();
    _saving.reset();
    _checklist.restart();
    _startedAt = QDateTime::currentDateTime();
    try {
        auto analysing = analyse(folder, engine);
        co_await std::move(analysing);
    } catch (...) {
        if (!self)
            co_return;
        // A stop outranks the error: whatever is thrown after the user stopped the run is reported
        // as a stop, not as a failure.
        if (_stopped)
            endStopped(QStringLiteral("Разбор остановлен"));
        else
            fail(shownFailureText());
    }
}

QCoro::Task<void> CodeDocsRun::analyse(QString folder, QString engine)
{
    const QPointer<CodeDocsRun> self(this);
    setStage(CodeDocsStage::task, QStringLiteral("Беру задание на платформе…"));
    auto asking = TrelkApi::codeDocsTask(_project);
    // Awaited into a local first; assigning straight to the member would write into a destroyed
    // run if it went away during the wait.
    Json task = co_await std::move(asking);
    if (!self)
        co_return;
    _task = std::move(task);

    QStringList existing;
    for (const Json &key : json::array(_task, "existing"))
        existing << json::textForm(key);
    QList<std::pair<QString, QString>> points;
    // Points the task lists as existing are left off the checklist and so do not weigh on the
    // progress: with "idea" and "brd" present, six of the eight remain.
    for (const auto &point : fixedPoints())
        if (!existing.contains(point.first))
            points.append(point);
    _checklist.setPoints(points);

    auto rooting = ProjectPaths::tmpDir(_project, QStringLiteral("code-docs"), QStringLiteral("trelk-code-docs"));
    const QString root = co_await std::move(rooting);
    if (!self)
        co_return;
    // The time in microseconds names the folder, so runs that share a root do not land in the same
    // one.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    const QString leaf = QString::number(micros.count());
    const QString work = QDir::fromNativeSeparators(root) + QLatin1Char('/') + leaf;
    // The purge of old copies (tens of thousands of files) and the new folder: off the UI thread.
    auto offThread2 = onWorker([root, leaf, work] {
        purgeStale(root);
        if (!files::makeFolderUnder(root, leaf))
            throw FileError::notWritten(QDir::toNativeSeparators(work));
    });
    co_await std::move(offThread2);
    if (!self)
        co_return;
    // Set only once the folder exists; from here on dropWork() has something to delete.
    _work = work;

    setStage(CodeDocsStage::copy, QStringLiteral("Копирую код — папка проекта не меняется…"));
    auto copying = copyForAgent(folder, work);
    const CodeCopy copy = co_await std::move(copying);
    if (!self)
        co_return;
    if (copy.files == 0)
        throw AppError(QStringLiteral("в папке не нашлось файлов кода"));
    // The number of copied files becomes the yardstick for the reading share in
    // codeDocsProgress().
    _checklist._expected = int(copy.files);
    QString copied = QStringLiteral("Копия кода: файлов ") + QString::number(copy.files) + QStringLiteral(", ")
                     + QString::number(double(copy.bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" МБ");
    if (copy.skipped > 0)
        copied += QStringLiteral("; пропущено двоичных и больших — ") + QString::number(copy.skipped);
    _checklist.note(copied);

    // The first look at the flag since start(). It comes before the agent is launched, because a
    // stop during the copy found no agent to end.
    if (_stopped) {
        endStopped(QStringLiteral("Разбор остановлен"));
        co_return;
    }
    setStage(CodeDocsStage::agent, QStringLiteral("Агент читает код и пишет документы…"));
    // The callback stays on the runner, so the steps of the later prototype runs reach the
    // checklist too.
    _runner->onStep = [self](const AgentStep &step) {
        if (self)
            self->_checklist.onStep(step);
    };
    _checklist.watch();

    const QString text = json::text(_task, "prompt") + QStringLiteral("\n\n") + json::text(_task, "about");
    auto running = _runner->run(text, QDir::toNativeSeparators(work), QStringLiteral("Документы из кода"), QStringLiteral("documents"),
                                AgentRunOptions{.engine = engine});
    const bool ok = co_await std::move(running);
    if (!self)
        co_return;
    // One more check once the agent has ended, for files written after the last periodic one. It
    // is made whether the agent succeeded, failed or was stopped.
    auto checking = _checklist.checkOutputsNow();
    co_await std::move(checking);
    if (!self)
        co_return;
    // Tested before the outcome, since a stopped agent may also report failure and that must not
    // show as an error.
    if (_stopped) {
        endStopped(QStringLiteral("Разбор остановлен"));
        co_return;
    }
    if (!ok)
        throw AppError(_runner->error().isEmpty() ? QStringLiteral("агент не справился") : _runner->error());

    auto offThread3 = onWorker([work] { return readCodeDocs(work); });
    CodeDocsResult result = co_await std::move(offThread3);
    if (!self)
        co_return;
    // Tokens do not count here: a run that left only tokens.json fails as empty.
    if (result.isEmpty())
        throw AppError(QStringLiteral("агент ничего не положил в trelk-out/"));

    auto building = prototypes(result, engine);
    result.prototypes = co_await std::move(building);
    if (!self)
        co_return;
    if (_stopped) {
        endStopped(QStringLiteral("Разбор остановлен"));
        co_return;
    }
    // Published only after the prototypes are in, so result() does not show a half-built one. The
    // serial rises with it.
    _result = std::move(result);
    ++_resultSerial;
    // What the result holds counts as done, without a line each.
    for (const QString &key : std::as_const(_checklist._points)) {
        // The checklist also holds "proto:" points by now. They match no document and stay as they
        // are; prototypes() has already marked those that were built.
        const bool covered = key == QLatin1String("questions")    ? !_result->questions.isEmpty()
                             : key == QLatin1String("components") ? !_result->components.isEmpty()
                                                                   : _result->hasDocument(key);
        if (covered)
            _checklist._done.insert(key);
    }
    _action.clear();
    _checklist.unwatch();
    setStage(CodeDocsStage::review, QStringLiteral("Агент закончил — посмотрите и отметьте, что записать"));
}

// Builds the prototypes one after another with the same runner and returns those that worked. One
// that fails leaves a warning in the log and its point open, and the loop goes on; a stop ends the
// loop.
QCoro::Task<QList<CodePrototype>> CodeDocsRun::prototypes(CodeDocsResult result, QString engine)
{
    const QPointer<CodeDocsRun> self(this);
    QList<CodePrototype> built;
    const QList<Json> components = uiComponents(result);
    const QString prompt = json::text(json::object(_task, "prototype"), "prompt");
    if (components.isEmpty() || prompt.isEmpty())
        co_return built;
    const QString folder = codeDocsOutDir(_work) + QStringLiteral("/prototype");
    auto offThread4 = onWorker([work = _work, folder] {
        if (!files::makeFolderUnder(work, QStringLiteral("trelk-out/prototype")))
            throw FileError::notWritten(QDir::toNativeSeparators(folder));
    });
    co_await std::move(offThread4);
    if (!self)
        co_return built;
    // All points are added before the first run, so the checklist's total is settled from the
    // start and does not grow with each prototype.
    for (int i = 0; i < components.size(); ++i) {
        const QString name = json::text(components.at(i), "name");
        _checklist.addPoint(QStringLiteral("proto:") + QString::number(i), name.isEmpty() ? QStringLiteral("Прототип") : QStringLiteral("Прототип: ") + name);
    }
    for (int i = 0; i < components.size() && !_stopped; ++i) {
        const Json component = components.at(i);
        const QString name = json::text(component, "name");
        _action.clear();
        setStage(CodeDocsStage::prototype, QStringLiteral("Агент собирает прототип") + quotedName(name) + QStringLiteral(" — все экраны, как в коде…"));
        const QString label = name.isEmpty() ? QStringLiteral("Прототип по коду") : QStringLiteral("Прототип по коду · ") + name;
        auto running = _runner->run(prototypeTask(component, i), QDir::toNativeSeparators(_work), label, QStringLiteral("mockup"),
                                    AgentRunOptions{.engine = engine});
        const bool ok = co_await std::move(running);
        if (!self)
            co_return built;
        // A prototype cut short is not read. The caller sees the same flag and drops those already
        // built.
        if (_stopped)
            break;
        std::optional<CodePrototype> prototype;
        QString refused;
        if (ok) {
            const QString file = folder + QLatin1Char('/') + QString::number(i) + QStringLiteral(".json");
            const QString path = json::text(component, "path");
            try {
                auto offThread5 = onWorker([file, name, path] { return readCodePrototype(file, name, path); });
                prototype = co_await std::move(offThread5);
            } catch (const FileError &error) {
                refused = error.text();
            }
            if (!self)
                co_return built;
        }
        if (prototype) {
            // Counted before the move on the next line, which empties the prototype.
            const int screens = prototype->screens();
            built.append(*std::move(prototype));
            _checklist.markDone(QStringLiteral("proto:") + QString::number(i));
            _checklist.note(QStringLiteral("Прототип") + quotedName(name) + QStringLiteral(": экранов — ") + QString::number(screens));
        } else {
            // The reason is picked in order: the file's own error, then a file without usable
            // screens when the agent had finished well, then the runner's error.
            _checklist.note(QStringLiteral("⚠ Прототип") + quotedName(name) + QStringLiteral(" не собрался: ")
                 + (!refused.isEmpty() ? refused : ok ? QStringLiteral("в файле нет экранов") : _runner->error()));
        }
    }
    co_return built;
}

// Picks the components whose kind the task lists in "ui_kinds". Their positions in this list, not
// in the full one, number the checklist points and the prototype files.
QList<Json> CodeDocsRun::uiComponents(const CodeDocsResult &result) const
{
    QStringList kinds;
    for (const Json &kind : json::array(_task, "ui_kinds"))
        kinds << json::textForm(kind);
    QList<Json> chosen;
    for (const Json &component : result.components)
        if (kinds.contains(json::text(component, "kind")))
            chosen.append(component);
    if (chosen.isEmpty() && result.hasDocument(QStringLiteral("screens")) && result.components.isEmpty())
        chosen.append(Json{{"name", ""}, {"kind", "web"}, {"path", "./"}, {"stack", ""}, {"platforms", Json::array()}});
    return chosen;
}

// The file name asked for here must match the one prototypes() reads back: index 2 means
// trelk-out/prototype/2.json in both places.
QString CodeDocsRun::prototypeTask(const Json &component, int index) const
{
    const Json prototype = json::object(_task, "prototype");
    const QString name = json::text(component, "name");
    const QString path = json::text(component, "path");
    QString described;
    if (name.isEmpty()) {
        described = QStringLiteral("Интерфейс проекта целиком (папка `") + path + QStringLiteral("`).");
    } else {
        described = QStringLiteral("«") + name + QStringLiteral("» — ") + json::text(component, "kind") + QStringLiteral(", папка `") + path
                    + QLatin1Char('`');
        const QString stack = json::text(component, "stack");
        // Stack and platforms are added only when given, so the sentence has no empty labels; the
        // full stop comes after whatever was added.
        if (!stack.isEmpty())
            described += QStringLiteral(", стек: ") + stack;
        QStringList platforms;
        for (const Json &platform : json::array(component, "platforms"))
            platforms << json::textForm(platform);
        if (!platforms.isEmpty())
            described += QStringLiteral(", платформы: ") + platforms.join(QStringLiteral(", "));
        described += QLatin1Char('.');
    }
    // The empty strings turn into blank lines once joined, which sets the Markdown headings apart
    // from the text around them.
    return QStringList{json::text(prototype, "prompt"),
                       QString(),
                       QStringLiteral("## Компонент"),
                       QString(),
                       described,
                       QString(),
                       QStringLiteral("## Куда положить результат"),
                       QString(),
                       QStringLiteral("Файл `trelk-out/prototype/") + QString::number(index)
                           + QStringLiteral(".json` — мокап целиком, один JSON-объект. Существующий файл перезапиши."),
                       QString(),
                       QStringLiteral("## Правила мокапа"),
                       QString(),
                       json::text(prototype, "rules"),
                       QString(),
                       json::text(prototype, "catalog")}
        .join(QLatin1Char('\n'));
}

/*
 * Runs a build's recipe against one commit and stores the resulting record in the receipt.
 * verifyLocal notes the revision and attempt it starts from, decides between the project folder
 * and a detached copy, then calls _prepareWorking, _chooseRun, _startComponents, _scenario and
 * _keep in that order, because later steps read fields of the shared Run that earlier ones filled.
 * An exception from those steps leads to _dropCopy, which cleans up and rethrows. The build can
 * change or vanish during a wait, so HEAD, folder, version, revision and attempt are compared
 * again before the record is kept.
 */
#include "services/express/express_build_acceptance.h"

#include "services/express/express_build.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_paths.h"
#include "services/express/express_plan_commit.h"
#include "services/express/express_run.h"
#include "services/local_run/version_runs.h"
#include "services/repo_sync/git_in_folder.h"
#include "services/repo_sync/git_sync.h"

#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QPointer>

namespace {

// cleanHead uses this one text for an empty folder, a failed git command and a dirty tree alike,
// so a caller cannot tell these cases apart.
const QString dirtyTree = QStringLiteral("Перед проверкой сохраните изменения проекта в коммит и проверьте состояние Git.");

// Leaves out libraries and keeps the order of the rest. A recipe made of libraries alone gives an
// empty list, which _startComponents refuses.
QList<ExpressComponent> countedComponents(const QList<ExpressComponent> &components)
{
    QList<ExpressComponent> counted;
    for (const ExpressComponent &component : components)
        if (component.plan.kind != QLatin1String("library"))
            counted << component;
    return counted;
}

} // namespace

// _build is read only before the first wait; after that the coroutine works from its own copies
// and needs no guard against the build going away.
QCoro::Task<QString> ExpressBuildAcceptance::cleanHead(QString workspace, bool ignoreUntracked)
{
    const QString folder = workspace.isEmpty() ? _build.dir() : workspace;
    if (folder.isEmpty())
        throw ExpressBuildException(dirtyTree);
    auto finding = GitSync::_git();
    const QString exe = co_await std::move(finding);
    auto statusing = git_in_folder::git(exe, folder,
                                        {QStringLiteral("status"), QStringLiteral("--porcelain"),
                                         ignoreUntracked ? QStringLiteral("--untracked-files=no") : QStringLiteral("--untracked-files=normal")},
                                        {.encoding = GitEncoding::utf8, .journal = false});
    const GitResult status = co_await std::move(statusing);
    auto heading = git_in_folder::git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("HEAD")},
                                      {.journal = false});
    const GitResult head = co_await std::move(heading);
    const QString sha = head.out.trimmed();
    // rev-parse --verify also fails in a repository that has no commit yet, so such a folder is
    // refused like a dirty one.
    if (!head.ok() || sha.isEmpty() || !status.ok() || !status.out.trimmed().isEmpty())
        throw ExpressBuildException(dirtyTree);
    co_return sha;
}

// Falls back to the receipt's active revision when the folder is empty, there is no pins file, its
// revision is not a string, or it names another version: pins of version 3 are ignored by a build
// at version 4.
QCoro::Task<QString> ExpressBuildAcceptance::acceptanceRevision() const
{
    const QPointer<ExpressBuild> self(&_build);
    const QString folder = _build.dir();
    if (!folder.isEmpty()) {
        auto reading = onWorker([folder]() -> std::optional<Json> {
            const QString file = ExpressDelivery::pins(folder);
            // Having no pins file is a normal state and gives nullopt; a file that is there but
            // cannot be read as pins still raises its error.
            if (files::kindOf(file) == files::Kind::Missing)
                return std::nullopt;
            return ExpressDelivery::read(file);
        });
        const std::optional<Json> pins = co_await std::move(reading);
        // An empty string here means the build went during the read, so callers test their own
        // pointer before they use the result.
        if (!self)
            co_return QString();
        const Json *revision = pins ? json::field(*pins, "revision") : nullptr;
        if (pins && json::integer(*pins, "version") == _build._version && revision && revision->is_string())
            co_return json::toQString(*revision);
    }
    co_return _build.receipt().activeRevision();
}

// With an empty commit the recipe comes from the files in the project folder. Otherwise it is read
// out of the commit's git objects, so uncommitted edits of run.json have no effect on it.
QCoro::Task<LocalAcceptance> ExpressBuildAcceptance::acceptanceRecipe(QString commit)
{
    const QString folder = _build.dir();
    if (commit.isEmpty()) {
        auto loading = onWorker([folder] { return LocalAcceptance::load(folder); });
        co_return co_await std::move(loading);
    }
    // The id is pasted into git revision expressions below, so text of any other shape has to stop
    // here.
    if (!ExpressPlanCommit::isCommitId(commit))
        throw ExpressBuildException(QStringLiteral("У готовой сборки нет действительного SHA. Обновите состояние Экспресса."));
    const QPointer<ExpressBuild> self(&_build);
    const QString sha = commit;
    const QString projectId = _build._project.id;
    auto finding = GitSync::_git();
    const QString exe = co_await std::move(finding);
    // cat-file -e prints nothing and only tells whether the object exists. The ^{commit} suffix
    // makes the id of a tree or a blob fail as well.
    auto probing = git_in_folder::git(exe, folder, {QStringLiteral("cat-file"), QStringLiteral("-e"), sha + QStringLiteral("^{commit}")},
                                      {.journal = false});
    const GitResult known = co_await std::move(probing);
    // A commit unknown to the local repository is requested by its sha. If it is still absent
    // afterwards, both blob reads below fail and the last error is thrown.
    if (!known.ok()) {
        GitSync::ReceiveOptions options;
        options.sha = sha;
        auto receiving = GitSync::receiveExpress(projectId, folder, QStringLiteral("local"), true, options);
        co_await std::move(receiving);
    }
    // The order matters: a commit that has run.json in both places uses the one under
    // .trelk/express.
    for (const QString &place : {QStringLiteral(".trelk/express"), QStringLiteral(".express")}) {
        auto reading = git_in_folder::git(exe, folder, {QStringLiteral("cat-file"), QStringLiteral("blob"), sha + QLatin1Char(':') + place + QStringLiteral("/run.json")},
                                          {.encoding = GitEncoding::utf8, .journal = false});
        const GitResult blob = co_await std::move(reading);
        if (blob.ok())
            co_return LocalAcceptance::fromRecipe(blob.out);
    }
    throw ExpressBuildException(
        QStringLiteral("Коммит сборки или его run.json не найден. Синхронизируйте папку проекта в «Файлах» и повторите финальный тест."));
}

// One acceptance run: what it started from, and the folder, copy and product run it uses.
struct ExpressBuildAcceptance::Run {
    // The recipe the caller passed in; _prepareWorking compares it with the one found in the
    // working folder.
    LocalAcceptance shown;
    DeviceChooser chooser;
    // The requested commit; empty means the clean HEAD of the project folder.
    QString given;
    QString givenRevision;
    // An isolated run always gets a copy, and its components are not started through an
    // ExpressRun.
    bool alone = false;
    std::function<void(QString)> step;
    std::function<void(QString)> tell;
    Project project;
    QString folder;
    qint64 version = 0;
    // The revision at the start, compared again in _scenario once the scenario has ended.
    QString noted;
    QString attempt;
    bool copy = false;
    // Set before the copy is created, so that _dropCopy can also remove one whose preparation
    // failed.
    QString copyName;
    QString working;
    QString head;
    // Points either to the project's own run or to the same object as copyRun.
    ExpressRun *runner = nullptr;
    // Set only for a copy that is not isolated; a non-null value means this acceptance has a run
    // of its own to stop and forget.
    QPointer<ExpressRun> copyRun;
    QList<ExpressComponent> counted;
    QMap<QString, QString> components;

    void at(const QString &name) const
    {
        // Both callbacks are optional, and calling an empty std::function would throw.
        if (step)
            step(name);
    }
    void say(const QString &text) const
    {
        if (tell)
            tell(text);
    }
};

QCoro::Task<Json> ExpressBuildAcceptance::verifyLocal(LocalAcceptance acceptance, DeviceChooser chooseDevice, QString commit, QString revision,
                                                      bool isolated, std::function<void(QString)> onStep, std::function<void(QString)> progress)
{
    const QPointer<ExpressBuild> self(&_build);
    // The step coroutines and the scenario callback share ownership of the run, so it lives as
    // long as the last of them.
    auto run = std::make_shared<Run>();
    run->shown = acceptance;
    run->chooser = chooseDevice;
    run->given = commit;
    run->givenRevision = revision;
    run->alone = isolated;
    run->step = onStep;
    run->tell = progress;
    run->project = _build._project;
    run->folder = _build.dir();
    run->version = _build._version;
    // Checked before the receipt is touched: a call without a folder or a version leaves the
    // earlier acceptance as it was.
    if (run->folder.isEmpty() || run->version <= 0)
        throw ExpressBuildException(QStringLiteral("Не найден рецепт запуска. Проверьте папку проекта во вкладке «Файлы» и наличие run.json в собранной версии."));
    const ExpressDelivery delivery(run->folder, run->version);
    auto noting = acceptanceRevision();
    run->noted = co_await std::move(noting);
    if (!self)
        co_return Json();
    run->attempt = json::text(_build.receipt().state(), "attempt_id");
    // A copy that an earlier acceptance left (a fixation killed before its end) goes before the receipt forgets it.
    auto discarding = bestEffort(discardAcceptanceCopy(), "express earlier acceptance copy");
    co_await std::move(discarding);
    if (!self)
        co_return Json();
    // Both keys are nulled before anything is checked, so a run that fails later leaves no earlier
    // acceptance standing.
    auto clearing = delivery.update(Json{{"acceptance", nullptr}, {"acceptance_dir", nullptr}});
    co_await std::move(clearing);
    if (!self)
        co_return Json();

    // An isolated run always takes a copy; otherwise a copy is needed only when the folder is not
    // clean at the requested commit. For a request of a1, a clean folder at b2 differs and a dirty
    // one at a1 makes cleanHead throw, so both give a copy. With no commit requested the project
    // folder itself is used.
    run->copy = run->alone;
    if (!run->copy && !run->given.isEmpty()) {
        try {
            auto heading = cleanHead(run->folder);
            run->copy = co_await std::move(heading) != run->given;
        } catch (const ExpressBuildException &) {
            run->copy = true;
        }
        if (!self)
            co_return Json();
    }
    run->working = run->folder;
    Json record;
    // C++ forbids co_await inside a catch handler, so the exception is stored and the cleanup is
    // awaited after the block.
    std::exception_ptr failure;
    try {
        auto preparing = _prepareWorking(run);
        co_await std::move(preparing);
        if (!self)
            co_return Json();
        auto choosing = _chooseRun(run);
        co_await std::move(choosing);
        if (!self)
            co_return Json();
        auto starting = _startComponents(run);
        const bool started = co_await std::move(starting);
        // False means the build went while the components were being read, and there is nothing
        // left to record.
        if (!started)
            co_return Json();
        auto checking = _scenario(run);
        record = co_await std::move(checking);
        auto keeping = _keep(run, record);
        co_await std::move(keeping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return record;
    // _dropCopy ends by rethrowing, so control never runs off the end of this coroutine without a
    // value.
    auto dropping = _dropCopy(run, failure);
    co_await std::move(dropping);
}

QCoro::Task<void> ExpressBuildAcceptance::_prepareWorking(RunPtr run)
{
    const QPointer<ExpressBuild> self(&_build);
    if (run->copy) {
        QString copyCommit = run->given;
        // Only an isolated run can arrive here without a commit. The project folder must then be
        // clean, and its HEAD is what gets copied.
        if (copyCommit.isEmpty()) {
            auto heading = cleanHead(run->folder);
            copyCommit = co_await std::move(heading);
        }
        // The name joins the version and the time: version 7 at 1700000000000 ms gives
        // acceptance-v7-1700000000000000.
        run->copyName = QStringLiteral("acceptance-v") + QString::number(run->version) + QLatin1Char('-')
                        + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
        run->say(QStringLiteral("Готовлю отдельную копию коммита сборки…"));
        auto preparing = VersionRuns::prepare(run->project, run->copyName, copyCommit, QString(), true, run->folder);
        // prepare answers with the text of its refusal, and an empty string means the copy is
        // ready.
        const QString refused = co_await std::move(preparing);
        if (!refused.isEmpty())
            throw ExpressBuildException(refused);
        run->working = VersionRuns::dirOf(run->folder, run->copyName);
    }
    if (!self)
        co_return;
    const QString working = run->working;
    auto loadingHere = onWorker([working] { return LocalAcceptance::load(working); });
    const LocalAcceptance here = co_await std::move(loadingHere);
    if (!self)
        co_return;
    // Scenario and description must both equal those of the recipe passed in; a difference ends
    // the run before any component is started.
    if (here.scenario != run->shown.scenario || here.description() != run->shown.description())
        throw ExpressBuildException(QStringLiteral("Рецепт изменился. Откройте текущий сценарий и проверьте его команды."));
    auto heading = cleanHead(working);
    run->head = co_await std::move(heading);
    // The copy or folder must stand exactly at the requested commit. Without a request any clean
    // HEAD is accepted and becomes the run's commit.
    if (!run->given.isEmpty() && run->head != run->given)
        throw ExpressBuildException(QStringLiteral("Рабочий коммит изменился. Повторите финальный тест для коммита сборки."));
}

// A run in the project folder reuses the project's own runner as it stands. A copy first needs
// that runner stopped, and then gets a runner bound to its own folder unless it is isolated.
QCoro::Task<void> ExpressBuildAcceptance::_chooseRun(RunPtr run)
{
    run->runner = ExpressRun::of(run->project);
    if (!run->copy)
        co_return;
    if (run->runner->starting())
        throw ExpressBuildException(QStringLiteral("Дождитесь завершения текущего запуска и повторите тест."));
    if (run->runner->running()) {
        run->say(QStringLiteral("Останавливаю предпросмотр этой версии, чтобы освободить порты…"));
        auto stopping = run->runner->stopAll();
        co_await std::move(stopping);
    }
    if (!run->alone) {
        // Kept apart from runner so that _keep and _dropCopy stop only a run made for the copy,
        // not the project's own.
        run->copyRun = ExpressRun::forVersion(run->project, run->copyName, run->working);
        run->runner = run->copyRun;
    }
}

QCoro::Task<bool> ExpressBuildAcceptance::_startComponents(RunPtr run)
{
    const QPointer<ExpressBuild> self(&_build);
    run->at(QStringLiteral("environment"));
    // An isolated run does not use the runner, so its components are parsed directly from the
    // copy's run.json, on a worker.
    if (run->alone) {
        const QString working = run->working;
        auto reading = onWorker([working] {
            return files::readTextOrEmpty(ExpressPaths::existing(working, QStringLiteral("run.json")), files::Cap::manifest);
        });
        const QString runText = co_await std::move(reading);
        if (!self)
            co_return false;
        run->counted = countedComponents(parseRunFile(runText));
    } else {
        auto loading = run->runner->load();
        co_await std::move(loading);
        run->counted = countedComponents(run->runner->components());
    }
    if (run->counted.isEmpty())
        throw ExpressBuildException(QStringLiteral("В рецепте нет запускаемых компонентов."));
    // Nothing is started here for an isolated run; every component is simply noted at the run's
    // commit. Components web and api at a1 give web: a1 and api: a1.
    if (run->alone) {
        for (const ExpressComponent &component : std::as_const(run->counted))
            run->components.insert(component.name, run->head);
        co_return true;
    }
    auto preparing = run->runner->acceptance().prepare(run->counted, run->head, run->chooser, run->tell);
    co_await std::move(preparing);
    // The map comes from this confirmation, not from prepare, so the record names what was
    // confirmed to be running.
    auto confirming = run->runner->acceptance().verifyStarted(run->counted, run->head);
    run->components = co_await std::move(confirming);
    co_return true;
}

QCoro::Task<Json> ExpressBuildAcceptance::_scenario(RunPtr run)
{
    const QPointer<ExpressBuild> self(&_build);
    run->say(QStringLiteral("Выполняю финальный сценарий…"));
    // The scenario step is announced through the callback handed to verify, so verify decides the
    // moment at which it is reported.
    auto scenario = run->shown.verify(run->working, run->head, run->alone, [run] { run->at(QStringLiteral("scenario")); }, run->tell);
    Json record = co_await std::move(scenario);

    run->at(QStringLiteral("environment"));
    // Confirms the components a second time, now that the scenario has ended. The returned map is
    // dropped; the call matters for the exception it may raise.
    if (!run->alone) {
        auto confirming = run->runner->acceptance().verifyStarted(run->counted, run->head);
        co_await std::move(confirming);
    }
    run->at(QStringLiteral("commit"));
    // Files the scenario leaves untracked are tolerated in a copy but still count as dirt in the
    // project folder. Changed tracked files fail the run in both.
    auto rechecking = cleanHead(run->working, run->copy);
    const QString after = co_await std::move(rechecking);
    if (after != run->head)
        throw ExpressBuildException(QStringLiteral("Коммит изменился во время проверки."));
    QString noted;
    // acceptanceRevision reads the build at once, so it may be called only while the build exists.
    if (self) {
        auto noting = acceptanceRevision();
        noted = co_await std::move(noting);
    }
    // The null test has to come first, because the other comparisons read the build. A passed
    // scenario is still refused if, say, the revision was r5 at the start and is r6 now.
    if (!self || _build.dir() != run->folder || _build._version != run->version || noted != run->noted
        || json::text(_build.receipt().state(), "attempt_id") != run->attempt)
        throw ExpressBuildException(QStringLiteral("Во время проверки изменился исполнитель или редакция. Повторите проверку."));

    Json ran = Json::object();
    // QMap walks its keys in sorted order, so the names are inserted in the same order whichever
    // component started first.
    for (auto it = run->components.constBegin(); it != run->components.constEnd(); ++it)
        ran[it.key().toStdString()] = json::str(it.value());
    record["components"] = ran;
    AppSettings *settings = AppSettings::instance();
    record["machine_id"] = json::str(settings ? settings->deviceId() : QString());
    // A revision given by the caller goes into the record in place of the noted one; the
    // comparison above used the noted one either way.
    record["revision"] = json::str(run->givenRevision.isEmpty() ? run->noted : run->givenRevision);
    if (run->alone)
        record["mode"] = "isolated";
    co_return record;
}

// The copy's folder stays on disk after a success. Its path goes into acceptance_dir, while a run
// in the project folder stores null there, so the project folder is never named as a copy.
QCoro::Task<void> ExpressBuildAcceptance::_keep(RunPtr run, Json record)
{
    const ExpressDelivery delivery(run->folder, run->version);
    auto recording =
        delivery.update(Json{{"acceptance", record}, {"acceptance_dir", run->copy ? Json(run->working.toStdString()) : Json(nullptr)}});
    co_await std::move(recording);
    if (run->copyRun) {
        const QPointer<ExpressRun> stopped = run->copyRun;
        // Cleared before the wait, so that _dropCopy would not stop the same run a second time if
        // stopping throws.
        run->copyRun.clear();
        auto stopping = stopped->stopAll();
        ExpressRun::forget(run->project, run->copyName);
        co_await std::move(stopping);
    }
}

// Needs a non-null failure, since rethrowing a null exception_ptr is undefined. The run is stopped
// before its folder is removed, because its processes may still be using that folder.
QCoro::Task<void> ExpressBuildAcceptance::_dropCopy(RunPtr run, std::exception_ptr failure)
{
    // A failed acceptance leaves neither its copy's run nor the copy behind.
    std::exception_ptr thrown = failure;
    if (run->copyRun) {
        ExpressRun::forget(run->project, run->copyName);
        try {
            auto stopping = run->copyRun->stopAll();
            co_await std::move(stopping);
        } catch (...) {
            // A failed stop replaces the original exception but does not prevent the removal of
            // the copy below.
            thrown = std::current_exception();
        }
    }
    // The name is empty when the run used the project folder, so nothing is removed in that case.
    if (!run->copyName.isEmpty()) {
        auto removing = VersionRuns::discardAcceptanceCopy(run->folder, run->copyName);
        co_await std::move(removing);
    }
    std::rethrow_exception(thrown);
}

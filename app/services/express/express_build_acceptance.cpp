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
#include <QFileInfo>

// The final acceptance: the recipe of a build commit, the run of its scenario in the project folder or
// in a detached copy of the commit, and the record in the receipt.

namespace {

const QString dirtyTree = QStringLiteral("Перед проверкой сохраните изменения проекта в коммит и проверьте состояние Git.");

QList<ExpressComponent> countedComponents(const QList<ExpressComponent> &components)
{
    QList<ExpressComponent> counted;
    for (const ExpressComponent &component : components)
        if (component.plan.kind != QLatin1String("library"))
            counted << component;
    return counted;
}

} // namespace

QCoro::Task<QString> ExpressBuild::_cleanHead(QString workspace, bool ignoreUntracked)
{
    const QString folder = workspace.isEmpty() ? dir() : workspace;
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
    if (!head.ok() || sha.isEmpty() || !status.ok() || !status.out.trimmed().isEmpty())
        throw ExpressBuildException(dirtyTree);
    co_return sha;
}

QString ExpressBuild::_acceptanceRevision() const
{
    const QString folder = dir();
    if (!folder.isEmpty() && QFileInfo::exists(ExpressDelivery::pins(folder))) {
        const Json pins = ExpressDelivery::read(ExpressDelivery::pins(folder));
        const Json *revision = json::field(pins, "revision");
        if (json::integer(pins, "version") == _version && revision && revision->is_string())
            return json::toQString(*revision);
    }
    return activeRevision();
}

QCoro::Task<LocalAcceptance> ExpressBuild::acceptanceRecipe(QString commit)
{
    const QString folder = dir();
    if (commit.isEmpty()) {
        auto loading = onWorker([folder] { return LocalAcceptance::load(folder); });
        co_return co_await std::move(loading);
    }
    if (!ExpressPlanCommit::isCommitId(commit))
        throw ExpressBuildException(QStringLiteral("У готовой сборки нет действительного SHA. Обновите состояние Экспресса."));
    const QPointer<ExpressBuild> self(this);
    const QString sha = commit;
    const QString projectId = _project.id;
    auto finding = GitSync::_git();
    const QString exe = co_await std::move(finding);
    auto probing = git_in_folder::git(exe, folder, {QStringLiteral("cat-file"), QStringLiteral("-e"), sha + QStringLiteral("^{commit}")},
                                      {.journal = false});
    const GitResult known = co_await std::move(probing);
    if (!known.ok()) {
        GitSync::ReceiveOptions options;
        options.sha = sha;
        auto receiving = GitSync::receiveExpress(projectId, folder, QStringLiteral("local"), true, options);
        co_await std::move(receiving);
    }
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

QCoro::Task<Json> ExpressBuild::verifyLocal(LocalAcceptance acceptance, DeviceChooser chooseDevice, QString commit, QString revision, bool isolated,
                                            std::function<void(QString)> onStep, std::function<void(QString)> progress)
{
    const QPointer<ExpressBuild> self(this);
    const LocalAcceptance shown = acceptance;
    const DeviceChooser chooser = chooseDevice;
    const QString given = commit;
    const QString givenRevision = revision;
    const bool alone = isolated;
    const std::function<void(QString)> step = onStep;
    const std::function<void(QString)> tell = progress;
    const Project project = _project;
    const QString folder = dir();
    const qint64 version = _version;
    if (folder.isEmpty() || version <= 0)
        throw ExpressBuildException(QStringLiteral("Не найден рецепт запуска. Проверьте папку проекта во вкладке «Файлы» и наличие run.json в собранной версии."));
    const ExpressDelivery delivery(folder, version);
    const QString noted = _acceptanceRevision();
    const QString attempt = json::text(_receipt(), "attempt_id");
    // A copy that an earlier acceptance left (a fixation killed before its end) goes before the receipt forgets it.
    auto discarding = bestEffort(discardAcceptanceCopy(), "express earlier acceptance copy");
    co_await std::move(discarding);
    if (!self)
        co_return Json();
    auto clearing = delivery.update(Json{{"acceptance", nullptr}, {"acceptance_dir", nullptr}});
    co_await std::move(clearing);
    if (!self)
        co_return Json();

    bool copy = alone;
    if (!copy && !given.isEmpty()) {
        try {
            auto heading = _cleanHead(folder);
            copy = co_await std::move(heading) != given;
        } catch (const ExpressBuildException &) {
            copy = true;
        }
        if (!self)
            co_return Json();
    }
    QString copyName;
    QString working = folder;
    QPointer<ExpressRun> copyRun;
    Json record;
    std::exception_ptr failure;
    try {
        if (copy) {
            QString copyCommit = given;
            if (copyCommit.isEmpty()) {
                auto heading = _cleanHead(folder);
                copyCommit = co_await std::move(heading);
            }
            copyName = QStringLiteral("acceptance-v") + QString::number(version) + QLatin1Char('-')
                       + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
            if (tell)
                tell(QStringLiteral("Готовлю отдельную копию коммита сборки…"));
            auto preparing = VersionRuns::prepare(project, copyName, copyCommit, QString(), true, folder);
            const QString refused = co_await std::move(preparing);
            if (!refused.isEmpty())
                throw ExpressBuildException(refused);
            working = VersionRuns::dirOf(folder, copyName);
        }
        if (!self)
            co_return Json();

        auto loadingHere = onWorker([working] { return LocalAcceptance::load(working); });
        const LocalAcceptance here = co_await std::move(loadingHere);
        if (!self)
            co_return Json();
        if (here.scenario != shown.scenario || here.description() != shown.description())
            throw ExpressBuildException(QStringLiteral("Рецепт изменился. Откройте текущий сценарий и проверьте его команды."));
        auto heading = _cleanHead(working);
        const QString head = co_await std::move(heading);
        if (!given.isEmpty() && head != given)
            throw ExpressBuildException(QStringLiteral("Рабочий коммит изменился. Повторите финальный тест для коммита сборки."));

        ExpressRun *run = ExpressRun::of(project);
        if (copy) {
            if (run->starting())
                throw ExpressBuildException(QStringLiteral("Дождитесь завершения текущего запуска и повторите тест."));
            if (run->running()) {
                if (tell)
                    tell(QStringLiteral("Останавливаю предпросмотр этой версии, чтобы освободить порты…"));
                auto stopping = run->stopAll();
                co_await std::move(stopping);
            }
            if (!alone) {
                copyRun = ExpressRun::forVersion(project, copyName, working);
                run = copyRun;
            }
        }
        if (!self)
            co_return Json();

        if (step)
            step(QStringLiteral("environment"));
        QList<ExpressComponent> counted;
        if (alone) {
            auto reading = onWorker([working] {
                return files::readTextOrEmpty(ExpressPaths::existing(working, QStringLiteral("run.json")), files::Cap::manifest);
            });
            const QString runText = co_await std::move(reading);
            if (!self)
                co_return Json();
            counted = countedComponents(parseRunFile(runText));
        } else {
            auto loading = run->load();
            co_await std::move(loading);
            counted = countedComponents(run->components());
        }
        if (counted.isEmpty())
            throw ExpressBuildException(QStringLiteral("В рецепте нет запускаемых компонентов."));
        QMap<QString, QString> components;
        if (alone) {
            for (const ExpressComponent &component : std::as_const(counted))
                components.insert(component.name, head);
        } else {
            auto preparing = run->prepareAcceptance(counted, head, chooser, tell);
            co_await std::move(preparing);
            auto confirming = run->verifyStarted(counted, head);
            components = co_await std::move(confirming);
        }

        if (tell)
            tell(QStringLiteral("Выполняю финальный сценарий…"));
        auto scenario = shown.verify(working, head, alone, [step] {
            if (step)
                step(QStringLiteral("scenario"));
        }, tell);
        record = co_await std::move(scenario);

        if (step)
            step(QStringLiteral("environment"));
        if (!alone) {
            auto confirming = run->verifyStarted(counted, head);
            co_await std::move(confirming);
        }
        if (step)
            step(QStringLiteral("commit"));
        auto rechecking = _cleanHead(working, copy);
        const QString after = co_await std::move(rechecking);
        if (after != head)
            throw ExpressBuildException(QStringLiteral("Коммит изменился во время проверки."));
        if (!self || dir() != folder || _version != version || _acceptanceRevision() != noted || json::text(_receipt(), "attempt_id") != attempt)
            throw ExpressBuildException(QStringLiteral("Во время проверки изменился исполнитель или редакция. Повторите проверку."));

        Json ran = Json::object();
        for (auto it = components.constBegin(); it != components.constEnd(); ++it)
            ran[it.key().toStdString()] = json::str(it.value());
        record["components"] = ran;
        AppSettings *settings = AppSettings::instance();
        record["machine_id"] = json::str(settings ? settings->deviceId() : QString());
        record["revision"] = json::str(givenRevision.isEmpty() ? noted : givenRevision);
        if (alone)
            record["mode"] = "isolated";
        auto recording = delivery.update(Json{{"acceptance", record}, {"acceptance_dir", copy ? Json(working.toStdString()) : Json(nullptr)}});
        co_await std::move(recording);
        if (copyRun) {
            const QPointer<ExpressRun> stopped = copyRun;
            copyRun.clear();
            auto stopping = stopped->stopAll();
            ExpressRun::forget(project, copyName);
            co_await std::move(stopping);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return record;
    // A failed acceptance leaves neither its copy's run nor the copy behind.
    if (copyRun) {
        ExpressRun::forget(project, copyName);
        try {
            auto stopping = copyRun->stopAll();
            co_await std::move(stopping);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!copyName.isEmpty()) {
        auto removing = VersionRuns::discardAcceptanceCopy(folder, copyName);
        co_await std::move(removing);
    }
    std::rethrow_exception(failure);
}

/*
 * Remembers for each component a digest of the run plan the user last agreed to, and tells whether
 * a given plan still matches it. Both approve and approved derive the digest from the plan's JSON
 * in the same way, so a change that reaches the digest brings the question back. File work happens
 * on a worker, and writes also pass through one queue, because each of them reads the whole file,
 * changes one entry and replaces the file.
 */
#include "services/local_run/run_plan_approvals.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/serial_queue.h"
#include "core/worker.h"
#include "services/projects/project_layout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace {

QString fileOf(const QString &projectDir)
{
    return QDir(ProjectLayout::inProject(projectDir, QStringLiteral("run"))).filePath(QStringLiteral("approved.json"));
}

// The program's own file; one that is a link, a pipe or too big counts as no approval at all.
Json readApprovals(const QString &projectDir)
{
    const std::optional<Json> parsed = json::parse(files::readTextOrEmpty(fileOf(projectDir), files::Cap::settings).toUtf8());
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// Everything of the plan that decides what runs; the note and the source do not.
QString digestOf(const RunPlan &plan)
{
    // toJson already leaves the source out, so only the note has to be erased. A plan whose note
    // alone was reworded keeps its approval.
    Json json = plan.toJson();
    json.erase("note");
    return QString::fromLatin1(QCryptographicHash::hash(json::dump(json), QCryptographicHash::Sha256).toHex());
}

} // namespace

QString RunPlanApprovals::commands(const RunPlan &plan)
{
    QStringList lines;
    if (!plan.cwd.isEmpty() && plan.cwd != QStringLiteral("."))
        lines << QStringLiteral("Папка: ") + plan.cwd;
    for (const QString &step : plan.prepare)
        lines << QStringLiteral("Подготовка: ") + step;
    if (!plan.composeFile.isEmpty())
        lines << QStringLiteral("docker compose -f ") + plan.composeFile + QStringLiteral(" up");
    if (!plan.dockerfile.isEmpty())
        lines << QStringLiteral("docker build -f ") + plan.dockerfile + QStringLiteral(" ") + plan.context;
    if (!plan.run.isEmpty())
        lines << QStringLiteral("Запуск: ") + plan.run;
    for (const auto &[key, value] : plan.env)
        lines << QStringLiteral("Переменная: ") + key + QLatin1Char('=') + value;
    // What opens after the start is the plan's too.
    if (!plan.url.isEmpty())
        lines << QStringLiteral("Адрес: ") + plan.url;
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<bool> RunPlanApprovals::approved(QString projectDir, QString component, RunPlan plan)
{
    const QString digest = digestOf(plan);
    auto reading = onWorker([projectDir, component, digest] {
        return json::string(readApprovals(projectDir), component.toUtf8().constData()) == digest;
    });
    co_return co_await std::move(reading);
}

QCoro::Task<void> RunPlanApprovals::approve(QString projectDir, QString component, RunPlan plan)
{
    // Taken before the wait in the queue, so what gets stored is the digest of the plan passed to
    // this call.
    const QString digest = digestOf(plan);
    // One approval at a time, so two never drop each other's line of the file.
    static SerialQueue writes;
    auto writing = writes.run([projectDir, component, digest]() -> QCoro::Task<void> {
        auto storing = onWorker([projectDir, component, digest] {
            // Read inside the queued job and not before it, so that an entry written by the
            // approval just ahead in the queue is kept.
            Json approvals = readApprovals(projectDir);
            // There is one digest per component: approving plan B replaces plan A, and going back
            // to A asks again.
            approvals[component.toStdString()] = json::str(digest);
            const QString path = fileOf(projectDir);
            if (!files::makeFolder(QFileInfo(path).absolutePath()))
                throw FileError::notWritten(path);
            files::replaceOrThrow(path, json::dump(approvals, 2));
        });
        co_await std::move(storing);
    });
    try {
        co_await std::move(writing);
    } catch (...) {
        // The task ends normally even when the folder or the file could not be written; the
        // failure is only logged.
        logSwallowed("run plan approvals");
    }
}

#include "services/local_run/run_plan_approvals.h"

#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "services/projects/project_layout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

QString fileOf(const QString &projectDir)
{
    return QDir(ProjectLayout::inProject(projectDir, QStringLiteral("run"))).filePath(QStringLiteral("approved.json"));
}

Json readApprovals(const QString &projectDir)
{
    QFile file(fileOf(projectDir));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const std::optional<Json> parsed = json::parse(file.readAll());
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// Everything of the plan that decides what runs; the note and the source do not.
QString digestOf(const RunPlan &plan)
{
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

bool RunPlanApprovals::approved(const QString &projectDir, const QString &component, const RunPlan &plan)
{
    return json::string(readApprovals(projectDir), component.toUtf8().constData()) == digestOf(plan);
}

void RunPlanApprovals::approve(const QString &projectDir, const QString &component, const RunPlan &plan)
{
    try {
        Json approvals = readApprovals(projectDir);
        approvals[component.toStdString()] = json::str(digestOf(plan));
        const QString path = fileOf(projectDir);
        QDir().mkpath(QFileInfo(path).absolutePath());
        files::replaceOrThrow(path, json::dump(approvals, 2));
    } catch (...) {
        logSwallowed("run plan approvals");
    }
}

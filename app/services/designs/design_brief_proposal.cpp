#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/remote_conn.h"
#include "services/agents/remote_model.h"
#include "services/designs/design_service.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"

#include <QDir>
#include <QScopeGuard>

namespace {

// A reference as the agent finds it under "refs": the platform's id and file name cut to safe
// characters; "" for a name with a path in it, which is left out.
QString proposalRefName(const Json &ref)
{
    const QString fileName = json::text(ref, "file_name");
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        return {};
    const QString name = DesignService::safeRefName(DesignService::safeRefName(json::text(ref, "id")) + QLatin1Char('-') + fileName);
    return name;
}

QString proposalPrompt(const Json &brief, const QString &componentId, const QString &words)
{
    const Json component = json::object(brief, "component");
    QString name = json::text(component, "name");
    if (name.isEmpty() && !json::field(component, "name"))
        name = componentId;
    QString about = QStringLiteral("«") + name + QStringLiteral("» — ") + json::text(component, "kind");
    if (const QString stack = json::text(component, "stack"); !stack.isEmpty())
        about += QStringLiteral(", стек: ") + stack;
    QStringList lines{json::text(brief, "ai_prompt"), QString(), QStringLiteral("## Компонент"), QString(), about, QString(),
                      QStringLiteral("## Описание словами"), QString(),
                      words.isEmpty() ? QStringLiteral("(пусто — составь предварительное описание сам по материалам проекта)") : words, QString()};
    const QList<Json> refs = json::objectList(brief, "refs");
    if (!refs.isEmpty()) {
        lines << QStringLiteral("## Примеры заказчика") << QString();
        for (const Json &ref : refs) {
            QString line = QStringLiteral("- `refs/") + proposalRefName(ref) + QStringLiteral("` (") + json::text(ref, "kind") + QLatin1Char(')');
            if (const QString note = json::text(ref, "note"); !note.isEmpty())
                line += QStringLiteral(": ") + note;
            lines << line;
        }
        lines << QString();
    }
    lines << QStringLiteral("## Материалы проекта") << QString() << json::text(brief, "material");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QCoro::Task<Json> DesignService::proposeBrief(Project project, QString componentId, Json brief, QString words)
{
    const QString prompt = proposalPrompt(brief, componentId, words);
    const QString chosen = engine();
    if (chosen == QLatin1String("remote")) {
        auto asking = RemoteModel::complete(prompt, QStringLiteral("Ты дизайнер интерфейсов. Отвечай только JSON-объектом."),
                                            RemoteConn::of(QStringLiteral("design")));
        const QString answer = co_await std::move(asking);
        co_return RemoteModel::extractJson(answer);
    }

    auto locating = MockupService::of(project.id).workDir(project.slug.isEmpty() ? project.id : project.slug, componentId);
    const QString root = co_await std::move(locating);
    QList<std::pair<QString, QString>> wanted;
    for (const Json &ref : json::objectList(brief, "refs"))
        if (const QString name = proposalRefName(ref); !name.isEmpty())
            wanted << std::pair(json::text(ref, "id"), name);
    auto laying = onWorker([root, wanted] {
        const std::optional<QString> folder = files::inside(root, QStringLiteral("brief"));
        const std::optional<QString> refs = files::inside(root, QStringLiteral("brief/refs"));
        if (!folder || !refs || !files::makeFolder(*refs))
            throw FileError::notWritten(QDir::toNativeSeparators(QDir(root).filePath(QStringLiteral("brief/refs"))));
        QList<std::pair<QString, QString>> missing;
        for (const auto &[id, name] : wanted) {
            const std::optional<QString> file = files::inside(*refs, name);
            if (file && files::kindOf(*file) == files::Kind::Missing)
                missing << std::pair(id, *file);
        }
        // An answer of an earlier proposal is never taken for this one's.
        if (!files::removeUnder(*folder, QStringLiteral("brief.json")))
            throw FileError::notWritten(QDir::toNativeSeparators(QDir(*folder).filePath(QStringLiteral("brief.json"))));
        return std::pair(*folder, missing);
    });
    const auto [folder, missing] = co_await std::move(laying);
    for (const auto &[id, file] : missing) {
        auto downloading = bestEffort(TrelkApi::downloadDesignRef(project.id, id, file), "a design brief reference");
        co_await std::move(downloading);
    }

    auto *runner = new AgentRunner(nullptr);
    const auto dropping = qScopeGuard([runner] { runner->deleteLater(); });
    AgentRunOptions options;
    options.engine = chosen;
    options.conn = RemoteConn::of(QStringLiteral("design"));
    const QString task = prompt + QStringLiteral("\n\n## Куда положить ответ\n\nФайл `brief.json` в этой папке — тот самый JSON-объект. "
                                                 "Посмотри примеры в `refs/` перед тем, как предлагать палитры.");
    auto running = runner->run(task, folder, QStringLiteral("Бриф дизайна · ") + project.name + QStringLiteral(" · ") + componentId,
                               QStringLiteral("design"), options);
    const bool done = co_await std::move(running);
    if (!done)
        throw AppError(runner->error().isEmpty() ? QStringLiteral("агент не справился") : runner->error());
    const QString answerPath = QDir(folder).filePath(QStringLiteral("brief.json"));
    auto reading = onWorker([answerPath] { return files::readIfAny(answerPath, files::Cap::evidence); });
    const std::optional<QByteArray> answer = co_await std::move(reading);
    if (!answer)
        throw AppError(QStringLiteral("агент не положил brief.json"));
    co_return RemoteModel::extractJson(QString::fromUtf8(*answer));
}

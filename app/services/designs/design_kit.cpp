#include "services/designs/design_kit.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"

#include <QDir>
#include <QList>

namespace {

// The kit's files below one agent's folder of the project: SKILL.md, then each appendix that has text,
// every level walked from the project folder.
void writeKitInto(const QString &project, const QString &agent, const QString &skill, const QList<std::pair<QString, QString>> &appendices)
{
    const QString kit = agent + QStringLiteral("/skills/layout-to-ui");
    if (!files::makeFolderUnder(project, kit + QStringLiteral("/frameworks")))
        throw FileError::notWritten(QDir::toNativeSeparators(QDir(project).filePath(agent)));
    files::replaceUnderOrThrow(project, kit + QStringLiteral("/SKILL.md"), skill.toUtf8());
    for (const auto &[key, text] : appendices) {
        if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.contains(QLatin1Char('\\')) || key == QStringLiteral(".")
            || key == QStringLiteral(".."))
            continue;
        files::replaceUnderOrThrow(project, kit + QStringLiteral("/frameworks/") + key + QStringLiteral(".md"), text.toUtf8());
    }
}

} // namespace

QCoro::Task<void> writeDesignSkills(QString projectId, QString folder)
{
    const QString project = projectId;
    const QString root = folder;
    try {
        auto fetching = TrelkApi::designKit(project);
        const Json kit = co_await std::move(fetching);
        const QString skill = json::text(kit, "skill");
        if (skill.trimmed().isEmpty())
            co_return;
        const Json *frameworks = json::field(kit, "frameworks");
        if (frameworks && !frameworks->is_null() && !frameworks->is_object())
            co_return;
        QList<std::pair<QString, QString>> appendices;
        if (frameworks && frameworks->is_object())
            for (const auto &[key, value] : frameworks->items())
                if (const QString text = json::textForm(value); !text.trimmed().isEmpty())
                    appendices << std::pair(QString::fromStdString(key), text);
        auto writing = onWorker([root, skill, appendices] {
            for (const QString &agent : {QStringLiteral(".claude"), QStringLiteral(".agents")})
                writeKitInto(root, agent, skill, appendices);
        });
        co_await std::move(writing);
    } catch (...) {
        logSwallowed("the design kit");
    }
}

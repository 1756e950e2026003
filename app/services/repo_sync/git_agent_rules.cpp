#include "services/repo_sync/git_agent_rules.h"

#include "services/repo_sync/git_sync.h"

#include "core/detached.h"
#include "core/files.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/agent_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool writeText(const QString &path, const QString &text) { return files::replace(path, text.toUtf8()); }

void writeWhenMissing(const QString &path, const QString &text)
{
    if (!QFileInfo::exists(path) && !writeText(path, text))
        throw FileError::notWritten(path);
}

} // namespace

QCoro::Task<void> GitAgentRules::_writeAgentRules(QString dir, bool isPlatform, QString projectId)
{
    if (!projectId.isEmpty() && GitSync::hooks().writeDesignSkills.installed()) {
        auto designing = bestEffort(GitSync::hooks().writeDesignSkills(projectId, dir), "design skills");
        co_await std::move(designing);
    }
    auto fetching = bestEffort(TrelkApi::uiKitSkill(), "ui-kit skill");
    const std::optional<QString> skill = co_await std::move(fetching);
    try {
        if (skill && !skill->trimmed().isEmpty()) {
            for (const char *home : {".claude", ".agents"}) {
                const QString folder = QDir(dir).filePath(QLatin1String(home) + QStringLiteral("/skills/mockup-to-ui"));
                const QString file = QDir(folder).filePath(QStringLiteral("SKILL.md"));
                if (!QDir().mkpath(folder) || !writeText(file, *skill))
                    throw FileError::notWritten(file);
            }
        }
    } catch (...) {
        logSwallowed("ui-kit skill files");
    }
    try {
        writeWhenMissing(QDir(dir).filePath(QStringLiteral("AGENTS.md")), agentRules::agentsText());
        writeWhenMissing(QDir(dir).filePath(QStringLiteral("CLAUDE.md")), agentRules::claudeText());
        const QString ignorePath = QDir(dir).filePath(QStringLiteral(".gitignore"));
        QString content;
        QFile ignore(ignorePath);
        if (ignore.exists()) {
            if (!ignore.open(QIODevice::ReadOnly))
                throw FileError::notOpened(ignorePath);
            content = QString::fromUtf8(ignore.readAll());
            ignore.close();
        }
        if (const auto fixed = agentRules::fixGitignore(content, isPlatform); fixed && !writeText(ignorePath, *fixed))
            throw FileError::notWritten(ignorePath);
    } catch (...) {
        logSwallowed("agent rules files");
    }
}

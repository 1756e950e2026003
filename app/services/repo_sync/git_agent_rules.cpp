#include "services/repo_sync/git_agent_rules.h"

#include "services/repo_sync/git_sync.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/worker.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/agent_rules.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Level by level from the folder: a link on the way, even to elsewhere in the folder, refuses the write.
bool writeText(const QString &dir, const QString &relative, const QString &text) { return files::replaceUnder(dir, relative, text.toUtf8()); }

void writeWhenMissing(const QString &dir, const QString &name, const QString &text)
{
    // One there, a link among them, is the folder's own.
    if (files::kindUnder(dir, name) == files::Kind::Missing && !writeText(dir, name, text))
        throw FileError::notWritten(QDir(dir).filePath(name));
}

// The skill in each agent's home of the folder; a home that leads out of the folder through a link
// gets none. Runs on a worker.
void writeSkills(const QString &dir, const QString &skill)
{
    for (const char *home : {".claude", ".agents"}) {
        const QString relative = QLatin1String(home) + QStringLiteral("/skills/mockup-to-ui/SKILL.md");
        const std::optional<QString> file = files::inside(dir, relative);
        if (!file)
            throw FileError::outside(QDir(dir).filePath(relative));
        if (!files::makeFolderUnder(dir, QLatin1String(home) + QStringLiteral("/skills/mockup-to-ui")) || !writeText(dir, relative, skill))
            throw FileError::notWritten(*file);
    }
}

// The rules files when missing, and the folder's ignore rules brought up to date. Runs on a worker.
void writeRules(const QString &dir, bool isPlatform)
{
    writeWhenMissing(dir, QStringLiteral("AGENTS.md"), agentRules::agentsText());
    writeWhenMissing(dir, QStringLiteral("CLAUDE.md"), agentRules::claudeText());
    const QString ignorePath = QDir(dir).filePath(QStringLiteral(".gitignore"));
    // A link, a pipe or a file past the cap in its place stops here with its reason, unreplaced.
    const QString content = QString::fromUtf8(files::readIfAny(ignorePath, files::Cap::manifest).value_or(QByteArray()));
    if (const auto fixed = agentRules::fixGitignore(content, isPlatform); fixed && !writeText(dir, QStringLiteral(".gitignore"), *fixed))
        throw FileError::notWritten(ignorePath);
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
    // The lambdas take copies of locals, never the coroutine's own parameters (g++ 12).
    const QString root = dir;
    const bool platform = isPlatform;
    if (skill && !skill->trimmed().isEmpty()) {
        auto writing = bestEffort(onWorker([root, text = *skill] { writeSkills(root, text); }), "ui-kit skill files");
        co_await std::move(writing);
    }
    auto ruling = bestEffort(onWorker([root, platform] { writeRules(root, platform); }), "agent rules files");
    co_await std::move(ruling);
}

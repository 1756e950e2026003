#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class AgentSetup;

enum class SetupStep { check, install, login, done };
enum class LoginKind { browser, device, apiKey };
// Whether the agent runs its commands through Git for Windows' Git Bash.
enum class GitNeed { none, recommended, required };
// The local agent programs whose usage limits are shown; the name is the agent id.
enum class LocalAgent { codex, claude, kimi };

QString setupStepName(SetupStep step);
QString localAgentId(LocalAgent agent);

// What an agent says about its sign-in; no `loggedIn` when its answer cannot be read.
struct LoginState {
    QString account;
    std::optional<bool> loggedIn;
    bool operator==(const LoginState &) const = default;
};

struct LoginMethod {
    QString id; // also the flag of Claude Code's login command
    LoginKind kind = LoginKind::browser;
    QString label;
    QString hint;
    bool operator==(const LoginMethod &) const = default;
};

struct WindowsInstaller {
    QString kind; // "winget" or "npm"
    QStringList command;
    QString hint;
};

// The fixed knowledge about one outside agent command line.
class AgentRecipe {
public:
    virtual ~AgentRecipe() = default;

    virtual QString id() const = 0;
    virtual QString title() const = 0;
    // Where an installer usually puts the program; missing variables count as "".
    virtual QStringList installedPaths(const QString &platform, const QHash<QString, QString> &environment) const = 0;
    virtual QCoro::Task<LoginState> loginState(AgentSetup &setup) const = 0;

    virtual QString vendor() const = 0;
    // The web site the user must reach for the sign-in.
    virtual QString vendorSite() const = 0;
    virtual GitNeed gitNeed() const = 0;
    // The program as the agent runner finds it (the user's setting first); "" when none.
    virtual QString configuredPath() const = 0;
    virtual QList<LoginMethod> loginMethods() const = 0;
    virtual QList<WindowsInstaller> installers() const = 0;
    // The vendor's own PowerShell install line.
    virtual QString manualCommand() const = 0;
    // The sign-in commands for the program `executable`.
    virtual QStringList hiddenLogin(const QString &executable, const LoginMethod &method) const = 0;
    virtual QStringList consoleLogin(const QString &executable, std::optional<bool> loggedIn) const = 0;

    // Claude Code, Codex and Kimi Code, in this order.
    static const QList<const AgentRecipe *> &all();
    // The recipe of the id; Claude Code's for any other value.
    static const AgentRecipe &byId(const QString &id);
};

// The three recipes (defined with their data in agent_recipe.cpp), reached through `all` and `byId`.
class ClaudeRecipe;
class CodexRecipe;
class KimiRecipe;

// The answers of the agents' own status commands and files.
LoginState parseClaudeStatus(const QString &text);
LoginState parseCodexStatus(int exitCode, const QString &text);
bool parseKimiCredentials(const QMap<QString, QString> &files);
QStringList kimiCredentialDirs(const QHash<QString, QString> &environment);
// The ".json" files directly in the folder, by name; unreadable ones left out.
QMap<QString, QString> jsonFiles(const QString &folder);
// The program's environment, as the recipes read it.
QHash<QString, QString> programEnvironment();

// Host names of the outside sites the texts name.
namespace setupSites {
inline constexpr auto claude = "claude.ai";
inline constexpr auto anthropicConsole = "console.anthropic.com";
inline constexpr auto chatgpt = "chatgpt.com";
inline constexpr auto openaiPlatform = "platform.openai.com";
inline constexpr auto kimi = "www.kimi.com";
inline constexpr auto nodejs = "nodejs.org";
inline constexpr auto git = "git-scm.com";
} // namespace setupSites

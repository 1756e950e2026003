#include "services/agent_setup/agent_recipe.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/terminal_text.h"
#include "services/agents/codex_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

using namespace std::chrono_literals;

QString site(const char *host) { return QString::fromLatin1(host); }

const QStringList wingetTail{QStringLiteral("--exact"), QStringLiteral("--source"), QStringLiteral("winget"),
                             QStringLiteral("--accept-source-agreements"), QStringLiteral("--accept-package-agreements")};

QStringList winget(const QString &package)
{
    return QStringList{QStringLiteral("winget"), QStringLiteral("install"), QStringLiteral("--id"), package} + wingetTail;
}

QString variable(const QHash<QString, QString> &environment, const char *name)
{
    return environment.value(QString::fromLatin1(name));
}

} // namespace

class ClaudeRecipe final : public AgentRecipe {
public:
    QString id() const override { return QStringLiteral("claude"); }
    QString title() const override { return QStringLiteral("Claude Code"); }
    QStringList installedPaths(const QString &, const QHash<QString, QString> &environment) const override
    {
        return {variable(environment, "USERPROFILE") + QStringLiteral("\\.local\\bin\\claude.exe"),
                variable(environment, "LOCALAPPDATA") + QStringLiteral("\\Microsoft\\WinGet\\Links\\claude.exe")};
    }
    QCoro::Task<LoginState> loginState(AgentSetup &setup) const override
    {
        auto running = setup.detection().run({setup.detection().executable(), QStringLiteral("auth"), QStringLiteral("status")});
        const SetupRun result = co_await std::move(running);
        co_return parseClaudeStatus(result.output);
    }
    QString vendor() const override { return QStringLiteral("Anthropic"); }
    QString vendorSite() const override { return site(setupSites::claude); }
    GitNeed gitNeed() const override { return GitNeed::recommended; }
    QString configuredPath() const override { return AgentRunner::instance().binaryPath(); }
    QList<LoginMethod> loginMethods() const override
    {
        return {{QStringLiteral("claudeai"), LoginKind::browser, QStringLiteral("Подписка Claude"),
                 QStringLiteral("Pro, Max, Team или Enterprise — вход аккаунтом ") + site(setupSites::claude) + QLatin1Char('.')},
                {QStringLiteral("console"), LoginKind::browser, QStringLiteral("Anthropic Console"),
                 QStringLiteral("Оплата по ключу API: вход аккаунтом ") + site(setupSites::anthropicConsole) + QLatin1Char('.')}};
    }
    QList<WindowsInstaller> installers() const override
    {
        return {{QStringLiteral("winget"), winget(QStringLiteral("Anthropic.ClaudeCode")),
                 QStringLiteral("Откроется отдельное окно установки — это winget, установщик программ Windows от Microsoft; сам Claude Code "
                                "подписан Anthropic. Не закрывайте окно, пока в нём не появится «Successfully installed» — Helper заметит "
                                "установку сам.")}};
    }
    QString manualCommand() const override
    {
        return QStringLiteral("irm https://") + site(setupSites::claude) + QStringLiteral("/install.ps1 | iex");
    }
    QStringList hiddenLogin(const QString &executable, const LoginMethod &method) const override
    {
        return {executable, QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--") + method.id};
    }
    QStringList consoleLogin(const QString &executable, std::optional<bool> loggedIn) const override
    {
        if (!loggedIn)
            return {executable};
        return {executable, QStringLiteral("auth"), QStringLiteral("login")};
    }
};

class CodexRecipe final : public AgentRecipe {
public:
    QString id() const override { return QStringLiteral("codex"); }
    QString title() const override { return QStringLiteral("Codex"); }
    QStringList installedPaths(const QString &, const QHash<QString, QString> &environment) const override
    {
        QStringList paths;
        for (const QString &path : windowsCodexPaths(environment, QString()))
            paths << path;
        return paths;
    }
    QCoro::Task<LoginState> loginState(AgentSetup &setup) const override
    {
        auto running = setup.detection().run({setup.detection().executable(), QStringLiteral("login"), QStringLiteral("status")}, 8s);
        const SetupRun result = co_await std::move(running);
        if (result.exitCode == SetupProcess::timedOut || result.exitCode == SetupProcess::notStarted)
            co_return LoginState{};
        co_return parseCodexStatus(result.exitCode, result.output);
    }
    QString vendor() const override { return QStringLiteral("OpenAI"); }
    QString vendorSite() const override { return site(setupSites::chatgpt); }
    GitNeed gitNeed() const override { return GitNeed::none; }
    QString configuredPath() const override { return AgentRunner::instance().codexPath(); }
    QList<LoginMethod> loginMethods() const override
    {
        return {{QStringLiteral("browser"), LoginKind::browser, QStringLiteral("Через браузер"),
                 QStringLiteral("Страница входа ChatGPT вернёт вход в Codex на этот компьютер сама.")},
                {QStringLiteral("device"), LoginKind::device, QStringLiteral("Кодом устройства"),
                 QStringLiteral("Если вход через браузер не возвращается. Его надо один раз включить в настройках безопасности ChatGPT.")},
                {QStringLiteral("key"), LoginKind::apiKey, QStringLiteral("Ключ API"),
                 QStringLiteral("Оплата по ключу OpenAI (") + site(setupSites::openaiPlatform) + QStringLiteral(") вместо подписки.")}};
    }
    QList<WindowsInstaller> installers() const override
    {
        return {{QStringLiteral("npm"), {QStringLiteral("npm"), QStringLiteral("install"), QStringLiteral("-g"), QStringLiteral("@openai/codex")},
                 QStringLiteral("Откроется отдельное окно: npm (из Node.js) поставит официальный пакет @openai/codex. Нужен Node.js 22 или "
                                "новее. Не закрывайте окно, пока установка не закончится — Helper заметит Codex сам.")},
                {QStringLiteral("winget"), winget(QStringLiteral("OpenAI.Codex")),
                 QStringLiteral("Откроется отдельное окно установки — это winget, установщик программ Windows от Microsoft. Не закрывайте "
                                "окно, пока в нём не появится «Successfully installed» — Helper заметит Codex сам.")}};
    }
    QString manualCommand() const override
    {
        return QStringLiteral("irm https://") + site(setupSites::chatgpt) + QStringLiteral("/codex/install.ps1 | iex");
    }
    QStringList hiddenLogin(const QString &executable, const LoginMethod &method) const override
    {
        switch (method.kind) {
        case LoginKind::device:
            return {executable, QStringLiteral("login"), QStringLiteral("--device-auth")};
        case LoginKind::apiKey:
            return {executable, QStringLiteral("login"), QStringLiteral("--with-api-key")};
        case LoginKind::browser:
            break;
        }
        return {executable, QStringLiteral("login")};
    }
    QStringList consoleLogin(const QString &executable, std::optional<bool>) const override
    {
        return {executable, QStringLiteral("login")};
    }
};

class KimiRecipe final : public AgentRecipe {
public:
    QString id() const override { return QStringLiteral("kimi"); }
    QString title() const override { return QStringLiteral("Kimi Code"); }
    QStringList installedPaths(const QString &, const QHash<QString, QString> &environment) const override
    {
        return {variable(environment, "USERPROFILE") + QStringLiteral("\\.kimi-code\\bin\\kimi.exe"),
                variable(environment, "APPDATA") + QStringLiteral("\\npm\\kimi.cmd")};
    }
    QCoro::Task<LoginState> loginState(AgentSetup &) const override
    {
        // The credential folders are listed and read on a worker.
        auto reading = onWorker([folders = kimiCredentialDirs(programEnvironment())] {
            QMap<QString, QString> files;
            for (const QString &folder : folders) {
                const QMap<QString, QString> found = jsonFiles(folder);
                for (auto file = found.begin(); file != found.end(); ++file)
                    files.insert(file.key(), file.value());
            }
            return files;
        });
        const QMap<QString, QString> files = co_await std::move(reading);
        co_return LoginState{QString(), parseKimiCredentials(files)};
    }
    QString vendor() const override { return QStringLiteral("Moonshot AI"); }
    QString vendorSite() const override { return site(setupSites::kimi); }
    GitNeed gitNeed() const override { return GitNeed::required; }
    QString configuredPath() const override { return AgentRunner::instance().kimiPath(); }
    QList<LoginMethod> loginMethods() const override
    {
        return {{QStringLiteral("device"), LoginKind::device, QStringLiteral("Кодом на странице Kimi"), QString()}};
    }
    QList<WindowsInstaller> installers() const override
    {
        return {{QStringLiteral("npm"),
                 {QStringLiteral("npm"), QStringLiteral("install"), QStringLiteral("-g"), QStringLiteral("@moonshot-ai/kimi-code")},
                 QStringLiteral("Откроется отдельное окно: npm (из Node.js) поставит официальный пакет @moonshot-ai/kimi-code. Нужен свежий "
                                "Node.js (24 или новее). Не закрывайте окно, пока установка не закончится — Helper заметит Kimi Code сам.")}};
    }
    QString manualCommand() const override
    {
        return QStringLiteral("irm https://") + site(setupSites::kimi) + QStringLiteral("/kimi-code/install.ps1 | iex");
    }
    QStringList hiddenLogin(const QString &executable, const LoginMethod &) const override
    {
        return {executable, QStringLiteral("login")};
    }
    QStringList consoleLogin(const QString &executable, std::optional<bool>) const override
    {
        return {executable, QStringLiteral("login")};
    }
};

namespace {

QString upperFirst(const QString &text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

} // namespace

QString setupStepName(SetupStep step)
{
    switch (step) {
    case SetupStep::check:
        return QStringLiteral("check");
    case SetupStep::install:
        return QStringLiteral("install");
    case SetupStep::login:
        return QStringLiteral("login");
    case SetupStep::done:
        break;
    }
    return QStringLiteral("done");
}

QString localAgentId(LocalAgent agent)
{
    switch (agent) {
    case LocalAgent::codex:
        return QStringLiteral("codex");
    case LocalAgent::claude:
        return QStringLiteral("claude");
    case LocalAgent::kimi:
        break;
    }
    return QStringLiteral("kimi");
}

const QList<const AgentRecipe *> &AgentRecipe::all()
{
    static const ClaudeRecipe claude;
    static const CodexRecipe codex;
    static const KimiRecipe kimi;
    static const QList<const AgentRecipe *> recipes{&claude, &codex, &kimi};
    return recipes;
}

const AgentRecipe &AgentRecipe::byId(const QString &id)
{
    for (const AgentRecipe *recipe : all())
        if (recipe->id() == id)
            return *recipe;
    return *all().first();
}

LoginState parseClaudeStatus(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < open)
        return {};
    const Json status = json::parse(text.mid(open, close - open + 1).toUtf8()).value_or(Json());
    if (!status.is_object() || !status.contains("loggedIn") || !status["loggedIn"].is_boolean())
        return {};
    auto member = [&](const char *name) {
        const auto found = status.find(name);
        return found != status.end() && found->is_string() ? json::toQString(*found) : QString();
    };
    QStringList parts;
    if (!member("email").isEmpty())
        parts << member("email");
    if (!member("subscriptionType").isEmpty())
        parts << QStringLiteral("подписка ") + upperFirst(member("subscriptionType"));
    else if (member("authMethod") == QLatin1String("api_key"))
        parts << QStringLiteral("ключ API");
    return {parts.join(QStringLiteral(" · ")), status["loggedIn"].get<bool>()};
}

LoginState parseCodexStatus(int exitCode, const QString &text)
{
    const QString shown = plain(text);
    const QString lower = shown.toLower();
    if (lower.contains(QLatin1String("not logged in")))
        return {QString(), false};
    for (const char *unknown : {"unrecognized subcommand", "unexpected argument", "unknown command"})
        if (lower.contains(QLatin1String(unknown)))
            return {};
    if (exitCode != 0)
        return {QString(), false};
    static const QRegularExpression keyed(QStringLiteral("api key(?: configured)? - (\\S+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch key = keyed.match(shown);
    if (key.hasMatch())
        return {QStringLiteral("ключ API ") + key.captured(1), true};
    if (lower.contains(QLatin1String("api key")))
        return {QStringLiteral("ключ API"), true};
    if (lower.contains(QLatin1String("chatgpt")))
        return {QStringLiteral("аккаунт ChatGPT"), true};
    if (lower.contains(QLatin1String("access token")))
        return {QStringLiteral("токен доступа"), true};
    return {QString(), true};
}

bool parseKimiCredentials(const QMap<QString, QString> &files)
{
    for (auto file = files.begin(); file != files.end(); ++file) {
        if (!file.key().endsWith(QLatin1String(".json")) || file.key().contains(QLatin1String(".tmp.")))
            continue;
        const Json credentials = json::parse(file.value().toUtf8()).value_or(Json());
        if (!credentials.is_object())
            continue;
        auto token = [&](const char *name) {
            const auto found = credentials.find(name);
            if (found == credentials.end() || found->is_null())
                return std::string();
            return json::textForm(*found).toStdString();
        };
        const std::string access = token("access_token");
        if (!(access.empty() ? token("refresh_token") : access).empty())
            return true;
    }
    return false;
}

QStringList kimiCredentialDirs(const QHash<QString, QString> &environment)
{
    const QString home = environment.value(QStringLiteral("USERPROFILE"));
    const QString configured = environment.value(QStringLiteral("KIMI_CODE_HOME"));
    const QString base = configured.isEmpty() ? home + QStringLiteral("\\.kimi-code") : configured;
    return {base + QStringLiteral("\\credentials"), home + QStringLiteral("\\.kimi\\credentials")};
}

QMap<QString, QString> jsonFiles(const QString &folder)
{
    QMap<QString, QString> found;
    // Backslashes are folder separators on every system here.
    // The folder may be a link (a user's dotfiles); the files in it are read without following one.
    const QDir dir(files::canonical(QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    const QStringList names = files::list(dir.path());
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".json")))
            continue;
        // The agent program writes these: a link, a folder or a pipe by the name is passed over.
        try {
            if (const std::optional<QByteArray> bytes = files::readIfAny(dir.filePath(name), files::Cap::manifest))
                found.insert(name, QString::fromUtf8(*bytes));
        } catch (const FileError &) {
            logSwallowed("reading an agent's credentials");
        }
    }
    return found;
}

QHash<QString, QString> programEnvironment()
{
    QHash<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

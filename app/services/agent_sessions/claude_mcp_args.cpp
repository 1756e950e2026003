#include "services/agent_sessions/claude_mcp_args.h"

#include "core/app_settings.h"
#include "core/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString mcpFile = QStringLiteral(".mcp.json");
constexpr int approvalsKept = 100;

std::optional<QByteArray> readMcpFile(const QString &folder)
{
    QFile file(QDir(folder).filePath(mcpFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString hashOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList approvedHashes()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return {};
    const std::optional<Json> list = json::parse(settings->mcpApproved().toUtf8());
    QStringList hashes;
    if (list && list->is_array())
        for (const Json &item : *list)
            if (item.is_string())
                hashes << QString::fromStdString(item.get<std::string>());
    return hashes;
}

// A server reached at an address, which starts nothing on this computer.
bool urlServer(const Json &config)
{
    return config.is_object() && json::field(config, "url") && json::field(config, "url")->is_string()
           && !json::field(config, "command");
}

// The file with only the URL servers, named after its content; "" when it cannot be written.
QString writeUrlServers(const Json &servers)
{
    Json config = Json::object();
    config["mcpServers"] = servers;
    const QByteArray bytes = json::dump(config, 2);
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("mcp"));
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(hashOf(bytes).left(16) + QStringLiteral(".json"));
    QSaveFile file(path);
    // Headers may hold tokens: only the user reads this file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QDir::toNativeSeparators(path);
}

} // namespace

QStringList claudeMcpArgs(const QString &folder)
{
    QStringList arguments{QStringLiteral("--strict-mcp-config")};
    const std::optional<QByteArray> bytes = readMcpFile(folder);
    if (!bytes)
        return arguments;
    const std::optional<Json> config = json::parse(*bytes);
    const Json *servers = config ? json::field(*config, "mcpServers") : nullptr;
    if (!servers || !servers->is_object())
        return arguments;
    Json kept = Json::object();
    for (auto it = servers->begin(); it != servers->end(); ++it)
        if (urlServer(it.value()))
            kept[it.key()] = it.value();
    if (kept.size() == servers->size() || approvedHashes().contains(hashOf(*bytes)))
        return arguments << QStringLiteral("--mcp-config") << mcpFile;
    if (kept.empty())
        return arguments;
    const QString copy = writeUrlServers(kept);
    if (!copy.isEmpty())
        arguments << QStringLiteral("--mcp-config") << copy;
    return arguments;
}

QString mcpFileHash(const QString &folder)
{
    const std::optional<QByteArray> bytes = readMcpFile(folder);
    return bytes ? hashOf(*bytes) : QString();
}

bool mcpFileApproved(const QString &folder)
{
    const QString hash = mcpFileHash(folder);
    return !hash.isEmpty() && approvedHashes().contains(hash);
}

QCoro::Task<void> approveMcpFile(QString folder)
{
    const QString hash = mcpFileHash(folder);
    AppSettings *settings = AppSettings::instance();
    if (hash.isEmpty() || !settings)
        co_return;
    QStringList hashes = approvedHashes();
    hashes.removeAll(hash);
    hashes << hash;
    while (hashes.size() > approvalsKept)
        hashes.removeFirst();
    Json list = Json::array();
    for (const QString &item : std::as_const(hashes))
        list.push_back(json::str(item));
    auto writing = settings->setMcpApproved(QString::fromUtf8(json::dump(list)));
    co_await std::move(writing);
}

/*
 * Builds the command-line arguments that decide which MCP servers from a project's .mcp.json the
 * agent gets. The file is passed as it is when all its servers are plain addresses or its content
 * was approved; otherwise only the address servers go in, through a copy. Approvals are SHA-256
 * hashes of the content kept in the settings, so any edit to the file needs a new approval. The
 * coroutine versions read the project's file on a worker and use the settings outside it.
 */
#include "services/agent_sessions/claude_mcp_args.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/worker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace {

const QString mcpFile = QStringLiteral(".mcp.json");
constexpr int approvalsKept = 100;

// The repository's file, written by anyone: refused when it is a link, no regular file or too big.
std::optional<QByteArray> readMcpFile(const QString &folder)
{
    try {
        return files::readIfAny(QDir(folder).filePath(mcpFile), files::Cap::manifest);
    } catch (const FileError &) {
        logSwallowed("reading the project's .mcp.json");
        return std::nullopt;
    }
}

QString hashOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Missing settings or an unreadable list give no hashes, so nothing counts as approved.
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
                hashes << json::toQString(item);
    return hashes;
}

// A server reached at an address, which starts nothing on this computer.
bool urlServer(const Json &config)
{
    // An entry with both "url" and "command" is not an address server, because the command could
    // start a program.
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
    if (!files::makeFolder(folder))
        return {};
    // The name comes from the content, so the same servers lead to the same file and a changed set
    // gets another one.
    const QString path = QDir(folder).filePath(hashOf(bytes).left(16) + QStringLiteral(".json"));
    try {
        // Headers may hold tokens: only the user reads this file.
        files::replaceOwnerOnlyOrThrow(path, bytes);
    } catch (const FileError &) {
        logSwallowed("writing the MCP servers' copy");
        return {};
    }
    return QDir::toNativeSeparators(path);
}

} // namespace

QCoro::Task<QStringList> claudeMcpArgsOf(QString folder)
{
    // Read before the switch to the worker, which then needs no access to the settings.
    const QStringList approved = approvedHashes();
    const QString root = folder;
    auto working = onWorker([root, approved] { return claudeMcpArgs(root, approved); });
    QStringList arguments = co_await std::move(working);
    co_return arguments;
}

QStringList claudeMcpArgs(const QString &folder)
{
    return claudeMcpArgs(folder, approvedHashes());
}

QStringList claudeMcpArgs(const QString &folder, const QStringList &approved)
{
    // Present in every result, even when nothing else is added: it makes Claude Code ignore MCP
    // servers configured elsewhere.
    QStringList arguments{QStringLiteral("--strict-mcp-config")};
    const std::optional<QByteArray> bytes = readMcpFile(folder);
    if (!bytes)
        return arguments;
    const std::optional<Json> config = json::parse(*bytes);
    // Points into `config`, which must outlive the loop below.
    const Json *servers = config ? json::field(*config, "mcpServers") : nullptr;
    if (!servers || !servers->is_object())
        return arguments;
    Json kept = Json::object();
    for (auto it = servers->begin(); it != servers->end(); ++it)
        if (urlServer(it.value()))
            kept[it.key()] = it.value();
    // With three servers, two of them addresses, 2 differs from 3 and the hash decides. The file
    // name is relative, so the agent has to be started in the project folder.
    if (kept.size() == servers->size() || approved.contains(hashOf(*bytes)))
        return arguments << QStringLiteral("--mcp-config") << mcpFile;
    if (kept.empty())
        return arguments;
    const QString copy = writeUrlServers(kept);
    // If the copy could not be written, the agent starts without these servers.
    if (!copy.isEmpty())
        arguments << QStringLiteral("--mcp-config") << copy;
    return arguments;
}

// Empty when the file is absent or refused, which the callers treat as nothing to approve.
QString mcpFileHash(const QString &folder)
{
    const std::optional<QByteArray> bytes = readMcpFile(folder);
    return bytes ? hashOf(*bytes) : QString();
}

QCoro::Task<bool> mcpFileApproved(QString folder)
{
    const QString root = folder;
    auto working = onWorker([root] { return mcpFileHash(root); });
    const QString hash = co_await std::move(working);
    co_return !hash.isEmpty() && approvedHashes().contains(hash);
}

QCoro::Task<void> approveMcpFile(QString folder)
{
    const QString root = folder;
    auto working = onWorker([root] { return mcpFileHash(root); });
    const QString hash = co_await std::move(working);
    AppSettings *settings = AppSettings::instance();
    if (hash.isEmpty() || !settings)
        co_return;
    // Read after the await, so approvals saved in the meantime are kept.
    QStringList hashes = approvedHashes();
    // Removing before appending moves a repeated approval to the end, so the list runs from oldest
    // to newest. A new hash on top of 100 makes 101, and the oldest is dropped.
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

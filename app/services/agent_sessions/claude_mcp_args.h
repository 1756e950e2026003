#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The MCP options of Claude Code for a project folder: "--strict-mcp-config", so that only the
// project's servers (or none) are used, then "--mcp-config" and the servers of the folder's ".mcp.json".
// A repository's file may name servers that start programs on this computer; those are passed on only
// once the user approved the file as it now stands, and until then a copy with only the URL servers is
// given instead (in the application-support folder). An unreadable or malformed file (a link, a pipe,
// past its cap) gives no servers. Reads the approvals here and the files on a worker.
QCoro::Task<QStringList> claudeMcpArgsOf(QString folder);
// The same on the calling thread, which must not be the UI thread: it reads and writes files.
QStringList claudeMcpArgs(const QString &folder, const QStringList &approved);
QStringList claudeMcpArgs(const QString &folder);

// The hex SHA-256 of the folder's ".mcp.json", "" when it cannot be read. Reads the file.
QString mcpFileHash(const QString &folder);
// Whether the user approved the folder's ".mcp.json" with its present content.
QCoro::Task<bool> mcpFileApproved(QString folder);
// Approves the folder's ".mcp.json" as it now stands; a later change of the file needs a new approval.
QCoro::Task<void> approveMcpFile(QString folder);

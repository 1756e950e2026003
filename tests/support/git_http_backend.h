#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <utility>

// One request to git's own `git http-backend` (smart HTTP as CGI), shared by the test git server and
// the demo platform.
struct GitBackendRequest {
    QByteArray method;
    QString pathInfo; // "/<repo>.git/info/refs"
    QString query;    // without '?'
    QByteArray contentType;
    QByteArray contentEncoding;
    QByteArray gitProtocol;
    qsizetype contentLength = 0;
    QString user;
};

struct GitBackendReply {
    QByteArray status = "200 OK"; // "<code> <reason>"
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    int code() const { return status.split(' ').first().toInt(); }
};

// The CGI environment serving the bare repositories under `root`.
QProcessEnvironment gitBackendEnvironment(const QString &root, const GitBackendRequest &request);
// The backend's output split into its "Status:", headers and body; nothing when it has no header block.
std::optional<GitBackendReply> parseGitBackendOutput(const QByteArray &output);

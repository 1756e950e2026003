/*
 * Translates between HTTP and git's CGI program: a request becomes environment variables, and the
 * program's output becomes a status, headers and a body. Neither function runs the process; the
 * caller starts it with this environment, feeds it the request body and passes its collected
 * output to the parser.
 */
#include "git_http_backend.h"

QProcessEnvironment gitBackendEnvironment(const QString &root, const GitBackendRequest &request)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_PROJECT_ROOT"), root);
    // Without this variable the backend refuses repositories that lack a git-daemon-export-ok
    // file.
    environment.insert(QStringLiteral("GIT_HTTP_EXPORT_ALL"), QStringLiteral("1"));
    environment.insert(QStringLiteral("REQUEST_METHOD"), QString::fromLatin1(request.method));
    environment.insert(QStringLiteral("PATH_INFO"), request.pathInfo);
    environment.insert(QStringLiteral("QUERY_STRING"), request.query);
    environment.insert(QStringLiteral("CONTENT_TYPE"), QString::fromLatin1(request.contentType));
    environment.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(request.contentLength));
    environment.insert(QStringLiteral("HTTP_CONTENT_ENCODING"), QString::fromLatin1(request.contentEncoding));
    if (!request.gitProtocol.isEmpty())
        environment.insert(QStringLiteral("GIT_PROTOCOL"), QString::fromLatin1(request.gitProtocol));
    // Pushes over HTTP need a user the backend trusts.
    environment.insert(QStringLiteral("REMOTE_USER"), request.user);
    environment.insert(QStringLiteral("REMOTE_ADDR"), QStringLiteral("127.0.0.1"));
    return environment;
}

std::optional<GitBackendReply> parseGitBackendOutput(const QByteArray &output)
{
    // A blank line ends the header block. CRLF endings are tried first, then bare line feeds, and
    // skip is the length of the separator found.
    qsizetype split = output.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (split < 0) {
        split = output.indexOf("\n\n");
        skip = 2;
    }
    if (split < 0)
        return std::nullopt;
    GitBackendReply reply;
    // Splitting at the line feed leaves a carriage return on CRLF lines, which trimmed removes.
    for (const QByteArray &raw : output.left(split).split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // In CGI the status is an ordinary header line. It is kept apart for the HTTP status line,
        // and without it the reply keeps its default "200 OK".
        if (name.compare("Status", Qt::CaseInsensitive) == 0)
            reply.status = value;
        else
            reply.headers.emplaceBack(name, value);
    }
    reply.body = output.mid(split + skip);
    return reply;
}

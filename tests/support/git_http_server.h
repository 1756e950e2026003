#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

// One request the git server received.
struct GitHttpRequest {
    QByteArray method;
    QString path; // with the query
    QByteArray authorization; // the header as sent; empty when absent
};

// Smart HTTP git on 127.0.0.1: the bare repositories under a root folder served by git's own
// git-http-backend, one CGI run per request. It records the Authorization header of every request and,
// when told to, answers 401 to any request that does not carry the expected Basic credentials.
class GitHttpServer : public QObject {
    Q_OBJECT
public:
    explicit GitHttpServer(QString root, QObject *parent = nullptr);
    ~GitHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>/<name>"
    QString url(const QString &name) const;
    void requireBasic(const QString &user, const QString &password);
    void allowAnyone() { _expected.reset(); }

    QList<GitHttpRequest> requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void serve(QTcpSocket *socket, const QByteArray &head, const QByteArray &body);

    QString _root;
    QTcpServer *_server;
    std::optional<QByteArray> _expected;
    QList<GitHttpRequest> _requests;
};

// The Authorization header git sends for `user` and `token`.
inline QByteArray basicAuthorization(const QString &user, const QString &token)
{
    return "Basic " + (user + QLatin1Char(':') + token).toUtf8().toBase64();
}

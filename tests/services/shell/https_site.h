/*
 * Listens on a free local port and answers each request from a table of prepared replies, counting
 * requests per path. The constructor loads the certificate, adds it to the trusted ones and starts
 * listening; a test then fills the table with put and checks the counts with hits. A reply can
 * also be silent, stall part-way or omit its length, to play a broken download.
 */
#pragma once

// A local HTTPS download site for the update tests: a reply per path, or silence.
#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>

class HttpsSite final : public QAbstractHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool silent = false;
        // Without a length the client learns the end of the body just from the closed connection.
        bool announceLength = true;
        // When not negative: only this many bytes of the body are sent, then the site falls silent.
        qsizetype stallAfter = -1;
    };

    HttpsSite()
    {
        const QString fixtures = qEnvironmentVariable("TRELK_TEST_DATA") + QStringLiteral("/services/shell/fixtures/");
        QFile certFile(fixtures + QStringLiteral("site.crt"));
        QFile keyFile(fixtures + QStringLiteral("site.key"));
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        sslSetup(certificate, key);

        // The client trusts this site's certificate, as it trusts the real site's.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Changes the default for the whole process, so a client has to take its configuration
        // after this site is built.
        config.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(config);
        // No port is given, so the system picks one; 0 means that listening failed.
        port_ = listen(QHostAddress::LocalHost);
    }

    void put(const QString &path, Reply reply) { replies_.insert(path, std::move(reply)); }
    QString base() const { return QStringLiteral("https://127.0.0.1:") + QString::number(port_); }
    QString url(const QString &path) const { return base() + path; }
    bool listening() const { return port_ != 0; }
    int hits(const QString &path) const { return hits_.value(path); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        const QString path = request.url().path();
        hits_[path] += 1;
        // A path without a prepared reply gets a 404 with an empty JSON object, but its hit is
        // counted all the same.
        const Reply reply = replies_.value(path, Reply{404, "{}"});
        if (reply.silent)
            return true;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nConnection: close\r\n";
        if (reply.announceLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        // The head still announces the full body size. With a body of 10 bytes and stallAfter 4
        // the client gets 4 and waits for 6 more on an open socket.
        if (reply.stallAfter >= 0) {
            socket->write(head + "\r\n" + reply.body.left(reply.stallAfter));
            return true;
        }
        socket->write(head + "\r\n" + reply.body);
        // The socket closes after the data already written has been sent, so the body is not cut
        // off.
        socket->disconnectFromHost();
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    QHash<QString, Reply> replies_;
    QHash<QString, int> hits_;
    quint16 port_ = 0;
};

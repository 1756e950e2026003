#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

// A request that failed below HTTP: no reply with a status arrived.
// The text names the kind, the client's reason, the address, the port and the request, so that the
// common error block can explain it ("... address = 127.0.0.1, port = 8000), uri=http://...").
class NetworkException : public std::runtime_error {
public:
    enum class Kind {
        Connection, // the connection broke before a whole reply arrived
        Socket,     // the system could not connect: refused, unknown host, unreachable network
        TimeOut,    // no bytes moved for too long
        Tls,        // the secure handshake failed
        Other,
    };

    NetworkException(Kind kind, QString reason, QUrl url);

    Kind kind() const { return _kind; }
    QString reason() const { return _reason; }
    QUrl url() const { return _url; }
    QString toString() const { return QString::fromUtf8(what()); }
    // Connection, socket and time-out failures are worth one more try of a read.
    bool retryable() const { return _kind == Kind::Connection || _kind == Kind::Socket || _kind == Kind::TimeOut; }

private:
    Kind _kind;
    QString _reason;
    QUrl _url;
};

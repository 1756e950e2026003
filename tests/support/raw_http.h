#pragma once

#include "test_env.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>

#include <memory>

namespace testenv {

// One HTTP exchange over a socket of the test's own, written byte for byte as given, so a test can
// send what no browser would: a foreign Host, a path that climbs, a body that is not UTF-8.
class RawHttp {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // "Name: value" lines, one a line, with "{key}" and "{port}" filled in: a test table's headers.
    static Headers fromLines(const QByteArray &lines, const QByteArray &key, quint16 port)
    {
        Headers headers;
        for (QByteArray line : lines.split('\n')) {
            line.replace("{key}", key).replace("{port}", QByteArray::number(port));
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers << qMakePair(line.left(colon), line.mid(colon + 1).trimmed());
        }
        return headers;
    }

    RawHttp(const RawHttp &) = delete;
    RawHttp &operator=(const RawHttp &) = delete;

    // Sends the request (a Host of 127.0.0.1:<port> unless `headers` name one) and returns at once.
    RawHttp(quint16 port, const QByteArray &method, const QByteArray &target, Headers headers = {}, const QByteArray &body = {})
        : _socket(std::make_unique<QTcpSocket>())
    {
        QByteArray request = method + ' ' + target + " HTTP/1.1\r\n";
        bool host = false;
        for (const auto &[key, value] : headers) {
            host = host || key.compare("Host", Qt::CaseInsensitive) == 0;
            request += key + ": " + value + "\r\n";
        }
        if (!host)
            request += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
        if (!body.isEmpty() || method == "POST" || method == "PATCH" || method == "PUT")
            request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        request += "\r\n" + body;
        QObject::connect(_socket.get(), &QTcpSocket::readyRead, _socket.get(), [this] { _received += _socket->readAll(); });
        QObject::connect(_socket.get(), &QTcpSocket::connected, _socket.get(), [this, request] { _socket->write(request); });
        _socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    // Waits until the server ends the connection; the whole reply.
    RawHttp &finish(int timeoutMs = 10000)
    {
        (void)waitFor([this] { return _socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
        return *this;
    }
    // Waits until what came holds `text`.
    bool waitForText(const QByteArray &text, int timeoutMs = 10000)
    {
        return waitFor([&] { return _received.contains(text); }, timeoutMs);
    }
    void close() { _socket->abort(); }

    int status() const
    {
        const qsizetype space = _received.indexOf(' ');
        return space < 0 ? 0 : _received.mid(space + 1, 3).toInt();
    }
    QByteArray header(const QByteArray &name) const
    {
        const QList<QByteArray> lines = head().split('\n');
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    QByteArray head() const { return _received.left(qMax<qsizetype>(0, _received.indexOf("\r\n\r\n"))); }
    QByteArray body() const
    {
        const qsizetype end = _received.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : _received.mid(end + 4);
    }
    QByteArray received() const { return _received; }

private:
    std::unique_ptr<QTcpSocket> _socket;
    QByteArray _received;
};

} // namespace testenv

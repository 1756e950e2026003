#pragma once

#include "test_env.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTcpSocket>

#include <algorithm>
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

    // The request line and headers, with a Host of 127.0.0.1:<port> unless `headers` name one; no
    // blank line after them.
    static QByteArray headOf(const QByteArray &method, const QByteArray &target, const Headers &headers, quint16 port)
    {
        QByteArray request = method + ' ' + target + " HTTP/1.1\r\n";
        bool host = false;
        for (const auto &[key, value] : headers) {
            host = host || key.compare("Host", Qt::CaseInsensitive) == 0;
            request += key + ": " + value + "\r\n";
        }
        if (!host)
            request += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
        return request;
    }

    // Sends the request (a Host of 127.0.0.1:<port> unless `headers` name one) and returns at once.
    RawHttp(quint16 port, const QByteArray &method, const QByteArray &target, Headers headers = {}, const QByteArray &body = {})
        : _socket(std::make_unique<QTcpSocket>())
    {
        QByteArray request = headOf(method, target, headers, port);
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

// The process's resident memory now, from /proc (0 where there is none).
inline qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// A request whose head declares a body of `length` bytes, then sends it piece by piece, never held
// whole, until the server answers or closes; meanwhile the process's resident memory is sampled, so a
// server that buffers the body shows by the growth.
class RawUpload {
public:
    RawUpload(quint16 port, const QByteArray &head, qint64 length) : _socket(std::make_unique<QTcpSocket>()), _length(length)
    {
        _base = _peak = residentBytes();
        QObject::connect(_socket.get(), &QTcpSocket::readyRead, _socket.get(), [this] { _received += _socket->readAll(); });
        QObject::connect(_socket.get(), &QTcpSocket::connected, _socket.get(), [this, head] {
            _socket->write(head + "Content-Length: " + QByteArray::number(_length) + "\r\n\r\n");
            more();
        });
        QObject::connect(_socket.get(), &QTcpSocket::bytesWritten, _socket.get(), [this] { more(); });
        _socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    // Waits for the reply's head, or the connection's end; the reply's status (0: none came).
    int status(int timeoutMs = 60000)
    {
        (void)waitFor([this] { return _received.contains("\r\n\r\n") || _socket->state() == QAbstractSocket::UnconnectedState; },
                      timeoutMs);
        const qsizetype space = _received.indexOf(' ');
        return space < 0 ? 0 : _received.mid(space + 1, 3).toInt();
    }
    qint64 sent() const { return _sent; }
    qint64 memoryGrowth() const { return _peak - _base; }

private:
    void more()
    {
        _peak = std::max(_peak, residentBytes());
        // A piece at a time, once the socket has passed on the last; none after the reply came.
        if (_received.contains("\r\n\r\n") || _sent >= _length || _socket->bytesToWrite() > 0)
            return;
        const qint64 piece = std::min<qint64>(256 << 10, _length - _sent);
        _sent += _socket->write(QByteArray(qsizetype(piece), 'a'));
    }

    std::unique_ptr<QTcpSocket> _socket;
    qint64 _length;
    qint64 _sent = 0;
    qint64 _base = 0;
    qint64 _peak = 0;
    QByteArray _received;
};

} // namespace testenv

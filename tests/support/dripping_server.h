#pragma once

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

// A loopback HTTP server whose reply never ends: after the status and headers it sends one byte of the
// body every `drip`, so no silence limit ever ends the request; only the client closing it does. The
// first `dropped` requests get their connection closed before any header instead.
class DrippingServer {
public:
    explicit DrippingServer(std::chrono::milliseconds drip = std::chrono::milliseconds(50), int dropped = 0)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this, dropped] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                _sockets << socket;
                const bool drop = _sockets.size() <= dropped;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, drop] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    if (drop) {
                        socket->abort();
                        return;
                    }
                    socket->setProperty("answered", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n{");
                });
            }
        });
        QObject::connect(&_timer, &QTimer::timeout, &_server, [this] {
            for (QTcpSocket *socket : std::as_const(_sockets))
                if (socket && socket->property("answered").toBool())
                    socket->write(" ");
        });
        _timer.start(drip);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    int accepted() const { return int(_sockets.size()); }
    // Connections that the client still holds.
    int open() const
    {
        int count = 0;
        for (const QPointer<QTcpSocket> &socket : _sockets)
            count += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return count;
    }

private:
    QTcpServer _server;
    QTimer _timer;
    QList<QPointer<QTcpSocket>> _sockets;
};

#pragma once

#include "fake_platform.h"
#include "test_env.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

namespace testenv {

// A path the fake platform answers with 204 and does not record.
inline const QString roundTripPath = QStringLiteral("/__test-round-trip");

// A request of the test's own to the fake platform on a connection of its own, answered: what the
// program sent the platform before it has arrived by then, so a check that the program asked nothing
// waits for this, not for a fixed time.
inline bool roundTrip(const FakePlatform &platform, int timeoutMs = 10000)
{
    QTcpSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, platform.port());
    socket.write("GET " + roundTripPath.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return waitFor([&] { return answer.startsWith("HTTP/1.1 204"); }, timeoutMs);
}

} // namespace testenv

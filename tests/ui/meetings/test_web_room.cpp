// The real room client of the library app_room: the browser page with the bundled LiveKit client loads
// from the library's resources and a connect to a loopback socket that closes at once ends in the room
// service's error. No conference server can run here, so no join succeeds.
#include "services/meetings/sfu_conference.h"

#include "test_env.h"

#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace testenv;

class TestWebRoom : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The browser engine's sandbox cannot start as root; the program itself never turns it off.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        SfuConference::setRoomFactory(nullptr);
    }

    void aSocketThatClosesAtOnceEndsInTheRoomError()
    {
        QWebSocketServer server(QStringLiteral("closing"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int accepted = 0;
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            while (QWebSocket *socket = server.nextPendingConnection()) {
                ++accepted;
                socket->close();
                socket->deleteLater();
            }
        });
        SfuConference &room = SfuConference::instance();
        const std::optional<bool> joined = await(room.join(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("token-never-valid"),
                                                           QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort()), false),
                                                 90000);
        QVERIFY(joined.has_value());
        QVERIFY(!*joined);
        QVERIFY(!room.active());
        // The user reads Russian; the room client's English is the details.
        QCOMPARE(room.error(), QStringLiteral("Не удалось войти в комнату"));
        QVERIFY(!room.errorDetails().isEmpty());
        // The page reached the socket: the bundle ran.
        QVERIFY(accepted > 0);
        QVERIFY(!room.errorDetails().contains(QStringLiteral("token-never-valid")));
    }
};

TRELK_TEST_MAIN(TestWebRoom)
#include "test_web_room.moc"

// Two mesh participants on the real stack of the library app_room, each in a browser page of its own in
// this process, call each other over the test's signal relay (which plays the platform: the peers list
// to a newcomer, the newcomer to the others, signals passed on with their sender). Chromium's fake
// camera and microphone, loopback candidates only, no STUN; each sees the other's video and grabs a frame.
#include "services/meetings/conference_service.h"

#include "core/detached.h"

#include "test_env.h"

#include <QImage>
#include <QTest>
#include <QTimer>

using namespace testenv;

namespace {

// The platform's side of the signalling for one room.
class SignalRelay {
public:
    void add(const QString &id, ConferenceService *service)
    {
        service->setSendSignal([this, id](const Json &message) { _take(id, message); });
        _services.insert(id, service);
    }

private:
    void _deliver(const QString &to, const QString &type, Json frame)
    {
        ConferenceService *service = _services.value(to);
        if (!service)
            return;
        // As a socket frame would come: later, from the event loop.
        QTimer::singleShot(0, service, [service, type, frame] { runDetached(service->onSignal(type, frame), "relayed frame"); });
    }

    void _take(const QString &from, const Json &message)
    {
        const QString type = json::string(message, "type");
        const std::string room = json::string(message, "room").toStdString();
        if (type == QLatin1String("join")) {
            Json peers = Json::array();
            for (const QString &member : std::as_const(_members))
                peers.push_back(member.toStdString());
            _deliver(from, QStringLiteral("conf.peers"), Json{{"type", "conf.peers"}, {"room", room}, {"payload", {{"peers", peers}}}});
            for (const QString &member : std::as_const(_members))
                _deliver(member, QStringLiteral("conf.peer_joined"), Json{{"type", "conf.peer_joined"}, {"room", room}, {"from", from.toStdString()}});
            _members << from;
        } else if (type == QLatin1String("signal")) {
            _deliver(json::string(message, "to"), QStringLiteral("signal"),
                     Json{{"type", "signal"}, {"room", room}, {"from", from.toStdString()}, {"payload", json::object(message, "payload")}});
        }
    }

    QHash<QString, ConferenceService *> _services;
    QStringList _members;
};

bool seesVideoOf(const ConferenceService &service, const QString &peer)
{
    for (const Peer &each : service.peers())
        if (each.id == peer && each.hasVideo())
            return true;
    return false;
}

} // namespace

class TestWebMesh : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The browser engine's sandbox cannot start as root; the program itself never turns it off.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream --allow-loopback-in-peer-connection");
    }

    void twoParticipantsSeeEachOther()
    {
        ConferenceService anna(ConferenceService::libraryFactory(), {});
        ConferenceService boris(ConferenceService::libraryFactory(), {});
        SignalRelay relay;
        relay.add(QStringLiteral("anna"), &anna);
        relay.add(QStringLiteral("boris"), &boris);

        std::optional<bool> joined = await(boris.join(QStringLiteral("p1"), QStringLiteral("c1")), 90000);
        QVERIFY2(joined && *joined, qPrintable(boris.error()));
        joined = await(anna.join(QStringLiteral("p1"), QStringLiteral("c1")), 90000);
        QVERIFY2(joined && *joined, qPrintable(anna.error()));
        QCOMPARE(anna.localStream()->tracks.size(), 2);

        QVERIFY2(waitFor([&] { return seesVideoOf(anna, QStringLiteral("boris")) && seesVideoOf(boris, QStringLiteral("anna")); }, 60000),
                 qPrintable(QStringLiteral("anna sees %1 peers, boris %2").arg(anna.peers().size()).arg(boris.peers().size())));
        QCOMPARE(anna.peers().size(), 1);
        QCOMPARE(boris.peers().size(), 1);

        // The picture comes through: a frame of the other's fake camera decodes.
        QImage frame;
        QVERIFY(waitFor([&] {
            const std::optional<std::optional<QByteArray>> bytes = await(anna.captureFrom(QStringLiteral("boris")), 10000);
            if (bytes && *bytes)
                frame = QImage::fromData(**bytes, "PNG");
            return !frame.isNull();
        }, 30000));
        QVERIFY(frame.width() > 100);
        if (const QString dir = qEnvironmentVariable("TRELK_SCREENSHOT_DIR"); !dir.isEmpty())
            frame.save(dir + QStringLiteral("/mesh-remote-frame.png"));

        QVERIFY(awaitVoid(anna.leave(), 30000));
        QVERIFY(awaitVoid(boris.leave(), 30000));
        QVERIFY(anna.peers().isEmpty());
    }
};

TRELK_TEST_MAIN(TestWebMesh)
#include "test_web_mesh.moc"

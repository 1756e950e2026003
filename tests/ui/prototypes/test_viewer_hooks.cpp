/*
 * Runs the installed viewer hooks against a fake platform: a pointer posted over HTTP to the local
 * MockupServer must come out as a WebSocket message for the project's room. It then checks that
 * closing a project's tab closes only that project's viewer.
 */
#include "services/platform_client/project_sockets.h"
#include "services/prototypes/mockup_server.h"
#include "ui/local_run/local_runtime_panel_state.h"
#include "ui/projects/project_screen_state.h"
#include "ui/prototypes/viewer_hooks.h"

#include "fake_platform.h"
#include "raw_http.h"
#include "test_env.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

class TestViewerHooks : public QObject {
    Q_OBJECT

    FakePlatform _platform;

private Q_SLOTS:
    // Runs once before the tests. The folders are isolated before signing in, and the reply for m1
    // is registered before the viewer opens that mockup.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        _platform.replyJson("GET", "/api/projects/p1/mockups/m1", 200, Json{{"id", "m1"}});
        installViewerHooks();
    }

    // The presenter's pointer reaches the room of the project on show, and only while a session is.
    void thePointerGoesToTheProjectsRoom()
    {
        auto subscription = ProjectSockets::attach(QStringLiteral("p1"), [](const QString &, const Json &) {});
        // The fake platform must see the socket first, or the relayed pointer would have no
        // connection to travel on.
        QVERIFY(_platform.waitForWsClients(1));
        ProjectScreenState::hooks().installRelays();
        const std::optional<QString> url = testenv::await(MockupServer::instance().open({"p1", "m1", "team", "u1"}));
        QVERIFY(url);
        // The key comes from the opened URL and goes back in the X-Viewer-Key header of the
        // request.
        const QByteArray key = QUrlQuery(QUrl(*url)).queryItemValue(QStringLiteral("key")).toUtf8();
        const quint16 port = quint16(MockupServer::instance().port());

        const LocalRuntimePanelState::Viewer shown = LocalRuntimePanelState::hooks().mockupViewer();
        QVERIFY(shown.open);
        QCOMPARE(shown.projectId, QStringLiteral("p1"));
        QCOMPARE(shown.url, *url);

        // Earlier traffic is dropped, so a matching message can only come from the request below.
        _platform.clearWsMessages();
        testenv::RawHttp pointer(port, "POST", "/api/pointer", {{"X-Viewer-Key", key}, {"Content-Type", "application/json"}},
                                 R"({"x":0.25,"y":0.75,"screen":"s2","extra":1})");
        pointer.finish();
        QCOMPARE(pointer.status(), 200);
        QVERIFY(testenv::waitFor([&] {
            for (const FakeWsMessage &message : _platform.wsMessages())
                if (message.text.contains(QLatin1String("\"type\":\"mockup\"")))
                    return true;
            return false;
        }, 10000));
        QString sent;
        for (const FakeWsMessage &message : _platform.wsMessages())
            if (message.text.contains(QLatin1String("\"type\":\"mockup\"")))
                sent = message.text;
        // The whole text is compared, so "extra" must be gone from the payload.
        QCOMPARE(sent, QStringLiteral(R"({"type":"mockup","room":"project:p1","payload":{"x":0.25,"y":0.75,"screen":"s2"}})"));

        // Another project's tab closing leaves the viewer; its own closes it.
        ProjectScreenState::hooks().closeViewerOf(QStringLiteral("p2"));
        // Port 0 means that the server is closed.
        QVERIFY(MockupServer::instance().port() != 0);
        ProjectScreenState::hooks().closeViewerOf(QStringLiteral("p1"));
        QVERIFY(testenv::waitFor([] { return MockupServer::instance().port() == 0; }, 5000));
        QVERIFY(!LocalRuntimePanelState::hooks().mockupViewer().open);
    }
};

TRELK_TEST_MAIN(TestViewerHooks)
#include "test_viewer_hooks.moc"

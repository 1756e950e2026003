/*
 * Runs the notification poller against a fake HTTP platform and checks what reaches the installed
 * hooks, in which order and after how many requests. The poller is one shared instance, so init()
 * gives it a new server, a short interval and recording hooks, and cleanup() stops it and waits
 * for a running poll to end. The tests then vary the shape, delay or status of the reply and
 * compare the recorded calls with the request count.
 */
#include "core/app_settings.h"
#include "services/platform_client/server_notices.h"

#include "fake_platform.h"
#include "test_env.h"

#include <stdexcept>

using namespace std::chrono;

namespace {

const QString notificationsPath = QStringLiteral("/api/notifications");

// Keeps the order of the list, so comparing the joined ids also checks the order in which the
// hooks got the entries.
QStringList ids(const QList<Json> &notifications)
{
    QStringList out;
    for (const Json &notification : notifications)
        out << json::string(notification, "id");
    return out;
}

} // namespace

class TestServerNotices : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fake;
    // Both recording hooks append here; sharing one list is what shows that the standup check runs
    // before the notices.
    QStringList calls;
    int merges = 0;

    ServerNotices &notices() { return ServerNotices::instance(); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::await(AppSettings::init()));
        // Set once for the whole class: init() changes the server address but not the token, which
        // the first test expects in the bearer header.
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setToken(QStringLiteral("secret"))));
    }

    void init()
    {
        fake = std::make_unique<FakePlatform>();
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setServerUrl(fake->baseUrl())));
        notices().limits().poll = milliseconds(300);
        calls.clear();
        merges = 0;
        ServerNotices::hooks().onStandupCheck.install([this](const QList<Json> &list) {
            calls << QStringLiteral("standups ") + ids(list).join(QLatin1Char(','));
        });
        ServerNotices::hooks().onNotices.install([this](const QList<Json> &list, const ServerNotices::ProjectLookup &lookup) {
            ++merges;
            // Asks the lookup during the call, so the recorded line ends in alpha=p1/Альфа with a
            // project lookup installed and in alpha=none without one.
            const auto alpha = lookup(QStringLiteral("alpha"));
            calls << QStringLiteral("notices ") + ids(list).join(QLatin1Char(',')) + QStringLiteral(" alpha=")
                    + (alpha ? alpha->id + QLatin1Char('/') + alpha->name : QStringLiteral("none"));
        });
        ServerNotices::hooks().projectLookup.remove();
        // The mark-read lambda holds a reference to a local of its test, so it must not stay
        // installed once that test has returned.
        ServerNotices::hooks().onMarkReadAction.remove();
    }

    void cleanup()
    {
        // Stopping comes first so that no further tick starts a poll while the server goes away.
        notices().stop();
        // A poll still in flight ends with the server.
        fake.reset();
        QTRY_VERIFY(!notices().busy());
    }

    void pollHandsListToStandupsThenNotices()
    {
        // The bare string between the two objects must be skipped without losing its neighbours:
        // the hooks are expected to get n1,n2.
        fake->replyJson("GET", notificationsPath, 200,
                        Json{{"items", Json::array({Json{{"id", "n1"}, {"type", "doc.sign"}}, "junk", Json{{"id", "n2"}}})}});
        ServerNotices::hooks().projectLookup.install([](const QString &idOrSlug) -> std::optional<NoticeProject> {
            if (idOrSlug == QLatin1String("alpha"))
                return NoticeProject{QStringLiteral("p1"), QStringLiteral("Альфа")};
            return std::nullopt;
        });
        ServerNotices::MarkReadAction markRead;
        ServerNotices::hooks().onMarkReadAction.install([&](ServerNotices::MarkReadAction action) { markRead = std::move(action); });
        notices().start();
        QVERIFY(notices().polling());
        QTRY_COMPARE(merges, 1);
        QCOMPARE(calls, (QStringList{"standups n1,n2", "notices n1,n2 alpha=p1/Альфа"}));
        const FakeRequest request = fake->lastRequest("GET", notificationsPath);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer secret"));
        // Then every interval.
        QTRY_COMPARE(merges, 2);

        // The action taken from the hook is a callable that can be kept and run later; here it
        // runs after two merges and posts an empty object.
        QVERIFY(markRead);
        fake->replyJson("POST", QStringLiteral("/api/notifications/read"), 200, Json::object());
        QVERIFY(testenv::awaitVoid(markRead()));
        const FakeRequest read = fake->lastRequest("POST", QStringLiteral("/api/notifications/read"));
        QCOMPARE(read.body, QByteArray("{}"));
    }

    void replyWithoutItemsGivesEmptyList()
    {
        fake->replyJson("GET", notificationsPath, 200, Json::object());
        QVERIFY(testenv::awaitVoid(notices().refresh()));
        // Both hooks still run with an empty list. The joined ids are then empty, which leaves the
        // trailing space after standups and the double space after notices.
        QCOMPARE(calls, (QStringList{"standups ", "notices  alpha=none"}));
    }

    void slowPollLetsTicksPass()
    {
        // With a 300 ms interval the ticks at about 300, 600 and 900 ms fall inside this 1000 ms
        // reply. Had they sent requests, the first merge would count 4 instead of 1.
        fake->replyJson("GET", notificationsPath, 200, Json{{"items", Json::array()}}).withDelay(1000);
        QList<int> requestsAtMerge;
        ServerNotices::hooks().onNotices.install([&](const QList<Json> &, const ServerNotices::ProjectLookup &) {
            requestsAtMerge << fake->requestCount("GET", notificationsPath);
        });
        notices().start();
        // The three ticks inside the slow first poll sent nothing; the tick after it polls.
        QTRY_COMPARE_WITH_TIMEOUT(requestsAtMerge.size(), 2, 5000);
        QCOMPARE(requestsAtMerge, (QList<int>{1, 2}));
    }

    void restartDuringPollSkipsImmediatePoll()
    {
        // The 600 ms delay keeps the first poll open across stop() and start(). A poll sent at
        // once by the second start() would make the count 2 at the first merge; 1 shows that the
        // poll begun before the stop delivered it.
        fake->replyJson("GET", notificationsPath, 200, Json{{"items", Json::array()}}).withDelay(600);
        QList<int> requestsAtMerge;
        ServerNotices::hooks().onNotices.install([&](const QList<Json> &, const ServerNotices::ProjectLookup &) {
            requestsAtMerge << fake->requestCount("GET", notificationsPath);
        });
        notices().start();
        QVERIFY(fake->waitForRequests(1));
        notices().stop();
        QVERIFY(!notices().polling());
        notices().start();
        QTRY_COMPARE_WITH_TIMEOUT(requestsAtMerge.size(), 1, 5000);
        QCOMPARE(requestsAtMerge, QList<int>{1});
    }

    void failuresAreSwallowedAndRetriedAtNextTick()
    {
        fake->replyOnce("GET", notificationsPath, FakeReply(500, R"({"error":"down"})"));
        fake->replyJson("GET", notificationsPath, 200, Json{{"items", Json::array({Json{{"id", "n1"}}})}});
        int failingChecks = 0;
        ServerNotices::hooks().onStandupCheck.install([&](const QList<Json> &) {
            // The count rises before the throw, so the check fails on its first run and passes on
            // the next.
            if (++failingChecks == 1)
                throw std::runtime_error("malformed entry");
        });
        notices().start();
        // 1: server error, nothing handed on; 2: the standup check throws, notices skipped; 3: delivered.
        QTRY_COMPARE_WITH_TIMEOUT(merges, 1, 5000);
        QCOMPARE(fake->requestCount("GET", notificationsPath), 3);
        QCOMPARE(failingChecks, 2);
    }
};

TRELK_TEST_MAIN(TestServerNotices)
#include "test_server_notices.moc"

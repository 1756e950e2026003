#include "services/platform_client/http_client.h"
#include "services/platform_client/time_limit.h"

#include "dripping_server.h"
#include "test_env.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;

// A request bounded by the platform client's time limit ends at the limit: the wait gives up, the request is
// aborted and the server sees its connection closed, so nothing of it goes on behind the caller.
class TestRequestLimit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDrippingRequestIsAbortedAtItsLimit_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("nothing when the limit passes") << false;
        QTest::newRow("a time-out when the limit passes") << true;
    }
    void aDrippingRequestIsAbortedAtItsLimit()
    {
        QFETCH(bool, throws);
        DrippingServer server;
        const QUrl url(server.baseUrl() + QStringLiteral("/endless"));
        const auto start = [url] { return HttpClient::send(QByteArrayLiteral("GET"), url, {}); };
        QElapsedTimer clock;
        clock.start();
        QString outcome;
        if (throws) {
            try {
                const std::optional<HttpResponse> reply = testenv::await(withinLimit(300ms, url, start), 10000);
                outcome = reply ? QStringLiteral("reply") : QStringLiteral("unfinished");
            } catch (const NetworkException &e) {
                outcome = e.kind() == NetworkException::Kind::TimeOut ? QStringLiteral("time-out") : QStringLiteral("other");
            }
        } else {
            const std::optional<std::optional<HttpResponse>> reply = testenv::await(requestsWithin(300ms, start), 10000);
            outcome = !reply ? QStringLiteral("unfinished") : reply->has_value() ? QStringLiteral("reply") : QStringLiteral("time-out");
        }
        const qint64 took = clock.elapsed();
        QCOMPARE(outcome, QStringLiteral("time-out"));
        QVERIFY2(took >= 300 && took < 5000, qPrintable(QString::number(took)));
        QCOMPARE(server.accepted(), 1);
        QVERIFY(testenv::waitFor([&server] { return server.open() == 0; }, 5000));
    }
};

TRELK_TEST_MAIN(TestRequestLimit)
#include "test_request_limit.moc"

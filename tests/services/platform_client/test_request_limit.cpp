#include "core/app_settings.h"
#include "services/platform_client/api_transport.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/time_limit.h"

#include "dripping_server.h"
#include "test_env.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;

namespace {

// A request bounded by a limit of its own, which fails at once, and then another of the outer work.
QCoro::Task<HttpResponse> afterAnInnerLimit(QUrl url)
{
    try {
        auto inner = requestsWithin(10s, [url] { return HttpClient::send(QByteArrayLiteral("GET"), url, {}); });
        co_await std::move(inner);
    } catch (const NetworkException &) {
    }
    auto sending = HttpClient::send(QByteArrayLiteral("GET"), url, {});
    co_return co_await std::move(sending);
}

} // namespace

// A request bounded by the platform client's time limit ends at the limit: the wait gives up, the request is
// aborted and the server sees its connection closed, so nothing of it goes on behind the caller.
class TestRequestLimit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::await(AppSettings::init()).value_or(nullptr));
    }
    void cleanup() { ApiTransport::limits() = {}; }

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

    // A request the work sends after its first wait is the work's too: the second try of a GET after a
    // pause, and a request after a wait with a limit of its own, are aborted at the outer limit.
    void aLaterRequestOfTheWorkIsAbortedAtItsLimit_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("the second try after the retry pause") << true;
        QTest::newRow("a request after an inner limit's work") << false;
    }
    void aLaterRequestOfTheWorkIsAbortedAtItsLimit()
    {
        QFETCH(bool, retry);
        // The first request is dropped before its headers, the next one never ends.
        DrippingServer server(50ms, 1);
        QVERIFY(testenv::awaitVoid(AppSettings::instance()->setServerUrl(server.baseUrl())));
        ApiTransport::limits().retryPause = 50ms;
        const QUrl url(server.baseUrl() + QStringLiteral("/api/endless"));
        QElapsedTimer clock;
        clock.start();
        bool gaveUp = false;
        if (retry) {
            const auto start = [] { return ApiTransport::_get(QStringLiteral("/api/endless")); };
            const std::optional<std::optional<Json>> reply = testenv::await(requestsWithin(600ms, start), 10000);
            gaveUp = reply && !reply->has_value();
        } else {
            const auto start = [url] { return afterAnInnerLimit(url); };
            const std::optional<std::optional<HttpResponse>> reply = testenv::await(requestsWithin(600ms, start), 10000);
            gaveUp = reply && !reply->has_value();
        }
        const qint64 took = clock.elapsed();
        QVERIFY(gaveUp);
        QVERIFY2(took >= 600 && took < 5000, qPrintable(QString::number(took)));
        QCOMPARE(server.accepted(), 2);
        QVERIFY(testenv::waitFor([&server] { return server.open() == 0; }, 5000));
    }
};

TRELK_TEST_MAIN(TestRequestLimit)
#include "test_request_limit.moc"

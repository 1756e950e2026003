/*
 * Feeds tables of provider error texts to two functions: classifyAgentFailure, which must sort a
 * text into quota, login, rateLimit or other, and providerRetryAt, which must turn a stated wait
 * into a moment. Each _data slot fills the table that Qt Test hands row by row to the slot of the
 * same name. The retry rows are measured from one fixed moment in a named time zone, so the
 * results depend neither on the real clock nor on the machine's own zone.
 */
#include "services/agents/agent_failure.h"
#include "test_env.h"

#include <QTest>
#include <QTimeZone>

// Lets a test column carry the enum and QFETCH read it back by type.
Q_DECLARE_METATYPE(AgentFailure)

class TestAgentFailure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where a text fits two kinds, quota and login both win over a 429 beside them. Matching
    // ignores case.
    void classifies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<AgentFailure>("kind");

        QTest::newRow("quota beats 429") << "You exceeded your current quota (429)" << AgentFailure::quota;
        QTest::newRow("insufficient_quota") << R"({"error":{"code":"insufficient_quota"}})" << AgentFailure::quota;
        QTest::newRow("quota exceeded") << "Quota Exceeded for model" << AgentFailure::quota;
        QTest::newRow("billing hard limit") << "billing_hard_limit_reached" << AgentFailure::quota;
        QTest::newRow("out of credits") << "You are OUT OF CREDITS" << AgentFailure::quota;
        QTest::newRow("usage limit") << "Claude AI usage limit reached|1767225600" << AgentFailure::quota;
        QTest::newRow("401") << "401 Unauthorized" << AgentFailure::login;
        QTest::newRow("401 alone") << "error 401: bad token" << AgentFailure::login;
        QTest::newRow("authentication failed") << "Authentication failed" << AgentFailure::login;
        QTest::newRow("authentication required") << "authentication required, run /login" << AgentFailure::login;
        QTest::newRow("invalid api key") << "Invalid API key · Please run /login" << AgentFailure::login;
        QTest::newRow("invalid_api_key") << "code: invalid_api_key" << AgentFailure::login;
        QTest::newRow("login beats 429") << "Unauthorized (429 Too Many Requests)" << AgentFailure::login;
        QTest::newRow("too many requests") << "Too Many Requests" << AgentFailure::rateLimit;
        QTest::newRow("429") << "stream error: status 429" << AgentFailure::rateLimit;
        QTest::newRow("rate limit") << "Rate limited, reconnecting" << AgentFailure::rateLimit;
        QTest::newRow("rate-limit") << "hit the rate-limit" << AgentFailure::rateLimit;
        QTest::newRow("rate_limit") << "rate_limit_exceeded" << AgentFailure::rateLimit;
        // A status number counts only when it stands alone: 4010 contains 401 and 14290 contains
        // 429, yet both rows end as other.
        QTest::newRow("4010 is no 401") << "HTTP 4010 unknown" << AgentFailure::other;
        QTest::newRow("14290 is no 429") << "listening on port 14290" << AgentFailure::other;
        QTest::newRow("empty") << "" << AgentFailure::other;
        QTest::newRow("crash") << "Segmentation fault (core dumped)" << AgentFailure::other;
    }
    void classifies()
    {
        QFETCH(QString, text);
        QFETCH(AgentFailure, kind);
        QCOMPARE(classifyAgentFailure(text), kind);
    }

    // Now is 2026-01-01 16:00:00 in Berlin (UTC+1); the results are written with their offset.
    void retryAt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("retry after colon") << "Rate limited. Retry after: 20" << "2026-01-01T16:00:20.000+01:00";
        QTest::newRow("retry-after equals") << "Retry-After=3" << "2026-01-01T16:00:03.000+01:00";
        // 1.5 minutes are 90 seconds, so the fraction must survive until the unit is applied.
        QTest::newRow("decimal minutes") << "try again in 1.5 minutes" << "2026-01-01T16:01:30.000+01:00";
        // "ms" must not be read as "m": 250 minutes would give 20:10 instead of a quarter of a
        // second.
        QTest::newRow("milliseconds") << "retry in 250ms" << "2026-01-01T16:00:00.250+01:00";
        QTest::newRow("millisecond word") << "try again in 3 milliseconds" << "2026-01-01T16:00:00.003+01:00";
        QTest::newRow("min") << "Please retry in 5 min." << "2026-01-01T16:05:00.000+01:00";
        QTest::newRow("m") << "try again in 2m" << "2026-01-01T16:02:00.000+01:00";
        QTest::newRow("s") << "retry in 10 s" << "2026-01-01T16:00:10.000+01:00";
        QTest::newRow("seconds") << "Try Again In 7 seconds" << "2026-01-01T16:00:07.000+01:00";
        // An unknown unit is ignored and the number taken as seconds, so this gives 16:00:02 and
        // not 18:00.
        QTest::newRow("hours count as seconds") << "try again in 2 hours" << "2026-01-01T16:00:02.000+01:00";
        // 0.0001 s is a tenth of a millisecond; rounding up to 1 ms keeps a positive wait from
        // turning into none.
        QTest::newRow("rounded up") << "retry after 0.0001" << "2026-01-01T16:00:00.001+01:00";
        QTest::newRow("cut to a year") << "retry after 999999999 minutes" << "2027-01-01T16:00:00.000+01:00";
        // 400 digits are beyond the range of a double (about 1.8e308); such a number must still
        // end at the one-year limit.
        QTest::newRow("endless digits") << "retry after " + QString(400, QLatin1Char('9')) << "2027-01-01T16:00:00.000+01:00";
        // Zero is a stated wait and gives the present moment, unlike the two rows below, which
        // give no moment.
        QTest::newRow("zero") << "retry after 0" << "2026-01-01T16:00:00.000+01:00";
        QTest::newRow("no number") << "retry after a while" << "";
        QTest::newRow("no phrase") << "wait 20 seconds" << "";
    }
    void retryAt()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 1, 1), QTime(16, 0), QTimeZone("Europe/Berlin"));
        const std::optional<QDateTime> at = providerRetryAt(text, now);
        // An empty expectation stands for no moment; the message reads the value only when there
        // is one.
        if (expected.isEmpty()) {
            QVERIFY2(!at, qPrintable(at ? at->toString(Qt::ISODateWithMs) : QString()));
            return;
        }
        // QVERIFY leaves the slot on failure, so the line below never dereferences an empty
        // optional.
        QVERIFY(at);
        QCOMPARE(at->toString(Qt::ISODateWithMs), expected);
    }
};

TRELK_TEST_MAIN(TestAgentFailure)
#include "test_agent_failure.moc"

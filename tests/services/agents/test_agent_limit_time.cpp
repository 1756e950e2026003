/*
 * Checks how a reset moment is read out of an agent's limit message, and which messages count as a
 * session limit at all. Each row gives a time zone, a wall clock for now, a message and the
 * expected moment; now is passed in, so no result depends on when the test runs. The full reader,
 * agentLimitReset, is driven by the table, while parseSessionResetAt and looksLikeSessionLimit are
 * also checked on their own. An empty expected string means that no moment may be found.
 */
#include "services/agents/agent_limit_time.h"
#include "services/agents/agent_resume.h"
#include "test_env.h"

#include <QTest>
#include <QTimeZone>

namespace {

// Takes the wall clock as it reads in the given zone: 16:00 with Asia/Tokyo becomes 16:00+09:00,
// with no conversion from another zone.
QDateTime nowIn(const QString &zone, const QString &wallClock)
{
    // Without an offset in the string, Qt parses this as the machine's local time, so only the
    // date and time are carried over and the machine's zone is dropped.
    const QDateTime local = QDateTime::fromString(wallClock, Qt::ISODate);
    return QDateTime(local.date(), local.time(), QTimeZone(zone.toUtf8()));
}

// Expected moments carry their offset; equal instants written another way would hide a zone mistake.
QString shown(const std::optional<QDateTime> &at) { return at ? at->toString(Qt::ISODateWithMs) : QString(); }

} // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the slot of the
// same name without that ending.
class TestAgentLimitTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limitReset_data()
    {
        // Each row must stream its values in this column order; limitReset() fetches them by these
        // names.
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString berlin = QStringLiteral("Europe/Berlin");
        const QString tokyo = QStringLiteral("Asia/Tokyo");
        // One hour before 5pm, so a plain "resets 5pm" still lies ahead on the same day.
        const QString winter = QStringLiteral("2026-01-10T16:00:00");

        // Epoch seconds are UTC.
        QTest::newRow("claude bar") << berlin << winter << "Claude AI usage limit reached|1767225600"
                                    << "2026-01-01T00:00:00.000Z";
        QTest::newRow("resets_at=") << berlin << winter << "resets_at=1767225600" << "2026-01-01T00:00:00.000Z";
        QTest::newRow("resets at:") << berlin << winter << "Limit hit, resets at: 1767225600" << "2026-01-01T00:00:00.000Z";
        QTest::newRow("resetsAt") << berlin << winter << "RESETSAT=1767225600" << "2026-01-01T00:00:00.000Z";
        // The first ten of these digits are the valid stamp used above, so a match that stopped
        // after ten would wrongly return 2026-01-01.
        QTest::newRow("eleven digits") << berlin << winter << "usage limit reached|17672256001" << "";
        // Read as seconds, nine digits would land in 1975; the row expects no moment instead.
        QTest::newRow("nine digits") << berlin << winter << "usage limit reached|176722560" << "";

        // ISO stamps keep their own zone, and count only beside the word reset.
        QTest::newRow("iso utc") << berlin << winter << "limit resets 2026-03-01T10:00:00Z" << "2026-03-01T10:00:00.000Z";
        // The word reset matches in either case, and the result keeps +03:00 rather than turning
        // into UTC or Berlin time.
        QTest::newRow("iso offset") << berlin << winter << "Limit RESETS at 2026-03-01T13:00:00+03:00"
                                    << "2026-03-01T13:00:00.000+03:00";
        QTest::newRow("iso minutes only") << berlin << winter << "resets 2026-03-01T10:00-05:00" << "2026-03-01T10:00:00.000-05:00";
        QTest::newRow("iso fraction") << berlin << winter << "reset: 2026-03-01T10:00:00.250Z" << "2026-03-01T10:00:00.250Z";
        QTest::newRow("iso without reset") << berlin << winter << "window ends 2026-03-01T10:00:00Z" << "";
        QTest::newRow("iso without zone") << berlin << winter << "resets 2026-03-01T10:00:00" << "";
        // Unlike the word reset, the T and Z of the stamp must be upper case.
        QTest::newRow("iso lower case t") << berlin << winter << "resets 2026-03-01t10:00:00z" << "";
        // Month 13 fits the shape of a stamp but is no date. That ends the search: the retry
        // phrase, which alone would give 16:00:20, is not tried.
        QTest::newRow("iso impossible, no fallback")
            << berlin << winter << "resets 2026-13-01T10:00:00Z, retry after 20" << "";

        // Retry phrases are counted from now and come before a "resets" clock time.
        QTest::newRow("retry beats clock") << berlin << winter << "Retry after 20; usage resets 5pm"
                                           << "2026-01-10T16:00:20.000+01:00";
        QTest::newRow("retry ms") << berlin << winter << "overloaded, retry in 250ms" << "2026-01-10T16:00:00.250+01:00";

        // A clock time: today, up to an hour past; later than that, tomorrow.
        QTest::newRow("5pm before") << berlin << winter << "resets 5pm" << "2026-01-10T17:00:00.000+01:00";
        QTest::newRow("5pm half an hour past") << berlin << "2026-01-10T17:30:00" << "resets 5pm"
                                               << "2026-01-10T17:00:00.000+01:00";
        // The hour of grace is inclusive: at exactly 18:00:00 the answer is still today's 17:00,
        // and one second later it moves to tomorrow.
        QTest::newRow("5pm an hour past") << berlin << "2026-01-10T18:00:00" << "resets 5pm"
                                          << "2026-01-10T17:00:00.000+01:00";
        QTest::newRow("5pm just over an hour past") << berlin << "2026-01-10T18:00:01" << "resets 5pm"
                                                    << "2026-01-11T17:00:00.000+01:00";
        QTest::newRow("5pm long past") << berlin << "2026-01-10T18:30:00" << "resets 5pm"
                                       << "2026-01-11T17:00:00.000+01:00";
        QTest::newRow("24h form") << berlin << winter << "Session limit reached ∙ resets 17:00"
                                  << "2026-01-10T17:00:00.000+01:00";
        QTest::newRow("dot minutes pm") << berlin << winter << "resets 3.30 PM" << "2026-01-10T15:30:00.000+01:00";
        QTest::newRow("p.m. with at") << berlin << winter << "Your limit will reset at 5 p.m." << "2026-01-10T17:00:00.000+01:00";
        // Today's midnight is 23 and a half hours past, so 12am means the one coming in half an
        // hour.
        QTest::newRow("12am is midnight") << berlin << "2026-01-10T23:30:00" << "resets 12am"
                                          << "2026-01-11T00:00:00.000+01:00";
        QTest::newRow("12pm is noon") << berlin << "2026-01-10T11:00:00" << "resets 12pm"
                                      << "2026-01-10T12:00:00.000+01:00";
        QTest::newRow("7am tomorrow") << berlin << "2026-01-10T23:00:00" << "weekly limit · resets 7am"
                                      << "2026-01-11T07:00:00.000+01:00";
        // A zone named after the time is where it is read; an unknown name leaves the zone of now.
        QTest::newRow("zone name read in that zone") << berlin << winter << "resets 5pm (America/New_York)"
                                                     << "2026-01-10T17:00:00.000-05:00";
        // 00:30 on the 11th in Berlin is 18:30 on the 10th in New York. There 5pm is an hour and a
        // half past, so the next one falls on the 11th.
        QTest::newRow("zone name, over an hour past there") << berlin << "2026-01-11T00:30:00"
                                                            << "resets 5pm (America/New_York)"
                                                            << "2026-01-11T17:00:00.000-05:00";
        QTest::newRow("unknown zone name") << berlin << winter << "resets 5pm (Mars/Olympus)"
                                           << "2026-01-10T17:00:00.000+01:00";
        QTest::newRow("date with a zone name") << berlin << "2026-01-01T12:00:00" << "resets Jan 5, 3pm (Asia/Tokyo)"
                                               << "2026-01-05T15:00:00.000+09:00";
        QTest::newRow("read in the zone of now") << tokyo << winter << "resets 5pm" << "2026-01-10T17:00:00.000+09:00";
        // Berlin moves from +01:00 to +02:00 that night. Tomorrow must be a calendar day further
        // on; adding 24 hours to 17:00+01:00 would give 18:00+02:00.
        QTest::newRow("tomorrow after the clocks change") << berlin << "2026-03-28T18:30:00" << "resets 5pm"
                                                          << "2026-03-29T17:00:00.000+02:00";
        QTest::newRow("hour 25") << berlin << winter << "resets 25:00" << "";
        QTest::newRow("minute 61") << berlin << winter << "resets 9:61" << "";
        // With neither minutes nor am/pm, a lone number is not taken for a time.
        QTest::newRow("bare hour") << berlin << winter << "resets 10" << "";
        QTest::newRow("no time") << berlin << winter << "usage limit reached, resets soon" << "";
        QTest::newRow("empty") << berlin << winter << "" << "";

        // A date: this year, unless more than a day past.
        QTest::newRow("jan 5 ahead") << berlin << "2026-01-01T12:00:00" << "resets Jan 5, 3pm" << "2026-01-05T15:00:00.000+01:00";
        // Almost five days past, so the date rolls to 2027; in the next row it is only 19 hours
        // past and stays in 2026.
        QTest::newRow("jan 5 past") << berlin << "2026-01-10T12:00:00" << "resets Jan 5, 3pm" << "2027-01-05T15:00:00.000+01:00";
        QTest::newRow("jan 5 hours past") << berlin << "2026-01-06T10:00:00" << "resets Jan 5, 3pm"
                                          << "2026-01-05T15:00:00.000+01:00";
        QTest::newRow("sept. at") << berlin << "2026-09-01T08:00:00" << "You've hit your limit · resets Sept. 12 at 10:30"
                                  << "2026-09-12T10:30:00.000+02:00";
        QTest::newRow("day before month") << berlin << "2026-04-01T08:00:00" << "resets 5 May at 15:00"
                                          << "2026-05-05T15:00:00.000+02:00";
        QTest::newRow("long month word") << berlin << "2026-12-01T08:00:00" << "Resets 15 December 11pm"
                                         << "2026-12-15T23:00:00.000+01:00";
        QTest::newRow("date in tokyo") << tokyo << "2026-01-01T12:00:00" << "resets Jan 5, 3pm" << "2026-01-05T15:00:00.000+09:00";
        // Feb 29 is over five days past, and 2029 has no such day, so the result is Mar 1.
        // QDate::addYears would give Feb 28 instead.
        QTest::newRow("feb 29 next year") << berlin << "2028-03-05T12:00:00" << "resets Feb 29, 10am"
                                          << "2029-03-01T10:00:00.000+01:00";
        // A day that its month never has yields nothing; it does not spill over into March.
        QTest::newRow("feb 30") << berlin << winter << "resets Feb 30 at 10:00" << "";
        QTest::newRow("unknown month") << berlin << winter << "resets Foo 5 3pm" << "";
        // The valid date does not rescue a bad hour.
        QTest::newRow("date, hour 25") << berlin << winter << "resets Jan 12, 25:00" << "";
    }
    void limitReset()
    {
        QFETCH(QString, zone);
        QFETCH(QString, now);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // When nothing is found, shown() gives a null QString, which compares equal to the empty
        // expected text.
        QCOMPARE(shown(agentLimitReset(text, nowIn(zone, now))), expected);
    }

    // On its own the clock reader sees only "resets" phrases.
    void sessionResetIgnoresOtherForms()
    {
        const QDateTime now = nowIn(QStringLiteral("Europe/Berlin"), QStringLiteral("2026-01-10T16:00:00"));
        // The table expects 16:00:20 for this same text from agentLimitReset; here the retry
        // phrase is passed over and 5pm wins.
        QCOMPARE(shown(parseSessionResetAt(QStringLiteral("Retry after 20; usage resets 5pm"), now)),
                 QStringLiteral("2026-01-10T17:00:00.000+01:00"));
        QCOMPARE(shown(parseSessionResetAt(QStringLiteral("usage limit reached|1767225600"), now)), QString());
        QCOMPARE(shown(parseSessionResetAt(QStringLiteral("retry in 20 s"), now)), QString());
    }

    void sessionLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("limit");
        // The words "usage limit" are not enough alone; the upper-case row below adds a reset
        // phrase and counts.
        QTest::newRow("usage limit alone") << "usage limit reached" << false;
        QTest::newRow("session limit") << "Session limit reached ∙ resets 3pm" << true;
        QTest::newRow("weekly limit") << "Weekly limit reached · resets Jan 5" << true;
        QTest::newRow("usage limit upper case") << "USAGE LIMIT reached, RESETS at 5pm" << true;
        // A reset phrase does not turn a rate limit into a session limit.
        QTest::newRow("rate limit") << "rate limit reached, resets soon" << false;
        QTest::newRow("empty") << "" << false;
    }
    void sessionLimit()
    {
        QFETCH(QString, text);
        QFETCH(bool, limit);
        QCOMPARE(looksLikeSessionLimit(text), limit);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it;
// without that the meta-object code would be missing at link time.
TRELK_TEST_MAIN(TestAgentLimitTime)
#include "test_agent_limit_time.moc"

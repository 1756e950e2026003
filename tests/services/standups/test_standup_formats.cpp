// The standup texts as tables: padding, dates in a fixed zone, the meeting link, the elapsed form,
// the statuses, phrase cuts and the names audio files get from outside ids.
#include "services/standups/standup_formats.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QDir>
#include <QTest>

#include <ctime>

using namespace standups;

// Qt Test runs texts() and cuts() once per row of their _data slots; the remaining slots call the
// formatters directly. initTestCase() has to succeed first: it fixes the time zone the expected
// times rely on and signs in to _platform, whose base address meetingLink() builds on.
class TestStandupFormats : public QObject {
    Q_OBJECT

    FakePlatform _platform;

private Q_SLOTS:
    void initTestCase()
    {
        // Moscow is UTC+3, so 06:30Z is expected as 09:30 below on whatever machine this runs.
        // tzset() makes the C library take up the new TZ before a time is converted.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two 5") << "two" << "5" << "05";
        QTest::newRow("two 12") << "two" << "12" << "12";
        QTest::newRow("two 123") << "two" << "123" << "123";
        QTest::newRow("when empty") << "when" << "" << "";
        QTest::newRow("when garbage") << "when" << "вчера" << "";
        QTest::newRow("when UTC in local") << "when" << "2026-03-02T06:30:00Z" << "пн, 02.03 09:30";
        // A time without a zone is already local and keeps its 23:05, while the row above with Z
        // moves by three hours.
        QTest::newRow("when local space") << "when" << "2026-03-08 23:05" << "вс, 08.03 23:05";
        QTest::newRow("when offset") << "when" << "2026-03-02T09:30:00+03:00" << "пн, 02.03 09:30";
        QTest::newRow("day date") << "day" << "2026-03-05" << "05.03";
        // In Moscow this moment is 02:30 on the 6th; the expected 05.03 shows that the day is
        // taken from the text without a zone conversion.
        QTest::newRow("day keeps its own date") << "day" << "2026-03-05T23:30:00Z" << "05.03";
        QTest::newRow("day bad") << "day" << "2026-13-05" << "";
        QTest::newRow("mmss 75") << "mmss" << "75" << "01:15";
        QTest::newRow("mmss -3") << "mmss" << "-3" << "00:00";
        // Fractions are cut off, not rounded: 59.99 stays 00:59 and does not become 01:00.
        QTest::newRow("mmss 0.9") << "mmss" << "0.9" << "00:00";
        QTest::newRow("mmss 59.99") << "mmss" << "59.99" << "00:59";
        QTest::newRow("mmss 3599") << "mmss" << "3599" << "59:59";
        // The hour appears from 3600 s on and is not padded: 3725 is 1 h, 2 min and 5 s, hence
        // 1:02:05.
        QTest::newRow("mmss 3600") << "mmss" << "3600" << "1:00:00";
        QTest::newRow("mmss 3725") << "mmss" << "3725" << "1:02:05";
        QTest::newRow("status known") << "meeting" << "processing" << "разбирается";
        QTest::newRow("status failed") << "meeting" << "failed" << "разбор не удался";
        QTest::newRow("status unknown") << "meeting" << "paused" << "paused";
        QTest::newRow("task draft") << "task" << "draft" << "черновик";
        QTest::newRow("task unknown") << "task" << "frozen" << "frozen";
    }
    void texts()
    {
        QFETCH(QString, what);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString got;
        // The last branch takes any other name as a task status, so a new kind of row needs its
        // own branch here. Empty input for "when" becomes a null Json, not an empty string.
        if (what == QLatin1String("two"))
            got = _two(input.toLongLong());
        else if (what == QLatin1String("when"))
            got = _when(input.isEmpty() ? Json() : json::str(input));
        else if (what == QLatin1String("day"))
            got = _day(json::str(input));
        else if (what == QLatin1String("mmss"))
            got = _mmss(Json(input.toDouble()));
        else if (what == QLatin1String("meeting"))
            got = meetingStatusLabel(input);
        else
            got = taskStatusLabel(input);
        QCOMPARE(got, expected);
    }

    void noneAndDueAndDays()
    {
        QCOMPARE(_mmss(Json()), QStringLiteral("00:00"));
        QCOMPARE(_mmss(std::nullopt), QStringLiteral("00:00"));
        // "due_at" wins over "due_date" and is shown in local time.
        QCOMPARE(_dueOf(Json{{"due_at", "2026-03-05T13:00:00Z"}, {"due_date", "2026-03-09"}}), QStringLiteral("05.03 16:00"));
        // A due_at that does not parse falls back to due_date, which has no time to show.
        QCOMPARE(_dueOf(Json{{"due_at", "скоро"}, {"due_date", "2026-03-09"}}), QStringLiteral("09.03"));
        QCOMPARE(_dueOf(Json::object()), QString());
        QCOMPARE(_isoDay(QDate(2026, 3, 5)), QStringLiteral("2026-03-05"));
        QCOMPARE(_isoDay(QDate(987, 11, 20)), QStringLiteral("987-11-20"));
    }

    void theLinkIsOneSegment()
    {
        QCOMPARE(meetingLink(QStringLiteral("m-1")), _platform.baseUrl() + QStringLiteral("/app/standup/m/m-1"));
        QCOMPARE(meetingLink(QStringLiteral("a/b c")), _platform.baseUrl() + QStringLiteral("/app/standup/m/a%2Fb%20c"));
    }

    void cuts_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("nextAt"); // -1: no next line
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("length");
        // The cut starts 0.2 s before track_at: 10 - 0.2 = 9.8. Its length is dur_s plus 0.6, held
        // between 2 and 30: 0.5 gives 1.1 and becomes 2, 45 gives 45.6 and becomes 30.
        QTest::newRow("short phrase is 2 s") << QByteArray(R"({"track_id":"t","track_at":10,"at_s":5,"dur_s":0.5})") << -1.0 << 9.8 << 2.0;
        QTest::newRow("long phrase is 30 s") << QByteArray(R"({"track_id":"t","track_at":10,"at_s":5,"dur_s":45})") << -1.0 << 9.8 << 30.0;
        // With neither dur_s nor a next line the phrase counts as 8 s, so 8.6. With the next line
        // at 9 it lasts 9 - 5 = 4, so 4.6.
        QTest::newRow("last without length") << QByteArray(R"({"track_id":"t","track_at":10,"at_s":5})") << -1.0 << 9.8 << 8.6;
        QTest::newRow("up to the next line") << QByteArray(R"({"track_id":"t","track_at":10,"at_s":5})") << 9.0 << 9.8 << 4.6;
        // 0.1 - 0.2 would be negative, so the start stops at 0; the length is still 3 + 0.6.
        QTest::newRow("near the start") << QByteArray(R"({"track_id":"t","track_at":0.1,"at_s":0,"dur_s":3})") << -1.0 << 0.0 << 3.6;
    }
    void cuts()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, nextAt);
        QFETCH(double, start);
        QFETCH(double, length);
        const Cut cut = phraseCut(*json::parse(line), nextAt < 0 ? std::nullopt : std::optional(nextAt));
        QCOMPARE(cut.trackId, QStringLiteral("t"));
        // An absolute tolerance also works for the row that expects 0, where a relative comparison
        // of doubles does not.
        QVERIFY(qAbs(cut.start - start) < 1e-9);
        QVERIFY(qAbs(cut.end - cut.start - length) < 1e-9);
    }

    void outsideIdsStayInTheAudioFolder()
    {
        QCOMPARE(audioFileName(QStringLiteral("tr_1-A")), QStringLiteral("tr_1-A.wav"));
        QCOMPARE(audioFileName(QStringLiteral("tr"), Cut{QStringLiteral("tr"), 12.34, 17.5}), QStringLiteral("tr-12.3-17.5.wav"));
        const QString hostile = audioFileName(QStringLiteral("../x"));
        QVERIFY(!hostile.contains(QLatin1Char('/')));
        QVERIFY(!hostile.contains(QStringLiteral("..")));
        QCOMPARE(audioFileName(QStringLiteral("-rf")), QStringLiteral("-rf.wav"));
        QCOMPARE(tracksFolder(QStringLiteral("m1")), QDir::tempPath() + QStringLiteral("/trelk-tracks/m1"));
        QVERIFY(!tracksFolder(QStringLiteral("../../etc")).contains(QStringLiteral("..")));
        QCOMPARE(withExtension(QStringLiteral("/a/b"), QStringLiteral(".ogg")), QStringLiteral("/a/b.ogg"));
        // The extension is compared without regard to case, so .OGG does not get a second .ogg.
        QCOMPARE(withExtension(QStringLiteral("/a/b.OGG"), QStringLiteral(".ogg")), QStringLiteral("/a/b.OGG"));
    }
};

TRELK_TEST_MAIN(TestStandupFormats)
#include "test_standup_formats.moc"

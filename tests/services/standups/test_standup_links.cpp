// Notice links into the standups as a table, and the live-standup check on a test clock: age,
// repeated ids, the meeting id's form, notices already read.
#include "services/standups/standup_links.h"

#include "test_env.h"

#include <QTest>

using namespace standups;

namespace {

// Stands for "now" in these tests: notice ages are counted back from it, and the clock given to
// StandupCalls returns it.
const QDateTime pollTime = QDateTime::fromString(QStringLiteral("2026-03-05T10:00:00Z"), Qt::ISODate);

// Builds an unread notice unless readAt is given. A negative ageSeconds puts created_at after
// pollTime.
Json liveNotice(const char *id, qint64 ageSeconds, QString link, Json readAt = nullptr)
{
    return Json{{"id", id},
                {"type", "standup.live"},
                {"read_at", std::move(readAt)},
                {"created_at", pollTime.addSecs(-ageSeconds).toString(Qt::ISODateWithMs).toStdString()},
                {"link", link.toStdString()}};
}

// 36 characters in the 8-4-4-4-12 UUID form; the rows below shorten it, extend it or change its
// case.
const QString liveMeeting = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

} // namespace

// routes() checks routeOf() alone. The notice tests feed StandupCalls::check() and read the result
// in two places: _calls, filled by the onCall callback, and handledIds().
class TestStandupLinks : public QObject {
    Q_OBJECT

    QStringList _calls;

private Q_SLOTS:
    // Runs before each test and each table row. StandupCalls is a shared instance, so without
    // forgetHandled() the id "n1" from one row would silence the next one.
    void init()
    {
        _calls.clear();
        StandupCalls &calls = StandupCalls::instance();
        calls.forgetHandled();
        calls.clock = [] { return pollTime; };
        calls.onCall = [this](const QString &id) { _calls << id; };
    }

    void routes_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("id");
        QTest::newRow("the list") << "/standup" << int(StandupRoute::list) << "";
        QTest::newRow("the list with a slash") << "/standup/" << int(StandupRoute::none) << "";
        // "m" opens a meeting when an id follows it; on its own it is an ordinary team id.
        QTest::newRow("a team named m") << "/standup/m" << int(StandupRoute::team) << "m";
        // The id ends at the next slash, so "def" is dropped, and the extra path changes the route
        // to meetingInBrowser.
        QTest::newRow("a liveMeeting with more path") << "/standup/m/abc/def" << int(StandupRoute::meetingInBrowser) << "abc";
        QTest::newRow("a task") << "/standup/t/42" << int(StandupRoute::task) << "42";
        QTest::newRow("a team with a query") << "/standup/abc?x=1" << int(StandupRoute::none) << "";
        QTest::newRow("a team") << "/standup/team_1-a" << int(StandupRoute::team) << "team_1-a";
        QTest::newRow("up a folder") << "/standup/../x" << int(StandupRoute::none) << "";
        QTest::newRow("m with a query") << "/standup/m?x=1" << int(StandupRoute::none) << "";
        // In a regular expression, $ also matches before a final line break; this row holds
        // routeOf() to the whole text.
        QTest::newRow("a team and a line break") << "/standup/abc\n" << int(StandupRoute::none) << "";
        QTest::newRow("not ASCII") << "/standup/команда" << int(StandupRoute::none) << "";
        QTest::newRow("elsewhere") << "/projects/standup" << int(StandupRoute::none) << "";
        QTest::newRow("a long team id") << QStringLiteral("/standup/") + QString(10000, u'a') << int(StandupRoute::team) << QString(10000, u'a');
    }
    void routes()
    {
        QFETCH(QString, link);
        QFETCH(int, route);
        QFETCH(QString, id);
        const StandupLink found = routeOf(link);
        QCOMPARE(int(found.route), route);
        QCOMPARE(found.id, id);
    }

    void liveNotices_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("called");
        // This row and the next put the age limit between 599 and 601 s; exactly 600 is not
        // pinned.
        QTest::newRow("599 s old") << qint64(599) << QStringLiteral("/standup/m/") + liveMeeting << true;
        QTest::newRow("601 s old") << qint64(601) << QStringLiteral("/standup/m/") + liveMeeting << false;
        QTest::newRow("from the future") << qint64(-30) << QStringLiteral("/standup/m/") + liveMeeting << true;
        // The id is accepted in either case and handed on as the link spells it, not lowered.
        QTest::newRow("upper case") << qint64(5) << QStringLiteral("/standup/m/") + liveMeeting.toUpper() << true;
        QTest::newRow("35 characters") << qint64(5) << QStringLiteral("/standup/m/") + liveMeeting.left(35) << false;
        QTest::newRow("more after the id") << qint64(5) << QStringLiteral("/standup/m/") + liveMeeting + QStringLiteral("/x") << false;
        QTest::newRow("a line break after the id") << qint64(5) << QStringLiteral("/standup/m/") + liveMeeting + QStringLiteral("\n") << false;
    }
    void liveNotices()
    {
        QFETCH(qint64, age);
        QFETCH(QString, link);
        QFETCH(bool, called);
        StandupCalls::instance().check({liveNotice("n1", age, link)});
        QCOMPARE(_calls.size(), called ? 1 : 0);
        // "/standup/m/" is 11 characters long, so the rest of the link is the meeting id.
        if (called)
            QCOMPARE(_calls.first(), link.mid(11));
        // The same notice in a later poll is not looked at again, whatever it says pollTime.
        StandupCalls::instance().check({liveNotice("n1", 1, QStringLiteral("/standup/m/") + liveMeeting)});
        // This also covers the rows without a call: a stale or malformed notice uses up its id, so
        // the fresh, well-formed one sent here under "n1" stays silent.
        QCOMPARE(_calls.size(), called ? 1 : 0);
        QVERIFY(StandupCalls::instance().handledIds().contains(QStringLiteral("n1")));
    }

    void skippedNotices()
    {
        StandupCalls &calls = StandupCalls::instance();
        const QString link = QStringLiteral("/standup/m/") + liveMeeting;
        Json otherType = liveNotice("n2", 5, link);
        otherType["type"] = "standup.ended";
        Json noId = liveNotice("", 5, link);
        Json badTime = liveNotice("n4", 5, link);
        badTime["created_at"] = "вчера";
        // Five entries that must not call: already read, another type, an empty id, a time that
        // does not parse, and a value that is not an object.
        calls.check({liveNotice("n1", 5, link, "2026-03-05T09:59:00Z"), otherType, noId, badTime, "junk"});
        QVERIFY(_calls.isEmpty());
        // The bad time is found after the id has been recorded, so n4 counts as handled; the other
        // entries leave no trace and may come again.
        QCOMPARE(calls.handledIds(), QSet<QString>{QStringLiteral("n4")});
        // A notice that was read was never taken as handled.
        calls.check({liveNotice("n1", 5, link), liveNotice("n5", 5, link)});
        // Repeats are told by notice id, not by meeting: n1 and n5 name the same meeting and both
        // call.
        QCOMPARE(_calls, QStringList({liveMeeting, liveMeeting}));
        // Without a callback the notice is still used up, so a callback set later would not hear
        // of n6.
        calls.onCall = nullptr;
        calls.check({liveNotice("n6", 5, link)});
        QVERIFY(calls.handledIds().contains(QStringLiteral("n6")));
    }
};

TRELK_TEST_MAIN(TestStandupLinks)
#include "test_standup_links.moc"

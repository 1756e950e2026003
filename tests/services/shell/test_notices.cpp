/*
 * Exercises Notices from both sides: the tests post or merge notices and check history, counters
 * and toasts, while RunnerEnd plays the other end of the badge channel and records what was sent
 * there. Place (focus, active project, tab and section) decides whether a notice counts as read on
 * arrival. Notices loads its stored state from AppSettings when constructed, so tests fill the
 * settings first and create the object afterwards. The settings object is shared by all tests, and
 * init() empties the stored notices and turns notifications back on before each one.
 */
#include "core/app_settings.h"
#include "services/shell/notices.h"

#include "messenger.h"
#include "test_env.h"
#include "ui_stall.h"

#include <QElapsedTimer>
#include <QTimer>

#include <ctime>

namespace {

// A fixed "now" in local time. Tests install it as the clock or build stored times around it, so
// that expected keys and labels do not depend on the day of the run.
const QDateTime kNoon(QDate(2026, 3, 10), QTime(12, 0));

// The runner's end of the badge channel, recording every call.
struct RunnerEnd {
    // Notices gets a pointer to the module end. The tests declare this struct before the Notices
    // object, so the channel is destroyed after its user.
    MessengerPair pair;
    QList<std::pair<QString, QVariant>> calls;

    // The handler captures this, so the struct must stay where it was built. It replies with
    // success to any method, including ones the helpers below do not look at.
    RunnerEnd()
    {
        pair.runnerEnd().setHandler(QStringLiteral("trelk/badge"), [this](const QString &method, const QVariant &arg) {
            calls.append({method, arg});
            return ChannelReply::success();
        });
    }
    // The badge numbers in the order they were sent, so a test can check the latest value or that
    // there was exactly one.
    QList<int> badges() const
    {
        QList<int> values;
        for (const auto &[method, arg] : calls)
            if (method == QLatin1String("set"))
                values << arg.toInt();
        return values;
    }
    // The system notifications asked of the runner; badge updates on the same channel are left
    // out.
    QList<QVariantMap> notifies() const
    {
        QList<QVariantMap> maps;
        for (const auto &[method, arg] : calls)
            if (method == QLatin1String("notify"))
                maps << arg.toMap();
        return maps;
    }
};

Json item(const char *text)
{
    return Json::parse(text);
}

} // namespace

class TestNotices : public QObject {
    Q_OBJECT
private:
    AppSettings *settings = nullptr;

    // Waits for both writes, so a Notices created right after this call reads the new values.
    void store(const QString &counters, const QString &history)
    {
        testenv::awaitVoid(settings->setNoticeCounters(counters));
        testenv::awaitVoid(settings->setNoticeHistory(history));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The keys carry times since the epoch of local times.
        qputenv("TZ", "UTC");
        // Makes the C library take up the changed TZ variable; without it, a zone read earlier
        // could stay in use.
        tzset();
        // Has to come before the settings are opened, so that they are created in the isolated
        // folder and not in the user's own.
        testenv::isolateUserFolders();
        settings = *testenv::await(AppSettings::init());
        QVERIFY(settings);
    }

    void init()
    {
        store(QString(), QString());
        // One test switches all notifications off and leaves them so; without this line the tests
        // after it would record nothing.
        testenv::awaitVoid(settings->setNotificationsOff(false));
    }

    void viewingRule_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("active");
        QTest::addColumn<ProjectTab>("tab");
        QTest::addColumn<std::optional<ChatsSection>>("section");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        // The column has the type optional<ChatsSection>, and QtTest checks the type of each value
        // given. Typed variables are used because a bare nullopt or enum value would be another
        // type.
        const std::optional<ChatsSection> noSection;
        const std::optional<ChatsSection> ai = ChatsSection::ai;
        const std::optional<ChatsSection> team = ChatsSection::team;
        QTest::newRow("looking at the tab") << true << "p1" << ProjectTab::express << noSection << "express" << true;
        QTest::newRow("window without focus") << false << "p1" << ProjectTab::express << noSection << "express" << false;
        QTest::newRow("other project in front") << true << "p2" << ProjectTab::express << noSection << "express" << false;
        QTest::newRow("other tab") << true << "p1" << ProjectTab::files << noSection << "express" << false;
        QTest::newRow("coding on its section") << true << "p1" << ProjectTab::chats << ai << "coding" << true;
        QTest::newRow("chat on the coding section") << true << "p1" << ProjectTab::chats << ai << "chat" << false;
        QTest::newRow("chat on its section") << true << "p1" << ProjectTab::chats << team << "chat" << true;
    }
    // A notice is read at once just when the window has focus, its project is in front and the
    // open tab, with its section for chats, is the one its kind belongs to. Otherwise it is
    // unread, counted and shown as a toast.
    void viewingRule()
    {
        QFETCH(bool, focused);
        QFETCH(QString, active);
        QFETCH(ProjectTab, tab);
        QFETCH(std::optional<ChatsSection>, section);
        QFETCH(QString, kind);
        QFETCH(bool, read);
        RunnerEnd runner;
        Notices notices(&runner.pair.moduleEnd());
        // Both projects stand on the same tab, so in the row with p2 in front the active project
        // is the one thing that differs.
        notices.place().setTab(QStringLiteral("p1"), tab, section);
        notices.place().setTab(QStringLiteral("p2"), tab, section);
        notices.place().setActiveProject(active);
        notices.place().setFocused(focused);
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), *noticeKindFromName(kind), QStringLiteral("Готово"));
        QCOMPARE(notices.history().size(), 1);
        QCOMPARE(notices.history().first().read, read);
        QCOMPARE(notices.unread(QStringLiteral("p1")), read ? 0 : 1);
        QCOMPARE(notices.toasts().live().size(), read ? 0 : 1);
        // The system notification needs both conditions: an unread notice in a focused window, as
        // in the row "other tab", gets a toast but no notification.
        QCOMPARE(runner.notifies().size(), !read && !focused ? 1 : 0);
        QCOMPARE(runner.badges().last(), read ? 0 : 1);
    }

    void countersByTabAndSection()
    {
        Notices notices(nullptr);
        // Without focus nothing counts as seen, so all five notices below stay unread.
        notices.place().setFocused(false);
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::coding, QStringLiteral("a"));
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::coding, QStringLiteral("b"));
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::chat, QStringLiteral("c"));
        notices.post(QStringLiteral("p2"), QStringLiteral("Бета"), NoticeKind::infraErrors, QStringLiteral("d"));
        // An agent notice belongs to no project and is counted under the empty project id.
        notices.postAgent(QStringLiteral("claude"), QStringLiteral("Вход истёк"), QString());
        QCOMPARE(notices.unread(QStringLiteral("p1"), NoticeKind::coding), 2);
        // The chats tab sums both of its sections: two coding notices and one chat message.
        QCOMPARE(notices.unreadOnTab(QStringLiteral("p1"), ProjectTab::chats), 3);
        QCOMPARE(notices.unreadOnSection(QStringLiteral("p1"), ChatsSection::ai), 2);
        QCOMPARE(notices.unreadOnSection(QStringLiteral("p1"), ChatsSection::team), 1);
        QCOMPARE(notices.unread(QString(), NoticeKind::agents), 1);
        QCOMPARE(notices.total(), 5);

        // Arriving at the section reads the coding notices only.
        notices.place().setFocused(true);
        // These two calls complete the condition for having seen the coding notices. Five unread
        // minus those two leaves the three expected below.
        notices.place().setActiveProject(QStringLiteral("p1"));
        notices.place().setTab(QStringLiteral("p1"), ProjectTab::chats, ChatsSection::ai);
        QCOMPARE(notices.unread(QStringLiteral("p1"), NoticeKind::coding), 0);
        QCOMPARE(notices.unread(QStringLiteral("p1"), NoticeKind::chat), 1);
        QCOMPARE(notices.unreadHistory(), 3);
        notices.clearKind(QStringLiteral("p2"), NoticeKind::infraErrors);
        // Of the three left, clearing the errors of p2 takes one away; the chat message and the
        // agent notice remain.
        QCOMPARE(notices.total(), 2);
    }

    void switchedOffRecordsNothing()
    {
        Notices notices(nullptr);
        // Switches off a single kind in a single project; the switch further down covers
        // everything, so another kind is used to test it.
        testenv::awaitVoid(settings->setNotifyEnabled(QStringLiteral("p1"), QStringLiteral("docs"), false));
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::docs, QStringLiteral("x"));
        QVERIFY(notices.history().isEmpty());
        testenv::awaitVoid(settings->setNotificationsOff(true));
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::express, QStringLiteral("x"));
        QVERIFY(notices.history().isEmpty());
        QCOMPARE(notices.total(), 0);
        // The per-project switch is not among the things init() restores, so it is put back here
        // for the tests that follow.
        testenv::awaitVoid(settings->setNotifyEnabled(QStringLiteral("p1"), QStringLiteral("docs"), true));
    }

    void switchingOffKeepsTheHistory()
    {
        Notices notices(nullptr);
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::express, QStringLiteral("x"));
        // Clears counters and toasts but leaves the entry in the history; resetAll() below empties
        // the history too.
        notices.clearForSwitchOff();
        QCOMPARE(notices.history().size(), 1);
        QCOMPARE(notices.total(), 0);
        QVERIFY(notices.toasts().live().isEmpty());
        notices.resetAll();
        QVERIFY(notices.history().isEmpty());
    }

    // Two notices in the same clock tick are both kept.
    void sameTickKeepsBoth()
    {
        Notices notices(nullptr);
        notices.limits().clock = [] { return kNoon; };
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::express, QStringLiteral("one"));
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::express, QStringLiteral("two"));
        QCOMPARE(notices.history().size(), 2);
        QVERIFY(notices.history()[0].key != notices.history()[1].key);
        // Noon on that day is 1773144000 seconds after the epoch in UTC, here in microseconds. The
        // part after the second colon is what keeps two notices of the same instant apart.
        QVERIFY(notices.history()[0].key.startsWith(QStringLiteral("l:1773144000000000:")));
    }

    void toastsAreCappedAndTimed()
    {
        RunnerEnd runner;
        Notices notices(&runner.pair.moduleEnd());
        // Short enough to wait for, yet the checks on the live toasts come before the first wait
        // that runs the event loop.
        notices.limits().toast = std::chrono::milliseconds(60);
        for (int i = 1; i <= 7; ++i)
            notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::express, QString::number(i));
        // Seven posts leave five toasts: 1 and 2 were pushed out, so the oldest one shown is 3.
        QCOMPARE(notices.toasts().live().size(), 5);
        QCOMPARE(notices.toasts().live().first().title, QStringLiteral("3"));
        // Toast ids count from 1 here. The timer of a toast that was pushed out must go with it,
        // while the newest one has its timer at once because a new Notices counts as focused.
        QVERIFY(!notices.toasts().hasToastTimer(1));
        QVERIFY(notices.toasts().hasToastTimer(7));
        QTRY_VERIFY_WITH_TIMEOUT(notices.toasts().live().isEmpty(), 5000);

        // Without focus a toast waits, the runner is asked to flash, and the timer starts with focus.
        notices.place().setFocused(false);
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::coding, QStringLiteral("Вопрос"),
                     NoticeOptions{QStringLiteral("Какой порт?"), Notices::codingChatLink(QString(), QStringLiteral("c 1")), false});
        const int id = notices.toasts().live().last().id;
        QVERIFY(!notices.toasts().hasToastTimer(id));
        QCOMPARE(runner.notifies().size(), 1);
        // The title joins the project name and the label of the kind, and the body puts the text
        // on a line below the notice's title. In the link the lane before the slash is empty and
        // the space of "c 1" is encoded as %20.
        const QVariantMap expected{{"title", "Альфа · Кодинг"}, {"body", "Вопрос\nКакой порт?"}, {"project", "p1"},
                                   {"kind", "coding"}, {"link", "coding-chat:/c%201"}};
        QCOMPARE(runner.notifies().first(), expected);
        // Regaining focus starts the timer of a toast that was waiting, so it is not gone before
        // the user has returned.
        notices.place().setFocused(true);
        QVERIFY(notices.toasts().hasToastTimer(id));
        QTRY_VERIFY_WITH_TIMEOUT(notices.toasts().live().isEmpty(), 5000);
    }

    void historyIsCappedAndMergedByTime()
    {
        Json stored = Json::array();
        // Counts down because the history is stored newest first: entry 299 lies 299 seconds after
        // noon, and entry 0, at noon, is the oldest.
        for (int i = 299; i >= 0; --i) {
            stored.push_back(Json{{"key", "l:" + std::to_string(i)}, {"project", "p1"}, {"name", "Альфа"},
                                  {"kind", "express"}, {"title", std::to_string(i)},
                                  {"at", kNoon.addSecs(i).toString(Qt::ISODateWithMs).toStdString()}});
        }
        store(QString(), QString::fromStdString(stored.dump()));
        Notices notices(nullptr);
        notices.limits().clock = [] { return kNoon.addSecs(400); };
        QCOMPARE(notices.history().size(), 300);
        const auto lookup = [](const QString &) { return std::optional<std::pair<QString, QString>>(); };
        // An hour older than every stored entry, it would take place 301 and is cut straight away,
        // so "0" stays last.
        notices.mergeServer({item(R"({"id": 1, "type": "document", "title": "Старое", "created_at": "2026-03-10T11:00:00"})")},
                            lookup);
        QCOMPARE(notices.history().size(), 300);
        QCOMPARE(notices.history().last().title, QStringLiteral("0"));
        // Newer than everything stored, it goes to the front and pushes "0" out, which makes "1"
        // the last.
        notices.mergeServer({item(R"({"id": 2, "type": "document", "title": "Новое", "created_at": "2026-03-10T13:00:00"})")},
                            lookup);
        QCOMPARE(notices.history().size(), 300);
        QCOMPARE(notices.history().first().title, QStringLiteral("Новое"));
        QCOMPARE(notices.history().last().title, QStringLiteral("1"));
        // A notice of this program also pushes the oldest out.
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::express, QStringLiteral("Ещё"));
        QCOMPARE(notices.history().size(), 300);
        QCOMPARE(notices.history().last().title, QStringLiteral("2"));
    }

    // A burst (an agent asking a thousand permissions) costs the same per notice whatever the history
    // holds, and the history is written once for the burst, not once per notice.
    void aBurstIsCheapAndSavedOnce()
    {
        // 300 entries of about 2200 characters each come to over 600 KB of JSON, so writing the
        // history out for each notice would show clearly in the measured time.
        Json stored = Json::array();
        for (int i = 299; i >= 0; --i)
            stored.push_back(Json{{"key", "l:" + std::to_string(i)}, {"project", "p1"}, {"name", "Альфа"},
                                  {"kind", "coding"}, {"title", std::string(200, 'x')}, {"text", std::string(2000, 'y')},
                                  {"at", kNoon.addSecs(i).toString(Qt::ISODateWithMs).toStdString()}});
        store(QString(), QString::fromStdString(stored.dump()));
        RunnerEnd runner;
        Notices notices(&runner.pair.moduleEnd());
        int tick = 0; // each notice a millisecond after the last
        notices.limits().clock = [&tick] { return kNoon.addSecs(400).addMSecs(tick++); };
        notices.place().setFocused(false);
        int writes = 0;
        // Counts changes of any setting and not just the history, so the check below allows a few
        // instead of exactly one.
        const QMetaObject::Connection counting = connect(settings, &AppSettings::changed, this, [&] { ++writes; });
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < 1000; ++i)
            notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::coding,
                         QStringLiteral("Агент просит разрешения"), NoticeOptions{QStringLiteral("Bash %1").arg(i), {}, false});
        // Taken before the event loop runs again, so it measures the posting itself and not a
        // later save.
        const qint64 took = burst.elapsed();
        QVERIFY2(took < stallBound(1500), qPrintable(QStringLiteral("%1 ms").arg(took)));
        QCOMPARE(notices.history().size(), 300);
        // A thousand posts go through a history of 300, so what remains are the notices 700 to
        // 999, newest first.
        QCOMPARE(notices.history().first().text, QStringLiteral("Bash 999"));
        QTRY_VERIFY(writes > 0);
        // The write may come after the first change is seen, so the stored text is polled until
        // its front entry is the last notice of the burst.
        QTRY_COMPARE(Json::parse(settings->noticeHistory().toStdString()).front().value("text", ""), std::string("Bash 999"));
        QVERIFY2(writes <= 4, qPrintable(QString::number(writes)));
        // The settings outlive this function, while the lambda refers to its local counter.
        disconnect(counting);
        // The badge follows the capped history: 300 unread entries, not the 1000 that were posted.
        QCOMPARE(runner.badges().last(), 300);
    }

    void mergesPlatformNotifications()
    {
        RunnerEnd runner;
        Notices notices(&runner.pair.moduleEnd());
        notices.limits().clock = [] { return kNoon; };
        // Turns the slug found in a platform link into the project's id and name; an unknown slug
        // gives nothing.
        const auto lookup = [](const QString &slug) -> std::optional<std::pair<QString, QString>> {
            if (slug == QLatin1String("alpha"))
                return std::pair{QStringLiteral("p1"), QStringLiteral("Альфа")};
            return std::nullopt;
        };
        // The five items stand for different cases: a link to a known project, an id given as
        // text, one already read, one an hour old, and one of a type that is not taken over.
        const QList<Json> items{
            item(R"({"id": 7, "type": "sign", "title": "Подпишите / ТЗ", "body": "v2", "link": "/p/alpha/docs/1",
                     "created_at": "2026-03-10T11:58:00"})"),
            item(R"({"id": "8", "type": "standup.live", "title": "Планёрка идёт", "link": "/standup/m/42",
                     "created_at": "2026-03-10T11:59:00"})"),
            item(R"({"id": 9, "type": "rework", "title": "Прочитано", "read_at": "2026-03-10T10:00:00",
                     "created_at": "2026-03-10T11:57:00"})"),
            item(R"({"id": 10, "type": "document", "title": "Давно", "created_at": "2026-03-10T11:00:00"})"),
            item(R"({"id": 11, "type": "comment", "title": "Не наш тип"})"),
        };
        notices.mergeServer(items, lookup);
        // The comment is dropped. The rest are sorted by time, newest first: the standup at 11:59,
        // the signature at 11:58, the rework at 11:57 and the document at 11:00.
        QCOMPARE(notices.history().size(), 4);
        const NoticeEntry &sign = notices.history()[1];
        // Platform notices are keyed by "s:" and their id, which lets a later poll recognise them;
        // notices of this program begin with "l:".
        QCOMPARE(sign.key, QStringLiteral("s:7"));
        // The part of the title from the slash on is cut off.
        QCOMPARE(sign.title, QStringLiteral("Подпишите"));
        QCOMPARE(sign.project, QStringLiteral("p1"));
        QCOMPARE(sign.kind, NoticeKind::docs);
        // The project link served to find p1 and is not kept, unlike the standup link below, which
        // its opener needs.
        QCOMPARE(sign.link, QString());
        const NoticeEntry &standup = notices.history()[0];
        QCOMPARE(standup.kind, NoticeKind::standup);
        QCOMPARE(standup.link, QStringLiteral("/standup/m/42"));
        QVERIFY(notices.history()[2].read);
        // Fresh unread ones toast; the one older than ten minutes does not; counters never move.
        QCOMPARE(notices.toasts().live().size(), 2);
        // The counters follow just the notices posted by this program. The badge counts unread
        // history entries, here three of four, because one arrived with read_at set.
        QCOMPARE(notices.total(), 0);
        QCOMPARE(notices.unreadHistory(), 3);
        QCOMPARE(runner.badges().last(), 3);
        // Known keys are ignored on the next poll.
        notices.mergeServer(items, lookup);
        QCOMPARE(notices.history().size(), 4);
    }

    void persistsAndRestores()
    {
        {
            // The inner scope destroys the object before the settings are read, so whatever it had
            // still to save must be written by then at the latest.
            Notices notices(nullptr);
            notices.limits().clock = [] { return QDateTime(QDate(2026, 3, 10), QTime(9, 30, 15, 250)); };
            notices.place().setFocused(false);
            notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::infraErrors, QStringLiteral("Сбой"),
                         NoticeOptions{QStringLiteral("job 5"), QString(), true});
            notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::tasks, QStringLiteral("Ревью"));
        }
        const Json history = Json::parse(settings->noticeHistory().toStdString());
        QCOMPARE(history.size(), std::size_t(2));
        // Compared as text, so the order of the fields matters, and so does leaving out the empty
        // link and the read mark. This is the first of two notices of the same instant, hence the
        // 1 at the end of its key; the newer one stands before it.
        QCOMPARE(QString::fromStdString(history[1].dump()),
                 QStringLiteral(R"({"key":"l:1773135015250000:1","project":"p1","name":"Альфа","kind":"infraErrors",)"
                                R"("title":"Сбой","text":"job 5","error":true,"at":"2026-03-10T09:30:15.250"})"));
        // The kinds do not follow the order of posting: infraErrors was posted first but is
        // written second.
        QCOMPARE(settings->noticeCounters(), QStringLiteral(R"({"p1":{"tasks":1,"infraErrors":1}})"));

        RunnerEnd runner;
        Notices restored(&runner.pair.moduleEnd());
        QCOMPARE(restored.history().size(), 2);
        QCOMPARE(restored.history()[1].at, QDateTime(QDate(2026, 3, 10), QTime(9, 30, 15, 250)));
        QVERIFY(restored.history()[1].error);
        QCOMPARE(restored.unread(QStringLiteral("p1"), NoticeKind::infraErrors), 1);
        // Compares the whole list, so restoring two unread notices must send the badge exactly
        // once.
        QCOMPARE(runner.badges(), QList<int>{2});
    }

    void restoresWhatCanBeRead_data()
    {
        QTest::addColumn<QString>("counters");
        QTest::addColumn<QString>("history");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("entries");
        // Of the five elements two can be restored: "a", and "d" with its microseconds. The bare
        // number, the unknown kind and the unreadable date are skipped without losing the entries
        // around them.
        const QString good = QStringLiteral(R"([{"key":"a","kind":"docs","title":"t","at":"2026-03-10T09:00:00.000"},)"
                                            R"(5,{"key":"b","kind":"nope","at":"2026-03-10T09:00:00.000"},)"
                                            R"({"key":"c","kind":"chat","at":"вчера"},)"
                                            R"({"key":"d","kind":"chat","read":true,"at":"2026-03-10T08:00:00.123456"}])");
        // Adds up to 3: two for docs, and 1.9 cut down to 1 for chat. The unknown kind and the
        // number given as text add nothing.
        QTest::newRow("good") << R"({"p1":{"docs":2,"chat":1.9,"bogus":4,"express":"3"}})" << good << 3 << 2;
        QTest::newRow("counters not JSON") << "{oops" << good << 0 << 2;
        QTest::newRow("counters a list") << "[1,2]" << good << 0 << 2;
        // Reading stops at p2, which is not an object: p1 keeps its 1 and p3 is not reached. The
        // history is read separately and still gives both entries.
        QTest::newRow("bad project stops counters") << R"({"p1":{"docs":1},"p2":7,"p3":{"docs":1}})" << good << 1 << 2;
        QTest::newRow("history not a list") << "" << R"({"a":1})" << 0 << 0;
    }
    void restoresWhatCanBeRead()
    {
        QFETCH(QString, counters);
        QFETCH(QString, history);
        QFETCH(int, total);
        QFETCH(int, entries);
        store(counters, history);
        RunnerEnd runner;
        Notices notices(&runner.pair.moduleEnd());
        QCOMPARE(notices.total(), total);
        QCOMPARE(notices.history().size(), entries);
        // With two entries restored just "a" is unread, as "d" was stored as read. A badge of 0 is
        // sent too, so the runner does not keep an old number.
        QCOMPARE(runner.badges(), QList<int>{entries == 2 ? 1 : 0});
    }

    void linksRouteToTheirOpeners()
    {
        RunnerEnd runner;
        Notices notices(&runner.pair.moduleEnd());
        QStringList opened;
        // Each opener writes a line with its own prefix, so a single list shows both which opener
        // was called and with what.
        notices.hooks().onOpen.install([&](const QString &p, NoticeKind k) { opened << "open " + p + " " + noticeKindName(k); });
        notices.hooks().onOpenCodingChat.install([&](const QString &p, const QString &l, const QString &c) {
            opened << "chat " + p + " [" + l + "] " + c;
        });
        notices.hooks().onOpenStandupLink.install([&](const QString &l) { opened << "standup " + l; });
        notices.hooks().onOpenAgent.install([&](const QString &a) { opened << "agent " + a; });

        const auto entry = [](QString project, NoticeKind kind, QString title, QString link) {
            NoticeEntry e;
            e.key = link + title;
            e.project = project;
            e.kind = kind;
            e.title = title;
            e.link = link;
            return e;
        };
        // A coding notice whose title begins with the express prefix opens the express tab instead
        // of the coding one.
        notices.openEntry(entry("p1", NoticeKind::coding, "Экспресс: агенту нужен ответ", ""));
        // The lane contains a slash itself. It comes back whole and apart from the chat id, so
        // building and reading the link must agree on how it is encoded.
        notices.openEntry(entry("p1", NoticeKind::coding, "Вопрос", Notices::codingChatLink("lane/1", "c7")));
        // Without a slash it cannot be split into lane and chat, so it is handed on like any other
        // link, to the standup opener.
        notices.openEntry(entry("p1", NoticeKind::coding, "Вопрос", "coding-chat:nolane"));
        notices.openEntry(entry("", NoticeKind::agents, "Вход", "agent:codex"));
        // With neither a project nor a link there is nowhere to go, so this entry adds no line to
        // the list.
        notices.openEntry(entry("", NoticeKind::docs, "Без проекта", ""));
        // A request from the runner with a kind that is not known still opens the project, on the
        // wizard.
        runner.pair.runnerEnd().send(QStringLiteral("trelk/badge"), QStringLiteral("open"),
                                     QVariantMap{{"project", "p2"}, {"kind", "unknown"}});
        runner.pair.runnerEnd().send(QStringLiteral("trelk/badge"), QStringLiteral("open"), QVariantMap{{"kind", "agents"}});
        // Seven requests give six lines. The last one is "agent " with an empty name, as the
        // runner sent the kind but no link.
        QCOMPARE(opened, (QStringList{"open p1 express", "chat p1 [lane/1] c7", "standup coding-chat:nolane", "agent codex",
                                      "open p2 wizard", "agent "}));
        QCOMPARE(Notices::codingChatLink(QString(), QStringLiteral("c1")), QStringLiteral("coding-chat:/c1"));
    }

    void readAllMarksEverythingAndTellsThePlatform()
    {
        Notices notices(nullptr);
        int markedOnPlatform = 0;
        notices.setMarkRead([&]() -> QCoro::Task<void> {
            ++markedOnPlatform;
            co_return;
        });
        notices.post(QStringLiteral("p1"), QStringLiteral("Альфа"), NoticeKind::express, QStringLiteral("x"));
        notices.readAll();
        QCOMPARE(notices.unreadHistory(), 0);
        QCOMPARE(notices.total(), 0);
        // Nothing is unread any more, yet the platform is told again: it may hold unread notices
        // that this program has not fetched.
        notices.readAll();
        QCOMPARE(markedOnPlatform, 2);
    }

    void noticeTime_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("label");
        // Against noon on 10 March 2026, the same day shows just the time, the day before gets a
        // word, another day of the same year has no year, and another year is written in full.
        // Tomorrow gets no word of its own.
        QTest::newRow("today") << QDateTime(QDate(2026, 3, 10), QTime(9, 5)) << "09:05";
        QTest::newRow("yesterday") << QDateTime(QDate(2026, 3, 9), QTime(23, 50)) << "вчера 23:50";
        QTest::newRow("this year") << QDateTime(QDate(2026, 1, 2), QTime(10, 0)) << "02.01 10:00";
        QTest::newRow("last year") << QDateTime(QDate(2024, 1, 2), QTime(10, 0)) << "02.01.2024 10:00";
        QTest::newRow("tomorrow") << QDateTime(QDate(2026, 3, 11), QTime(8, 0)) << "11.03 08:00";
    }
    void noticeTime()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, label);
        // The leading colons reach the free function; inside the class the bare name would mean
        // this test method.
        QCOMPARE(::noticeTime(at, kNoon), label);
    }

    void noticeMatches_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("passes");
        // An empty filter lets everything through. "errors" takes entries marked as errors and the
        // kind infraErrors even without the mark, "infra" takes in infraEvents, and the name of a
        // kind matches that kind.
        QTest::newRow("all") << "docs" << false << "" << true;
        QTest::newRow("infra errors are errors") << "infraErrors" << false << "errors" << true;
        QTest::newRow("marked error") << "coding" << true << "errors" << true;
        QTest::newRow("plain coding is no error") << "coding" << false << "errors" << false;
        QTest::newRow("infra events") << "infraEvents" << false << "infra" << true;
        QTest::newRow("by kind") << "standup" << false << "standup" << true;
        QTest::newRow("other kind") << "chat" << false << "standup" << false;
    }
    void noticeMatches()
    {
        QFETCH(QString, kind);
        QFETCH(bool, error);
        QFETCH(QString, filter);
        QFETCH(bool, passes);
        NoticeEntry entry;
        entry.kind = *noticeKindFromName(kind);
        entry.error = error;
        QCOMPARE(::noticeMatches(entry, filter), passes);
    }
};

TRELK_TEST_MAIN(TestNotices)
#include "test_notices.moc"

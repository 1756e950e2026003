/*
 * Checks the two dialog states behind a mockup's links and its history against a fake platform.
 * One FakePlatform serves the whole class: it is signed in once, and its replies and recorded
 * requests are dropped before each test row. A test registers its replies first, then builds a
 * state, runs its coroutine to the end with awaitVoid and reads the outcome from getters, the
 * clipboard callback and the snack signal. The ids set here must match the routes of the replies,
 * /api/projects/p1/mockups/m1.
 */
#include "ui/prototypes/mockup_links_state.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

namespace {

// The literals use single quotes to stay free of escapes, and jsonLine has to turn them into valid
// JSON before the parse.
Json linksJson(const char *text) { return Json::parse(testenv::jsonLine(text).toStdString()); }

} // namespace

class TestMockupLinksState : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    Project _project;

    Mockup mockup(const QString &status)
    {
        Mockup m;
        m.id = QStringLiteral("m1");
        m.version = 4;
        m.status = status;
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
        _project.id = QStringLiteral("p1");
    }

    void init()
    {
        // Qt Test runs init() before each data row too. Without the reset, the count of two GETs
        // in links() would add up from row to row.
        _platform.clearReplies();
        _platform.clearRequests();
    }

    void links_data()
    {
        QTest::addColumn<QByteArray>("links");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("reply"); // the platform's answer to the creation
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("revoked");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("copied");
        // A bare literal goes into a row as a QString, so the QByteArray columns need the explicit
        // wrapper; a type that differs from its column stops the test.
        QTest::newRow("none yet") << QByteArray("[]") << "draft" << QByteArray("{'url':'https://t.example/p/1'}") << 0 << 0 << "Открыть ссылку"
                                  << QByteArray(R"({"allow_notes":true})") << "https://t.example/p/1";
        // The creation succeeds, but without a url there is nothing to copy: clipboard and snack
        // both stay empty.
        QTest::newRow("a reply without url") << QByteArray("[]") << "draft" << QByteArray("{'id':'l9'}") << 0 << 0 << "Открыть ссылку"
                                             << QByteArray(R"({"allow_notes":true})") << "";
        QTest::newRow("approved: never notes") << QByteArray("[{'id':'l1','url':'u','active':true}]") << "approved" << QByteArray("{'url':'https://t.example/p/2'}")
                                               << 1 << 0 << "Ещё одна ссылка" << QByteArray(R"({"allow_notes":false})") << "https://t.example/p/2";
        // The string 'yes' does not count as active, a true boolean does: l1 and l2 make the
        // revoked count 2, and l3 alone is active.
        QTest::newRow("revoked are counted") << QByteArray("[{'id':'l1','active':false},{'id':'l2','active':'yes'},{'id':'l3','url':'u','active':true}]")
                                             << "shared" << QByteArray("{}") << 1 << 2 << "Ещё одна ссылка" << QByteArray(R"({"allow_notes":true})") << "";
    }

    void links()
    {
        QFETCH(QByteArray, links);
        QFETCH(QString, status);
        QFETCH(QByteArray, reply);
        QFETCH(int, active);
        QFETCH(int, revoked);
        QFETCH(QString, label);
        QFETCH(QByteArray, sent);
        QFETCH(QString, copied);
        _platform.replyJson("GET", "/api/projects/p1/mockups/m1/links", 200, Json{{"items", linksJson(links.constData())}});
        _platform.replyJson("POST", "/api/projects/p1/mockups/m1/links", 200, linksJson(reply.constData()));
        QStringList clipboard;
        prototypes::LinksDialogState state(_project, mockup(status), [&](const QString &text) { clipboard << text; });
        QStringList snacks;
        connect(&state, &prototypes::LinksDialogState::snackShown, this, [&](const QString &text) { snacks << text; });
        // The state counts as loading from its construction, before _load() has run.
        QVERIFY(state.loading());
        QVERIFY(testenv::awaitVoid(state._load()));
        QVERIFY(!state.loading());
        QCOMPARE(state.activeLinks().size(), active);
        QCOMPARE(state.revokedCount(), revoked);
        QCOMPARE(state.createLabel(), label);
        QCOMPARE(state.offersNotes(), status != QLatin1String("approved"));
        QVERIFY(testenv::awaitVoid(state.create()));
        QCOMPARE(_platform.lastRequest("POST", "/api/projects/p1/mockups/m1/links").body, sent);
        // Joining with a bar keeps a double copy visible: two copies of one url would give "u|u"
        // and fail.
        QCOMPARE(clipboard.join(QLatin1Char('|')), copied);
        QCOMPARE(snacks.join(QLatin1Char('|')), copied.isEmpty() ? QString() : QStringLiteral("Ссылка скопирована"));
        // One GET comes from _load() and the second from create(), which fetches the list again
        // even when the reply had no url.
        QCOMPARE(_platform.requestCount("GET", "/api/projects/p1/mockups/m1/links"), 2);
        QVERIFY(!state.busy());
    }

    void aFailedRevokeKeepsTheList()
    {
        _platform.replyJson("GET", "/api/projects/p1/mockups/m1/links", 200, Json{{"items", linksJson("[{'id':'l1','url':'u','active':true}]")}});
        _platform.replyJson("DELETE", "/api/projects/p1/mockups/m1/links/l1", 409, Json{{"detail", "Ссылка уже отозвана"}});
        prototypes::LinksDialogState state(_project, mockup(QStringLiteral("draft")), [](const QString &) {});
        QVERIFY(testenv::awaitVoid(state._load()));
        // The 409 ends in error() and not in a failed task: awaitVoid still succeeds, the server's
        // detail text becomes the error and l1 stays among the active links.
        QVERIFY(testenv::awaitVoid(state.revoke(QStringLiteral("l1"))));
        QCOMPARE(state.error(), QStringLiteral("Ссылка уже отозвана"));
        QCOMPARE(state.activeLinks().size(), 1);
        QVERIFY(!state.busy());
    }

    void linkLine_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("line");
        QTest::newRow("notes and author") << QByteArray("{'allow_notes':true,'notes':2,'author':'Ира'}") << "с заметками · заметок: 2 · Ира";
        // A missing allow_notes reads as view only, and a note count of zero or a missing author
        // leaves out its part together with the separator.
        QTest::newRow("view only") << QByteArray("{'notes':0}") << "только просмотр";
    }

    void linkLine()
    {
        QFETCH(QByteArray, link);
        QFETCH(QString, line);
        QCOMPARE(prototypes::LinksDialogState::lineOf(linksJson(link.constData())), line);
    }

    void history_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        // The line shows local time, so the expected text is computed from the same UTC moment; in
        // a zone three hours ahead it would be 05.03.2025 12:07.
        const QString local = QDateTime(QDate(2025, 3, 5), QTime(9, 7), QTimeZone::utc()).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        QTest::newRow("edited once") << QByteArray("{'kind':'edited','summary':'Правка экрана','data':{'count':1},'created_at':'2025-03-05T09:07:00Z','version':2}")
                                     << "Правка экрана" << local + " · версия 2";
        QTest::newRow("edited three times") << QByteArray("{'kind':'edited','summary':'Правка экрана','data':{'count':3},'created_at':'2025-03-05T09:07:00Z','version':2,'actor':'Ира'}")
                                            << "Правка экрана ×3" << local + " · версия 2 · Ира";
        // 'вчера' is not a date, so lineOf() passes the text through unchanged instead of dropping
        // it.
        QTest::newRow("a note") << QByteArray("{'kind':'note_rejected','label':'Отклонено','summary':'крупнее','created_at':'вчера','version':1}")
                                << "Отклонено: «крупнее»" << "вчера · версия 1";
    }

    void history()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, title);
        QFETCH(QString, line);
        const Json record = linksJson(entry.constData());
        QCOMPARE(prototypes::HistoryDialogState::titleOf(record), title);
        QCOMPARE(prototypes::HistoryDialogState::lineOf(record), line);
    }

    void historyFails()
    {
        _platform.replyJson("GET", "/api/projects/p1/mockups/m1/history", 500, Json{{"detail", "нет истории"}});
        prototypes::HistoryDialogState state(_project, mockup(QStringLiteral("draft")));
        QVERIFY(testenv::awaitVoid(state.load()));
        QCOMPARE(state.error(), QStringLiteral("нет истории"));
        // A failed load leaves items() unset, which is not the same as a history that loaded and
        // is empty.
        QVERIFY(!state.items());
    }
};

TRELK_TEST_MAIN(TestMockupLinksState)
#include "test_mockup_links_state.moc"

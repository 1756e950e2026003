/*
 * Calls the critic dialog's state directly, with no widget, against a fake server and checks the
 * requests it sends and the state it is left in. A test loads a detail, sets callbacks that stand
 * for the user's answers, starts one action, and then reads the recorded requests together with
 * the ticks, the error and the changed flag. The fake platform and its sign-in are shared by the
 * slots, while replies and requests are cleared before each run.
 */
#include "core/app_settings.h"
#include "services/platform_client/trelk_api.h"
#include "ui/critic/critic_dialog_state.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QTest>

namespace {

// The ids have to agree with the rest of the tests: p1 and d1 are what the state is created with,
// and r1 is the review id inside decisionFindings.
const QString decisionsPath = QStringLiteral("/api/projects/p1/critic/documents/d1");
const QString fixPath = QStringLiteral("/api/projects/p1/critic/reviews/r1/fix");

Json decisionsDetail(const char *text)
{
    return json::parse(QByteArray(text)).value_or(Json::object());
}

// One finding for each of three states: "a" and "c" can be ticked, the kept "b" cannot. Tests
// address them by position, findings[0] for "a" and findings[2] for "c", so the order matters.
const char *const decisionFindings = R"({"document": {"version": 3}, "review": {"id": "r1", "subject_version": 2}, "can_edit": true,
  "findings": [{"id": "a", "number": 1, "state": "open"}, {"id": "b", "number": 2, "state": "kept"}, {"id": "c", "number": 3, "state": "answered"}]})";

} // namespace

// The decisions of the critic dialog, driven through its state: each one request, then a reload.
class TestCriticDecisions : public QObject {
    Q_OBJECT

    FakePlatform _platform;

    std::unique_ptr<CriticDialogState> opened(const char *detail)
    {
        _platform.replyJson("GET", decisionsPath, 200, decisionsDetail(detail));
        auto state = std::make_unique<CriticDialogState>("p1", "d1", true, QString());
        // The load is awaited directly, so its request is finished and counted on return. A failed
        // load or a missing detail gives null, which the calling test has to check.
        if (!testenv::awaitVoid(state->_load()) || !state->detail())
            return nullptr;
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
    }

    // QtTest calls this before each slot and each data row, so request counts start from zero and
    // no reply is left over from the row before.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
    }

    void ticks()
    {
        std::unique_ptr<CriticDialogState> state = opened(decisionFindings);
        QVERIFY(state);
        QVERIFY(!state->allPicked());
        // Ticked in reverse on purpose: chosen() lists the findings in the order of the detail,
        // not in the order of the clicks.
        state->pick("c", true);
        state->pick("a", true);
        QCOMPARE(state->chosen(), (QStringList{"a", "c"}));
        // Two ticks out of three findings are "all", because the kept "b" is not selectable.
        // toggleAll() therefore clears the ticks first and sets the same two again on the second
        // call.
        QVERIFY(state->allPicked());
        state->toggleAll();
        QVERIFY(state->picked().isEmpty());
        state->toggleAll();
        QCOMPARE(state->chosen(), (QStringList{"a", "c"}));
        // A reload drops ticks that stopped being selectable.
        _platform.replyJson("GET", decisionsPath, 200, decisionsDetail(R"({"review": {"id": "r1"}, "findings": [{"id": "a", "state": "fixed"}, {"id": "c", "state": "asked"}]})"));
        QVERIFY(testenv::awaitVoid(state->_load()));
        // "a" is now fixed and loses its tick; "c" went from answered to asked, which is still
        // selectable, and keeps it.
        QCOMPARE(state->chosen(), QStringList{"c"});
    }

    void fix_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("confirm"); // -1: not asked, 0 declined, 1 confirmed
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("ticksKept");
        QTest::addColumn<bool>("error");
        QTest::newRow("success") << 200 << QByteArray() << -1 << 1 << false << false;
        // Declining the extra round is not an error: no second request is sent, the ticks stay for
        // another try, and no message is left behind.
        QTest::newRow("limit declined") << 409 << QByteArray("CRITIC_LIMIT") << 0 << 1 << true << false;
        QTest::newRow("limit confirmed") << 409 << QByteArray("CRITIC_LIMIT") << 1 << 2 << false << false;
        // Other refusals do not lead to the question; they end as an action error, with the ticks
        // kept.
        QTest::newRow("another refusal") << 400 << QByteArray("BAD") << -1 << 1 << true << true;
    }
    void fix()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(int, confirm);
        QFETCH(int, requests);
        QFETCH(bool, ticksKept);
        QFETCH(bool, error);
        std::unique_ptr<CriticDialogState> state = opened(decisionFindings);
        QVERIFY(state);
        QStringList asked;
        CriticDialogState::Dialogs dialogs;
        // A coroutine lambda reads its captures from the closure object, not from the coroutine
        // frame, so the callback has to outlive the task it returned.
        dialogs.limit = [&asked, confirm](QString message) -> QCoro::Task<bool> {
            asked << message;
            co_return confirm == 1;
        };
        state->setDialogs(dialogs);
        // The one-time refusal is used up by the first POST, and the standing 200 answers what
        // follows. In "limit confirmed" the first request gets 409 and the forced second one gets
        // 200.
        if (status != 200)
            _platform.replyOnce("POST", fixPath, FakeReply::json(status, Json{{"detail", "раунды кончились"}, {"code", code.toStdString()}}));
        _platform.replyJson("POST", fixPath, 200, Json::object());
        state->pick("a", true);
        state->pick("c", true);
        // Taken after the first load, so the difference at the end counts just the reloads caused
        // by the fix.
        const int loads = _platform.requestCount("GET", decisionsPath);
        QVERIFY(testenv::awaitVoid(state->_fix()));
        QCOMPARE(asked, confirm < 0 ? QStringList() : QStringList{"раунды кончились"});
        const QList<FakeRequest> sent = _platform.requests("POST", fixPath);
        QCOMPARE(sent.size(), requests);
        // Comparing the dumped bytes also proves that the body has no further fields. The repeated
        // request differs in "force" alone and names the same findings.
        QCOMPARE(json::dump(sent.first().json()), QByteArray(R"({"findings":["a","c"],"force":false})"));
        if (requests == 2)
            QCOMPARE(json::dump(sent.last().json()), QByteArray(R"({"findings":["a","c"],"force":true})"));
        QCOMPARE(!state->picked().isEmpty(), ticksKept);
        QCOMPARE(bool(state->actionError()), error);
        // True for "success" (-1, no error) and "limit confirmed" (1, no error); false for the
        // declined limit (0) and for the other refusal (error set).
        QCOMPARE(state->changed(), confirm != 0 && !error);
        // One reload in each row, also after a refusal and also when the fix took two requests.
        QCOMPARE(_platform.requestCount("GET", decisionsPath), loads + 1);
        QVERIFY(state->busy().isEmpty());
    }

    void ask_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // "" : nothing sent
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("trimmed") << "  why? " << "why?";
    }
    void ask()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        std::unique_ptr<CriticDialogState> state = opened(decisionFindings);
        QVERIFY(state);
        CriticDialogState::Dialogs dialogs;
        // The callback returns the text as typed, so the trimming, and the decision to send
        // nothing for a blank question, are the work of _ask().
        dialogs.ask = [typed](CriticFinding) -> QCoro::Task<std::optional<QString>> { co_return typed; };
        state->setDialogs(dialogs);
        _platform.replyJson("POST", "/api/projects/p1/critic/findings/a/decide", 200, Json::object());
        QVERIFY(testenv::awaitVoid(state->_ask(state->detail()->findings[0])));
        const QList<FakeRequest> decided = _platform.requests("POST", "/api/projects/p1/critic/findings/a/decide");
        QCOMPARE(decided.size(), sent.isEmpty() ? 0 : 1);
        // first() needs a non-empty list, so the body is read just for the row that sends
        // something.
        if (!sent.isEmpty())
            QCOMPARE(json::toQString(decided.first().json().value("question", Json())), sent);
    }

    void keepReasons_data()
    {
        QTest::addColumn<QByteArray>("reasons");
        QTest::addColumn<QStringList>("offered");
        // The second reason has no title and is still offered, with an empty one. An empty list in
        // the next row brings the three built-in reasons instead.
        QTest::newRow("the server's") << QByteArray(R"([{"key": "k1", "title": "своя"}, {"key": "k2"}])") << QStringList{"k1:своя", "k2:"};
        QTest::newRow("none: the defaults") << QByteArray("[]")
                                            << QStringList{"disagree:не согласен с замечанием", "accept_risk:принимаю риск", "later:откладываю исправление"};
    }
    void keepReasons()
    {
        QFETCH(QByteArray, reasons);
        QFETCH(QStringList, offered);
        Json detail = decisionsDetail(decisionFindings);
        // The reasons are part of the loaded detail, so they are put in before the load.
        detail["keep_reasons"] = *json::parse(reasons);
        _platform.replyJson("GET", decisionsPath, 200, detail);
        CriticDialogState state("p1", "d1", true, {});
        QVERIFY(testenv::awaitVoid(state._load()));
        QStringList seen;
        CriticDialogState::Dialogs dialogs;
        dialogs.keep = [&seen](CriticFinding, QList<CriticKeepReason> given) -> QCoro::Task<std::optional<CriticKeepChoice>> {
            for (const CriticKeepReason &reason : given)
                seen << reason.key + ':' + reason.title;
            // The note comes back with spaces around it and must reach the server trimmed. Taking
            // the first reason relies on the list not being empty, which holds for the "[]" row
            // thanks to the defaults.
            co_return CriticKeepChoice{QStringLiteral(" заметка "), given.first().key};
        };
        state.setDialogs(dialogs);
        _platform.replyJson("POST", "/api/projects/p1/critic/findings/c/decide", 200, Json::object());
        QVERIFY(testenv::awaitVoid(state._keep(state.detail()->findings[2])));
        QCOMPARE(seen, offered);
        const Json body = _platform.lastRequest("POST", "/api/projects/p1/critic/findings/c/decide").json();
        QCOMPARE(json::toQString(body.value("action", Json())), QString("keep"));
        QCOMPARE(json::toQString(body.value("note", Json())), QString("заметка"));
        // The part before the first colon is the key: "disagree:не согласен с замечанием" gives
        // "disagree".
        QCOMPARE(json::toQString(body.value("reason", Json())), offered.first().section(':', 0, 0));
    }

    // An accept refused as stale counts as a change; its error goes once the reload shows the proposal stale.
    void acceptStale_data()
    {
        QTest::addColumn<QByteArray>("reloaded");
        QTest::addColumn<bool>("errorKept");
        // The "outdated" flag is the sole difference between the two rows, so it alone decides
        // whether the error stays.
        QTest::newRow("reload stale") << QByteArray(R"({"proposal": {"id": "p1x", "state": "ready", "outdated": true}, "can_edit": true})") << false;
        QTest::newRow("reload still current") << QByteArray(R"({"proposal": {"id": "p1x", "state": "ready"}, "can_edit": true})") << true;
    }
    void acceptStale()
    {
        QFETCH(QByteArray, reloaded);
        QFETCH(bool, errorKept);
        std::unique_ptr<CriticDialogState> state = opened(R"({"proposal": {"id": "p1x", "state": "ready"}, "can_edit": true})");
        QVERIFY(state);
        _platform.replyJson("POST", "/api/projects/p1/critic/proposals/p1x/accept", 409, Json{{"detail", "документ изменился"}, {"code", "CRITIC_STALE"}});
        // Set after the first load: that one saw a current proposal, and the reload after the
        // refused accept sees the row's version.
        _platform.replyJson("GET", decisionsPath, 200, *json::parse(reloaded));
        QVERIFY(testenv::awaitVoid(state->_accept()));
        // A 409 with this code means that the document moved on, so the caller has something new
        // to fetch, unlike the plain refusal in fix().
        QVERIFY(state->changed());
        QCOMPARE(bool(state->actionError()), errorKept);
    }
};

TRELK_TEST_MAIN(TestCriticDecisions)
#include "test_critic_decisions.moc"

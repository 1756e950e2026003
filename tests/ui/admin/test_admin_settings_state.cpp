// The administration section's settings and danger zone against the fake platform: the flow and
// what the project screen is told, the agents, the gates with their question, the notification
// switches and their counters, the skills without a folder, the documents reset and the deletion.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "round_trip.h"
#include "services/platform_client/account.h"
#include "services/shell/notices.h"
#include "test_env.h"
#include "ui/admin/project_admin_screen_state.h"

#include <QTest>

#include <memory>

namespace {

// The project record (GET) and the deletion (DELETE) share this path, so replies and recorded
// requests are told apart by method.
const QString settingsProjectPath = QStringLiteral("/api/projects/p1");
// GET brings the preview and POST runs the reset, so resetFailures() can fail either step on its
// own.
const QString resetPath = QStringLiteral("/api/projects/p1/docs-reset");

// Wraps a list in the {"items": [...]} object in which init() serves the members and the invites.
Json settingsItems(Json list) { return Json{{"items", std::move(list)}}; }

} // namespace

// Runs the screen state without widgets. init() puts the replies and the fields below back to
// their defaults, a test overrides what it needs, loaded() builds a state wired to the doubles,
// and the test awaits one of the state's tasks. The outcome is then read in three places: the
// state's getters, the requests the fake platform received, and what the doubles wrote into this
// object.
class TestAdminSettingsState : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Set once in initTestCase() and shared by the whole run, so a setting changed by one test
    // reaches the next unless init() puts it back.
    AppSettings *_settings = nullptr;
    // Rebuilt by init(). The states get raw pointers to these two objects, and a state is a local
    // of its test, so it is gone before they are replaced.
    std::unique_ptr<Notices> _notices;
    std::unique_ptr<Account> _account;
    // What the doubles answer and what they were asked.
    bool _gatesAnswer = true;
    // A count, so that "not asked" and "asked twice" both differ from the expected single
    // question.
    int _gatesAsked = 0;
    // The slug the user types, read by both the docsReset and the destroy double. Empty optional:
    // the dialog was cancelled.
    std::optional<QString> _typed;
    std::optional<ProjectAdminScreenState::ResetPreview> _preview;
    QString _askedSlug;
    // Optional, so that a dialog that was not opened differs from one opened with an empty result;
    // _preview and _warnings work the same way.
    std::optional<Json> _doneResult;
    QString _doneFolder;
    // The answer of the dialog after a reset; true asks for documents from the code and leads to
    // an entry in _wizard.
    bool _doneAnswer = false;
    QStringList _wizard;
    QStringList _skills;
    QStringList _messages;
    std::optional<QStringList> _warnings;
    QStringList _flows;
    int _deleted = 0;

    // The doubles capture the test object and not the state, so they can still be called after the
    // state is destroyed; theWarningsOutliveTheScreen() depends on that.
    ProjectAdminScreenState::Dialogs doubles()
    {
        ProjectAdminScreenState::Dialogs dialogs;
        // A QCoro task starts at once and this body has no co_await, so the count is raised before
        // the caller gets the task back. A double that waited would read its captures from the
        // lambda object, which would then have to live that long.
        dialogs.gatesOff = [this]() -> QCoro::Task<bool> {
            ++_gatesAsked;
            const bool answer = _gatesAnswer;
            co_return answer;
        };
        dialogs.docsReset = [this](ProjectAdminScreenState::ResetPreview preview, QString slug) -> QCoro::Task<std::optional<QString>> {
            _preview = preview;
            _askedSlug = slug;
            const auto answer = _typed;
            co_return answer;
        };
        dialogs.docsResetDone = [this](Json result, QString folder) -> QCoro::Task<bool> {
            _doneResult = result;
            _doneFolder = folder;
            const bool answer = _doneAnswer;
            co_return answer;
        };
        // The first argument goes unrecorded; the slug goes into the same field as for docsReset,
        // as a test runs one of the two.
        dialogs.destroy = [this](QString, QString slug) -> QCoro::Task<std::optional<QString>> {
            _askedSlug = slug;
            const auto answer = _typed;
            co_return answer;
        };
        // Sets the optional even for an empty list, so opening the dialog without warnings would
        // show up in destroy() as a failure.
        dialogs.destroyWarnings = [this](QStringList warnings) -> QCoro::Task<void> {
            _warnings = warnings;
            co_return;
        };
        // Joins project and folder with a space: p1 and /work/shop are recorded as "p1
        // /work/shop", the form reset_data() expects.
        dialogs.codeDocs = [this](QString project, QString folder) -> QCoro::Task<void> {
            _wizard << project + QLatin1Char(' ') + folder;
            co_return;
        };
        dialogs.skills = [this](QString folder) -> QCoro::Task<void> {
            _skills << folder;
            co_return;
        };
        dialogs.message = [this](QString text) { _messages << text; };
        return dialogs;
    }

    // Returns a state whose first load was awaited. Replies, the account and the sync folder have
    // to be set before the call, since the load is where the state reads the project record. The
    // default membership is an administrator's.
    std::unique_ptr<ProjectAdminScreenState> loaded(Json membership = Json{{"permission", "admin"}})
    {
        // The slug has mixed case, so a typed "myproj" and the project's own "MyProj" stay
        // distinguishable in the requests.
        Project project{.id = QStringLiteral("p1"), .slug = QStringLiteral("MyProj"), .name = QStringLiteral("Магазин")};
        auto state = std::make_unique<ProjectAdminScreenState>(project, std::move(membership), [](QString) {});
        state->setDialogs(doubles());
        // Starts from the global services and replaces four members; the others stay the ones the
        // program uses.
        ProjectAdminScreenState::Services services = ProjectAdminScreenState::Services::global();
        services.notices = _notices.get();
        services.account = _account.get();
        services.onFlow = [this](QString flow) { _flows << flow; };
        services.onDeleted = [this] { ++_deleted; };
        state->setServices(std::move(services));
        // QVERIFY ends with a bare return and does not fit a function with a result, so a load
        // that hangs leaves a warning and the checks of the calling test fail.
        if (!testenv::awaitVoid(state->_load()))
            qWarning("the first load did not end");
        return state;
    }

    // Replaces the default record of init(); the later reply for the same method and path wins. It
    // has no effect on a state that is already loaded.
    void projectRecord(const Json &record) { _platform.replyJson("GET", settingsProjectPath, 200, record); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        // When initTestCase() fails, Qt Test runs none of the test functions, so they can use
        // _settings without a check.
        QVERIFY(_settings);
    }

    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see each other's replies, requests or answers.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        _platform.replyJson("GET", "/api/projects/p1/members", 200, settingsItems(Json::array()));
        _platform.replyJson("GET", "/api/projects/p1/invites", 200, settingsItems(Json::array()));
        // The defaults the tests build on: classic flow, gates on, one agent, no lock.
        projectRecord(Json{{"id", "p1"}, {"flow", "classic"}, {"gates_off", false}, {"express_agents", 1}});
        // New objects bring the unread counters back to zero and drop the express mark that
        // anExpressAccountHasNoFlowCard() applies.
        _notices = std::make_unique<Notices>(nullptr);
        _account = std::make_unique<Account>();
        _gatesAnswer = true;
        _gatesAsked = 0;
        _typed.reset();
        _preview.reset();
        _askedSlug.clear();
        _doneResult.reset();
        _doneFolder.clear();
        _doneAnswer = false;
        _wizard.clear();
        _skills.clear();
        _messages.clear();
        _warnings.reset();
        _flows.clear();
        _deleted = 0;
        // skills() and reset() leave a folder behind in the shared settings; an empty path stands
        // for no folder.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), QString())));
        // Undoes allNotificationsOffInTheProgram().
        QVERIFY(testenv::awaitVoid(_settings->setNotificationsOff(false)));
    }

    // "flow" and "gatesOff" are what the cards hold after the call, "told" is what onFlow heard.
    // The flow asked for is express in each row.
    void flow_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("gatesOff");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<bool>("error");
        // The record says gates on; the true expected here can only come from the reply, which
        // changes both values at once.
        QTest::newRow("to express, gates off") << FakeReply::json(200, Json{{"flow", "express"}, {"gates_off", true}}) << "express" << true
                                               << QStringList{"express"} << false;
        // Without a flow in the reply the requested one is held, and gates_off keeps the false of
        // the record.
        QTest::newRow("a reply without flow") << FakeReply::json(200, Json::object()) << "express" << false << QStringList{"express"} << false;
        // A refusal leaves the classic flow in place, tells onFlow nothing and sets the error.
        QTest::newRow("refused") << FakeReply::json(403, Json{{"error", "Только администратор"}}) << "classic" << false << QStringList{} << true;
    }
    void flow()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, flow);
        QFETCH(bool, gatesOff);
        QFETCH(QStringList, told);
        QFETCH(bool, error);
        _platform.reply("POST", "/api/projects/p1/flow", reply);
        auto state = loaded();
        QVERIFY(state->cards().showsFlowCard());
        QVERIFY(state->cards().mayChangeFlow());
        QVERIFY(testenv::awaitVoid(state->cards()._setFlow(QStringLiteral("express"))));
        // value(0) gives a default request when none was sent, so the comparison fails instead of
        // reading past the end of the list.
        QVERIFY(_platform.requests("POST", "/api/projects/p1/flow").value(0).json() == Json({{"flow", "express"}}));
        QCOMPARE(state->cards().flow(), flow);
        // The getter is optional; an unknown value counts as gates on here.
        QCOMPARE(state->cards().gatesOff().value_or(false), gatesOff);
        QCOMPARE(_flows, told);
        QCOMPARE(!state->error().isEmpty(), error);
        QVERIFY(!state->busy());
        // The flow already held is not sent again.
        _platform.clearRequests();
        // After the refused row this sends "classic", which checks as well that the failed change
        // did not stay behind as the held flow.
        QVERIFY(testenv::awaitVoid(state->cards()._setFlow(flow)));
        // An absence checked right after the call would prove little, so a full exchange with the
        // platform comes first.
        QVERIFY(testenv::roundTrip(_platform));
        QVERIFY(_platform.requests("POST", "/api/projects/p1/flow").isEmpty());
    }

    void anExpressAccountHasNoFlowCard()
    {
        // Applied before loaded(), so the state sees an express account from its first load on.
        _account->apply(Json{{"express", true}});
        projectRecord(Json{{"id", "p1"}, {"flow", "express"}, {"express_agents", 2}});
        auto state = loaded();
        // The membership is an administrator's, so it is the account that hides the card and not a
        // missing right.
        QVERIFY(!state->cards().showsFlowCard());
        QCOMPARE(state->cards().flow(), QStringLiteral("express"));
        // Without a lock the effective count is the record's own.
        QCOMPARE(state->cards().effectiveAgents(), 2);
    }

    // "sent" is the list of posted counts, so a missing request and a doubled one both fail the
    // comparison.
    void agents_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("a team from one agent") << 1 << 3 << QList<int>{3};
        QTest::newRow("one agent from a team") << 3 << 1 << QList<int>{1};
        // Choosing the held count posts nothing, as the empty list says.
        QTest::newRow("the count already held") << 3 << 3 << QList<int>{};
        QTest::newRow("four helpers") << 2 << 4 << QList<int>{4};
    }
    void agents()
    {
        QFETCH(int, held);
        QFETCH(int, chosen);
        QFETCH(QList<int>, sent);
        // The reply carries no count, so the new value that the cards show has to come from the
        // choice itself.
        _platform.replyJson("POST", "/api/projects/p1/express-agents", 200, Json::object());
        projectRecord(Json{{"id", "p1"}, {"flow", "express"}, {"express_agents", held}});
        auto state = loaded();
        QVERIFY(state->cards().mayChangeAgents());
        QVERIFY(testenv::awaitVoid(state->cards()._setAgents(chosen)));
        QVERIFY(testenv::roundTrip(_platform));
        QList<int> bodies;
        for (const FakeRequest &request : _platform.requests("POST", "/api/projects/p1/express-agents"))
            bodies << int(json::integer(request.json(), "agents"));
        QCOMPARE(bodies, sent);
        QCOMPARE(state->cards().expressAgents(), chosen);
        QVERIFY(!state->busy());
    }

    void aLockFixesTheAgents()
    {
        projectRecord(Json{{"id", "p1"}, {"flow", "express"}, {"express_agents", 1}, {"express_agents_lock", Json{{"agents", 4}, {"number", "1.3"}}}});
        auto state = loaded();
        // The lock's 4 wins over the record's 1.
        QCOMPARE(state->cards().effectiveAgents(), 4);
        QVERIFY(!state->cards().mayChangeAgents());
        const Json lockWithoutAgents{{"number", "2"}};
        projectRecord(Json{{"id", "p1"}, {"flow", "express"}, {"express_agents", 3}, {"express_agents_lock", lockWithoutAgents}});
        auto second = loaded();
        // A lock that names no count means one agent; the record's 3 is not used as a fallback.
        QCOMPARE(second->cards().effectiveAgents(), 1);
    }

    // "heldOff" is the record's value, "off" the one asked for and "answer" the reply to the
    // question; the other columns are expectations, except "status", which the platform answers
    // with.
    void gates_data()
    {
        QTest::addColumn<bool>("heldOff");
        QTest::addColumn<bool>("off");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QList<bool>>("sent");
        QTest::addColumn<bool>("nowOff");
        QTest::addColumn<bool>("error");
        // A cancelled question has been asked once, and nothing is posted.
        QTest::newRow("off, then cancel") << false << true << false << 200 << 1 << QList<bool>{} << false << false;
        QTest::newRow("off, confirmed") << false << true << true << 200 << 1 << QList<bool>{true} << true << false;
        // Switching the gates on asks nothing. The body's "on" speaks of the gates-off setting, so
        // gates on is sent as false.
        QTest::newRow("on at once") << true << false << true << 200 << 0 << QList<bool>{false} << false << false;
        // The request went out with true, but after the 403 the cards still hold the old value.
        QTest::newRow("refused") << false << true << true << 403 << 1 << QList<bool>{true} << false << true;
    }
    void gates()
    {
        QFETCH(bool, heldOff);
        QFETCH(bool, off);
        QFETCH(bool, answer);
        QFETCH(int, status);
        QFETCH(int, asked);
        QFETCH(QList<bool>, sent);
        QFETCH(bool, nowOff);
        QFETCH(bool, error);
        _gatesAnswer = answer;
        // The successful reply is an empty object, so the value held afterwards is the requested
        // one.
        _platform.replyJson("POST", "/api/projects/p1/gates-off", status, status == 200 ? Json::object() : Json{{"error", "Нельзя"}});
        projectRecord(Json{{"id", "p1"}, {"flow", "classic"}, {"gates_off", heldOff}});
        auto state = loaded();
        QVERIFY(state->cards().mayChangeGates());
        QVERIFY(testenv::awaitVoid(state->cards()._setGatesOff(off)));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_gatesAsked, asked);
        QList<bool> bodies;
        for (const FakeRequest &request : _platform.requests("POST", "/api/projects/p1/gates-off"))
            bodies << json::boolean(request.json(), "on");
        QCOMPARE(bodies, sent);
        QCOMPARE(state->cards().gatesOff().value_or(false), nowOff);
        QCOMPARE(!state->error().isEmpty(), error);
        QVERIFY(!state->busy());
    }

    void aReaderMayNotChange()
    {
        // The one test whose member is not an administrator: the "comment" permission allows none
        // of the three changes, although the record loads as usual.
        auto state = loaded(Json{{"permission", "comment"}, {"func", "developer"}});
        QVERIFY(!state->cards().mayChangeFlow());
        QVERIFY(!state->cards().mayChangeGates());
        QVERIFY(!state->cards().mayChangeAgents());
    }

    void aKindSwitchedOffClearsOnlyThisProjectsCount()
    {
        // Two projects and two kinds, so that clearing by project alone or by kind alone would
        // change a counter checked below.
        _notices->post(QStringLiteral("p1"), QStringLiteral("Магазин"), NoticeKind::tasks, QStringLiteral("Ревью эпика"));
        _notices->post(QStringLiteral("p2"), QStringLiteral("Склад"), NoticeKind::tasks, QStringLiteral("Ревью эпика"));
        _notices->post(QStringLiteral("p1"), QStringLiteral("Магазин"), NoticeKind::chat, QStringLiteral("Сообщение"));
        QCOMPARE(_notices->unread(QStringLiteral("p1"), NoticeKind::tasks), 1);
        auto state = loaded();
        const QList<ProjectAdminCards::NotifySwitch> before = state->cards().notifySwitches();
        // The number and order of the switches are fixed: nine, from chat to docs, with tasks at
        // index 3. A kind added to the list changes this test too.
        QCOMPARE(before.size(), 9);
        QCOMPARE(before.first().kind, NoticeKind::chat);
        QCOMPARE(before.last().kind, NoticeKind::docs);
        // A project without stored choices has its switches on.
        QVERIFY(std::all_of(before.begin(), before.end(), [](const auto &row) { return row.on; }));
        QVERIFY(testenv::awaitVoid(state->cards().setNotify(NoticeKind::tasks, false)));
        // The settings keep the choice under the kind's name and per project; p2 keeps its own.
        QVERIFY(!_settings->notifyEnabled(QStringLiteral("p1"), QStringLiteral("tasks")));
        QVERIFY(_settings->notifyEnabled(QStringLiteral("p2"), QStringLiteral("tasks")));
        QCOMPARE(_notices->unread(QStringLiteral("p1"), NoticeKind::tasks), 0);
        QCOMPARE(_notices->unread(QStringLiteral("p2"), NoticeKind::tasks), 1);
        QCOMPARE(_notices->unread(QStringLiteral("p1"), NoticeKind::chat), 1);
        // Index 3 is the tasks row; the list is fetched again because "before" is a copy from
        // before the change.
        QCOMPARE(state->cards().notifySwitches().at(3).on, false);
        // Switching back on keeps the counters as they are.
        QVERIFY(testenv::awaitVoid(state->cards().setNotify(NoticeKind::tasks, true)));
        // init() does not reset the switches of single kinds, so switching back on also restores
        // the shared settings for the tests after this one.
        QVERIFY(_settings->notifyEnabled(QStringLiteral("p1"), QStringLiteral("tasks")));
        QCOMPARE(_notices->unread(QStringLiteral("p2"), NoticeKind::tasks), 1);
    }

    void allNotificationsOffInTheProgram()
    {
        QVERIFY(testenv::awaitVoid(_settings->setNotificationsOff(true)));
        auto state = loaded();
        QVERIFY(state->cards().notificationsOff());
    }

    void skills_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QStringList>("messages");
        // Without a folder the user gets a message and the skills dialog stays closed; with one it
        // is the other way round.
        QTest::newRow("no folder") << "" << QStringList{} << QStringList{"Сначала привяжите папку репозитория во вкладке «Файлы»."};
        QTest::newRow("a folder") << "/work/shop" << QStringList{"/work/shop"} << QStringList{};
    }
    void skills()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, opened);
        QFETCH(QStringList, messages);
        // Stored before loaded(), under the same project id that the state is built with.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        auto state = loaded();
        QVERIFY(testenv::awaitVoid(state->cards()._openSkills()));
        QCOMPARE(_skills, opened);
        QCOMPARE(_messages, messages);
    }

    void thePreviewReadsLeniently()
    {
        // One input with a flaw per field, to show that a flawed entry costs at most itself and
        // not the whole preview.
        const auto preview = ProjectAdminScreenState::ResetPreview::fromJson(
            Json{{"documents", Json::array({Json{{"title", "BRD"}}, "not an object", Json{{"title", "ФТ"}}})},
                 {"signed", Json::array({"Смета", 7})},
                 {"components", Json::array({Json{{"name", "api"}}})},
                 {"components_kept", Json::array({Json{{"name", "web"}}, Json{{"other", 1}}})},
                 {"mockups", 2},
                 {"briefs", "x"}});
        // The string between the two objects is skipped.
        QCOMPARE(preview.documents, (QStringList{"BRD", "ФТ"}));
        // A number among the names is kept as text: 7 becomes "7".
        QCOMPARE(preview.signedBy, (QStringList{"Смета", "7"}));
        QCOMPARE(preview.components, QStringList{"api"});
        // An object without a name still counts and gives an empty string, unlike an entry that is
        // no object.
        QCOMPARE(preview.componentsKept, (QStringList{"web", ""}));
        QCOMPARE(preview.mockups, 2);
        // "designs" is missing and "briefs" holds text; both read as 0.
        QCOMPARE(preview.designs, 0);
        QCOMPARE(preview.briefs, 0);
        // An array in place of the object gives an empty preview instead of an exception.
        const auto empty = ProjectAdminScreenState::ResetPreview::fromJson(Json::array());
        QVERIFY(empty.documents.isEmpty() && empty.signedBy.isEmpty());
    }

    // "fromCode" is the answer given in the dialog after the reset, "confirmSent" the encoded
    // bytes in the query, and "wizard" the calls of codeDocs.
    void reset_data()
    {
        // An empty typed slug is a cancelled dialog.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("fromCode");
        QTest::addColumn<QByteArray>("confirmSent");
        QTest::addColumn<QStringList>("wizard");
        QTest::newRow("cancelled") << "" << "" << false << QByteArray() << QStringList{};
        QTest::newRow("typed in its own case, no folder") << "MyProj" << "" << false << QByteArray("MyProj") << QStringList{};
        // The slug goes out as typed, without being turned into the project's own case.
        QTest::newRow("later") << "myproj" << "/work/shop" << false << QByteArray("myproj") << QStringList{};
        QTest::newRow("documents from the code") << "MyProj" << "/work/shop" << true << QByteArray("MyProj") << QStringList{"p1 /work/shop"};
        // "&" has to go out as %26 and "=" as %3D; unencoded, the query would read as confirm=a
        // followed by a second parameter b.
        QTest::newRow("a slug that needs encoding") << "a&b=c" << "" << false << QByteArray("a%26b%3Dc") << QStringList{};
    }
    void reset()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QFETCH(bool, fromCode);
        QFETCH(QByteArray, confirmSent);
        QFETCH(QStringList, wizard);
        // An empty column leaves _typed unset, which the double returns as a cancelled dialog.
        if (!typed.isEmpty())
            _typed = typed;
        _doneAnswer = fromCode;
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder)));
        _platform.replyJson("GET", resetPath, 200, Json{{"documents", Json::array()}});
        // The mark in the reply shows below that the result reaches the closing dialog unchanged.
        _platform.replyJson("POST", resetPath, 200, Json{{"nothing", true}});
        auto state = loaded();
        QVERIFY(testenv::awaitVoid(state->danger()._resetDocs()));
        QVERIFY(testenv::roundTrip(_platform));
        // Holds for the cancelled row too: the preview is fetched first and is what the dialog
        // shows.
        QVERIFY(_preview);
        QCOMPARE(_askedSlug, QStringLiteral("MyProj"));
        const QList<FakeRequest> posted = _platform.requests("POST", resetPath);
        QCOMPARE(posted.size(), typed.isEmpty() ? 0 : 1);
        if (!typed.isEmpty()) {
            // The raw query is compared because a decoded one would look the same with and without
            // the encoding.
            QCOMPARE(posted.first().rawQuery, QByteArray("confirm=") + confirmSent);
            QVERIFY(_doneResult);
            QCOMPARE(json::boolean(*_doneResult, "nothing"), true);
            QCOMPARE(_doneFolder, folder);
        } else {
            QVERIFY(!_doneResult);
        }
        // With a folder but the answer "later", the wizard stays closed.
        QCOMPARE(_wizard, wizard);
        QVERIFY(!state->busy());
        QVERIFY(state->error().isEmpty());
    }

    void resetFailures_data()
    {
        QTest::addColumn<int>("previewStatus");
        QTest::addColumn<int>("resetStatus");
        QTest::addColumn<bool>("asked");
        // The preview is needed for the question, so its failure ends the reset before the user is
        // asked, although _typed holds an answer.
        QTest::newRow("the preview fails") << 500 << 200 << false;
        // The user was asked and the POST was refused; the closing dialog must not appear.
        QTest::newRow("the slug is refused") << 200 << 400 << true;
    }
    void resetFailures()
    {
        QFETCH(int, previewStatus);
        QFETCH(int, resetStatus);
        QFETCH(bool, asked);
        _typed = QStringLiteral("MyProj");
        _platform.replyJson("GET", resetPath, previewStatus, previewStatus == 200 ? Json::object() : Json{{"error", "Сервер недоступен"}});
        _platform.replyJson("POST", resetPath, resetStatus, Json{{"error", "Слаг не совпал"}});
        auto state = loaded();
        QVERIFY(testenv::awaitVoid(state->danger()._resetDocs()));
        QCOMPARE(_preview.has_value(), asked);
        QVERIFY(!state->error().isEmpty());
        QVERIFY(!state->busy());
        QVERIFY(!_doneResult);
    }

    void aClosedScreenTakesNoReset()
    {
        _typed = QStringLiteral("MyProj");
        // The delay keeps the preview pending while the screen is closed.
        _platform.reply("GET", resetPath, FakeReply::json(200, Json::object()).withDelay(200));
        auto state = loaded();
        // The task runs up to its first wait right here, which is why busy() is true on the next
        // line without any event loop.
        auto resetting = state->danger()._resetDocs();
        QVERIFY(state->busy());
        // The object itself stays alive, so what is tested is the disposed mark and not a
        // destroyed state.
        state->dispose();
        QVERIFY(testenv::awaitVoid(std::move(resetting)));
        // The preview's reply arrives after the closing and must not open a dialog any more.
        QVERIFY(!_preview);
        QVERIFY(testenv::roundTrip(_platform));
        QVERIFY(_platform.requests("POST", resetPath).isEmpty());
    }

    // "deleted" counts the calls of onDeleted, and "busy" is the state expected once the task has
    // ended.
    void destroy_data()
    {
        // An empty typed slug is a cancelled dialog; no warnings, no dialog.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("status");
        QTest::addColumn<Json>("reply");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<bool>("busy");
        QTest::newRow("cancelled") << "" << 200 << Json(Json::object()) << 0 << QStringList{} << false;
        QTest::newRow("two warnings") << "MyProj" << 200 << Json{{"warnings", Json::array({"кластер не ответил", "CI: проект не найден"})}} << 1
                                      << QStringList{"кластер не ответил", "CI: проект не найден"} << true;
        QTest::newRow("no warnings") << "myproj" << 200 << Json(Json::object()) << 1 << QStringList{} << true;
        QTest::newRow("refused") << "myproj" << 403 << Json{{"error", "Нет прав"}} << 0 << QStringList{} << false;
    }
    void destroy()
    {
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(Json, reply);
        QFETCH(int, deleted);
        QFETCH(QStringList, warnings);
        QFETCH(bool, busy);
        if (!typed.isEmpty())
            _typed = typed;
        _platform.replyJson("DELETE", settingsProjectPath, status, reply);
        auto state = loaded();
        QVERIFY(testenv::awaitVoid(state->danger()._destroy()));
        QVERIFY(testenv::roundTrip(_platform));
        const QList<FakeRequest> sent = _platform.requests("DELETE", settingsProjectPath);
        QCOMPARE(sent.size(), typed.isEmpty() ? 0 : 1);
        if (!typed.isEmpty())
            QCOMPARE(sent.first().query().queryItemValue(QStringLiteral("confirm")), typed);
        QCOMPARE(_deleted, deleted);
        // The warnings dialog opens for a list with entries and stays closed for an empty one.
        QCOMPARE(_warnings.has_value(), !warnings.isEmpty());
        QCOMPARE(_warnings.value_or(QStringList()), warnings);
        // A deleted project's screen stays busy until its tab goes.
        QCOMPARE(state->busy(), busy);
        // The cancelled row has status 200 as well, so a cancel must not leave an error.
        QCOMPARE(!state->error().isEmpty(), status != 200);
    }

    void theWarningsOutliveTheScreen()
    {
        _typed = QStringLiteral("MyProj");
        // The delay holds the reply back long enough to destroy the state in between.
        _platform.reply("DELETE", settingsProjectPath, FakeReply::json(200, Json{{"warnings", Json::array({"репозиторий остался"})}}).withDelay(200));
        auto state = loaded();
        auto deleting = state->danger()._destroy();
        // Waits until the request has arrived, so that the state is destroyed with the deletion
        // already under way.
        QVERIFY(testenv::waitFor([this] { return !_platform.requests("DELETE", settingsProjectPath).isEmpty(); }, 5000));
        // Destroys the state, which goes further than dispose(): from here on the task has to do
        // without the object.
        state.reset();
        QVERIFY(testenv::awaitVoid(std::move(deleting)));
        // Unlike a reset on a closed screen, a deletion already sent is still reported, as the
        // project is gone either way.
        QCOMPARE(_deleted, 1);
        QCOMPARE(_warnings, std::optional<QStringList>(QStringList{"репозиторий остался"}));
    }
};

// The .moc file is included after this because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same unit.
TRELK_TEST_MAIN(TestAdminSettingsState)
#include "test_admin_settings_state.moc"

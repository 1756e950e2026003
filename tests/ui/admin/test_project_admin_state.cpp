// The administration section's state against the fake platform: the rights, the loading with its
// silent reads, the save, member changes and removals, the invitation with its fallback to a link,
// revocation, and replies that come after the section closed.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "round_trip.h"
#include "test_env.h"
#include "ui/admin/admin_roles.h"
#include "ui/admin/project_admin_screen_state.h"

#include <QTest>

#include <memory>

namespace {

// Serves both the GET that reads the members and the POST that changes one, so replies and counts
// are told apart by method.
const QString membersPath = QStringLiteral("/api/projects/p1/members");
const QString invitesPath = QStringLiteral("/api/projects/p1/invites");
// Read with GET during a load and written with PATCH by a save.
const QString projectPath = QStringLiteral("/api/projects/p1");
// Inviting tries this path first. A POST to the invitations path is the fallback when the person
// cannot be attached directly.
const QString attachPath = QStringLiteral("/api/projects/p1/members/attach");

// The project permission alone is enough to be an administrator; the "right admin" row of rights()
// shows the same.
Json adminMembership() { return Json{{"permission", "admin"}}; }

// Wraps a list in the object with "items" that the list replies in these tests use.
Json items(Json list) { return Json{{"items", std::move(list)}}; }

} // namespace

// Runs the state without its widgets. A test sets replies and dialog answers, calls one of the
// state's coroutines, waits for it to end, and then looks at the state, the requests the platform
// received and what the doubles recorded. Each test starts from standardReplies() and overrides
// what it needs. Request counts include the first load, so tests that count a reload call
// clearRequests() after loaded().
class TestProjectAdminState : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // What the dialog doubles answer and what they were asked.
    std::optional<ProjectAdminScreenState::MemberChoice> _roleAnswer;
    // True stands for a confirmed removal, which is the starting answer for each test.
    bool _removeAnswer = true;
    std::optional<ProjectAdminScreenState::InviteChoice> _inviteAnswer;
    // What the invitation dialog was last offered, overwritten at each call.
    QList<Json> _candidates;
    QStringList _offeredFuncs;
    // One string for each link shown: the address, a space, then the link.
    QStringList _links;
    QStringList _copied;
    // Names passed to the rename callback that made() gives the state.
    QStringList _renamed;

    // The doubles read the answers when they are called, so a test can change an answer between
    // two calls on the same state. They hold a pointer to this test object and answer at once
    // without waiting for anything.
    ProjectAdminScreenState::Dialogs doubles()
    {
        ProjectAdminScreenState::Dialogs dialogs;
        dialogs.memberRole = [this](Json) -> QCoro::Task<std::optional<ProjectAdminScreenState::MemberChoice>> {
            // An answer left unset stands for a dismissed dialog.
            const auto answer = _roleAnswer;
            co_return answer;
        };
        dialogs.memberRemove = [this](Json) -> QCoro::Task<bool> {
            const bool answer = _removeAnswer;
            co_return answer;
        };
        dialogs.invite = [this](QList<Json> candidates, QStringList funcs, bool) -> QCoro::Task<std::optional<ProjectAdminScreenState::InviteChoice>> {
            _candidates = candidates;
            _offeredFuncs = funcs;
            const auto answer = _inviteAnswer;
            co_return answer;
        };
        dialogs.showLink = [this](QString email, QString url) -> QCoro::Task<void> {
            _links << email + QLatin1Char(' ') + url;
            // This makes the lambda a coroutine; without it there would be no task to return.
            co_return;
        };
        dialogs.copy = [this](QString text) { _copied << text; };
        return dialogs;
    }

    // Gives a state that has not loaded anything, which is enough for rights() and lets a test
    // start the load itself.
    std::unique_ptr<ProjectAdminScreenState> made(Json membership = adminMembership())
    {
        Project project{.id = QStringLiteral("p1"), .slug = QStringLiteral("shop"), .name = QStringLiteral("Магазин")};
        // The callback captures the test and not the state, so a rename can still be recorded
        // after the state is destroyed, as aRenameLandsAfterTheSectionIsLeft needs.
        auto state = std::make_unique<ProjectAdminScreenState>(project, std::move(membership),
                                                               [this](QString name) { _renamed << name; });
        state->setDialogs(doubles());
        return state;
    }

    // A state whose first load has ended.
    std::unique_ptr<ProjectAdminScreenState> loaded(Json membership = adminMembership())
    {
        auto state = made(std::move(membership));
        // Only warns on a timeout: QVERIFY returns without a value, so it cannot be used in a
        // function that returns one. The test's own checks then have to fail.
        if (!testenv::awaitVoid(state->_load()))
            qWarning("the first load did not end");
        return state;
    }

    // The base the tests start from: two members, no invitations, and a project in a workgroup.
    // Calling it again in the middle of a test restores the good replies after an override.
    void standardReplies()
    {
        _platform.replyJson("GET", membersPath, 200,
                            items(Json::array({Json{{"id", "u1"}, {"full_name", "Анна"}, {"email", "anna@x.ru"}, {"func", "admin"}},
                                               Json{{"id", "u2"}, {"email", "igor@x.ru"}, {"func", "developer"}}})));
        _platform.replyJson("GET", invitesPath, 200, items(Json::array()));
        // The workgroup id given here is the one in the path of the next reply, and the two must
        // agree for the invitation to find its candidates.
        _platform.replyJson("GET", projectPath, 200, Json{{"id", "p1"}, {"workgroup_id", "wg1"}, {"gates_off", true}, {"flow", "express"}});
        // Anna is already in the project and the other person is not, so an invitation has exactly
        // one candidate to offer.
        _platform.replyJson("GET", "/api/workgroups/wg1/members", 200,
                            items(Json::array({Json{{"email", "anna@x.ru"}, {"full_name", "Анна"}}, Json{{"email", "new@x.ru"}}})));
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    // Resets the recorded calls as well as the replies, because Qt Test uses one object for all
    // the tests.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        standardReplies();
        _roleAnswer.reset();
        _removeAnswer = true;
        _inviteAnswer.reset();
        _candidates.clear();
        _offeredFuncs.clear();
        _links.clear();
        _copied.clear();
        _renamed.clear();
    }

    // The rows pin down these rules. The permission "admin" or the workgroup role "owner" or
    // "admin" makes an administrator. The role "ba" makes an analyst if the permission is "edit"
    // or "admin". Both may invite. Administrators may edit and remove, analysts may only remove
    // developers and customers, and a member who came by a team is out of reach for both.
    // Administrators get 7 roles to offer, others 2.
    void rights_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QString>("func");
        QTest::addColumn<QString>("wgRole");
        QTest::addColumn<QString>("memberFunc");
        QTest::addColumn<QString>("viaTeam");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("analyst");
        QTest::addColumn<bool>("invite");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<int>("funcs");
        QTest::newRow("view and workgroup owner") << "view" << "" << "owner" << "lead" << "" << true << false << true << true << true << 7;
        // The workgroup role wins over the project permission "view", and the same holds for
        // "comment" in the next row.
        QTest::newRow("workgroup admin") << "comment" << "client" << "admin" << "lead" << "" << true << false << true << true << true << 7;
        QTest::newRow("right admin") << "admin" << "" << "" << "ba" << "" << true << false << true << true << true << 7;
        // The role alone is not enough without the right to edit. The list still has 2 roles, so
        // its size does not say whether inviting is allowed.
        QTest::newRow("analyst who only comments") << "comment" << "ba" << "" << "developer" << "" << false << false << false << false << false << 2;
        QTest::newRow("analyst removes a developer") << "edit" << "ba" << "" << "developer" << "" << false << true << true << false << true << 2;
        QTest::newRow("analyst removes a customer") << "edit" << "ba" << "member" << "client" << "" << false << true << true << false << true << 2;
        QTest::newRow("analyst keeps a lead") << "edit" << "ba" << "" << "lead" << "" << false << true << true << false << false << 2;
        QTest::newRow("analyst and a developer by team") << "edit" << "ba" << "" << "developer" << "Бэкенд" << false << true << true << false << false << 2;
        // Administrator and analyst at once, and still unable to touch a member who came by a
        // team.
        QTest::newRow("admin and a member by team") << "admin" << "ba" << "" << "developer" << "Бэкенд" << true << true << true << false << false << 7;
        QTest::newRow("developer") << "edit" << "developer" << "member" << "developer" << "" << false << false << false << false << false << 2;
        QTest::newRow("no membership") << "" << "" << "" << "developer" << "" << false << false << false << false << false << 2;
    }
    // Checks the rights without a load, since they follow from the membership and the member
    // alone.
    void rights()
    {
        QFETCH(QString, permission);
        QFETCH(QString, func);
        QFETCH(QString, wgRole);
        QFETCH(QString, memberFunc);
        QFETCH(QString, viaTeam);
        // Empty columns are left out of the object, so "no membership" tests absent keys and not
        // empty values.
        Json membership = Json::object();
        if (!permission.isEmpty())
            membership["permission"] = permission.toStdString();
        if (!func.isEmpty())
            membership["func"] = func.toStdString();
        if (!wgRole.isEmpty())
            membership["wg_role"] = wgRole.toStdString();
        auto state = made(membership);
        // Unlike the membership, via_team is passed even when it is empty, so an empty team name
        // must count as a direct member.
        const Json member{{"id", "u9"}, {"func", memberFunc.toStdString()}, {"via_team", viaTeam.toStdString()}};
        QTEST(state->_isAdmin(), "admin");
        QTEST(state->_isAnalyst(), "analyst");
        QTEST(state->team()._canInvite(), "invite");
        QTEST(state->team()._canEdit(member), "edit");
        QTEST(state->team()._canRemove(member), "remove");
        // QTEST compares values of the same type, so the size is cast to match the int column.
        QTEST(int(state->team()._inviteFuncs().size()), "funcs");
    }

    // The texts are made while the table is built, so both columns are plain strings and the test
    // just compares them.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        // The day loses its leading zero and the month keeps it: 2025-03-05 becomes "5.03".
        QTest::newRow("expires on 5 March") << adminroles::inviteLine({{"func", "client"}, {"invited_by", "Анна"}, {"expires_at", "2025-03-05T12:00:00Z"}})
                                            << QStringLiteral("заказчик · позвал(а) Анна · ссылка до 5.03");
        // Parts without a usable value disappear together with their separator: there is no
        // inviter here, and "soon" is not a date. What remains is the role, shown as it came.
        QTest::newRow("expiry that does not parse") << adminroles::inviteLine({{"func", "tester"}, {"expires_at", "soon"}}) << QStringLiteral("tester");
        QTest::newRow("member by team") << adminroles::memberLine({{"email", "a@x.ru"}, {"func", "lead"}, {"permission", "view"}, {"via_team", "Бэкенд"}})
                                        << QStringLiteral("a@x.ru · ведущий разработчик · чтение · через команду «Бэкенд»");
        // A role and a right without a translation are shown raw, and the missing address leaves
        // no stray separator in front.
        QTest::newRow("raw role and right") << adminroles::memberLine({{"func", "owner"}, {"permission", "all"}}) << QStringLiteral("owner · all");
        QTest::newRow("name trimmed") << adminroles::nameOf({{"full_name", "  Игорь "}, {"email", "i@x.ru"}}) << QStringLiteral("Игорь");
        // A name of spaces counts as no name, so the e-mail takes its place.
        QTest::newRow("blank name gives the e-mail") << adminroles::nameOf({{"full_name", "  "}, {"email", "i@x.ru"}}) << QStringLiteral("i@x.ru");
        QTest::newRow("badge of no name") << adminroles::badgeOf(Json::object()) << QStringLiteral("?");
        // The badge is the first letter in upper case, also for Cyrillic: "ольга" gives "О".
        QTest::newRow("badge upper-cased") << adminroles::badgeOf({{"full_name", "ольга"}}) << QStringLiteral("О");
    }
    void rowTexts()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void loadReadsMembersInvitesAndTheProject()
    {
        // The bare 7 is not an object and has to be skipped, so two items give one invitation.
        _platform.replyJson("GET", invitesPath, 200, items(Json::array({Json{{"id", "i1"}, {"email", "x@x.ru"}}, 7})));
        auto state = loaded();
        QVERIFY(state->team().members());
        QCOMPARE(state->team().members()->size(), 2);
        QCOMPARE(state->team().invites().size(), 1);
        QCOMPARE(state->team().workgroupId(), QStringLiteral("wg1"));
        QCOMPARE(state->cards().gatesOff(), std::optional<bool>(true));
        QCOMPARE(state->cards().flow(), QStringLiteral("express"));
        // The project reply has no agent count and no lock, so 1 and no lock are what the state
        // reports without them.
        QCOMPARE(state->cards().expressAgents(), 1);
        QVERIFY(!state->cards().agentsLock());
        QVERIFY(state->error().isEmpty());
    }

    // A developer may not invite, so the load must leave the invitations alone while it still
    // reads the members. The load has ended by the time of the count, so zero is final.
    void invitationsAreReadOnlyForThoseWhoInvite()
    {
        auto state = loaded(Json{{"permission", "edit"}, {"func", "developer"}});
        QVERIFY(state->team().members());
        QCOMPARE(_platform.requestCount("GET", invitesPath), 0);
    }

    // The members are the one read here whose failure is shown. When the invitations and the
    // project both fail, the load still succeeds with no error, no invitations and no workgroup.
    void silentReadsFailSilently()
    {
        _platform.replyJson("GET", invitesPath, 500, Json{{"detail", "нет"}});
        _platform.replyJson("GET", projectPath, 500, Json{{"detail", "нет"}});
        auto state = loaded();
        QVERIFY(state->team().members());
        QVERIFY(state->team().invites().isEmpty());
        QVERIFY(state->error().isEmpty());
        QVERIFY(state->team().workgroupId().isEmpty());
        // No value means "not known", which is different from a false sent by the platform.
        QVERIFY(!state->cards().gatesOff());
    }

    // Three loads in a row: a failure with nothing to keep, a success that clears the error, and a
    // second failure that sets the error but leaves the two members in place.
    void aFailedMembersReadKeepsWhatWasShown()
    {
        _platform.replyJson("GET", membersPath, 503, Json{{"detail", "Платформа занята"}});
        auto state = loaded();
        QVERIFY(!state->team().members());
        QCOMPARE(state->error(), QStringLiteral("Платформа занята"));
        standardReplies();
        QVERIFY(testenv::awaitVoid(state->_load()));
        QVERIFY(state->team().members());
        QVERIFY(state->error().isEmpty());
        _platform.replyJson("GET", membersPath, 503, Json{{"detail", "Платформа занята"}});
        QVERIFY(testenv::awaitVoid(state->_load()));
        QCOMPARE(state->team().members()->size(), 2);
        QCOMPARE(state->error(), QStringLiteral("Платформа занята"));
    }

    // The name is trimmed before it is sent, while the description goes out exactly as typed,
    // spaces and line break included.
    void saveSendsTheTrimmedName()
    {
        auto state = loaded();
        state->setName(QStringLiteral("  Новый магазин "));
        state->setDescription(QStringLiteral(" как набрано\n"));
        _platform.replyJson("PATCH", projectPath, 200, Json::object());
        QVERIFY(testenv::awaitVoid(state->_save()));
        const FakeRequest sent = _platform.lastRequest("PATCH", projectPath);
        QCOMPARE(json::string(sent.json(), "name"), QStringLiteral("Новый магазин"));
        QCOMPARE(json::string(sent.json(), "description"), QStringLiteral(" как набрано\n"));
        // The callback gets the trimmed name too, so the title matches what the platform stored.
        QCOMPARE(_renamed, QStringList{QStringLiteral("Новый магазин")});
        QCOMPARE(state->saved(), QStringLiteral("Сохранено"));
        QVERIFY(!state->busy());
    }

    // The tab's title follows a rename whose reply comes after the user left the section.
    void aRenameLandsAfterTheSectionIsLeft()
    {
        auto state = loaded();
        state->setName(QStringLiteral("Новый магазин"));
        _platform.replyJson("PATCH", projectPath, 200, Json::object());
        // The task starts running at the call, so the save is already under way when the state is
        // disposed of and destroyed below.
        QCoro::Task<void> saving = state->_save();
        state->dispose();
        // From here the rest of the save has to work without the state. Sending the request and
        // calling the rename callback must not depend on it.
        state.reset();
        QVERIFY(testenv::awaitVoid(std::move(saving)));
        QCOMPARE(_platform.requestCount("PATCH", projectPath), 1);
        QCOMPARE(_renamed, QStringList{QStringLiteral("Новый магазин")});
    }

    // A name of spaces is empty after trimming, so the save ends without a request, without a
    // rename and without staying busy.
    void aBlankNameIsNotSaved()
    {
        auto state = loaded();
        state->setName(QStringLiteral("   "));
        QVERIFY(testenv::awaitVoid(state->_save()));
        // A round trip to the platform gives a request sent by mistake time to arrive, so the zero
        // below means something.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("PATCH", projectPath), 0);
        QVERIFY(!state->busy());
        QVERIFY(_renamed.isEmpty());
    }

    // The error is the platform's own text from "detail". Neither the saved note nor the rename
    // may follow a refusal, and the state must be free for another try.
    void aRefusedSaveShowsItsText()
    {
        auto state = loaded();
        _platform.replyJson("PATCH", projectPath, 403, Json{{"detail", "Нет права"}});
        QVERIFY(testenv::awaitVoid(state->_save()));
        QCOMPARE(state->error(), QStringLiteral("Нет права"));
        QVERIFY(state->saved().isEmpty());
        QVERIFY(!state->busy());
        QVERIFY(_renamed.isEmpty());
    }

    void editingAMemberSendsTheChoiceAndReloads()
    {
        auto state = loaded();
        // Drops the first load's requests, so the single GET counted below is the reload after the
        // edit.
        _platform.clearRequests();
        _roleAnswer = ProjectAdminScreenState::MemberChoice{QStringLiteral("admin"), QStringLiteral("admin")};
        _platform.replyJson("POST", membersPath, 200, Json::object());
        QVERIFY(testenv::awaitVoid(state->team()._editMember(Json{{"id", 7}, {"func", "developer"}})));
        const Json body = _platform.lastRequest("POST", membersPath).json();
        // The numeric id 7 must be sent as the string "7". Comparing the whole body also catches a
        // field that should not be there.
        QCOMPARE(json::dump(body), json::dump(Json{{"user_id", "7"}, {"func", "admin"}, {"permission", "admin"}}));
        QCOMPARE(_platform.requestCount("GET", membersPath), 1);
        _roleAnswer.reset();
        // With no answer the dialog counts as dismissed, so the number of POSTs stays at 1.
        QVERIFY(testenv::awaitVoid(state->team()._editMember(Json{{"id", 7}})));
        QCOMPARE(_platform.requestCount("POST", membersPath), 1);
    }

    // Three removals: one that succeeds with an awkward id, one the user does not confirm, and one
    // the platform refuses.
    void removalEncodesTheIdAndRefusalsShow()
    {
        auto state = loaded();
        _platform.clearRequests();
        _platform.replyJson("DELETE", "/api/projects/p1/members/*", 200, Json::object());
        QVERIFY(testenv::awaitVoid(state->team()._removeMember(Json{{"id", "u/1 x"}})));
        const QList<FakeRequest> deletes = _platform.requests("DELETE", "/api/projects/p1/members/*");
        QCOMPARE(deletes.size(), 1);
        // The slash and the space in "u/1 x" are encoded. A plain slash would split the id into
        // two path segments and address something else.
        QCOMPARE(deletes.first().path, QStringLiteral("/api/projects/p1/members/u%2F1%20x"));
        QCOMPARE(_platform.requestCount("GET", membersPath), 1);
        _removeAnswer = false;
        QVERIFY(testenv::awaitVoid(state->team()._removeMember(Json{{"id", "u2"}})));
        // Still one DELETE, so the unconfirmed removal sent nothing.
        QCOMPARE(_platform.requests("DELETE", "/api/projects/p1/members/*").size(), 1);
        _removeAnswer = true;
        _platform.replyJson("DELETE", "/api/projects/p1/members/*", 403, Json{{"detail", "Последнего администратора не убрать"}});
        QVERIFY(testenv::awaitVoid(state->team()._removeMember(Json{{"id", "u1"}})));
        QCOMPARE(state->error(), QStringLiteral("Последнего администратора не убрать"));
    }

    // The direct way in: the person is attached at once, the members are read again and no link is
    // shown.
    void inviteOffersTheWorkgroupLessTheMembers()
    {
        auto state = loaded();
        _inviteAnswer = ProjectAdminScreenState::InviteChoice{QStringLiteral("new@x.ru"), QStringLiteral("client")};
        _platform.replyJson("POST", attachPath, 200, Json{{"name", "Новый"}});
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(state->team()._invite()));
        // The workgroup has two people, and Anna is dropped because her address is already among
        // the project's members.
        QCOMPARE(_candidates.size(), 1);
        QCOMPARE(json::string(_candidates.first(), "email"), QStringLiteral("new@x.ru"));
        QCOMPARE(_offeredFuncs.size(), 7);
        // The dialog returns no permission. The state adds it from the role, and for a customer it
        // is "comment".
        QCOMPARE(json::dump(_platform.lastRequest("POST", attachPath).json()),
                 json::dump(Json{{"email", "new@x.ru"}, {"func", "client"}, {"permission", "comment"}}));
        // The name in the note comes from the reply to the attach call, not from the address
        // typed.
        QCOMPARE(state->team().info(), QStringLiteral("Новый — в проекте"));
        QCOMPARE(_platform.requestCount("GET", membersPath), 1);
        QVERIFY(_links.isEmpty());
    }

    // Two ways to end up with nothing to send: a dialog confirmed with an empty address, and a
    // dismissed dialog. Neither may reach the attach path or the invitations.
    void anEmptyEmailMakesNoCall()
    {
        auto state = loaded();
        _inviteAnswer = ProjectAdminScreenState::InviteChoice{QString(), QStringLiteral("developer")};
        QVERIFY(testenv::awaitVoid(state->team()._invite()));
        _inviteAnswer.reset();
        QVERIFY(testenv::awaitVoid(state->team()._invite()));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", attachPath), 0);
        QCOMPARE(_platform.requestCount("POST", invitesPath), 0);
    }

    // A link is made when the person has no account or is outside the workgroup. Other refusals
    // are shown as errors.
    void attachRefusalsFallBackOnlyForTwoCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("byLink");
        QTest::newRow("no account") << "USER_NOT_FOUND" << true;
        QTest::newRow("not in the workgroup") << "NOT_IN_WORKGROUP" << true;
        QTest::newRow("another refusal") << "LIMIT_REACHED" << false;
    }
    void attachRefusalsFallBackOnlyForTwoCodes()
    {
        QFETCH(QString, code);
        QFETCH(bool, byLink);
        auto state = loaded(Json{{"permission", "edit"}, {"func", "ba"}});
        _platform.clearRequests();
        _inviteAnswer = ProjectAdminScreenState::InviteChoice{QStringLiteral("far@x.ru"), QStringLiteral("developer")};
        // The status is 409 in all the rows, so the code in the body is what decides between a
        // link and an error.
        _platform.replyJson("POST", attachPath, 409, Json{{"detail", "Нельзя позвать"}, {"code", code.toStdString()}});
        _platform.replyJson("POST", invitesPath, 200, Json{{"url", "https://trelk.local/i/abc"}});
        // The reload after the fallback finds the new invitation here, which gives copyLink a link
        // to copy.
        _platform.replyJson("GET", invitesPath, 200, items(Json::array({Json{{"id", "i1"}, {"email", "far@x.ru"}, {"url", "https://trelk.local/i/abc"}}})));
        QVERIFY(testenv::awaitVoid(state->team()._invite()));
        // An analyst is offered these two roles in this order, where an administrator gets 7.
        QCOMPARE(_offeredFuncs, (QStringList{QStringLiteral("developer"), QStringLiteral("client")}));
        if (byLink) {
            // Unlike the attach call, the invitation carries no permission.
            QCOMPARE(json::dump(_platform.lastRequest("POST", invitesPath).json()), json::dump(Json{{"email", "far@x.ru"}, {"func", "developer"}}));
            QCOMPARE(_platform.requestCount("GET", membersPath), 1);
            QCOMPARE(_links, QStringList{QStringLiteral("far@x.ru https://trelk.local/i/abc")});
            QCOMPARE(state->team().invites().size(), 1);
            // The refusal that led to the link must not remain on the screen as an error.
            QVERIFY(state->error().isEmpty());
            state->team().copyLink(state->team().invites().first());
            QCOMPARE(_copied, QStringList{QStringLiteral("https://trelk.local/i/abc")});
        } else {
            QCOMPARE(_platform.requestCount("POST", invitesPath), 0);
            QCOMPARE(state->error(), QStringLiteral("Нельзя позвать"));
            QVERIFY(_links.isEmpty());
        }
        // The note about a person being in the project belongs to a successful attach, so neither
        // branch may leave one.
        QVERIFY(state->team().info().isEmpty());
    }

    void revokingDeletesAndReloads()
    {
        auto state = loaded();
        _platform.clearRequests();
        _platform.replyJson("DELETE", "/api/projects/p1/invites/*", 200, Json::object());
        // The id is a number here and must appear as plain text in the path, as "12".
        QVERIFY(testenv::awaitVoid(state->team()._revokeInvite(Json{{"id", 12}})));
        QCOMPARE(_platform.requests("DELETE", "/api/projects/p1/invites/*").first().path, QStringLiteral("/api/projects/p1/invites/12"));
        QCOMPARE(_platform.requestCount("GET", membersPath), 1);
    }

    // Covers two ways of leaving during a load: the state is disposed of but still exists, or it
    // is destroyed. In both, the load's task must still end.
    void aReplyAfterTheSectionClosedIsDropped()
    {
        auto state = made();
        // The delay of 300 ms keeps the reply on its way while the state is disposed of.
        _platform.reply("GET", membersPath, FakeReply::json(200, items(Json::array({Json{{"id", "u1"}}}))).withDelay(300));
        int changes = 0;
        // Connected before the load, so the zero at the end covers the start of the load as well
        // as the late reply.
        connect(state.get(), &Notifier::changed, this, [&changes] { ++changes; });
        auto loading = state->_load();
        // Waits until the request has arrived, so the state is left in the middle of the read and
        // not before it.
        QVERIFY(_platform.waitForRequests("GET", membersPath, 1));
        state->dispose();
        QVERIFY(testenv::awaitVoid(std::move(loading)));
        QVERIFY(!state->team().members());
        QCOMPARE(changes, 0);
        // Gone altogether: the load ends without touching it.
        auto other = made();
        auto late = other->_load();
        // The count is 2 because the first state's request is still in the record. Waiting for 1
        // would return at once.
        QVERIFY(_platform.waitForRequests("GET", membersPath, 2));
        other.reset();
        QVERIFY(testenv::awaitVoid(std::move(late)));
    }
};

TRELK_TEST_MAIN(TestProjectAdminState)
#include "test_project_admin_state.moc"

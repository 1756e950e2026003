// The new project dialog on the fake platform: the workgroups it is shown with, a workgroup switch
// against a slow teams reply, the create body, a reply without an id, the idea recording's upload, and
// the spoken idea over a scripted recorder on a clock of the test's own.
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/meetings/audio_recorder.h"
#include "services/platform_client/account.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/intake/new_project_dialog.h"
#include "ui/intake/new_project_dialog_state.h"
#include "ui/meetings/mic_silent_bar.h"
#include "ui/projects/projects_state.h"

#include "endpoint_table.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "off_ui.h"
#include "round_trip.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "voice_note_recorder.h"
#include "navigator_host.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A reference to the shared stage, so `ideaStage = {}` in init() resets the very object the
// recorders use. Tests script a recording through `bytes` and `reading`, and learn its file from
// `started`.
testvoice::Stage &ideaStage = testvoice::stage();

// The time the dialog state sees. The lambda in state() reads it at each call, so assigning to it
// moves the state's clock at once, but fires no poller; that takes `_ticks`.
QDateTime ideaNow;

const QString groupsPath = QStringLiteral("/api/workgroups");

// The role decides what follows the choice of a group: an owner gets a list of projects to copy
// from, a guest gets none and no request is made for it.
Json ideaGroup(const char *id, const char *name, const char *role = "owner")
{
    return Json{{"id", id}, {"name", name}, {"role", role}};
}

Json ideaItems(const Json &items)
{
    return Json{{"items", items}};
}

} // namespace

// The platform and the account live for the whole run, while replies, requests, the stage and both
// clocks start afresh in init(). A test scripts its replies first, then calls state(), which
// starts loading at once, and then waits on the state with QTRY or waitFor. Some tests drive the
// state alone, others put the dialog over it to check what is visible and enabled.
class TestNewProjectDialog : public QObject {
    Q_OBJECT
private:
    // Declared first and so destroyed last: the account goes before the platform does.
    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    std::unique_ptr<Poller::TestClock> _ticks;
    std::unique_ptr<Account> _account;

    // Calls begin() before handing the state over, so the replies for the workgroup lists have to
    // be scripted by then. The caller owns the result; tests with a dialog release() it and make
    // the dialog its parent.
    std::unique_ptr<NewProjectDialogState> state()
    {
        auto made = std::make_unique<NewProjectDialogState>(NewProjectDialogState::Services{_account.get(), [] { return ideaNow; }});
        made->begin();
        return made;
    }

    // Gives each group one team and one project with ids derived from its own: "g1" gets "t-g1"
    // and "p-g1", so an id tells which group's list it came from. A test that wants a slow or
    // failing list scripts the same path again after this call.
    void replyGroups(const Json &groups)
    {
        _platform.replyJson("GET", groupsPath, 200, ideaItems(groups));
        for (const Json &group : groups) {
            const QString id = json::string(group, "id");
            _platform.replyJson("GET", groupsPath + QLatin1Char('/') + id + QStringLiteral("/teams"), 200,
                                ideaItems(Json::array({Json{{"id", json::str(QStringLiteral("t-") + id)}, {"name", json::str(QStringLiteral("Команда ") + id)}}})));
            _platform.replyJson("GET", groupsPath + QLatin1Char('/') + id + QStringLiteral("/projects"), 200,
                                ideaItems(Json::array({Json{{"id", json::str(QStringLiteral("p-") + id)}, {"name", "Витрина"}, {"slug", "vitrina"}}})));
        }
    }

    // The file's size as text, or an empty string when there is no such file. One comparison thus
    // covers both presence and size: "4096" is a kept recording, "" a deleted one, and an existing
    // file of no bytes would give "0".
    static QString fileOf(const QString &path)
    {
        return testenv::offUi([path] { return QFileInfo::exists(path) ? QString::number(QFileInfo(path).size()) : QString(); });
    }

    // One recording through the state: started, loud or silent, stopped, transcribed.
    void record(NewProjectDialogState &made)
    {
        // QVERIFY in a helper returns from the helper alone. If a wait fails here the test is
        // marked as failed, yet its body goes on after the call.
        made.idea().startRecord();
        QVERIFY(testenv::waitFor([&] { return made.idea().voice().recording(); }, 5000));
        made.idea().stopRecord();
        // Both flags have to be down, because a transcription may still run after the recorder has
        // stopped, and callers read the text or the error straight afterwards.
        QVERIFY(testenv::waitFor([&] { return !made.idea().voice().recording() && !made.idea().voice().transcribing(); }, 10000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the settings are made, so that what the run stores goes to the isolated
        // folders.
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setServerTranscription(true)));
        // Each recording gets a recorder of its own. What they have in common is the stage, which
        // is how a test reaches a recorder it did not create.
        AudioRecorder::setFactory([] { return std::make_unique<testvoice::Recorder>(); });
        // One for the whole run, as the program has: a refresh may outlive its test.
        _account = std::make_unique<Account>();
    }

    // The factory is static and would otherwise stay installed after the last test.
    void cleanupTestCase() { AudioRecorder::setFactory({}); }

    void init()
    {
        // The defaults matter: a test that leaves `bytes` alone gets a recording of 4096 bytes,
        // long enough to be transcribed and uploaded.
        ideaStage = {};
        // A fixed start makes the recording's file name predictable: 10:00:00 shows up in it as
        // "100000", which silence() checks.
        ideaNow = QDateTime(QDate(2026, 5, 4), QTime(10, 0, 0));
        _ticks = std::make_unique<Poller::TestClock>();
        _account->reset();
        _platform.clearReplies();
        _platform.clearRequests();
        // The ordinary account, without the express flow. layout() scripts this path again before
        // it makes its state.
        _platform.replyJson("GET", "/api/me", 200, Json{{"id", "u1"}, {"express", false}});
        _platform.replyJson("PATCH", "/api/me", 200, Json::object());
    }

    // The clock is destroyed here rather than left to init(): make_unique builds the new clock
    // before the assignment drops the old one, so two would exist for a moment.
    void cleanup() { _ticks.reset(); }

    // How many workgroups there are, and the role in the first, decide what the dialog asks.
    void workgroups_data()
    {
        QTest::addColumn<Json>("groups");
        QTest::addColumn<bool>("groupChoice");
        QTest::addColumn<bool>("sources");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << Json::array() << false << false << QStringLiteral("Нет команды, в которой можно создать проект");
        QTest::newRow("one") << Json::array({ideaGroup("g1", "Студия")}) << false << true << QString();
        QTest::newRow("two") << Json::array({ideaGroup("g1", "Студия"), ideaGroup("g2", "Лаборатория")}) << true << true << QString();
        // The first group is the one chosen at the start, so its guest role hides the sources
        // although the second group would have them. The error stays empty: a guest may still
        // create a project, just not a copy.
        QTest::newRow("a guest") << Json::array({ideaGroup("g1", "Студия", "guest"), ideaGroup("g2", "Лаборатория")}) << true << false << QString();
    }
    void workgroups()
    {
        QFETCH(Json, groups);
        QFETCH(bool, groupChoice);
        QFETCH(bool, sources);
        QFETCH(QString, error);
        replyGroups(groups);
        _platform.replyJson("POST", "/api/workgroups/g1/projects", 200, Json{{"id", "new1"}});
        NewProjectDialog dialog(state().release());
        // The dialog was given a raw pointer; as its child the state is deleted with it, and
        // `made` stays valid for the rest of the test.
        dialog.state()->setParent(&dialog);
        NewProjectDialogState &made = *dialog.state();
        if (!groups.empty()) {
            QTRY_COMPARE(made.workgroup().teams().size(), 1);
            QCOMPARE(made.workgroup().groupId(), QStringLiteral("g1"));
        } else {
            // The same list asked again through the program's client: by its reply, the dialog's has been read.
            QVERIFY(testenv::await(TrelkApi::workgroups()).has_value());
        }
        // Sources are asked for after the teams reply, so they get a wait of their own. For the
        // guest and for no groups the count stays 0, and the next line checks that no request was
        // sent either.
        QTRY_COMPARE(made.workgroup().sources().size(), sources ? 1 : 0);
        QCOMPARE(_platform.requestCount("GET", QStringLiteral("/api/workgroups/g1/projects")), sources ? 1 : 0);
        // isVisible() is false for a widget whose window is not shown, so the dialog has to be up
        // before the rows are checked. The checks look at each combo box's parent, because the
        // whole row is hidden, not just the box.
        dialog.show();
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("newProject.group"))->parentWidget()->isVisible(), groupChoice);
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("newProject.source"))->parentWidget()->isVisible(), sources);
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("newProject.team"))->parentWidget()->isVisible(), !groups.empty());
        // Typed into the field, not set on the state, so the path from widget to state and back to
        // the slug field is covered. "Мой Проект" is transliterated and lowercased, and its space
        // becomes a hyphen: "moy-proekt".
        dialog.findChild<QLineEdit *>(QStringLiteral("newProject.name"))->insert(QStringLiteral("Мой Проект"));
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("newProject.slug"))->text(), QStringLiteral("moy-proekt"));
        // Created before the click, since a spy records just the signals emitted after it exists.
        QSignalSpy finished(&made, &NewProjectDialogState::finished);
        dialog.findChild<QPushButton *>(QStringLiteral("newProject.create"))->click();
        if (error.isEmpty()) {
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(finished.first().first().toString(), QStringLiteral("new1"));
            const Json body = _platform.lastRequest("POST", "/api/workgroups/g1/projects").json();
            // Nothing was picked, so neither field carries a value. In particular, the sole team
            // and the sole project in the lists are not taken as a choice.
            QCOMPARE(json::string(body, "clone_from"), QString());
            QCOMPARE(json::string(body, "team_id"), QString());
        } else {
            QCOMPARE(made.error(), error);
            // Creating is marked from the moment the request goes.
            QVERIFY(!made.creation().creating());
            QCOMPARE(finished.size(), 0);
            QCOMPARE(_platform.requestCount("POST", "/api/workgroups/g1/projects"), 0);
        }
    }

    // The first workgroup's teams come slowly; the second is chosen meanwhile and its lists stay.
    void staleTeamsDropped()
    {
        replyGroups(Json::array({ideaGroup("g1", "Студия"), ideaGroup("g2", "Лаборатория")}));
        // The first reply lands before the second: shown, it would cover the second's choice.
        _platform.reply("GET", QStringLiteral("/api/workgroups/g1/teams"),
                        FakeReply::json(200, ideaItems(Json::array({Json{{"id", "t-g1"}, {"name", "Старая"}}}))).withDelay(300));
        // With 300 ms for the first group and 900 ms for the second, there are about 600 ms in
        // which the outdated reply is in and the right one is not. A state that accepted it would
        // show "t-g1" in that gap.
        _platform.reply("GET", QStringLiteral("/api/workgroups/g2/teams"),
                        FakeReply::json(200, ideaItems(Json::array({Json{{"id", "t-g2"}, {"name", "Новая"}}}))).withDelay(900));
        const std::unique_ptr<NewProjectDialogState> made = state();
        QStringList shownTeams;
        // Notes the first team's id at each change and skips repeats, so `shownTeams` is the
        // sequence of lists a user would have seen. Looking at the final list alone would miss a
        // wrong one that was shown briefly.
        connect(made.get(), &Notifier::changed, this, [&] {
            const QString now = made->workgroup().teams().isEmpty() ? QString() : json::string(made->workgroup().teams().first(), "id");
            if (shownTeams.isEmpty() || shownTeams.last() != now)
                shownTeams << now;
        });
        // The switch must happen with the first request already sent; otherwise there would be no
        // late reply to drop.
        QVERIFY(_platform.waitForRequests("GET", QStringLiteral("/api/workgroups/g1/teams"), 1));
        made->workgroup().chooseTeam(QStringLiteral("t-g1"));
        made->workgroup().chooseSource(QStringLiteral("p-g1"));
        made->workgroup().chooseGroup(QStringLiteral("g2"));
        // Both choices are cleared within chooseGroup() itself, before any reply for the new group
        // has come.
        QCOMPARE(made->workgroup().teamId(), QString());
        QCOMPARE(made->workgroup().sourceId(), QString());
        QTRY_COMPARE(made->workgroup().sources().size(), 1);
        QCOMPARE(json::string(made->workgroup().sources().first(), "id"), QStringLiteral("p-g2"));
        QCOMPARE(shownTeams.last(), QStringLiteral("t-g2"));
        QVERIFY(!shownTeams.contains(QStringLiteral("t-g1")));
        // Projects are asked for after a group's teams reply, so a count of 0 shows that the
        // outdated reply was dropped whole and did not go on to load the first group's projects.
        QCOMPARE(_platform.requestCount("GET", QStringLiteral("/api/workgroups/g1/projects")), 0);
    }

    // A team and a source picked from the first workgroup's lists while the second's were on their way
    // belong to those lists: the request names neither, from a member or a guest.
    void aChoiceFromReplacedListsIsNotSent_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("source");
        QTest::newRow("member") << "owner" << "";
        QTest::newRow("guest") << "guest" << "";
        // The counterpart of the other rows: a source picked once the new lists are in does reach
        // the request, so dropping is tied to the replaced lists and does not block later choices.
        QTest::newRow("member, chosen again from the new lists") << "owner" << "p-g2";
    }
    void aChoiceFromReplacedListsIsNotSent()
    {
        QFETCH(QString, role);
        QFETCH(QString, source);
        // The byte array behind constData() lives until the end of this statement, and ideaGroup()
        // has copied the role into the Json by then.
        replyGroups(Json::array({ideaGroup("g1", "Студия"), ideaGroup("g2", "Лаборатория", role.toUtf8().constData())}));
        // The delay keeps the first group's lists on show after the switch, which is the window in
        // which the outdated choices are made below.
        _platform.reply("GET", QStringLiteral("/api/workgroups/g2/teams"),
                        FakeReply::json(200, ideaItems(Json::array({Json{{"id", "t-g2"}, {"name", "Новая"}}}))).withDelay(300));
        _platform.replyJson("POST", "/api/workgroups/g2/projects", 200, Json{{"id", 7}});
        const std::unique_ptr<NewProjectDialogState> made = state();
        // One source means the first group has loaded completely, teams included, so "t-g1" and
        // "p-g1" are real entries when they are chosen.
        QTRY_COMPARE(made->workgroup().sources().size(), 1);
        made->workgroup().chooseGroup(QStringLiteral("g2"));
        // The first workgroup's lists are still shown: the user picks from them.
        QCOMPARE(json::string(made->workgroup().teams().first(), "id"), QStringLiteral("t-g1"));
        made->workgroup().chooseTeam(QStringLiteral("t-g1"));
        made->workgroup().chooseSource(QStringLiteral("p-g1"));
        QTRY_COMPARE(json::string(made->workgroup().teams().first(), "id"), QStringLiteral("t-g2"));
        // A guest gets no project list, so there is no "p-g2" to wait for.
        if (role == QLatin1String("owner"))
            QTRY_COMPARE(json::string(made->workgroup().sources().first(), "id"), QStringLiteral("p-g2"));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(made->workgroup().teamId(), QString());
        QCOMPARE(made->workgroup().sourceId(), QString());
        if (!source.isEmpty())
            made->workgroup().chooseSource(source);
        made->naming().setName(QStringLiteral("Ёжик"));
        made->creation().create();
        QTRY_COMPARE(_platform.requestCount("POST", "/api/workgroups/g2/projects"), 1);
        const Json body = _platform.lastRequest("POST", "/api/workgroups/g2/projects").json();
        QVERIFY2(json::scalarText(body, "team_id").isEmpty(), body.dump().c_str());
        QCOMPARE(json::scalarText(body, "clone_from"), source);
    }

    // The second workgroup's teams cannot be loaded: no team choice, and nothing of the first
    // workgroup stays to be chosen.
    void failedTeams()
    {
        replyGroups(Json::array({ideaGroup("g1", "Студия"), ideaGroup("g2", "Лаборатория")}));
        // Scripted after replyGroups(), so it takes the place of the team list given there for the
        // second group.
        _platform.replyJson("GET", QStringLiteral("/api/workgroups/g2/teams"), 500, Json{{"detail", "нет связи"}});
        NewProjectDialog dialog(state().release());
        dialog.state()->setParent(&dialog);
        NewProjectDialogState &made = *dialog.state();
        QTRY_COMPARE(made.workgroup().sources().size(), 1);
        dialog.show();
        made.workgroup().chooseGroup(QStringLiteral("g2"));
        // The projects still load after the teams have failed: a failed team list costs the user
        // the team choice and nothing else. Waiting for "p-g2" also means the teams reply has been
        // dealt with before the checks below.
        QTRY_COMPARE(json::string(made.workgroup().sources().first(), "id"), QStringLiteral("p-g2"));
        QVERIFY(made.workgroup().teams().isEmpty());
        QVERIFY(!dialog.findChild<QComboBox *>(QStringLiteral("newProject.team"))->parentWidget()->isVisible());
        QCOMPARE(made.error(), QString());
    }

    // The body of the create call, and the two ends a reply can take.
    void createBody_data()
    {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<int>("finished");
        QTest::addColumn<QString>("error");
        // The server may send the id as a number; finished() hands it on as text, so 42 arrives as
        // "42".
        QTest::newRow("an id") << Json{{"id", 42}} << 1 << QString();
        QTest::newRow("no id") << Json::object() << 0 << QStringLiteral("Проект создан, но сервер не вернул его номер — обновите список");
    }
    void createBody()
    {
        QFETCH(Json, reply);
        QFETCH(int, finished);
        QFETCH(QString, error);
        replyGroups(Json::array({ideaGroup("g1", "Студия")}));
        _platform.replyJson("POST", "/api/workgroups/g1/projects", 200, reply);
        const std::unique_ptr<NewProjectDialogState> made = state();
        QTRY_COMPARE(made->workgroup().sources().size(), 1);
        made->naming().setName(QStringLiteral("  Ёжик  "));
        // Editing the slug by hand cuts its tie to the name, so the second setName() leaves it
        // alone. The field keeps "ezhik--" as typed, and the trailing hyphens are trimmed only for
        // the request, which carries "ezhik".
        made->naming().editSlug(QStringLiteral("ezhik--"));
        made->naming().setName(QStringLiteral("  Ёжик в тумане "));
        QCOMPARE(made->naming().slug(), QStringLiteral("ezhik--"));
        made->idea().setIdea(QStringLiteral("  про ёжика \n"));
        made->workgroup().chooseTeam(QStringLiteral("t-g1"));
        made->workgroup().chooseSource(QStringLiteral("p-g1"));
        made->chooseFlow(QStringLiteral("express"));
        QCOMPARE(made->workgroup().sourceName(), QStringLiteral("Витрина"));
        QSignalSpy done(made.get(), &NewProjectDialogState::finished);
        made->creation().create();
        // Checked with no event loop in between: the flag is up as soon as create() returns, which
        // is what blocks a second click.
        QVERIFY(made->creation().creating());
        // The two outcomes end differently: with an id, finished() is emitted; without one, there
        // is no signal and the wait ends when `creating` drops.
        QTRY_VERIFY(!made->creation().creating() || done.size() == 1);
        QCOMPARE(done.size(), finished);
        if (finished)
            QCOMPARE(done.first().first().toString(), QStringLiteral("42"));
        QCOMPARE(made->error(), error);
        // Holds for both rows. Even without an id the project exists on the server, so creating
        // again is barred; compare refused(), where nothing was made and another try is allowed.
        QCOMPARE(made->creation().canCreate(), false);
        const Json body = _platform.lastRequest("POST", "/api/workgroups/g1/projects").json();
        const Json wanted{{"name", "Ёжик в тумане"}, {"slug", "ezhik"}, {"idea", "про ёжика"}, {"team_id", "t-g1"}, {"clone_from", "p-g1"}, {"flow", "express"}};
        // Comparing whole dumps catches a field too many as well as a wrong value. Name and idea
        // are sent trimmed, though the state was given them with spaces and a line break.
        QCOMPARE(QString::fromStdString(body.dump()), QString::fromStdString(wanted.dump()));
    }

    // Through the projects screen's hook: a project made without an id says so, keeps the dialog open
    // with "Закрыть", and then hands back an empty id, so the list reloads; "Отмена" hands back nothing.
    void throughTheProjectsHook_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("made without an id") << true;
        QTest::newRow("cancelled") << false;
    }
    void throughTheProjectsHook()
    {
        QFETCH(bool, create);
        replyGroups(Json::array({ideaGroup("g1", "Студия")}));
        _platform.replyJson("POST", "/api/workgroups/g1/projects", 200, Json::object());
        testui::NavigatorHost host;
        QStackedWidget &window = host.stack;
        window.resize(layoutcheck::windowSize);
        window.show();
        // The outer optional tells whether the hook has returned at all. The inner one is its
        // answer: no value for a cancelled dialog, an empty string for a project made without an
        // id.
        std::optional<std::optional<QString>> got;
        // The lambda needs a name: a coroutine reaches its captures through the lambda object, and
        // a temporary one would be gone when the coroutine resumes after the dialog closes.
        auto opening = [&]() -> QCoro::Task<void> {
            auto showing = ProjectsState::hooks().newProjectDialog();
            got = co_await std::move(showing);
        };
        runDetached(opening(), "new project under test");
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("newProjectDialog")));
        auto *dialog = qobject_cast<NewProjectDialog *>(testui::shownDialog(QStringLiteral("newProjectDialog")));
        auto *close = dialog->findChild<QPushButton *>(QStringLiteral("newProject.cancel"));
        if (create) {
            // The group must be known before the click, or create() would end in the error for
            // having no workgroup and send nothing.
            QTRY_COMPARE(dialog->state()->workgroup().groupId(), QStringLiteral("g1"));
            dialog->findChild<QLineEdit *>(QStringLiteral("newProject.name"))->insert(QStringLiteral("Без номера"));
            dialog->findChild<QPushButton *>(QStringLiteral("newProject.create"))->click();
            QTRY_VERIFY(dialog->state()->creation().createdWithoutId());
            QVERIFY(dialog->isVisible());
            QCOMPARE(close->text(), QStringLiteral("Закрыть"));
            QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("newProject.create"))->isEnabled());
        }
        // One button serves both rows, with its text changed to "Закрыть" in the first. What the
        // hook returns depends on what happened before the click.
        close->click();
        QTRY_VERIFY(got);
        QCOMPARE(got->has_value(), create);
        if (create)
            QCOMPARE(**got, QString());
    }

    // A refused project keeps every entry and lets the user try again.
    void refused()
    {
        replyGroups(Json::array({ideaGroup("g1", "Студия")}));
        _platform.replyJson("POST", "/api/workgroups/g1/projects", 409, Json{{"detail", "Слаг занят"}});
        const std::unique_ptr<NewProjectDialogState> made = state();
        QTRY_COMPARE(made->workgroup().groupId(), QStringLiteral("g1"));
        made->naming().setName(QStringLiteral("Проект"));
        made->creation().create();
        QTRY_VERIFY(!made->error().isEmpty());
        QCOMPARE(made->error(), QStringLiteral("Слаг занят"));
        QVERIFY(!made->creation().creating());
        // The refusal leaves the form usable: `creating` is down again, the name is kept, and the
        // user can change the slug and press the button once more.
        QVERIFY(made->creation().canCreate());
        QCOMPARE(made->naming().name(), QStringLiteral("Проект"));
    }

    // The last valid recording goes up with the project; an empty or a vanished one does not.
    void upload_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("uploads");
        QTest::newRow("a recording") << 4096 << false << 1;
        // A file of 1023 bytes still counts as empty. The recording has a path all the same, so
        // the decision not to upload rests on the file and not on a missing path.
        QTest::newRow("an empty recording") << 1023 << false << 0;
        QTest::newRow("the file is gone") << 4096 << true << 0;
    }
    void upload()
    {
        QFETCH(int, bytes);
        QFETCH(bool, removed);
        QFETCH(int, uploads);
        replyGroups(Json::array({ideaGroup("g1", "Студия")}));
        _platform.replyJson("POST", "/api/workgroups/g1/projects", 200, Json{{"id", "p9"}});
        _platform.replyJson("POST", "/api/dictation/transcribe", 200, Json{{"text", "сервис записи к врачу"}});
        _platform.replyJson("POST", "/api/projects/p9/documents", 200, Json{{"id", "d1"}});
        // Set before recording starts, since it is the size of the file the scripted recorder
        // leaves behind.
        ideaStage.bytes = bytes;
        const std::unique_ptr<NewProjectDialogState> made = state();
        QTRY_COMPARE(made->workgroup().groupId(), QStringLiteral("g1"));
        record(*made);
        const QString path = made->idea().voice().recorded();
        QVERIFY(!path.isEmpty());
        if (removed)
            testenv::offUi([path] { QFile::remove(path); });
        made->naming().setName(QStringLiteral("Запись"));
        QSignalSpy done(made.get(), &NewProjectDialogState::finished);
        made->creation().create();
        // finished() comes after the upload has been settled, which is why the request count can
        // be compared straight afterwards without another wait.
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(_platform.requestCount("POST", "/api/projects/p9/documents"), uploads);
        if (uploads) {
            QStringList shape;
            // Turns each part into "name=value", with the file name standing in for the content of
            // the file part. Comparing the list checks the order of the parts as well as their
            // values.
            for (const endpoint::FormPart &part : endpoint::parseMultipart(_platform.lastRequest("POST", "/api/projects/p9/documents")))
                shape << part.name + QLatin1Char('=') + (part.fileName.isEmpty() ? QString::fromUtf8(part.content) : part.fileName);
            QCOMPARE(shape, (QStringList{"type=upload", "title=Идея проекта — запись разговора", "folder=Интервью",
                                         QStringLiteral("file=") + QFileInfo(path).fileName()}));
        }
    }

    // Silence for 8 s warns, one loud reading ends the warning, and a new silence counts afresh.
    void silence()
    {
        replyGroups(Json::array({ideaGroup("g1", "Студия")}));
        NewProjectDialog dialog(state().release());
        dialog.state()->setParent(&dialog);
        NewProjectDialogState &made = *dialog.state();
        // record() will not do here, because it stops the recording and this test needs it running
        // throughout.
        made.idea().startRecord();
        QTRY_VERIFY(made.idea().voice().recording());
        QCOMPARE(QFileInfo(ideaStage.started.last()).absolutePath(), QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-helper-idea")));
        QVERIFY(QFileInfo(ideaStage.started.last()).fileName().startsWith(QStringLiteral("idea-20260504-100000")));
        QVERIFY(!made.creation().canCreate());
        dialog.show();
        auto *stop = dialog.findChild<QPushButton *>(QStringLiteral("newProject.stop"));
        QCOMPARE(stop->text(), QStringLiteral("Остановить · 0:00"));
        // Both clocks have to move, `ideaNow` first: the tick makes the state look at the time,
        // and it must find the new one. At 7.9 s there is no warning; another 0.1 s makes exactly
        // 8.0 s, which already counts.
        ideaNow = ideaNow.addMSecs(7900);
        _ticks->advance(7900ms);
        QVERIFY(!made.idea().voice().micSilent());
        ideaNow = ideaNow.addMSecs(100);
        _ticks->advance(100ms);
        QVERIFY(made.idea().voice().micSilent());
        QVERIFY(dialog.findChild<MicSilentBar *>()->isVisible());
        QCOMPARE(stop->text(), QStringLiteral("Остановить · 0:08"));
        // The recorder hands its callback to the stage, and calling an empty std::function would
        // throw, hence the check before the first reading.
        QVERIFY(ideaStage.reading);
        ideaStage.reading(-40); // 0.01: loud enough, a sixth of the meter
        QVERIFY(!made.idea().voice().micSilent());
        QVERIFY(!dialog.findChild<MicSilentBar *>()->isVisible());
        QVERIFY(qAbs(made.idea().voice().meterFill() - 0.06) < 0.001);
        // On the same scale -10 is about 0.32, and at 0.06 of fill for 0.01 that would come to
        // nearly 1.9; the meter stops at 1.0.
        ideaStage.reading(-10);
        QCOMPARE(made.idea().voice().meterFill(), 1.0);
        // A quiet reading does not restart the count, which runs from the last loud one. `ideaNow`
        // has not moved since, so 7 s later there is no warning and at 8 s there is. No tick is
        // needed here: micSilent() works from the time at the call.
        ideaStage.reading(-200);
        ideaNow = ideaNow.addSecs(7);
        QVERIFY(!made.idea().voice().micSilent());
        ideaNow = ideaNow.addSecs(1);
        QVERIFY(made.idea().voice().micSilent());
        // During a recording the create button stays in place but disabled, while the cancel
        // button keeps working so the dialog can be left.
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("newProject.create"))->isHidden() == false);
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("newProject.create"))->isEnabled());
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("newProject.cancel"))->isEnabled());
    }

    // Stopped at once: too short to transcribe, nothing asked of the platform.
    void stoppedAtOnce()
    {
        replyGroups(Json::array({ideaGroup("g1", "Студия")}));
        ideaStage.bytes = 44;
        const std::unique_ptr<NewProjectDialogState> made = state();
        record(*made);
        QCOMPARE(made->idea().voice().error(), QStringLiteral("Запись пустая — повторите"));
        // failed() marks a transcription that can be retried. An empty recording sets a message
        // but does not count as one, as there is nothing worth sending again.
        QVERIFY(!made->idea().voice().failed());
        QCOMPARE(made->idea().idea(), QString());
        QCOMPARE(_platform.requestCount("POST", "/api/dictation/transcribe"), 0);
        // No name has been entered here, so canCreate() says that nothing is in progress, not that
        // the form is complete.
        QVERIFY(made->creation().canCreate());
    }

    // Two recordings add two texts after a blank line, the user's typing in between kept; a failed
    // one is retried on the same file.
    void twoRecordingsAndRetry()
    {
        replyGroups(Json::array({ideaGroup("g1", "Студия")}));
        // replyOnce() answers a single request, so each recording in this test gets its own text.
        // Several queued for one path are used in the order they were added.
        _platform.replyOnce("POST", "/api/dictation/transcribe", FakeReply::json(200, Json{{"text", "первая"}}));
        const std::unique_ptr<NewProjectDialogState> made = state();
        record(*made);
        QCOMPARE(made->idea().idea(), QStringLiteral("первая"));
        const QString first = made->idea().voice().recorded();
        // A slow transcription: the user types meanwhile.
        _platform.replyOnce("POST", "/api/dictation/transcribe", FakeReply::json(200, Json{{"text", "вторая"}}).withDelay(300));
        // The file name carries the time, so moving the clock keeps this recording from sharing a
        // name stem with the first.
        ideaNow = ideaNow.addSecs(5);
        // The steps of record() are written out because it would wait for the transcription to
        // end, and the typing has to happen while it still runs.
        made->idea().startRecord();
        QTRY_VERIFY(made->idea().voice().recording());
        made->idea().stopRecord();
        QTRY_VERIFY(made->idea().voice().transcribing());
        QCOMPARE(made->idea().voice().transcribeLabel(), QStringLiteral("Расшифровываю…"));
        QVERIFY(!made->creation().canCreate());
        made->idea().setIdea(made->idea().idea() + QStringLiteral(" и ещё "));
        QTRY_VERIFY(!made->idea().voice().transcribing());
        // The text is added to the idea as it stands when the reply arrives, not as it was at the
        // start. The space after "ещё" is trimmed before the blank line goes in.
        QCOMPARE(made->idea().idea(), QStringLiteral("первая и ещё\n\nвторая"));
        QVERIFY(made->idea().voice().recorded() != first);
        QCOMPARE(fileOf(first), QStringLiteral("4096"));
        // A failure, then the retry of the same file.
        _platform.replyOnce("POST", "/api/dictation/transcribe", FakeReply::json(500, Json{{"detail", "сервер занят"}}));
        _platform.replyOnce("POST", "/api/dictation/transcribe", FakeReply::json(200, Json{{"text", "третья"}}));
        ideaNow = ideaNow.addSecs(5);
        record(*made);
        QVERIFY(made->idea().voice().failed());
        // The server's own "detail" follows the fixed prefix, so the user sees why it failed.
        QCOMPARE(made->idea().voice().error(), QStringLiteral("Расшифровка не вышла: сервер занят"));
        const QString third = made->idea().voice().recorded();
        made->idea().retryTranscribe();
        QTRY_VERIFY(!made->idea().voice().failed() && !made->idea().voice().transcribing());
        // The same path as before the retry: the recording is sent again and not made anew, and
        // success clears both the failure and its message.
        QCOMPARE(made->idea().voice().recorded(), third);
        QCOMPARE(made->idea().idea(), QStringLiteral("первая и ещё\n\nвторая\n\nтретья"));
        QCOMPARE(made->idea().voice().error(), QString());
        // Only the last recording goes up with the project.
        _platform.replyJson("POST", "/api/workgroups/g1/projects", 200, Json{{"id", "p7"}});
        _platform.replyJson("POST", "/api/projects/p7/documents", 200, Json{{"id", "d1"}});
        made->naming().setName(QStringLiteral("Три записи"));
        QSignalSpy done(made.get(), &NewProjectDialogState::finished);
        made->creation().create();
        QTRY_COMPARE(done.size(), 1);
        // Three recordings were made and the files of earlier ones are kept, yet one upload goes
        // out, with the name of the third.
        QCOMPARE(_platform.requestCount("POST", "/api/projects/p7/documents"), 1);
        QStringList files;
        for (const endpoint::FormPart &part : endpoint::parseMultipart(_platform.lastRequest("POST", "/api/projects/p7/documents")))
            if (!part.fileName.isEmpty())
                files << part.fileName;
        QCOMPARE(files, QStringList{QFileInfo(third).fileName()});
    }

    // Closing during a recording stops it, deletes its file (nothing would ever clean the temporary folder
    // of it) and uploads nothing.
    void cancelDropsTheRecording()
    {
        replyGroups(Json::array({ideaGroup("g1", "Студия")}));
        auto made = state();
        made->idea().startRecord();
        QTRY_VERIFY(made->idea().voice().recording());
        const QString path = ideaStage.started.last();
        // Destroying the state in the middle of a recording is what closing the dialog amounts to.
        // The path was taken from the stage beforehand, as the state can no longer be asked.
        made.reset();
        // A recording of another dialog after it, uploaded: by its upload, one the closed dialog had sent has come.
        _platform.replyJson("POST", "/api/dictation/transcribe", 200, Json{{"text", "идея"}});
        ideaNow = ideaNow.addSecs(5);
        auto next = state();
        record(*next);
        QCOMPARE(next->idea().idea(), QStringLiteral("идея"));
        QVERIFY(testenv::roundTrip(_platform));
        // An empty string means the file is gone. The wait allows for a deletion that finishes
        // some time after the state was destroyed.
        QTRY_COMPARE(fileOf(path), QString());
        // The one request belongs to the second dialog; a second would have come from the closed
        // one.
        QCOMPARE(_platform.requestCount("POST", "/api/dictation/transcribe"), 1);
    }

    void layout_data()
    {
        QTest::addColumn<bool>("express");
        QTest::addColumn<bool>("copy");
        QTest::newRow("classic, from scratch") << false << false;
        QTest::newRow("express, a copy") << true << true;
    }
    void layout()
    {
        QFETCH(bool, express);
        QFETCH(bool, copy);
        _platform.replyJson("GET", "/api/me", 200, Json{{"id", "u1"}, {"express", express}});
        // The long second name makes the group box as wide as real data might, to show whether the
        // layout copes.
        replyGroups(Json::array({ideaGroup("g1", "Студия"), ideaGroup("g2", "Лаборатория с очень длинным названием команды")}));
        _platform.replyJson("POST", "/api/dictation/transcribe", 500, Json{{"detail", "Сервис расшифровки перегружен, попробуйте через минуту ещё раз"}});
        NewProjectDialog dialog(state().release());
        dialog.state()->setParent(&dialog);
        NewProjectDialogState &made = *dialog.state();
        QTRY_COMPARE(made.workgroup().sources().size(), 1);
        // The flow starts from the account's express flag without a call to chooseFlow(), once the
        // reply to /api/me is in.
        QTRY_COMPARE(made.flow(), express ? QStringLiteral("express") : QStringLiteral("classic"));
        if (copy)
            made.workgroup().chooseSource(QStringLiteral("p-g1"));
        // The transcription is scripted to fail with a long message, so the layout is checked with
        // the voice error on show, its fullest state.
        record(made);
        made.naming().setName(QStringLiteral("Запись к врачу"));
        // A failed transcription stays in the voice part; the dialog's own error is for creating
        // the project and remains empty.
        QCOMPARE(made.error(), QString());
        LAYOUT_CHECK(&dialog, QSize(680, 640), QStringLiteral("new project dialog"));
        testshots::shoot(&dialog, copy ? QStringLiteral("new-project-copy") : QStringLiteral("new-project"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included at the end,
// after the definition.
TRELK_TEST_MAIN(TestNewProjectDialog)
#include "test_new_project_dialog.moc"

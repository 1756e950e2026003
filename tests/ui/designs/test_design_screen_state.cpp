/*
 * Drives the state behind the designs tab without any widgets: loading and selection, the brief
 * card, builds, batches of variants, choosing, revising and downloading. A fake platform answers
 * the HTTP requests, and callbacks given to the state record each dialog, message, copy or
 * prototype update in members of the test object. A usual test registers replies, obtains a loaded
 * state from started(), awaits one action and compares the records and requests. The records are
 * cleared before each test, while the platform and the project counter live on, so every project
 * has its own id and its own paths. Builds run either through a scripted agent process or by
 * writing stages to DesignService directly.
 */
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "services/agents/shell_env.h"
#include "services/designs/design_service.h"
#include "services/prototypes/mockup_service.h"
#include "ui/designs/design_screen_state.h"

#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "off_ui.h"
#include "queued_run.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testenv::jsonLine;

Json stateJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// These small coroutines finish at once with a fixed answer and stand in for dialogs and services.
// They take their arguments by value, so the answer lives in the coroutine frame and cannot dangle
// after the calling lambda has returned.
QCoro::Task<bool> answerBool(bool answer) { co_return answer; }
QCoro::Task<std::optional<bool>> answerRevise(std::optional<bool> answer) { co_return answer; }
QCoro::Task<std::optional<QString>> answerText(std::optional<QString> answer) { co_return answer; }
QCoro::Task<void> nothing() { co_return; }
QCoro::Task<QString> urlOf(QString url) { co_return url; }
QCoro::Task<std::pair<QString, QString>> noPrototype() { co_return std::pair(QString(), QString()); }

} // namespace

// The callbacks of the states write to the members below, so the members are shared by all states
// made here; init() resets them between tests.
class TestDesignScreenState : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // One folder for the whole run. Tests that write files keep apart by using a subfolder or file
    // name of their own.
    QTemporaryDir _tmp;
    // Set once at sign-in; twoOfThreeBuilt() uses it to choose the agent and the project's folder.
    AppSettings *_appSettings = nullptr;
    // Not reset by init(), on purpose: it gives each project a new id, and replies, requests and
    // per-project services are all found by that id.
    int _count = 0;
    // Read through a callback at each question, so a test can change it after the state has been
    // made.
    bool _engineReady = true;
    Notifier _engines; // stands in for the agent runner
    QString _viewerProject;
    int _notesChanged = 0;
    QStringList _snacks;
    QStringList _copied;
    QStringList _setups;
    QStringList _settings;
    QList<DesignScreenState::ReviseAsk> _reviseAsks;
    QList<DesignScreenState::Confirm> _confirms;
    QStringList _customLetters;
    // The answer of the save dialog. It is empty after init(), so a test of a download has to set
    // it first.
    std::optional<QString> _savePath;
    int _briefSent = 0;
    QStringList _prototypeUpdates; // "<component>:<based on>"

    QString path(const Project &project, const QString &rest) const { return QStringLiteral("/api/projects/") + project.id + rest; }

    // A project with its components, prototypes, brief and designs on the platform.
    Project project(const char *components, const char *mockups = "[]", const char *brief = "{}", const char *designs = "[]")
    {
        Project project;
        project.id = QStringLiteral("p%1").arg(++_count);
        project.name = QStringLiteral("Магазин");
        _platform.replyJson("GET", path(project, "/dev-components/mockups"), 200, Json{{"items", stateJson(components)}});
        _platform.replyJson("GET", path(project, "/mockups"), 200, Json{{"items", stateJson(mockups)}});
        _platform.replyJson("GET", path(project, "/design-brief"), 200, stateJson(brief));
        _platform.replyJson("GET", path(project, "/designs"), 200, Json{{"items", stateJson(designs)}});
        _platform.replyJson("POST", path(project, "/app-events"), 200, Json::object());
        return project;
    }

    // Only builds the state; nothing is loaded until start() is called. The states are children of
    // the test object and stay alive until it is destroyed.
    DesignScreenState *state(const Project &project)
    {
        // Services that are not assigned below keep their global versions.
        DesignScreenState::Services services = DesignScreenState::Services::global();
        services.engineReady = [this] { return _engineReady; };
        services.engines = &_engines;
        services.viewerProject = [this] { return _viewerProject; };
        services.viewerNotesChanged = [this] { ++_notesChanged; };
        services.openViewer = [](QString, QString current, QString, QList<Json>) { return urlOf(QStringLiteral("http://127.0.0.1:1/") + current); };
        services.openUrl = [](const QUrl &) {};
        services.copy = [this](const QString &text) { _copied << text; };
        services.saveFile = [this](QString, QString, QStringList) { return answerText(_savePath); };
        services.updatePrototype = [this](Project, QString componentId, QString basedOn) {
            _prototypeUpdates << componentId + QLatin1Char(':') + basedOn;
            return noPrototype();
        };
        DesignScreenState::Ui ui;
        ui.editBrief = [](QString, QString, QList<Json>, Project) { return answerBool(false); };
        // The question is recorded for the test and then answered with yes, so the action goes on.
        ui.confirm = [this](DesignScreenState::Confirm ask) {
            _confirms << ask;
            return answerBool(true);
        };
        ui.revise = [this](DesignScreenState::ReviseAsk ask) {
            _reviseAsks << ask;
            return answerRevise(true);
        };
        // Records the offered letter and answers with no text, as if the dialog had been
        // cancelled, so that no build follows.
        ui.custom = [this](QString letter) {
            _customLetters << letter;
            return answerText(std::nullopt);
        };
        ui.briefSent = [this](QString) {
            ++_briefSent;
            return nothing();
        };
        ui.agentSetup = [this](QString agent) {
            _setups << agent;
            return nothing();
        };
        ui.aiSettings = [this](QString engine) {
            _settings << engine;
            return nothing();
        };
        auto *made = new DesignScreenState(project, ui, services, this);
        // Collects the messages in the order they are shown; tests compare both their text and
        // their number.
        connect(made, &DesignScreenState::snackShown, this, [this](const QString &text) { _snacks << text; });
        return made;
    }

    // Returns null if start() does not finish, so callers check the pointer first. A failed list
    // is no reason for null: start() still finishes then, and the failure is found in the state's
    // error.
    DesignScreenState *started(const Project &project)
    {
        DesignScreenState *made = state(project);
        if (!testenv::awaitVoid(made->start()))
            return nullptr;
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(_tmp.isValid());
        _appSettings = testenv::signedInTo(_platform);
        QVERIFY(_appSettings);
    }
    void init()
    {
        _engineReady = true;
        _viewerProject.clear();
        _notesChanged = 0;
        _snacks.clear();
        _copied.clear();
        _setups.clear();
        _settings.clear();
        _reviseAsks.clear();
        _confirms.clear();
        _customLetters.clear();
        _savePath.reset();
        _briefSent = 0;
        _prototypeUpdates.clear();
    }

    void selection_data()
    {
        QTest::addColumn<QByteArray>("components");
        QTest::addColumn<QByteArray>("mockups");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("mockup");
        QTest::addColumn<int>("offered");
        // With no components nothing is selected, and the tab still finishes loading without an
        // error.
        QTest::newRow("empty list") << QByteArray("[]") << QByteArray("[]") << "" << "" << 0;
        QTest::newRow("the first component") << QByteArray("[{'component':{'id':'c1','name':'Сайт'}},{'component':{'id':'c2'}}]")
                                             << QByteArray("[]") << "c1" << "" << 0;
        // Three entries are given: no component at all, one without an id, and one with the number
        // 7 as its id. The first two are passed over and the number is taken as the text "7".
        QTest::newRow("without an id: skipped") << QByteArray("[{'component':null},{'component':{'name':'x'}},{'component':{'id':7}}]")
                                                << QByteArray("[]") << "7" << "" << 0;
        // Even an approved prototype is left out when its format is html, so nothing is offered or
        // selected.
        QTest::newRow("html never offered") << QByteArray("[{'component':{'id':'c1'}}]")
                                            << QByteArray("[{'id':'h1','component_id':'c1','format':'html','status':'approved'}]") << "c1" << "" << 0;
        // Three prototypes exist but m3 belongs to c2, so two are offered, and the first of them
        // is selected as none is approved.
        QTest::newRow("none approved: the first") << QByteArray("[{'component':{'id':'c1'}}]")
                                                  << QByteArray("[{'id':'m1','component_id':'c1','format':'blocks'},{'id':'m2','component_id':'c1','format':'blocks'},"
                                                                "{'id':'m3','component_id':'c2','format':'blocks'}]")
                                                  << "c1" << "m1" << 2;
        // m2 stands second in the list, yet it is selected because it is approved.
        QTest::newRow("approved first") << QByteArray("[{'component':{'id':'c1'}}]")
                                        << QByteArray("[{'id':'m1','component_id':'c1','format':'blocks'},"
                                                      "{'id':'m2','component_id':'c1','format':'blocks','status':'approved'}]")
                                        << "c1" << "m2" << 2;
    }
    void selection()
    {
        QFETCH(QByteArray, components);
        QFETCH(QByteArray, mockups);
        const Project p = project(components.constData(), mockups.constData());
        DesignScreenState *s = started(p);
        QVERIFY(s);
        QVERIFY(!s->loading());
        QTEST(s->componentId(), "component");
        QTEST(s->buildCard().mockupId(), "mockup");
        // QTEST compares values of the same type, and the column holds an int while size() does
        // not return one.
        QTEST(int(s->buildCard().mockups().size()), "offered");
        QVERIFY(s->error().isEmpty());
        // An absent id must not travel as the text "null". The rows without a component or with an
        // odd id are the ones that would show it.
        for (const FakeRequest &request : _platform.requests("GET", path(p, "/designs")))
            QVERIFY(!request.rawQuery.contains("null"));
    }

    // A chosen prototype stays chosen when a newer one is approved later.
    void aKeptChoice()
    {
        const Project p = project("[{'component':{'id':'c1'}}]", "[{'id':'m1','component_id':'c1','format':'blocks','status':'approved'},"
                                                                 "{'id':'m2','component_id':'c1','format':'blocks'}]");
        DesignScreenState *s = started(p);
        QVERIFY(s);
        // From here on the selection is the user's own and differs from the automatic one, which
        // had taken the approved m1.
        s->buildCard().setMockupId(QStringLiteral("m2"));
        // In the new list m1 is gone, m3 is approved and stands first, and m2 is archived. An
        // automatic choice would now give m3.
        _platform.replyJson("GET", path(p, "/mockups"), 200,
                            stateJson("{'items':[{'id':'m3','component_id':'c1','format':'blocks','status':'approved'},"
                                      "{'id':'m2','component_id':'c1','format':'blocks','status':'archived'}]}"));
        // The prototypes are read into the project's shared service first; the event then makes
        // the state take account of them.
        QVERIFY(testenv::awaitVoid(MockupService::of(p.id).load(p.id)));
        QVERIFY(testenv::awaitVoid(s->onProjectEvent(QStringLiteral("mockup.updated"))));
        QCOMPARE(s->buildCard().mockupId(), QStringLiteral("m2"));
        QCOMPARE(s->buildCard().mockups().size(), 2);
    }

    // An older reply that lands after a newer one, or after the user chose another component, is dropped.
    void outOfOrderLoads()
    {
        const Project p = project("[{'component':{'id':'c1'}},{'component':{'id':'c2'}}]");
        DesignScreenState *s = started(p);
        QVERIFY(s);
        // The delayed reply goes to the first read from here on, and the standing one answers the
        // second at once, so the older read lands last.
        _platform.replyOnce("GET", path(p, "/designs"), FakeReply::json(200, stateJson("{'items':[{'id':'old','batch':'b','variant':'A'}]}")).withDelay(400));
        _platform.replyJson("GET", path(p, "/designs"), 200, stateJson("{'items':[{'id':'new','batch':'b','variant':'A'}]}"));
        bool slowDone = false;
        // The lambda captures nothing and gets its pointers as parameters. The lambda object is
        // gone once this statement ends, while the coroutine may still be suspended; parameters
        // are kept in its frame, but captures would dangle.
        runDetached([](DesignScreenState *state, bool *done) -> QCoro::Task<void> {
            co_await state->_loadComponent();
            *done = true;
        }(s, &slowDone), "a slow load");
        // One read came from started() and the second is the slow load. Waiting for both makes
        // sure that the delayed reply is already taken, so the next load cannot receive it.
        QVERIFY(_platform.waitForRequests("GET", path(p, "/designs"), 2));
        QVERIFY(testenv::awaitVoid(s->_loadComponent()));
        // Without waiting for the slow load to end, the checks below could pass simply because the
        // old reply had not arrived yet.
        QVERIFY(testenv::waitFor([&] { return slowDone; }, 5000));
        QCOMPARE(s->variants().designs().size(), 1);
        QCOMPARE(json::textForm(s->variants().designs().first()["id"]), QStringLiteral("new"));

        // An older load failing after the newer one's rows are on show sets no error over them.
        _platform.clearRequests();
        _platform.replyOnce("GET", path(p, "/designs"), FakeReply::json(500, stateJson("{'message':'старая ошибка'}")).withDelay(400));
        slowDone = false;
        runDetached([](DesignScreenState *state, bool *done) -> QCoro::Task<void> {
            co_await state->_loadComponent();
            *done = true;
        }(s, &slowDone), "a slow failing load");
        // One request is enough here, because the record of earlier requests has just been
        // cleared.
        QVERIFY(_platform.waitForRequests("GET", path(p, "/designs"), 1));
        QVERIFY(testenv::awaitVoid(s->_loadComponent()));
        QVERIFY(testenv::waitFor([&] { return slowDone; }, 5000));
        // Dropping the stale rows is not enough: the stale failure has to be dropped too, or an
        // error would stand over good data.
        QVERIFY2(s->error().isEmpty(), qPrintable(s->error()));
        QCOMPARE(json::textForm(s->variants().designs().first()["id"]), QStringLiteral("new"));

        _platform.replyOnce("GET", path(p, "/designs"), FakeReply::json(200, stateJson("{'items':[{'id':'c1design','batch':'b','variant':'A'}]}")).withDelay(400));
        _platform.replyJson("GET", path(p, "/designs"), 200, stateJson("{'items':[]}"));
        slowDone = false;
        runDetached([](DesignScreenState *state, bool *done) -> QCoro::Task<void> {
            co_await state->_loadComponent();
            *done = true;
        }(s, &slowDone), "a load the user leaves");
        // The user moves to c2 while the reply for c1 is still on its way. The immediate reply for
        // c2 has no designs.
        QVERIFY(testenv::awaitVoid(s->selectComponent(QStringLiteral("c2"))));
        QVERIFY(testenv::waitFor([&] { return slowDone; }, 5000));
        QCOMPARE(s->componentId(), QStringLiteral("c2"));
        // The late reply held c1design. Any row here would be a design of c1 shown under c2.
        QVERIFY(s->variants().designs().isEmpty());
    }

    // The first list failing shows the error with a retry; the retry brings the tab.
    void theFirstFetchFailing()
    {
        const Project p = project("[{'component':{'id':'c1'}}]");
        _platform.replyOnce("GET", path(p, "/dev-components/mockups"), FakeReply::json(500, stateJson("{'message':'платформа недоступна'}")));
        DesignScreenState *s = started(p);
        // start() completes although the list failed; the failure shows in listFailed() and
        // error(), which the next lines check.
        QVERIFY(s);
        QVERIFY(!s->loading());
        QVERIFY(s->listFailed());
        QCOMPARE(s->error(), QStringLiteral("платформа недоступна"));
        // The failing reply was for one read only, so this one gets the component list that
        // project() registered.
        QVERIFY(testenv::awaitVoid(s->reload()));
        QVERIFY(!s->listFailed());
        QVERIFY(s->error().isEmpty());
        QCOMPARE(s->componentId(), QStringLiteral("c1"));
    }

    void events_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("reloads");
        // Each row names the event, the project open in the viewer, and the expected number of
        // viewer notices and of reads of the designs. The word "this" is a marker for the id of
        // the row's project, which is not known before the test runs.
        QTest::newRow("pin, viewer on another project") << "mockup.pin" << "other" << 0 << 1;
        QTest::newRow("pin, viewer on this one") << "mockup.pin" << "this" << 1 << 1;
        QTest::newRow("design.updated") << "design.updated" << "this" << 0 << 1;
        QTest::newRow("mockup.updated") << "mockup.updated" << "" << 0 << 1;
        // An event of another type neither tells the viewer nor reads the designs again, even with
        // the viewer on this project.
        QTest::newRow("another event") << "mockup.shared" << "this" << 0 << 0;
    }
    void events()
    {
        QFETCH(QString, type);
        QFETCH(QString, viewer);
        const Project p = project("[{'component':{'id':'c1'}}]");
        DesignScreenState *s = started(p);
        QVERIFY(s);
        _viewerProject = viewer == QLatin1String("this") ? p.id : viewer;
        // started() has already read the designs, so only the difference to this count belongs to
        // the event.
        const int before = _platform.requestCount("GET", path(p, "/designs"));
        QVERIFY(testenv::awaitVoid(s->onProjectEvent(type)));
        QTEST(_notesChanged, "notes");
        QTEST(_platform.requestCount("GET", path(p, "/designs")) - before, "reloads");
    }

    void makeFromPrototype_data()
    {
        QTest::addColumn<bool>("building");
        QTest::addColumn<QString>("snack");
        QTest::newRow("designs exist") << false << "Макеты по этому прототипу уже есть — они справа; новые варианты — «Собрать варианты»";
        // The design d1 exists in this case as well, so the row also shows that the message about
        // a running build goes before the one about existing designs.
        QTest::newRow("building") << true << "Макеты этого компонента уже верстаются — ход слева";
    }
    // The component and the prototype are selected, nothing starts.
    void makeFromPrototype()
    {
        QFETCH(bool, building);
        // At the start the tab selects c1, and for c2 an automatic choice would be the approved
        // m1. Ending on c2 and m2 therefore shows that both arguments were followed. The brief is
        // ready, so it is not what holds the build back.
        const Project p = project("[{'component':{'id':'c1'}},{'component':{'id':'c2'}}]",
                                  "[{'id':'m1','component_id':'c2','format':'blocks','status':'approved'},{'id':'m2','component_id':'c2','format':'blocks'}]",
                                  "{'ready':true,'tokens':{'color':{'a':'#fff'}}}", "[{'id':'d1','batch':'b','variant':'A','mockup_id':'m2'}]");
        DesignScreenState *s = started(p);
        QVERIFY(s);
        if (building) {
            DesignService &service = DesignService::of(p.id);
            service._stage(service._start(QStringLiteral("c2"), QStringLiteral("B")), QStringLiteral("верстаю"));
        }
        QVERIFY(testenv::awaitVoid(s->makeFromPrototype(QStringLiteral("c2"), QStringLiteral("m2"))));
        QCOMPARE(s->componentId(), QStringLiteral("c2"));
        QCOMPARE(s->buildCard().mockupId(), QStringLiteral("m2"));
        // value(0) gives an empty string when there was no message, so the comparison fails
        // cleanly instead of reading past the end of the list.
        QTEST(_snacks.value(0), "snack");
        QCOMPARE(_snacks.size(), 1);
        // A build begins by reading its task, so no such request means that no build was started.
        QCOMPARE(_platform.requestCount("GET", path(p, "/designs/task")), 0);
        if (building) {
            DesignService &service = DesignService::of(p.id);
            // Ends the stage that was set above, so that no build of this project is left running
            // after the test.
            service._stage(service._start(QStringLiteral("c2"), QStringLiteral("B")), QString());
        }
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "";
        // A text that cannot be read as a time is shown unchanged.
        QTest::newRow("not a time") << "x" << "x";
    }
    void dates()
    {
        QFETCH(QString, text);
        QTEST(DesignScreenState::_date(text), "shown");
        // Only the form, such as 05.03 07:09, is checked and not the digits, because the local
        // time of a UTC moment depends on the time zone of the machine.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d \\d\\d:\\d\\d$")).match(DesignScreenState::_date(QStringLiteral("2026-03-05T07:09:00Z"))).hasMatch());
    }

    void briefCard_data()
    {
        QTest::addColumn<QByteArray>("brief");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("send");
        // Without tokens there is no brief, so there is no mark and nothing to send, although the
        // status says shared and the client review is on.
        QTest::newRow("no brief") << QByteArray("{'status':'shared','client_review':true}") << "" << false;
        QTest::newRow("no review, shared") << QByteArray("{'tokens':{'a':1},'status':'shared','client_review':false}") << "● у заказчика" << false;
        // An approved brief is not offered for sending again, although the client review is on.
        QTest::newRow("approved with review") << QByteArray("{'tokens':{'a':1},'status':'approved','client_review':true}") << "✓ утверждён" << false;
        // The same tokens without a status give this mark when the client review is on and a plain
        // draft when it is off, as the next row shows. Among these rows this is the one where
        // sending is possible.
        QTest::newRow("waiting to be sent") << QByteArray("{'tokens':{'a':1},'client_review':true}") << "○ ждёт отправки" << true;
        QTest::newRow("a draft") << QByteArray("{'tokens':{'a':1}}") << "черновик" << false;
    }
    void briefCard()
    {
        QFETCH(QByteArray, brief);
        const Project p = project("[{'component':{'id':'c1'}}]", "[]", brief.constData());
        DesignScreenState *s = started(p);
        QVERIFY(s);
        QTEST(s->briefCard().briefMark(), "mark");
        QTEST(s->briefCard().canSendBrief(), "send");
    }

    void aPaletteOfTen()
    {
        const Project p = project("[{'component':{'id':'c1'}}]", "[]",
                                  "{'tokens':{'color':{'a':'#000001','b':'#000002','c':'#000003','d':'#000004','e':'#000005','f':'#000006',"
                                  "'g':'#000007','h':'#000008','i':'#000009','j':'#00000a'}}}");
        DesignScreenState *s = started(p);
        QVERIFY(s);
        // Ten colours are given and the first eight are shown; the last two, i and j, are left
        // out.
        QCOMPARE(s->briefCard().swatches(), (QStringList{"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007", "#000008"}));
    }

    // A link without an address is a failure: nothing copied, no dialog.
    void aBriefLinkWithoutUrl()
    {
        const Project p = project("[{'component':{'id':'c1'}}]", "[]", "{'tokens':{'a':1},'client_review':true}");
        // A successful reply, but without 'url': the state has to look at the content and not only
        // at the HTTP status.
        _platform.replyJson("POST", path(p, "/design-brief/links"), 200, stateJson("{'id':'l1'}"));
        DesignScreenState *s = started(p);
        QVERIFY(s);
        QVERIFY(testenv::awaitVoid(s->briefCard()._sendBrief()));
        QVERIFY(_copied.isEmpty());
        QCOMPARE(_briefSent, 0);
        QCOMPARE(_snacks, QStringList{"Платформа не дала ссылку на бриф — попробуйте ещё раз"});

        // Registering the path again replaces the reply, and the same state then sends the brief
        // with success. The first failure has left nothing behind that blocks a second try.
        _platform.replyJson("POST", path(p, "/design-brief/links"), 200, stateJson("{'url':'https://trelk.example/b/1'}"));
        QVERIFY(testenv::awaitVoid(s->briefCard()._sendBrief()));
        QCOMPARE(_copied, QStringList{"https://trelk.example/b/1"});
        QCOMPARE(_briefSent, 1);
    }

    void connecting_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("settings");
        // The engine name and the agent name differ in this row: the setup dialog gets the name
        // without the server suffix. In the next row they are equal, and the last one opens the AI
        // settings instead of a setup.
        QTest::newRow("claude-server") << "claude-server" << "claude" << "";
        QTest::newRow("kimi") << "kimi" << "kimi" << "";
        QTest::newRow("remote") << "remote" << "" << "remote";
    }
    void connecting()
    {
        QFETCH(QString, engine);
        const Project p = project("[]");
        // Not started on purpose: connecting an engine needs no loaded project.
        DesignScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->_connect(engine)));
        // Joining turns the list into one string, so an empty column stands for a dialog that was
        // not opened, and a second opening would show up as a comma.
        QTEST(_setups.join(QLatin1Char(',')), "setup");
        QTEST(_settings.join(QLatin1Char(',')), "settings");
    }

    // News of the agents repaints the started screen, whose buttons follow the engine's readiness;
    // once disposed it hears no more.
    void theAgentsNewsRepaints()
    {
        DesignScreenState *s = started(project("[]"));
        QVERIFY(s);
        // Created after started(), so the repaints of the loading itself are not counted.
        QSignalSpy repaints(s, &Notifier::changed);
        Q_EMIT _engines.changed();
        QCOMPARE(repaints.count(), 1);
        s->dispose();
        Q_EMIT _engines.changed();
        // Still one: the second signal did not get through after dispose(). The state object
        // itself still exists here, so it is dispose() and not destruction that cuts the link.
        QCOMPARE(repaints.count(), 1);
    }

    // Two of three built by the agent: the result names the one that failed and why.
    void twoOfThreeBuilt()
    {
        // The environment belongs to the whole process, so the search path is kept here and put
        // back at the end for the tests that follow.
        const QByteArray oldPath = qgetenv("PATH");
        QVERIFY(testenv::systemPathOnly());
        AppSettings &settings = *_appSettings;
        QVERIFY(testenv::fakeAgentAsClaude(settings));
        // The prototype is not approved but is the only one offered, so it is selected by itself;
        // the later check of the query expects m1.
        const Project p = project("[{'component':{'id':'c1'}}]", "[{'id':'m1','component_id':'c1','format':'blocks'}]", "{'ready':true}");
        // The project's folder is created before the settings are told to use it, as the build
        // works with real files there.
        QVERIFY(QDir(_tmp.path()).mkpath(p.id));
        QVERIFY(testenv::awaitVoid(settings.setSyncDir(p.id, _tmp.filePath(p.id))));
        _platform.replyJson("GET", path(p, "/designs/task"), 200,
                            stateJson("{'prompt':'Сверстай.','mockup':{'title':'Витрина'},'mockup_id':'m1','tokens':{},"
                                      "'variants':[{'variant':'A'},{'variant':'B'},{'variant':'C'}]}"));
        // Numbers the uploaded designs d1, d2 and so on. The handler holds it by reference and is
        // therefore valid only while this function runs; its path contains this project's own id,
        // so other tests do not reach it.
        int uploads = 0;
        _platform.handle("POST", path(p, "/designs"), [&uploads](const FakeRequest &) {
            return FakeReply::json(200, Json{{"id", QStringLiteral("d%1").arg(++uploads).toStdString()}, {"problems", Json::array()}});
        });
        // The script of the fake agent, line by line. Steps that begin with "in design-X" concern
        // only the run of that variant, so one script serves all three.
        QStringList steps{"task"};
        for (const char *letter : {"A", "B"})
            steps << QStringLiteral("in design-%1 write layout/index.html <html><img src=img/hero.png></html>").arg(QLatin1String(letter))
                  << QStringLiteral("in design-%1 write layout/images.json ").arg(QLatin1String(letter)) + jsonLine("[{'file':'img/hero.png','prompt':'Кофейня'}]")
                  << QStringLiteral("in design-%1 write layout/img/hero.svg <svg/>").arg(QLatin1String(letter));
        // C exits with 1 before the result line and so fails. A and B pass over that step, report
        // a result without an error and exit with 0.
        steps << "in design-C exit 1" << jsonLine("out {'type':'result','is_error':false}") << "exit 0";
        testenv::fakeAgentScenario(_tmp.path(), steps);
        DesignScreenState *s = started(p);
        QVERIFY(s);
        // Waits up to a minute, because real processes are started for the variants.
        QVERIFY(testenv::awaitVoid(s->buildCard()._build(), 60000));
        QCOMPARE(_snacks.size(), 1);
        // Only the beginning is compared; after "C: " comes the reason of the failure, which may
        // be worded in different ways.
        QVERIFY2(_snacks.first().startsWith(QStringLiteral("Собрано 2 из 3 — C: ")), qPrintable(_snacks.first()));

        // One variant, built: the full success names its single letter.
        _snacks.clear();
        // With a count of 1 only the first letter, A, is built, and the same script lets A
        // succeed.
        s->buildCard().setVariantCount(1);
        QVERIFY(testenv::awaitVoid(s->buildCard()._build(), 60000));
        QCOMPARE(_snacks, QStringList{"Собраны варианты: A — откройте и покажите заказчику"});
        // The whole query is compared, so the names, their order and the letters asked for are all
        // fixed: a count of 1 asks for A alone.
        QCOMPARE(QString::fromUtf8(_platform.lastRequest("GET", path(p, "/designs/task")).rawQuery), QStringLiteral("component=c1&mockup=m1&variants=A"));

        // Only an agent at work can be stopped: not while the task is read, and the stop ends it.
        _platform.replyOnce("GET", path(p, "/designs/task"),
                            FakeReply::json(200, stateJson("{'prompt':'Сверстай.','mockup_id':'m1','tokens':{},'variants':[{'variant':'A'}]}")).withDelay(400));
        // The agent sleeps for 30 seconds, so it is certain to be at work when the stop comes.
        testenv::fakeAgentScenario(_tmp.path(), {"task", "sleep 30", "exit 0"});
        bool ended = false;
        runDetached([](DesignScreenState *state, bool *done) -> QCoro::Task<void> {
            co_await state->buildCard()._build();
            *done = true;
        }(s, &ended), "a build to stop");
        // Checked straight after the start without any wait: the build is entered in the list
        // before its coroutine is first suspended. The task reply is delayed by 400 ms, so no
        // agent runs yet and there is nothing to stop.
        QCOMPARE(s->buildCard().runningBuilds().size(), 1);
        QVERIFY(!s->buildCard().canStop());
        QTRY_VERIFY_WITH_TIMEOUT(s->buildCard().canStop(), 20000);
        QVERIFY(testenv::awaitVoid(s->buildCard().stopBuilds()));
        // The limit of 20 seconds is shorter than the agent's sleep of 30, so the build can end in
        // time only through the stop and not by running out. Keep the two numbers in this
        // relation.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        QVERIFY(!s->buildCard().canStop());
        QVERIFY(s->buildCard().runningBuilds().isEmpty());
        qputenv("PATH", oldPath);
    }

    // Failed variants fill the result with the first error; a running build shows in the list.
    void buildResults()
    {
        const Project p = project("[{'component':{'id':'c1'}}]", "[{'id':'m1','component_id':'c1','format':'blocks'}]", "{'ready':true}");
        // Every variant needs its task, so this error fails both of them before any agent is
        // started.
        _platform.replyJson("GET", path(p, "/designs/task"), 500, stateJson("{'message':'нет задачи'}"));
        DesignScreenState *s = started(p);
        QVERIFY(s);
        s->buildCard().setVariantCount(2);
        QVERIFY(testenv::awaitVoid(s->buildCard()._build(), 30000));
        QCOMPARE(_snacks.size(), 1);
        // Both A and B failed, and the message gives the reason of the first one only.
        QVERIFY2(_snacks.first().startsWith(QStringLiteral("Собрано 0 из 2 — A: ")), qPrintable(_snacks.first()));
        QVERIFY(s->buildCard().runningBuilds().isEmpty());
        DesignService &service = DesignService::of(p.id);
        DesignBuild &running = service._start(QStringLiteral("c1"), QStringLiteral("C"));
        service._stage(running, QStringLiteral("верстаю"));
        // The build was entered through the service and not by the build card. The card lists it
        // all the same, since it reads the running builds of the project's service.
        QCOMPARE(s->buildCard().runningBuilds().size(), 1);
        service._stage(running, QString());
    }

    void batches()
    {
        // Batch x holds four records: B in versions 1 and 2, and two records of A that both say
        // version 1. Batch y has A and B made from different prototype versions, 1 and 2, and a
        // creation time that is not a time.
        const Project p = project("[{'component':{'id':'c1'}}]", "[]", "{}",
                                  "[{'id':'b1','batch':'x','variant':'B','version':1,'mockup_version':3,'status':'chosen','created_at':'2026-03-05T07:09:00Z'},"
                                  "{'id':'b2','batch':'x','variant':'B','version':2,'mockup_version':3,'open_pins':2},"
                                  "{'id':'a1','batch':'x','variant':'A','version':1,'mockup_version':3},"
                                  "{'id':'a1b','batch':'x','variant':'A','version':1,'mockup_version':3},"
                                  "{'id':'y1','batch':'y','variant':'A','version':1,'mockup_version':1,'created_at':'x'},"
                                  "{'id':'y2','batch':'y','variant':'B','version':1,'mockup_version':2,'created_at':'x',"
                                  "'summary':{'problems':['узко','мелко']}}]");
        DesignScreenState *s = started(p);
        QVERIFY(s);
        const QList<DesignScreenState::Batch> batches = s->variants()._batches();
        QCOMPARE(batches.size(), 2);
        const DesignScreenState::Batch &x = batches[0];
        // The four records of batch x make two rows, one for each letter, with A before B although
        // B comes first in the reply.
        QCOMPARE(x.rows.size(), 2);
        QCOMPARE(x.rows[0].id, QStringLiteral("a1")); // an equal version keeps the first
        QCOMPARE(x.rows[0].headline, QStringLiteral("  правка 1 · по прототипу v3"));
        QCOMPARE(x.rows[0].status, QStringLiteral("кругов: 2")); // both records of A count as rounds
        QCOMPARE(x.rows[0].chooseText, QStringLiteral("Выбрать"));
        QCOMPARE(x.rows[1].id, QStringLiteral("b2"));
        // The row shows the newest version, b2. The chosen one, b1, is version 1, so it is only
        // mentioned as accepted earlier, and the button offers to accept the newer revision.
        QCOMPARE(x.rows[1].revision, 2);
        QCOMPARE(x.rows[1].status, QStringLiteral("новых заметок: 2 · кругов: 2"));
        QCOMPARE(x.rows[1].chooseText, QStringLiteral("Принять эту правку"));
        QCOMPARE(x.rows[1].earlier, QStringLiteral("принята раньше: правка 1 · по прототипу v3 — эта правка ещё не принята"));
        // The title ends with the creation time, whose digits depend on the local time zone, so
        // only its beginning is compared.
        QVERIFY(x.title.startsWith(QStringLiteral("Сборка по прототипу v3 · ")));
        // The variants of y come from prototype versions 1 and 2, so the title names no version.
        // The creation time "x" cannot be read and is shown as it is.
        QCOMPARE(batches[1].title, QStringLiteral("Сборка от x"));
        QCOMPARE(batches[1].rows[1].problems, (QStringList{"узко", "мелко"}));
    }

    // An express design made for another brief version asks to confirm the current one and sends it.
    void choosingAgainstANewerBrief()
    {
        Project p = project("[{'component':{'id':'c1'}}]");
        p.flow = QStringLiteral("express");
        // The current brief is version 4, while the design passed to _choose() below says it was
        // made for version 3. This difference is what adds the request to confirm the brief.
        _platform.replyJson("GET", path(p, "/express"), 200, stateJson("{'brief':{'version':4}}"));
        _platform.replyJson("POST", path(p, "/designs/d1/choose"), 200, Json::object());
        DesignScreenState *s = started(p);
        QVERIFY(s);
        QVERIFY(testenv::awaitVoid(s->variants()._choose(stateJson("{'id':'d1','variant':'B','based_on_brief_version':3}"))));
        QCOMPARE(_platform.requestCount("GET", path(p, "/express")), 1);
        QCOMPARE(_confirms.size(), 1);
        QCOMPARE(_confirms.first().title, QStringLiteral("Выбрать вариант B для разработки?"));
        // The sentence about the brief comes first, and the usual text of the question follows
        // after an empty line.
        QVERIFY2(_confirms.first().text.startsWith(QStringLiteral("Макет подготовлен для другой редакции. Подтвердите соответствие брифу v4.\n\nМакет уйдёт")), qPrintable(_confirms.first().text));
        // The version sent is the current 4 that the user has confirmed, not the 3 the design was
        // based on.
        QCOMPARE(QString::fromUtf8(_platform.lastRequest("POST", path(p, "/designs/d1/choose")).rawQuery), QStringLiteral("reviewed_brief_version=4"));
        QCOMPARE(_snacks, QStringList{"Вариант B выбран — агент разработки возьмёт его из docs/design/"});
    }

    // A, B and a running C of the batch: the next letter is D.
    void aCustomLetter()
    {
        const Project p = project("[{'component':{'id':'c1'}}]", "[]", "{}",
                                  "[{'id':'a','batch':'x','variant':'A','version':1},{'id':'b','batch':'x','variant':'B','version':1}]");
        DesignScreenState *s = started(p);
        QVERIFY(s);
        DesignService &service = DesignService::of(p.id);
        DesignBuild &running = service._start(QStringLiteral("c1"), QStringLiteral("C"));
        // Ties the running build to batch x. Without it C would not count among the letters of
        // that batch.
        running.batch = QStringLiteral("x");
        service._stage(running, QStringLiteral("верстаю"));
        const QList<DesignScreenState::Batch> batches = s->variants()._batches();
        QCOMPARE(batches.first().pending.size(), 1);
        QCOMPARE(batches.first().pending.first().line, QStringLiteral("Вариант C — верстаю"));
        // The letters taken in the batch are A and B from the designs and C from the running
        // build, so D is offered. The dialog answers with no text, so nothing is built.
        QVERIFY(testenv::awaitVoid(s->variants()._custom(QStringLiteral("m1"), batches.first().id, batches.first().taken)));
        QCOMPARE(_customLetters, QStringList{"D"});
        service._stage(running, QString());
    }

    void reviseNotes_data()
    {
        QTest::addColumn<QByteArray>("pins");
        QTest::addColumn<QString>("mockup"); // the design's "mockup_id"
        QTest::addColumn<bool>("canRebuild");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("moderated");
        // Nine notes, of which the fourth is already accepted and the other eight are new.
        const QByteArray nine("[{'id':'1','status':'new','text':'a'},{'id':'2','status':'new','text':'a'},{'id':'3','status':'new','text':'a'},"
                              "{'id':'4','status':'accepted','text':'a'},{'id':'5','status':'new','text':'a'},{'id':'6','status':'new','text':'a'},"
                              "{'id':'7','status':'new','text':'a'},{'id':'8','status':'new','text':'a'},{'id':'9','status':'new','text':'a'}]");
        // A note that is done leaves nothing to work on: the list is empty and the rebuild button
        // is off, but the dialog is still shown.
        QTest::newRow("no notes") << QByteArray("[{'id':'n0','status':'done','text':'было'}]") << "" << false << 0 << 0;
        QTest::newRow("nine notes, no prototype") << nine << "" << true << 8 << 0;
        // The eight new notes are moderated and the accepted one is left alone, which gives 8
        // requests and not 9.
        QTest::newRow("nine notes of a prototype") << nine << "m1" << true << 8 << 8;
    }
    // The dialog's list and button; the new notes are taken into work on the design's prototype, which is
    // updated first; a design without a prototype skips both.
    void reviseNotes()
    {
        QFETCH(QByteArray, pins);
        QFETCH(QString, mockup);
        const Project p = project("[{'component':{'id':'c1'}}]");
        // The notes come from this separate read of the design; the record passed to _revise() has
        // none.
        _platform.replyJson("GET", path(p, "/designs/d1"), 200, Json{{"id", "d1"}, {"pins", stateJson(pins.constData())}});
        // The star stands for any note id, so one reply serves all notes of the prototype m1.
        _platform.replyJson("POST", path(p, "/mockups/m1/pins/*/moderate"), 200, Json::object());
        DesignScreenState *s = started(p);
        QVERIFY(s);
        QVERIFY(testenv::awaitVoid(s->variants()._revise(stateJson(("{'id':'d1','batch':'x','variant':'A','version':1,'mockup_id':'" + mockup + "'}").toUtf8().constData())),
                                   30000));
        QCOMPARE(_reviseAsks.size(), 1);
        QTEST(_reviseAsks.first().canRebuild, "canRebuild");
        QTEST(int(_reviseAsks.first().notes.size()), "listed");
        QCOMPARE(_reviseAsks.first().title, QStringLiteral("Пересобрать вариант A по заметкам"));
        // Here the prototype id is a star too, so a moderation sent to a wrong prototype would be
        // counted as well.
        QTEST(_platform.requestCount("POST", path(p, "/mockups/*/pins/*/moderate")), "moderated");
        // With an empty prototype id a careless path would have two slashes in a row. Such a
        // request must not be sent.
        QCOMPARE(_platform.requestCount("POST", path(p, "/mockups//pins/1/moderate")), 0);
        for (const FakeRequest &request : _platform.requests("POST", path(p, "/mockups/m1/pins/*/moderate")))
            QCOMPARE(QString::fromUtf8(json::dump(request.json())), jsonLine("{'status':'accepted'}"));
        // The update is asked for once, for component c1 and based on the design's own prototype
        // m1; without a prototype it is not asked for at all.
        QCOMPARE(_prototypeUpdates, mockup.isEmpty() ? QStringList{} : QStringList{"c1:m1"});
    }

    void downloads_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // The chosen name has no extension, so .zip is added to it.
        QTest::newRow("zip without extension") << false << "Макет" << "Макет.zip";
        // The extension is recognised in upper case too, so the name stays as chosen and does not
        // become page.HTML.html.
        QTest::newRow("html, upper-case extension") << true << "page.HTML" << "page.HTML";
    }
    void downloads()
    {
        QFETCH(bool, html);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        const Project p = project("[{'component':{'id':'c1','name':'Сайт'}}]");
        _platform.reply("GET", path(p, html ? "/designs/d1/offline.html" : "/designs/d1/bundle.zip"), 200, "BYTES");
        DesignScreenState *s = started(p);
        QVERIFY(s);
        // project() has just raised the counter, so each row gets a new folder and cannot find the
        // file of another row.
        QDir(_tmp.path()).mkpath(QString::number(_count));
        _savePath = _tmp.filePath(QString::number(_count) + QLatin1Char('/') + chosen);
        const Json design = stateJson("{'id':'d1','variant':'A','version':2}");
        QVERIFY(testenv::awaitVoid(html ? s->variants()._downloadHtml(design) : s->variants()._download(design)));
        const QString target = _tmp.filePath(QString::number(_count) + QLatin1Char('/') + written);
        // The file is read through offUi(), with the path copied into the lambda. A missing file
        // gives an empty optional, which becomes empty bytes below and fails the comparison.
        const std::optional<QByteArray> bytes = testenv::offUi([target] { return files::readIfAny(target, files::Cap::document); });
        QCOMPARE(bytes.value_or(QByteArray()), QByteArray("BYTES"));
        // The message names the path really written, with the added extension, and not the one
        // chosen in the dialog.
        QCOMPARE(_snacks.last(), (html ? QStringLiteral("Макет сохранён одним файлом: ") : QStringLiteral("Макет сохранён: ")) + target);
    }

    // A failing download says why and reloads nothing.
    void aFailingDownload()
    {
        const Project p = project("[{'component':{'id':'c1'}}]");
        // The reply has no body and so no message of its own; the text shown to the user is then
        // made from the status, "HTTP 500".
        _platform.reply("GET", path(p, "/designs/d1/bundle.zip"), 500);
        DesignScreenState *s = started(p);
        QVERIFY(s);
        _savePath = _tmp.filePath(QStringLiteral("failing.zip"));
        // Counted after loading, so that any further read of the designs would come from the
        // failed download.
        const int before = _platform.requestCount("GET", path(p, "/designs"));
        QVERIFY(testenv::awaitVoid(s->variants()._download(stateJson("{'id':'d1','variant':'A','version':1}"))));
        QCOMPARE(_snacks, QStringList{"HTTP 500"});
        QCOMPARE(_platform.requestCount("GET", path(p, "/designs")), before);
        // A failure must not leave an empty or partial file at the chosen place.
        QVERIFY(!QFile::exists(_savePath.value()));
    }
};

TRELK_TEST_MAIN(TestDesignScreenState)
#include "test_design_screen_state.moc"

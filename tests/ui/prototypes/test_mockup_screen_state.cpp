#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/prototypes/mockup_service.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/document.h"

#include "fake_platform.h"
#include "mockup_fixture.h"
#include "off_ui.h"
#include "test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <qcoro/qcorotimer.h>

namespace {

using testenv::jsonLine;

// Lets the tables write JSON with single quotes, which need no escaping in C++ but are not valid
// JSON; that is why the text goes through jsonLine before it is parsed.
Json stateJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// Joins the ids in list order, so a single string comparison checks both which versions are there
// and how they are sorted. An empty list gives an empty string.
QString idsOf(const QList<Mockup> &mockups)
{
    QStringList ids;
    for (const Mockup &mockup : mockups)
        ids << mockup.id;
    return ids.join(QLatin1Char(','));
}

// These small coroutines turn a ready value into the Task type a hook must return. They take their
// arguments by value because a coroutine keeps its own copy of such a parameter, whereas a
// reference could outlive its source.
QCoro::Task<QString> viewerAt(QString url) { co_return url; }
QCoro::Task<void> nothingToDo() { co_return; }
// An empty optional is the answer of a dialog that was closed without one.
QCoro::Task<std::optional<QString>> answered(std::optional<QString> answer) { co_return answer; }
// The answer given once `first` ran while the dialog was open.
QCoro::Task<std::optional<QString>> answeredAfter(QCoro::Task<void> first, std::optional<QString> answer)
{
    // A Task can be moved but not copied, hence the std::move. The answer is held back until this
    // has finished, so whatever `first` changes is already in place when the dialog's caller
    // resumes.
    co_await std::move(first);
    co_return answer;
}
QCoro::Task<std::optional<int>> chosen(std::optional<int> choice) { co_return choice; }
QCoro::Task<std::optional<QString>> noShot(QString) { co_return std::nullopt; }
// A 64 px picture saved as "shot-1.png" in the folder, as the screen capture leaves one.
QCoro::Task<std::optional<QString>> savedShot(QString folder)
{
    const QString shot = QDir(folder).filePath(QStringLiteral("shot-1.png"));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The work runs on a worker, so the lambda captures the path and the picture by value and
    // touches no local of the coroutine.
    auto saving = onWorker([shot, picture] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The order matters through the short circuit: the PNG is encoded in memory first, then
        // the folder is made, then the file is written. A failure at one step skips the later
        // ones, so a picture that can't be encoded leaves no file behind.
        return picture.save(&buffer, "PNG") && files::makeFolder(QFileInfo(shot).path()) && files::replace(shot, bytes);
    });
    const bool saved = co_await std::move(saving);
    // A failed save looks to the caller just like noShot: no path at all, not an empty one.
    co_return saved ? std::optional(shot) : std::nullopt;
}
QCoro::Task<std::optional<MockupScreenComponents::RefDraft>> drafted(std::optional<MockupScreenComponents::RefDraft> draft) { co_return draft; }

// A platform call that answers only when the test lets it.
struct Gate {
    // Polled through a pointer every 5 ms by a coroutine on the test's own event loop, so a Gate
    // has to outlive the coroutine that waits on it.
    bool open = false;
};

} // namespace

// One platform serves the whole run, and the scripted fields are reset by init(). What a test
// serves stays registered, so tests are kept apart by project id and not by clearing the platform.
class TestMockupScreenState : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Gives each project its own id (p1, p2 and so on). Replies are registered under paths with
    // that id and MockupService::of() is looked up by it, so resetting this counter in init()
    // would let a test meet the data of an earlier one.
    int _count = 0;
    QList<Json> _pushed;
    QList<QUrl> _opened;
    QList<MockupScreenPins::NoteAsk> _asks;
    // Read when the note dialog is opened, not when the state is built, so a test may set it after
    // state(). _choice and _ref work the same way.
    std::optional<QString> _answer;
    // When set, it runs between opening the note dialog and its answer, which lets a test change
    // the state under a dialog that is still open.
    std::function<QCoro::Task<void>()> _whileAsked;
    std::optional<int> _choice;
    // Unlike the answers above, this is copied into the services by state(), so a test has to set
    // it before it builds the state.
    std::function<QCoro::Task<std::optional<QString>>(QString)> _shot = noShot;
    std::optional<MockupScreenComponents::RefDraft> _ref;

    // A new project with its versions and components on the platform.
    Project project(const char *mockups, const char *components = "[]", const QString &role = QString())
    {
        Project project;
        project.id = QStringLiteral("p%1").arg(++_count);
        project.name = QStringLiteral("Магазин");
        project.wgRole = role;
        mockuptest::serveMockups(_platform, project.id, stateJson(mockups), stateJson(components));
        return project;
    }
    // Builds a state on the program's services with the outward ones replaced. It does not start
    // it: the test awaits start() itself, after registering any further replies. The default user
    // "u1" is what the note tests compare authors with.
    MockupScreenState *state(const Project &project, const QString &userId = QStringLiteral("u1"))
    {
        MockupScreenState::Services services = MockupScreenState::Services::global();
        services.catalog = nullptr;
        // The address spells out the session it was asked for: version "h" opened in the role
        // "team" ends in "key=hteam". A comparison of the address therefore checks both the id and
        // the role.
        services.openViewer = [](MockupSession session) { return viewerAt(QStringLiteral("http://127.0.0.1:1/?key=") + session.mockupId + session.role); };
        services.viewerOpen = [] { return false; };
        // Events are recorded even though viewerOpen answers false; the projectEvents rows rely on
        // the push happening regardless.
        services.pushToViewer = [this](const Json &event) { _pushed << event; };
        services.openUrl = [this](const QUrl &url) { _opened << url; };
        services.capture = _shot;
        MockupScreenState::Ui ui;
        ui.note = [this](MockupScreenPins::NoteAsk ask) {
            // Recorded before the answer is given, so a test can check what the dialog showed even
            // when nothing is sent afterwards.
            _asks << ask;
            return _whileAsked ? answeredAfter(_whileAsked(), _answer) : answered(_answer);
        };
        ui.chooseStart = [this] { return chosen(_choice); };
        ui.reference = [this](QString) { return drafted(_ref); };
        ui.links = [](Project, Mockup) { return nothingToDo(); };
        // The test object is passed as the parent, so under Qt's ownership the states live until
        // the end of the run. States of earlier tests still exist during later ones, one more
        // reason for distinct project ids.
        auto *made = new MockupScreenState(project, userId, ui, services, this);
        return made;
    }
    QString path(const Project &project, const QString &rest) const { return QStringLiteral("/api/projects/") + project.id + rest; }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the sign-in, so that whatever signing in stores goes to the isolated
        // folders.
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
    }

    // Qt Test runs this before each test function and also before each data row, so a row can't
    // see the answers or logs of the row before it. The platform's request log is not cleared
    // here; tests that count requests do that themselves or use their project's own paths.
    void init()
    {
        _pushed.clear();
        _opened.clear();
        _asks.clear();
        _answer.reset();
        _whileAsked = nullptr;
        _choice.reset();
        _shot = noShot;
        _ref.reset();
    }

    void grouping_data()
    {
        QTest::addColumn<QByteArray>("mockups");
        QTest::addColumn<QByteArray>("components");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<bool>("legacy");
        // Without components there is nothing to group by: "a" is visible although it names c1,
        // and no component is current.
        QTest::newRow("no components") << QByteArray("[{'id':'a','component_id':'c1'},{'id':'b'}]") << QByteArray("[]") << "" << "a,b" << false;
        // With a single component the version without a component_id joins it, so there is no
        // separate group for loose ones (legacy is false). "c" names c2, which is not listed, and
        // stays hidden.
        QTest::newRow("one component takes the loose ones") << QByteArray("[{'id':'a','component_id':'c1'},{'id':'b'},{'id':'c','component_id':'c2'}]")
                                                             << QByteArray("[{'component':{'id':'c1'}}]") << "c1" << "a,b" << false;
        // c1 is approved, so the choice falls on c2, the first component still without approval.
        // With two components the loose "b" is not mixed into either; it makes hasLegacy() true
        // instead.
        QTest::newRow("two: the first without approval") << QByteArray("[{'id':'a','component_id':'c1'},{'id':'b'},{'id':'d','component_id':'c2'}]")
                                                         << QByteArray("[{'component':{'id':'c1'},'approved':{'version':1}},{'component':{'id':'c2'}}]")
                                                         << "c2" << "d" << true;
        // With nothing left to approve, the first component is taken. The second one has a number
        // for its id, which must not upset the reading. "d" names a component that is not listed,
        // yet it does not count as loose: legacy is false.
        QTest::newRow("all approved: the first") << QByteArray("[{'id':'a','component_id':'c1'},{'id':'d','component_id':'c2'}]")
                                                 << QByteArray("[{'component':{'id':'c1'},'approved':{'version':1}},{'component':{'id':7},'approved':{'version':2}}]")
                                                 << "c1" << "a" << false;
        // The entry with a null component comes first and is the one expected to be chosen, under
        // an empty id, which shows the loose "a". It still counts as an entry, so this is not the
        // one-component case and legacy is true.
        QTest::newRow("null component entry") << QByteArray("[{'id':'a'}]") << QByteArray("[{'component':null},{'component':{'id':'c2'},'approved':null}]")
                                              << "" << "a" << true;
    }

    void grouping()
    {
        QFETCH(QByteArray, mockups);
        QFETCH(QByteArray, components);
        QFETCH(QString, component);
        QFETCH(QString, visible);
        QFETCH(bool, legacy);
        const Project p = project(mockups.constData(), components.constData());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QCOMPARE(s->components().current(), component);
        QCOMPARE(idsOf(s->_visibleVersions()), visible);
        QCOMPARE(s->components().hasLegacy(), legacy);
        // start() selects the first visible version: from "a,b" the section 0 to 0 is "a".
        QCOMPARE(s->selectedId(), visible.section(QLatin1Char(','), 0, 0));
        // The record that was loaded must belong to the selection. textForm gives the id as text,
        // so it can be compared with the selected one.
        QCOMPARE(json::textForm((*s->detail())["id"]), s->selectedId());
    }

    // Walks one state through three reloads in a row: the selection still exists, it is gone, and
    // its whole component is gone. Each step builds on the replies and the selection left by the
    // one before.
    void reloadKeepsOrMovesTheSelection()
    {
        const Project p = project("[{'id':'a','component_id':'c1'},{'id':'b','component_id':'c1'}]",
                                  "[{'component':{'id':'c1'}},{'component':{'id':'c2'}}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(testenv::awaitVoid(s->_select(QStringLiteral("b"))));
        // The event makes the state read the list again. "b" is still served, so the reload must
        // not fall back to the first version.
        QVERIFY(testenv::awaitVoid(s->onProjectEvent(QStringLiteral("mockup.updated"), Json::object())));
        QCOMPARE(s->selectedId(), QStringLiteral("b"));

        // "b" went: the first visible one is selected.
        _platform.replyJson("GET", path(p, "/mockups"), 200, Json{{"items", stateJson("[{'id':'a','component_id':'c1'},{'id':'n','component_id':'c2'}]")}});
        // The list now holds "a" of c1 and "n" of c2. c1 is still the chosen component, so "a" is
        // the visible one to move to.
        QVERIFY(testenv::awaitVoid(s->onProjectEvent(QStringLiteral("mockup.shared"), Json::object())));
        QCOMPARE(s->selectedId(), QStringLiteral("a"));

        // The chosen component went from the list, and nothing is visible under the new one.
        _platform.replyJson("GET", path(p, "/dev-components/mockups"), 200, Json{{"items", stateJson("[{'component':{'id':'c3'}}]")}});
        // c3 becomes current as the one component left. "a" and "n" name other components and are
        // not loose, so they don't join it; the selection and the loaded record must both be
        // cleared rather than keep showing "a".
        QVERIFY(testenv::awaitVoid(s->_load()));
        QCOMPARE(s->components().current(), QStringLiteral("c3"));
        QCOMPARE(s->selectedId(), QString());
        QVERIFY(!s->detail());
    }

    // An empty current component has two meanings: nothing picked yet, or "none" picked by the
    // user. start() would settle on c1 here, so a reload that confused the two would jump back to
    // c1 and select "a".
    void noComponentIsKept()
    {
        const Project p = project("[{'id':'a','component_id':'c1'},{'id':'b'}]", "[{'component':{'id':'c1'}},{'component':{'id':'c2'}}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(testenv::awaitVoid(s->components().chooseNone()));
        // "a" belongs to c1, so under the choice of none just the loose "b" remains.
        QCOMPARE(idsOf(s->_visibleVersions()), QStringLiteral("b"));
        QVERIFY(testenv::awaitVoid(s->_load()));
        QCOMPARE(s->components().current(), QString());
        QCOMPARE(s->selectedId(), QStringLiteral("b"));
        const QList<MockupScreenComponents::Chip> chips = s->components().chips();
        QCOMPARE(chips.size(), 2);
        QVERIFY(!chips.at(0).selected && !chips.at(1).selected);
    }

    void showMockup_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("opened");
        // An id that is not in the list leaves the selection, the pane and the browser as start()
        // left them.
        QTest::newRow("unknown id") << "zz" << "a" << "info" << "" << "";
        // A version without a block document is opened in the browser, so the pane stays on "info"
        // and has no screen.
        QTest::newRow("html") << "h" << "h" << "info" << "" << "http://127.0.0.1:1/?key=hteam";
        // A block document is shown in the screen itself, at the first of its two screens, and no
        // address is opened.
        QTest::newRow("blocks") << "k" << "k" << "view" << "s1" << "";
    }

    void showMockup()
    {
        QFETCH(QString, id);
        QFETCH(QString, selected);
        QFETCH(QString, pane);
        QFETCH(QString, screen);
        QFETCH(QString, opened);
        // "h" and "k" belong to c2, while start() settles on c1 and "a". Showing either one has to
        // reach across to a version that is not visible at that moment.
        const Project p = project("[{'id':'a','component_id':'c1'},{'id':'h','component_id':'c2'},{'id':'k','component_id':'c2','format':'blocks',"
                                  "'document':{'screens':[{'id':'s1','title':'Вход','root':{'type':'page'}},{'id':'s2','root':{'type':'page'}}]}}]",
                                  "[{'component':{'id':'c1'}},{'component':{'id':'c2'}}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(testenv::awaitVoid(s->showMockup(id)));
        QCOMPARE(s->selectedId(), selected);
        QCOMPARE(s->pane().pane(), pane);
        QCOMPARE(s->pane().screenId(), screen);
        QCOMPARE(_opened.isEmpty() ? QString() : _opened.first().toString(), opened);
        // The pending id must be cleared at the end in the unknown case too, otherwise a later
        // load could still act on it.
        QCOMPARE(s->pendingId(), QString());
        if (!opened.isEmpty())
            QCOMPARE(s->viewerId(), id);
    }

    // Two selections overlap and the earlier one gets its reply last. The late record of "a" must
    // not replace the selection or the detail of "b".
    void aLaterSelectionWins()
    {
        const Project p = project("[{'id':'a'},{'id':'b'}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        auto slow = FakeReply::json(200, stateJson("{'id':'a','title':'старый'}"));
        // Registered after start(), whose own read of "a" would otherwise use up this one delayed
        // reply.
        _platform.replyOnce("GET", path(p, "/mockups/a"), slow.withDelay(300));
        bool firstDone = false;
        // The lambda captures nothing and takes what it needs as parameters. Captures live in the
        // closure object, which is gone at the end of this statement, while parameters are copied
        // into the coroutine. A QCoro task runs up to its first suspension when called, so "a" is
        // being selected before "b" is asked for.
        runDetached([](MockupScreenState *state, bool *done) -> QCoro::Task<void> {
            auto selecting = state->_select(QStringLiteral("a"));
            co_await std::move(selecting);
            *done = true;
        }(s, &firstDone), "the first selection");
        QVERIFY(testenv::awaitVoid(s->_select(QStringLiteral("b"))));
        // Waits for the outdated selection to run out. Without this the checks below could pass
        // simply because the slow reply had not come yet.
        QVERIFY(testenv::waitFor([&] { return firstDone; }, 5000));
        QCOMPARE(s->selectedId(), QStringLiteral("b"));
        QCOMPARE(json::textForm((*s->detail())["id"]), QStringLiteral("b"));
    }

    void aSelectionThatFailsShowsTheError()
    {
        const Project p = project("[{'id':'a'}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // Replaces the good reply after start(), so the same version that loaded once now fails.
        // The message is expected to reach the service's error text while the selection stays on
        // "a".
        _platform.replyJson("GET", path(p, "/mockups/a"), 500, Json{{"detail", "сломалось"}});
        QVERIFY(testenv::awaitVoid(s->_select(QStringLiteral("a"))));
        QCOMPARE(MockupService::of(p.id).error(), QStringLiteral("сломалось"));
        QCOMPARE(s->selectedId(), QStringLiteral("a"));
    }

    // Holds an action of the first project open, switches to the second, and then lets the action
    // finish. Its end must not leak into the new project: no success text, no reload of the old
    // list, no change of selection, and no busy flag left on.
    void anActionAcrossAProjectSwitch()
    {
        const Project first = project("[{'id':'a'}]");
        const Project second = project("[{'id':'z'}]");
        MockupScreenState *s = state(first);
        QVERIFY(testenv::awaitVoid(s->start()));
        QStringList snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        Gate gate;
        // The outer lambda returns a coroutine made from an inner one that captures nothing and
        // gets the gate as a pointer. The waiting coroutine thus does not depend on either
        // closure, just on `gate` itself.
        auto action = [&gate]() -> QCoro::Task<void> {
            return [](Gate *g) -> QCoro::Task<void> {
                while (!g->open) {
                    auto pausing = QCoro::sleepFor(std::chrono::milliseconds(5));
                    co_await std::move(pausing);
                }
            }(&gate);
        };
        // Empty means the action has not returned yet. That has to be told apart from false, which
        // is the expected result here.
        std::optional<bool> result;
        runDetached([](MockupScreenState *state, std::function<QCoro::Task<void>()> act, std::optional<bool> *out) -> QCoro::Task<void> {
            auto acting = state->_action(std::move(act), QStringLiteral("Готово"));
            *out = co_await std::move(acting);
        }(s, action, &result), "an action");
        // No waiting is needed: the detached coroutine has already run into the action, up to the
        // closed gate.
        QVERIFY(s->busy());
        s->setProject(second);
        QVERIFY(testenv::waitFor([&] { return s->selectedId() == QLatin1String("z"); }, 5000));
        // Counted after the switch has settled, so the comparison at the end shows list reads
        // caused by the finishing action alone.
        const int lists = _platform.requestCount("GET", path(first, "/mockups"));
        gate.open = true;
        QVERIFY(testenv::waitFor([&] { return result.has_value(); }, 5000));
        QCOMPARE(*result, false);
        QVERIFY(snacks.isEmpty());
        QVERIFY(!s->busy());
        QCOMPARE(_platform.requestCount("GET", path(first, "/mockups")), lists);
        QCOMPARE(s->selectedId(), QStringLiteral("z"));
    }

    // "a" and "b" share c1, "c" is in c2. While an approval of "a" is held open, another one in c1
    // is refused and one in c2 goes through, so the lock belongs to the component and not to the
    // version or the whole screen.
    void approvalsOfOneComponentDoNotOverlap()
    {
        const Project p = project("[{'id':'a','component_id':'c1'},{'id':'b','component_id':'c1'},{'id':'c','component_id':'c2'}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        const QList<Mockup> all = MockupService::of(p.id).mockups();
        Gate gate;
        auto waiting = [&gate]() -> QCoro::Task<void> {
            return [](Gate *g) -> QCoro::Task<void> {
                while (!g->open) {
                    auto pausing = QCoro::sleepFor(std::chrono::milliseconds(5));
                    co_await std::move(pausing);
                }
            }(&gate);
        };
        std::optional<bool> first;
        // The version is passed by value, so the coroutine holds its own copy while it waits.
        runDetached([](MockupScreenState *state, std::function<QCoro::Task<void>()> act, Mockup m, std::optional<bool> *out) -> QCoro::Task<void> {
            auto acting = state->_action(std::move(act), QStringLiteral("Утверждено"), m);
            *out = co_await std::move(acting);
        }(s, waiting, all.at(0), &first), "an approval");
        // The icon marks the very version being approved, while _prototypeBusy covers its
        // neighbours too: "b" is busy without an icon, and "c" is neither.
        QVERIFY(s->_approvalIcon(all.at(0)));
        QVERIFY(!s->_approvalIcon(all.at(1)));
        QVERIFY(s->_prototypeBusy(all.at(1)));
        QVERIFY(!s->_prototypeBusy(all.at(2)));
        // Refused at once with false rather than queued; if it waited for the first approval, this
        // await would hang on the closed gate.
        const std::optional<bool> second = testenv::await(s->_action(nothingToDo, QStringLiteral("x"), all.at(1)));
        QCOMPARE(second, std::optional<bool>(false));
        // Runs to its end while the first approval is still open.
        const std::optional<bool> other = testenv::await(s->_action(nothingToDo, QStringLiteral("Утверждено"), all.at(2)));
        QCOMPARE(other, std::optional<bool>(true));
        gate.open = true;
        QVERIFY(testenv::waitFor([&] { return first.has_value(); }, 5000));
        QCOMPARE(*first, true);
        // The lock of c1 has to go with the action that took it.
        QVERIFY(!s->_prototypeBusy(all.at(1)));
    }

    void projectEvents_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("pushed");
        QTest::addColumn<int>("lists");   // list reads the event makes
        QTest::addColumn<int>("records"); // reads of the selected record
        // One read of the list and one of the selected record, since the selection is loaded anew
        // after the list.
        QTest::newRow("updated") << "mockup.updated" << QByteArray("{}") << QByteArray() << 1 << 1;
        // A note changes just the record, so the list is not read.
        QTest::newRow("pin") << "mockup.pin" << QByteArray("{}") << QByteArray() << 0 << 1;
        // Without a mode in the payload "follow" is filled in.
        QTest::newRow("present") << "mockup.present" << QByteArray("{'screen':'s2'}") << QByteArray(R"({"type":"present","screen":"s2","mode":"follow"})") << 0 << 0;
        // The screen arrives as the number 3 and goes on as the text "3"; a given mode is kept.
        QTest::newRow("present with a mode") << "mockup.present" << QByteArray("{'screen':3,'mode':'free'}") << QByteArray(R"({"type":"present","screen":"3","mode":"free"})") << 0 << 0;
        // Coordinates are passed on as floating point, so a whole 2 is written as 2.0.
        QTest::newRow("pointer") << "mockup.pointer" << QByteArray("{'x':0.5,'y':2}") << QByteArray(R"({"type":"pointer","x":0.5,"y":2.0})") << 0 << 0;
        QTest::newRow("pointer without coordinates") << "mockup.pointer" << QByteArray("{}") << QByteArray(R"({"type":"pointer","x":0.0,"y":0.0})") << 0 << 0;
        QTest::newRow("another") << "mockup.other" << QByteArray("{}") << QByteArray() << 0 << 0;
    }

    void projectEvents()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, pushed);
        QFETCH(int, lists);
        QFETCH(int, records);
        const Project p = project("[{'id':'a'}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // Drops the reads made by start(), so the counts below belong to the event alone.
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(s->onProjectEvent(type, stateJson(payload.constData()))));
        QCOMPARE(_platform.requestCount("GET", path(p, "/mockups")), lists);
        QCOMPARE(_platform.requestCount("GET", path(p, "/mockups/a")), records);
        QCOMPARE(_pushed.size(), pushed.isEmpty() ? 0 : 1);
        // Compared as text, so the order of the keys and the number format are part of the check.
        if (!pushed.isEmpty())
            QCOMPARE(json::dump(_pushed.first()), pushed);
    }

    // Each row describes a click on block b1: the notes already there, who clicks, what the dialog
    // must show, and the one write that may follow. The last note on the block that isn't rejected
    // decides whether this is a new note or a change.
    void notes_data()
    {
        QTest::addColumn<QByteArray>("pins");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("screen");      // the pane's screen when the note is placed
        QTest::addColumn<QString>("answer");      // "\\0delete" for the delete answer
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QByteArray>("method");   // the request sent; empty for none
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("snack");
        // Both notes sit on b1. The second was written by u2, while the state's user is u1, which
        // is what separates the team row from the guest row below.
        const QByteArray two = "[{'id':'p1','target':'b1','text':'первая','status':'new'},{'id':'p2','target':'b1','text':'вторая','author':'Ира','author_id':'u2'}]";
        // The pane has no screen yet, so the note falls back to the document's first screen, s1.
        QTest::newRow("a new note on the first screen") << QByteArray("[]") << "" << "" << "крупнее" << "Замечание к элементу" << "" << true
                                                        << QByteArray("POST") << "/pins" << QByteArray(R"({"kind":"element","screen":"s1","target":"b1","x":0.0,"y":0.0,"text":"крупнее"})")
                                                        << "Замечание отправлено команде";
        // The last note, p2, is edited, and the request carries just the new text. An empty role
        // may change it although u2 wrote it.
        QTest::newRow("two notes: the last is edited") << two << "" << "s2" << "третья" << "Замечание" << "вторая" << true
                                                       << QByteArray("PATCH") << "/pins/p2" << QByteArray(R"({"text":"третья"})") << "Замечание обновлено";
        // The rejected note is passed over, so the dialog starts empty and a new note is posted.
        // This time the screen comes from the pane: s2, not s1.
        QTest::newRow("a rejected note counts as none") << QByteArray("[{'id':'p1','target':'b1','text':'нет','status':'rejected'}]") << "" << "s2" << "снова"
                                                        << "Замечание к элементу" << "" << true << QByteArray("POST") << "/pins"
                                                        << QByteArray(R"({"kind":"element","screen":"s2","target":"b1","x":0.0,"y":0.0,"text":"снова"})")
                                                        << "Замечание отправлено команде";
        // The answer equals the present text, so there is no request and no message.
        QTest::newRow("unchanged") << two << "" << "" << "вторая" << "Замечание" << "вторая" << true << QByteArray() << "" << QByteArray() << "";
        QTest::newRow("deleted") << two << "" << "" << "\\0delete" << "Замечание" << "вторая" << true << QByteArray("DELETE") << "/pins/p2" << QByteArray()
                                 << "Замечание удалено";
        // The guest gets the dialog read-only. The scripted answer differs from the note's text,
        // yet it must not be sent.
        QTest::newRow("a customer on another's note") << two << "guest" << "" << "моё" << "Замечание" << "вторая" << false << QByteArray() << ""
                                                      << QByteArray() << "";
        // The author is u1, the user of the state, so a guest may change this one and delete it.
        QTest::newRow("a customer's own note") << QByteArray("[{'id':'p3','target':'b1','text':'моё','author_id':'u1'}]") << "guest" << "" << "\\0delete"
                                               << "Замечание" << "моё" << true << QByteArray("DELETE") << "/pins/p3" << QByteArray() << "Замечание удалено";
    }

    // A note belongs to the version it was started on. The selection moves from "k" to "m" while
    // the dialog is open, and the text must still go to "k".
    void aNoteKeepsItsVersion()
    {
        const Project p = project("[{'id':'k','version':2,'format':'blocks','document':{'screens':[{'id':'s1','root':{'id':'pg','type':'page','children':"
                                  "[{'id':'b1','type':'button'}]}}]}},{'id':'m','version':1,'format':'blocks','document':{'screens':[]}}]");
        _platform.replyJson("POST", path(p, "/mockups/k/pins"), 200, Json::object());
        // "m" gets a working reply too, so a note sent to the wrong version would show up as a
        // request there and not be hidden behind a failure.
        _platform.replyJson("POST", path(p, "/mockups/m/pins"), 200, Json::object());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QCOMPARE(s->selectedId(), QStringLiteral("k"));
        // A reload selects another version while the note is being typed.
        _whileAsked = [s] { return s->_select(QStringLiteral("m")); };
        _answer = QStringLiteral("крупнее");
        QStringList snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &shown) { snacks << shown; });
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(s->pins().pinAt(QStringLiteral("b1"))));
        QCOMPARE(_platform.requestCount("POST", path(p, "/mockups/m/pins")), 0);
        QCOMPARE(_platform.requests("POST", path(p, "/mockups/k/pins")).size(), 1);
        QVERIFY(QString::fromUtf8(_platform.requests("POST", path(p, "/mockups/k/pins")).first().body).contains(QStringLiteral("крупнее")));
        QCOMPARE(snacks, QStringList{QStringLiteral("Замечание отправлено команде")});
        // Finishing the note must not pull the selection back to "k".
        QCOMPARE(s->selectedId(), QStringLiteral("m"));
    }

    void notes()
    {
        QFETCH(QByteArray, pins);
        QFETCH(QString, role);
        QFETCH(QString, screen);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, writable);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(QByteArray, body);
        QFETCH(QString, snack);
        // Block b1 is on s1; s2 is an empty page, used to show that a new note takes its screen
        // from the pane.
        const QByteArray mockups = "[{'id':'k','format':'blocks','document':{'screens':[{'id':'s1','root':{'id':'pg','type':'page','children':"
                                   "[{'id':'b1','type':'button'}]}},{'id':'s2','root':{'type':'page'}}]},'pins':" + pins + "}]";
        const Project p = project(mockups.constData(), "[]", role);
        _platform.replyJson("POST", path(p, "/mockups/k/pins"), 200, Json::object());
        _platform.replyJson("PATCH", path(p, "/mockups/k/pins/p2"), 200, Json::object());
        _platform.replyJson("DELETE", path(p, "/mockups/k/pins/p2"), 200, Json::object());
        _platform.replyJson("DELETE", path(p, "/mockups/k/pins/p3"), 200, Json::object());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // The version has to be opened before openPin() puts the pane on the wanted screen. Rows
        // with an empty screen skip both steps and leave the pane as start() left it.
        if (!screen.isEmpty())
            QVERIFY(testenv::awaitVoid(s->_open(s->selectedMockup().value())));
        if (!screen.isEmpty())
            s->pane().openPin(Pin{QString(), QStringLiteral("element"), screen, QStringLiteral("b1")});
        // Switched on beforehand, so the last check can tell whether pinAt() turned it off.
        s->pane().setPinMode(true);
        QStringList snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &shown) { snacks << shown; });
        // The table holds a readable marker, since the real delete answer is a constant of
        // MockupScreenPins; it is swapped in here.
        _answer = answer == QLatin1String("\\0delete") ? MockupScreenPins::deleteAnswer : answer;
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(s->pins().pinAt(QStringLiteral("b1"))));
        QCOMPARE(_asks.size(), 1);
        QCOMPARE(_asks.first().title, title);
        QCOMPARE(_asks.first().text, text);
        QCOMPARE(_asks.first().writable, writable);
        // Just the start of the line is compared: the block's type and the word for the screen, as
        // the screen itself differs between rows.
        QVERIFY(_asks.first().line.startsWith(QStringLiteral("button · экран ")));
        // Reads are left out, because a reload after the write is allowed and would spoil the
        // count.
        QList<FakeRequest> writes;
        for (const FakeRequest &request : _platform.requests())
            if (request.method != "GET")
                writes << request;
        QCOMPARE(writes.size(), method.isEmpty() ? 0 : 1);
        if (!method.isEmpty()) {
            QCOMPARE(writes.first().method, method);
            QCOMPARE(writes.first().path, path(p, "/mockups/k") + route);
            // The delete rows leave the body empty in the table, which means it is not compared.
            if (!body.isEmpty())
                QCOMPARE(writes.first().body, body);
        }
        QCOMPARE(snacks.join(QLatin1Char('|')), snack);
        // Placing or changing a note ends pin mode. After a deletion, an unchanged text or a
        // read-only dialog it stays on.
        QCOMPARE(s->pane().pinMode(), method != "POST" && method != "PATCH");
    }

    void pinTiles()
    {
        const Project p = project("[{'id':'k','format':'blocks','pins':[]},{'id':'h'}]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        const QList<Mockup> all = MockupService::of(p.id).mockups();
        Pin pin{QStringLiteral("x"), QStringLiteral("element"), QStringLiteral("s3"), QStringLiteral("b9")};
        // A note can be opened from its tile when the version is a block document and the note
        // names a block. "h" fails the first condition and note "y" the second.
        QVERIFY(s->pins().pinOpens(all.at(0), pin));
        QVERIFY(!s->pins().pinOpens(all.at(1), pin));
        QVERIFY(!s->pins().pinOpens(all.at(0), Pin{QStringLiteral("y"), QStringLiteral("element"), QStringLiteral("s3")}));
        // Opening a note does several things at once: it switches to the view, goes to the note's
        // screen, highlights its block and turns the comments on.
        s->pane().openPin(pin);
        QCOMPARE(s->pane().pane(), QStringLiteral("view"));
        QCOMPARE(s->pane().screenId(), QStringLiteral("s3"));
        QCOMPARE(s->pane().highlight(), QStringLiteral("b9"));
        QVERIFY(s->pane().showComments());

        _platform.replyJson("POST", path(p, "/mockups/k/pins/x/moderate"), 200, Json::object());
        QStringList snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &shown) { snacks << shown; });
        QVERIFY(testenv::awaitVoid(s->pins().moderate(all.at(0), QStringLiteral("x"), true)));
        // A true flag is sent as the status "accepted".
        QCOMPARE(_platform.lastRequest("POST", path(p, "/mockups/k/pins/x/moderate")).body, QByteArray(R"({"status":"accepted"})"));
        QCOMPARE(snacks, QStringList{QStringLiteral("Замечание уйдёт агенту следующим кругом")});
        // No reply was set up for the note "gone". The user must still get a message, the second
        // one, and the state must not stay busy.
        QVERIFY(testenv::awaitVoid(s->pins().moderate(all.at(0), QStringLiteral("gone"), false)));
        QCOMPARE(snacks.size(), 2);
        QVERIFY(!s->busy());
    }

    void firstScreenCaption_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("caption");
        QTest::newRow("one screen") << QByteArray("{'screens':[{'id':'s1','title':'Вход','root':{'type':'page'}}]}") << "Первый экран — «Вход»";
        // The count is added from two screens on; with a single screen the caption is the title
        // alone.
        QTest::newRow("two screens") << QByteArray("{'screens':[{'id':'s1','title':'Вход','root':{'type':'page'}},{'id':'s2','root':{'type':'page'}}]}")
                                     << "Первый экран — «Вход» · экранов: 2";
    }

    void firstScreenCaption()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, caption);
        QCOMPARE(MockupScreenPins::firstScreenCaption(MockupDoc::fromJson(stateJson(document.constData()))), caption);
    }

    void manualStart_data()
    {
        QTest::addColumn<QByteArray>("component");
        QTest::addColumn<int>("choice"); // -2: dismissed
        QTest::addColumn<QString>("platform");
        // Platform names are compared without regard to case, and iOS is taken when it is the sole
        // one. The rows below show Android winning when both or neither are given.
        QTest::newRow("iOS only, in capitals") << QByteArray("{'id':'c1','kind':'mobile','platforms':['IOS']}") << -1 << "ios";
        QTest::newRow("both") << QByteArray("{'id':'c1','kind':'mobile','platforms':['ios','Android']}") << -1 << "android";
        QTest::newRow("neither") << QByteArray("{'id':'c1','kind':'mobile'}") << -1 << "android";
        QTest::newRow("web") << QByteArray("{'id':'c1','kind':'web'}") << -1 << "web";
        // -2 is a marker of this table and is not passed on: _choice stays empty, as after a
        // closed dialog, and nothing is created.
        QTest::newRow("dismissed") << QByteArray("{'id':'c1'}") << -2 << "";
    }

    void manualStart()
    {
        QFETCH(QByteArray, component);
        QFETCH(int, choice);
        QFETCH(QString, platform);
        const QByteArray components = "[{'component':" + component + "}]";
        const Project p = project("[]", components.constData());
        _platform.replyJson("POST", path(p, "/mockups/blocks"), 200, Json{{"id", "new1"}});
        // The created version is selected right after the POST, so its record needs a reply as
        // well.
        _platform.replyJson("GET", path(p, "/mockups/new1"), 200, Json{{"id", "new1"}, {"format", "blocks"}});
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // -1 is a real choice, the one that starts from an empty page, so the comparison has to
        // let it through.
        if (choice >= -1)
            _choice = choice;
        QVERIFY(testenv::awaitVoid(s->components().createManual()));
        const QList<FakeRequest> made = _platform.requests("POST", path(p, "/mockups/blocks"));
        QCOMPARE(made.size(), platform.isEmpty() ? 0 : 1);
        if (platform.isEmpty())
            return;
        const Json screen = made.first().json()["document"]["screens"][0];
        // Compared as text, which pins the whole starting screen: its id, title and platform and a
        // page without props.
        QCOMPARE(json::dump(screen), "{\"id\":\"screen-1\",\"title\":\"Экран\",\"platform\":\"" + platform.toUtf8() +
                                         "\",\"root\":{\"type\":\"page\",\"props\":{}}}");
        QCOMPARE(s->pane().pane(), QStringLiteral("edit"));
        QCOMPARE(s->pane().screenId(), QStringLiteral("screen-1"));
        // The served list is still empty, so the selection has to come from the id in the POST
        // reply.
        QCOMPARE(s->selectedId(), QStringLiteral("new1"));
    }

    void chips_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        // Approval outranks the status of the latest version: that one is "shared", yet the chip
        // shows the approved version 4.
        QTest::newRow("approved") << QByteArray("{'component':{'id':'c1','name':'Сайт'},'approved':{'version':4},'latest':{'status':'shared'}}")
                                  << "✓ Сайт" << "Утверждён, версия 4";
        QTest::newRow("shared") << QByteArray("{'component':{'id':'c1','name':'Сайт'},'latest':{'status':'shared'}}") << "● Сайт"
                                << "У заказчика: ждёт утверждения";
        // An empty `latest` means there is no prototype yet, which is told apart from a draft by
        // the missing status.
        QTest::newRow("none") << QByteArray("{'component':{'id':'c1','name':'Сайт'},'latest':{}}") << "○ Сайт" << "Прототипа ещё нет";
        QTest::newRow("draft") << QByteArray("{'component':{'id':'c1','name':'Сайт'},'latest':{'status':'draft'}}") << "◐ Сайт"
                               << "Черновик — покажите заказчику";
    }

    void chips()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        const QByteArray components = "[" + entry + "]";
        const Project p = project("[]", components.constData());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        const QList<MockupScreenComponents::Chip> chips = s->components().chips();
        QCOMPARE(chips.size(), 1);
        QCOMPARE(chips.first().label, label);
        QCOMPARE(chips.first().tooltip, tooltip);
        // The single component is chosen by start(), so its chip is selected without a click.
        QVERIFY(chips.first().selected);
        QVERIFY(!chips.first().building);
    }

    // The screenshot becomes "ref-<ms>.png" in the prototypes folder, stays there, and goes up with the
    // two fields trimmed.
    void aScreenshotBecomesAReference()
    {
        const Project p = project("[]");
        _platform.replyJson("POST", path(p, "/mockup-refs"), 200, Json{{"id", "r1"}});
        QString shotFolder;
        // Notes the folder the program picked, so the kept file can be looked up later. This has
        // to be set before state(), which copies the hook.
        _shot = [&shotFolder](QString folder) {
            shotFolder = folder;
            return savedShot(folder);
        };
        // The program's own services take the shot from the screen.
        QVERIFY(MockupScreenState::Services::global().capture);
        _ref = MockupScreenComponents::RefDraft{QStringLiteral("  Главная  "), QStringLiteral(" как у заказчика ")};
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(testenv::awaitVoid(s->components().addRef()));
        // Keeps the event loop turning until the upload is seen, so the check does not depend on
        // it being sent before addRef() returns.
        QTRY_COMPARE(_platform.requests("POST", path(p, "/mockup-refs")).size(), 1);
        const QByteArray body = _platform.lastRequest("POST", path(p, "/mockup-refs")).body;
        // In a multipart body a blank line comes before the value and a line break after it.
        // Matching both ends proves that the spaces around the text were cut off.
        QVERIFY(body.contains("\r\n\r\nГлавная\r\n"));
        QVERIFY(body.contains("\r\n\r\nкак у заказчика\r\n"));
        const QRegularExpressionMatch file = QRegularExpression(QStringLiteral("filename=\"(ref-\\d+\\.png)\"")).match(QString::fromUtf8(body));
        QVERIFY2(file.hasMatch(), body.left(400).constData());
        // The name is taken from the upload, as its digits differ from run to run. The same name
        // must exist in the folder, so the file was renamed from "shot-1.png" and not removed
        // after sending.
        const QString kept = QDir(shotFolder).filePath(file.captured(1));
        // The file is looked at off the UI thread, with the path captured by value.
        QVERIFY(testenv::offUi([kept] { return files::kindOf(kept) == files::Kind::File; }));
        QVERIFY(!s->busy());
    }

    void aScreenshotThatFailsDoesNothing()
    {
        const Project p = project("[]");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // init() has put noShot back, so the capture yields no path. addRef() must then end
        // without an upload and without leaving the state busy.
        QVERIFY(testenv::awaitVoid(s->components().addRef()));
        QCOMPARE(_platform.requests("POST", path(p, "/mockup-refs")).size(), 0);
        QVERIFY(!s->busy());
    }
};

// The class is declared in a .cpp, so the moc output has to be included after it for its slots and
// meta-object to be built.
TRELK_TEST_MAIN(TestMockupScreenState)
#include "test_mockup_screen_state.moc"

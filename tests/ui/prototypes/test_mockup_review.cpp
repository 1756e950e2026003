/*
 * Drives the actions on a prototype's versions, such as approving, sharing and deleting, through a
 * real MockupScreenState whose dialogs and some services are replaced by callbacks. project()
 * gives a fresh project id and registers its lists with the fake platform, state() builds the
 * screen state on it, and start() must finish before version() can find anything. A test sets the
 * wanted answers in the members, runs a coroutine to the end and checks the questions asked, the
 * requests sent and what was handed on for a design. The last tests put the same state under the
 * versions panel and the pane bar.
 */
#include "services/prototypes/mockup_service.h"
#include "ui/prototypes/mockup_build_card.h"
#include "ui/prototypes/mockup_pane_bar.h"
#include "ui/prototypes/mockup_review.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui/prototypes/mockup_versions_panel.h"

#include "fake_platform.h"
#include "mockup_fixture.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using testenv::jsonLine;
using Probe = MockupScreenBuilds::EngineProbe;

Json reviewJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// A dialog's answer as a task that finishes at once, so no window opens. The value is copied into
// the coroutine's frame, and the task does not depend on the callback that made it.
QCoro::Task<bool> reviewAnswer(bool yes) { co_return yes; }
QCoro::Task<std::optional<QString>> reviewChoice(std::optional<QString> choice) { co_return choice; }

// Three versions of c1 (newest first) and an approved one of c2.
const char *const reviewed =
    "[{'id':'d2','version':3,'title':'Витрина','status':'draft','format':'blocks','component_id':'c1','screens':2,'open_pins':0,"
    "'document':{'screens':[{'id':'s1','title':'Каталог','root':{'type':'page'}},{'id':'s2','title':'Корзина','root':{'type':'page'}}]},"
    "'pins':[{'id':'p1','status':'accepted','text':'Крупнее'}]},"
    "{'id':'d1','version':2,'status':'shared','format':'blocks','component_id':'c1','screens':1,'open_pins':2,"
    "'pins':[{'id':'p2','status':'new','text':'А'},{'id':'p3','status':'new','text':'Б'}]},"
    "{'id':'a1','version':1,'title':'Первая','status':'approved','format':'blocks','component_id':'c1','screens':1,'open_pins':0},"
    "{'id':'z1','version':4,'status':'approved','format':'blocks','component_id':'c2','screens':1}]";

// c3 has no latest entry at all and c4 has a null one; both must count as not built, which gives
// the 2 in the build-all button.
const char *const reviewedComponents =
    "[{'component':{'id':'c1','name':'Витрина'},'latest':{'id':'d2','status':'draft'},'approved':{'id':'a1','version':1}},"
    "{'component':{'id':'c2','name':'Кабинет'},'latest':{'id':'z1'},'approved':{'id':'z1','version':4}},"
    "{'component':{'id':'c3','name':'Админка'}},{'component':{'id':'c4','name':'Склад'},'latest':null}]";

} // namespace

class TestMockupReview : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Numbers the projects r1, r2 and so on. init() does not clear the platform's replies or
    // requests, so the new id in the path is what keeps one test's requests out of another's
    // counts.
    int _count = 0;
    // The confirmations the state asked for, in order, kept whole so that tests can compare names
    // and texts.
    QList<MockupScreenState::Confirm> _asked;
    bool _yes = true;
    // Unset means that the rebuild question was dismissed; otherwise this is the chosen option,
    // "all" or "accepted".
    std::optional<QString> _choice;
    int _choices = 0;
    QList<QPair<QString, QString>> _handed;
    // Unset means that no designs are under way; a set text ends up in the banner.
    std::optional<QString> _designStage;
    // Runs after the question is recorded and before it is answered, the moment when something can
    // change behind an open dialog.
    std::function<void()> _duringDialog;

    // Registers both lists for the new project. A test that needs another list calls this first
    // and then replaces the reply, because the later reply for a route has to win.
    Project project(const QString &role = QString())
    {
        Project project;
        project.id = QStringLiteral("r%1").arg(++_count);
        project.name = QStringLiteral("Магазин");
        project.wgRole = role;
        mockuptest::serveMockups(_platform, project.id, reviewJson(reviewed), reviewJson(reviewedComponents));
        return project;
    }
    // The state gets canned answers in place of the dialogs, the engine probe and the design
    // stage. The callbacks read the members when they run, so a test can set _yes or _choice after
    // this call. The test object is passed as the parent, and no test deletes the state itself.
    MockupScreenState *state(const Project &project)
    {
        MockupScreenState::Services services = MockupScreenState::Services::global();
        services.catalog = nullptr;
        services.probe = [] { return Probe{true, false, true, QString(), QString()}; };
        services.designStage = [this](QString, QString) { return _designStage; };
        MockupScreenState::Ui ui;
        ui.confirm = [this](MockupScreenState::Confirm ask) {
            _asked << ask;
            if (_duringDialog)
                _duringDialog();
            return reviewAnswer(_yes);
        };
        ui.rebuildChoice = [this](int) {
            ++_choices;
            return reviewChoice(_choice);
        };
        auto *made = new MockupScreenState(project, QStringLiteral("u1"), ui, services, this);
        made->review().setOnMakeDesign([this](QString component, QString mockup) { _handed << qMakePair(component, mockup); });
        return made;
    }
    // Returns a copy out of the loaded list, so it stays usable after the state moves to another
    // project. An id that is not in the list gives an empty Mockup and no failure here, so the ids
    // in the tests must match the fixture.
    static Mockup version(MockupScreenState *s, const QString &id)
    {
        for (const Mockup &mockup : s->_service().mockups())
            if (mockup.id == id)
                return mockup;
        return {};
    }
    QString path(const Project &p, const QString &rest) const { return QStringLiteral("/api/projects/") + p.id + rest; }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
    }
    void init()
    {
        // Back to the defaults: confirmations are accepted, the rebuild question is dismissed and
        // no designs are under way. A leftover _duringDialog would act on the state of a finished
        // test.
        _asked.clear();
        _yes = true;
        _choice.reset();
        _choices = 0;
        _handed.clear();
        _designStage.reset();
        _duringDialog = nullptr;
    }

    // The banner: only for the component's newest draft or its approved version.
    void theNextStep_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("toDesigns");
        QTest::newRow("the newest draft") << "d2" << ""
                                          << "Прототип готов. Дальше — утвердить его и сделать по нему макет: дизайн тех же экранов в цветах и шрифтах брифа."
                                          << false;
        // d1 is neither the newest draft nor approved, so there is no step. Its toDesigns value is
        // a filler, since the test compares that column only when a step exists.
        QTest::newRow("an older version") << "d1" << "" << "" << false;
        QTest::newRow("approved") << "a1" << "" << "Прототип утверждён — сделайте по нему макет: дизайн тех же экранов в цветах и шрифтах брифа." << false;
        // With a stage set, the step of the approved version changes from making a design to
        // opening the designs in progress.
        QTest::newRow("designs under way") << "a1" << "вариант A" << "Макеты по прототипу верстаются: вариант A" << true;
    }
    void theNextStep()
    {
        QFETCH(QString, id);
        QFETCH(QString, stage);
        QFETCH(QString, text);
        // An optional that holds an empty string is a value and not the absence of one, so an
        // empty stage must leave it unset.
        if (!stage.isEmpty())
            _designStage = stage;
        MockupScreenState *s = state(project());
        QVERIFY(testenv::awaitVoid(s->start()));
        const std::optional<MockupScreenReview::NextStep> step = s->review().nextStep(version(s, id));
        QCOMPARE(step ? step->text : QString(), text);
        if (step)
            QTEST(step->toDesigns, "toDesigns");
        if (QByteArray(QTest::currentDataTag()) == "designs under way") {
            // The banner receives just the state, so the version it speaks of has to be the
            // selected one.
            QVERIFY(testenv::awaitVoid(s->_select(id)));
            prototypes::MockupNextStepBanner banner(s);
            banner.resize(700, 60);
            banner.show();
            // "К макетам" stays usable while the tab is busy.
            auto *to = banner.findChild<QPushButton *>(QStringLiteral("prototype.to-designs"));
            QVERIFY(to->isVisibleTo(&banner) && to->isEnabled());
            to->click();
            QCOMPARE(_handed, (QList<QPair<QString, QString>>{qMakePair(QStringLiteral("c1"), QStringLiteral("a1"))}));
        }
    }

    void approving_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("sent");
        QTest::newRow("confirmed") << true << 1;
        QTest::newRow("declined") << false << 0;
    }
    void approving()
    {
        QFETCH(bool, yes);
        const Project p = project();
        // The route answers in the declined case as well, so zero requests there means that the
        // state sent none.
        _platform.replyJson("POST", path(p, "/mockups/d2/approve"), 200, Json::object());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        // Counted after start(), whose own load must not pass for the reload. Only a confirmed
        // approval may fetch the list again.
        const int loads = _platform.requestCount("GET", path(p, "/mockups"));
        _yes = yes;
        QVERIFY(testenv::awaitVoid(s->review().approve(version(s, "d2"))));
        QCOMPARE(_asked.size(), 1);
        QCOMPARE(_asked.first().name, QStringLiteral("prototype-approve"));
        QCOMPARE(_asked.first().title, QStringLiteral("Зафиксировать прототип?"));
        QCOMPARE(_asked.first().yes, QStringLiteral("Зафиксировать"));
        QTEST(_platform.requestCount("POST", path(p, "/mockups/d2/approve")), "sent");
        QCOMPARE(_platform.requestCount("GET", path(p, "/mockups")) > loads, yes);
        QCOMPARE(snacks, yes ? QList<QString>{"Прототип утверждён и закреплён документом проекта"} : QList<QString>{});
        QVERIFY(!s->_prototypeBusy(version(s, "d2")));
    }

    // Make-design: an approved version goes straight on; a draft is approved first, and not handed on when that fails.
    void makingADesign_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("handed");
        QTest::newRow("approved") << "a1" << 200 << 0 << true;
        QTest::newRow("a draft, approved first") << "d2" << 200 << 1 << true;
        // The user agrees, yet the 409 stops the chain before the handover: one question, nothing
        // in _handed and the server's message as the snack.
        QTest::newRow("a draft whose approval fails") << "d2" << 409 << 1 << false;
    }
    void makingADesign()
    {
        QFETCH(QString, id);
        QFETCH(int, status);
        const Project p = project();
        _platform.reply("POST", path(p, "/mockups/" + id + "/approve"), status, status == 200 ? "{}" : R"({"message":"Уже утверждается"})");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        QVERIFY(testenv::awaitVoid(s->review().makeDesign(version(s, id))));
        QTEST(int(_asked.size()), "asked");
        QFETCH(bool, handed);
        const QList<QPair<QString, QString>> expected = handed ? QList<QPair<QString, QString>>{qMakePair(QStringLiteral("c1"), id)}
                                                               : QList<QPair<QString, QString>>();
        QCOMPARE(_handed, expected);
        if (status != 200)
            QCOMPARE(snacks.last(), QStringLiteral("Уже утверждается"));
        if (!_asked.isEmpty())
            QCOMPARE(_asked.first().name, QStringLiteral("prototype-approve-design"));
    }

    // Reopen: the editor opens on the new copy; without an id never on the approved version.
    void reopening_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("listAfter");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("snack");
        QTest::newRow("the new id") << QByteArray(R"({"id":"d2","version":3})") << QByteArray() << "d2" << "edit" << "Версия 3 — копия утверждённой, можно править";
        // The number in the snack comes from the reply, 5, while the version opened is d2, the
        // newest draft in the list, whose own number is 3.
        QTest::newRow("no id: the newest draft") << QByteArray(R"({"version":5})") << QByteArray() << "d2" << "edit" << "Версия 5 — копия утверждённой, можно править";
        // With neither an id nor a draft in the reloaded list, the selection stays on a1, the pane
        // is info and the snack asks for a refresh.
        QTest::newRow("no id, no draft") << QByteArray(R"({})") << QByteArray("[{'id':'a1','version':1,'status':'approved','format':'blocks','component_id':'c1'}]")
                                         << "a1" << "info" << "Новая версия не получена — обновите список";
    }
    void reopening()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, listAfter);
        const Project p = project();
        _platform.reply("POST", path(p, "/mockups/a1/reopen"), 200, reply);
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // Choosing c1 selects its newest version, d2. Moving to a1 by hand makes a later selection
        // of d2 the work of reopen().
        QVERIFY(testenv::awaitVoid(s->components().select(QStringLiteral("c1"))));
        QVERIFY(testenv::awaitVoid(s->_select(QStringLiteral("a1"))));
        // Replaced after start() has loaded the usual list, so the shorter list is first seen by
        // the reload that reopen() makes.
        if (!listAfter.isEmpty())
            _platform.replyJson("GET", path(p, "/mockups"), 200, Json{{"items", reviewJson(listAfter.constData())}});
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        QVERIFY(testenv::awaitVoid(s->review().reopen(version(s, "a1"))));
        QCOMPARE(_asked.first().name, QStringLiteral("prototype-reopen"));
        QCOMPARE(_asked.first().width, 460);
        QTEST(s->selectedId(), "selected");
        QTEST(s->pane().pane(), "pane");
        QTEST(snacks.last(), "snack");
        QVERIFY(!s->busy());
        // The editor starts on the first screen of the copy, which is s1 in d2.
        if (s->pane().pane() == QLatin1String("edit"))
            QCOMPARE(s->pane().screenId(), QStringLiteral("s1"));
    }

    // Rebuild by notes: the question only with open notes; "all" accepts them first.
    void rebuildingByNotes_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<bool>("built");
        // d1 has two new notes in the fixture, but the question depends on the open count passed
        // in: 0 skips it.
        QTest::newRow("only accepted notes: at once") << 0 << "" << 0 << 0 << true;
        QTest::newRow("take all") << 2 << "all" << 1 << 1 << true;
        QTest::newRow("only the accepted ones") << 2 << "accepted" << 1 << 0 << true;
        // A dismissed question stops everything: no notes are accepted and no build begins.
        QTest::newRow("dismissed") << 2 << "" << 1 << 0 << false;
    }
    void rebuildingByNotes()
    {
        QFETCH(int, open);
        QFETCH(QString, choice);
        const Project p = project();
        _platform.replyJson("POST", path(p, "/mockups/d1/pins/accept-new"), 200, Json{{"accepted", 2}});
        // The build's task fails at once: enough to see that a rebuild from this version started.
        _platform.reply("GET", path(p, "/mockups/task"), 500, R"({"message":"нет"})");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // An empty choice leaves the answer unset, which the state has to take as a dismissed
        // dialog.
        if (!choice.isEmpty())
            _choice = choice;
        QVERIFY(testenv::awaitVoid(s->review().rebuildByNotes(version(s, "d1"), open)));
        QTEST(_choices, "asked");
        QTEST(_platform.requestCount("POST", path(p, "/mockups/d1/pins/accept-new")), "accepted");
        QFETCH(bool, built);
        // A request for the build's task is the sign of a rebuild, and d1 in its query shows which
        // version it starts from.
        const QList<FakeRequest> tasks = _platform.requests("GET", path(p, "/mockups/task"));
        QCOMPARE(!tasks.isEmpty(), built);
        if (built)
            QVERIFY2(tasks.last().rawQuery.contains("d1"), tasks.last().rawQuery.constData());
        // A rebuild never asks about materials.
        QVERIFY(_asked.isEmpty());
    }

    void sharing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("pinsLine");
        // d2 has a note, but an accepted one; its open_pins is 0, so no line about open notes
        // appears.
        QTest::newRow("a draft without open notes") << "d2" << "Показать прототип заказчику?" << false;
        // The title follows the status: d1 is already shared, so the dialog speaks of showing it
        // again, and its open_pins of 2 gives the extra line.
        QTest::newRow("shown before, two open notes") << "d1" << "Показать заказчику ещё раз?" << true;
    }
    void sharing()
    {
        QFETCH(QString, id);
        const Project p = project();
        _platform.replyJson("POST", path(p, "/mockups/" + id + "/share"), 200, Json::object());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(testenv::awaitVoid(s->review().share(version(s, id))));
        QCOMPARE(_asked.first().name, QStringLiteral("prototype-share"));
        QTEST(_asked.first().title, "title");
        QFETCH(bool, pinsLine);
        QCOMPARE(_asked.first().text.contains(QStringLiteral("\n\nНезакрытых замечаний: 2.")), pinsLine);
        QVERIFY(_asked.first().text.contains(QStringLiteral("на сайте ") + MockupScreenReview::publicSite + QStringLiteral(" под своим")));
        QCOMPARE(_platform.requestCount("POST", path(p, "/mockups/" + id + "/share")), 1);
    }

    // Another project chosen while a dialog is open: nothing is sent for the old one.
    void anotherProjectDuringADialog()
    {
        const Project p = project();
        const Project other = project();
        _platform.replyJson("POST", path(p, "/mockups/d2/approve"), 200, Json::object());
        _platform.replyJson("POST", path(p, "/mockups/d2/share"), 200, Json::object());
        _platform.replyJson("DELETE", path(p, "/mockups/d2"), 200, Json::object());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // The copy is taken while the old project is loaded and serves all four calls, three of
        // which begin after the switch.
        const Mockup draft = version(s, "d2");
        _duringDialog = [s, other] { s->setProject(other); };
        QVERIFY(testenv::awaitVoid(s->review().approve(draft)));
        QVERIFY(testenv::awaitVoid(s->review().share(draft)));
        QVERIFY(testenv::awaitVoid(s->review().deleteVersion(draft)));
        QVERIFY(testenv::awaitVoid(s->review().makeDesign(draft)));
        // All four questions were asked and answered with yes, so the zeros below do not come from
        // a refusal.
        QCOMPARE(_asked.size(), 4);
        QCOMPARE(_platform.requestCount("POST", path(p, "/mockups/d2/approve")), 0);
        QCOMPARE(_platform.requestCount("POST", path(p, "/mockups/d2/share")), 0);
        QCOMPARE(_platform.requestCount("DELETE", path(p, "/mockups/d2")), 0);
        QVERIFY(_handed.isEmpty());
    }

    // Deleting: the selected version leaves nothing selected, another keeps the selection and pane.
    void deleting_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("pane");
        // d2 has one accepted note and no open ones, so the text gives no number; d1 has two open
        // ones and gives (2).
        QTest::newRow("the selected one, no open notes") << "d2" << "Версия и её замечания пропадут. Отменить будет нельзя." << "" << "info";
        QTest::newRow("another one with notes") << "d1" << "Вместе с версией пропадут замечания к ней (2). Отменить будет нельзя." << "d2" << "view";
    }
    void deleting()
    {
        QFETCH(QString, id);
        const Project p = project();
        _platform.replyJson("DELETE", path(p, "/mockups/" + id), 200, Json::object());
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(testenv::awaitVoid(s->components().select(QStringLiteral("c1"))));
        QCOMPARE(s->selectedId(), QStringLiteral("d2"));
        // Set away from info, so the row that expects info proves that the deletion changed the
        // pane.
        s->pane().setPane(QStringLiteral("view"));
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        QVERIFY(testenv::awaitVoid(s->review().deleteVersion(version(s, id))));
        QCOMPARE(_asked.first().name, QStringLiteral("prototype-delete"));
        QTEST(_asked.first().text, "text");
        QCOMPARE(_platform.requestCount("DELETE", path(p, "/mockups/" + id)), 1);
        QTEST(s->selectedId(), "selected");
        QTEST(s->pane().pane(), "pane");
        QCOMPARE(snacks.last(), QStringLiteral("Версия удалена"));
    }

    void aFailedDeletionKeepsEverything()
    {
        const Project p = project();
        _platform.reply("DELETE", path(p, "/mockups/d2"), 403, R"({"message":"Нет прав"})");
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        QVERIFY(testenv::awaitVoid(s->components().select(QStringLiteral("c1"))));
        QList<QString> snacks;
        connect(s, &MockupScreenState::snackShown, this, [&](const QString &text) { snacks << text; });
        QVERIFY(testenv::awaitVoid(s->review().deleteVersion(version(s, "d2"))));
        QCOMPARE(snacks.last(), QStringLiteral("Нет прав"));
        QCOMPARE(s->selectedId(), QStringLiteral("d2"));
        // Three are the versions of c1; z1 belongs to c2 and is not visible while c1 is chosen.
        QCOMPARE(s->_visibleVersions().size(), 3);
    }

    // The tiles' lines and menus, "Собрать все" counting and the bar, as the team and the customer see them.
    void panelAndBar_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<bool>("buildAll");
        QTest::addColumn<QStringList>("bar"); // the bar's shown controls
        QTest::addColumn<QStringList>("share");
        // The chips show here because the document of d2 has two screens. A draft also offers the
        // team notes, deletion and the editor.
        QTest::newRow("team, a draft in view") << "" << "d2" << "view" << "черновик · 2 экр." << QStringList{"open", "delete"} << true
                                              << QStringList{"mockups.screen-chips", "prototype.comments", "mockup-share", "prototype.pin", "prototype.pane.edit"}
                                              << QStringList{"link"};
        // In the map pane the comments and pin controls are gone, while sharing and editing
        // remain.
        QTest::newRow("team, notes in the map") << "" << "d1" << "map" << "у заказчика · 1 экр. · 2 замеч." << QStringList{"open", "delete"} << true
                                                << QStringList{"mockup-share", "prototype.pane.edit"} << QStringList{"link"};
        // Approval takes away deletion, the pin and the editor; the comments and the link entry
        // stay.
        QTest::newRow("team, approved") << "" << "a1" << "view" << "утверждён · 1 экр." << QStringList{"open"} << true
                                        << QStringList{"prototype.comments", "mockup-share"} << QStringList{"link"};
        // The customer may place notes on a shared version but gets no menu, no editor, no
        // build-all button and no link entry.
        QTest::newRow("customer") << "guest" << "d1" << "view" << "у заказчика · 1 экр. · 2 замеч." << QStringList() << false
                                  << QStringList{"prototype.comments", "mockup-share", "prototype.pin"} << QStringList();
    }
    void panelAndBar()
    {
        QFETCH(QString, role);
        QFETCH(QString, id);
        QFETCH(QString, pane);
        const Project p = project(role);
        MockupScreenState *s = state(p);
        QVERIFY(testenv::awaitVoid(s->start()));
        // The unbuilt components and the choice of one are checked for the team; for the customer
        // the version is selected directly.
        if (role.isEmpty()) {
            QCOMPARE(s->builds().unbuilt(), (QStringList{"c3", "c4"}));
            QVERIFY(testenv::awaitVoid(s->components().select(QStringLiteral("c1"))));
        }
        QVERIFY(testenv::awaitVoid(s->_select(id)));
        s->pane().setPane(pane);
        prototypes::MockupVersionsPanel panel(s, nullptr);
        panel.resize(300, 700);
        panel.show();
        panel.refresh();
        const Mockup mockup = version(s, id);
        QTEST(prototypes::MockupVersionsModel::detailsLine(mockup), "details");
        QFETCH(QStringList, menu);
        // menuValues() sees the version and not the role, so the comparison is made for the team
        // alone.
        if (!s->_isClient())
            QCOMPARE(prototypes::MockupVersionsModel::menuValues(mockup), menu);
        QCOMPARE(panel.list()->client(), s->_isClient());
        QCOMPARE(panel.buildCard()->isVisibleTo(&panel), !s->_isClient());
        auto *buildAll = panel.findChild<QPushButton *>(QStringLiteral("prototype.build-all"));
        QTEST(buildAll->isVisibleTo(&panel), "buildAll");
        if (buildAll->isVisibleTo(&panel))
            QCOMPARE(buildAll->text(), QStringLiteral("Собрать все (2)"));

        prototypes::MockupPaneBar bar(s);
        bar.setExport([](QString) {});
        bar.resize(760, 48);
        bar.show();
        bar.refresh();
        QStringList shown;
        // The order of these names is the order of the result, so the bar column has to list them
        // the same way.
        for (const char *name : {"mockups.screen-chips", "prototype.comments", "mockup-share", "prototype.pin", "prototype.pane.edit"})
            if (QWidget *widget = bar.findChild<QWidget *>(QLatin1String(name)); widget && widget->isVisibleTo(&bar))
                shown << QLatin1String(name);
        QTEST(shown, "bar");
        QFETCH(QStringList, share);
        QCOMPARE(bar.shareValues(), QStringList({"pdf", "html"}) + share);
        // The layout checks and pictures run for one row, the one with two screens and thus two
        // chips to press.
        if (QByteArray(QTest::currentDataTag()) == "team, a draft in view") {
            QCOMPARE(bar.findChildren<QPushButton *>(QStringLiteral("prototype.screen")).size(), 2);
            QVERIFY(bar.findChildren<QPushButton *>(QStringLiteral("prototype.screen")).first()->isChecked());
            // The buttons are looked up again after the click instead of being kept, so the check
            // holds even if the bar builds new ones.
            bar.findChildren<QPushButton *>(QStringLiteral("prototype.screen")).last()->click();
            QCOMPARE(s->pane().screenId(), QStringLiteral("s2"));
            QVERIFY(bar.findChildren<QPushButton *>(QStringLiteral("prototype.screen")).last()->isChecked());
            LAYOUT_CHECK(&panel, QSize(300, 700), QStringLiteral("versions panel"));
            testshots::shoot(&panel, QStringLiteral("prototype-versions-panel"));
            // The check returns its findings as text: an empty list is a pass, and the joined
            // lines become the failure message.
            const QStringList found = layoutcheck::checkBothThemes(&bar, QSize(760, 48), QStringLiteral("pane bar"),
                                                                   {bar.findChild<QAbstractScrollArea *>(QStringLiteral("mockups.screen-chips"))});
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
            // A narrow bar puts note placing and the panes on a second row instead of cutting them.
            const QStringList narrow = layoutcheck::checkBothThemes(&bar, QSize(520, 90), QStringLiteral("pane bar, 520 px"),
                                                                    {bar.findChild<QAbstractScrollArea *>(QStringLiteral("mockups.screen-chips"))});
            QVERIFY2(narrow.isEmpty(), qPrintable(narrow.join(QLatin1Char('\n'))));
            testshots::shoot(&bar, QStringLiteral("prototype-pane-bar-narrow"));
        }
    }

    // While the list still loads and is empty, neither empty text shows.
    void loadingShowsNoEmptyText()
    {
        const Project p = project();
        // The delay keeps the first load in flight long enough to build and check the panel before
        // the reply comes. It is set through the returned reference, after project() has
        // registered the usual list.
        _platform.replyJson("GET", path(p, "/mockups"), 200, Json{{"items", Json::array()}}).delayMs = 400;
        MockupScreenState *s = state(p);
        // Started but not awaited yet: the task is kept so that the panel can be checked during
        // the load and the same task finished further down.
        auto starting = s->start();
        prototypes::MockupVersionsPanel panel(s, nullptr);
        panel.show();
        QVERIFY(testenv::waitFor([&] { return s->_service().loading(); }, 5000));
        panel.refresh();
        auto *empty = panel.findChild<QLabel *>(QStringLiteral("mockups.versions.empty"));
        QVERIFY(!empty->isVisibleTo(&panel));
        // A QCoro task cannot be copied, so it is moved into the wait. From here on the list is
        // loaded and known to be empty, and now the text must show.
        QVERIFY(testenv::awaitVoid(std::move(starting)));
        panel.refresh();
        QVERIFY(empty->isVisibleTo(&panel));
        QCOMPARE(empty->text(), QStringLiteral("Версий пока нет: соберите первый набросок по материалам проекта"));
    }
};

TRELK_TEST_MAIN(TestMockupReview)
#include "test_mockup_review.moc"

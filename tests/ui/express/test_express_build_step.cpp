// The build step in each of its views, drawn from a scripted moment of the build: which view shows,
// its texts, which controls are there and which of them work, under the layout check in both themes;
// and the choice of how the version is built.
#include "core/app_settings.h"
#include "services/express/action_journal.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "queued_run.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/scroll_content.h"
#include "ui/express/express_build_facts.h"
#include "ui/express/express_build_parts.h"
#include "ui/express/express_screen_state.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// The id in this path has to match the id "p1" of the project made in loaded(). With another id
// the scripted reply would not be found, and loaded() would give up after its wait.
const QString stepExpressPath = QStringLiteral("/api/projects/p1/express");
// One long sentence that serves as the completion block, the start error and the status note. The
// rows expect the same constant back, so editing it changes the script and the expectation
// together.
const QString stepLongNote =
    QStringLiteral("Сборка ждёт ответа заказчика по оплате картой и по тому, нужна ли запись к врачу без регистрации; без этого "
                   "дорожка приложения не может закончить экран подтверждения.");

// The delimiter j is needed: the JSON holds a bracket followed by a quote, as in "пояснение)" and
// its closing quote, which would end a plain raw string too early. The first string of
// "replacement" is a text that the repair row expects to see on the card.
const char *const stepRepair = R"j({"valid": false, "message": "Контракты не распознаны", "repair": {"kind":"baseline_contracts","line":3,
    "before":"Контракты исходной версии: api.yaml (см. пояснение)",
    "replacement":["Контракты исходной версии: api.yaml","> Исходная запись о контрактах — api.yaml (см. пояснение)"]}})j";

// The smallest platform state the step is drawn from. The version's own state and the next step of
// "readiness" are separate arguments, since the rows combine them: "interview" with "build",
// "building" with "building", "fixed" with "iterate". It sets no device_id and no plan_sha; rows
// that need them add them to their copy.
Json stepState(const char *versionState, const char *next, int number = 2)
{
    return Json{{"version", {{"number", number}, {"state", versionState}, {"attempt_id", "a-7"}, {"build", Json::object()}}},
                {"readiness", {{"step", next}}},
                {"branch", "express/v2-zapis-k-vrachu-s-napominaniyami"},
                {"agents", 1}};
}

// Collects labels first and buttons after them, so the order is not the order on screen and
// callers should search the result, not compare positions. Visibility is asked relative to root,
// so a text scrolled out of sight still counts, while one inside a hidden part does not.
QStringList stepTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts << label->text();
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(root))
            texts << button->text();
    return texts;
}

// Goes through all buttons of that name, because a hidden one may come before the one on show. It
// gives null when none is visible. Asking relative to root also lets it work on a row that was not
// put on screen, as agentsChoice() does.
QPushButton *stepButton(QWidget *root, const QString &name)
{
    for (QPushButton *button : root->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(root))
            return button;
    return nullptr;
}

} // namespace

// The slots share one fake platform, one sign-in and the process-wide ActionJournal. What a slot
// scripts or reports there outlives it, so each slot states the project reply it needs through
// loaded(), and an entry left open in the journal has to be resolved.
class TestExpressBuildStep : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // Stands in the scenes as the project folder on this computer. Scenes that do not set
    // facts.folder to it show the step as it is with no folder chosen.
    QTemporaryDir _folder;

    std::unique_ptr<ExpressScreenState> loaded(const Json &state)
    {
        // The reply has to be scripted before the state object exists: nothing below asks for a
        // load, the object fetches by itself and the wait merely lets the event loop run.
        _platform.replyJson("GET", stepExpressPath, 200, state);
        auto made = std::make_unique<ExpressScreenState>(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника")});
        // A failed load comes back as null after ten seconds. QVERIFY cannot be used here because
        // it returns without a value, so callers check the pointer themselves.
        if (!QTest::qWaitFor([&made] { return made->state().has_value(); }, 10000))
            return nullptr;
        return made;
    }

    // The step in a scrolled column as wide as the steps column of the window.
    static std::unique_ptr<QWidget> hosted(ExpressScreenState *state, const ExpressBuildFacts &facts, bool planStage)
    {
        // The caller owns the window, but the step inside keeps working with the raw state
        // pointer. The state must therefore outlive the window; views() gets this by declaring
        // screen before window.
        auto window = std::make_unique<QWidget>();
        QScrollArea *scroll = fillWithScroll(window.get());
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        // With the window 700 wide, the side margins of 20 each leave the step at most 660.
        column->setContentsMargins(20, 16, 20, 16);
        column->addWidget(expresssteps::buildStepView(state, facts, content, planStage));
        // Takes up the spare height, so that a short step stays at its natural height at the top
        // instead of being stretched.
        column->addStretch(1);
        // Done last on purpose: QScrollArea expects the widget to have its layout already,
        // otherwise the content may not show. From here on the scroll area owns content.
        scroll->setWidget(content);
        return window;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        // A failure in initTestCase makes Qt Test skip the other slots, so none of them needs to
        // check _settings again.
        QVERIFY(_settings);
        _platform.replyJson("GET", "/api/projects/p1/design-briefs", 200, Json{{"items", Json::array()}});
        _platform.replyJson("POST", "/api/projects/*/express/actions", 200, Json::object());
    }

    void views_data()
    {
        // The names and types here must agree with the QFETCH lines of views(), and each row must
        // give its values in this order. "scene" picks the local facts, "view" is the expected
        // value of the step's property, "texts" are fragments to find, and the last three lists
        // hold object names.
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("planStage");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QStringList>("absent");

        // This device_id differs from the facts.deviceId that views() sets, which is what makes
        // the build belong to another machine. The restorable copy differs by plan_sha alone, and
        // that turns the takeover button from disabled to enabled.
        Json elsewhere = stepState("building", "building");
        elsewhere["version"]["device_id"] = "другая-машина";
        Json restorable = elsewhere;
        restorable["version"]["plan_sha"] = "9f3c2ab";
        // Three agents go with the expected caption "Чаты команды"; the busy row below keeps one
        // agent and expects the single chat "Чат «Сборка v2»".
        Json building = stepState("building", "building");
        building["version"]["completion_block"] = stepLongNote.toStdString();
        building["agents"] = 3;
        // A total of zero must give no progress line at all, which the row checks by listing
        // express.build.progress as absent.
        Json unwatched = stepState("building", "building");
        unwatched["version"]["build"] = {{"done", 0}, {"total", 0}};
        Json blocked = stepState("interview", "build", 1);
        blocked["audit_block"] = "два решения по аудиту не приняты";
        blocked["design_block"] = Json::array({"Экран записи", "Профиль пациента"});
        Json later = stepState("interview", "build");
        later["agents"] = 3;

        // Uses the same state as the next row, so the only difference is the pause. It shows that
        // the pause comes before the other machine: the view is "paused" and no takeover is
        // offered.
        QTest::newRow("paused over another machine")
            << json::dump(elsewhere) << "paused" << false << "paused"
            << QStringList{"Разработка на паузе. Главный агент и дорожки не получают поручения.", "Снять паузу"}
            << QStringList{"express.build.unpause"} << QStringList{} << QStringList{"express.build.takeover"};
        QTest::newRow("elsewhere, nothing published")
            << json::dump(elsewhere) << "plain" << false << "elsewhere"
            << QStringList{"Исполнитель на другой машине. Опубликованная точка восстановления: ожидается."} << QStringList{}
            << QStringList{"express.build.takeover"} << QStringList{"express.build.pause"};
        QTest::newRow("elsewhere, plan published")
            << json::dump(restorable) << "plain" << true << "elsewhere"
            << QStringList{"Исполнитель на другой машине. Опубликованная точка восстановления: 9f3c2ab."}
            << QStringList{"express.build.takeover"} << QStringList{} << QStringList{};
        // The scene also sets a reconcile message and a queued change, yet both rows are expected
        // to be absent: they belong to the running build, as the "team" scene shows. The start
        // error changes the button's caption to a retry.
        QTest::newRow("plan approval after a failed start")
            << json::dump(stepState("interview", "build")) << "approval" << true << "approval"
            << QStringList{"Повторить запуск", "Helper проверит доступ к Git и при необходимости сохранит план в локальном коммите.",
                           stepLongNote}
            << QStringList{"express.plan.start"} << QStringList{}
            << QStringList{"express.build.reconcileRow", "express.build.queuedRow", "express.plan.repairCard"};
        // The review is not valid, but it carries a repair, so the start button stays enabled and
        // its caption says that the plan gets corrected first.
        QTest::newRow("plan approval with a repair")
            << json::dump(stepState("interview", "build")) << "repair" << true << "approval"
            << QStringList{"Исправить план и начать сборку", "Исправление плана", "Контракты исходной версии: api.yaml"}
            << QStringList{"express.plan.start"} << QStringList{} << QStringList{"express.build.error"};
        QTest::newRow("planning")
            << json::dump(stepState("interview", "build")) << "planning" << true << "planning"
            << QStringList{"Агент готовит план v2 · Claude Code · opus", "Начать сборку можно будет после того, как агент сохранит план."}
            << QStringList{"express.build.pause", "express.build.chat"} << QStringList{}
            << QStringList{"express.build.reconcileRow", "express.plan.prepare"};
        // Being blocked does not take away the controls: wake, stop, pause, reconcile and
        // cancelling the queued change all stay enabled together. Resume is absent because the
        // build is already running here.
        QTest::newRow("building here, team blocked")
            << json::dump(building) << "team" << false << "building"
            << QStringList{"Сборка заблокирована. дорожка веба ждёт бэкенд", "Сделано 3 из 7", "Повторить после устранения причины",
                           "Чаты команды", "Сверьте предыдущий запуск", "Уточнение ожидает границы хода", "Пишет план дорожек…",
                           stepLongNote}
            << QStringList{"express.build.wake", "express.build.stop", "express.build.stop-foreign", "express.build.pause",
                           "express.build.reconcile", "express.build.cancel-queued"}
            << QStringList{} << QStringList{"express.build.resume"};
        // Compared with the team scene, a running turn takes the wake button away but leaves stop.
        // There is no progress line, since neither the facts nor the version's empty "build" hold
        // any counts.
        QTest::newRow("building here while a turn runs")
            << json::dump(stepState("building", "building")) << "busy" << false << "building"
            << QStringList{"Исполнитель на этой машине — Claude Code · opus. Код уходит в ветку «express/v2-zapis-k-vrachu-s-napominaniyami».",
                           "Чат «Сборка v2»", "Не удалось отправить отчёт: платформа недоступна"}
            << QStringList{"express.build.stop"} << QStringList{} << QStringList{"express.build.wake", "express.build.progress"};
        // Resume is present but disabled because the "plain" scene has no project folder; views()
        // also checks the tooltip that gives this reason.
        QTest::newRow("building, not watched here, no folder")
            << json::dump(unwatched) << "plain" << false << "building"
            << QStringList{"Сборка версии 2 начата, но на этой машине за ней сейчас никто не следит."} << QStringList{}
            << QStringList{"express.build.resume"} << QStringList{"express.build.progress", "express.build.wake", "express.build.stop"};
        // Three obstacles at once: the audit, the design and the missing folder. Each is expected
        // to be named, not just the first one, and the two screens of design_block come out joined
        // by a semicolon.
        QTest::newRow("ready, first version, blocked")
            << json::dump(blocked) << "plain" << true << "ready"
            << QStringList{"Сначала технический аудит: два решения по аудиту не приняты (шаг 1).",
                           "Сначала макеты (шаг 2): Экран записи; Профиль пациента.",
                           "Сначала выберите папку проекта — там будет код продукта.", "Подготовить план"}
            << QStringList{} << QStringList{"express.plan.prepare", "express.build.to-files"} << QStringList{"express.build.agents"};
        // A planning task without a saved plan turns "prepare" into "repeat". The chip for 3 is
        // there because the state has three agents and the scene opens the run settings.
        QTest::newRow("ready, later version, team settings")
            << json::dump(later) << "retry" << true << "ready"
            << QStringList{"Агент наложит правки версии 2 на готовый код: план только по правкам и прогон прежних сценариев.",
                           "Помощников одновременно:", "Способ закрепится за версией 2: сменить его можно со следующей итерации.",
                           "План этой версии ещё не сохранён. Можно повторить его подготовку.", "Повторить подготовку плана"}
            << QStringList{"express.plan.prepare", "express.build.mode.off", "express.build.agents.3"} << QStringList{}
            << QStringList{"express.build.noFolder"};
        QTest::newRow("finished and fixed")
            << json::dump(stepState("fixed", "iterate")) << "plain" << true << "finished"
            << QStringList{"Версия 2 собрана и зафиксирована."} << QStringList{} << QStringList{} << QStringList{"express.build.pause"};
        // The same state and scene as the approval row, with planStage false: the plan is still
        // awaiting approval, so the build stage shows one explaining line and no start button. The
        // empty view name also matches a property that is not set.
        QTest::newRow("build stage before the plan is accepted")
            << json::dump(stepState("interview", "build")) << "approval" << false << ""
            << QStringList{"Ход сборки виден после принятия плана."} << QStringList{} << QStringList{}
            << QStringList{"express.plan.start"};
    }
    // Each row loads its state through the platform, sets the local facts by hand, builds the step
    // once and then inspects the finished widgets. ExpressBuildFacts::of is left out here, so the
    // journal and a real build cannot influence a row; factsFromTheBuild() covers it.
    void views()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, scene);
        QFETCH(bool, planStage);
        QFETCH(QString, view);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        QFETCH(QStringList, absent);
        std::unique_ptr<ExpressScreenState> screen = loaded(*json::parse(state));
        QVERIFY(screen);
        ExpressBuildFacts facts;
        facts.deviceId = QStringLiteral("эта-машина");
        facts.agentLabel = QStringLiteral("Claude Code · opus");
        facts.expressAgent = QStringLiteral("Claude Code");
        // The scenes are separate conditions and "plain" matches none of them, which leaves the
        // facts at their defaults with no folder.
        if (scene == QLatin1String("paused"))
            facts.paused = true;
        if (scene == QLatin1String("approval")) {
            facts.awaitingApproval = true;
            facts.startError = stepLongNote;
            facts.reconcileMessage = QStringLiteral("Платформа просит сверить запуск");
            facts.queuedChange = true;
        }
        if (scene == QLatin1String("repair")) {
            facts.awaitingApproval = true;
            facts.review = ExpressPlanReview::parse(Json::parse(stepRepair));
        }
        if (scene == QLatin1String("planning"))
            facts.planning = true;
        if (scene == QLatin1String("team")) {
            facts.running = true;
            facts.folder = _folder.path();
            facts.blockedReason = QStringLiteral("дорожка веба ждёт бэкенд");
            facts.stage = QStringLiteral("Пишет план дорожек…");
            // The fraction is deliberate input for the expected text "Сделано 3 из 7": 3.9 has to
            // be cut down to 3, while rounding would show 4. The counts can only come from this
            // map, as the version's "build" is empty in that row.
            facts.statusMap = Json{{"done", 3.9}, {"total", 7}, {"note", stepLongNote.toStdString()}};
            facts.foreignAgents = true;
            facts.reconcileMessage = QStringLiteral("Платформа просит сверить запуск");
            facts.sourceCommit = QStringLiteral("1a2b3c4");
            facts.queuedChange = true;
        }
        if (scene == QLatin1String("busy")) {
            facts.running = true;
            facts.codingBusy = true;
            facts.folder = _folder.path();
            facts.status = QStringLiteral("Не удалось отправить отчёт: платформа недоступна");
        }
        if (scene == QLatin1String("retry")) {
            facts.folder = _folder.path();
            facts.hasPlanningTask = true;
            // Has to happen before hosted(), because the step reads the mark when it is built and
            // this test does not rebuild it afterwards.
            screen->marks().toggleRunSettings();
        }
        std::unique_ptr<QWidget> window = hosted(screen.get(), facts, planStage);
        window->resize(700, 720);
        window->show();
        QWidget *step = window->findChild<QWidget *>(QStringLiteral("express.build"));
        QVERIFY(step);
        QCOMPARE(step->property("view").toString(), view);
        const QString shown = stepTexts(step).join(QLatin1Char('\n'));
        // The texts are matched as fragments of the joined string, so a row may give just the
        // telling part of a longer label.
        for (const QString &text : texts)
            QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + shown));
        // A missing button fails here as well as a disabled one, and the message names it.
        for (const QString &name : enabled) {
            QPushButton *button = stepButton(step, name);
            QVERIFY2(button && button->isEnabled(), qPrintable(name));
        }
        for (const QString &name : disabled) {
            QPushButton *button = stepButton(step, name);
            QVERIFY2(button && !button->isEnabled(), qPrintable(name));
        }
        // A button shown disabled says why.
        if (QPushButton *resume = stepButton(step, QStringLiteral("express.build.resume")); resume && !resume->isEnabled())
            QCOMPARE(resume->toolTip(), QStringLiteral("Сборка идёт в папке проекта на этом компьютере: сначала выберите её во «Файлах»"));
        // Looks for any widget, not just buttons, since rows and cards are listed too. Both not
        // being built and being hidden count as absent.
        for (const QString &name : absent) {
            QWidget *found = step->findChild<QWidget *>(name);
            QVERIFY2(!found || !found->isVisibleTo(step), qPrintable(name));
        }
        LAYOUT_CHECK(window.get(), QSize(700, 720), QStringLiteral("build step ") + QTest::currentDataTag());
        // Pictures of the step as each theme builds it (the screen rebuilds on a change of theme).
        if (!qEnvironmentVariable("TRELK_SCREENSHOT_DIR").isEmpty()) {
            // The checked window goes first, so that each picture below comes from a step built
            // after its theme was applied.
            window.reset();
            // Turns the row's tag into a file name: "elsewhere, nothing published" becomes
            // "express-build-elsewhere-nothing-published".
            const QString name = QStringLiteral("express-build-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
            for (bool dark : {false, true}) {
                applyTrelkTheme(dark);
                std::unique_ptr<QWidget> themed = hosted(screen.get(), facts, planStage);
                themed->resize(700, 720);
                themed->show();
                // Work queued by showing the window has to run before the grab, or the picture
                // could miss it.
                testenv::queuedRun();
                themed->grab().save(qEnvironmentVariable("TRELK_SCREENSHOT_DIR") + QLatin1Char('/') + name
                                    + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
            }
            // The theme is global to the application, so the light one is put back for the rows
            // and slots that follow.
            applyTrelkTheme(false);
        }
    }

    // What a rebuild reads: without a local status the platform's record of the build, the open row of
    // a failed start of this version (not of another), this machine's folder and device.
    void factsFromTheBuild()
    {
        Json state = stepState("building", "building");
        state["version"]["build"] = {{"done", 2}, {"total", 5}, {"state", "building"}};
        std::unique_ptr<ExpressScreenState> screen = loaded(state);
        QVERIFY(screen);
        const Project project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника")};
        // The last argument is the version number. This report is for version 1 while the loaded
        // state is at version 2, so startError must stay empty; the same report for version 2
        // fills it.
        ActionJournal::instance().report(project, QStringLiteral("environment/start-build"), QStringLiteral("Проверить"),
                                         QStringLiteral("Git отказал в доступе"), QStringLiteral("Сборка не запущена"), 1);
        ExpressBuildFacts facts = ExpressBuildFacts::of(screen.get());
        QCOMPARE(json::integer(facts.statusMap, "total"), 5);
        QVERIFY(facts.startError.isEmpty());
        ActionJournal::instance().report(project, QStringLiteral("environment/start-build"), QStringLiteral("Проверить"),
                                         QStringLiteral("Git отказал в доступе"), QStringLiteral("Сборка не запущена"), 2);
        // The facts are a snapshot, so they have to be taken again to see the second report.
        facts = ExpressBuildFacts::of(screen.get());
        QCOMPARE(facts.startError, QString("Git отказал в доступе"));
        QCOMPARE(facts.deviceId, _settings->deviceId());
        QVERIFY(!facts.paused && !facts.running && !facts.planning);
        // The journal is shared by the whole process and the other slots use project "p1" too;
        // without this the failed start would stay open for them.
        ActionJournal::instance().resolve(QStringLiteral("p1"), QStringLiteral("environment/start-build"));
    }

    // "Продолжить на этой машине" asks first; declined, or without a restore point, nothing is taken over.
    void takeOverAsks()
    {
        std::unique_ptr<ExpressScreenState> screen = loaded(stepState("building", "building"));
        QVERIFY(screen);
        QStringList asked;
        ExpressTabLinks::StepDialogs dialogs;
        // Answers no to every question and records it. The parameters are taken by value, so they
        // live in the coroutine itself and not in the caller's frame.
        dialogs.confirm = [&asked](QString name, QString title, QString text, QString yes) -> QCoro::Task<bool> {
            asked << name << title << text << yes;
            co_return false;
        };
        screen->links().setStepDialogs(dialogs);
        _platform.clearRequests();
        // An empty restore point ends the call before the question, which is why asked is still
        // empty on the next line.
        QVERIFY(testenv::awaitVoid(screen->buildActions().takeOver(QString())));
        QVERIFY(asked.isEmpty());
        QVERIFY(testenv::awaitVoid(screen->buildActions().takeOver(QStringLiteral("9f3c2ab"))));
        // Exactly four strings means one question. They cover the dialog's name as well as its
        // wording.
        QCOMPARE(asked, (QStringList{"takeover", "Передать исполнение этой машине?",
                                     "Сохраните и опубликуйте изменения на прежней машине. После передачи её отчёты больше не обновят сборку.",
                                     "Передать"}));
        QVERIFY(screen->operations().busy().isEmpty());
        // Reads are allowed, but a takeover would have to send something else, so any method other
        // than GET means the refusal was not respected.
        for (const FakeRequest &request : _platform.requests())
            QVERIFY2(request.method == "GET", qPrintable(request.path));
    }

    // One agent or a team: the team segment picks 3 agents, one agent 1; the chips 2 to 4 only in
    // team mode; while an action runs the choice is disabled.
    void agentsChoice()
    {
        std::unique_ptr<ExpressScreenState> screen = loaded(stepState("interview", "build"));
        QVERIFY(screen);
        // The row has no parent and is not shown; the pointer owns it. Clicks and stepButton()
        // work on it all the same.
        auto row = std::unique_ptr<QWidget>(buildparts::agentsChoiceRow(screen.get(), nullptr));
        QVERIFY(stepButton(row.get(), QStringLiteral("express.build.mode.off"))->isChecked());
        QVERIFY(!stepButton(row.get(), QStringLiteral("express.build.agents.2")));
        stepButton(row.get(), QStringLiteral("express.build.mode.on"))->click();
        QCOMPARE(screen->buildActions().agentsPick(), 3);

        // The old row still shows the earlier choice. A fresh one is built to check that the pick
        // is read back from buildActions().
        row.reset(buildparts::agentsChoiceRow(screen.get(), nullptr));
        QVERIFY(stepButton(row.get(), QStringLiteral("express.build.mode.on"))->isChecked());
        QVERIFY(stepButton(row.get(), QStringLiteral("express.build.agents.3"))->isChecked());
        stepButton(row.get(), QStringLiteral("express.build.agents.4"))->click();
        QCOMPARE(screen->buildActions().agentsPick(), 4);
        row.reset(buildparts::agentsChoiceRow(screen.get(), nullptr));
        stepButton(row.get(), QStringLiteral("express.build.mode.off"))->click();
        QCOMPARE(screen->buildActions().agentsPick(), 1);

        // While an action runs nothing here can be chosen.
        bool release = false;
        // The action starts at once and then polls the flag every 10 ms, which holds the screen
        // busy for as long as the test needs. It refers to the local flag, so it must be finished
        // before this slot returns.
        auto running = screen->operations().act(QStringLiteral("deploy"), [&release]() -> QCoro::Task<void> {
            while (!release)
                co_await testenv::pause(10);
        });
        QCOMPARE(screen->operations().busy(), QStringLiteral("deploy"));
        row.reset(buildparts::agentsChoiceRow(screen.get(), nullptr));
        QVERIFY(!stepButton(row.get(), QStringLiteral("express.build.mode.on"))->isEnabled());
        release = true;
        // Scripted before the wait, so that a reload of the project at the end of the action finds
        // its answer.
        _platform.replyJson("GET", stepExpressPath, 200, stepState("interview", "build"));
        QVERIFY(testenv::awaitVoid(std::move(running)));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the generated .moc has to be included below
// it.
TRELK_TEST_MAIN(TestExpressBuildStep)
#include "test_express_build_step.moc"

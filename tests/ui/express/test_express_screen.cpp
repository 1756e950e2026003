// The "Экспресс" tab as a user sees it: both layouts around 980 px and at the window's size with long
// Russian texts in both themes, the step cards and their marks, the versions block with the turn
// journal it opens, and the start dialog with its permission box.
#include "core/app_error.h"
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/express/express_brief_panel.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_start_dialog.h"
#include "ui/express/express_step_card.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <memory>

namespace {

// The fake platform matches replies and counts requests by this exact path, so the replies the
// tests register and the request counts they compare share one constant.
const QString screenExpressPath = QStringLiteral("/api/projects/p1/express");

const std::string longWords =
    "Пациент выбирает клинику, специальность и врача, видит свободные окна на две недели вперёд, подтверждает запись кодом из SMS и "
    "получает напоминания за сутки и за два часа до визита; администратор переносит смены перетаскиванием.";

// Builds the platform's answer for the tab. `next` is the step the readiness block points to, and
// `versionState` goes to the newest version only; older ones are always "fixed" with a tag. With
// number = 3, v1 and v2 are fixed as express-v1 and express-v2, and v3 has `versionState` and an
// empty tag.
Json longState(const char *next, const char *versionState, int number = 2)
{
    // Prose plus a twelve-row table makes the brief long, so the layout checks meet wrapped text
    // and a tall document rather than a few short lines.
    std::string brief = "## Что получаем\n\n" + longWords + "\n\n## Экраны\n\n| Экран | Для кого | Главное |\n|---|---|---|\n";
    for (int row = 0; row < 12; ++row)
        brief += "| Свободные окна " + std::to_string(row) + " | пациент | сетка по дням, ближайшее окно сверху |\n";
    // Versions go in oldest first, so version n sits at index n - 1; versionsAndJournal() relies
    // on that when it edits a single entry.
    Json versions = Json::array();
    for (int version = 1; version <= number; ++version)
        versions.push_back(Json{{"number", version}, {"state", version < number ? "fixed" : versionState},
                                {"git_tag", version < number ? "express-v" + std::to_string(version) : ""}, {"revision", "r" + std::to_string(version)}});
    // `updated_at` is in UTC, and layout() compares it with the local time on the brief's title.
    // The version number and state are repeated outside the list, so both places have to agree
    // about the newest version.
    return Json{{"version", {{"number", number}, {"state", versionState}, {"build", {{"plan_md", "## Версия 2\n1. [x] " + longWords + "\n2. [ ] Напоминания\n"}}}}},
                {"versions", versions},
                {"readiness", {{"step", next}, {"action", "Посмотрите план версии и нажмите «Начать сборку»: " + longWords}}},
                {"brief", {{"version", 7}, {"updated_at", "2026-12-15T09:42:00Z"}, {"content_md", brief}}},
                {"original_idea", longWords + "\n" + longWords},
                {"branch", "express/v2-zapis-k-vrachu-s-napominaniyami"},
                {"code_review_mode", "off"}};
}

} // namespace

// Drives a real screen against a fake platform. A test registers its replies first, then puts the
// screen on the navigator, waits for the load, and reads widgets by object name. The platform and
// the settings live for the whole run, while the window and navigator are made anew for each test
// function and data row, so widgets don't carry over.
class TestExpressScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    // The navigator is built on this window's raw pointer. Members are destroyed in reverse order
    // of declaration, so the window has to stay declared before the navigator.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // Loads `state` into a new screen at the given size and returns it ready for widget lookups,
    // or null if that takes over ten seconds. QVERIFY can't be used here because it returns
    // without a value, so callers check the pointer themselves.
    ExpressScreen *shown(const Json &state, QSize size = layoutcheck::windowSize)
    {
        // The reply has to be in place before the screen is made, since the screen's first load
        // asks for this path. It also stays registered, so later reloads in the same test get the
        // same state.
        _platform.replyJson("GET", screenExpressPath, 200, state);
        auto *screen = new ExpressScreen(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")},
                                         _navigator.get());
        _navigator->push(screen);
        _window->resize(size);
        // Waits for the state and for a step card: the tests look up cards straight away, and a
        // loaded state alone doesn't show that the widgets have been built from it.
        if (!QTest::qWaitFor([screen] { return screen->state()->state() && screen->findChild<ExpressStepCard *>(); }, 10000))
            return nullptr;
        // Delivers events already queued, such as layout requests after the resize, before a test
        // measures geometry.
        QCoreApplication::processEvents();
        return screen;
    }

private Q_SLOTS:
    // Qt Test runs this once, before the first test. User folders are redirected before the
    // settings are created, so keep that order. If the check at the end fails, Qt Test runs none
    // of the test functions.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    void init()
    {
        // Replies and recorded requests would otherwise leak from one test or data row into the
        // next; waits such as "at least one journal request" only mean something when counting
        // starts from zero.
        _platform.clearReplies();
        _platform.clearRequests();
        // Common to all tests, and registered after the clearing above, which would drop it.
        _platform.replyJson("GET", "/api/projects/p1/design-briefs", 200, Json{{"items", Json::array()}});
        _window = std::make_unique<QStackedWidget>();
        _window->resize(layoutcheck::windowSize);
        // Child widgets count as visible only once their window is shown, and the lookups for
        // shown children depend on that.
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    // Qt Test calls this after a failed test too. The navigator goes first because it was built on
    // the window's pointer.
    void cleanup()
    {
        _navigator.reset();
        _window.reset();
    }

    // Below 980 px the brief stands under the steps, 560 px high; from 980 on, on their right.
    void layout_data()
    {
        // Column names and types must match the QFETCH lines in layout(). The state travels as
        // JSON text and is parsed again there.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("error");
        // This row and the next differ by one pixel and share a state, so together they pin the
        // boundary: 979 must give the narrow layout and 980 the wide one.
        QTest::newRow("979, plan") << QSize(979, 720) << false << json::dump(longState("build", "interview")) << QString();
        QTest::newRow("980, plan") << QSize(980, 720) << true << json::dump(longState("build", "interview")) << QString();
        QTest::newRow("window, ready with an error") << layoutcheck::windowSize << true << json::dump(longState("show", "ready"))
                                                     << QString::fromStdString("Не удалось передать задание агенту: " + longWords);
        QTest::newRow("979, fixed") << QSize(979, 720) << false << json::dump(longState("iterate", "fixed")) << QString();
    }
    void layout()
    {
        QFETCH(QSize, size);
        QFETCH(bool, wide);
        QFETCH(QByteArray, state);
        QFETCH(QString, error);
        ExpressScreen *screen = shown(*json::parse(state), size);
        QVERIFY(screen);
        // Raises the error through the screen's own operation runner rather than writing it into
        // the state, so the test covers the path from a thrown AppError to the label. The await
        // still has to succeed, as the runner takes the exception in.
        if (!error.isEmpty())
            QVERIFY(testenv::awaitVoid(screen->state()->operations().act(QStringLiteral("deploy"), [error]() -> QCoro::Task<void> {
                throw AppError(error);
                // Never reached, but its presence makes the lambda a coroutine. Without it the
                // lambda would be an ordinary function and would throw while being called, before
                // any task existed.
                co_return;
            })));
        // Opens all five steps to get the tallest content. Steps already expanded, such as the
        // current one, are left alone.
        for (int step : {1, 2, 3, 4, 5})
            if (!screen->state()->marks().expandedSteps().contains(step))
                screen->state()->marks().toggleStep(step, true);
        // The toggle takes no target value, so calling it while the block is already shown would
        // hide it.
        if (!screen->state()->marks().versionsShown())
            screen->state()->marks().toggleVersions();
        QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("express.versions")));
        QCOMPARE(screen->wide(), wide);
        auto *brief = testui::shownChild<ExpressBriefPanel>(screen, QStringLiteral("express.brief"));
        auto *steps = testui::shownChild<QWidget>(screen, QStringLiteral("express.steps"));
        // Looked up only after the toggles have taken effect, because the cards may be rebuilt
        // when a step opens.
        auto *last = screen->findChild<ExpressStepCard *>(QStringLiteral("express.step.5"));
        QVERIFY(brief && steps && last);
        // The brief and the card may have different parents, so both rectangles are mapped into
        // the screen's coordinates before being compared.
        const QRect briefAt(brief->mapTo(screen, QPoint()), brief->size());
        const QRect stepsAt(last->mapTo(screen, QPoint()), last->size());
        // QRect::right() and bottom() give the last pixel inside, so the strict comparisons still
        // accept touching neighbours: a card from x = 0 with width 600 ends at 599, and a brief
        // starting at 600 passes.
        if (wide) {
            QVERIFY(briefAt.left() > stepsAt.right());
            QVERIFY(!steps->isAncestorOf(brief));
        } else {
            QCOMPARE(brief->height(), 560);
            QVERIFY(briefAt.top() > stepsAt.bottom());
        }
        // The state holds the error first and the label follows, hence an immediate comparison for
        // one and a wait for the other.
        if (!error.isEmpty()) {
            QCOMPARE(screen->state()->error(), error);
            QTRY_VERIFY(testui::shownChild<QLabel>(screen, QStringLiteral("express.error")));
            QCOMPARE(testui::shownChild<QLabel>(screen, QStringLiteral("express.error"))->text(), error);
        }
        // The expected stamp is 09:42 UTC from longState() turned into local time, so the check
        // holds in any time zone; at UTC+3 it is 12:42. It uses the panel's own formatter, so this
        // line checks the moment shown and not the date format.
        QCOMPARE(testui::shownChild<QLabel>(brief, QStringLiteral("express.brief.title"))->text(),
                 "Бриф · версия 7 · " + ExpressBriefPanel::_stamp(QDateTime(QDate(2026, 12, 15), QTime(9, 42), Qt::UTC).toLocalTime()));
        LAYOUT_CHECK(_window.get(), size, QStringLiteral("express screen ") + QTest::currentDataTag());
        // The row name becomes the file name: "979, plan" turns into "express-979-plan".
        testshots::shoot(_window.get(), QStringLiteral("express-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(','));
    }

    // A first load that fails shows its error and "Проверить снова", which loads again.
    void firstLoadFails()
    {
        // The one-time 503 answers the first request, and the standing reply below answers the
        // retry. Both are registered before the screen exists.
        _platform.replyOnce("GET", screenExpressPath, FakeReply::json(503, Json{{"detail", "Платформа на обслуживании: " + longWords}}));
        _platform.replyJson("GET", screenExpressPath, 200, longState("idea", "interview", 1));
        // shown() doesn't fit here: it waits for a loaded state and a step card, which a failed
        // first load never produces, so it would time out and return null.
        auto *screen = new ExpressScreen(Project{.id = QStringLiteral("p1"), .flow = QStringLiteral("express")}, _navigator.get());
        _navigator->push(screen);
        QTRY_VERIFY(testui::shownChild<QLabel>(screen, QStringLiteral("express.loadError")));
        // The words come from the reply's `detail` field, so this also checks that the platform's
        // own explanation reaches the user.
        QVERIFY(testui::shownChild<QLabel>(screen, QStringLiteral("express.loadError"))->text().contains("Платформа на обслуживании"));
        LAYOUT_CHECK(_window.get(), layoutcheck::windowSize, QStringLiteral("express screen, first load failed"));
        testshots::shoot(_window.get(), QStringLiteral("express-load-failed"));
        testui::shownChild<QPushButton>(screen, QStringLiteral("express.retry"))->click();
        // A step card appears only once the second load has succeeded, so the error is checked
        // after this wait.
        QTRY_VERIFY(screen->findChild<ExpressStepCard *>(QStringLiteral("express.step.1")));
        QVERIFY(screen->state()->error().isEmpty());
    }

    // While the plan is next: two steps done, the plan current (open, title not tappable), the rest to
    // come; a step the user opens stays open across reloads, one the user closes stays closed.
    void stepCards()
    {
        ExpressScreen *screen = shown(longState("build", "interview", 1));
        QVERIFY(screen);
        // Marks are collected in step order, so one comparison covers all five. Readiness "build"
        // makes step 3 current: those before it are done, those after it still to come.
        QStringList marks;
        for (int step = 1; step <= 5; ++step)
            marks << screen->findChild<ExpressStepCard *>("express.step." + QString::number(step))->mark();
        QCOMPARE(marks, (QStringList{"done", "done", "current", "todo", "todo"}));
        auto *plan = screen->findChild<ExpressStepCard *>("express.step.3");
        QVERIFY(plan->isOpen());
        // The current step has no chevron, which is how the test tells that its header can't fold
        // it.
        QVERIFY(!testui::shownChild<QLabel>(plan, QStringLiteral("express.step.chevron")));
        QCOMPARE(testui::shownChild<QLabel>(plan, QStringLiteral("express.step.mark"))->toolTip(), QString("Текущий шаг"));
        QCOMPARE(testui::shownChild<QLabel>(screen->findChild<ExpressStepCard *>("express.step.1"), QStringLiteral("express.step.title"))->text(),
                 QString("1. Идея и интервью"));
        // The initial idea is the first step's preview, open at first.
        QVERIFY(testui::shownChild<QLabel>(screen, QStringLiteral("express.idea.text")));

        auto *build = screen->findChild<ExpressStepCard *>("express.step.4");
        QVERIFY(!build->isOpen());
        QWidget *header = testui::shownChild<QWidget>(build, QStringLiteral("express.step.header"));
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(10, 5));
        // The card is found again on each try, because a toggle may replace the card object and
        // leave `build` pointing at a deleted one.
        QTRY_VERIFY(screen->findChild<ExpressStepCard *>("express.step.4")->isOpen());
        // The first step is done and closed; opened and closed again by the user, it stays closed.
        auto *idea = screen->findChild<ExpressStepCard *>("express.step.1");
        QVERIFY(!idea->isOpen());
        QTest::mouseClick(testui::shownChild<QWidget>(idea, QStringLiteral("express.step.header")), Qt::LeftButton, {}, QPoint(10, 5));
        QTRY_VERIFY(screen->findChild<ExpressStepCard *>("express.step.1")->isOpen());
        // Fetched again for the same reason before the second click.
        idea = screen->findChild<ExpressStepCard *>("express.step.1");
        QTest::mouseClick(testui::shownChild<QWidget>(idea, QStringLiteral("express.step.header")), Qt::LeftButton, {}, QPoint(10, 5));
        QTRY_VERIFY(!screen->findChild<ExpressStepCard *>("express.step.1")->isOpen());
        // Reloads the same state, so any change in the cards would come from the reload itself.
        // Step 4 started closed and was opened by the user, while step 1 was opened and closed;
        // both choices must survive.
        QVERIFY(testenv::awaitVoid(screen->state()->loads().load()));
        QCoreApplication::processEvents();
        QTRY_VERIFY(screen->findChild<ExpressStepCard *>("express.step.4")->isOpen());
        QVERIFY(!screen->findChild<ExpressStepCard *>("express.step.1")->isOpen());
        // Without the plan stage the plan step offers to prepare the plan, once a project folder is chosen.
        auto *plan3 = screen->findChild<ExpressStepCard *>("express.step.3");
        // The test chooses no project folder, so the button is shown but disabled and the note
        // below explains why.
        QVERIFY(!testui::shownChild<QPushButton>(plan3, QStringLiteral("express.plan.prepare"))->isEnabled());
        QVERIFY(testui::shownChild<QWidget>(plan3, QStringLiteral("express.build.noFolder")));
    }

    // The versions block: labels, one journal button per version with a revision, which opens that
    // version's turn journal; the fixation and the versions' operations are there and enabled.
    void versionsAndJournal()
    {
        Json state = longState("show", "ready", 3);
        // Index 1 is version 2. Without a revision it keeps its line in the block but gets no
        // journal button.
        state["versions"][1]["revision"] = nullptr;
        // A list entry that isn't an object must be skipped: four entries go in and three lines
        // are expected.
        state["versions"].push_back("не объект");
        _platform.replyJson("GET", "/api/projects/p1/express/versions/3/journal", 200, Json{{"items", Json::array()}});
        ExpressScreen *screen = shown(state);
        QVERIFY(screen);
        QWidget *versions = testui::shownChild<QWidget>(screen, QStringLiteral("express.versions"));
        QVERIFY(versions);
        QStringList lines;
        for (QLabel *line : versions->findChildren<QLabel *>(QStringLiteral("express.versions.line")))
            lines << line->text();
        // The tag in brackets appears only where there is one; v3 has an empty tag and so shows
        // just its state.
        QCOMPARE(lines, (QStringList{"v1: зафиксирована (express-v1)", "v2: зафиксирована (express-v2)", "v3: собрана, показываем"}));
        QVERIFY(testui::shownChild<QPushButton>(versions, QStringLiteral("express.versions.journal.1")));
        QVERIFY(!testui::shownChild<QPushButton>(versions, QStringLiteral("express.versions.journal.2")));
        auto *fix = testui::shownChild<QPushButton>(versions, QStringLiteral("express.versions.fix"));
        QCOMPARE(fix->text(), QString("Зафиксировать v3"));
        QVERIFY(fix->isEnabled());
        QVERIFY(testui::shownChild<QPushButton>(versions, QStringLiteral("express.versions.deploy"))->isEnabled());
        QVERIFY(testui::shownChild<QPushButton>(versions, QStringLiteral("express.versions.to-classic"))->isEnabled());
        // The button's number has to reach the request path: journal.3 must ask for
        // versions/3/journal, the only journal reply registered.
        testui::shownChild<QPushButton>(versions, QStringLiteral("express.versions.journal.3"))->click();
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("express-journal")));
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/p1/express/versions/3/journal", 1));
        // Closes the dialog while its window and navigator still exist, before cleanup() removes
        // them.
        testui::shownDialog(QStringLiteral("express-journal"))->reject();
    }

    // The permission box starts unticked and says what it grants; granted permissions tick it for good.
    // Another engine takes its own model and effort; the lists never repeat a value.
    void startDialog_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::newRow("not granted yet") << false;
        QTest::newRow("already granted") << true;
    }
    void startDialog()
    {
        QFETCH(bool, granted);
        ExpressStartOffer offer;
        offer.version = 2;
        offer.folder = QStringLiteral("C:\\Проекты\\Запись в клинику");
        offer.branch = QStringLiteral("express/v2");
        offer.granted = granted;
        offer.engines = {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("kimi")};
        offer.tune = AgentTune{QStringLiteral("claude"), QStringLiteral("opus"), QString()};
        // `done` is separate from `choice` because an empty choice could also mean a dialog closed
        // without an answer; only the flag says that the dialog has finished.
        struct Answer {
            std::optional<ExpressStartChoice> choice;
            bool done = false;
        };
        // Shared with the coroutine, so the answer stays valid if a failed check ends the test
        // while the dialog is still open.
        const auto answer = std::make_shared<Answer>();
        // Runs up to the first suspension and then lets the test go on while the dialog is up.
        // Everything comes in as by-value parameters, which are kept in the coroutine's frame;
        // captures would live in the temporary lambda and be gone after this statement.
        [](Navigator *navigator, ExpressStartOffer shownOffer, std::shared_ptr<Answer> out) -> QCoro::Task<void> {
            auto showing = showExpressStartDialog(navigator, shownOffer);
            out->choice = co_await std::move(showing);
            out->done = true;
        }(_navigator.get(), offer, answer);
        QTRY_VERIFY(testui::shownDialog(QStringLiteral("build-start")));
        QDialog *dialog = testui::shownDialog(QStringLiteral("build-start"));
        QCOMPARE(dialog->windowTitle(), QString("Подготовить план версии 2?"));
        auto *allow = testui::shownChild<QCheckBox>(dialog, QStringLiteral("build-start.allow"));
        // Permissions already granted show as a ticked box that can't be changed; otherwise the
        // box is empty and left to the user.
        QCOMPARE(allow->isChecked(), granted);
        QCOMPARE(allow->isEnabled(), !granted);
        const QString grants = testui::shownChild<QLabel>(dialog, QStringLiteral("build-start.grants"))->text();
        QVERIFY(grants.startsWith("Ставить зависимости (npm, pip, flutter, cargo)"));
        // Every program the grant lets run is named, those that run anything too, and no text promises a ban.
        for (const char *program : {"npm", "npx", "node", "python", "python3", "uv", "make", "bash scripts/", "./scripts/", "docker exec",
                                    "docker compose", "git push origin local", "curl http://localhost", "chmod", "cargo", "pytest"})
            QVERIFY2(grants.contains(QString::fromUtf8(program)), program);
        QVERIFY(!grants.contains("Запрещено всегда"));
        auto *model = testui::shownChild<QComboBox>(dialog, QStringLiteral("build-start.model"));
        QVERIFY(model);
        QStringList models;
        for (int at = 0; at < model->count(); ++at)
            models << model->itemData(at).toString();
        // The first entry carries an empty value, meaning that no model is picked and the agent
        // uses its default.
        QCOMPARE(models.value(0), QString());
        QCOMPARE(model->itemText(0), QString("По умолчанию агента"));
        QCOMPARE(models.value(1), QString("opus"));
        // removeDuplicates() returns how many entries it removed, so 0 means there were no
        // repeats. It works on a copy and leaves `models` intact. The offered "opus" is the likely
        // repeat, being both the current model and a possible list entry.
        QCOMPARE(QStringList(models).removeDuplicates(), 0);
        QCOMPARE(model->currentData().toString(), QString("opus"));
        const QString explanation = testui::shownChild<QLabel>(dialog, QStringLiteral("build-start.explanation"))->text();
        QVERIFY(explanation.contains("C:\\Проекты\\Запись в клинику"));
        QVERIFY(explanation.contains("• один агент циклом /loop"));
        QVERIFY(explanation.contains("в ветку «express/v2»"));
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("build-start ") + QTest::currentDataTag());
        testshots::shoot(dialog, QStringLiteral("express-build-start-") + (granted ? "granted" : "open"));

        auto *engine = testui::shownChild<QComboBox>(dialog, QStringLiteral("build-start.agent"));
        // Index 1 is codex, following the order of `offer.engines`.
        engine->setCurrentIndex(1);
        // setCurrentIndex() doesn't emit activated(), which Qt reserves for a choice made by the
        // user, so the test emits it to act as one.
        Q_EMIT engine->activated(1);
        QTRY_VERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("build-start.explanation"))->text().contains("Codex разрешений не спрашивает"));
        QVERIFY(testui::shownChild<QLabel>(dialog, QStringLiteral("build-start.explanation"))->text().contains("тики даёт Helper"));
        QTRY_VERIFY(testui::shownChild<QComboBox>(dialog, QStringLiteral("build-start.model")));
        // Looked up again, as the change of engine may have rebuilt the list. The model must now
        // be the one set for codex, not the "opus" offered for claude.
        model = testui::shownChild<QComboBox>(dialog, QStringLiteral("build-start.model"));
        QCOMPARE(model->currentData().toString(), AgentTune::of(QStringLiteral("express_build"), QStringLiteral("codex")).model);
        if (!granted)
            allow->click();
        testui::shownChild<QPushButton>(dialog, QStringLiteral("build-start.confirm"))->click();
        QTRY_VERIFY(answer->done);
        QVERIFY(answer->choice);
        QCOMPARE(answer->choice->tune.agent, QString("codex"));
        // The answer reports a new grant, not the state of the box. Not granted: the click ticks
        // it and `allow` is true. Already granted: the box is ticked without a click, yet `allow`
        // is false.
        QCOMPARE(answer->choice->allow, !granted);
    }

    // The project screen's "Экспресс" tab is this screen; the project's news reload it, gathered, and
    // a focus request on the design step opens it.
    void theProjectScreenMountsIt()
    {
        _platform.replyJson("GET", screenExpressPath, 200, longState("components", "interview", 1));
        // Declared before the section, which receives a pointer to it through the context, so the
        // section is destroyed first.
        ProjectScreenState project(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Клиника"), .flow = QStringLiteral("express")},
                                   QStringLiteral("u-1"));
        ProjectSectionContext context;
        context.project = project.project();
        context.screen = &project;
        std::unique_ptr<QWidget> section(ProjectSections::create(ProjectTab::express, context));
        auto *screen = qobject_cast<ExpressScreen *>(section.get());
        QVERIFY(screen);
        QTRY_VERIFY(screen->state()->state());
        QVERIFY(_platform.waitForRequests("GET", screenExpressPath, 1));
        // Counts are compared with this baseline, so the test doesn't depend on how many loads
        // mounting the section took.
        const int loads = _platform.requestCount("GET", screenExpressPath);
        // Two requests for this tab and one for another must add up to a single load: the pair is
        // merged and the files request ignored.
        Q_EMIT project.events().reloadRequested(ProjectTab::express);
        Q_EMIT project.events().reloadRequested(ProjectTab::express);
        Q_EMIT project.events().reloadRequested(ProjectTab::files);
        QVERIFY(screen->state()->loads().reloadPending());
        QTRY_COMPARE(_platform.requestCount("GET", screenExpressPath), loads + 1);
        QTRY_VERIFY(!screen->state()->loads().reloadPending());
        // Checked again once nothing is pending; the wait above stops at the first extra load and
        // would miss a second one that came later.
        QCOMPARE(_platform.requestCount("GET", screenExpressPath), loads + 1);
        // Step 2 is the design step; the request must land in the expanded set, the same one the
        // user's clicks change.
        Q_EMIT project.navigation().expressDesignStepRequested();
        QTRY_VERIFY(screen->state()->marks().expandedSteps().contains(2));
    }
};

TRELK_TEST_MAIN(TestExpressScreen)
#include "test_express_screen.moc"

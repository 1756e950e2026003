// The wizard tab's view: the stage grid's columns, the fixed order of a stage's blocks, the gate and its
// conditions, the customer view, the confirmation dialog, and the tab at its sizes in both themes.
#include "core/app_settings.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "shown_widgets.h"
#include "test_env.h"
#include "services/projects/wizard_busy.h"
#include "ui/common/navigator.h"
#include "ui/projects/wizard_memory.h"
#include "ui/wizard/confirm_action.h"
#include "ui/wizard/estimate_view.h"
#include "ui/wizard/wizard_blocks.h"
#include "ui/wizard/wizard_cards.h"
#include "ui/wizard/wizard_changes_block.h"
#include "ui/wizard/wizard_doc_blocks.h"
#include "ui/wizard/wizard_review_block.h"
#include "ui/wizard/wizard_screen.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

// Lets QTest::addColumn and QFETCH carry a list of blocks as a table column. The macro specializes
// a Qt template, so it has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(QList<WizardBlock>)

namespace {

// The id p1 in this path has to match the id of the Project given to each screen here; otherwise
// the canned reply would not answer the screen's request.
const QString tabWizardPath = QStringLiteral("/api/projects/p1/wizard");

// Builds eight stages, s1 to s8, with s3 as the current one. Just s3 has blocks and the right to
// act, so a test that needs blocks elsewhere has to put them in itself. The `team` flag is the
// single difference between what a team member and a customer receive.
Json richSnapshot(bool team = true)
{
    // The three conditions take three different paths through the gate's wording: a finished
    // document, an unfinished document with a known current status, and an unfinished condition
    // that is no document and does not block. All the gates share this object, so each one names
    // the same target stage.
    Json gate{{"to_name", "Разработка"},
              {"items", Json::array({Json{{"label", "Бизнес-требования"}, {"done", true}, {"status_label", "утверждён"}, {"kind", "document"}},
                                     Json{{"label", "Техническое задание"}, {"done", false}, {"status_label", "подписан"}, {"kind", "document"},
                                          {"current_status", "pending_signature"}},
                                     Json{{"label", "Прототип"}, {"done", false}, {"blocking", false}, {"status_label", "показан"}}})}};
    Json phases = Json::array();
    const char *titles[] = {"Идея", "Интервью", "Требования", "Прототип", "Оценка", "Подготовка", "Разработка", "Приёмка"};
    for (int i = 0; i < 8; ++i) {
        // Index 0 and 1 come out as done, 2 as current and 3 to 7 as upcoming. Index 2 therefore
        // has to stay in step with current_phase "s3" and stage 3 in the object returned below.
        Json phase{{"key", "s" + std::to_string(i + 1)},
                   {"stage", i + 1},
                   {"title", titles[i]},
                   {"summary", "Что делается на этом этапе проекта, одной строкой"},
                   {"state", i < 2 ? "done" : i == 2 ? "current" : "upcoming"},
                   {"blocks", i == 2 ? Json::array({"documents", "changes"}) : Json::array()},
                   {"can_act", i == 2},
                   {"actor", "аналитик"}};
        // s8 gets no gate key at all, which is what lastStageHasNoGate builds on; s1 to s7 do, so
        // a stage that is not current still has a gate to draw.
        if (i < 7)
            phase["gate"] = gate;
        phases.push_back(phase);
    }
    // changes_waiting is the number the badge test expects, and next_stage_name differs from the
    // gate's to_name, so gateItems can tell which of the two the button takes its text from.
    return Json{{"team", team},
                {"phases", phases},
                {"current_phase", "s3"},
                {"stage", 3},
                {"stage_name", "Требования"},
                {"next_stage_name", "Прототип"},
                {"changes_waiting", 3},
                {"can_move_stage", true},
                {"gates_off", true},
                {"early_repo", true},
                {"hint", Json{{"text", "Согласуйте техническое задание с заказчиком"}, {"target", Json{{"phase", "s3"}}}}}};
}

// Children that are shown: a replaced block is gone from view at once and deleted later.
template<typename W>
W *shownChild(QWidget *screen, const QString &name)
{
    // isVisibleTo asks whether the child would be seen if the screen itself were, so a hidden
    // parent between the two rules it out while the state of the window above does not matter. The
    // first match wins; with none the caller gets a null pointer to check.
    for (W *child : screen->findChildren<W *>(name))
        if (child->isVisibleTo(screen))
            return child;
    return nullptr;
}

// The stage panel's blocks as laid out, top to bottom.
QList<WizardBlock> laidOutBlocks(WizardScreen *screen)
{
    // Reads the order from geometry, not from the screen's own list, so it can disagree with
    // shownBlocks() when a widget was inserted in the wrong place. A screen with no stage panel
    // gives an empty list.
    auto *stage = screen->findChild<QWidget *>(QStringLiteral("wizardStage"));
    if (!stage)
        return {};
    // Forces the pending layout pass now. Without it a block just added could still report its old
    // position, and the sort below would work on stale tops.
    stage->layout()->activate();
    QList<QWidget *> shown;
    // Direct children are enough: widgets nested inside a block would otherwise be taken as
    // entries of the panel.
    for (QWidget *child : stage->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(screen))
            shown << child;
    // Two widgets with the same top, such as one of zero height and its neighbour, keep the order
    // in which they are children of the panel, so the result does not vary between runs.
    std::stable_sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->geometry().top() < b->geometry().top(); });
    QList<WizardBlock> blocks;
    for (QWidget *child : std::as_const(shown)) {
        // The type tells most blocks apart; the tasks link and the gate are known by object name.
        // A shown child that matches no branch is left out silently, so a new kind of block needs
        // its own branch here or the order tests will report it as absent.
        if (dynamic_cast<WizardInterviewBlock *>(child))
            blocks << WizardBlock::interview;
        else if (dynamic_cast<WizardComponentsBlock *>(child))
            blocks << WizardBlock::components;
        else if (dynamic_cast<WizardMockupsBlock *>(child))
            blocks << WizardBlock::mockups;
        else if (dynamic_cast<WizardPrepBlock *>(child))
            blocks << WizardBlock::prep;
        else if (child->objectName() == QLatin1String("wizard.to-tasks"))
            blocks << WizardBlock::tasks;
        else if (qobject_cast<EstimateView *>(child))
            blocks << WizardBlock::estimate;
        else if (qobject_cast<WizardReviewBlock *>(child))
            blocks << WizardBlock::review;
        else if (dynamic_cast<WizardDocumentsBlock *>(child))
            blocks << WizardBlock::documents;
        else if (qobject_cast<WizardChangesBlock *>(child))
            blocks << WizardBlock::changes;
        else if (child->objectName() == QLatin1String("wizardGate"))
            blocks << WizardBlock::gate;
    }
    return blocks;
}

// Index 2 is s3, the current stage that the screen opens on, and index 3 is s4, which a test
// reaches by selecting it. With `fourth` left out, s4 keeps an empty list, as in richSnapshot.
Json withStageBlocks(bool team, const QStringList &third, const QStringList &fourth = {})
{
    Json snapshot = richSnapshot(team);
    Json blocks = Json::array();
    for (const QString &block : third)
        blocks.push_back(block.toStdString());
    snapshot["phases"][2]["blocks"] = blocks;
    Json next = Json::array();
    for (const QString &block : fourth)
        next.push_back(block.toStdString());
    snapshot["phases"][3]["blocks"] = next;
    return snapshot;
}

} // namespace

// A test first sets the canned replies, then lets shownScreen() push a real screen through the
// navigator, and finally reads the widget tree or the screen's state. The replies must come first,
// because the screen asks for its snapshot as soon as it is up. The platform and the sign-in are
// shared by the whole run, while window and navigator are new for each data row.
class TestWizardScreen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Null until initTestCase signs in; nothing in this class deletes it.
    AppSettings *_settings = nullptr;
    // Screens hold a pointer to this object, so it has to outlive them; cleanup() drops the window
    // first. A snapshot left in it could be restored by the next screen in place of the reply
    // under test, hence the reset in init().
    WizardMemory _memory;
    std::unique_ptr<QStackedWidget> _window;
    // Works on the window through a raw pointer. Declared after the window, it is also destroyed
    // before it.
    std::unique_ptr<Navigator> _navigator;

    // Returns once there is either a snapshot or an error text, so it serves errorThenRetry as
    // well as the tests that expect success. If neither arrives within 10 seconds the result is
    // null, which callers turn into a failure with QVERIFY.
    WizardScreen *shownScreen()
    {
        auto *screen = new WizardScreen(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Демо")}, 0, &_memory, {}, _navigator.get());
        _navigator->push(screen);
        if (!testenv::waitFor([screen] { return screen->state()->wizard() || !screen->state()->error().isEmpty(); }, 10000))
            return nullptr;
        // The state may have its data before the widgets have caught up. Running the waiting
        // events lets the posted rebuild and layout work happen before a test looks for children.
        QCoreApplication::processEvents();
        return screen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        // When a check fails in initTestCase, Qt Test runs none of the test functions, so these
        // can take the sign-in for granted.
        QVERIFY(_settings);
    }

    // Qt Test calls this before each data row, not just once per function, so no row sees the
    // widgets, replies or remembered snapshot of the one before.
    void init()
    {
        _platform.clearReplies();
        _memory.snapshot.reset();
        // For a team member, a stage with a "changes" block asks for this list too. The default
        // has to be set after clearReplies(), which would otherwise wipe it.
        _platform.replyJson("GET", QStringLiteral("/api/projects/p1/changes"), 200, Json{{"items", Json::array()}});
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
        _window->resize(layoutcheck::windowSize);
        _window->show();
    }

    void cleanup()
    {
        // The navigator goes first because it still points at the window.
        _navigator.reset();
        _window.reset();
    }

    // The rows stand on both sides of the two limits: 1101 gives eight columns and 1100 four, 701
    // still four and 700 two. Moving a limit by a single pixel makes one row fail.
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1101") << 1101 << 8;
        QTest::newRow("1100") << 1100 << 4;
        QTest::newRow("701") << 701 << 4;
        QTest::newRow("700") << 700 << 2;
    }
    // Checks the bare rule first and then the same width through a real layout, so a layout that
    // counted its columns in some other way would be caught.
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(wizardColumns(width), columns);
        QWidget grid;
        auto *layout = new wizard::PhaseGridLayout(&grid);
        QList<QWidget *> cards;
        // Nine is one more than the widest row holds, so cards[columns] exists and begins the
        // second row in all four cases.
        for (int i = 0; i < 9; ++i) {
            auto *card = new QWidget(&grid);
            card->setMinimumSize(40, 50);
            layout->addWidget(card);
            cards << card;
        }
        // The grid is never shown, so no resize event will place the cards; the geometry has to be
        // set by hand, with the height the layout itself asks for at this width.
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        // The gaps of 8 px are taken off first and the division rounds down: at 1101 with eight
        // columns it is (1101 - 56) / 8 = 130, so the last card of the row starts at 7 * 138 =
        // 966. At 700 with two columns it is (700 - 8) / 2 = 346.
        const int cardWidth = (width - (columns - 1) * 8) / columns;
        QCOMPARE(layout->columns(), columns);
        QCOMPARE(cards[0]->width(), cardWidth);
        QCOMPARE(cards[columns - 1]->x(), (columns - 1) * (cardWidth + 8));
        QCOMPARE(cards[columns - 1]->y(), 0);
        QCOMPARE(cards[columns]->x(), 0);
        // The second row starts below a card of the minimum height, 50, plus a gap of 8.
        QCOMPARE(cards[columns]->y(), 58);
    }

    // laidOutOrder reuses these rows, so the rule and the widgets on screen are held to the same
    // expectations. The input is what the server lists for the stage; the expected order is not
    // simply that list.
    void blockOrder_data()
    {
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<bool>("team");
        QTest::addColumn<QList<WizardBlock>>("order");
        using B = WizardBlock;
        // "prep" brings a tasks entry right behind itself, components move ahead of mockups, and
        // the gate closes the list although the server never names it.
        QTest::newRow("mockups lead") << QStringList{"mockups", "prep", "estimate", "review", "documents", "components"} << true
                                      << QList<B>{B::components, B::mockups, B::prep, B::tasks, B::estimate, B::review, B::documents, B::gate};
        // Here documents head the list and there is neither an estimate nor a review, so they stay
        // ahead of components and mockups; the interview still goes above them.
        QTest::newRow("documents first") << QStringList{"documents", "components", "interview", "mockups"} << true
                                         << QList<B>{B::interview, B::documents, B::components, B::mockups, B::gate};
        // An estimate goes above the documents even when it is listed after them, and the next row
        // shows the same for a review.
        QTest::newRow("documents listed before the estimate") << QStringList{"documents", "estimate"} << true
                                                              << QList<B>{B::estimate, B::documents, B::gate};
        QTest::newRow("documents listed before the review") << QStringList{"documents", "review"} << true
                                                            << QList<B>{B::review, B::documents, B::gate};
        // Beside a review, "changes" and "releases" add no entry of their own. In the next row,
        // without a review, "changes" becomes a block and "releases" yields the tasks entry.
        QTest::newRow("changes under a review") << QStringList{"review", "changes", "releases"} << true << QList<B>{B::review, B::gate};
        QTest::newRow("changes and releases alone") << QStringList{"releases", "changes"} << true << QList<B>{B::changes, B::tasks, B::gate};
        // Of six listed blocks a customer keeps two entries: the tasks link that "prep" stands
        // for, and the estimate. There is no gate either.
        QTest::newRow("customer") << QStringList{"interview", "prep", "estimate", "documents", "changes", "components"} << false
                                  << QList<B>{B::tasks, B::estimate};
        // An empty list is not an empty panel: a team member still gets the gate.
        QTest::newRow("nothing listed") << QStringList() << true << QList<B>{B::gate};
    }
    void blockOrder()
    {
        QFETCH(QStringList, blocks);
        QFETCH(bool, team);
        QFETCH(QList<WizardBlock>, order);
        QCOMPARE(wizardBlockOrder(blocks, team), order);
    }

    // Blocks are made at different moments (the estimate and the review when they first land, the gate
    // after its inputs): what counts is where they end up on screen.
    void laidOutOrder_data() { blockOrder_data(); }
    void laidOutOrder()
    {
        QFETCH(QStringList, blocks);
        QFETCH(bool, team);
        QFETCH(QList<WizardBlock>, order);
        _platform.replyJson("GET", tabWizardPath, 200, withStageBlocks(team, blocks));
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        QCOMPARE(laidOutBlocks(screen), order);
    }

    // `first` goes to the current stage s3 and `second` to s4. Each row has one block in both
    // lists, so its widget may survive the switch while others are created around it; the order
    // must come out right whichever is older.
    void laidOutOrderAfterASwitch_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QList<WizardBlock>>("order");
        using B = WizardBlock;
        QTest::newRow("the estimate kept under a new interview")
            << QStringList{"estimate"} << QStringList{"interview", "estimate", "documents"}
            << QList<B>{B::interview, B::estimate, B::documents, B::gate};
        QTest::newRow("the review kept under new preparation")
            << QStringList{"review", "documents"} << QStringList{"prep", "review"} << QList<B>{B::prep, B::tasks, B::review, B::gate};
        QTest::newRow("changes kept under the documents")
            << QStringList{"changes"} << QStringList{"changes", "documents"} << QList<B>{B::documents, B::changes, B::gate};
    }
    void laidOutOrderAfterASwitch()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QList<WizardBlock>, order);
        _platform.replyJson("GET", tabWizardPath, 200, withStageBlocks(true, first, second));
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        // Pins the starting order before the switch, so a failure after it can be put down to the
        // switch and not to the first build.
        QCOMPARE(laidOutBlocks(screen), wizardBlockOrder(first, true));
        // s4 is only upcoming but has a gate in the snapshot, which is why each expected order
        // ends with one.
        screen->state()->stages()._select(QStringLiteral("s4"));
        QCoreApplication::processEvents();
        QCOMPARE(laidOutBlocks(screen), order);
    }

    // Uses the customer's view, where "prep" shows as the link alone. The screen is built by hand
    // because shownScreen() passes an empty set of navigation callbacks.
    void tasksLinkOpensTheTasks()
    {
        _platform.replyJson("GET", tabWizardPath, 200, withStageBlocks(false, {"prep", "estimate"}));
        int opened = 0;
        WizardLinks::Navigation navigation;
        navigation.openTasks = [&opened] { ++opened; };
        auto *screen = new WizardScreen(Project{.id = QStringLiteral("p1"), .name = QStringLiteral("Демо")}, 0, &_memory, navigation,
                                        _navigator.get());
        _navigator->push(screen);
        QTRY_VERIFY(screen->state()->wizard());
        auto *link = shownChild<QPushButton>(screen, QStringLiteral("wizard.to-tasks"));
        QVERIFY(link);
        QCOMPARE(link->text(), QStringLiteral("Эпики и задачи →"));
        QVERIFY(link->isEnabled());
        link->click();
        QCOMPARE(opened, 1);
    }

    // There are three forms of suffix. A finished condition gets its label after a dash, an
    // unfinished one that is no document gets the "needed" wording, and an unfinished document
    // gets a colon, the status needed and the status it has now. With no status label there is no
    // suffix.
    void gateState_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("no status") << QByteArray(R"({"label":"x","done":false})") << "";
        QTest::newRow("done") << QByteArray(R"({"done":true,"status_label":"утверждён","kind":"document"})") << " — утверждён";
        QTest::newRow("not a document") << QByteArray(R"({"done":false,"status_label":"проведено"})") << " — нужно: проведено";
        // With `done` left out the condition counts as unfinished, and with no current_status the
        // text says the document does not exist yet.
        QTest::newRow("no document yet") << QByteArray(R"({"kind":"document","status_label":"утверждён"})") << ": нужен «утверждён», документа ещё нет";
        QTest::newRow("pending signature") << QByteArray(R"({"kind":"document","status_label":"подписан","current_status":"pending_signature"})")
                                           << ": нужен «подписан», сейчас «на подписи»";
        QTest::newRow("draft") << QByteArray(R"({"kind":"document","status_label":"подписан","current_status":"draft"})")
                               << ": нужен «подписан», сейчас «черновик»";
        // A status code without a translation is shown as it came, so the user still sees
        // something instead of a gap.
        QTest::newRow("unknown code") << QByteArray(R"({"kind":"document","status_label":"подписан","current_status":"archived"})")
                                      << ": нужен «подписан», сейчас «archived»";
    }
    void gateState()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, suffix);
        // The parse result is dereferenced without a check because the rows are fixed, valid JSON;
        // a new row has to be valid too.
        QCOMPARE(wizardGateState(*json::parse(item)), suffix);
    }

    void gateItems()
    {
        _platform.replyJson("GET", tabWizardPath, 200, richSnapshot());
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        // The mark follows `done`, and the words in brackets on the last line come from `blocking`
        // being false.
        QCOMPARE(testui::shownTexts(screen, QStringLiteral("wizardGateItem"), testui::Blanks::keep), (QStringList{"✓ Бизнес-требования — утверждён",
                                                 "○ Техническое задание: нужен «подписан», сейчас «на подписи»",
                                                 "○ Прототип — нужно: показан (по желанию)"}));
        auto *advance = shownChild<QPushButton>(screen, QStringLiteral("wizard.advance"));
        QVERIFY(advance);
        // The button is named after the gate's to_name, not after next_stage_name, which says
        // "Прототип" in this snapshot.
        QCOMPARE(advance->text(), QStringLiteral("Перейти на этап «Разработка» →"));
        QVERIFY(shownChild<QWidget>(screen, QStringLiteral("wizardEarlyRepo")));
        QCOMPARE(screen->shownBlocks(), (QList<WizardBlock>{WizardBlock::documents, WizardBlock::changes, WizardBlock::gate}));
        // Another stage: not current, so no button and no early repository.
        screen->state()->stages()._select(QStringLiteral("s5"));
        QCoreApplication::processEvents();
        // s5 has the same gate in the data, so a missing button here shows that being the current
        // stage decides it, not having a gate.
        QVERIFY(!shownChild<QPushButton>(screen, QStringLiteral("wizard.advance")));
        QVERIFY(!shownChild<QWidget>(screen, QStringLiteral("wizardEarlyRepo")));
    }

    // Two cases in one snapshot: a gate with no conditions reads as all ready, and a team member
    // who may not move the stage finds a note about the administrator where the button would be.
    void emptyGateAndAdministrator()
    {
        Json snapshot = richSnapshot();
        snapshot["phases"][2]["gate"]["items"] = Json::array();
        snapshot["can_move_stage"] = false;
        _platform.replyJson("GET", tabWizardPath, 200, snapshot);
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        QStringList texts;
        for (QLabel *label : shownChild<QWidget>(screen, QStringLiteral("wizardGate"))->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("всё готово")));
        QVERIFY(texts.contains(QStringLiteral("этап переводит администратор проекта")));
        QVERIFY(!shownChild<QPushButton>(screen, QStringLiteral("wizard.advance")));
    }

    // s3 still says "current" in this snapshot while current_phase names s8. If the screen opened
    // on s3 its gate would show, so the check also proves that current_phase picks the stage.
    void lastStageHasNoGate()
    {
        Json snapshot = richSnapshot();
        snapshot["current_phase"] = "s8";
        snapshot["phases"][7]["state"] = "current";
        _platform.replyJson("GET", tabWizardPath, 200, snapshot);
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        QVERIFY(!shownChild<QWidget>(screen, QStringLiteral("wizardGate")));
        bool last = false;
        for (QLabel *label : screen->findChildren<QLabel *>())
            last = last || label->text() == QStringLiteral("Последний этап пути: дальше — сопровождение.");
        QVERIFY(last);
    }

    // s3 lists "documents" and "changes" and has a gate, yet a customer gets none of the three.
    void customerView()
    {
        _platform.replyJson("GET", tabWizardPath, 200, richSnapshot(false));
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        QVERIFY(!shownChild<QWidget>(screen, QStringLiteral("wizardGate")));
        QVERIFY(screen->shownBlocks().isEmpty());
    }

    void waitingBadgeOnTheChangesStage()
    {
        _platform.replyJson("GET", tabWizardPath, 200, richSnapshot());
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        QStringList badges;
        for (QWidget *badge : screen->findChildren<QWidget *>(QStringLiteral("wizardPhaseBadge")))
            if (badge->isVisibleTo(screen))
                badges << badge->accessibleName() + QLatin1Char('|') + badge->toolTip();
        QCOMPARE(badges, QStringList{QStringLiteral("3|Правки заказчика ждут решения: 3")});
    }

    void errorThenRetry()
    {
        _platform.replyJson("GET", tabWizardPath, 503, Json{{"detail", "Платформа занята"}});
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        QCOMPARE(screen->state()->error(), QStringLiteral("Платформа занята"));
        // The good reply has to be in place before the click, because the click sends the request.
        _platform.replyJson("GET", tabWizardPath, 200, richSnapshot());
        // Looks for the button by name first and then by its text among the visible ones, so the
        // test does not depend on how the notice names its button.
        auto *retry = screen->findChild<QPushButton *>(QStringLiteral("errorNotice.retry"));
        if (!retry)
            for (QPushButton *button : screen->findChildren<QPushButton *>())
                if (button->isVisible() && button->text().contains(QStringLiteral("Повторить")))
                    retry = button;
        QVERIFY(retry);
        retry->click();
        QTRY_VERIFY(screen->state()->wizard());
        QVERIFY(screen->state()->error().isEmpty());
    }

    // Escape must count as a plain "no", the same as the cancel button, and not leave the question
    // unanswered.
    void confirmAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("result");
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void confirmAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, result);
        // The question is started but not awaited yet: it ends only when the dialog is answered,
        // and awaiting it here would block the clicks below.
        auto asking = confirmAction(_navigator.get(), QStringLiteral("Пересобрать оценку?"), QStringLiteral("Текущая оценка будет заменена."),
                                    QStringLiteral("Пересобрать"));
        QDialog *dialog = nullptr;
        // The macro evaluates the whole expression again on each try, so the assignment keeps
        // searching until the dialog exists and is visible.
        QTRY_VERIFY((dialog = _window->findChild<QDialog *>(QStringLiteral("estimate-confirm"))) && dialog->isVisible());
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("estimate-confirm.cancel"));
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("estimate-confirm.confirm"));
        QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
        QCOMPARE(confirm->text(), QStringLiteral("Пересобрать"));
        if (how == QLatin1String("confirm"))
            confirm->click();
        else if (how == QLatin1String("cancel"))
            cancel->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        const std::optional<bool> answer = testenv::await(std::move(asking));
        // Compared as an optional, so an answer that never came differs from both true and false
        // and fails the row.
        QCOMPARE(answer, std::optional<bool>(result));
    }

    // The widths repeat the limit of gridColumns, but here they are the width of the whole window.
    void theTabAtItsSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("team");
        QTest::newRow("1101") << QSize(1101, 720) << true;
        QTest::newRow("1100") << QSize(1100, 720) << true;
        QTest::newRow("1100, customer") << QSize(1100, 720) << false;
    }
    void theTabAtItsSizes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, team);
        _platform.replyJson("GET", tabWizardPath, 200, richSnapshot(team));
        // The size is set before the screen is pushed, so its first layout already happens at the
        // width under test.
        _window->resize(size);
        WizardScreen *screen = shownScreen();
        QVERIFY(screen);
        LAYOUT_CHECK(_window.get(), size, QStringLiteral("wizard tab"));
    }

    void loadingAndErrorViewsAtTheirSize()
    {
        // The reply is held back for 3 seconds so that the loading view is still up when the
        // layout is measured. For the same reason the test skips shownScreen(), which would wait
        // until the snapshot had arrived.
        _platform.reply("GET", tabWizardPath, FakeReply::json(200, richSnapshot())).withDelay(3000);
        auto *screen = new WizardScreen(Project{.id = QStringLiteral("p1")}, 0, &_memory, {}, _navigator.get());
        _navigator->push(screen);
        QCoreApplication::processEvents();
        LAYOUT_CHECK(_window.get(), QSize(1100, 720), QStringLiteral("wizard loading"));
    }
};

TRELK_TEST_MAIN(TestWizardScreen)
#include "test_wizard_screen.moc"

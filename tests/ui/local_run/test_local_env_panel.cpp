#include "core/app_settings.h"
#include "layout_check.h"
#include "services/agents/process_state.h"
#include "services/agents/shell_env.h"
#include "ui/common/app_style.h"
#include "ui/local_run/local_env_panel.h"
#include "ui/local_run/local_env_panel_state.h"

#include "fake_docker.h"
#include "fake_platform.h"
#include "test_env.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>

namespace {

using testfiles::readAll;
using testfiles::writeFile;

QStringList labels(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

QPushButton *buttonOf(QWidget *root, const QString &text, int index = 0)
{
    int seen = 0;
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text && seen++ == index)
            return button;
    return nullptr;
}

const char *description = R"json({
  "compose": "services:\n  web: {}\n  api: {}\n  jobs: {}\n  db: {}\n  cache: {}\n",
  "env_example": "API_KEY=\n",
  "components": [
    {"name": "web", "path": "web", "kind": "web", "port": 3000, "source": "build"},
    {"name": "api", "path": "api", "kind": "web", "port": 8080, "source": "build"},
    {"name": "jobs", "kind": "worker", "source": "image"}
  ],
  "services": [
    {"name": "db", "kind": "postgres", "port": 5432, "user": "app", "password": "s3cret", "database": "shop"},
    {"name": "cache", "kind": "redis", "port": 6379}
  ],
  "jobs": [{"name": "migrate", "component": "api", "command": ["npm", "run", "migrate"]}, {"name": "idle", "component": "api"}],
  "platform_builds": [{"name": "desktop", "path": "desktop", "targets": ["windows", "macos"]}],
  "notes": ["Базы поднимаются пустыми."]
})json";

} // namespace

// The local environment panel driven through its state against the fake platform and a fake docker, its
// consoles recorded instead of shown, and its cards under the layout check.
class TestLocalEnvPanel : public FakeDockerTest {
    Q_OBJECT

    QTemporaryDir projects;
    AppSettings *settings = nullptr;
    QStringList consoles; // title | hint | output

    // The compose sub-command and what follows it, for each compose call.
    QStringList composeCalls()
    {
        QStringList out;
        for (const QString &call : calls())
            if (call.startsWith(QLatin1String("compose|")))
                out << call.section(QLatin1Char('|'), 7);
            else if (!call.startsWith(QLatin1String("info")))
                out << call;
        return out;
    }

    void recordConsoles(LocalEnvPanelState *state)
    {
        state->setConsole([this](QString title, ProcessStarter starter, QString hint) -> QCoro::Task<void> {
            auto starting = starter();
            std::unique_ptr<QProcess> process = co_await std::move(starting);
            auto waiting = stopRunning(process.get(), std::chrono::seconds(10));
            co_await std::move(waiting);
            consoles << title + QStringLiteral(" | ") + hint + QStringLiteral(" | ") + QString::fromUtf8(process->readAll()).trimmed();
        });
    }

    QString dir() const { return projects.filePath(QStringLiteral("shop")); }

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        settings = testenv::signedInTo(platform);
        QVERIFY(settings);
        installDocker(answeringDocker);
        platform.reply("GET", "/api/projects/p-shop/dev-environment", 200, description);
    }

    void init()
    {
        forgetAnswers();
        QDir(dir()).removeRecursively();
        QDir().mkpath(dir());
        writeFile(dir() + QStringLiteral("/web/Dockerfile"), "# trelk-starter: node-22\nFROM node\n");
        QVERIFY(testenv::awaitVoid(settings->setSyncDir(shop.id, dir())));
        answer(QStringLiteral("info"), "27.3.1\n");
        answer(QStringLiteral("ps"), R"ps([{"Service":"web","State":"running","Status":"Up 3 minutes","Publishers":[{"TargetPort":3000,"PublishedPort":3001}]},
            {"Service":"db","State":"running","Status":"Up","Publishers":[{"TargetPort":5432,"PublishedPort":5433}]},
            {"Service":"cache","State":"exited","Status":"Exited (0)"}])ps");
        consoles.clear();
    }

    void cleanupTestCase() { restorePath(); }

    void withoutAFolder()
    {
        QVERIFY(testenv::awaitVoid(settings->setSyncDir(shop.id, projects.filePath(QStringLiteral("gone")))));
        LocalEnvPanel panel(shop, nullptr);
        QTRY_VERIFY(panel.state()->loaded());
        QVERIFY(labels(&panel).contains(QStringLiteral("не выбрана — вкладка «Файлы» → «Синхронизация»")));
        for (const char *title : {"Поднять всё", "Подготовить", "Остановить всё"})
            QVERIFY2(!buttonOf(&panel, QString::fromUtf8(title))->isEnabled(), title);
        QVERIFY(panel.state()->containers().isEmpty());
        QVERIFY(!composeCalls().contains(QStringLiteral("ps|--all|--format|json")));
        LAYOUT_CHECK(&panel, layoutcheck::windowSize, QStringLiteral("local environment, no folder"));
    }

    void filledCards()
    {
        LocalEnvPanel panel(shop, nullptr);
        QTRY_VERIFY(panel.state()->loaded());
        QVERIFY(testenv::await(panel.state()->env().prepare()));
        QVERIFY(testenv::awaitVoid(panel.state()->reload()));
        const QStringList texts = labels(&panel);
        for (const char *expected : {"запущен · 27.3.1", "не вписаны: API_KEY — откройте .trelk/dev/.env", "Базы поднимаются пустыми.",
                                     "заготовка Dockerfile от платформы (node-22) — поправьте под проект",
                                     "нет Dockerfile в api — «Собрать» предложит заготовку", "desktop · windows", "scripts/ci/build-windows.sh",
                                     "собирается на Mac", "нет Dockerfile — не запустить",
                                     "компонент api · npm run migrate", "компонент api", "db · PostgreSQL",
                                     "postgresql://app:••••••@localhost:5433/shop", "cache · Redis", "не поднята", "web:/data",
                                     "работает", "остановлен", "не поднят"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        // The address is a link that opens the component.
        QVERIFY(texts.join(QLatin1Char('\n')).contains(QStringLiteral(">http://localhost:3001 · Up 3 minutes</a>")));
        QVERIFY(!texts.join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
        QVERIFY(!buttonOf(&panel, QStringLiteral("Собрать"), 3)->isEnabled()); // macos
        QVERIFY(buttonOf(&panel, QStringLiteral("Снять дамп")));
        LAYOUT_CHECK(&panel, layoutcheck::windowSize, QStringLiteral("local environment, filled"));
    }

    void upSkipsComponentsWithoutDockerfile()
    {
        LocalEnvPanelState state(shop);
        recordConsoles(&state);
        QVERIFY(testenv::awaitVoid(state.reload()));
        answer(QStringLiteral("up"), "started");
        QVERIFY(testenv::awaitVoid(state.up()));
        QCOMPARE(consoles, QStringList{"Поднять локальное окружение | Пропущены — нет Dockerfile: api. | started"});
        QCOMPARE(state.note(), QStringLiteral("Поднято без api: у них нет Dockerfile"));
        QVERIFY(composeCalls().contains(QStringLiteral("up|-d|--build|--|web|jobs|db|cache")));
        QVERIFY(QFileInfo::exists(dir() + QStringLiteral("/.trelk/dev/compose.yml")));
        QVERIFY(state.busy().isEmpty());
    }

    void nothingToRaise()
    {
        platform.replyOnce("GET", "/api/projects/p-shop/dev-environment",
                           FakeReply::json(200, *json::parse(R"({"components":[{"name":"a","path":"a","source":"build"},{"name":"b","path":"b","source":"build"}]})")));
        platform.replyOnce("GET", "/api/projects/p-shop/dev-environment",
                           FakeReply::json(200, *json::parse(R"({"components":[{"name":"a","path":"a","source":"build"},{"name":"b","path":"b","source":"build"}]})")));
        LocalEnvPanelState state(shop);
        recordConsoles(&state);
        QVERIFY(testenv::awaitVoid(state.reload()));
        QVERIFY(testenv::awaitVoid(state.up()));
        QCOMPARE(state.error(), QStringLiteral("Поднимать нечего: ни у одного компонента нет Dockerfile (a, b). Нажмите «Собрать» у "
                                               "компонента — там задание агенту."));
        QCOMPARE(consoles, QStringList{});
    }

    void actionsAndBanners()
    {
        LocalEnvPanelState state(shop);
        QVERIFY(testenv::awaitVoid(state.reload()));
        writeFile(state.env().composeFile(), "services: {}\n");
        answer(QStringLiteral("restart"), "");
        QVERIFY(testenv::awaitVoid(state.cards().restart(QStringLiteral("web"))));
        QCOMPARE(state.note(), QStringLiteral("web перезапущен"));
        answer(QStringLiteral("down"), "", 1);
        QVERIFY(testenv::awaitVoid(state.downAll()));
        QCOMPARE(state.error(), QStringLiteral("команда не выполнилась"));
        QCOMPARE(state.note(), QString());
        answer(QStringLiteral("stop"), "out", 1, "no such service ");
        QVERIFY(testenv::awaitVoid(state.cards().stop(QStringLiteral("web"))));
        QCOMPARE(state.error(), QStringLiteral("no such service out"));
        QVERIFY(state.busy().isEmpty());
    }

    // A reset removes the service's named volumes too before it starts it again, empty.
    void resetRemovesNamedVolumes()
    {
        LocalEnvPanelState state(shop);
        QVERIFY(testenv::awaitVoid(state.reload()));
        writeFile(state.env().composeFile(), "services: {}\n");
        answer(QStringLiteral("config"), R"({"services":{"db":{"volumes":[{"type":"volume","source":"pgdata","target":"/var/lib/postgresql/data"},
            {"type":"bind","source":"/tmp/x","target":"/x"}]}},"volumes":{"pgdata":{"name":"trelk-shop_pgdata"}}})");
        answer(QStringLiteral("volume"), "trelk-shop_pgdata\n");
        QVERIFY(testenv::awaitVoid(state.cards().reset(QStringLiteral("db"))));
        QCOMPARE(state.note(), QStringLiteral("db поднята заново, пустой"));
        QStringList tail = composeCalls();
        tail.removeAll(QStringLiteral("ps|--all|--format|json"));
        QCOMPARE(tail.mid(tail.size() - 5), (QStringList{"config|--format|json",
                                                         "volume|ls|--quiet|--filter|label=com.docker.compose.project=trelk-shop",
                                                         "rm|-s|-f|-v|--|db", "volume|rm|-f|trelk-shop_pgdata", "up|-d|--|db"}));
        // When the removal fails the database is not started again.
        QFile::remove(bin.filePath(QStringLiteral("calls")));
        answer(QStringLiteral("rm"), "", 1, "cannot remove");
        QVERIFY(testenv::awaitVoid(state.cards().reset(QStringLiteral("db"))));
        QCOMPARE(state.error(), QStringLiteral("cannot remove"));
        QVERIFY(!composeCalls().contains(QStringLiteral("up|-d|--|db")));
    }

    // A name from the platform never reaches docker as an option: it is refused, and a name goes after "--".
    void namesFollowTheOptions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("call");
        QTest::newRow("restart") << "restart" << "--timeout=0" << "restart|--|web";
        QTest::newRow("stop") << "stop" << "-t0" << "stop|--|web";
        QTest::newRow("reset") << "reset" << "-V" << "up|-d|--|web";
    }
    void namesFollowTheOptions()
    {
        QFETCH(QString, action);
        QFETCH(QString, name);
        LocalEnvPanelState state(shop);
        QVERIFY(testenv::awaitVoid(state.reload()));
        writeFile(state.env().composeFile(), "services: {}\n");
        answer(QStringLiteral("config"), "{}");
        const auto act = [&](const QString &target) {
            return action == QLatin1String("restart") ? state.cards().restart(target)
                   : action == QLatin1String("stop")  ? state.cards().stop(target)
                                                      : state.cards().reset(target);
        };
        QVERIFY(testenv::awaitVoid(act(name)));
        QCOMPARE(state.error(), QStringLiteral("Имя «") + name
                                    + QStringLiteral("» не годится для docker: нужны латинские буквы, цифры, «_», «.» и «-», "
                                                     "первой — буква или цифра."));
        // No argument of any docker call is the name (a temporary folder's name may hold its letters).
        for (const QString &call : calls())
            QVERIFY2(!call.split(QLatin1Char('|')).contains(name), qPrintable(call));
        QVERIFY(testenv::awaitVoid(act(QStringLiteral("web"))));
        QCOMPARE(state.error(), QString());
        QFETCH(QString, call);
        QVERIFY2(composeCalls().contains(call), qPrintable(composeCalls().join(QLatin1Char('\n'))));
    }

    // A volume the compose file only uses (external, or named after another project's) is not the
    // database's to lose: only volumes this compose project made go.
    void resetKeepsVolumesItDidNotMake()
    {
        LocalEnvPanelState state(shop);
        QVERIFY(testenv::awaitVoid(state.reload()));
        writeFile(state.env().composeFile(), "services: {}\n");
        answer(QStringLiteral("config"), R"({"services":{"db":{"volumes":[{"type":"volume","source":"pgdata","target":"/a"},
            {"type":"volume","source":"shared","target":"/b"},{"type":"volume","source":"borrowed","target":"/c"}]}},
            "volumes":{"pgdata":{"name":"trelk-shop_pgdata"},"shared":{"name":"shared-data","external":true},
            "borrowed":{"name":"blog_pgdata"}}})");
        // What docker lists as made by this compose project.
        answer(QStringLiteral("volume"), "trelk-shop_pgdata\nshared-data-old\n");
        QVERIFY(testenv::awaitVoid(state.cards().reset(QStringLiteral("db"))));
        QCOMPARE(state.error(), QString());
        QStringList removals;
        for (const QString &call : composeCalls())
            if (call.startsWith(QLatin1String("volume|rm")))
                removals << call;
        QCOMPARE(removals, QStringList{"volume|rm|-f|trelk-shop_pgdata"});
    }

    void dockerWatchFindsTheEngine()
    {
        answer(QStringLiteral("info"), "Client: 27", 1, "Cannot connect to the Docker daemon\n");
        writeFile(dir() + QStringLiteral("/.trelk/dev/compose.yml"), "services: {}\n");
        LocalEnvDocker::limits().dockerWatch = std::chrono::milliseconds(100);
        LocalEnvPanelState state(shop);
        QVERIFY(testenv::awaitVoid(state.reload()));
        QCOMPARE(state.docker().state(), QStringLiteral("stopped"));
        QVERIFY(state.docker().watching());
        QVERIFY(state.containers().isEmpty());
        answer(QStringLiteral("info"), "27.3.1\n");
        QTRY_VERIFY_WITH_TIMEOUT(state.note() == QStringLiteral("Docker запущен"), 9000);
        LocalEnvDocker::limits() = {};
        QVERIFY(!state.docker().watching());
        QCOMPARE(state.containers().size(), 3);
    }

    // The platform's starter Dockerfile comes into the folder from the repository's default branch.
    void starterDockerfile()
    {
        const QString origin = projects.filePath(QStringLiteral("origin.git"));
        const QString seed = projects.filePath(QStringLiteral("seed"));
        const auto git = [](const QString &where, const QStringList &arguments) {
            QProcess process;
            process.setWorkingDirectory(where);
            process.start(QStringLiteral("git"), arguments);
            process.waitForFinished(20000);
            return process.exitCode();
        };
        QCOMPARE(git(projects.path(), {"init", "-q", "--bare", "-b", "main", origin}), 0);
        QCOMPARE(git(projects.path(), {"clone", "-q", origin, seed}), 0);
        writeFile(seed + "/README.md", "shop\n");
        git(seed, {"-c", "user.email=t@example.com", "-c", "user.name=T", "add", "-A"});
        git(seed, {"-c", "user.email=t@example.com", "-c", "user.name=T", "commit", "-qm", "start"});
        git(seed, {"push", "-q", "origin", "main"});
        QDir(dir()).removeRecursively();
        QCOMPARE(git(projects.path(), {"clone", "-q", origin, dir()}), 0);
        // The platform commits the starter to the repository.
        writeFile(seed + "/api/Dockerfile", "# trelk-starter: Node 22\nFROM node:22\n");
        writeFile(seed + "/api/.dockerignore", "node_modules\n");
        git(seed, {"-c", "user.email=t@example.com", "-c", "user.name=T", "add", "-A"});
        git(seed, {"-c", "user.email=t@example.com", "-c", "user.name=T", "commit", "-qm", "starter"});
        git(seed, {"push", "-q", "origin", "main"});

        platform.replyJson("POST", "/api/projects/p-shop/components/api/dockerfile", 200,
                           Json{{"label", "Node 22"}, {"path", "api/Dockerfile"}});
        LocalEnvPanelState state(shop);
        QVERIFY(testenv::awaitVoid(state.cards().createStarter(*json::parse(R"({"name":"api","path":"api"})")), 30000));
        QCOMPARE(state.error(), QString());
        QCOMPARE(state.note(), QStringLiteral("Заготовка Dockerfile (Node 22) — в репозитории и в папке: api/Dockerfile. Поправьте под проект и соберите."));
        QCOMPARE(readAll(dir() + "/api/.dockerignore"), QStringLiteral("node_modules\n"));
        QVERIFY(readAll(dir() + "/api/Dockerfile").startsWith(QStringLiteral("# trelk-starter: Node 22")));

        QFile::remove(dir() + "/api/Dockerfile");
        platform.replyJson("POST", "/api/projects/p-shop/components/api/dockerfile", 409,
                           Json{{"detail", "Dockerfile уже есть"}, {"code", "DOCKERFILE_EXISTS"}});
        QVERIFY(testenv::awaitVoid(state.cards().createStarter(*json::parse(R"({"name":"api","path":"api"})")), 30000));
        QCOMPARE(state.note(), QStringLiteral("Dockerfile уже был в репозитории — взял его в папку"));
        QVERIFY(QFileInfo::exists(dir() + "/api/Dockerfile"));

        platform.replyJson("POST", "/api/projects/p-shop/components/api/dockerfile", 403, Json{{"detail", "Нет прав"}});
        QVERIFY(testenv::awaitVoid(state.cards().createStarter(*json::parse(R"({"name":"api","path":"api"})")), 30000));
        QCOMPARE(state.error(), QStringLiteral("Нет прав"));
        QVERIFY(state.busy().isEmpty());
    }

    void maskedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password") << "postgresql://app:p:w@localhost:5433/shop" << "postgresql://app:••••••@localhost:5433/shop";
        QTest::newRow("no user name") << "postgresql://:s3cret@localhost:5433/shop" << "postgresql://:••••••@localhost:5433/shop";
        QTest::newRow("encoded signs in the password")
            << "postgresql://app:a%40b%2Fc%3A@localhost:5433/shop" << "postgresql://app:••••••@localhost:5433/shop";
        QTest::newRow("no password") << "redis://localhost:6380/0" << "redis://localhost:6380/0";
        QTest::newRow("user without password") << "postgresql://app@localhost/shop" << "postgresql://app@localhost/shop";
    }
    void maskedUrls()
    {
        QFETCH(QString, url);
        QTEST(LocalEnvCards::maskedUrl(url), "shown");
    }
};

TRELK_TEST_MAIN(TestLocalEnvPanel)
#include "test_local_env_panel.moc"

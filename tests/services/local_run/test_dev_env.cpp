#include "core/app_error.h"
#include "core/app_settings.h"
#include "services/agents/process_state.h"
#include "services/agents/shell_env.h"
#include "services/local_run/local_env.h"

#include "fake_docker.h"
#include "fake_platform.h"
#include "finished_process.h"
#include "hostile_files.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using Containers = QList<LocalContainer>;
Q_DECLARE_METATYPE(Containers)

namespace {

using testfiles::readAll;
using testfiles::writeFile;

Json parsed(const char *text) { return *json::parse(text); }

} // namespace

// The development environment against the fake platform's description and a fake docker that records its
// arguments and answers each compose sub-command from its own files; builds run in /bin/bash (for Git Bash).
class TestDevEnv : public FakeDockerTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(testenv::signedInTo(platform));
        installDocker(answeringDocker);
    }

    void init() { forgetAnswers(); }

    void cleanupTestCase() { restorePath(); }

    void names()
    {
        Project bare;
        bare.id = QStringLiteral("7f3c2a90-1111-2222");
        const LocalEnv env(bare, QStringLiteral("/w/p"));
        QCOMPARE(env.composeProject(), QStringLiteral("trelk-7f3c2a90"));
        QCOMPARE(env.devDir(), QStringLiteral("/w/p/.trelk/dev"));
        QCOMPARE(env.compose({QStringLiteral("up"), QStringLiteral("-d")}),
                 (QStringList{"compose", "-f", "/w/p/.trelk/dev/compose.yml", "--env-file", "/w/p/.trelk/dev/.env", "-p",
                              "trelk-7f3c2a90", "up", "-d"}));
        QVERIFY(!env.prepared());
    }

    void mergeEnv_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("example");
        QTest::addColumn<QString>("merged");
        QTest::newRow("every example variable named: unchanged") << "A=mine\n# B=x\nB=2  \n\n" << "A=1\nB=changed\n" << "A=mine\n# B=x\nB=2  \n\n";
        QTest::newRow("new variables appended, repeats kept")
            << "A=mine\n\n" << "# comment\nA=1\nC=3\n  # D=indented comment with =\nC=4\nE\n"
            << "A=mine\nC=3\n  # D=indented comment with =\nC=4\n";
        QTest::newRow("no current: first line stays first, even a variable")
            << "" << "A=1\nB=2" << "A=1\nA=1\nB=2\n";
        QTest::newRow("no current, comment header") << "" << "# env\nA=1" << "# env\nA=1\n";
        QTest::newRow("no current, empty example") << "" << "" << "\n";
        QTest::newRow("commented current key is no key") << "  # A=old\n" << "A=1" << "  # A=old\nA=1\n";
    }

    void mergeEnv()
    {
        QFETCH(QString, current);
        QFETCH(QString, example);
        QTEST(LocalEnv::mergeEnv(current, example), "merged");
    }

    void parsePs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Containers>("containers");
        const LocalContainer db{"db", "running", "Up 2 minutes", {{5432, 5433}}};
        const LocalContainer web{"web", "exited", "Exited (1)", {}};
        QTest::newRow("array") << "[{\"Service\":\"db\",\"State\":\"Running\",\"Status\":\"Up 2 minutes\",\"Publishers\":[{\"TargetPort\":5432,\"PublishedPort\":0},{\"TargetPort\":5432,\"PublishedPort\":5432},{\"TargetPort\":5432,\"PublishedPort\":5433}]},{\"Service\":\"web\",\"State\":\"exited\",\"Status\":\"Exited (1)\"},7]"
                               << Containers{db, web};
        QTest::newRow("one object") << "{\"Service\":\"web\",\"State\":\"EXITED\",\"Status\":\"Exited (1)\",\"Publishers\":null}" << Containers{web};
        QTest::newRow("a line each, junk skipped")
            << "{\"Service\":\"db\",\"State\":\"running\",\"Status\":\"Up 2 minutes\",\"Publishers\":[{\"TargetPort\":5432,\"PublishedPort\":5433}]}\n"
               "WARN[0000] some warning\n{\"Service\":\"web\",\"State\":\"exited\",\"Status\":\"Exited (1)\"}\n"
            << Containers{db, web};
        QTest::newRow("nothing") << "  \n" << Containers{};
    }

    void parsePs()
    {
        QFETCH(QString, text);
        QTEST(LocalEnv::parsePs(text), "containers");
        QVERIFY(LocalEnv::parsePs("{\"State\":\"running\"}").first().running());
    }

    void prepareWritesComposeAndMergesEnv()
    {
        QTemporaryDir dir;
        platform.replyJson("GET", "/api/projects/p-shop/dev-environment", 200,
                           parsed("{\"compose\":\"services:\\n  db:\\n    environment:\\n      POSTGRES_PASSWORD: ${POSTGRES_PASSWORD}\\n\",\"env_example\":\"# dev\\nPOSTGRES_PASSWORD=\\nAPI_KEY=\\n\"}"));
        const LocalEnv env(shop, dir.path());
        const auto description = testenv::await(env.prepare());
        QVERIFY(description);
        QVERIFY(env.prepared());
        QCOMPARE(readAll(env.composeFile()), QStringLiteral("services:\n  db:\n    environment:\n      POSTGRES_PASSWORD: ${POSTGRES_PASSWORD}\n"));
        const QString first = readAll(env.envFile());
        const QRegularExpressionMatch password = QRegularExpression(QStringLiteral("^POSTGRES_PASSWORD=([0-9a-f]{16,})$"),
                                                                    QRegularExpression::MultilineOption).match(first);
        QVERIFY2(password.hasMatch(), qPrintable(first));
        // The file holds the password: the user's alone.
        QCOMPARE(QFile::permissions(env.envFile()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(first.startsWith(QStringLiteral("# dev\n")));
        const std::optional<LocalEnvFiles> read = testenv::await(env.readFiles({}));
        QVERIFY(read);
        QCOMPARE(read->emptySecrets, QStringList{"API_KEY"});
        QCOMPARE(read->failure, QString());
        QCOMPARE(LocalEnv::connectionUrl(parsed("{\"kind\":\"postgres\",\"name\":\"db\"}"), 5433, read->password),
                 QStringLiteral("postgresql://trelk:%1@localhost:5433/trelk").arg(password.captured(1)));
        // The user's values stay; the password is not made anew.
        const QString filled = QString(first).replace(QStringLiteral("API_KEY=\n"), QStringLiteral("API_KEY=secret\n"));
        writeFile(env.envFile(), filled.toUtf8());
        QVERIFY(testenv::await(env.prepare()));
        QCOMPARE(readAll(env.envFile()), filled);
        const std::optional<LocalEnvFiles> again = testenv::await(env.readFiles({}));
        QVERIFY(again);
        QCOMPARE(again->emptySecrets, QStringList{});
        // A second computer gets another password.
        QTemporaryDir other;
        const LocalEnv second(shop, other.path());
        QVERIFY(testenv::await(second.prepare()));
        QVERIFY(!readAll(second.envFile()).contains(password.captured(1)));
    }

    // The environment's files go below the project folder level by level: with .trelk or .trelk/dev a
    // link (a dangling one too), the preparation fails and nothing is written where the link leads.
    void prepareWritesNothingBehindALink_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("dangling");
        for (const char *level : {".trelk", ".trelk/dev"})
            for (const bool dangling : {false, true})
                QTest::addRow("%s %s", dangling ? "dangling" : "linked", level) << QString::fromLatin1(level) << dangling;
    }
    void prepareWritesNothingBehindALink()
    {
        QFETCH(QString, level);
        QFETCH(bool, dangling);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("project"));
        QVERIFY(QDir().mkpath(root));
        const QString outside = hostile::plantLevelLink(root, level, QString(), dangling);
        const QStringList before = QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        platform.replyJson("GET", "/api/projects/p-shop/dev-environment", 200, parsed("{\"compose\":\"services: {}\\n\",\"env_example\":\"A=\\n\"}"));
        const LocalEnv env(shop, root);
        bool refused = false;
        try {
            refused = !testenv::await(env.prepare());
        } catch (const FileError &) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        if (dangling)
            QVERIFY(!QFileInfo::exists(outside));
    }

    // ".env" and a component's Dockerfile are the user's and the agent's: whatever stands there, the panel's
    // read settles at once on a worker, takes nothing from outside, and says why ".env" was not read.
    void hostileEnvFiles_data()
    {
        QTest::addColumn<hostile::Shape>("shape");
        QTest::addColumn<bool>("refused"); // false: the growing file may also be read up to its cap
        for (const hostile::Shape shape : hostile::allShapes())
            QTest::newRow(hostile::nameOf(shape)) << shape << (shape != hostile::Shape::growing);
    }

    void hostileEnvFiles()
    {
        QFETCH(hostile::Shape, shape);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.filePath(QStringLiteral("p")));
        writeFile(env.composeFile(), "services: {}\n");
        const Json api = parsed("{\"name\":\"api\",\"path\":\"api\",\"source\":\"build\"}");
        const hostile::Planted envPlant = hostile::plant(shape, env.envFile(), 4 << 20);
        const hostile::Planted dockerPlant = hostile::plant(shape, env.dir() + QStringLiteral("/api/Dockerfile"), 1 << 20);
        QElapsedTimer clock;
        clock.start();
        const std::optional<LocalEnvFiles> read = testenv::await(env.readFiles({api}), 20000);
        QVERIFY2(read, "the read did not settle");
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        if (refused)
            QVERIFY2(!read->failure.isEmpty(), "the refusal is not reported");
        QVERIFY(!read->password.contains(QLatin1String("outside")));
        for (const QString &secret : read->emptySecrets)
            QVERIFY2(!secret.contains(QLatin1String("outside")), qPrintable(secret));
        QVERIFY(read->starters.isEmpty());
    }

    // The environment's own files are written through a new name and one rename: a link planted in place
    // of a file or of its folder is never written through, and what it points at stays as it was.
    void preparingNeverWritesThroughLinks_data()
    {
        QTest::addColumn<QString>("linked"); // relative to the project folder
        QTest::addColumn<bool>("folder");
        QTest::newRow("compose.yml a link") << ".trelk/dev/compose.yml" << false;
        QTest::newRow(".env a link") << ".trelk/dev/.env" << false;
        QTest::newRow("the folder a link") << ".trelk/dev" << true;
    }

    void preparingNeverWritesThroughLinks()
    {
        QFETCH(QString, linked);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString project = dir.filePath(QStringLiteral("p"));
        const QString place = project + QLatin1Char('/') + linked;
        QString outside;
        if (folder) {
            outside = hostile::plantFolderLink(place);
        } else {
            (void)hostile::plant(hostile::Shape::linkOutside, place, 0);
            outside = hostile::outsideTarget(QFileInfo(place).absolutePath());
        }
        platform.replyJson("GET", "/api/projects/p-shop/dev-environment", 200,
                           parsed("{\"compose\":\"services: {}\\n\",\"env_example\":\"A=1\\n\"}"));
        const LocalEnv env(shop, project);
        bool failed = false;
        try {
            QVERIFY(testenv::await(env.prepare()));
        } catch (const FileError &) {
            failed = true; // a ".env" that is a link is refused, never replaced
        }
        if (folder) {
            QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            QVERIFY(failed);
        } else {
            QCOMPARE(readAll(outside), QStringLiteral("outside the folder\n"));
            QCOMPARE(failed, linked.endsWith(QLatin1String(".env")));
        }
    }

    void connectionUrls()
    {
        const LocalEnv env(shop, QStringLiteral("/nowhere"));
        QCOMPARE(env.connectionUrl(parsed("{\"kind\":\"redis\"}"), 6380), QStringLiteral("redis://localhost:6380/0"));
        QCOMPARE(env.connectionUrl(parsed("{\"kind\":\"postgres\",\"user\":\"app\",\"password\":\"p@ss:w/rd\",\"database\":\"shop\"}"), 5432),
                 QStringLiteral("postgresql://app:p%40ss%3Aw%2Frd@localhost:5432/shop"));
    }

    void containers()
    {
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.path());
        QCOMPARE(testenv::await(env.containers())->size(), 0);
        QCOMPARE(calls(), QStringList{});
        writeFile(env.composeFile(), "services: {}\n");
        answer(QStringLiteral("ps"), "[{\"Service\":\"db\",\"State\":\"running\"}]");
        QCOMPARE(testenv::await(env.containers())->size(), 1);
        QCOMPARE(calls(), QStringList{QStringLiteral("compose|-f|%1|--env-file|%2|-p|trelk-shop|ps|--all|--format|json")
                                          .arg(env.composeFile(), env.envFile())});
        answer(QStringLiteral("ps"), "[{\"Service\":\"db\",\"State\":\"running\"}]", 1);
        QCOMPARE(testenv::await(env.containers())->size(), 0);
    }

    void composeCommands()
    {
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.path());
        writeFile(env.composeFile(), "services: {}\n");
        for (const char *sub : {"up", "restart", "stop", "rm"}) {
            answer(QString::fromLatin1(sub), "done " + QByteArray(sub), 0, "warn");
            const auto result = testenv::await(env.run({QString::fromLatin1(sub), QStringLiteral("web")}));
            QCOMPARE(result->exitCode, 0);
            QCOMPARE(result->out, QStringLiteral("done ") + QString::fromLatin1(sub));
            QCOMPARE(result->err, QStringLiteral("warn"));
        }
        answer(QStringLiteral("logs"), "line 1\nline 2\n");
        auto logs = testenv::await(env.start({QStringLiteral("logs"), QStringLiteral("-f"), QStringLiteral("web")}));
        QVERIFY(logs && *logs);
        QCOMPARE(finish(*logs), QStringLiteral("line 1\nline 2\n"));
        QCOMPARE(calls().size(), 5);
        QVERIFY(calls().last().endsWith(QStringLiteral("|-p|trelk-shop|logs|-f|web")));
    }

    void dumpsAndCopies()
    {
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.path());
        writeFile(env.composeFile(), "services: {}\n");
        // A database in Latin-1: the dump reaches its file byte for byte, never decoded.
        const QByteArray dumped = "-- dump --\nINSERT INTO t VALUES ('caf\xE9');\n";
        answer(QStringLiteral("exec"), dumped);
        const auto file = testenv::await(env.dump(parsed("{\"name\":\"db\",\"kind\":\"postgres\"}")));
        QVERIFY(file);
        QVERIFY2(QRegularExpression(QStringLiteral("/\\.trelk/dev/dumps/db-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.sql$")).match(*file).hasMatch(),
                 qPrintable(*file));
        QFile written(*file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), dumped);
        QCOMPARE(QDir(env.devDir() + QStringLiteral("/dumps")).entryList(QDir::Files).size(), 1);
        QVERIFY(calls().last().endsWith(QStringLiteral("|exec|-T|--|db|pg_dump|-U|trelk|--|trelk")));
        answer(QStringLiteral("exec"), "", 1, "  pg_dump: error: connection refused \n");
        try {
            testenv::await(env.dump(parsed("{\"name\":\"db\",\"user\":\"u\",\"database\":\"d\"}")));
            QFAIL("a failed dump went through");
        } catch (const LocalEnvError &error) {
            QCOMPARE(error.text(), QStringLiteral("pg_dump: error: connection refused"));
        }
        QCOMPARE(QDir(env.devDir() + QStringLiteral("/dumps")).entryList(QDir::Files).size(), 1); // nothing of the failed one
        QVERIFY(calls().last().endsWith(QStringLiteral("|exec|-T|--|db|pg_dump|-U|u|--|d")));

        // An earlier copy goes before the new one.
        const QString earlier = env.devDir() + QStringLiteral("/data/api/old.txt");
        writeFile(earlier, "old");
        answer(QStringLiteral("cp"), "");
        QCOMPARE(*testenv::await(env.copyData(QStringLiteral("api"))), env.devDir() + QStringLiteral("/data/api"));
        QVERIFY(!QFileInfo::exists(earlier));
        QVERIFY(calls().last().endsWith(QStringLiteral("|cp|--|api:/data|%1/data/api").arg(env.devDir())));
        answer(QStringLiteral("cp"), "out", 1, "no such service ");
        QVERIFY_THROWS_EXCEPTION(LocalEnvError, testenv::await(env.copyData(QStringLiteral("api"))));
        try {
            testenv::await(env.copyData(QStringLiteral("api")));
        } catch (const LocalEnvError &error) {
            QCOMPARE(error.text(), QStringLiteral("no such service out"));
        }
        QCOMPARE(LocalEnvError(QString()).text(), QStringLiteral("команда не выполнилась"));
    }

    // docker cp makes a link of a container's link: the next copy removes that link, never what it points at.
    void linkedDataIsRemovedNotFollowed()
    {
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.filePath(QStringLiteral("p")));
        writeFile(env.composeFile(), "services: {}\n");
        const QString victim = dir.filePath(QStringLiteral("victim"));
        writeFile(victim + QStringLiteral("/keep.txt"), "keep");
        QDir().mkpath(env.devDir() + QStringLiteral("/data"));
        QVERIFY(QFile::link(victim, env.devDir() + QStringLiteral("/data/api")));
        QVERIFY(QFile::link(victim + QStringLiteral("/keep.txt"), env.devDir() + QStringLiteral("/data/web")));
        answer(QStringLiteral("cp"), "");
        for (const char *name : {"api", "web"}) {
            QVERIFY(testenv::await(env.copyData(QString::fromLatin1(name))));
            QVERIFY2(!QFileInfo(env.devDir() + QStringLiteral("/data/") + QString::fromLatin1(name)).isSymLink(), name);
        }
        QCOMPARE(readAll(victim + QStringLiteral("/keep.txt")), QStringLiteral("keep"));
    }

    // Names from the platform never lead a path out of its folder, nor reach docker or pg_dump as options.
    void hostileNames()
    {
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.filePath(QStringLiteral("p")));
        writeFile(env.composeFile(), "services: {}\n");
        const QString outside = dir.filePath(QStringLiteral("keep/file"));
        writeFile(outside, "keep");
        const int before = calls().size();
        for (const char *name : {"../../keep", "..", "a/b", "a\\b", "-v", ""})
            QVERIFY_THROWS_EXCEPTION(LocalEnvError, testenv::await(env.copyData(QString::fromLatin1(name))));
        QVERIFY_THROWS_EXCEPTION(LocalEnvError, testenv::await(env.dump(parsed("{\"name\":\"../../../keep\"}"))));
        for (const char *service : {R"({"name":"db","database":"--file=/tmp/x"})", R"({"name":"db","database":"host=127.0.0.1 port=1"})",
                                    R"({"name":"db\n","kind":"postgres"})"})
            QVERIFY_THROWS_EXCEPTION(AppError, testenv::await(env.dump(parsed(service))));
        QCOMPARE(calls().size(), before);
        QVERIFY(QFileInfo::exists(outside));
        QCOMPARE(env.buildPath(parsed("{\"path\":\"../keep\"}")), QString());
        QCOMPARE(env.distOf(parsed("{\"path\":\"web\"}"), QStringLiteral("../../x")), QString());
        QVERIFY(!env.hasDockerfile(parsed("{\"path\":\"/etc\",\"source\":\"build\"}")));
        QVERIFY_THROWS_EXCEPTION(LocalEnvError, testenv::await(env.buildTarget(parsed("{\"path\":\"../keep\"}"), QStringLiteral("web"), {})));
        QVERIFY_THROWS_EXCEPTION(LocalEnvError, testenv::await(env.buildTarget(parsed("{\"path\":\"web\"}"), QStringLiteral("../web"), {})));
    }

    void componentFiles()
    {
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.path());
        writeFile(dir.filePath(QStringLiteral("api/Dockerfile")), "# trelk-starter:  node-22 \nFROM node\n");
        writeFile(dir.filePath(QStringLiteral("Dockerfile")), "FROM x\n");
        const Json api = parsed("{\"name\":\"api\",\"path\":\"api\",\"source\":\"build\",\"kind\":\"web\",\"port\":8080}");
        const Json worker = parsed("{\"name\":\"jobs\",\"kind\":\"worker\",\"source\":\"build\"}");
        QCOMPARE(env.buildPath(api), dir.path() + QStringLiteral("/api"));
        QCOMPARE(env.distOf(api, QStringLiteral("web")), dir.path() + QStringLiteral("/api/dist/web"));
        QCOMPARE(env.buildPath(worker), dir.path());
        const std::optional<LocalEnvFiles> read = testenv::await(env.readFiles({api, worker}));
        QVERIFY(read);
        QCOMPARE(read->starters.value(QStringLiteral("api")), QStringLiteral("node-22"));
        QVERIFY(!read->starters.contains(QStringLiteral("jobs")));
        QVERIFY(env.hasDockerfile(api) && env.hasDockerfile(worker));
        QVERIFY(!env.hasDockerfile(parsed("{\"path\":\"web\",\"source\":\"build\"}")));
        QVERIFY(env.hasDockerfile(parsed("{\"path\":\"web\",\"source\":\"image\"}")));
        QCOMPARE(LocalEnv::starterFiles(parsed("{\"path\":\"api//\"}")), (QStringList{"api/Dockerfile", "api/.dockerignore"}));
        QCOMPARE(LocalEnv::starterFiles(worker), (QStringList{"Dockerfile", ".dockerignore"}));
        QCOMPARE(LocalEnv::dockerfileTask(worker),
                 QStringLiteral("Добавь Dockerfile в корень репозитория для компонента «jobs» (фоновый воркер). Правила платформы — в "
                                "AGENTS.md, раздел про инфраструктуру: без apt-get и apk (нужные бинарники — через COPY --from=<образ>), "
                                "многоэтапная сборка, в итоговом образе — только то, что нужно для запуска. Проверь, что `docker build .` "
                                "проходит, и закоммить."));
        QVERIFY(LocalEnv::dockerfileTask(api).startsWith(QStringLiteral("Добавь Dockerfile в api/ для компонента «api» (веб, слушает порт 8080).")));
        QVERIFY(LocalEnv::dockerfileTask(api).endsWith(QStringLiteral("`docker build api` проходит, и закоммить.")));
    }

    void buildTarget_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("built") << QByteArray("mkdir -p dist/$TRELK_TARGET; cp libs/$TRELK_TARGET/core.js dist/$TRELK_TARGET/") << 0
                               << "== готово: dist/web";
        QTest::newRow("no build script") << QByteArray() << 2 << "Нет scripts/ci/build-web.sh — договорённость в AGENTS.md";
        QTest::newRow("nothing built") << QByteArray("mkdir -p dist/web") << 3 << "Пусто в dist/web — скрипт ничего не положил";
        QTest::newRow("script fails") << QByteArray("echo broken; exit 5") << 5 << "broken";
    }

    void buildTarget()
    {
        QFETCH(QByteArray, script);
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.path());
        writeFile(dir.filePath(QStringLiteral("core/dist/web/core.js")), "lib");
        writeFile(dir.filePath(QStringLiteral("core/dist/web/sub/x.txt")), "x");
        writeFile(dir.filePath(QStringLiteral("app/libs/web/core.js")), "stale");
        writeFile(dir.filePath(QStringLiteral("app/libs/web/keep.txt")), "keep");
        writeFile(dir.filePath(QStringLiteral("app/scripts/ci/test.sh")), "echo tests ran");
        if (!script.isEmpty())
            writeFile(dir.filePath(QStringLiteral("app/scripts/ci/build-web.sh")), script);
        const QList<Json> components{parsed("{\"name\":\"core\",\"path\":\"core\"}"), parsed("{\"name\":\"ui\",\"path\":\"ui\"}"),
                                     parsed("{\"name\":\"app\",\"path\":\"app\",\"depends_on\":[\"core\",\"ui\",\"gone\"]}")};
        auto process = testenv::await(env.buildTarget(components[2], QStringLiteral("web"), components));
        QVERIFY(process && *process);
        const QString output = finish(*process);
        QTEST((*process)->exitCode(), "code");
        QVERIFY2(output.startsWith(QStringLiteral("== тесты\ntests ran\n")), qPrintable(output));
        QTEST(output.trimmed().section(QLatin1Char('\n'), -1), "lastLine");
        QCOMPARE(readAll(dir.filePath(QStringLiteral("app/libs/web/core.js"))), QStringLiteral("lib"));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("app/libs/web/sub/x.txt"))), QStringLiteral("x"));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("app/libs/web/keep.txt"))), QStringLiteral("keep"));
    }

    // A library that cannot be put in place stops the build before it starts on stale files.
    void buildTargetStopsWhenACopyFails()
    {
        QTemporaryDir dir;
        const LocalEnv env(shop, dir.path());
        writeFile(dir.filePath(QStringLiteral("core/dist/web/core.js")), "lib");
        writeFile(dir.filePath(QStringLiteral("app/libs/web/core.js/inside.txt")), "a folder where the file goes");
        writeFile(dir.filePath(QStringLiteral("app/scripts/ci/build-web.sh")), "mkdir -p dist/web; touch dist/web/built");
        const QList<Json> components{parsed("{\"name\":\"core\",\"path\":\"core\"}"),
                                     parsed("{\"name\":\"app\",\"path\":\"app\",\"depends_on\":[\"core\"]}")};
        try {
            testenv::await(env.buildTarget(components[1], QStringLiteral("web"), components));
            QFAIL("the build started");
        } catch (const LocalEnvError &error) {
            QVERIFY2(error.text().contains(QStringLiteral("core.js")), qPrintable(error.text()));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("app/dist/web/built"))));
    }
};

TRELK_TEST_MAIN(TestDevEnv)
#include "test_dev_env.moc"

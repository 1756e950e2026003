#include "core/app_settings.h"
#include "services/agent_sessions/api_agent_tools.h"
#include "services/agents/agent_processes.h"

#include "fake_platform.h"
#include "hostile_files.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <memory>

using namespace std::chrono_literals;

namespace {

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

Json args(std::initializer_list<std::pair<const char *, Json>> values)
{
    Json object = Json::object();
    for (const auto &[key, value] : values)
        object[key] = value;
    return object;
}

QStringList toolNames(const Json &tools)
{
    QStringList names;
    for (const Json &tool : tools)
        names << QString::fromStdString(tool["function"]["name"].get<std::string>());
    return names;
}


} // namespace


class TestApiAgentTools : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString project;  // the project folder
    QString outside;  // a folder beside it that no tool may reach
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<ApiAgentTools> tools;

    QString run(const QString &name, const Json &arguments, ApiAgentTools *with = nullptr)
    {
        const std::optional<QString> result = testenv::await((with ? with : tools.get())->call(name, arguments));
        return result.value_or(QStringLiteral("<no result>"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        project = scratch.filePath(QStringLiteral("proj"));
        outside = scratch.filePath(QStringLiteral("proj-outside"));
        platform = std::make_unique<FakePlatform>();
        const std::optional<AppSettings *> settings = testenv::await(AppSettings::init());
        QVERIFY(settings && *settings);
        QVERIFY(testenv::awaitVoid((*settings)->setServerUrl(platform->baseUrl())));
        QVERIFY(testenv::awaitVoid((*settings)->setToken(QStringLiteral("test-token"))));
    }

    void init()
    {
        ApiAgentTools::limits() = {};
        QDir(project).removeRecursively();
        QDir(outside).removeRecursively();
        QVERIFY(QDir().mkpath(project));
        QVERIFY(QDir().mkpath(outside));
        tools = std::make_unique<ApiAgentTools>(project, QStringLiteral("p1"));
        platform->clearReplies();
        platform->clearRequests();
    }

    void resolvesInside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("resolved"); // "-" for none
        QTest::newRow("relative") << "src/a.txt" << "C:\\proj\\src\\a.txt";
        QTest::newRow("backslashes and a step back") << "src\\..\\b" << "C:\\proj\\b";
        QTest::newRow("absolute inside") << "C:/proj/x" << "C:\\proj\\x";
        QTest::newRow("empty") << "" << "C:\\proj";
        QTest::newRow("dot") << "." << "C:\\proj";
        QTest::newRow("the root itself") << "C:/proj" << "C:\\proj";
        QTest::newRow("blanks and empty parts") << "  a//./b/  " << "C:\\proj\\a\\b";
        QTest::newRow("a sibling with the root's name in front") << "C:/proj2/x" << "-";
        QTest::newRow("up") << "../x" << "-";
        QTest::newRow("up past the root") << "a/../../x" << "-";
        QTest::newRow("slash") << "/" << "-";
        QTest::newRow("other letter case") << "c:/proj/x" << "-";
        QTest::newRow("another drive") << "D:\\x" << "-";
    }

    void resolvesInside()
    {
        QFETCH(QString, path);
        QFETCH(QString, resolved);
        for (const QString &root : {QStringLiteral("C:\\proj"), QStringLiteral("C:\\proj\\"), QStringLiteral("C:\\proj/")}) {
            const std::optional<QString> result = resolveInside(root, path);
            QCOMPARE(result.value_or(QStringLiteral("-")), resolved);
        }
    }

    void deniedCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("denied");
        QTest::newRow("sudo") << "sudo apt update" << true;
        QTest::newRow("sudo after &&") << "ls && sudo rm x" << true;
        QTest::newRow("sudo after a pipe") << "echo x |sudo tee f" << true;
        QTest::newRow("forced push") << "git push --force origin x" << true;
        QTest::newRow("forced push, short") << "git push origin x -f" << true;
        QTest::newRow("push to main") << "git push origin main" << true;
        QTest::newRow("push -u to dev") << "git push -u origin dev" << true;
        QTest::newRow("hard reset, blanks") << "git  reset   --hard" << true;
        QTest::newRow("remove the root") << "rm -rf /" << true;
        QTest::newRow("remove home") << "rm -r ~ " << true;
        QTest::newRow("push a feature") << "git push origin feature" << false;
        QTest::newRow("remove a folder") << "rm -rf /tmp/x" << false;
        QTest::newRow("soft reset") << "git reset --soft" << false;
        QTest::newRow("a word holding sudo") << "pseudocode --help" << false;
        QTest::newRow("push to main-fix") << "git push origin main-fix" << true; // \b ends at "-"
        QTest::newRow("push to mainline") << "git push origin mainline" << false;
    }

    void deniedCommands()
    {
        QFETCH(QString, command);
        QFETCH(bool, denied);
        QCOMPARE(apiAgentDenied(command), denied);
    }

    void toolList()
    {
        const QStringList files{"read_file", "write_file", "edit_file", "list_dir", "search"};
        const QStringList docs{"docs_manifest", "read_document", "document_changes"};
        QCOMPARE(toolNames(apiAgentTools(false, false)), files);
        QCOMPARE(toolNames(apiAgentTools(true, false)), files + QStringList{"run_command"});
        QCOMPARE(toolNames(apiAgentTools(true, true)), files + docs + QStringList{"run_command"});
        const Json tools = apiAgentTools(true, true);
        QCOMPARE(QString::fromUtf8(json::dump(tools[0])),
                 QStringLiteral("{\"type\":\"function\",\"function\":{\"name\":\"read_file\",\"description\":\"Прочитать текстовый "
                                "файл проекта. Строки пронумерованы.\",\"parameters\":{\"type\":\"object\",\"properties\":{\"path\":"
                                "{\"type\":\"string\",\"description\":\"Путь относительно папки проекта\"},\"offset\":{\"type\":"
                                "\"integer\",\"description\":\"С какой строки начать (с 1), необязательно\"},\"limit\":{\"type\":"
                                "\"integer\",\"description\":\"Сколько строк прочитать, необязательно\"}},\"required\":[\"path\"]}}}"));
        QCOMPARE(QString::fromUtf8(json::dump(tools[5]["function"]["parameters"])),
                 QStringLiteral("{\"type\":\"object\",\"properties\":{},\"required\":[]}"));
        QCOMPARE(QString::fromUtf8(json::dump(tools[2]["function"]["parameters"]["properties"]["replace_all"])),
                 QStringLiteral("{\"type\":\"boolean\",\"description\":\"Заменить все вхождения\"}"));
    }

    void toolViews_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("read") << "read_file" << QByteArray("{\"path\": \"src/a.ts\", \"limit\": 5}") << "Read"
                              << QByteArray("{\"file_path\":\"C:\\\\p\\\\src\\\\a.ts\",\"limit\":5}");
        QTest::newRow("write outside") << "write_file" << QByteArray("{\"path\": \"../x\", \"content\": \"c\"}") << "Write"
                                       << QByteArray("{\"file_path\":\"../x\",\"content\":\"c\"}");
        QTest::newRow("edit") << "edit_file" << QByteArray("{\"path\": \"a\", \"old_string\": \"o\", \"new_string\": \"n\"}") << "Edit"
                              << QByteArray("{\"file_path\":\"C:\\\\p\\\\a\",\"old_string\":\"o\",\"new_string\":\"n\"}");
        QTest::newRow("list") << "list_dir" << QByteArray("{}") << "Glob" << QByteArray("{\"pattern\":\"*\",\"path\":\"C:\\\\p\"}");
        QTest::newRow("search") << "search" << QByteArray("{\"pattern\": \"x+\", \"path\": \"src\"}") << "Grep"
                                << QByteArray("{\"pattern\":\"x+\",\"path\":\"C:\\\\p\\\\src\"}");
        QTest::newRow("command") << "run_command" << QByteArray("{\"command\": \"npm test\", \"extra\": 1}") << "Bash"
                                 << QByteArray("{\"command\":\"npm test\"}");
        QTest::newRow("other") << "docs_manifest" << QByteArray("{\"a\": 1}") << "docs_manifest" << QByteArray("{\"a\":1}");
    }

    void toolViews()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, shown);
        QFETCH(QByteArray, input);
        const auto [display, displayInput] = apiToolView(name, *json::parse(arguments), QStringLiteral("C:\\p"));
        QCOMPARE(display, shown);
        QCOMPARE(json::dump(displayInput), input);
    }

    void readFile()
    {
        write(project + QStringLiteral("/a.txt"), "one\r\ntwo\nthree\n");
        write(project + QStringLiteral("/empty.txt"), "");
        write(project + QStringLiteral("/latin1.txt"), "caf\xe9");
        QCOMPARE(run("read_file", args({{"path", "a.txt"}})), QStringLiteral("1\tone\n2\ttwo\n3\tthree\n"));
        QCOMPARE(run("read_file", args({{"path", "a.txt"}, {"offset", 0}})), QStringLiteral("1\tone\n2\ttwo\n3\tthree\n"));
        QCOMPARE(run("read_file", args({{"path", "a.txt"}, {"offset", 2.7}, {"limit", 1}})), QStringLiteral("2\ttwo\n"));
        QCOMPARE(run("read_file", args({{"path", "a.txt"}, {"offset", 5}})), QString());
        QCOMPARE(run("read_file", args({{"path", "a.txt"}, {"offset", "2"}})), QStringLiteral("Ошибка: offset должно быть числом"));
        QCOMPARE(run("read_file", args({{"path", "empty.txt"}})), QStringLiteral("(пустой файл)"));
        QCOMPARE(run("read_file", args({{"path", "latin1.txt"}})), QStringLiteral("Ошибка: файл не в кодировке UTF-8"));
        QCOMPARE(run("read_file", args({{"path", "missing.txt"}})), QStringLiteral("Ошибка: файла нет"));
        // Arguments that could not be read name the project folder itself.
        QCOMPARE(run("read_file", Json::object()), QStringLiteral("Ошибка: файла нет"));
        QCOMPARE(run("read_file", args({{"path", "../proj-outside/x"}})),
                 QStringLiteral("Ошибка: путь вне папки проекта: ../proj-outside/x"));

        // A long file comes back cut.
        QByteArray many;
        for (int i = 0; i < 5000; ++i)
            many += "line of some length " + QByteArray::number(i) + '\n';
        write(project + QStringLiteral("/long.txt"), many);
        const QString cut = run("read_file", args({{"path", "long.txt"}, {"limit", 5000}}));
        QCOMPARE(cut.size(), 30'000 + QStringLiteral("\n…(обрезано)").size());
        QVERIFY(cut.endsWith(QStringLiteral("\n…(обрезано)")));
        QVERIFY(run("read_file", args({{"path", "long.txt"}})).startsWith(QStringLiteral("1\tline of some length 0\n")));
    }

    void writeAndEdit()
    {
        QCOMPARE(run("write_file", args({{"path", "deep/er/n.txt"}, {"content", "привет\nмир"}})),
                 QStringLiteral("Записано: 10 символов"));
        QCOMPARE(read(project + QStringLiteral("/deep/er/n.txt")), QStringLiteral("привет\nмир").toUtf8());
        QCOMPARE(run("write_file", args({{"path", "deep"}, {"content", "x"}})), QStringLiteral("Ошибка: это папка, а не файл"));

        write(project + QStringLiteral("/e.txt"), "a-b-a-b");
        QCOMPARE(run("edit_file", args({{"path", "e.txt"}, {"old_string", "a"}, {"new_string", "c"}})),
                 QStringLiteral("Ошибка: old_string встречается 2 раз — уточни фрагмент или задай replace_all"));
        QCOMPARE(read(project + QStringLiteral("/e.txt")), QByteArray("a-b-a-b"));
        QCOMPARE(run("edit_file", args({{"path", "e.txt"}, {"old_string", "a"}, {"new_string", "c"}, {"replace_all", "true"}})),
                 QStringLiteral("Ошибка: old_string встречается 2 раз — уточни фрагмент или задай replace_all"));
        QCOMPARE(run("edit_file", args({{"path", "e.txt"}, {"old_string", "a"}, {"new_string", "c"}, {"replace_all", true}})),
                 QStringLiteral("Исправлено: 2"));
        QCOMPARE(read(project + QStringLiteral("/e.txt")), QByteArray("c-b-c-b"));
        QCOMPARE(run("edit_file", args({{"path", "e.txt"}, {"old_string", "-b-c"}, {"new_string", ""}})),
                 QStringLiteral("Исправлено: 1"));
        QCOMPARE(read(project + QStringLiteral("/e.txt")), QByteArray("c-b"));
        // Occurrences are counted without overlap: "aa" occurs once in "aaa".
        write(project + QStringLiteral("/o.txt"), "aaa");
        QCOMPARE(run("edit_file", args({{"path", "o.txt"}, {"old_string", "aa"}, {"new_string", "b"}})), QStringLiteral("Исправлено: 1"));
        QCOMPARE(read(project + QStringLiteral("/o.txt")), QByteArray("ba"));
        QCOMPARE(run("edit_file", args({{"path", "e.txt"}, {"old_string", "zzz"}, {"new_string", "y"}})),
                 QStringLiteral("Ошибка: old_string в файле не найден — прочитай файл заново"));
        QCOMPARE(run("edit_file", args({{"path", "e.txt"}, {"new_string", "y"}})), QStringLiteral("Ошибка: old_string пуст"));
        QCOMPARE(run("edit_file", args({{"path", "nope.txt"}, {"old_string", "a"}})),
                 QStringLiteral("Ошибка: файла нет — создай его write_file"));
    }

    void listAndSearch()
    {
        write(project + QStringLiteral("/b.txt"), "needle here\nnothing\n  needle again  \n");
        write(project + QStringLiteral("/A.md"), "no match");
        write(project + QStringLiteral("/src/c.ts"), "const needle = 1;\n");
        write(project + QStringLiteral("/node_modules/m/index.js"), "needle in a dependency\n");
        write(project + QStringLiteral("/build/out.txt"), "needle built\n");
        write(project + QStringLiteral("/big.txt"), QByteArray(2'097'153 - 7, 'x') + "needle\n");
        QVERIFY(QDir().mkpath(project + QStringLiteral("/empty")));

        QCOMPARE(run("list_dir", Json::object()),
                 QStringLiteral("A.md\nb.txt\nbig.txt\nbuild/\nempty/\nnode_modules/\nsrc/"));
        QCOMPARE(run("list_dir", args({{"path", "empty"}})), QStringLiteral("(пусто)"));
        QCOMPARE(run("list_dir", args({{"path", "b.txt"}})), QStringLiteral("Ошибка: папки нет"));

        QStringList found = run("search", args({{"pattern", "needle"}})).split(QLatin1Char('\n'));
        found.sort();
        QCOMPARE(found, (QStringList{"b.txt:1: needle here", "b.txt:3: needle again", "src/c.ts:1: const needle = 1;"}));
        QCOMPARE(run("search", args({{"pattern", "needle"}, {"path", "src"}})), QStringLiteral("src/c.ts:1: const needle = 1;"));
        QCOMPARE(run("search", args({{"pattern", "Needle"}})), QStringLiteral("Совпадений нет"));
        QCOMPARE(run("search", args({{"pattern", "needle"}, {"path", "node_modules"}})), QStringLiteral("Совпадений нет"));
        QCOMPARE(run("search", args({{"pattern", "("}})), QStringLiteral("Ошибка: некорректное регулярное выражение"));
        QCOMPARE(run("search", args({{"pattern", "x"}, {"path", "gone"}})), QStringLiteral("Ошибка: нет такого файла или папки: gone"));

        // At most 200 results.
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += "hit\n";
        write(project + QStringLiteral("/src/many.txt"), lines);
        QCOMPARE(run("search", args({{"pattern", "^hit$"}})).split(QLatin1Char('\n')).size(), 200);
    }

    // Links inside the project may lead anywhere: reading follows them only to places inside the
    // project, and nothing is written through a link at all.
    void linksStayInside()
    {
        write(outside + QStringLiteral("/secret.txt"), "secret needle\n");
        write(project + QStringLiteral("/real/inner.txt"), "inner needle\n");
        QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"), project + QStringLiteral("/secret-link.txt")));
        QVERIFY(QFile::link(outside, project + QStringLiteral("/out")));
        QVERIFY(QFile::link(project + QStringLiteral("/real"), project + QStringLiteral("/alias")));
        QVERIFY(QFile::link(outside + QStringLiteral("/not-yet.txt"), project + QStringLiteral("/dangling.txt")));

        const QString refusedOut = QStringLiteral("Ошибка: путь вне папки проекта: ");
        const QString refusedWrite = QStringLiteral("Ошибка: запись через ссылку или точку соединения запрещена: ");
        QCOMPARE(run("read_file", args({{"path", "secret-link.txt"}})), refusedOut + "secret-link.txt");
        QCOMPARE(run("read_file", args({{"path", "out/secret.txt"}})), refusedOut + "out/secret.txt");
        QCOMPARE(run("list_dir", args({{"path", "out"}})), refusedOut + "out");
        QCOMPARE(run("search", args({{"pattern", "needle"}, {"path", "out"}})), refusedOut + "out");
        QCOMPARE(run("read_file", args({{"path", "alias/inner.txt"}})), QStringLiteral("1\tinner needle\n"));

        QCOMPARE(run("write_file", args({{"path", "out/new.txt"}, {"content", "x"}})), refusedWrite + "out/new.txt");
        QCOMPARE(run("write_file", args({{"path", "dangling.txt"}, {"content", "x"}})), refusedWrite + "dangling.txt");
        QCOMPARE(run("write_file", args({{"path", "alias/inner.txt"}, {"content", "x"}})), refusedWrite + "alias/inner.txt");
        QCOMPARE(run("edit_file", args({{"path", "secret-link.txt"}, {"old_string", "secret"}, {"new_string", "x"}})),
                 refusedWrite + "secret-link.txt");
        QVERIFY(!QFile::exists(outside + QStringLiteral("/new.txt")));
        QVERIFY(!QFile::exists(outside + QStringLiteral("/not-yet.txt")));
        QCOMPARE(read(outside + QStringLiteral("/secret.txt")), QByteArray("secret needle\n"));
        QCOMPARE(read(project + QStringLiteral("/real/inner.txt")), QByteArray("inner needle\n"));

        // The walk neither enters linked folders nor reads linked files outside.
        QCOMPARE(run("search", args({{"pattern", "needle"}})), QStringLiteral("real/inner.txt:1: inner needle"));
    }

    // The project's files are anybody's: whatever stands in place of one is refused at once with a text
    // for the model, a pipe never holds a tool, and nothing behind a link reaches the model.
    void hostileProjectFiles_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("shapeIndex"); // a hostile::Shape
        for (const char *tool : {"read_file", "edit_file", "search"})
            for (const hostile::Shape kind : hostile::allShapes())
                QTest::addRow("%s, %s", tool, hostile::nameOf(kind)) << QString::fromLatin1(tool) << int(kind);
    }
    void hostileProjectFiles()
    {
        QFETCH(QString, tool);
        QFETCH(int, shapeIndex);
        const auto kind = hostile::Shape(shapeIndex);
        const QString path = project + QStringLiteral("/f.txt");
        const hostile::Planted planted = hostile::plant(kind, path, 32 * 1024 * 1024);
        const QString outsideFile = hostile::outsideTarget(project);
        write(outsideFile, "outside needle\n");
        const Json arguments = tool == QLatin1String("search")
                                   ? args({{"pattern", "needle"}})
                                   : tool == QLatin1String("edit_file")
                                         ? args({{"path", "f.txt"}, {"old_string", "needle"}, {"new_string", "pin"}})
                                         : args({{"path", "f.txt"}, {"limit", 1}});
        QElapsedTimer clock;
        clock.start();
        const QString answer = run(tool, arguments);
        QVERIFY2(clock.elapsed() < 10000, "the tool held on");
        QVERIFY2(!answer.contains(QStringLiteral("needle")), qPrintable(answer));
        QCOMPARE(read(outsideFile), QByteArray("outside needle\n"));
        if (tool == QLatin1String("search"))
            QCOMPARE(answer, QStringLiteral("Совпадений нет"));
        else if (kind != hostile::Shape::growing)
            QVERIFY2(answer.startsWith(QStringLiteral("Ошибка: ")), qPrintable(answer));
        if (kind == hostile::Shape::hugeLine || kind == hostile::Shape::overCap)
            QCOMPARE(answer, tool == QLatin1String("search") ? QStringLiteral("Совпадений нет")
                                                             : QStringLiteral("Ошибка: файл больше 32 МБ — найди нужное место через search"));
    }

    // A project folder reached through a link is the user's choice and works as any other.
    void linkedProjectFolder()
    {
        const QString linked = scratch.filePath(QStringLiteral("proj-linked"));
        QFile::remove(linked);
        QVERIFY(QFile::link(project, linked));
        write(project + QStringLiteral("/a.txt"), "x\n");
        ApiAgentTools through(linked, {});
        QCOMPARE(run("read_file", args({{"path", "a.txt"}}), &through), QStringLiteral("1\tx\n"));
        QCOMPARE(run("write_file", args({{"path", "b.txt"}, {"content", "y"}}), &through), QStringLiteral("Записано: 1 символ"));
        QCOMPARE(read(project + QStringLiteral("/b.txt")), QByteArray("y"));
    }

    void unknownTools()
    {
        ApiAgentTools noProject(project, {});
        QCOMPARE(run("docs_manifest", Json::object(), &noProject), QStringLiteral("Ошибка: неизвестный инструмент docs_manifest"));
        QCOMPARE(run("run_command", args({{"command", "ls"}})), QStringLiteral("Ошибка: неизвестный инструмент run_command"));
        QCOMPARE(run("format_disk", Json::object()), QStringLiteral("Ошибка: неизвестный инструмент format_disk"));
    }

    void documents()
    {
        platform->replyJson("GET", "/api/projects/p1/docs/manifest", 200, Json::parse("{\"hash\": \"h1\", \"items\": []}"));
        platform->reply("GET", "/api/projects/p1/docs/content", 200, "# Требования\n");
        platform->replyJson("GET", "/api/projects/p1/docs/changes", 200, Json::parse("{\"version\": 4}"));

        QCOMPARE(run("docs_manifest", Json::object()), QStringLiteral("{\"hash\":\"h1\",\"items\":[]}"));
        QCOMPARE(platform->lastRequest().rawQuery, QByteArray("tracked=false"));
        QCOMPARE(run("read_document", args({{"path", "docs/Требования к системе.md"}})), QStringLiteral("# Требования\n"));
        QCOMPARE(QUrl::fromPercentEncoding(platform->lastRequest().rawQuery), QStringLiteral("path=docs/Требования+к+системе.md"));
        QCOMPARE(run("document_changes", args({{"path", "docs/a.md"}, {"since", 3}})), QStringLiteral("{\"version\":4}"));
        QCOMPARE(platform->lastRequest().rawQuery, QByteArray("path=docs%2Fa.md&since=3"));

        const int asked = platform->requests().size();
        for (const char *bad : {"docs/../secret.md", "docs\\a.md", "docs/", "docs//a.md", "docs/./a.md", "src/a.md", ""})
            QCOMPARE(run("read_document", args({{"path", bad}})), QStringLiteral("Ошибка: укажите путь из docs_manifest"));
        for (const Json &since : {Json(-1), Json(1.5), Json("3"), Json(), Json(4'294'967'296LL)})
            QCOMPARE(run("document_changes", args({{"path", "docs/a.md"}, {"since", since}})),
                     QStringLiteral("Ошибка: укажите локальную версию документа"));
        QCOMPARE(platform->requests().size(), asked);

        platform->reply("GET", "/api/projects/p1/docs/content", 200, QByteArray("PK\x03\x04\x00\x01", 6));
        QCOMPARE(run("read_document", args({{"path", "docs/a.docx"}})),
                 QStringLiteral("Это двоичный файл. Используйте текстовую копию из манифеста."));
        platform->replyJson("GET", "/api/projects/p1/docs/manifest", 403, Json::parse("{\"detail\": \"Нет доступа к проекту\"}"));
        QVERIFY(run("docs_manifest", Json::object()).startsWith(QStringLiteral("Ошибка: ")));
    }

    void commands()
    {
        const QString both = *testenv::await(tools->runCommand(QStringLiteral("echo out; echo err >&2; pwd; exit 3")));
        QCOMPARE(both, QStringLiteral("out\nerr\n") + QDir(project).canonicalPath() + QStringLiteral("\n(код завершения 3)"));
        QCOMPARE(*testenv::await(tools->runCommand(QStringLiteral("true"))), QStringLiteral("\n(код завершения 0)"));
        const QString flood = *testenv::await(tools->runCommand(QStringLiteral("yes 0123456789 | head -c 1000000; exit 1")));
        QVERIFY(flood.endsWith(QStringLiteral("\n…(обрезано)\n(код завершения 1)")));
    }

    // Past its limit, and when the session stops it, a command ends with everything it started; while
    // it runs it stands in the process journal.
    void commandTreesEnd()
    {
        ApiAgentTools::limits().command = 1500ms;
        const QString marker = scratch.filePath(QStringLiteral("child.pid"));
        const QString line = QStringLiteral("sleep 60 & echo $! > '%1'; wait").arg(marker);

        auto late = std::make_shared<std::optional<QString>>();
        runDetachedTask(late, tools->runCommand(line));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && !read(marker).trimmed().isEmpty(), 5000);
        const qint64 child = read(marker).trimmed().toLongLong();
        QVERIFY(testenv::processRunning(child));
        QTRY_VERIFY_WITH_TIMEOUT(read(*testenv::await(AgentProcesses::journalPath())).contains("/bin/sh"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(late->has_value(), 10000);
        QCOMPARE(**late, QStringLiteral("\n(остановлено: дольше 10 минут)"));
        QVERIFY(!testenv::processRunning(child));
        QTRY_VERIFY(!read(*testenv::await(AgentProcesses::journalPath())).contains("/bin/sh"));

        ApiAgentTools::limits() = {};
        QFile::remove(marker);
        auto stopped = std::make_shared<std::optional<QString>>();
        runDetachedTask(stopped, tools->runCommand(line));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && !read(marker).trimmed().isEmpty(), 5000);
        const qint64 second = read(marker).trimmed().toLongLong();
        QVERIFY(testenv::awaitVoid(tools->stopCommand()));
        QTRY_VERIFY_WITH_TIMEOUT(stopped->has_value(), 10000);
        QCOMPARE(**stopped, QStringLiteral("\n(остановлено: ход прерван)"));
        QVERIFY(!testenv::processRunning(second));

        // A stop that comes while the command is still starting is not lost.
        QFile::remove(marker);
        auto early = std::make_shared<std::optional<QString>>();
        runDetachedTask(early, tools->runCommand(line));
        QVERIFY(testenv::awaitVoid(tools->stopCommand()));
        QTRY_VERIFY_WITH_TIMEOUT(early->has_value(), 10000);
        QCOMPARE(**early, QStringLiteral("\n(остановлено: ход прерван)"));
    }

private:
    static void runDetachedTask(std::shared_ptr<std::optional<QString>> into, QCoro::Task<QString> task)
    {
        [](std::shared_ptr<std::optional<QString>> out, QCoro::Task<QString> inner) -> QCoro::Task<void> {
            *out = co_await std::move(inner);
        }(std::move(into), std::move(task));
    }
};

TRELK_TEST_MAIN(TestApiAgentTools)
#include "test_api_agent_tools.moc"

/*
 * Drives ImageGen over throwaway layout folders and checks the number of pictures made, the exact
 * problem lines, the files on disk and the requests that reached the fake endpoint. Small table
 * tests cover its pure helpers; the rest write an images.json, run fulfil to its end and compare.
 * Settings and both fake servers are shared by the whole class, so init() puts back the endpoint,
 * model, replies and limits before each row. The engine is not among them: the agent tests switch
 * it to "claude" and must set it back to "remote" themselves.
 */
#include "core/app_settings.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/shell_env.h"
#include "services/designs/image_gen.h"

#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"
#include "ui_stall.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using testenv::jsonLine;

// jsonLine lets the fixtures write JSON with single quotes, which spares the escaping inside C++
// strings.
Json imageJson(const char *text) { return Json::parse(jsonLine(text).toStdString()); }

// A one-pixel PNG's first bytes: enough to tell a written picture.
const QByteArray picture = QByteArrayLiteral("\x89PNG\r\n\x1a\npicture");

// Reads raw bytes because the picture starts with 0x89, which would not survive a comparison as
// text. A file that cannot be opened gives an empty array, so a missing picture shows up as a
// failed comparison.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The image pass over a layout's order, with the user's endpoint played by a loopback server.
class TestImageGen : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    FakePlatform _images; // the OpenAI-compatible image endpoint
    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;
    // Taken when the test object is built, before initTestCase() narrows PATH, so
    // cleanupTestCase() can put the caller's value back.
    QByteArray _path = qgetenv("PATH");
    // Numbers the layout folders: each call of layoutWith() gets its own v1, v2 and so on, so no
    // row finds pictures left by another one.
    int _count = 0;

    // A fresh layout folder holding `order` as images.json (nothing when empty).
    QString layoutWith(const QByteArray &order)
    {
        // The layout sits inside a variant folder of its own, because the agent works one level up
        // and names its files as layout/...
        const QString layout = _tmp.filePath(QStringLiteral("v%1/layout").arg(++_count));
        QDir().mkpath(layout);
        if (!order.isEmpty())
            testfiles::writeFile(layout + "/images.json", jsonLine(order.constData()).toUtf8());
        return layout;
    }
    // Runs fulfil without an agent runner, which suits the remote engine only. The agent tests
    // call fulfil directly and pass a runner.
    ImageResult fulfilled(const QString &layout, QStringList *lines = nullptr)
    {
        std::function<void(QString)> progress = [lines](const QString &line) {
            if (lines)
                *lines << line;
        };
        // A run that does not finish within 20 s becomes made = -1. A default result could look
        // like a legitimate "nothing made, no problems", while -1 matches no expected count.
        return testenv::await(ImageGen::fulfil(layout, progress, nullptr), 20000).value_or(ImageResult{-1, {"<unfinished>"}});
    }

private Q_SLOTS:
    // Runs once for the class. The settings pointer is checked before its first use, and each
    // setter is awaited so that no test starts with a half-applied setting.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::awaitVoid(_settings->setImageEngine("remote")));
        // remotePass() expects this same key back in the Authorization header.
        QVERIFY(testenv::awaitVoid(_settings->setImageApiKey("img-key")));
        // The agent pass runs the fake agent as Claude.
        QVERIFY(testenv::systemPathOnly());
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    // Qt calls this before every data row, not just every test function. That is why orderFiles()
    // may blank the base and aStallEndsAtTheLimit() may shorten the limit without restoring them.
    void init()
    {
        _images.clearReplies();
        _images.clearRequests();
        QVERIFY(testenv::awaitVoid(_settings->setImageApiBase(_images.baseUrl() + "/v1/")));
        QVERIFY(testenv::awaitVoid(_settings->setImageApiModel("")));
        ImageGen::limits() = {};
    }

    // The wanted size is reduced to one of three by its width-to-height ratio: 1200 x 600 gives
    // 2.0 and the wide one, 800x900 gives about 0.89 and the square.
    void sizes_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("size");
        QTest::newRow("wide") << "1200 x 600" << "1536x1024";
        QTest::newRow("near square") << "800x900" << "1024x1024";
        QTest::newRow("tall") << "600x1200" << "1024x1536";
        // Only a small x separates the numbers. Read as 1200 by 800 the ratio would be 1.5 and the
        // answer wide; the square shows that the text counts as having no size.
        QTest::newRow("a capital X") << "1200X800" << "1024x1024";
        QTest::newRow("no numbers") << "большая" << "1024x1024";
        // The bound itself is still square: 1200 / 1000 = 1.2, and only a larger ratio turns wide.
        QTest::newRow("exactly 1.2") << "1200x1000" << "1024x1024";
    }
    void sizes()
    {
        QFETCH(QString, wanted);
        QTEST(ImageGen::size(wanted), "size");
    }

    // Outer spaces and trailing slashes are dropped, and /v1 is added only where the base lacks
    // it, so a base that already ends in /v1 does not get it twice.
    void endpoints_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("uri");
        QTest::newRow("ends in /v1/") << " https://img.example/v1/ " << "https://img.example/v1/images/generations";
        QTest::newRow("ends in /v1") << "https://img.example/v1" << "https://img.example/v1/images/generations";
        QTest::newRow("no /v1") << "http://127.0.0.1:8080//" << "http://127.0.0.1:8080/v1/images/generations";
    }
    void endpoints()
    {
        QFETCH(QString, base);
        QTEST(ImageGen::_uri(base), "uri");
    }

    // Only the first 12 items count, and of those the ones with a usable file.
    void theOrder()
    {
        Json list = Json::array();
        for (const char *file : {"../x.png", "/x.png", "", "img\\a.png"})
            list.push_back(Json{{"file", file}, {"prompt", "p"}});
        // A string among the objects takes a place in the order but gives no item.
        list.push_back("не объект");
        for (int i = 0; i < 10; ++i)
            list.push_back(Json{{"file", QStringLiteral("img/%1.png").arg(i).toStdString()}});
        // Four odd names, one string and ten good items make 15. The cut at 12 comes before the
        // filter, so it leaves img/0 to img/6; filtering first would let img/7 to img/9 through as
        // well. The backslash name passes as an ordinary file name.
        QCOMPARE(list.size(), size_t(15));
        QStringList files;
        for (const Json &item : ImageGen::orderOf(list))
            files << json::text(item, "file");
        QCOMPARE(files, (QStringList{"img\\a.png", "img/0.png", "img/1.png", "img/2.png", "img/3.png", "img/4.png", "img/5.png", "img/6.png"}));
    }

    // The remote pass: what the endpoint gets and what lands in the layout.
    void remotePass_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("made");
        QTest::addColumn<QString>("problem");
        const QByteArray b64 = QByteArray("{\"data\":[{\"b64_json\":\"") + picture.toBase64() + "\"}]}";
        QTest::newRow("b64_json") << "dall-e-3" << FakeReply(200, b64) << 1 << "";
        // An inline picture is bounded as a fetched one is, and the reply itself at the transport.
        const QByteArray large = QByteArray("{\"data\":[{\"b64_json\":\"") + QByteArray((51 << 20) / 3 * 4, 'A') + "\"}]}";
        // Base64 turns 3 bytes into 4 characters, so 51 MB of picture travels as 68 MB of text.
        // That is under the 72 MB cap on the reply and over the 50 MB one on the picture, so this
        // row can only hit the second limit.
        QTest::newRow("a 51 MB inline picture") << "dall-e-3" << FakeReply(200, large) << 0 << "img/hero.png: картинка больше 50 МБ";
        QTest::newRow("a reply past its cap") << "dall-e-3" << FakeReply(200, QByteArray(73 << 20, ' ')) << 0
                                              << "img/hero.png: Ответ больше 72 МБ — он не принят";
        QTest::newRow("a url on the loopback") << "" << FakeReply(200, "URL") << 1 << "";
        // The scheme is refused before anything is read, and the problem line names just the
        // scheme, not the path.
        QTest::newRow("a file: url") << "" << FakeReply(200, "{\"data\":[{\"url\":\"file:///etc/passwd\"}]}") << 0
                                     << "img/hero.png: генерация вернула адрес картинки не по http: file";
        // Of the error body only the first line is quoted, with its outer spaces trimmed.
        QTest::newRow("a 500") << "" << FakeReply(500, "  сломалось\nподробности") << 0
                               << "img/hero.png: генерация картинок ответила 500: сломалось";
        QTest::newRow("an empty list") << "" << FakeReply(200, "{\"data\":[]}") << 0 << "img/hero.png: генерация вернула пустой ответ";
        QTest::newRow("neither") << "" << FakeReply(200, "{\"data\":[{\"revised_prompt\":\"x\"}]}") << 0
                                 << "img/hero.png: генерация не вернула картинку";
    }
    void remotePass()
    {
        QFETCH(QString, model);
        QFETCH(FakeReply, reply);
        QVERIFY(testenv::awaitVoid(_settings->setImageApiModel(model)));
        // "URL" in the table is a marker: it is swapped here for a reply that points at this
        // test's own server. The changed body also decides the download count expected at the end.
        if (reply.body == "URL")
            reply.body = QByteArray("{\"data\":[{\"url\":\"") + _images.baseUrl().toUtf8() + "/files/hero.png\"}]}";
        _images.reply("POST", "/v1/images/generations", reply);
        _images.reply("GET", "/files/hero.png", 200, picture);
        const QString layout = layoutWith("{'images':[{'file':'img/hero.png','prompt':'Кофейня утром','size':'1600x900'}]}");

        const ImageResult result = fulfilled(layout);
        QTEST(result.made, "made");
        QFETCH(QString, problem);
        QCOMPARE(result.problems, problem.isEmpty() ? QStringList{} : QStringList{problem});
        // A failed row must leave no file behind, not even an empty or partial one.
        QCOMPARE(QFileInfo::exists(layout + "/img/hero.png"), result.made == 1);
        if (result.made == 1)
            QCOMPARE(bytesOf(layout + "/img/hero.png"), picture);

        const FakeRequest sent = _images.lastRequest("POST", "/v1/images/generations");
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer img-key"));
        // An empty model setting falls back to gpt-image-1. response_format goes out only for the
        // dall-e names, and 1600x900 has become 1536x1024. The bodies are compared as text, so the
        // order of the keys counts; a row with another dall-e model would need its own expected
        // line.
        const QString expected = model.startsWith("dall-e")
            ? jsonLine("{'model':'dall-e-3','prompt':'Кофейня утром','size':'1536x1024','n':1,'response_format':'b64_json'}")
            : jsonLine("{'model':'gpt-image-1','prompt':'Кофейня утром','size':'1536x1024','n':1}");
        QCOMPARE(QString::fromUtf8(json::dump(sent.json())), expected);
        QCOMPARE(_images.requestCount("GET", "/files/hero.png"), reply.body.contains("/files/hero.png") ? 1 : 0);
    }

    // A reply that stalls ends at the limit, whether the generation or the picture's download stalls.
    void aStallEndsAtTheLimit_data()
    {
        QTest::addColumn<bool>("downloadStalls");
        QTest::newRow("the generation") << false;
        QTest::newRow("the picture") << true;
    }
    void aStallEndsAtTheLimit()
    {
        QFETCH(bool, downloadStalls);
        // One limit covers both requests: the rows delay either the generation or the download by
        // 20 s, and each has to give up after 300 ms.
        ImageGen::limits().generation = 300ms;
        const QByteArray url = QByteArray("{\"data\":[{\"url\":\"") + _images.baseUrl().toUtf8() + "/files/slow.png\"}]}";
        _images.reply("POST", "/v1/images/generations", FakeReply(200, url)).withDelay(downloadStalls ? 0 : 20000);
        _images.reply("GET", "/files/slow.png", FakeReply(200, picture)).withDelay(20000);
        const QString layout = layoutWith("[{'file':'img/a.png','prompt':'p'}]");
        QElapsedTimer timer;
        timer.start();
        const ImageResult result = fulfilled(layout);
        QCOMPARE(result.made, 0);
        QCOMPARE(result.problems.size(), 1);
        // Only the file prefix is fixed, as the rest of the line depends on how the request ended.
        QVERIFY2(result.problems.first().startsWith("img/a.png: "), qPrintable(result.problems.first()));
        QVERIFY2(timer.elapsed() < stallBound(2500), qPrintable(QString::number(timer.elapsed())));
    }

    // A picture that is there with bytes stays; an empty one is drawn again; the progress counts the order.
    void existingFilesAndProgress()
    {
        const QByteArray b64 = QByteArray("{\"data\":[{\"b64_json\":\"") + picture.toBase64() + "\"}]}";
        // The single 500 is used up by the first request, which is a.png's; later requests get the
        // picture. The failure costs one problem line and does not stop the items after it.
        _images.replyOnce("POST", "/v1/images/generations", FakeReply(500, "нет"));
        _images.reply("POST", "/v1/images/generations", FakeReply(200, b64));
        const QString layout = layoutWith("[{'file':'a.png'},{'file':'kept.png'},{'file':'b.png'},{'file':'empty.png'}]");
        testfiles::writeFile(layout + "/kept.png", "old");
        testfiles::writeFile(layout + "/empty.png", "");
        QStringList lines;
        const ImageResult result = fulfilled(layout, &lines);
        QCOMPARE(result.made, 2);
        QCOMPARE(result.problems, QStringList{"a.png: генерация картинок ответила 500: нет"});
        // The first number counts the pictures attempted, the second the whole order. kept.png is
        // skipped without a line, so b.png, third in the order, is announced as 2 of 4 and
        // empty.png as 3 of 4.
        QCOMPARE(lines, (QStringList{"рисую картинку 1 из 4", "рисую картинку 2 из 4", "рисую картинку 3 из 4"}));
        QCOMPARE(testfiles::readAll(layout + "/kept.png"), QStringLiteral("old"));
        QCOMPARE(bytesOf(layout + "/empty.png"), picture);
        // Three requests for three missing pictures also means that the failed one was not
        // retried.
        QCOMPARE(_images.requestCount("POST", "/v1/images/generations"), 3);
    }

    // What an order file can hold besides items, and the endpoint that is not set.
    void orderFiles_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<bool>("base");
        QTest::addColumn<QString>("problem");
        // No order is a normal state and gives no problem, as do valid JSON values that hold no
        // list of images.
        QTest::newRow("no order file") << QByteArray() << true << "";
        QTest::newRow("not JSON") << QByteArray("{oops") << true << "images.json не разобрался: ";
        QTest::newRow("images not a list") << QByteArray("{'images':{}}") << true << "images.json не разобрался: «images» — не список";
        QTest::newRow("an object without images") << QByteArray("{'other':1}") << true << "";
        QTest::newRow("a number") << QByteArray("7") << true << "";
        // The count in the message is of the list as written: ../b.png is included although it
        // would never be drawn.
        QTest::newRow("no base, three ordered") << QByteArray("[{'file':'a.png'},{'file':'../b.png'},{'file':'c.png'}]") << false
                                                << "внешняя модель картинок не настроена — заказано 3, остались заглушки";
    }
    void orderFiles()
    {
        QFETCH(QByteArray, order);
        QFETCH(bool, base);
        QFETCH(QString, problem);
        // A base of blanks counts as not set.
        if (!base)
            QVERIFY(testenv::awaitVoid(_settings->setImageApiBase("  ")));
        const ImageResult result = fulfilled(layoutWith(order));
        QCOMPARE(result.made, 0);
        QCOMPARE(result.problems.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty())
            QVERIFY2(result.problems.first().startsWith(problem), qPrintable(result.problems.first()));
        QCOMPARE(_images.requestCount("POST", "/v1/images/generations"), 0);
    }

    // An order file that the agent left as something else is one problem line, never read whole or waited on.
    void hostileOrderFiles_data()
    {
        QTest::addColumn<hostile::Shape>("shape");
        for (const hostile::Shape shape : hostile::allShapes())
            QTest::newRow(hostile::nameOf(shape)) << shape;
    }
    void hostileOrderFiles()
    {
        QFETCH(hostile::Shape, shape);
        // An empty order writes no images.json, which leaves the path free for the planted one.
        const QString layout = layoutWith("");
        const hostile::Planted planted = hostile::plant(shape, layout + "/images.json", 1 << 20);
        const ImageResult result = fulfilled(layout);
        QCOMPARE(result.made, 0);
        QCOMPARE(result.problems.size(), 1);
        QVERIFY2(result.problems.first().startsWith("images.json не разобрался: "), qPrintable(result.problems.first()));
        QCOMPARE(_images.requestCount("POST", "/v1/images/generations"), 0);
    }

    // The agent pass: what is missing goes to the variant's runner; an SVG twin counts as drawn.
    void agentPass_data()
    {
        QTest::addColumn<QStringList>("steps"); // the agent's, in the variant folder
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("made");
        QTest::addColumn<QStringList>("problems"); // a trailing "*" matches any rest
        QTest::addColumn<QStringList>("progress");
        // hero.png and b.png are missing, kept.png is not, hence the 2 in the progress line. The
        // agent draws the first as hero.svg, so one is made and b.png gets a line of its own.
        QTest::newRow("one drawn as SVG, one left") << QStringList{"write layout/img/hero.svg <svg/>"} << true << 1
                                                    << QStringList{"b.png: агент не сделал"} << QStringList{"Claude рисует картинки: 2"};
        // A failed run still counts what it managed to write: b.png is there, so made is 1. The
        // run's failure is the single problem, and hero.png is not listed beside it.
        QTest::newRow("the run fails") << QStringList{"write layout/b.png PNG"} << false << 1 << QStringList{"картинки не нарисованы: *"}
                                       << QStringList{"Claude рисует картинки: 2"};
    }
    void agentPass()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, succeeds);
        QVERIFY(testenv::awaitVoid(_settings->setImageEngine("claude")));
        const QString layout = layoutWith("{'images':[{'file':'img/hero.png','prompt':'Кофейня'},{'file':'kept.png'},{'file':'b.png','size':'800x600'}]}");
        testfiles::writeFile(layout + "/kept.png", "PNG");
        steps.prepend("task");
        // The result event and the exit code agree, so each row shows a plain success or a plain
        // failure.
        steps << (succeeds ? jsonLine("out {'type':'result','is_error':false}") : jsonLine("out {'type':'result','is_error':true,'result':'сломался'}"))
              << (succeeds ? "exit 0" : "exit 1");
        const QString received = testenv::fakeAgentScenario(_tmp.path(), steps);
        // Removed so that a task text left by an earlier row cannot satisfy the checks below.
        QFile::remove(received);
        AgentRunner runner;
        QStringList lines;
        std::function<void(QString)> progress = [&lines](const QString &line) { lines << line; };
        const ImageResult result = testenv::await(ImageGen::fulfil(layout, progress, &runner), 30000).value_or(ImageResult{-1, {"<unfinished>"}});
        // Set back before the first check, because a failing check returns from the function at
        // once and would leave the engine on "claude" for the tests that follow.
        QVERIFY(testenv::awaitVoid(_settings->setImageEngine("remote")));
        QTEST(result.made, "made");
        QFETCH(QStringList, problems);
        QCOMPARE(result.problems.size(), problems.size());
        for (int i = 0; i < problems.size(); ++i) {
            const QString &want = problems[i];
            // The failed run's line is compared only up to the asterisk, since its tail carries
            // the details of the failure.
            QVERIFY2(want.endsWith('*') ? result.problems[i].startsWith(want.chopped(1)) : result.problems[i] == want, qPrintable(result.problems[i]));
        }
        QTEST(lines, "progress");
        // Only the missing pictures are ordered, in the variant folder.
        const QString task = testfiles::readAll(received);
        // The two spaces before the bracket are expected: b.png has no prompt, so the gap where it
        // would stand stays empty.
        QVERIFY2(task.contains("- `layout/img/hero.png` — Кофейня\n- `layout/b.png` —  (размер 800x600)\n"), qPrintable(task));
        QVERIFY(!task.contains("kept.png"));
        QCOMPARE(_images.requestCount("POST", "/v1/images/generations"), 0);
    }

    // With nothing missing the agent is not started.
    void agentPassWithNothingMissing()
    {
        QVERIFY(testenv::awaitVoid(_settings->setImageEngine("claude")));
        // The order asks for a .png while the folder holds only its .svg twin, which is enough for
        // nothing to be missing.
        const QString layout = layoutWith("[{'file':'img/hero.png'}]");
        testfiles::writeFile(layout + "/img/hero.svg", "<svg/>");
        AgentRunner runner;
        QStringList lines;
        std::function<void(QString)> progress = [&lines](const QString &line) { lines << line; };
        const ImageResult result = testenv::await(ImageGen::fulfil(layout, progress, &runner), 20000).value_or(ImageResult{-1, {"<unfinished>"}});
        QVERIFY(testenv::awaitVoid(_settings->setImageEngine("remote")));
        QCOMPARE(result.made, 0);
        QVERIFY(result.problems.isEmpty());
        QVERIFY(lines.isEmpty()); // the progress line comes before any run
    }

    // Four lines of introduction come before the items, so the items start at index 4. An item
    // without a prompt or size keeps the dash and its trailing space, and the bracket is left out.
    void theAgentsTask()
    {
        const QList<Json> items{imageJson("{'file':'img/hero.png','prompt':'Кофейня','size':'1600x900'}"), imageJson("{'file':'b.png'}")};
        const QStringList lines = ImageGen::agentTask(items).split('\n');
        QCOMPARE(lines.mid(4, 2), (QStringList{"- `layout/img/hero.png` — Кофейня (размер 1600x900)", "- `layout/b.png` — "}));
        QCOMPARE(lines.last(), QStringLiteral("В конце перечисли, какие файлы сделал."));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp: its generated
// code has to be compiled here, after the class.
TRELK_TEST_MAIN(TestImageGen)
#include "test_image_gen.moc"

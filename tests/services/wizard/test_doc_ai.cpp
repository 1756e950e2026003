// The local document generation against the fake platform, the fake agent and a loopback model: what is
// posted back for each way a run ends, the task text, the work folders, the retried result post and a
// platform job without a project.
#include "core/app_error.h"
#include "core/app_settings.h"
#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "round_trip.h"
#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"
#include "services/agents/agent_registry.h"
#include "services/agents/ai_log.h"
#include "services/shell/notices.h"
#include "services/shell/start_up.h"
#include "core/detached.h"
#include "services/wizard/doc_ai.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The ids in these paths come from the replies the tests prepare: the "d1" answered on
// generatePath leads to generatedPath, and a version_id of "v9" leads to auditPath.
const QString generatePath = QStringLiteral("/api/projects/p1/documents/generate");
const QString generatedPath = QStringLiteral("/api/projects/p1/documents/d1/generated");
const QString auditPath = QStringLiteral("/api/projects/p1/document-versions/v9/audit");
const QString fixedPath = QStringLiteral("/api/projects/p1/documents/d1/contradictions/c1/fixed");
const QString fixAllPath = QStringLiteral("/api/projects/p1/documents/d1/contradictions-fix");

// Both sides of a comparison go through the same dump, so spacing in the expected raw strings does
// not matter and a mismatch prints as readable text.
QString shownJson(const Json &value) { return QString::fromUtf8(json::dump(value)); }

} // namespace

// Most tests follow one path: scenario() scripts the fake agent, a DocAi call asks _platform for a
// task, the agent runs in a work folder under docsTmp(), and the body posted back is compared.
// Settings, limits, the agent registry, the notices and the AI log outlive a single test, so a
// test restores what it changes or compares with a count taken beforehand.
class TestDocAi : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Handed out by signedInTo() and never deleted here; initTestCase() checks it before the first
    // use.
    AppSettings *_settings = nullptr;
    QTemporaryDir _tmp;

    QString folder() const { return _tmp.filePath(QStringLiteral("p1")); }
    // Work folders of runs for project p1 appear here, below the folder that initTestCase()
    // registers as its sync folder.
    QString docsTmp() const { return QDir(folder()).filePath(QStringLiteral(".trelk/tmp/docs")); }
    // A missing base folder also gives an empty list, so an empty result alone does not show that
    // the folder was ever made.
    static QStringList workFolders(const QString &base) { return QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The fake agent's "task" step leaves the text it was given here, where theTaskText() reads
    // it.
    QString received() const { return _tmp.filePath(QStringLiteral("received.txt")); }
    // Replaces the script for agents started afterwards. The steps run in order, so a "write"
    // placed before a "wait" is done before the agent blocks.
    void scenario(const QStringList &steps) { testenv::fakeAgentScenario(_tmp.path(), steps); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        // With the docs engine on "local" the request carries "local": true and the document is
        // made on this machine. init() does not set this again, so a test that changes it has to
        // put it back.
        QVERIFY(testenv::awaitVoid(_settings->setDocsEngine(QStringLiteral("local"))));
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
        QDir().mkpath(folder());
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
        // limits() is state shared by the whole process; the short times keep the tests quick, and
        // cleanupTestCase() resets it.
        DocAi::limits() = {std::chrono::milliseconds(20), std::chrono::milliseconds(40)};
    }

    void init()
    {
        // Clearing comes first, otherwise it would wipe the standard replies set below. A test
        // that needs another reply sets it over these.
        _platform.clearReplies();
        _platform.clearRequests();
        // remoteEmptyAnswerFails() switches this to "remote"; without the reset the tests after it
        // would ask the model instead of running the agent.
        QVERIFY(testenv::awaitVoid(_settings->setMockupEngine(QStringLiteral("agent"))));
        // The "task" object is what starts a local run: "system" is the assignment and "user" the
        // materials. replyWithoutTaskRunsNothing() shows the reply without it.
        _platform.replyJson("POST", generatePath, 200,
                            Json{{"id", "d1"}, {"task", Json{{"system", "Напиши бриф."}, {"user", "Материалы проекта"}}}});
        // An empty object carries no "audit", so nothing follows the posted document;
        // auditFollows() replaces this reply.
        _platform.replyJson("POST", generatedPath, 200, Json::object());
        _platform.replyJson("POST", auditPath, 200, Json::object());
    }

    void cleanupTestCase() { DocAi::limits() = {}; }

    void generatedBodies_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("body");
        // Blanks around the file's text are trimmed: "  Бриф  " is posted as "Бриф".
        QTest::newRow("answer") << QStringList{"write document.md   Бриф  "} << QByteArray(R"({"content":"Бриф","error":""})");
        // A file with nothing but blanks and a missing file are told apart by their error texts;
        // both post empty content.
        QTest::newRow("blanks only") << QStringList{"write document.md   "} << QByteArray(R"({"content":"","error":"Exception: агент оставил document.md пустым"})");
        QTest::newRow("no file") << QStringList{"out ничего"} << QByteArray(R"({"content":"","error":"Exception: агент не положил document.md"})");
    }
    void generatedBodies()
    {
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, body);
        // The agent ends with success in each row, so the errors expected come from the state of
        // document.md and not from the exit code.
        scenario(steps + QStringList{"exit 0"});
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief")), 30000));
        QCOMPARE(shownJson(_platform.lastRequest("POST", generatePath).json()), shownJson(*json::parse(R"({"type":"brief","local":true})")));
        // generate() returns once the run is under way, not when it ends, so the result post has
        // to be waited for.
        QVERIFY(_platform.waitForRequests("POST", generatedPath, 1, 30000));
        QCOMPARE(shownJson(_platform.lastRequest("POST", generatedPath).json()), shownJson(*json::parse(body)));
        // The work folder may go a moment after the post arrives, hence polling instead of a
        // single check.
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(docsTmp()).isEmpty(), 5000);
    }

    void agentFailureIsPosted()
    {
        scenario({"exit 3"});
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief")), 30000));
        QVERIFY(_platform.waitForRequests("POST", generatedPath, 1, 30000));
        const Json sent = _platform.lastRequest("POST", generatedPath).json();
        QCOMPARE(json::string(sent, "content"), QString());
        QVERIFY(json::string(sent, "error").startsWith(QStringLiteral("Exception: ")));
        // The error must say something after the prefix; its wording is left open.
        QVERIFY(json::string(sent, "error").size() > QStringLiteral("Exception: ").size());
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(docsTmp()).isEmpty(), 5000);
    }

    // Runs started together work side by side, each in a folder of its own, and each is listed among the
    // running agents, where the user can stop it: a stopped run posts its failure, not the answer it wrote.
    void runsAreListedAndCanBeStopped()
    {
        const QString release = _tmp.filePath(QStringLiteral("release"));
        // This test and aKeyedRunStopsByItsKey() use the same file and leave it behind. A leftover
        // would let the agents pass "wait" at once, and there would be no run left to stop.
        QFile::remove(release);
        scenario({"write document.md Бриф", "wait " + release, "exit 0"});
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief")), 30000));
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief")), 30000));
        // The registry is shared, so runs are picked by kind of work and by context, which ends
        // with the name of the answer file.
        const auto documentRuns = [] {
            QList<AgentRunRef> found;
            for (const AgentRunRef &run : AgentRegistry::instance().runs())
                if (run->work == QLatin1String("documents") && run->context == QStringLiteral("Документы · document.md"))
                    found << run;
            return found;
        };
        QVERIFY(testenv::waitFor([&] { return documentRuns().size() == 2; }, 30000));
        QCOMPARE(workFolders(docsTmp()).size(), 2);
        QVERIFY(testenv::awaitVoid(AgentRegistry::instance().stop(documentRuns().first()), 30000));
        // The other run is still held by the missing release file, so the single post expected
        // here belongs to the stopped one.
        QVERIFY(_platform.waitForRequests("POST", generatedPath, 1, 30000));
        const Json stopped = _platform.lastRequest("POST", generatedPath).json();
        QCOMPARE(json::string(stopped, "content"), QString());
        // "Exception: " is 11 characters, so a longer text has a reason after it.
        QVERIFY2(json::string(stopped, "error").startsWith(QStringLiteral("Exception: ")) && json::string(stopped, "error").size() > 11,
                 qPrintable(json::string(stopped, "error")));
        // Lets the second run finish. Its normal answer shows that stop() ended one run and left
        // its neighbour alone.
        testfiles::writeFile(release, QByteArray());
        QVERIFY(_platform.waitForRequests("POST", generatedPath, 2, 30000));
        QCOMPARE(shownJson(_platform.lastRequest("POST", generatedPath).json()), shownJson(*json::parse(R"({"content":"Бриф","error":""})")));
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(docsTmp()).isEmpty(), 5000);
        QVERIFY(documentRuns().isEmpty());
    }

    // A run started under a key stops by that key, and fails; another key or a finished run stops nothing.
    void aKeyedRunStopsByItsKey()
    {
        const QString release = _tmp.filePath(QStringLiteral("release"));
        QFile::remove(release);
        scenario({"write answer.md Ответ", "wait " + release, "exit 0"});
        // Has three states: empty while the run goes on, false when it returned an answer, true
        // when it threw.
        std::optional<bool> failed;
        // A coroutine lambda reads its captures through the closure object, so the closure needs a
        // name and must outlive the coroutine. Called as a temporary, it would leave &failed
        // dangling after the first suspension.
        auto completing = [&failed]() -> QCoro::Task<void> {
            try {
                auto asking = DocAi::complete(QStringLiteral("Сделай."), QStringLiteral("Что"), QStringLiteral("answer.md"), QStringLiteral("p1"), QStringLiteral("j1"));
                co_await std::move(asking);
                failed = false;
            } catch (...) {
                failed = true;
            }
        };
        // Started detached because the run blocks on the release file; awaiting it here would
        // never reach the stopRun() calls below.
        runDetached(completing(), "keyed document run");
        // The run must be listed before it is stopped, otherwise stopRun() could come too early
        // and find nothing under the key.
        QVERIFY(testenv::waitFor([] {
            for (const AgentRunRef &run : AgentRegistry::instance().runs())
                if (run->context == QStringLiteral("Документы · answer.md"))
                    return true;
            return false;
        }, 30000));
        QVERIFY(testenv::awaitVoid(DocAi::stopRun(QStringLiteral("j2")), 30000));
        // Tests that there is no outcome yet, not that the outcome is false: the stop under "j2"
        // left the "j1" run going.
        QVERIFY(!failed);
        QVERIFY(testenv::awaitVoid(DocAi::stopRun(QStringLiteral("j1")), 30000));
        QVERIFY(testenv::waitFor([&failed] { return failed.has_value(); }, 30000));
        QVERIFY(*failed);
        testfiles::writeFile(release, QByteArray());
        // The run is over by now; stopping its key again has to return normally instead of
        // throwing.
        QVERIFY(testenv::awaitVoid(DocAi::stopRun(QStringLiteral("j1")), 30000));
    }

    void theTaskText()
    {
        QCOMPARE(DocAi::taskText(QStringLiteral("Задание."), QStringLiteral("document.md")),
                 QStringLiteral("Задание.\n\n## Материалы\n\nВсе материалы задания — в файле `materials.md` в этой папке: прочитай его целиком, до конца, "
                                "прежде чем отвечать.\n\n## Куда положить ответ\n\nФайл `document.md` в этой папке — ответ целиком, ровно в той форме, "
                                "которую требует задание выше. Больше ничего не создавай и не меняй."));
        // The agent gets it in its task file, the materials beside it.
        testfiles::writeFile(received(), QByteArray());
        scenario({"task", "write document.md   ок", "exit 0"});
        AiLog::instance().setEnabled(true);
        // The log is shared with earlier tests, so its length is noted and the loop below looks at
        // the entries added after it.
        const qsizetype logged = AiLog::instance().entries().size();
        const std::optional<QString> answer = testenv::await(DocAi::complete(QStringLiteral("Задание."), QStringLiteral("Материалы"),
                                                                             QStringLiteral("document.md"), QStringLiteral("p1")), 30000);
        // complete() hands the answer back directly, trimmed like a posted document: "  ок"
        // becomes "ок".
        QCOMPARE(answer, std::optional<QString>(QStringLiteral("ок")));
        QVERIFY(readAll(received()).contains(QStringLiteral("Файл `document.md` в этой папке").toUtf8()));
        // The AI log holds what went in and what came out, under the run's context.
        QStringList files;
        // Takes the file entries of this run and marks their direction with an arrow, so one list
        // comparison covers kind, title, body and order. An unexpected kind shows up as "?".
        for (const AiLogEntry &entry : AiLog::instance().entries().mid(logged))
            if (entry.context == QStringLiteral("Документы · document.md") && entry.title.startsWith(QStringLiteral("Файл ")))
                files << (entry.kind == AiLogKind::request ? QStringLiteral("→ ") : entry.kind == AiLogKind::response ? QStringLiteral("← ") : QStringLiteral("? "))
                             + entry.title + QStringLiteral(": ") + entry.body;
        QCOMPARE(files, (QStringList{QStringLiteral("→ Файл materials.md: Материалы"), QStringLiteral("← Файл document.md: ок")}));
    }

    void auditFollows_data()
    {
        QTest::addColumn<QByteArray>("audit");
        QTest::addColumn<QByteArray>("body");
        // Without a system text there is nothing to run: an empty answer is posted although the
        // scripted agent would have written audit.json. In the next row the file's text is sent as
        // the string "{}", not as an object.
        QTest::newRow("no system text") << QByteArray(R"({"version_id":"v9"})") << QByteArray(R"({"answer":"","error":""})");
        QTest::newRow("run") << QByteArray(R"({"version_id":"v9","system":"Проверь.","user":"Текст"})") << QByteArray(R"({"answer":"{}","error":""})");
    }
    void auditFollows()
    {
        QFETCH(QByteArray, audit);
        QFETCH(QByteArray, body);
        // The audit task comes inside the reply to the posted document, so the audit starts after
        // that post has been answered.
        _platform.replyJson("POST", generatedPath, 200, Json{{"audit", *json::parse(audit)}});
        // One script serves both runs: each writes both files, and each run reads the one it asked
        // for.
        scenario({"write document.md Бриф", "write audit.json {}", "exit 0"});
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief")), 30000));
        // Two agent runs may have to end before this post, the document and then its audit.
        QVERIFY(_platform.waitForRequests("POST", auditPath, 1, 60000));
        QCOMPARE(shownJson(_platform.lastRequest("POST", auditPath).json()), shownJson(*json::parse(body)));
    }

    void fixedBodies_data()
    {
        QTest::addColumn<QByteArray>("task");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << QByteArray(R"({"system":"Исправь.","user":"Документ"})") << QByteArray(R"({"content":"Исправлено","error":""})");
        // ids and base_version go back with the result in normal form: the number 2 becomes the
        // string "2", and 4.7 is cut to 4. The plain row has neither field, and neither is posted.
        QTest::newRow("ids and base") << QByteArray(R"({"system":"Исправь.","user":"Документ","ids":["c1",2],"base_version":4.7})")
                                      << QByteArray(R"({"content":"Исправлено","error":"","ids":["c1","2"],"base_version":4})");
    }
    void fixedBodies()
    {
        QFETCH(QByteArray, task);
        QFETCH(QByteArray, body);
        _platform.replyJson("POST", fixedPath, 200, Json::object());
        // The 3 among the items is not an object and is dropped, which is why one item is expected
        // back.
        _platform.replyJson("POST", QStringLiteral("/api/projects/p1/documents/d1/contradictions/c1"), 200,
                            Json{{"task", *json::parse(task)}, {"items", Json::array({Json{{"id", "c1"}, {"state", "fixing"}}, 3})}});
        scenario({"write document.md Исправлено", "exit 0"});
        const std::optional<QList<Json>> items =
            testenv::await(DocAi::fix(QStringLiteral("p1"), QStringLiteral("d1"), QStringLiteral("c1"), QStringLiteral("заметка")), 30000);
        QVERIFY(items);
        QCOMPARE(items->size(), 1);
        QCOMPARE(shownJson(_platform.lastRequest("POST", QStringLiteral("/api/projects/p1/documents/d1/contradictions/c1")).json()), shownJson(*json::parse(R"({"action":"fix","note":"заметка","local":true})")));
        QVERIFY(_platform.waitForRequests("POST", fixedPath, 1, 30000));
        const Json sent = _platform.lastRequest("POST", fixedPath).json();
        const Json expected = *json::parse(body);
        // Compares field by field so that a failure points at the field; an absent one reads as
        // null. The size check after the loop catches extra fields.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(shownJson(sent.value(it.key(), Json())), shownJson(it.value()));
        QCOMPARE(sent.size(), expected.size());
    }

    void fixAllWithoutIdsRunsNothing()
    {
        // The reply has a task but no "ids". The items are still returned to the caller, but no
        // agent starts and nothing is posted.
        _platform.replyJson("POST", fixAllPath, 200,
                            Json{{"task", Json{{"system", "Исправь всё."}, {"user", "Документ"}}}, {"items", Json::array({Json{{"id", "c1"}}, Json{{"id", "c2"}}})}});
        const std::optional<QList<Json>> items = testenv::await(DocAi::fixAll(QStringLiteral("p1"), QStringLiteral("d1")));
        QVERIFY(items);
        QCOMPARE(items->size(), 2);
        QCOMPARE(shownJson(_platform.lastRequest("POST", fixAllPath).json()), shownJson(*json::parse(R"({"local":true})")));
        // The round trip gives a post sent by mistake time to arrive before the count of zero is
        // taken.
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", fixedPath), 0);
    }

    void replyWithoutTaskRunsNothing()
    {
        _platform.replyJson("POST", generatePath, 200, Json{{"id", "d1"}});
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief"))));
        QVERIFY(testenv::roundTrip(_platform));
        QCOMPARE(_platform.requestCount("POST", generatedPath), 0);
    }

    void platformGeneratesWhenNotLocal()
    {
        QVERIFY(testenv::awaitVoid(_settings->setDocsEngine(QStringLiteral("platform"))));
        // Noted now and checked after the engine is back on "local": a failed QVERIFY leaves the
        // function, and the following tests would then run with "platform".
        const bool local = DocAi::local();
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief"))));
        QVERIFY(testenv::awaitVoid(_settings->setDocsEngine(QStringLiteral("local"))));
        QVERIFY(!local);
        // The "local" field is left out altogether, not sent as false.
        QCOMPARE(shownJson(_platform.lastRequest("POST", generatePath).json()), shownJson(*json::parse(R"({"type":"brief"})")));
    }

    void failedPostIsRetried()
    {
        // Two single-use failures come before the standing 200 from init(), so the third post
        // succeeds.
        _platform.replyOnce("POST", generatedPath, FakeReply(503));
        _platform.replyOnce("POST", generatedPath, FakeReply(503));
        scenario({"write document.md Бриф", "exit 0"});
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief")), 30000));
        QVERIFY(_platform.waitForRequests("POST", generatedPath, 3, 30000));
        QCOMPARE(shownJson(_platform.lastRequest("POST", generatedPath).json()), shownJson(*json::parse(R"({"content":"Бриф","error":""})")));
        QVERIFY(testenv::roundTrip(_platform));
        // Still three after the round trip: a successful post is not repeated.
        QCOMPARE(_platform.requestCount("POST", generatedPath), 3);
    }

    void postThatNeverGoesIsTold()
    {
        // A standing reply, unlike replyOnce(), so no attempt succeeds.
        _platform.reply("POST", generatedPath, 503);
        const int before = int(Notices::instance().history().size());
        scenario({"write document.md Бриф", "exit 0"});
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief")), 30000));
        QVERIFY(testenv::waitFor([&] { return int(Notices::instance().history().size()) > before; }, 30000));
        // Counted after the notice has appeared, when the attempts are over: three posts, then the
        // user is told which document was not delivered.
        QCOMPARE(_platform.requestCount("POST", generatedPath), 3);
        QVERIFY(Notices::instance().history().last().title.contains(QStringLiteral("d1")));
    }

    void remoteEmptyAnswerFails_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QByteArray>("body");
        // Emptiness is judged without the blanks, but a real answer is posted with them: " ответ
        // \n" arrives unchanged, while the agent's file is trimmed.
        QTest::newRow("empty") << "  \n" << QByteArray(R"({"content":"","error":"Exception: модель вернула пустой ответ"})");
        QTest::newRow("untrimmed") << " ответ \n" << QByteArray(R"({"content":" ответ \n","error":""})");
    }
    void remoteEmptyAnswerFails()
    {
        QFETCH(QString, content);
        QFETCH(QByteArray, body);
        QVERIFY(testenv::awaitVoid(_settings->setMockupEngine(QStringLiteral("remote"))));
        // The fake platform also plays the model server: the base ends in /v1, and the client adds
        // /chat/completions.
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiBase(_platform.baseUrl() + QStringLiteral("/v1"))));
        QVERIFY(testenv::awaitVoid(_settings->setMockupApiModel(QStringLiteral("qwen3"))));
        _platform.replyJson("POST", QStringLiteral("/v1/chat/completions"), 200,
                            Json{{"choices", Json::array({Json{{"message", Json{{"content", content.toStdString()}}}}})}});
        QCOMPARE(DocAi::engine(), QStringLiteral("remote"));
        QVERIFY(testenv::awaitVoid(DocAi::generate(QStringLiteral("p1"), QStringLiteral("brief"))));
        QVERIFY(_platform.waitForRequests("POST", generatedPath, 1, 30000));
        QCOMPARE(shownJson(_platform.lastRequest("POST", generatedPath).json()), shownJson(*json::parse(body)));
    }

    // With .trelk or a folder below it a link, the customer's materials would be written and the agent
    // run outside the project: the generation is refused in Russian and nothing lands behind the link.
    void aLinkOnTheWayIsRefused_data()
    {
        // "level" is the part of the path that becomes a link, "rest" the way from there down to
        // the docs folder. Three levels, each with a live and a dangling link, make six rows.
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("dangling");
        for (const auto &[level, rest] : {std::pair{".trelk", "tmp/docs"}, std::pair{".trelk/tmp", "docs"}, std::pair{".trelk/tmp/docs", ""}})
            for (const bool dangling : {false, true})
                QTest::addRow("%s %s", dangling ? "dangling" : "linked", level) << QString::fromLatin1(level) << QString::fromLatin1(rest) << dangling;
    }
    void aLinkOnTheWayIsRefused()
    {
        QFETCH(QString, level);
        QFETCH(QString, rest);
        QFETCH(bool, dangling);
        const QString project = _tmp.filePath(QStringLiteral("linked"));
        // The project is built anew for each row, since the link planted by the row before would
        // still be there.
        QDir(project).removeRecursively();
        QDir().mkpath(project);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p-linked"), project)));
        const QString outside = hostile::plantLevelLink(project, level, rest, dangling);
        const QStringList before = QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // This script would succeed, so a refusal cannot come from a failing agent.
        scenario({"write answer.md готово", "exit 0"});
        // Stays empty if complete() does not throw, and then the check for the word "ссылке"
        // fails.
        QString refusal;
        try {
            (void)testenv::await(DocAi::complete(QStringLiteral("Сделай."), QStringLiteral("Материалы заказчика"), QStringLiteral("answer.md"),
                                                 QStringLiteral("p-linked")),
                                 30000);
        } catch (const std::exception &error) {
            refusal = failureText(error);
        }
        QVERIFY2(refusal.contains(QStringLiteral("ссылке")), qPrintable(refusal));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // The listing above covers just the top level of the outside folder; this looks deeper, so
        // that a file which was already there, such as tmp/docs/keep.txt, is seen to survive.
        if (!dangling)
            QVERIFY(QFileInfo::exists(QDir(outside).filePath(rest.isEmpty() ? QStringLiteral("keep.txt") : rest + QStringLiteral("/keep.txt"))));
    }

    void jobWithoutProjectWorksInTheSystemTemporaryFolder()
    {
        QVERIFY(StartUp::program().steps().contains(StartUpStep::Wizard));
        scenario({"write answer.md готово", "exit 0"});
        const std::optional<QString> answer = testenv::await(
            DocAi::complete(QStringLiteral("Сделай."), QStringLiteral("Что"), QStringLiteral("answer.md"), QString()), 30000);
        QCOMPARE(answer, std::optional<QString>(QStringLiteral("готово")));
        const QString base = QDir::temp().filePath(QStringLiteral("trelk-docs"));
        // workFolders() is empty for a missing folder too, so the base is checked first: it was
        // made, and the run's own folder in it is gone. There is no polling because complete() has
        // to clean up before it returns the answer.
        QVERIFY(QDir(base).exists());
        QVERIFY(workFolders(base).isEmpty());
    }
};

TRELK_TEST_MAIN(TestDocAi)
#include "test_doc_ai.moc"

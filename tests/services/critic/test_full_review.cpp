/*
 * Runs FullReview from the platform's task to the posted result, with a fake platform on one side
 * and a scripted agent on the other. tasks() sets what the platform answers and answers() what the
 * agent writes into the project folder; both have to come before run(). The tests then look at the
 * posted JSON, the error text and the files left behind. The platform, the settings and the folder
 * are shared by the slots, so init() clears them between tests. The agent runner is a singleton,
 * so a test that starts work on it in the background waits for the end before it returns.
 */
#include "services/critic/full_review.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/repo_sync/auto_sync.h"
#include "services/shell/exit_guard.h"
#include "ui/critic/code_review_hooks.h"
#include "ui/projects/project_screen_state.h"

#include "fake_agent_scenario.h"
#include "fake_platform.h"
#include "git_repos.h"
#include "test_env.h"
#include "test_files.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Reading a part's task and sending the merged result use different methods as well as paths, so
// requests are counted by both.
const QString taskRoute = QStringLiteral("/api/projects/p1/reviews/full/task");
const QString submitRoute = QStringLiteral("/api/projects/p1/reviews/full");

// Text that does not parse gives a default Json, so the result can be used without a check.
Json parsedJson(const QByteArray &text) { return json::parse(text).value_or(Json()); }

// Json keeps keys in the order they were added, so comparing dumps checks that order as well as
// the values. Expected texts must list the keys in the order the review writes them.
QString dumped(const Json &value) { return QString::fromUtf8(json::dump(value)); }

} // namespace

// The full code review with the stand-in agent and the fake platform: parts, the merge, the answer
// file's reading and its place, the commit, a busy agent.
class TestFullReview : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    // Holds the project folder and, beside it, received.txt, from which the tests learn what
    // reached the agent.
    QTemporaryDir _tmp;
    // Set in initTestCase. A slot that changes the sync folder here must put it back, since the
    // later ones use the same settings.
    AppSettings *_settings = nullptr;
    // The id is part of both routes and the key of the sync folder, and the name appears in the
    // agent's context. Changing either means changing the expected texts too.
    Project _shop{.id = QStringLiteral("p1"), .slug = QStringLiteral("shop"), .name = QStringLiteral("Магазин")};

    QString folder() const { return _tmp.filePath(QStringLiteral("shop")); }

    // The platform's tasks: part i answers into "review/part-i.json"; `first` is added to part 0.
    void tasks(int parts, const Json &first = Json::object())
    {
        // The handler runs later, during the review, so it captures its values by copy; references
        // to the arguments would be dangling by then.
        _platform.handle("GET", taskRoute, [parts, first](const FakeRequest &request) {
            const int part = request.query().queryItemValue(QStringLiteral("part")).toInt();
            // Files count from 0 and prompts from 1: for part 1 the file is review/part-1.json and
            // the prompt says "Сверь часть 2".
            Json task{{"output_path", QStringLiteral("review/part-%1.json").arg(part).toStdString()},
                      {"prompt", QStringLiteral("Сверь часть %1").arg(part + 1).toStdString()}};
            // Only part 0 tells about the registry and the number of parts, so the review has to
            // learn both from its first request.
            if (part == 0) {
                task["has_registry"] = true;
                // With 0 the key is left out altogether, which is how the tests get a review that
                // is not split into parts.
                if (parts > 0)
                    task["parts"] = parts;
                // Copied last, so a key in `first` replaces the one set above. The tests use this
                // to send another output_path.
                for (auto it = first.begin(); it != first.end(); ++it)
                    task[it.key()] = it.value();
            }
            return FakeReply::json(200, task);
        });
        // Echoes the posted verdict under a fixed id, so result() shows that the platform's reply
        // was kept and not the merged answer.
        _platform.handle("POST", submitRoute, [](const FakeRequest &request) {
            return FakeReply::json(200, Json{{"verdict", request.json()["verdict"]}, {"conclusion_id", "c1"}});
        });
    }

    // The agent writes each part's answer (one line each) on every run.
    void answers(const QStringList &lines)
    {
        QStringList steps{QStringLiteral("task")};
        // A null text means that the agent writes no file for this part. An empty but not null
        // text would still write one, so the check must stay isNull().
        for (int i = 0; i < lines.size(); ++i)
            if (!lines.at(i).isNull())
                steps << QStringLiteral("write review/part-%1.json ").arg(i) + lines.at(i);
        steps << QStringLiteral("exit 0");
        testenv::fakeAgentScenario(_tmp.path(), steps);
    }

    // A run that does not end within 30 seconds also gives false. Tests that expect a failure
    // therefore compare error() too, to tell a refusal from a timeout.
    bool run(FullReview &review) { return testenv::await(review.run(_shop), 30000).value_or(false); }

    Json submitted() const { return _platform.lastRequest("POST", submitRoute).json(); }

private Q_SLOTS:
    // The order counts: the user folders are isolated before any settings exist, the settings are
    // there before the agent is entered in them, and the folder is created before it becomes the
    // sync folder of p1.
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
        QVERIFY(testenv::fakeAgentAsClaude(*_settings));
        QDir().mkpath(folder());
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), folder())));
    }

    // Qt Test calls this before each test and each data row. An answer left in "review" could pass
    // for a new one, and a leftover repository would fill the commit that partsRunInTurn expects
    // to be empty. Files elsewhere, such as received.txt, stay.
    void init()
    {
        _platform.clearReplies();
        _platform.clearRequests();
        QDir(folder() + QStringLiteral("/review")).removeRecursively();
        QDir(folder() + QStringLiteral("/.git")).removeRecursively();
    }

    // Three parts: part 0 fetched once and reused, parts 1 and 2 asked for, one run each under its label.
    void partsRunInTurn()
    {
        tasks(3);
        answers({R"({"verdict": "ok", "requirements": [{"id": "R1"}], "summary_md": "первая"})", R"({"verdict": "ok", "risks": ["r"]})",
                 R"({"verdict": "warnings", "requirements": [{"id": "R2"}], "summary_md": "третья"})"});
        FullReview review;
        QStringList labels;
        QStringList contexts;
        bool listedAtExit = false;
        // The signal can come several times with the same label, so a label is noted only when it
        // differs from the last one. The isEmpty() test lets the first, empty label in.
        connect(&review, &Notifier::changed, &review, [&] {
            if (review.running() && (labels.isEmpty() || labels.last() != review.partLabel()))
                labels << review.partLabel();
            // Collected with "or", because the list is empty again once the run is over and can
            // only be seen from inside it.
            listedAtExit = listedAtExit || review.workingNow() == QStringList{QStringLiteral("Полная сверка кода с требованиями")};
        });
        // The runner outlives this test. With the review as context object the connection ends
        // together with it; otherwise later runs would call a lambda that refers to locals long
        // gone.
        connect(&AgentRunner::instance(), &Notifier::changed, &review, [&] {
            const QString context = AgentRunner::instance().context();
            if (AgentRunner::instance().running() && !contexts.contains(context))
                contexts << context;
        });
        QVERIFY(run(review));
        // The first label is empty: the number of parts is known only after the task of part 0 has
        // arrived.
        QCOMPARE(labels, (QStringList{"", "часть 1 из 3", "часть 2 из 3", "часть 3 из 3"}));
        QCOMPARE(contexts, (QStringList{"Сверка кода · Магазин · часть 1 из 3", "Сверка кода · Магазин · часть 2 из 3",
                                        "Сверка кода · Магазин · часть 3 из 3"}));
        QVERIFY(listedAtExit);
        QStringList parts;
        for (const FakeRequest &request : _platform.requests("GET", taskRoute))
            parts << request.query().queryItemValue(QStringLiteral("part"));
        QCOMPARE(parts, (QStringList{"0", "1", "2"}));
        const QString received = testfiles::readAll(_tmp.filePath(QStringLiteral("received.txt")));
        QVERIFY(received.contains(QStringLiteral("Сверь часть 2")));
        QVERIFY(received.contains(QStringLiteral("Сверь часть 3")));
        // The merge in one example: "warnings" outweighs two "ok", and the lists are joined in the
        // order of the parts. The two summaries are parted by a blank line, and part 2, which has
        // none, leaves no gap. Lists that no part sent are posted as empty ones, and the commit is
        // "" because the folder is no repository here.
        QCOMPARE(dumped(submitted()), dumped(parsedJson(R"({"verdict": "warnings", "summary_md": "первая\n\nтретья",
            "requirements": [{"id": "R1"}, {"id": "R2"}], "tasks": [], "spec_deviations": [], "risks": ["r"], "commit": ""})")));
        QVERIFY(!review.running());
        QCOMPARE(review.partLabel(), QString());
        QCOMPARE(review.error(), QString());
        // This is the platform's reply, not what was posted: it carries the id and has no summary.
        QCOMPARE(dumped(review.result().value_or(Json())), QStringLiteral(R"({"verdict":"warnings","conclusion_id":"c1"})"));
        QVERIFY(review.workingNow().isEmpty());
    }

    // "ok" gives way to "warnings" and "warnings" to "concerns". A text outside these three beats
    // "ok" whichever comes first; against "warnings" or another such text, the later one wins in
    // these rows.
    void verdictMerge_data()
    {
        QTest::addColumn<QStringList>("verdicts"); // a part's "verdict" as JSON, "" for none
        QTest::addColumn<QString>("merged");
        QTest::newRow("one part, no label") << QStringList{R"("concerns")"} << "concerns";
        QTest::newRow("warnings ok concerns") << QStringList{R"("warnings")", R"("ok")", R"("concerns")"} << "concerns";
        QTest::newRow("ok ok") << QStringList{R"("ok")", R"("ok")"} << "ok";
        // Silence does not count as approval: a part without a verdict is taken as "warnings" and
        // outweighs the "ok" before it.
        QTest::newRow("a part without a verdict") << QStringList{R"("ok")", ""} << "warnings";
        QTest::newRow("a text outside the table") << QStringList{R"("ok")", R"("странно")"} << "странно";
        QTest::newRow("then warnings") << QStringList{R"("странно")", R"("warnings")"} << "warnings";
        QTest::newRow("then another text") << QStringList{R"("странно")", R"("иначе")"} << "иначе";
        QTest::newRow("then ok") << QStringList{R"("странно")", R"("ok")"} << "странно";
    }
    void verdictMerge()
    {
        QFETCH(QStringList, verdicts);
        QFETCH(QString, merged);
        // One verdict is sent as 0 parts, so the task has no "parts" key and the context below
        // must come without a part label.
        tasks(verdicts.size() == 1 ? 0 : int(verdicts.size()));
        QStringList lines;
        // An empty verdict becomes "{}", a valid answer without the key. Leaving out the file
        // instead would end the review with an error.
        for (const QString &verdict : verdicts)
            lines << (verdict.isEmpty() ? QStringLiteral("{}") : QStringLiteral("{\"verdict\": ") + verdict + QLatin1Char('}'));
        answers(lines);
        FullReview review;
        QVERIFY(run(review));
        QCOMPARE(json::string(submitted(), "verdict"), merged);
        if (verdicts.size() == 1)
            QCOMPARE(AgentRunner::instance().context(), QStringLiteral("Сверка кода · Магазин"));
    }

    // The answers stay on one line because the agent's scenario takes one line per step. Fences
    // over several lines are tested in parseResult.
    void answers_data()
    {
        QTest::addColumn<QString>("answer"); // the file's one line; a null text for no file
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("summary");
        QTest::newRow("fenced") << QStringLiteral(R"(```json {"verdict": "ok", "summary_md": "итог"} ```)") << QString() << QStringLiteral("итог");
        // The object is cut out of the text around it, and a summary of blanks is posted as an
        // empty text.
        QTest::newRow("text around") << QStringLiteral(R"(Вот итог: {"verdict": "ok", "summary_md": "  "} конец)") << QString() << QString();
        QTest::newRow("no brace") << QStringLiteral("всё хорошо") << QStringLiteral("Агент записал результат не по форме — повторите сверку")
                                  << QString();
        // The braces are found here but their content does not parse. The error is the same as
        // with no brace at all.
        QTest::newRow("invalid JSON inside braces") << QStringLiteral("{verdict: ok}")
                                                    << QStringLiteral("Агент записал результат не по форме — повторите сверку") << QString();
        // The null text makes answers() skip the file. This error can appear only if the old
        // part-0.json, which the test puts there first, is really gone; otherwise "старое" would
        // be posted.
        QTest::newRow("no file") << QString() << QStringLiteral("Агент закончил, но не записал результат сверки") << QString();
    }
    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QFETCH(QString, summary);
        tasks(1);
        // An answer of an earlier review never counts: it goes before the agent runs.
        testfiles::writeFile(folder() + QStringLiteral("/review/part-0.json"), R"({"verdict": "ok", "summary_md": "старое"})");
        answers({answer});
        FullReview review;
        QCOMPARE(run(review), error.isEmpty());
        QCOMPARE(review.error(), error);
        // A failed reading must not reach the platform, so not even a partial result is posted.
        QCOMPARE(_platform.requestCount("POST", submitRoute), error.isEmpty() ? 1 : 0);
        if (error.isEmpty())
            QCOMPARE(json::string(submitted(), "summary_md"), summary);
        else
            QVERIFY(!review.result());
    }

    // Calls the parser directly, which allows line breaks that the agent's scenario cannot carry.
    void parseResult_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // dumped, "" for none
        QTest::newRow("fence over lines") << QStringLiteral("```json\n{\"a\": 1}\n```") << QStringLiteral(R"({"a":1})");
        QTest::newRow("a bare fence") << QStringLiteral("```\n{\"a\": 2}\n```\n") << QStringLiteral(R"({"a":2})");
        // Valid JSON, yet refused: an answer has to be an object.
        QTest::newRow("a list is no object") << QStringLiteral("[1, 2]") << QString();
        // Both braces are there, but the closing one comes first, so there is nothing between them
        // to cut out.
        QTest::newRow("closing brace first") << QStringLiteral("} {") << QString();
    }
    void parseResult()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const std::optional<Json> result = FullReview::parseResult(text);
        // An empty text can mean "none" here, since the dump of any object has at least its two
        // braces.
        QCOMPARE(result ? dumped(*result) : QString(), parsed);
    }

    // The HEAD of the folder goes with the review; a folder git cannot read gives "".
    void commitIsTheFolderHead()
    {
        // HEAD names no commit until the first one is made, so init alone would not be enough.
        gitrepo::must(folder(), {QStringLiteral("init"), QStringLiteral("-q")});
        gitrepo::commit(folder(), {{QStringLiteral("a.txt"), QStringLiteral("a\n")}}, QStringLiteral("first"));
        const QString head = gitrepo::must(folder(), {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
        tasks(1);
        answers({R"({"verdict": "ok"})"});
        FullReview review;
        QVERIFY(run(review));
        QCOMPARE(json::string(submitted(), "commit"), head);
        // The parent folder is used because the repository lies one level below it, in "shop", and
        // git looks upward and not down.
        QCOMPARE(*testenv::await(FullReview::_head(_tmp.path())), QString());
    }

    // The platform's place for the answer must stay inside the folder: nothing outside is deleted.
    void answerPlaceStaysInside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("climbing out") << QStringLiteral("../../x.json");
        // The test swaps this word for the full path of its victim file, which is known only once
        // the temporary folder exists.
        QTest::newRow("absolute") << QStringLiteral("ABS");
        // A drive prefix without a slash after it: relative in form, yet it can lead to another
        // drive on Windows.
        QTest::newRow("a drive") << QStringLiteral("C:x");
        QTest::newRow("through a link") << QStringLiteral("out/x.json");
        // A link to another folder of the project is a link on the way all the same.
        QTest::newRow("through a link inside") << QStringLiteral("in/x.json");
        // Removing the old answer at this place would mean removing the project folder.
        QTest::newRow("the folder itself") << QStringLiteral(".");
    }
    void answerPlaceStaysInside()
    {
        QFETCH(QString, path);
        QTemporaryDir outside;
        const bool within = path.startsWith(QLatin1String("in/"));
        // For "in/" the link leads to a folder of the same project, for the other rows to a
        // temporary one outside. The victim lies where the linked path would arrive, so following
        // the link would delete it.
        const QString linked = within ? folder() + QStringLiteral("/real") : outside.path();
        const QString victim = linked + QStringLiteral("/x.json");
        testfiles::writeFile(victim, "{}");
        if (path == QLatin1String("ABS"))
            path = victim;
        // A link from an earlier row would make QFile::link fail, since it does not replace an
        // existing name. Removing a link leaves its target alone.
        QFile::remove(folder() + QStringLiteral("/out"));
        QFile::remove(folder() + QStringLiteral("/in"));
        // The link gets the first piece of the path as its name: "out/x.json" makes a link called
        // "out".
        if (path.startsWith(QLatin1String("out/")) || within)
            QVERIFY(QFile::link(linked, folder() + QLatin1Char('/') + path.section(QLatin1Char('/'), 0, 0)));
        tasks(1, Json{{"output_path", path.toStdString()}});
        answers({R"({"verdict": "ok"})"});
        // init() leaves this file alone, so one from an earlier test would look as if the agent
        // had run now.
        QFile::remove(_tmp.filePath(QStringLiteral("received.txt")));
        FullReview review;
        QVERIFY(!run(review));
        // Removed before the checks, because a failing check returns at once and would leave the
        // links for later tests.
        QFile::remove(folder() + QStringLiteral("/out"));
        QFile::remove(folder() + QStringLiteral("/in"));
        QCOMPARE(review.error(), QStringLiteral("Агент записал результат не по форме — повторите сверку"));
        // The old answer is deleted before the agent starts, so a refusal that came after that
        // step would already have cost this file.
        QVERIFY(QFileInfo::exists(victim));
        QCOMPARE(_platform.requestCount("POST", submitRoute), 0);
        // The agent never ran.
        QVERIFY(!QFileInfo::exists(_tmp.filePath(QStringLiteral("received.txt"))));
    }

    void stops_data()
    {
        QTest::addColumn<QByteArray>("task");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("error");
        QTest::newRow("no registry") << QByteArray(R"({"has_registry": false})") << true
                                     << QStringLiteral("Реестра требований ещё нет — его строит подготовка к разработке");
        // The registry is there, so the review gets past the first condition and stops at the
        // folder.
        QTest::newRow("no folder") << QByteArray(R"({"has_registry": true})") << false
                                   << QStringLiteral("Папка проекта не выбрана — синхронизируйте файлы проекта во вкладке «Файлы»");
    }
    void stops()
    {
        QFETCH(QByteArray, task);
        QFETCH(bool, folder);
        QFETCH(QString, error);
        // Replaces the handler of tasks() with a fixed reply. No reply for posting is set, as
        // neither row gets that far.
        _platform.replyJson("GET", taskRoute, 200, parsedJson(task));
        // "missing" is a path that nobody creates, so the setting is filled but leads to no
        // folder.
        if (!folder)
            QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), _tmp.filePath(QStringLiteral("missing")))));
        FullReview review;
        const bool ok = run(review);
        // Put back before the checks: a failing one returns at once, and the later tests would be
        // left without a project folder. The method needs this-> because the local bool has the
        // same name.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(QStringLiteral("p1"), this->folder())));
        QVERIFY(!ok);
        QCOMPARE(review.error(), error);
        QVERIFY(!review.running());
    }

    // While the shared review runs, the automatic sync, the project screen and the exit guard see it.
    void othersSeeTheSharedReview()
    {
        installCodeReviewHooks();
        tasks(1);
        // The pause of a second keeps the agent running long enough for the checks below to see it
        // at work.
        testenv::fakeAgentScenario(_tmp.path(), {QStringLiteral("task"), QStringLiteral("sleep 1"),
                                                 QStringLiteral(R"(write review/part-0.json {"verdict": "ok"})"), QStringLiteral("exit 0")});
        const QString line = QStringLiteral("Полная сверка кода с требованиями");
        bool done = false;
        // The lambda captures nothing and takes its values as parameters, because these are copied
        // into the coroutine's frame. Captures would live in the temporary lambda, which is gone
        // before the coroutine resumes.
        runDetached([](Project project, bool *finished) -> QCoro::Task<void> {
            auto running = FullReview::instance().run(std::move(project));
            co_await std::move(running);
            *finished = true;
        }(_shop, &done), "full review");
        // The run has only been started so far, so the checks wait until the agent is really at
        // work.
        QVERIFY(testenv::waitFor([] { return AgentRunner::instance().running(); }, 10000));
        QVERIFY(AutoSync::hooks().fullReviewRunning(QStringLiteral("p1")));
        QVERIFY(!AutoSync::hooks().fullReviewRunning(QStringLiteral("p2")));
        // An empty text and no value differ: the first says that a review runs without a part
        // label, the second that none runs for this project.
        QCOMPARE(ProjectScreenState::hooks().fullReview(QStringLiteral("p1")), std::optional<QString>(QString()));
        QCOMPARE(ProjectScreenState::hooks().fullReview(QStringLiteral("p2")), std::optional<QString>());
        QVERIFY(ExitGuard::activeWork().contains(line));
        // The coroutine writes to `done` through a pointer, so the test must not return before
        // that. The shared review is free again for others afterwards too.
        QVERIFY(testenv::waitFor([&done] { return done; }, 20000));
        QVERIFY(FullReview::instance().result());
        QVERIFY(!AutoSync::hooks().fullReviewRunning(QStringLiteral("p1")));
        QVERIFY(!ExitGuard::activeWork().contains(line));
    }

    // Another agent task runs: nothing starts, the last result stays.
    void busyAgentKeepsTheLastResult()
    {
        tasks(1);
        answers({R"({"verdict": "ok"})"});
        FullReview review;
        QVERIFY(run(review));
        const QString before = dumped(*review.result());
        // Replaces the scenario only after the first review has its result. The new one just holds
        // the agent for a second and a half.
        testenv::fakeAgentScenario(_tmp.path(), {QStringLiteral("sleep 1.5"), QStringLiteral("exit 0")});
        AgentRunner &runner = AgentRunner::instance();
        bool other = false;
        // A QCoro task starts as soon as it is called, so the other job takes the agent right here
        // and not at a later await.
        auto running = [](AgentRunner *runner, QString dir, bool *done) -> QCoro::Task<void> {
            co_await runner->run(QStringLiteral("другое"), dir, QStringLiteral("другая задача"), QStringLiteral("coding"));
            *done = true;
        }(&runner, folder(), &other);
        QVERIFY(testenv::waitFor([&runner] { return runner.running(); }, 10000));
        // Forgets the requests of the first review. The count of 0 below then shows that a busy
        // agent is noticed before the platform is asked for a task.
        _platform.clearRequests();
        QVERIFY(!run(review));
        QCOMPARE(review.error(), QStringLiteral("Агент уже занят — дождитесь, пока он закончит"));
        QCOMPARE(dumped(*review.result()), before);
        QCOMPARE(_platform.requests().size(), 0);
        // The other job still holds the shared runner and a pointer to `other`; returning earlier
        // would leave both to the next test.
        QVERIFY(testenv::waitFor([&other] { return other; }, 20000));
        Q_UNUSED(running);
    }
};

TRELK_TEST_MAIN(TestFullReview)
#include "test_full_review.moc"

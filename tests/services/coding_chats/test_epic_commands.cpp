#include "coding_fixture.h"

#include "core/detached.h"

#include "git_http_server.h"
#include "git_repos.h"

#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

// Comparing text instead of JSON values makes QCOMPARE print both bodies when they differ.
QString dumped(const Json &value) { return QString::fromUtf8(json::dump(value)); }

// Trimming drops the newline git ends its output with, so the result of rev-parse can be compared
// directly with a stored commit id.
QString g(const QString &dir, const QStringList &args) { return gitrepo::must(dir, args).trimmed(); }

// The epic record handed to the commands. Keys in extra are added to the defaults or replace them:
// passing {"review": {"round": 2}} gives id, title and review.
Json cart(Json extra = Json::object())
{
    Json made{{"id", "e1"}, {"title", "Корзина"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        made[it.key()] = it.value();
    return made;
}

} // namespace

class TestEpicCommands : public CodingTest {
    Q_OBJECT

    Project freshProject(const QString &folder = {})
    {
        // The counter is raised on every call, so each row gets an id of its own. Request counts
        // go by a route that holds this id and therefore start from zero, although the fake
        // platform is shared.
        const Project made = shopProject(QStringLiteral("c%1").arg(++_projects));
        // Without a folder the project lives under the shared temporary directory, named by its
        // id. reviewByTheAgent passes its own, next to its bare repository.
        const QString dir = folder.isEmpty() ? _tmp.filePath(made.id) : folder;
        QDir().mkpath(dir);
        (void)testenv::awaitVoid(_settings->setSyncDir(made.id, dir));
        return made;
    }
    QString folderOf(const Project &project) const { return _settings->syncDir(project.id); }
    // The rest must begin with a slash: for project c1, "/coding/command" gives
    // "/api/projects/c1/coding/command".
    QString path(const Project &project, const QString &rest) const { return "/api/projects/" + project.id + rest; }
    int count(const QByteArray &method, const QString &route) const { return _platform.requestCount(method, route); }
    // Awaits load() before handing the service out, so a test never runs a command on a
    // half-loaded one. With syncs left false the folder sync is replaced, and commands need no
    // repository on the platform's side.
    CodingService &serviceOf(const Project &project, bool syncs = false)
    {
        CodingService &service = CodingRegistry::of(project);
        (void)testenv::awaitVoid(service.load());
        if (!syncs)
            service.folderSync().standIn.install([](QString) -> QCoro::Task<QString> { co_return QString(); });
        return service;
    }
    // A folder that is a git repository with one commit.
    QString gitFolder(const Project &project)
    {
        // The commit matters: in a repository without one, HEAD names no commit and rev-parse HEAD
        // fails, while a review has to record the commit it started on.
        const QString folder = folderOf(project);
        g(folder, {"init", "-q"});
        gitrepo::commit(folder, {{"README.md", "привет\n"}}, "начало");
        return folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
        _platform.replyJson("POST", "/api/telemetry", 200, Json::object());
        // The star stands for the project id, so these replies serve every project the tests
        // create later.
        _platform.replyJson("GET", "/api/projects/*/coding/flow", 200, Json{{"epics", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/merge-requests", 200, Json{{"my_branch", ""}});
        _platform.replyJson("GET", "/api/projects/*/prep/questions", 200, Json{{"items", Json::array()}});
        _platform.replyJson("GET", "/api/projects/*/docs/impact", 200, Json{{"tasks", Json::array()}});
        gitrepo::forbidGuessedIdentity();
    }

    void init() { _maker.install(); }

    // Runs after each data row. The hooks are shared by all services, and the one from
    // independentReview refers to a local variable of that test, so it must be gone before another
    // row can call it.
    void cleanup()
    {
        CodingService::hooks() = {};
        // Otherwise the turns scripted by devChatCommands would also be queued in the sessions of
        // later tests, which end their turns themselves through play().
        _maker.prepare = nullptr;
    }

    // Start, continue and rework work in the epic's dev chat; a sync note goes before the prompt.
    void devChatCommands()
    {
        const Project project = freshProject();
        // The same reply serves start and rework; its review_id matters only to the rework check
        // below.
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Делай эпик"}, {"review_id", "rv7"}});
        // Each new session gets three turns holding nothing but their end, so a sent prompt
        // finishes without a play() call and the service stops being busy.
        _maker.prepare = [](ScriptedSession &session, CodingSession &) {
            for (int i = 0; i < 3; ++i)
                session.turns << QList<AgentEvent>{AgentTurnDone{}};
        };
        CodingService &service = serviceOf(project);
        service.folderSync().standIn.install([](QString) -> QCoro::Task<QString> { co_return QStringLiteral("Синхронизация перед командой не прошла: сбой"); });
        QVERIFY(testenv::awaitVoid(service.reviews().runCommand("start", cart(), "Начать эпик: e1 «Корзина»")));
        const ChatPtr chat = service.codingFlow().chatFor("e1");
        QVERIFY(chat);
        QCOMPARE(chat->title, QStringLiteral("e1 · Корзина"));
        QCOMPARE(chat->messages.at(0).role, QStringLiteral("status"));
        QCOMPARE(chat->messages.at(0).text, QStringLiteral("Синхронизация перед командой не прошла: сбой"));
        // The chat carries the label passed to runCommand, whereas the agent is sent the prompt
        // fetched from the platform.
        QCOMPARE(chat->messages.at(1).label, QStringLiteral("Начать эпик: e1 «Корзина»"));
        // Exactly one prompt went out, and the sync note is not part of it: the note is for the
        // reader of the chat, not for the agent.
        QCOMPARE(_maker.last()->sent, QStringList{"Делай эпик"});
        const FakeRequest fetched = _platform.lastRequest("GET", path(project, "/coding/command"));
        QCOMPARE(fetched.rawQuery, QByteArray("name=start&epic=e1"));

        // A command given while the agent's turn still runs does nothing: the start's turn ends first.
        QTRY_VERIFY(!service.chatSession().busy());
        // Makes another chat the current one, so the rework has to switch back to the epic's chat
        // by itself. Two chats afterwards, the epic's and this one, show that it opened no third.
        QVERIFY(testenv::await(service.newChat()).has_value());
        QVERIFY(testenv::awaitVoid(service.reviews().runCommand("rework", cart(), "На доработку: e1 «Корзина»")));
        QCOMPARE(service.store().current(), chat);
        // Comes from the review_id in the command's reply and ties the rework to the review that
        // asked for it.
        QCOMPARE(chat->reworkFor, QStringLiteral("rv7"));
        QCOMPARE(service.store().chats().size(), 2);
        // The progress text has to be cleared when a command ends, or the user would go on seeing
        // a step that is over.
        QCOMPARE(service.reviews().prepStatus(), QString());

        // An instruction without a prompt starts nothing and says so.
        QTRY_VERIFY(!service.chatSession().busy());
        // Replaces the earlier reply for this route, so the next command gets an empty prompt.
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", ""}});
        QVERIFY(testenv::awaitVoid(service.reviews().runCommand("continue", cart(), "Продолжить эпик: e1 «Корзина»")));
        QCOMPARE(service.status(), QStringLiteral("Exception: Платформа не дала задание агенту для команды «continue»"));

        // No folder: nothing is asked.
        const Project bare = shopProject(QStringLiteral("c-none"));
        // This project comes straight from shopProject and never had setSyncDir called for it,
        // unlike those from freshProject.
        CodingService &none = serviceOf(bare);
        QVERIFY(testenv::awaitVoid(none.reviews().runCommand("start", cart(), "x")));
        QCOMPARE(none.status(), QStringLiteral("Exception: Сначала выберите папку проекта во вкладке «Файлы» (кнопка «Синхронизация»)"));
        // Zero requests prove that the folder is checked before the platform is asked for a
        // prompt.
        QCOMPARE(count("GET", path(bare, "/coding/command")), 0);
    }

    // The review turn's end reads the verdict file: a fenced object is sent with the commit the
    // review started on; a moved branch, a verdict linked outside the folder or a stop sends nothing.
    void reviewVerdict_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("fenced verdict") << "fenced" << "✅ Эпик e1 принят — платформа отметила приёмку. Можно переходить к следующему эпику.";
        QTest::newRow("branch moved") << "moved"
                                      << "Вердикт не дошёл до платформы: Bad state: Ветка изменилась во время ревью. Запустите проверку нового коммита.";
        QTest::newRow("linked outside") << "linked" << "Ревью закончилось без вердикта: агент не записал результат в файл. Нажмите «Ревью эпика» ещё раз.";
        QTest::newRow("agent stopped") << "stopped" << "Ревью остановлено до вердикта. Чтобы проверить эпик, нажмите «Ревью эпика» ещё раз.";
    }
    // Every row starts the same review and puts the same acceptable verdict in place; only what
    // happens before the turn ends differs. A row that sends nothing therefore does so because of
    // that one difference, not for want of a verdict.
    void reviewVerdict()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        const Project project = freshProject();
        const QString folder = gitFolder(project);
        // Read before the command, so it is the commit the review has to remember as its subject.
        const QString head = g(folder, {"rev-parse", "HEAD"});
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Проверь эпик"}, {"output_path", "out/review/e1.json"}});
        _platform.replyJson("POST", path(project, "/coding/epics/e1/review"), 200, Json{{"verdict", "accepted"}});
        CodingService &service = serviceOf(project);
        QVERIFY(testenv::awaitVoid(service.reviews().runCommand("review", cart(Json{{"review", Json{{"round", 2}}}}), "Ревью эпика: e1 «Корзина»")));
        QVERIFY(service.reviews().pendingReview());
        QCOMPARE(service.reviews().pendingReview()->commit, head);
        // The platform's output_path is relative to the project folder. Separators are normalised
        // because the stored path may use the system's own.
        QCOMPARE(QDir::fromNativeSeparators(service.reviews().pendingReview()->verdictFile), folder + "/out/review/e1.json");
        const ChatPtr chat = service.store().current();
        // The epic's record says round 2 is done, so this review is 2 + 1 = 3.
        QCOMPARE(chat->title, QStringLiteral("Ревью e1 · раунд 3"));
        QCOMPARE(chat->kind, QStringLiteral("review"));
        // cart() without extras carries no review data, so the phase can only come from the review
        // the service has pending.
        QCOMPARE(service.codingFlow().phaseOf(cart()), EpicPhase::reviewing);
        QCOMPARE(CodingRegistry::statusFor(project.id), QStringLiteral("идёт ревью эпика"));

        // Lies beside the project folder, not in it, and holds a valid accepted verdict. If the
        // link to it were followed, a request would go out and the count below would show it.
        const QString outside = _tmp.filePath(project.id + "-outside.json");
        gitrepo::writeFile(outside, R"({"verdict": "accepted", "secret": "с диска"})");
        // Written after runCommand, because starting a review removes a verdict that already lies
        // there. The text around the fence checks that the object is found inside prose.
        gitrepo::writeFile(folder + "/out/review/e1.json", "Итог:\n```json\n{\"verdict\": \"accepted\", \"summary_md\": \"Всё сделано\"}\n```\nКонец.");
        // Moves HEAD away from the commit stored in pendingReview, so the verdict no longer
        // describes what is in the branch.
        if (how == "moved")
            gitrepo::commit(folder, {{"late.txt", "поздно\n"}}, "во время ревью");
        // The real file has to go first, as QFile::link does not replace an existing name.
        if (how == "linked") {
            QFile::remove(folder + "/out/review/e1.json");
            QVERIFY(QFile::link(outside, folder + "/out/review/e1.json"));
        }
        // A valid verdict file exists here as well, so this row shows that a stop outweighs the
        // file. The other rows end the turn normally, which sets off the reading of the verdict.
        if (how == "stopped")
            QVERIFY(testenv::awaitVoid(service.chatSession().stop()));
        else
            _maker.last()->play({AgentTurnDone{}});
        // Reading and sending the verdict go on after the turn's end has been delivered, so the
        // outcome is waited for. The next line waits for the epic mark to clear too, before the
        // requests are counted.
        QTRY_COMPARE(chat->messages.constLast().text, message);
        QTRY_VERIFY(service.reviews().verdictEpic().isEmpty());
        QVERIFY(!service.reviews().pendingReview());
        QCOMPARE(count("POST", path(project, "/coding/epics/e1/review")), how == "fenced" ? 1 : 0);
        // The verdict and summary come from the file, while the commit is added by the service
        // from what it recorded at the start.
        if (how == "fenced")
            QCOMPARE(dumped(_platform.lastRequest("POST", path(project, "/coding/epics/e1/review")).json()),
                     dumped(Json{{"verdict", "accepted"}, {"summary_md", "Всё сделано"}, {"commit", head.toStdString()}}));
        // Whatever is done with the link in the folder must leave its target on disk.
        QVERIFY(QFile::exists(outside));
    }

    // Paths the platform names for the verdict that lead out of the folder, by their form or through a
    // link: nothing is deleted or created outside and no review starts.
    void hostileOutputPaths_data()
    {
        // The first four paths are refused by their form alone, the last three only once links are
        // resolved. The status repeats the path exactly as the platform gave it.
        QTest::addColumn<QString>("outputPath");
        QTest::addColumn<QString>("status");
        QTest::newRow("climbs out") << "../outside/v.json" << "Платформа указала путь вне рабочей папки: ../outside/v.json";
        QTest::newRow("absolute") << "/tmp/v.json" << "Платформа указала путь вне рабочей папки: /tmp/v.json";
        // On Unix this would read as a relative name inside the folder, yet the same refusal is
        // expected on every system.
        QTest::newRow("drive") << "C:/v.json" << "Платформа указала путь вне рабочей папки: C:/v.json";
        // An empty path would name the project folder itself, not a file in it; the message then
        // ends right after the colon and blank.
        QTest::newRow("empty") << "" << "Платформа указала путь вне рабочей папки: ";
        QTest::newRow("linked folder") << "linked/v.json" << "Платформа указала путь вне рабочей папки: linked/v.json";
        // The folder "new" does not exist yet, so the way out shows only in the part of the path
        // that does exist, the link "linked". Creating the folders first and checking later would
        // already leave "new" outside.
        QTest::newRow("new folder under a link") << "linked/new/v.json" << "Платформа указала путь вне рабочей папки: linked/new/v.json";
        // The parent is the project folder itself here, so looking at the parent alone would not
        // be enough.
        QTest::newRow("linked file") << "v.json" << "Платформа указала путь вне рабочей папки: v.json";
    }
    void hostileOutputPaths()
    {
        QFETCH(QString, outputPath);
        const Project project = freshProject();
        const QString folder = folderOf(project);
        const QString outside = _tmp.filePath(project.id + "-outside");
        QDir().mkpath(outside);
        gitrepo::writeFile(outside + "/v.json", "чужой файл");
        QVERIFY(QFile::link(outside, folder + "/linked"));
        // Only this row gets the link at v.json; the link named "linked" is present in all of
        // them.
        if (QTest::currentDataTag() == QByteArray("linked file"))
            QVERIFY(QFile::link(outside + "/v.json", folder + "/v.json"));
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Проверь"}, {"output_path", outputPath.toStdString()}});
        CodingService &service = serviceOf(project);
        QVERIFY(testenv::awaitVoid(service.reviews().runCommand("review", cart(), "Ревью эпика: e1 «Корзина»")));
        QTEST(service.status(), "status");
        // Comparing the content catches both a deletion and an overwrite.
        QCOMPARE(gitrepo::readFile(outside + "/v.json"), QStringLiteral("чужой файл"));
        QVERIFY(!QFileInfo::exists(outside + "/new"));
        QVERIFY(!service.reviews().pendingReview());
        QVERIFY(service.store().chats().isEmpty());
        // A session may or may not have been made by now; the rule is that no prompt reached one.
        QVERIFY(!_maker.last() || _maker.last()->sent.isEmpty());
        QCOMPARE(service.reviews().prepStatus(), QString());
    }

    // Under a code-review policy the review command runs the independent review first.
    void independentReview_data()
    {
        // "submitted" counts verdicts posted to the platform and "fetched" counts requests for the
        // agent's prompt. Together they tell whether the command ended with the independent review
        // or went on to the agent.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<Json>("epicReview");
        QTest::addColumn<int>("submitStatus");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("submitted");
        QTest::addColumn<int>("fetched");
        // The epic's last rework was for commit "old" while this run checked "abc", so the new
        // result is sent. In the next row both are "abc" and sending it again would repeat a known
        // verdict.
        QTest::newRow("returned for rework") << "required" << "changes_requested" << Json{{"verdict", "rework"}, {"commit", "old"}} << 200 << "" << 1 << 0;
        QTest::newRow("already returned") << "required" << "changes_requested" << Json{{"verdict", "rework"}, {"commit", "abc"}} << 200 << "" << 0 << 0;
        // The attempt is counted even though the platform refuses it, and the failure reaches the
        // status.
        QTest::newRow("rework not sent") << "required" << "changes_requested" << Json::object() << 500 << "HTTP 500" << 1 << 0;
        QTest::newRow("passed") << "required" << "pass" << Json::object() << 200 << "" << 0 << 0;
        QTest::newRow("still running") << "required" << "running" << Json::object() << 200 << "Этот коммит уже проверяется. Дождитесь результата." << 0 << 0;
        QTest::newRow("not verified") << "required" << "not_verified" << Json::object() << 200
                                      << "e1 ещё не принят. Откройте результат независимой проверки и проверьте причину." << 0 << 0;
        // In advisory mode the independent run does not decide: the agent's own review follows, so
        // its prompt is fetched and a review stays pending.
        QTest::newRow("advisory") << "advisory" << "pass" << Json::object() << 200 << "" << 0 << 1;
    }
    void independentReview()
    {
        QFETCH(QString, mode);
        QFETCH(QString, state);
        QFETCH(Json, epicReview);
        QFETCH(int, submitStatus);
        const Project project = freshProject();
        _platform.replyJson("GET", path(project, "/coding/command"), 200, Json{{"prompt", "Проверь"}, {"output_path", "v.json"}});
        _platform.reply("POST", path(project, "/coding/epics/e1/review"), submitStatus, "{}");
        // One finding of each severity, so the severity mapping can be checked in the request at
        // the end of the test.
        const Json run{{"id", "r9"},
                       {"state", state.toStdString()},
                       {"head_sha", "abc"},
                       {"result", Json{{"summary", "Два замечания"},
                                       {"findings", Json::array({Json{{"severity", "blocking"}, {"title", "Нет проверки"}, {"evidence", "cart.py:10"}},
                                                                 Json{{"severity", "note"}, {"title", "Имя"}, {"evidence", "cart.py:2"}}})}}}};
        IndependentReviewRequest asked;
        // The request is taken by value, which gives the coroutine its own copy. "asked" is held
        // by reference and stays alive through the awaited command below.
        CodingService::hooks().independentReview.install([&asked, mode, run](IndependentReviewRequest request) -> QCoro::Task<Json> {
            asked = request;
            request.progress(QStringLiteral("Codex проверяет коммит"));
            co_return Json{{"mode", mode.toStdString()}, {"run", run}};
        });
        CodingService &service = serviceOf(project);
        QStringList steps;
        // The signal also fires for changes unrelated to the progress text, so empty and repeated
        // values are skipped. What remains is the sequence of distinct steps.
        connect(&service, &Notifier::changed, this, [&] {
            if (!service.reviews().prepStatus().isEmpty() && (steps.isEmpty() || steps.constLast() != service.reviews().prepStatus()))
                steps << service.reviews().prepStatus();
        });
        Json epic = cart();
        // Without a review the key stays absent, as for an epic never reviewed, instead of holding
        // an empty object.
        if (!epicReview.empty())
            epic["review"] = epicReview;
        QVERIFY(testenv::awaitVoid(service.reviews().runCommand("review", epic, "Ревью эпика: e1 «Корзина»")));
        QTEST(service.status(), "status");
        QCOMPARE(asked.subjectId, QStringLiteral("e1"));
        QCOMPARE(asked.kind, QStringLiteral("epic"));
        QCOMPARE(asked.projectId, project.id);
        // The folder is synced before the independent review begins. Only the first two steps are
        // fixed, since more may follow when the agent's review goes ahead.
        QCOMPARE(steps.mid(0, 2), (QStringList{"синхронизирую папку проекта", "Codex проверяет коммит"}));
        // The run is kept under the epic's id just as the hook returned it, whatever its state.
        QCOMPARE(dumped(service.reviews().independentRuns().value("e1")), dumped(run));
        QTEST(count("POST", path(project, "/coding/epics/e1/review")), "submitted");
        QTEST(count("GET", path(project, "/coding/command")), "fetched");
        QCOMPARE(service.reviews().prepStatus(), QString());
        QCOMPARE(bool(service.reviews().pendingReview()), mode == "advisory");
        // The run is translated for the platform: head_sha becomes commit, summary becomes
        // summary_md, and the evidence is repeated as detail. Severity "blocking" turns into
        // "major" and "note" into "minor".
        if (QTest::currentDataTag() == QByteArray("returned for rework"))
            QCOMPARE(dumped(_platform.lastRequest("POST", path(project, "/coding/epics/e1/review")).json()),
                     dumped(Json{{"verdict", "rework"},
                           {"commit", "abc"},
                           {"summary_md", "Два замечания"},
                           {"findings", Json::array({Json{{"title", "Нет проверки"}, {"evidence", "cart.py:10"}, {"detail", "cart.py:10"}, {"severity", "major"}},
                                                     Json{{"title", "Имя"}, {"evidence", "cart.py:2"}, {"detail", "cart.py:2"}, {"severity", "minor"}}})}}));
    }

    // Accepting by hand needs a note; the override reason goes only when given.
    void acceptByHand()
    {
        const Project project = freshProject();
        _platform.replyJson("POST", path(project, "/coding/epics/e1/review"), 200, Json::object());
        CodingService &service = serviceOf(project);
        const Json run{{"id", "r9"}, {"head_sha", "abc"}};
        // Three blanks count as no note, so nothing is sent.
        QVERIFY(testenv::awaitVoid(service.reviews().acceptIndependentEpic("e1", run, "   ", "")));
        QCOMPARE(count("POST", path(project, "/coding/epics/e1/review")), 0);
        // The note is sent trimmed. The reason is empty, and comparing the whole body shows that
        // review_override is then left out, not sent empty.
        QVERIFY(testenv::awaitVoid(service.reviews().acceptIndependentEpic("e1", run, "  Проверил корзину руками ", "")));
        QCOMPARE(dumped(_platform.lastRequest("POST", path(project, "/coding/epics/e1/review")).json()),
                 dumped(Json{{"verdict", "accepted"}, {"commit", "abc"}, {"summary_md", "Независимая проверка r9."}, {"manual_note", "Проверил корзину руками"}}));
        QVERIFY(testenv::awaitVoid(service.reviews().acceptIndependentEpic("e1", run, "Проверил", "срочный релиз")));
        QCOMPARE(json::string(_platform.lastRequest("POST", path(project, "/coding/epics/e1/review")).json(), "review_override"),
                 QStringLiteral("срочный релиз"));
        // For a refusal that carries a detail, the status shows that text and not the bare HTTP
        // code.
        _platform.replyJson("POST", path(project, "/coding/epics/e1/review"), 409, Json{{"detail", "уже принят"}});
        QVERIFY(testenv::awaitVoid(service.reviews().acceptIndependentEpic("e1", run, "Проверил", "")));
        QCOMPARE(service.status(), QStringLiteral("уже принят"));
        QCOMPARE(service.reviews().prepStatus(), QString());
    }

    // The whole review against a real repository with a bare origin and the stand-in agent program,
    // which writes its verdict at the end of its turn; a stale verdict from before is gone first.
    void reviewByTheAgent_data()
    {
        QTest::addColumn<bool>("writes");
        QTest::newRow("writes its verdict") << true;
        QTest::newRow("writes nothing") << false;
    }
    void reviewByTheAgent()
    {
        QFETCH(bool, writes);
        // Takes back the scripted sessions installed by init(), so that the agent program set
        // below is the one that runs.
        CodingSessions::reset();
        // Declared first and so destroyed last: the server, which serves repositories from this
        // directory, is gone before the directory is removed.
        QTemporaryDir root;
        const QString bare = gitrepo::makeBare(root.path(), "app.git", {{"README.md", "привет\n"}});
        GitHttpServer server(root.path());
        // The settings below must hold the same address and token, or the sync could neither fetch
        // nor push.
        server.requireBasic("dev@example.ru", "gt-1");
        QVERIFY(testenv::awaitVoid(_settings->setUserEmail("dev@example.ru")));
        QVERIFY(testenv::awaitVoid(_settings->setGitToken("gt-1")));
        const Project project = freshProject(root.filePath("Проект"));
        const QString folder = folderOf(project);
        _platform.replyJson("GET", path(project, "/repo"), 200,
                            Json{{"exists", true}, {"clone_url", server.url("app.git").toStdString()}, {"provider", "gitea"}});
        _platform.replyJson("POST", path(project, "/repo/publish-docs"), 200, Json{{"files", 0}});
        _platform.replyJson("GET", path(project, "/coding/command"), 200,
                            Json{{"prompt", "Проверь эпик e1"}, {"output_path", ".trelk/reviews/e1.json"}});
        _platform.replyJson("POST", path(project, "/coding/epics/e1/review"), 200, Json{{"verdict", "accepted"}});

        const QString program = root.filePath("claude");
        QVERIFY(QFile::copy(testenv::fakeAgent(), program));
        // The copy has to keep the execute permission to be started as a program.
        QFile(program).setPermissions(QFile(testenv::fakeAgent()).permissions());
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(program)));
        const QString scenario = root.filePath("scenario.txt");
        // One step a line: wait for the user message, print the session's first event, perhaps
        // write the verdict, then print the answer and the result that ends the turn.
        QString steps = "expect \"type\":\"user\"\n"
                        "out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"a1b2-c3\",\"model\":\"claude-opus\"}\n";
        // Prose and fence share a single line because a line break would begin another step.
        if (writes)
            steps += "write .trelk/reviews/e1.json Итог ревью: ```json {\"verdict\": \"accepted\", \"summary_md\": \"Готово\"} ``` — всё.\n";
        steps += "out {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Вердикт записан\"}]}}\n"
                 "out {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Вердикт записан\"}\n";
        gitrepo::writeFile(scenario, steps);
        // The agent is a child process and inherits the environment, so both variables must be set
        // before the review starts it.
        qputenv("FAKE_AGENT_SCENARIO", scenario.toUtf8());
        qputenv("FAKE_AGENT_RECEIVED", root.filePath("received.txt").toUtf8());

        CodingService &service = serviceOf(project, true);
        // A verdict of an earlier review lies in the folder when the command asks for the new one.
        service.folderSync().standIn.install([&service, folder](QString dir) -> QCoro::Task<QString> {
            auto syncing = service.folderSync().gitSync(dir);
            const QString note = co_await std::move(syncing);
            // Written after the sync, so it stays out of what is pushed. It is a valid acceptance:
            // if it were left in place, the row that writes nothing would send it.
            gitrepo::writeFile(folder + "/.trelk/reviews/e1.json", R"({"verdict": "accepted", "summary_md": "старый"})");
            co_return note;
        });
        // Real git and network round trips take longer than the scripted tests, hence the longer
        // wait.
        QVERIFY(testenv::awaitVoid(service.reviews().runCommand("review", cart(), "Ревью эпика: e1 «Корзина»"), 60000));
        QCOMPARE(service.status(), QString());
        // The sync set up origin from the clone_url in the /repo reply.
        QCOMPARE(g(folder, {"remote", "get-url", "origin"}), server.url("app.git"));
        const QString head = g(folder, {"rev-parse", "HEAD"});
        QCOMPARE(service.reviews().pendingReview()->commit, head);
        QCOMPARE(g(bare, {"rev-parse", "main"}), head); // the sync pushed the folder's work
        const ChatPtr chat = service.store().current();
        QTRY_VERIFY_WITH_TIMEOUT(!service.reviews().pendingReview() && service.reviews().verdictEpic().isEmpty(), 20000);
        // The verdict file is read on a worker before the outcome joins the chat.
        QTRY_COMPARE_WITH_TIMEOUT(chat->messages.constLast().text,
                                  writes ? QStringLiteral("✅ Эпик e1 принят — платформа отметила приёмку. Можно переходить к следующему эпику.")
                                         : QStringLiteral("Ревью закончилось без вердикта: агент не записал результат в файл. Нажмите «Ревью эпика» ещё раз."),
                                  20000);
        QCOMPARE(count("POST", path(project, "/coding/epics/e1/review")), writes ? 1 : 0);
        // The summary is the agent's own, not the text planted before the turn, so the old file
        // was not what got read.
        if (writes)
            QCOMPARE(dumped(_platform.lastRequest("POST", path(project, "/coding/epics/e1/review")).json()),
                     dumped(Json{{"verdict", "accepted"}, {"summary_md", "Готово"}, {"commit", head.toStdString()}}));
        // The project is closed while its folder and the agent program still exist, since both lie
        // in the temporary root that goes away when the test returns.
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
        CodingSessions::reset();
    }
};

TRELK_TEST_MAIN(TestEpicCommands)
#include "test_epic_commands.moc"

/*
 * Runs the docs check and merge requests through the real CodingService against scripted platform
 * replies, a scripted agent and git repositories served from a temporary folder. A typical test
 * calls fresh() for a project with its own folder, routes and default replies, overrides the
 * replies it cares about, loads the service from CodingRegistry, acts, and closes the project at
 * the end. The platform, git server, settings and agent maker are shared by the tests, so request
 * counts rest on new project ids or a clear, and session counts on a difference. The git server
 * must be up before fresh() runs, since the clone address comes from it. One test skips the
 * service and calls WorkFolderPaths directly on a bare folder.
 */
#include "off_ui.h"
#include "coding_fixture.h"

#include "git_http_server.h"
#include "git_repos.h"
#include "services/coding_chats/work_folder_paths.h"
#include "services/platform_client/api_error.h"
#include "services/repo_sync/git_sync.h"

#include <QFileInfo>
#include <QTest>

namespace {

// The output is trimmed, so a file stored as "cart = []\n" compares equal to "cart = []".
QString g(const QString &dir, const QStringList &args) { return gitrepo::must(dir, args).trimmed(); }

// Keeps the order of the messages and gives an empty list when the role has none. Tests compare
// the whole list, so an unexpected extra note fails them as surely as a missing one.
QStringList textsOf(const ChatPtr &chat, const QString &role)
{
    QStringList texts;
    for (const CodingMsg &msg : chat->messages)
        if (msg.role == role)
            texts << msg.text;
    return texts;
}

} // namespace

// The docs-impact check and merge requests against the fake platform and a real repository behind
// loopback HTTP.
class TestCodingImpact : public CodingTest {
    Q_OBJECT

    std::unique_ptr<GitHttpServer> _server;
    // Goes up with each fresh() call, data rows included, giving m1, m2 and so on. Routes, bare
    // repositories and folders are all built from the project id, so a repeated number would mix
    // one test's replies and files with another's.
    int _count = 0;

    // Plain values that own nothing on disk. After fresh(false) the folder is only a name: it is
    // stored in the settings but does not exist until the test creates it.
    struct Case {
        Project project;
        QString folder;
        QString bare;
        QString api; // "/api/projects/<id>"
    };

    // A project whose folder is cloned from its own origin by a first sync.
    Case fresh(bool cloned = true)
    {
        Case made;
        made.project = shopProject(QStringLiteral("m%1").arg(++_count));
        made.api = QStringLiteral("/api/projects/") + made.project.id;
        // The file name must match the end of the clone_url below, because the git server serves
        // the same temporary folder. README.md is the common ancestor that the conflict test later
        // changes on both sides.
        made.bare = gitrepo::makeBare(_tmp.path(), made.project.id + QStringLiteral(".git"), {{QStringLiteral("README.md"), QStringLiteral("привет\n")}},
                                     QStringLiteral("local"));
        made.folder = _tmp.filePath(made.project.id + QStringLiteral("-папка"));
        _platform.replyJson("GET", made.api + QStringLiteral("/repo"), 200,
                            Json{{"exists", true}, {"clone_url", _server->url(made.project.id + QStringLiteral(".git")).toStdString()}, {"provider", "gitea"}});
        _platform.replyJson("POST", made.api + QStringLiteral("/repo/publish-docs"), 200, Json{{"files", 0}});
        // An empty my_branch means team mode is off, so requestMerge() throws until a test scripts
        // a branch and reloads the flow.
        _platform.replyJson("GET", made.api + QStringLiteral("/merge-requests"), 200, Json{{"my_branch", ""}});
        _platform.replyJson("GET", made.api + QStringLiteral("/coding/flow"), 200, Json{{"epics", Json::array()}});
        _platform.replyJson("GET", made.api + QStringLiteral("/prep/questions"), 200, Json{{"items", Json::array()}});
        // No tasks and no prompt: by default there is nothing to check. impactReply() replaces
        // this reply, so it has to be called after fresh().
        _platform.replyJson("GET", made.api + QStringLiteral("/docs/impact"), 200, Json{{"tasks", Json::array()}});
        if (cloned) {
            (void)testenv::await(GitSync::sync(made.project, made.folder), 60000);
            // A warning rather than QVERIFY, which returns without a value and so cannot be used
            // in a function that returns a Case. A failed clone shows up later, in the test's own
            // checks.
            if (!QFileInfo::exists(made.folder + QStringLiteral("/.git")))
                qWarning("the first sync did not clone");
        }
        (void)testenv::awaitVoid(_settings->setSyncDir(made.project.id, made.folder));
        return made;
    }

    // The prompt is what lets run() go ahead: tasks without one only empty the list. The output
    // path is passed on exactly as given, so tests can script paths that must be refused.
    void impactReply(const Case &c, const QString &outputPath)
    {
        _platform.replyJson("GET", c.api + QStringLiteral("/docs/impact"), 200,
                            Json{{"tasks", Json::array({Json{{"id", "t1"}, {"title", "Вход"}, {"epic", "e1"}}})},
                                 {"prompt", "Сверь код с новой редакцией"},
                                 {"output_path", outputPath.toStdString()}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
        gitrepo::forbidGuessedIdentity();
        _server = std::make_unique<GitHttpServer>(_tmp.path());
        // The server demands the same e-mail and token that are stored in the settings below. A
        // sync therefore succeeds only if it sends both, and both must be stored before the first
        // fresh() that clones.
        _server->requireBasic(QStringLiteral("dev@example.ru"), QStringLiteral("gt-1"));
        QVERIFY(testenv::awaitVoid(_settings->setUserEmail(QStringLiteral("dev@example.ru"))));
        QVERIFY(testenv::awaitVoid(_settings->setGitToken(QStringLiteral("gt-1"))));
        _maker.install();
    }

    // The check syncs the folder, clears a stale verdict, opens its review chat and hands the agent
    // the platform's prompt; the verdict the agent writes goes to the platform and the flow reloads.
    void theCheckRunsAndConcludes()
    {
        const Case c = fresh();
        impactReply(c, QStringLiteral(".trelk/impact/verdict.json"));
        const QString verdict = c.folder + QStringLiteral("/.trelk/impact/verdict.json");
        // A verdict from an earlier run. If it survived, a turn that wrote nothing could end with
        // this old answer being submitted as the new one.
        gitrepo::writeFile(verdict, QStringLiteral(R"({"items":[{"task":"старый"}]})"));
        CodingService &service = CodingRegistry::of(c.project);
        QVERIFY(testenv::awaitVoid(service.load()));

        // The longer timeout, 60000 ms, leaves room for the git sync that run() performs first. It
        // finishes once the agent's turn has started, not when the verdict is in.
        QVERIFY(testenv::awaitVoid(service.docsImpact().run(), 60000));
        QCOMPARE(service.status(), QString());
        QVERIFY(!QFileInfo::exists(verdict));
        // Only the file goes; its folder has to be there for the agent to write into.
        QVERIFY(QFileInfo(QFileInfo(verdict).absolutePath()).isDir());
        const ChatPtr chat = service.store().current();
        QCOMPARE(chat->title, QStringLiteral("Сверка с новой редакцией документов"));
        QCOMPARE(chat->kind, QStringLiteral("review"));
        QCOMPARE(chat->epic, QString());
        QVERIFY2(textsOf(chat, "status").isEmpty(), qPrintable(textsOf(chat, "status").join('\n'))); // the sync went through
        QCOMPARE(chat->messages.last().label, QStringLiteral("Сверить с кодом"));
        QCOMPARE(_maker.last()->sent, QStringList{"Сверь код с новой редакцией"});
        // The check stays open after run() returns. The pending review holds the chat and the
        // verdict path until the turn ends, and its empty commit shows that this review is not
        // tied to one.
        QVERIFY(service.docsImpact().checking());
        QCOMPARE(service.reviews().pendingReview()->chatId, chat->id);
        QCOMPARE(QDir::fromNativeSeparators(service.reviews().pendingReview()->verdictFile), verdict);
        QVERIFY(service.reviews().pendingReview()->commit.isEmpty());
        QVERIFY(CodingRegistry::writingFor(c.project.id)); // the turn runs

        // The agent writes its items; the end of the turn hands the file over.
        gitrepo::writeFile(verdict, QStringLiteral(R"({"items":[{"task":"t1","verdict":"matches"}]})"));
        // The numbers in the final note come from this reply, not from the agent's file: the file
        // lists one item, the reply lists two matches, and the note says 2.
        _platform.replyJson("POST", c.api + QStringLiteral("/docs/impact"), 200,
                            Json{{"matches", Json::array({"t1", "t2"})}, {"needs_fix", Json::array()}});
        // Drops the requests made so far, so that the single flow request expected below can only
        // be the reload after the turn.
        _platform.clearRequests();
        _maker.last()->play({AgentTurnDone{}});
        // play() gives nothing to await, so the test polls for the reload. The checks after it do
        // not wait, which relies on the reload coming after the verdict is posted and the note is
        // added.
        QTRY_COMPARE(_platform.requestCount("GET", c.api + QStringLiteral("/coding/flow")), 1);
        QVERIFY(!service.docsImpact().checking());
        const Json sent = _platform.lastRequest("POST", c.api + QStringLiteral("/docs/impact")).json();
        QCOMPARE(QString::fromUtf8(json::dump(sent)), QStringLiteral(R"({"items":[{"task":"t1","verdict":"matches"}]})"));
        QCOMPARE(textsOf(chat, "status"),
                 QStringList{"📑 Сверка учтена: соответствуют новой редакции — 2, вернулись в работу — 0."});
        // The note must also reach the chat's file in the work folder, not just the chat in
        // memory.
        const Json saved = json::parse(fileContent(c.folder + "/.trelk/chats/" + chat->id + ".json")).value_or(Json());
        QVERIFY(QString::fromUtf8(json::dump(saved)).contains(QStringLiteral("Сверка учтена")));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(c.project.id)));
    }

    void theVerdictIsReported_data()
    {
        QTest::addColumn<QString>("file");  // null: the agent wrote nothing
        // Status and reply script the platform's answer to the POST, so they matter only in rows
        // where submitted is true.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("submitted");
        // Shared by the six rows without a usable verdict: whether the file is absent, malformed,
        // a link or too large, the user reads the same note and nothing is posted.
        const QString none = QStringLiteral(
            "Сверка закончилась без вердикта: агент не записал результат в файл. Нажмите «Сверить с кодом» ещё раз.");
        QTest::newRow("no file") << QString() << 200 << "{}" << none << false;
        QTest::newRow("items not a list") << R"({"items":{"t1":"ok"}})" << 200 << "{}" << none << false;
        QTest::newRow("not JSON") << "вердикт: всё хорошо" << 200 << "{}" << none << false;
        QTest::newRow("a list, not an object") << R"([{"items":[]}])" << 200 << "{}" << none << false;
        // One match and one return give "1" and "1". The remark about the agent's channel is added
        // only when something was returned; the next row, with zero returns, ends without it.
        QTest::newRow("one returned to work") << R"({"items":[{"t":"a"},{"t":"b"}]})" << 200
                                              << R"({"matches":[{"id":"a"}],"needs_fix":[{"id":"b"}]})"
                                              << "📑 Сверка учтена: соответствуют новой редакции — 1, вернулись в работу — 1 (замечания — в канале агента)." << true;
        // An empty items list is still a verdict and is posted, and lists absent from the reply
        // count as 0.
        QTest::newRow("reply without lists") << R"({"items":[]})" << 200 << "{}"
                                             << "📑 Сверка учтена: соответствуют новой редакции — 0, вернулись в работу — 0." << true;
        // submitted means that the request was made, not that it was accepted. The platform's
        // detail text ends up in the note.
        QTest::newRow("refused") << R"({"items":[]})" << 500 << R"({"detail":"сбой платформы"})"
                                 << "Вердикт сверки не дошёл до платформы: сбой платформы" << true;
        // The agent may leave a link in the file's place; what it points at outside is not read.
        QTest::newRow("a link out of the folder") << R"(link:{"items":[]})" << 200 << "{}" << none << false;
        // The JSON takes 12 characters and the padding 1,048,576, so the file is just over a
        // megabyte. Trailing spaces are valid JSON, which leaves size as the only reason to turn
        // it down.
        QTest::newRow("over a megabyte") << QString(R"({"items":[]})") + QString(1 << 20, QLatin1Char(' ')) << 200 << "{}" << none << false;
    }

    void theVerdictIsReported()
    {
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(QString, reply);
        const Case c = fresh(false);
        QDir().mkpath(c.folder);
        const QString verdict = c.folder + QStringLiteral("/out/verdict.json");
        // The five characters of "link:" are cut off and the rest is written outside the folder.
        // That content would be a valid verdict, so the row can end without one only because of
        // the link.
        if (file.startsWith(QStringLiteral("link:"))) {
            const QString outside = _tmp.filePath(c.project.id + QStringLiteral("-verdict.json"));
            gitrepo::writeFile(outside, file.mid(5));
            QDir().mkpath(c.folder + QStringLiteral("/out"));
            QVERIFY(QFile::link(outside, verdict));
        } else if (!file.isNull()) {
            gitrepo::writeFile(verdict, file);
        }
        _platform.reply("POST", c.api + QStringLiteral("/docs/impact"), status, reply.toUtf8());
        CodingService &service = CodingRegistry::of(c.project);
        QVERIFY(testenv::awaitVoid(service.load()));
        const ChatPtr chat = *testenv::await(service.newChat(QString(), QStringLiteral("review"), QStringLiteral("Сверка")));
        // finish() is called directly with a chat and a path, so these rows need no agent turn,
        // sync or clone.
        QVERIFY(testenv::awaitVoid(service.docsImpact().finish(chat, verdict)));
        QFETCH(QString, message);
        QCOMPARE(textsOf(chat, "status"), QStringList{message});
        QTEST(_platform.requestCount("POST", c.api + QStringLiteral("/docs/impact")) == 1, "submitted");
        // The route belongs to this row's project alone, so one request is the total for the whole
        // row. It is expected even where no verdict was submitted or the platform refused it.
        QCOMPARE(_platform.requestCount("GET", c.api + QStringLiteral("/coding/flow")), 1);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(c.project.id)));
    }

    // Nothing to check empties the banner's list; without a folder nothing starts; a failed sync only
    // leaves its note in the check's chat.
    void theCheckOutsideItsMainPath()
    {
        const Case c = fresh(false);
        CodingService &service = CodingRegistry::of(c.project);
        QVERIFY(testenv::awaitVoid(service.load()));
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        // A task without a prompt. The flow load still lists it, which gives the later run()
        // something to clear.
        _platform.replyJson("GET", c.api + QStringLiteral("/docs/impact"), 200, Json{{"tasks", Json::array({Json{{"id", "t1"}}})}});
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        QCOMPARE(service.codingFlow().impactTasks().size(), 1);

        // The settings already name a folder, but it is not on disk yet. That is enough to stop
        // the check with a status and no chat.
        QVERIFY(testenv::awaitVoid(service.docsImpact().run()));
        QCOMPARE(service.status(), QStringLiteral("Exception: Сначала выберите папку проекта во вкладке «Файлы»"));
        QVERIFY(!service.store().current());

        QDir().mkpath(c.folder); // not a repository, and the platform's repository is not there
        _platform.reply("GET", c.api + QStringLiteral("/repo"), 500, R"({"detail":"нет репозитория"})");
        QVERIFY(testenv::awaitVoid(service.docsImpact().run(), 60000));
        QCOMPARE(service.status(), QString());
        // The reply still contains t1, so the list drops from 1 to 0 because the prompt is absent,
        // not because the tasks are gone.
        QCOMPARE(service.codingFlow().impactTasks().size(), 0); // no prompt
        QVERIFY(!service.store().current());

        // Same failing repository, now with a prompt: the check goes on, leaving one note and
        // starting one session.
        impactReply(c, QStringLiteral("verdict.json"));
        const qsizetype sessionsBefore = _maker.sessions.size();
        QVERIFY(testenv::awaitVoid(service.docsImpact().run(), 60000));
        const ChatPtr chat = service.store().current();
        QVERIFY(chat);
        const QStringList notes = textsOf(chat, "status");
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().startsWith(QStringLiteral("Синхронизация перед командой не прошла: нет репозитория")), qPrintable(notes.first()));
        QVERIFY(notes.first().endsWith(QStringLiteral("свести папку можно во вкладке «Файлы».")));
        QCOMPARE(_maker.sessions.size(), sessionsBefore + 1);
        QVERIFY(service.docsImpact().checking());

        // A second check waits while the first one's turn runs.
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(service.docsImpact().run()));
        // The second run() stops before it even asks the platform what to check, so the first
        // check's prompt and verdict file stay as they are.
        QCOMPARE(_platform.requestCount("GET", c.api + QStringLiteral("/docs/impact")), 0);

        // Stopping the agent drops the check and says so in its chat.
        QVERIFY(testenv::awaitVoid(service.chatSession().stop()));
        QVERIFY(!service.docsImpact().checking());
        // Only the last note is compared, as the chat already holds the one about the failed sync.
        QCOMPARE(textsOf(chat, "status").constLast(), QStringLiteral("Сверка остановлена до вердикта. Нажмите «Сверить с кодом» ещё раз."));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(c.project.id)));
    }

    // Output paths that lead out of the work folder, by their letters or through a link, are refused
    // before anything is deleted, created or sent.
    void hostileOutputPaths_data()
    {
        QTest::addColumn<QString>("outputPath");
        QTest::newRow("climbs out") << "../victim.json";
        // docs/.. leads back to the work folder and the second .. to its parent, so a path that
        // starts inside still ends outside.
        QTest::newRow("climbs out deeper") << "docs/../../victim.json";
        // The placeholder is filled in by the test, because the outside folder is named after a
        // project id that exists only once fresh() has run.
        QTest::newRow("absolute") << "%OUTSIDE%/victim.json";
        // This row and the next must be refused on every system, including those where a drive
        // letter or a backslash is just part of a file name.
        QTest::newRow("drive") << "C:/Windows/victim.json";
        QTest::newRow("backslashes") << "..\\victim.json";
        QTest::newRow("the folder itself") << ".";
        QTest::newRow("empty") << "";
        QTest::newRow("through a folder link") << "out-link/victim.json";
        // Neither new nor deeper exists, so looking only at the file's direct parent would miss
        // the link higher up, and creating the folders would make them outside.
        QTest::newRow("new folders through a folder link") << "out-link/new/deeper/victim.json";
        QTest::newRow("a file link") << "file-link.json";
        // QFileInfo::exists() is false for a link whose target is absent, so an existence check
        // alone would take this path for a free one, and writing to it would create the target
        // outside.
        QTest::newRow("a link to nothing") << "dangling.json";
    }

    void hostileOutputPaths()
    {
        QFETCH(QString, outputPath);
        const Case c = fresh(false);
        QDir().mkpath(c.folder);
        const QString outside = _tmp.filePath(c.project.id + QStringLiteral("-снаружи"));
        QDir().mkpath(outside);
        const QString victim = outside + QStringLiteral("/victim.json");
        gitrepo::writeFile(victim, QStringLiteral("чужое"));
        QVERIFY(QFile::link(outside, c.folder + QStringLiteral("/out-link")));
        QVERIFY(QFile::link(victim, c.folder + QStringLiteral("/file-link.json")));
        QVERIFY(QFile::link(outside + QStringLiteral("/nothing.json"), c.folder + QStringLiteral("/dangling.json")));
        outputPath.replace(QStringLiteral("%OUTSIDE%"), outside);
        impactReply(c, outputPath);
        // The sync fails in each row, but a failed sync alone only leaves a note and lets the
        // check go on. The refusal below therefore comes from the path.
        _platform.reply("GET", c.api + QStringLiteral("/repo"), 500, R"({"detail":"нет репозитория"})");

        CodingService &service = CodingRegistry::of(c.project);
        QVERIFY(testenv::awaitVoid(service.load()));
        const qsizetype sessionsBefore = _maker.sessions.size();
        QVERIFY(testenv::awaitVoid(service.docsImpact().run(), 60000));
        QVERIFY2(service.status().startsWith(QStringLiteral("Платформа указала путь вне рабочей папки: ")), qPrintable(service.status()));
        // No chat, no pending check, no writer and no new session: the path is judged before any
        // of them is set up.
        QVERIFY(!service.store().current());
        QVERIFY(!service.docsImpact().checking());
        QVERIFY(!CodingRegistry::writingFor(c.project.id));
        QCOMPARE(_maker.sessions.size(), sessionsBefore);
        QCOMPARE(gitrepo::readFile(victim), QStringLiteral("чужое"));
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/new")));
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/nothing.json")));
        QVERIFY(QFileInfo(c.folder + QStringLiteral("/file-link.json")).isSymLink()); // nothing deleted either
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(c.project.id)));
    }

    // A link on the way is refused even when it stays inside the folder, and nothing is made behind it;
    // an old file, or a link in its place, is removed without touching what a link points at.
    void outputPathsInsideTheFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("work"));
        QDir().mkpath(folder + QStringLiteral("/real"));
        QVERIFY(QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/inner-link")));
        gitrepo::writeFile(folder + QStringLiteral("/real/kept.json"), QStringLiteral("цель"));
        QVERIFY(QFile::link(folder + QStringLiteral("/real/kept.json"), folder + QStringLiteral("/real/old.json")));

        QVERIFY_THROWS_EXCEPTION(ApiError, testenv::offUi([folder] { return WorkFolderPaths::prepareOutput(folder, QStringLiteral("inner-link/new/verdict.json")); }));
        // Folders made through the link would appear here, under the real folder it points at.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/real/new")));
        const QString made = testenv::offUi([folder] { return WorkFolderPaths::prepareOutput(folder, QStringLiteral("new/verdict.json")); });
        QCOMPARE(QDir::fromNativeSeparators(made), folder + QStringLiteral("/new/verdict.json"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/new")).isDir());
        (void)testenv::offUi([folder] { return WorkFolderPaths::prepareOutput(folder, QStringLiteral("real/old.json")); });
        // Removing the entry must remove the link itself; following it would have deleted or
        // emptied kept.json, which is read back next.
        QVERIFY(!QFileInfo(folder + QStringLiteral("/real/old.json")).isSymLink());
        QCOMPARE(gitrepo::readFile(folder + QStringLiteral("/real/kept.json")), QStringLiteral("цель"));
        // The trailing slash of the folder, the leading "./" and the doubled slash all collapse
        // into one tidy path. Folder a does not exist, and inside() does not need it to.
        QCOMPARE(QDir::fromNativeSeparators(testenv::offUi([folder] { return WorkFolderPaths::inside(folder + QStringLiteral("/"), QStringLiteral("./a//b.json")); })),
                 folder + QStringLiteral("/a/b.json"));
        QVERIFY_THROWS_EXCEPTION(ApiError, testenv::offUi([] { return WorkFolderPaths::inside(QString(), QStringLiteral("a.json")); }));
    }

    // A merge request pushes the user's branch first; taking the default branch merges it into the
    // folder and names the files in conflict.
    void mergeRequestsAndTheDefaultBranch()
    {
        const Case c = fresh();
        CodingService &service = CodingRegistry::of(c.project);
        QVERIFY(testenv::awaitVoid(service.load()));

        // Without team mode nothing is synced.
        _platform.clearRequests();
        // Caught by hand rather than with a macro, so that the message and the lists carried by
        // the exception can be checked too.
        try {
            (void)testenv::await(service.docsImpact().requestMerge(QStringLiteral("e1 «Корзина»")));
            QFAIL("a merge request without a branch of one's own");
        } catch (const GitSyncException &error) {
            QCOMPARE(error.message(), QStringLiteral("командный режим не включён — пушим в main"));
            QVERIFY(error.fixes().isEmpty() && error.files().isEmpty());
        }
        QCOMPARE(_platform.requestCount("GET", c.api + QStringLiteral("/repo")), 0);

        _platform.replyJson("GET", c.api + QStringLiteral("/merge-requests"), 200, Json{{"my_branch", "dev/olga"}});
        // The branch name is picked up from the merge-requests reply during a flow load, so
        // scripting the reply is not enough on its own.
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        QCOMPARE(service.codingFlow().myBranch(), QStringLiteral("dev/olga"));
        _platform.replyJson("POST", c.api + QStringLiteral("/merge-requests"), 200, Json{{"number", 7}, {"mergeable", true}});
        // Left uncommitted on purpose of the check below: requestMerge() has to commit it and push
        // it to dev/olga, where the bare repository is asked for it.
        gitrepo::writeFile(c.folder + QStringLiteral("/src/cart.py"), QStringLiteral("cart = []\n"));
        const Json opened = *testenv::await(service.docsImpact().requestMerge(QStringLiteral("e1 «Корзина»")), 60000);
        QCOMPARE(json::integer(opened, "number"), 7);
        const Json body = _platform.lastRequest("POST", c.api + QStringLiteral("/merge-requests")).json();
        QCOMPARE(QString::fromUtf8(json::dump(body)), QStringLiteral(R"({"source_branch":"dev/olga","title":"e1 «Корзина»"})"));
        QCOMPARE(g(c.bare, {QStringLiteral("show"), QStringLiteral("dev/olga:src/cart.py")}), QStringLiteral("cart = []"));

        // Someone else's work reaches main; taking it merges cleanly, then a clash names its file.
        const QString theirs = _tmp.filePath(c.project.id + QStringLiteral("-их"));
        gitrepo::clone(c.bare, theirs);
        gitrepo::commit(theirs, {{QStringLiteral("src/new.py"), QStringLiteral("новое\n")}}, QStringLiteral("их работа"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("HEAD:main")});
        // pullMain() returns the files in conflict, so an empty list means a clean merge.
        QCOMPARE(*testenv::await(service.docsImpact().pullMain(), 60000), QStringList());
        QCOMPARE(gitrepo::readFile(c.folder + QStringLiteral("/src/new.py")), QStringLiteral("новое\n"));

        gitrepo::commit(theirs, {{QStringLiteral("README.md"), QStringLiteral("их\n")}}, QStringLiteral("их правка"));
        g(theirs, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("HEAD:main")});
        // Both sides now change the same line of README.md from the same ancestor, one to "их" and
        // the other to "моё", which git cannot merge by itself.
        gitrepo::commit(c.folder, {{QStringLiteral("README.md"), QStringLiteral("моё\n")}}, QStringLiteral("моя правка"));
        QCOMPARE(*testenv::await(service.docsImpact().pullMain(), 60000), QStringList{"README.md"});
        // After a conflict the folder keeps its own version of the file, without conflict markers
        // in it.
        QCOMPARE(gitrepo::readFile(c.folder + QStringLiteral("/README.md")), QStringLiteral("моё\n"));

        // An empty path takes the folder out of the settings, although it is still on disk;
        // pullMain() goes by the setting.
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(c.project.id, QString())));
        try {
            (void)testenv::await(service.docsImpact().pullMain());
            QFAIL("taking main without a folder");
        } catch (const GitSyncException &error) {
            QCOMPARE(error.message(), QStringLiteral("папка проекта не выбрана"));
        }
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(c.project.id)));
    }
};

// The Q_OBJECT class is declared in a .cpp file, so the moc output has to be included after it;
// without that include the class's meta-object code would not be compiled in.
TRELK_TEST_MAIN(TestCodingImpact)
#include "test_coding_impact.moc"

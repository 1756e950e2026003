/*
 * Checks the demo platform from the outside: a test starts a FakePlatform server in this process,
 * puts a DemoPlatform on it, gets a bearer token and compares the JSON that comes back over HTTP.
 * Server and test share one thread, so waits here turn the event loop; a blocking wait would stop
 * the server from answering. DemoWorkspace and DemoTeamChat take the projects, store or account of
 * a DemoPlatform, so they are built after it. Restart tests close a first server and platform, or
 * leave them running, and build a second pair on the same state path. The express build tests also
 * reach the DemoExpress object directly to set or read its stage.
 */
#include "demo_express.h"
#include "demo_platform.h"
#include "demo_team_chat.h"
#include "demo_workspace.h"
#include "fake_platform.h"
#include "queued_run.h"
#include "round_trip.h"
#include "test_env.h"

#include "git_repos.h"

#include "core/app_settings.h"
#include "models.h"
#include "services/agents/agent_tune.h"
#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"
#include "services/express/express_paths.h"
#include "services/shell/notices.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/projects_state.h"
#include "ui_kit/document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

// The demo platform's sign-in and project list, through real HTTP.
class TestDemoPlatform : public QObject {
    Q_OBJECT
private:
    // One manager serves the requests of the whole class. It outlives each test function, so a
    // reply it made stays valid while the event loop turns inside that function.
    QNetworkAccessManager nam;
    // Lives as long as the test object and is removed with it, so files of one test are still
    // there for the next. Tests that change state therefore pick a subfolder or file name of their
    // own; three of the first tests share plain state.json and start from what the earlier ones
    // left in it.
    QTemporaryDir scratch;

    // The default value doubles as the result for a request that got no answer in time: status 0
    // equals no HTTP status, so a comparison with 200 or 401 fails instead of passing by chance.
    struct Answer {
        int status = 0;
        Json body;
    };

    // Sends one request and returns when its reply has finished, turning the event loop meanwhile
    // so that the server can handle it. A 4xx reply is an ordinary result here, with its status
    // and body, since the refusals are tested as well. The body defaults to null and the token to
    // empty, which leave out the payload and the Authorization header.
    Answer call(const FakePlatform &server, const QByteArray &method, const QString &path, const Json &body = {},
                const QByteArray &token = {})
    {
        QNetworkRequest request(QUrl(server.baseUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // An empty token sends no header at all instead of an empty "Bearer ", so tests of
        // unsigned requests really look unsigned to the server.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        // The verb goes as text, so GET, PATCH and DELETE share this one path. A null body sends
        // no bytes while Json::object() sends "{}": the two are different requests to the server,
        // and the row "login without json" depends on that.
        QNetworkReply *reply = nam.sendCustomRequest(request, method, body.is_null() ? QByteArray() : json::dump(body));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return {};
        // A body that is not JSON, such as an exported page or an archive, becomes null instead of
        // failing, so callers can still judge such a reply by its status. A reply without an HTTP
        // status gives 0.
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      json::parse(reply->readAll()).value_or(Json())};
        reply->deleteLater();
        return answer;
    }

    // Gets a token in two steps: the password login yields an access token, and that one is traded
    // for a named token, which the tests then send. The e-mail is typed with a capital letter
    // while the profile shows it in lowercase, so the login has to ignore case. The result is
    // empty when no token was issued; the requests after it then go out unsigned and fail on their
    // status.
    QByteArray signIn(const FakePlatform &server)
    {
        const Answer login = call(server, "POST", "/api/auth/login",
                                  Json{{"email", "Demo@trelk.local"}, {"password", "demo"}});
        const QByteArray access = json::string(login.body, "access_token").toUtf8();
        const Answer issued = call(server, "POST", "/api/mcp/tokens", Json{{"name", "Trelk Helper (pc)"}}, access);
        if (issued.status != 201)
            return {};
        return json::string(issued.body, "token").toUtf8();
    }

    // git as a child process: the demo server answers it from this test's event loop.
    struct GitResult {
        // Stays -1 for a result that did not come from a normal exit, which no check for 0 can
        // take for success.
        int code = -1;
        QString out;
    };
    // Runs git in `dir` and waits by turning the event loop rather than with QProcess's own
    // blocking wait: a clone or a push talks to the server in this very thread, and both sides
    // would stand still otherwise.
    GitResult git(const QString &dir, const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without a terminal prompt git fails at once when the server wants a login. The listing
        // without a key in servesItsRepository needs this; with a prompt it would wait for someone
        // to type until the timeout.
        environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
        // Author and committer come from the environment, so a commit works on a machine where git
        // has no user name or e-mail configured. Git needs both pairs for a commit.
        environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Tester"));
        environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("tester@example.test"));
        environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Tester"));
        environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("tester@example.test"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir);
        // Error text goes into the same output, so a failed check can print why git refused.
        // Callers that compare the output exactly rely on the command printing nothing but its
        // result.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("git"), arguments);
        // Allows a minute, far more than the 10 seconds of an HTTP call, because one git command
        // makes several requests and may start further processes.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000))
            process.kill();
        // The exit code means something only after a normal exit, so another exit status is turned
        // into -1 here. A code of 0 is then what callers check for.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
    }

private Q_SLOTS:
    // Walks the first requests of a fresh sign-in in order: the options open to anyone, the token,
    // the profile, a change to it and the project list.
    void signInAndList()
    {
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath("state.json"));
        // The whole reply is compared as text, so an added key fails the test as much as a changed
        // value does.
        QCOMPARE(json::dump(call(server, "GET", "/api/auth/options").body), QByteArray(R"({"registration_open":false})"));

        const QByteArray token = signIn(server);
        QVERIFY(token.startsWith("trelk_demo_"));
        const Answer me = call(server, "GET", "/api/me", {}, token);
        QCOMPARE(me.status, 200);
        QCOMPARE(json::string(me.body, "email"), QString("demo@trelk.local"));
        QCOMPARE(json::string(me.body, "full_name"), QString("Анна Демидова"));
        // The account record knows a password, and the profile reply is built for the client, so
        // the key must not slip into it.
        QVERIFY(!me.body.contains("password"));

        // The reply to a change is the profile itself, already carrying the new value; no second
        // GET is made to read it.
        const Answer patched = call(server, "PATCH", "/api/me", Json{{"timezone", "UTC+03:00"}}, token);
        QCOMPARE(json::string(patched.body, "timezone"), QString("UTC+03:00"));

        const Answer projects = call(server, "GET", "/api/projects", {}, token);
        QCOMPARE(projects.status, 200);
        QCOMPARE(int(projects.body["items"].size()), 5);
        QCOMPARE(json::string(projects.body["items"][0], "name"), QString("Доставка продуктов"));
        QCOMPARE(json::string(projects.body["items"][1], "flow"), QString("express"));
        // The README's first demo project, with its folder and repository, is the one the list shows first.
        QList<Project> loaded;
        for (const Json &item : projects.body["items"])
            loaded << Project::fromJson(item);
        // The server's own order was checked by index above. Here the same records pass through
        // Project::fromJson and the program's visible list, so a change in either the demo data or
        // the program's sorting can move another project to the front.
        QCOMPARE(ProjectsState::visible(loaded).first().name, QString("Доставка продуктов"));
    }

    // The local environment panel of every demo project shows filled cards.
    void developmentEnvironment()
    {
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath("state.json"));
        // The token is asked for anew in this request and in those below. Each signIn call issues
        // another one, and the earlier tokens do not matter to the replies compared here.
        const Answer environment = call(server, "GET", "/api/projects/p-101/dev-environment", {}, signIn(server));
        QCOMPARE(environment.status, 200);
        QVERIFY(json::string(environment.body, "compose").contains(QStringLiteral("POSTGRES_PASSWORD")));
        QCOMPARE(int(json::array(environment.body, "components").size()), 3);
        QCOMPARE(int(json::array(environment.body, "services").size()), 2);
        // The cluster runs and builds the components the local tab runs.
        QStringList local;
        for (const Json &component : json::array(environment.body, "components"))
            local << json::string(component, "name");
        QStringList deployed;
        for (const Json &component : json::array(call(server, "GET", "/api/projects/p-101/components", {}, signIn(server)).body, "components"))
            deployed << json::string(component, "name");
        QStringList built;
        const Json dev = json::object(json::object(call(server, "GET", "/api/projects/p-101/builds", {}, signIn(server)).body, "builds"), "dev");
        // The builds are an object keyed by component name rather than a list, so the names come
        // from the keys and need an iterator.
        for (auto it = dev.begin(); it != dev.end(); ++it)
            built << QString::fromStdString(it.key());
        // QStringList equality counts order as well as content. The three sources must name the
        // components in the same sequence, so a component added to one of them has to be added to
        // the other two at the matching place.
        QCOMPARE(deployed, local);
        QCOMPARE(built, local);
        // The coding chat's workplace check gets the project's programs, not the fallback.
        DemoWorkspace workspace(server, demo.projects());
        const Answer toolchain = call(server, "GET", "/api/projects/p-101/toolchain", {}, signIn(server));
        QCOMPARE(toolchain.status, 200);
        QStringList keys;
        for (const Json &entry : json::array(toolchain.body, "items"))
            keys << json::string(entry, "key");
        // Order matters in this comparison too: a program put in at the front or an extra one at
        // the end fails the test.
        QCOMPARE(keys, (QStringList{"git", "node", "agent"}));
    }

    // The repository panel of every demo project shows a repository, its requests and the git connection.
    void repository()
    {
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath("state.json"));
        const QByteArray token = signIn(server);
        const Answer repo = call(server, "GET", "/api/projects/p-101/repo", {}, token);
        QCOMPARE(repo.status, 200);
        QCOMPARE(json::string(repo.body, "provider"), QStringLiteral("gitea"));
        const Answer requests = call(server, "GET", "/api/projects/p-101/merge-requests", {}, token);
        QCOMPARE(int(json::array(requests.body, "items").size()), 2);
        const Answer request = call(server, "GET", "/api/projects/p-101/merge-requests/7", {}, token);
        QCOMPARE(json::integer(request.body, "number"), 7);
        const Answer connect = call(server, "GET", "/api/projects/p-101/repo/connect", {}, token);
        QVERIFY(!json::string(connect.body, "key").isEmpty());
        QVERIFY(json::boolean(call(server, "GET", "/api/projects/p-101/repo/flow", {}, token).body, "can_move"));
    }

    // The demo project's folder syncs for real: the repository the platform names is served on its own
    // port with the connection's login and key, and takes pushes.
    void servesItsRepository()
    {
        // Follows one repository through its life: refused without a key, cloned, committed to,
        // pushed, read with another kind of login and read again from a second server. The steps
        // build on each other, because `folder` and `head` of the early ones are used to the end.
        FakePlatform server;
        // The second platform at the end of the test gets this same path, and that is the only
        // thing tying the two starts together.
        DemoPlatform demo(server, scratch.filePath("git/state.json"));
        const QByteArray token = signIn(server);
        const Json connect = call(server, "GET", "/api/projects/p-101/repo/connect", {}, token).body;
        const QString cloneUrl = json::string(connect, "clone_url");
        QCOMPARE(cloneUrl, server.baseUrl() + QStringLiteral("/git/demo/delivery.git"));
        QCOMPARE(json::string(call(server, "GET", "/api/projects/p-101/repo", {}, token).body, "clone_url"), cloneUrl);

        const QString folder = scratch.filePath("clone");
        // The address without login and key has to fail. It stands before the clone, so the
        // success that follows is owed to the key and not to a repository open to everybody.
        QVERIFY(git(scratch.path(), {"ls-remote", cloneUrl}).code != 0);
        QUrl withKey(cloneUrl);
        withKey.setUserName(json::string(connect, "login"));
        withKey.setPassword(json::string(connect, "key"));
        // The command shown to the user must hold the login and key in the address, exactly as
        // QUrl writes them. Comparing with the address used for the clone below proves that the
        // shown command would work.
        QCOMPARE(json::string(connect, "clone_command"), QStringLiteral("git clone ") + withKey.toString());
        const GitResult cloned = git(scratch.path(), {"clone", "-q", withKey.toString(), folder});
        QVERIFY2(cloned.code == 0, qPrintable(cloned.out));
        const QString branches = git(folder, {"branch", "-r", "--format=%(refname:short)"}).out;
        for (const char *branch : {"origin/local", "origin/dev", "origin/prod", "origin/anna/login-code"})
            QVERIFY2(branches.contains(QLatin1String(branch)), qPrintable(branches));
        // The range prod..local counts commits reachable from local but not from prod, so 2 means
        // that local is two commits ahead. Git ends the number with a newline, hence the trimming.
        QCOMPARE(git(folder, {"rev-list", "--count", "origin/prod..origin/local"}).out.trimmed(), QStringLiteral("2"));

        QFile note(folder + QStringLiteral("/note.md"));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("заметка\n");
        // Closed before git runs, because the text may still sit in QFile's buffer and git add
        // would store an empty or partial file.
        note.close();
        QCOMPARE(git(folder, {"add", "note.md"}).code, 0);
        // The clone is never switched to another branch, so this commit lands on the one the
        // server offers as its default. The push of local below carries the commit only as long as
        // that default is local.
        QCOMPARE(git(folder, {"commit", "-q", "-m", "Заметка"}).code, 0);
        const GitResult pushed = git(folder, {"push", "-q", "origin", "local"});
        QVERIFY2(pushed.code == 0, qPrintable(pushed.out));
        const QString head = git(folder, {"rev-parse", "HEAD"}).out.trimmed();
        // A line of ls-remote is the commit's hash, a tab and the ref, so a line for the pushed
        // branch begins with the local HEAD. This asks the server and does not trust the clone's
        // own record of it.
        QVERIFY(git(folder, {"ls-remote", "origin", "refs/heads/local"}).out.startsWith(head));

        // The program's own sync signs in with the account's e-mail and a git token issued to it.
        const Answer issued = call(server, "POST", "/api/git/token", Json{{"device", "pc"}}, token);
        QCOMPARE(issued.status, 200);
        QUrl withToken(cloneUrl);
        // The user name holds an @ sign. Setting it through QUrl gets it escaped, where plain
        // joining of strings would put a second @ before the host.
        withToken.setUserName(QStringLiteral("demo@trelk.local"));
        withToken.setPassword(json::string(issued.body, "token"));
        QVERIFY(git(folder, {"ls-remote", withToken.toString(), "refs/heads/local"}).out.startsWith(head));
        // The same request without a bearer token, to show that git tokens are handed out only to
        // someone signed in.
        QCOMPARE(call(server, "POST", "/api/git/token", Json::object()).status, 401);

        // A second start keeps the pushed work.
        FakePlatform again;
        // The first server is still running, so the second one listens on another port. The old
        // address is kept with its login and key and only its port is replaced, which also shows
        // that the key stays valid across starts.
        DemoPlatform restarted(again, scratch.filePath("git/state.json"));
        QUrl moved(withKey);
        moved.setPort(again.port());
        QVERIFY(git(folder, {"ls-remote", moved.toString(), "refs/heads/local"}).out.startsWith(head));
    }

    // «Коммиты» and «Пуши» read the served repository itself; the notices poll and the small replies answer.
    void history()
    {
        // Reads branches, commits, one commit, a diff and pushes in turn, feeding ids from one
        // reply into the next request, so that the replies have to agree with each other and not
        // just look right one by one.
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath("history/state.json"));
        const QByteArray token = signIn(server);
        const QString repo = "/api/projects/p-101/repo";
        const Answer branches = call(server, "GET", repo + "/branches", {}, token);
        QCOMPARE(branches.status, 200);
        QStringList names;
        for (const Json &item : json::array(branches.body, "items"))
            names << json::string(item, "name");
        // Sorted before comparing, so the test does not depend on the order in which the branches
        // are listed.
        names.sort();
        QCOMPARE(names, QStringList({"anna/login-code", "dev", "local", "prod"}));
        QCOMPARE(json::string(branches.body, "work_branch"), QStringLiteral("local"));

        // The local branch has three commits. With a limit of 2 the first page holds two and says
        // there is more; the second, skipping 2, starts at the third and says there is none.
        const Answer page = call(server, "GET", repo + "/commits?ref=local&limit=2&skip=0", {}, token);
        const Json items = json::array(page.body, "items");
        QCOMPARE(int(items.size()), 2);
        QCOMPARE(json::string(items[0], "subject"), QStringLiteral("Вход по одноразовому коду"));
        QCOMPARE(json::string(items[0], "author"), QStringLiteral("Анна Демо"));
        QCOMPARE(json::string(items[0], "short"), json::string(items[0], "sha").left(7));
        QVERIFY(json::boolean(page.body, "more"));
        const Answer rest = call(server, "GET", repo + "/commits?ref=local&limit=2&skip=2", {}, token);
        QCOMPARE(json::string(json::array(rest.body, "items")[0], "subject"), QStringLiteral("Каталог блюд"));
        QVERIFY(!json::boolean(rest.body, "more"));
        // A ref that starts with dashes would be an option to git rather than a name. The demo has
        // to answer it as an unknown ref instead of listing the history of every branch.
        QCOMPARE(call(server, "GET", repo + "/commits?ref=--all&limit=2&skip=0", {}, token).status, 404);

        const QString sha = json::string(items[0], "sha");
        const Answer commit = call(server, "GET", repo + "/commits/" + sha, {}, token);
        QCOMPARE(json::string(commit.body, "email"), QStringLiteral("anna@demo.trelk.ru"));
        // The base of a commit is the one before it on the branch, which is the second item of the
        // same page. The diff request below is made of this pair.
        QCOMPARE(json::string(commit.body, "base"), json::string(items[1], "sha"));
        QStringList files;
        // Folds status, path and added lines into one text per file, for example "A
        // web/src/login.js +2", so that one comparison covers the three values and the order of
        // the files.
        for (const Json &change : json::array(commit.body, "changes"))
            files << json::string(change, "status") + " " + json::string(change, "path") + " +" + QString::number(json::integer(change, "additions"));
        QCOMPARE(files, QStringList({"A courier/README.md +3", "A web/src/login.js +2"}));
        const Answer diff = call(server, "GET", repo + "/diff?base=" + json::string(commit.body, "base") + "&head=" + sha + "&path=web/src/login.js", {}, token);
        QVERIFY2(json::string(diff.body, "patch").contains("+export const codeLength = 6;"), qPrintable(json::string(diff.body, "patch")));
        QVERIFY(!json::boolean(diff.body, "binary") && !json::boolean(diff.body, "truncated"));

        const Answer pushes = call(server, "GET", repo + "/pushes", {}, token);
        // Kept in a variable of its own because `dev` below refers to an element inside it and
        // would dangle if the array were a temporary.
        const Json pushItems = json::array(pushes.body, "items");
        QCOMPARE(int(pushItems.size()), 4);
        const Json &dev = *std::find_if(pushItems.begin(), pushItems.end(), [](const Json &push) { return json::string(push, "branch") == "dev"; });
        QCOMPARE(json::integer(dev, "commits"), 1);
        QCOMPARE(json::integer(dev, "files"), 2);
        QVERIFY(!json::boolean(dev, "created"));
        // The push is opened by the id from the list, and its details must match what the list
        // counted for it: one commit and two changed files.
        const Answer push = call(server, "GET", repo + "/pushes/" + QString::number(json::integer(dev, "id")), {}, token);
        QCOMPARE(json::string(json::array(push.body, "items")[0], "subject"), QStringLiteral("Корзина и оформление заказа"));
        QCOMPARE(int(json::array(push.body, "changes").size()), 2);

        // Counts the items whose read_at is null, asking the server again at each call, so the
        // same lambda serves before and after the marking. The field has to be present even on an
        // unread item, since its value is looked at directly.
        const auto unread = [&] {
            int count = 0;
            for (const Json &item : json::array(call(server, "GET", "/api/notifications", {}, token).body, "items"))
                count += json::field(item, "read_at")->is_null();
            return count;
        };
        QCOMPARE(unread(), 1);
        // The body names no notification, and the next count of 0 shows that this marks them all
        // as read.
        QCOMPARE(call(server, "POST", "/api/notifications/read", Json::object(), token).status, 200);
        QCOMPARE(unread(), 0);
        QCOMPARE(call(server, "POST", "/api/telemetry", Json{{"events", Json::array()}}, token).status, 200);
        QCOMPARE(call(server, "POST", repo + "/publish-docs", Json::object(), token).status, 200);
    }

    // The demo's AI wizard works for a while and then is done, so a project's tab shows work only meanwhile.
    void wizardWorkEnds()
    {
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath("busy/state.json"));
        DemoWorkspace workspace(server, demo.projects());
        // Shortens the pretended work to 300 ms, so the test can see both the busy state and its
        // end without a long wait.
        workspace.setWizardWork(std::chrono::milliseconds(300));
        const QByteArray token = signIn(server);
        const auto busy = [&](const char *project) {
            return json::array(call(server, "GET", QStringLiteral("/api/projects/%1/busy").arg(project), {}, token).body, "items");
        };
        const Json working = busy("p-101");
        QCOMPARE(int(working.size()), 1);
        QCOMPARE(json::string(working[0], "label"), QStringLiteral("Готовит бриф"));
        QVERIFY(busy("p-102").empty());
        // The macro calls the lambda again and again, so each attempt is a new request to the
        // server. A second request alone would not do, because the work ends at its own time.
        QTRY_VERIFY_WITH_TIMEOUT(busy("p-101").empty(), 10000);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<int>("status");
        QTest::newRow("wrong password") << QByteArray("POST") << "/api/auth/login"
                                        << R"({"email":"demo@trelk.local","password":"x"})" << QByteArray() << 401;
        // The empty body column ends up as a request without any payload, and this is told apart
        // from wrong credentials: 422 for an unreadable request, 401 for a refused one.
        QTest::newRow("login without json") << QByteArray("POST") << "/api/auth/login" << "" << QByteArray() << 422;
        QTest::newRow("token without access") << QByteArray("POST") << "/api/mcp/tokens" << R"({"name":"n"})"
                                              << QByteArray("guess") << 401;
        QTest::newRow("me without token") << QByteArray("GET") << "/api/me" << "" << QByteArray() << 401;
        // The token has the right prefix but was never issued, so a server that looked no further
        // than the prefix would let it through.
        QTest::newRow("projects with a made-up token") << QByteArray("GET") << "/api/projects" << ""
                                                       << QByteArray("trelk_demo_0") << 401;
    }
    void refusals()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QByteArray, token);
        QFETCH(int, status);
        FakePlatform server;
        DemoPlatform demo(server, {});
        // An empty text means no body and stays null. A text that cannot be parsed would also
        // become null, so a typing mistake in a row would quietly test another request.
        const Json payload = body.isEmpty() ? Json() : json::parse(body.toUtf8()).value_or(Json());
        const Answer answer = call(server, method, path, payload, token);
        QCOMPARE(answer.status, status);
        // A refusal must also explain itself: the text in detail is checked for each row, though
        // not its wording.
        QVERIFY(!json::string(answer.body, "detail").isEmpty());
    }

    // Every request a screen makes gets an answer of the demo that is no error: a row per screen with the
    // requests it makes, each "METHOD path" and for a write its JSON body, in the order the screen sends them.
    void everyScreenIsAnswered_data()
    {
        QTest::addColumn<QStringList>("requests");
        // The order of the steps counts: the estimate is saved, then approved, and only then shown
        // to the client. Showing one that is not approved is answered with 409, as
        // anEstimateIsEditedAndKept checks.
        QTest::newRow("Смета") << QStringList{
            "GET /api/projects/p-101/estimate",
            R"(PUT /api/projects/p-101/estimate/est-p-101 {"rate":3500,"rows":[{"title":"Каталог","hours":12},{"title":"Публикация","hours":0,"price":25000,"manual":true}]})",
            "POST /api/projects/p-101/estimate/est-p-101/approve {}",
            "POST /api/projects/p-101/estimate/est-p-101/show {}",
            "POST /api/projects/p-101/estimate/generate {}",
            "GET /api/projects/p-105/estimate"};
        QTest::newRow("Задачи") << QStringList{"GET /api/projects/p-101/epics", "GET /api/projects/p-101/releases", "GET /api/projects/p-101/tasks/T-2",
                                               "GET /api/projects/p-105/epics", "GET /api/projects/p-104/epics"};
        // The last request has its comma and Cyrillic letters percent-encoded. Rows are cut at
        // spaces when they are run, so a raw space in an address would push the rest of it into
        // the body.
        QTest::newRow("Журнал") << QStringList{"GET /api/projects/p-101/members", "GET /api/projects/p-101/activity",
                                               "GET /api/projects/p-101/activity?before=99900&groups=coding%2Cgit&user=u-2&q=%D0%BA%D0%B0%D1%80%D1%82%D0%B0"};
        QTest::newRow("Дизайн") << QStringList{
            "GET /api/projects/p-101/dev-components/mockups",
            "GET /api/projects/p-101/mockups",
            "GET /api/projects/p-101/design-brief?component=c-shop",
            "GET /api/projects/p-101/designs?component=c-shop",
            "GET /api/projects/p-101/design-briefs",
            "GET /api/projects/p-101/designs/d-c-shop-b",
            "GET /api/projects/p-101/designs/task?component=c-shop&mockup=m-c-shop-2&variants=A,B",
            "GET /api/projects/p-101/designs/d-c-shop-a/offline.html",
            "GET /api/projects/p-101/designs/d-c-shop-a/bundle.zip",
            "POST /api/projects/p-101/designs/d-c-shop-b/pins {\"text\":\"Крупнее цена\",\"screen\":\"s1\",\"target\":\"s1-card\"}",
            "POST /api/projects/p-101/designs/d-c-shop-b/choose?reviewed_brief_version=2 {}",
            R"(PUT /api/projects/p-101/design-brief?component=c-courier {"same_as":"","client_review":true,"description":"Крупные кнопки","brief_md":"# Бриф","tokens":{}})",
            "POST /api/projects/p-101/design-brief/approve?component=c-courier {}",
            "POST /api/projects/p-101/design-brief/links?component=c-courier {}",
            "GET /api/projects/p-101/designs/d-c-shop-a/links",
            "POST /api/projects/p-101/designs/d-c-shop-a/links {\"allow_notes\":true}"};
        // The pin names screen s1 and element p, which are the ones in the document saved one step
        // earlier. Moving the pin ahead of that PATCH would aim it at whatever the demo's first
        // document holds.
        QTest::newRow("Прототип") << QStringList{
            "GET /api/ui-kit",
            "GET /api/projects/p-105/dev-components/mockups",
            "GET /api/projects/p-105/mockups",
            "GET /api/projects/p-105/mockups/m-c-tickets-2",
            "GET /api/projects/p-105/mockups/m-c-tickets-2/html",
            "GET /api/projects/p-105/mockups/m-c-tickets-2/export.html",
            "GET /api/projects/p-105/mockups/m-c-tickets-2/history",
            "GET /api/projects/p-105/mockups/m-c-tickets-2/links",
            "POST /api/projects/p-105/mockups/m-c-tickets-2/links {\"allow_notes\":false}",
            R"(PATCH /api/projects/p-105/mockups/m-c-tickets-2/document {"document":{"title":"Продажа билетов","screens":[{"id":"s1","title":"Афиша","platform":"web","root":{"id":"p","type":"page"}}]}})",
            R"(POST /api/projects/p-105/mockups/m-c-tickets-2/pins {"kind":"element","screen":"s1","target":"p","x":0.5,"y":0.5,"text":"Фильтр по датам"})",
            "POST /api/projects/p-105/mockups/m-c-tickets-2/pins/accept-new {}",
            "POST /api/projects/p-105/mockups/m-c-tickets-2/approve {}",
            "GET /api/projects/p-105/mockups/task?component=c-tickets",
            R"(POST /api/projects/p-105/mockups/blocks {"document":{"title":"Сканер","screens":[]},"title":"Сканер","based_on":"","note":"","component_id":"c-scanner"})"};
        // The PUT saves the job named seed and the next step runs it by that name. A job that is
        // not saved is answered with 404, so these two cannot be swapped.
        QTest::newRow("Инфраструктура") << QStringList{
            "GET /api/projects/p-101/deploy", "GET /api/projects/p-101/components", "GET /api/projects/p-101/domains", "GET /api/projects/p-101/builds",
            "GET /api/projects/p-101/errors?limit=100", "GET /api/projects/p-101/services?env=dev", "GET /api/projects/p-101/jobs",
            R"(PUT /api/projects/p-101/jobs {"jobs":[{"name":"seed","component":"web","command":["npm","run","seed"],"timeout_min":45,"description":"Демо-данные"}]})",
            "POST /api/projects/p-101/jobs/seed/run?env=dev {}", "GET /api/projects/p-101/jobs/runs/run-1/logs", "DELETE /api/projects/p-101/jobs/runs/run-1"};
    }
    void everyScreenIsAnswered()
    {
        QFETCH(QStringList, requests);
        FakePlatform server;
        // The row's name is part of the path, so what one screen saves or approves cannot change
        // the answers another screen gets.
        DemoPlatform demo(server, scratch.filePath(QStringLiteral("walk/%1/state.json").arg(QTest::currentDataTag())));
        // Both helpers are alive for the whole loop though their names are not used again: the
        // rows walk over the routes of the server they were given.
        DemoWorkspace workspace(server, demo.projects());
        DemoTeamChat chat(server, demo.store(), demo.account());
        const QByteArray token = signIn(server);
        for (const QString &request : requests) {
            const QString method = request.section(QLatin1Char(' '), 0, 0);
            const QString path = request.section(QLatin1Char(' '), 1, 1);
            // Takes everything from the third field on, spaces included, so a JSON body with
            // spaces in its texts stays whole. "GET /api/ui-kit" has no third field and gives an
            // empty body.
            const QString body = request.section(QLatin1Char(' '), 2);
            const Answer answer = call(server, method.toLatin1(), path, body.isEmpty() ? Json() : json::parse(body.toUtf8()).value_or(Json()), token);
            // The message carries the request and its status, because one row holds up to sixteen
            // requests and the row name alone would not say which failed.
            QVERIFY2(answer.status >= 200 && answer.status < 300, qPrintable(request + QStringLiteral(" → ") + QString::number(answer.status)));
        }
    }

    // Each project's plan and prototypes are its own: its epics, an estimate where the plan allows one,
    // and prototype versions that open as documents whose every button leads to a screen of the same version.
    void eachProjectHasItsOwnPlanAndPrototypes_data()
    {
        // An empty firstEpic means that the project has no epics, and an empty estimateStatus that
        // it has no estimate yet. The warehouse uses both.
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("firstEpic");
        QTest::addColumn<QString>("estimateStatus");
        QTest::addColumn<QStringList>("components");
        QTest::newRow("delivery") << "p-101" << "Каталог и поиск" << "draft" << QStringList{"Витрина покупателя", "Приложение курьера"};
        QTest::newRow("clinic") << "p-102" << "Каталог и запись" << "approved" << QStringList{"Запись пациентов", "Кабинет администратора"};
        QTest::newRow("warehouse") << "p-103" << "" << "" << QStringList{"Учёт остатков"};
        QTest::newRow("tickets") << "p-105" << "Афиша и концерты" << "signed" << QStringList{"Продажа билетов", "Контроль на входе"};
    }
    void eachProjectHasItsOwnPlanAndPrototypes()
    {
        QFETCH(QString, project);
        QFETCH(QString, firstEpic);
        QFETCH(QString, estimateStatus);
        QFETCH(QStringList, components);
        FakePlatform server;
        DemoPlatform demo(server, {});
        const QByteArray token = signIn(server);
        const QString base = QStringLiteral("/api/projects/") + project;
        const Json epics = json::array(call(server, "GET", base + "/epics", {}, token).body, "epics");
        // The first element is read only when there is one; a project without epics gives an empty
        // title, which is what its row expects.
        QCOMPARE(epics.empty() ? QString() : json::string(epics[0], "title"), firstEpic);
        const Json estimate = call(server, "GET", base + "/estimate", {}, token).body;
        QCOMPARE(json::boolean(estimate, "ready"), !estimateStatus.isEmpty());
        QCOMPARE(json::string(json::object(estimate, "main"), "status"), estimateStatus);

        QStringList names;
        for (const Json &entry : json::array(call(server, "GET", base + "/dev-components/mockups", {}, token).body, "items"))
            names << json::string(json::object(entry, "component"), "name");
        QCOMPARE(names, components);
        const Json versions = json::array(call(server, "GET", base + "/mockups", {}, token).body, "items");
        // Two versions for each component, so the delivery project with two components lists four
        // and the warehouse with one lists two.
        QCOMPARE(int(versions.size()), 2 * components.size());
        for (const Json &version : versions) {
            const Json detail = call(server, "GET", base + "/mockups/" + json::string(version, "id"), {}, token).body;
            QCOMPARE(json::string(detail, "format"), QStringLiteral("blocks"));
            const MockupDoc doc = MockupDoc::fromJson(json::object(detail, "document"));
            // The list tells the number of screens, and the document is read by the program's own
            // parser. A screen that the parser drops would show up as a difference here.
            QCOMPARE(int(doc.screens.size()), int(json::integer(version, "screens")));
            // The ids are gathered in a pass of their own, since a button may lead to a screen
            // that comes later in the document.
            QSet<QString> ids;
            for (const MockupScreen &screen : doc.screens)
                ids << screen.id;
            int links = 0;
            // Looks at the direct children of a screen's root. A button nested deeper is neither
            // checked nor counted, so moving one into a container would make the total below too
            // small.
            for (const MockupScreen &screen : doc.screens)
                for (const MockupNode &node : screen.root.children)
                    if (!node.goTo.isEmpty()) {
                        ++links;
                        QVERIFY2(ids.contains(node.goTo), qPrintable(node.goTo));
                    }
            // The total of links equals the number of screens: a version with three screens has
            // three links. It is a sum, so it does not prove that each screen has exactly one.
            QCOMPARE(links, int(doc.screens.size()));
        }
    }

    // An edited estimate keeps its rows and the platform's totals across a restart; its steps go in order.
    void anEstimateIsEditedAndKept()
    {
        const QString state = scratch.filePath(QStringLiteral("estimate/state.json"));
        const QString path = QStringLiteral("/api/projects/p-101/estimate/est-p-101");
        QByteArray token;
        {
            // The inner block ends the first server and platform before the second ones open the
            // same state path. Only `token` is carried out of it, and it has to work on the second
            // server.
            FakePlatform server;
            DemoPlatform demo(server, state);
            token = signIn(server);
            // Showing before approving must be refused. The same request succeeds after the
            // restart, once the estimate has been approved.
            QCOMPARE(call(server, "POST", path + "/show", Json::object(), token).status, 409);
            // Three kinds of row: one priced by the estimate's rate, one with its own rate and one
            // with a fixed price entered by hand.
            const Json rows = Json::array({Json{{"title", "Каталог"}, {"hours", 10}}, Json{{"title", "Срочно"}, {"hours", 2}, {"rate", 5000}},
                                           Json{{"title", "Публикация"}, {"hours", 0}, {"price", 25000}, {"manual", true}}});
            QCOMPARE(call(server, "PUT", path, Json{{"rows", rows}, {"rate", 3000}}, token).status, 200);
            QCOMPARE(call(server, "POST", path + "/approve", Json::object(), token).status, 200);
        }
        FakePlatform server;
        DemoPlatform demo(server, state);
        const Json main = json::object(call(server, "GET", "/api/projects/p-101/estimate", {}, token).body, "main");
        QCOMPARE(json::string(main, "status"), QStringLiteral("approved"));
        QCOMPARE(int(json::array(main, "rows").size()), 3);
        QCOMPARE(json::number(json::object(main, "totals"), "hours"), 12.0);
        // The platform adds up 10 hours at 3000, 2 hours at the row's own 5000 and the fixed
        // 25000: 30000 + 10000 + 25000 = 65000. The hours are 10 + 2 + 0 = 12, as the fixed row
        // has none.
        QCOMPARE(json::number(json::object(main, "totals"), "price"), 10 * 3000.0 + 2 * 5000.0 + 25000.0);
        QCOMPARE(call(server, "POST", path + "/show", Json::object(), token).status, 200);
        // The estimate of p-105 is signed already, and a signed one takes no more edits.
        QCOMPARE(call(server, "PUT", "/api/projects/p-105/estimate/est-p-105", Json{{"rows", Json::array()}, {"rate", 1}}, token).status, 409);
        // A rebuild keeps the rows added by hand.
        QCOMPARE(call(server, "POST", "/api/projects/p-101/estimate/generate", Json::object(), token).status, 200);
        QStringList manual;
        for (const Json &row : json::array(json::object(call(server, "GET", "/api/projects/p-101/estimate", {}, token).body, "main"), "rows"))
            if (json::boolean(row, "manual"))
                manual << json::string(row, "title");
        // Rows made by the rebuild are skipped by the manual flag, so the test leaves their number
        // and titles open. The two rows typed without that flag must not appear among the manual
        // ones.
        QCOMPARE(manual, QStringList{"Публикация"});
    }

    // The journal holds a few hundred entries read page by page towards older ones, and its filters narrow it.
    void theJournalPagesAndFilters()
    {
        FakePlatform server;
        DemoPlatform demo(server, {});
        const QByteArray token = signIn(server);
        QString before;
        int total = 0;
        // Starts at the largest value so that the first entry passes the check; after that each id
        // must be lower than the one before, also across the border between two pages.
        qint64 last = std::numeric_limits<qint64>::max();
        // Ten pages are more than the journal needs. The bound ends the walk even if the pages
        // should stay full.
        for (int page = 0; page < 10; ++page) {
            const Json items = json::array(call(server, "GET", "/api/projects/p-101/activity" + (before.isEmpty() ? QString() : "?before=" + before), {}, token).body, "items");
            for (const Json &entry : items) {
                QVERIFY(json::integer(entry, "id") < last);
                last = json::integer(entry, "id");
            }
            total += int(items.size());
            // A page of fewer than 100 entries is the last one. With 320 entries the pages hold
            // 100, 100, 100 and 20, so the loop stops after four requests.
            if (items.size() < 100)
                break;
            // The last id seen becomes the limit of the next request. The limit itself is not
            // included, otherwise the entry would come twice and the check on falling ids would
            // fail.
            before = QString::number(last);
        }
        QCOMPARE(total, 320);
        const Json git = json::array(call(server, "GET", "/api/projects/p-101/activity?groups=git&user=u-2", {}, token).body, "items");
        // Without this the loop below would pass on an empty list, and a filter that drops
        // everything would look right.
        QVERIFY(!git.empty());
        // Both filters have to hold together: an entry must be of the git group and by user u-2,
        // whom the journal shows by name.
        for (const Json &entry : git)
            QVERIFY(json::string(entry, "group") == QLatin1String("git") && json::string(entry, "actor") == QStringLiteral("Игорь Петров"));
    }

    // A job saved on the infrastructure tab is there to run; its console gets the log in pieces and the run ends.
    void aSavedJobRunsWithAStreamingConsole()
    {
        FakePlatform server;
        DemoPlatform demo(server, {});
        const QByteArray token = signIn(server);
        const QString jobs = QStringLiteral("/api/projects/p-103/jobs");
        QVERIFY(json::boolean(call(server, "GET", jobs, {}, token).body, "enabled"));
        const Json job{{"name", "seed"}, {"component", "web"}, {"command", Json::array({"npm", "run", "seed"})}, {"timeout_min", 45}, {"description", ""}};
        // A job without a name and command is refused, and the valid save right after it lists a
        // single job, so nothing of the refused one was kept.
        QCOMPARE(call(server, "PUT", jobs, Json{{"jobs", Json::array({Json{{"name", ""}, {"command", Json::array()}}})}}, token).status, 422);
        QCOMPARE(json::array(call(server, "PUT", jobs, Json{{"jobs", Json::array({job})}}, token).body, "items").size(), size_t(1));
        // Nothing named migrate is saved in this project, so running it is answered as unknown and
        // starts no run.
        QCOMPARE(call(server, "POST", jobs + "/migrate/run?env=dev", Json::object(), token).status, 404);
        const Json run = call(server, "POST", jobs + "/seed/run?env=dev", Json::object(), token).body;
        QCOMPARE(json::string(run, "status"), QStringLiteral("running"));

        // Built by hand because call() reads a reply only once it has finished, and this test is
        // about the parts that come before that.
        QNetworkRequest request(QUrl(server.baseUrl() + jobs + "/runs/" + json::string(run, "id") + "/logs"));
        request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply *reply = nam.get(request);
        int pieces = 0;
        QByteArray log;
        // Counts each arrival and empties the reply at once, so `log` grows in the order the
        // server wrote it.
        connect(reply, &QNetworkReply::readyRead, this, [&] {
            ++pieces;
            log += reply->readAll();
        });
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        // Picks up what may still be unread when the reply finishes, so the end of the text cannot
        // be missing from the comparison.
        log += reply->readAll();
        reply->deleteLater();
        // More than three arrivals show that the log came over time. The exact number is left
        // open, because the network may join several small writes into one arrival.
        QVERIFY2(pieces > 3, qPrintable(QString::number(pieces)));
        QVERIFY(QString::fromUtf8(log).startsWith(QStringLiteral("$ seed\n")) && QString::fromUtf8(log).endsWith(QStringLiteral("Готово за 4 с\n")));
        const auto status = [&] { return json::string(json::array(call(server, "GET", jobs, {}, token).body, "runs")[0], "status"); };
        // The run's status is read from the first entry of the list and polled, as it may change a
        // little later than the log ends.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("succeeded"), 10000);
    }

    // Each project's wizard stands at the project's own stage, follows a stage set on it, and a project
    // created on the demo starts at the first stage and is still in the list after a restart.
    void eachWizardFollowsItsProject_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("brd");
        QTest::newRow("delivery") << "p-101" << "Требования" << "approved";
        QTest::newRow("warehouse: code, no documents") << "p-103" << "Идея" << "";
        QTest::newRow("fitness") << "p-104" << "Интервью" << "draft";
        QTest::newRow("tickets") << "p-105" << "Приёмка" << "approved";
        // The empty project id tells the test to create a project and use the id it gets back.
        QTest::newRow("created") << "" << "Идея" << "";
    }
    void eachWizardFollowsItsProject()
    {
        QFETCH(QString, project);
        QFETCH(QString, stage);
        QFETCH(QString, brd);
        const QString state = scratch.filePath(QStringLiteral("wizard/%1/state.json").arg(QTest::currentDataTag()));
        QByteArray token;
        {
            FakePlatform server;
            DemoPlatform demo(server, state);
            token = signIn(server);
            // QFETCH makes `project` a plain local variable, so the new id can replace the empty
            // one and the rest of the test is the same for each row. In the other rows this first
            // start does nothing but sign in.
            if (project.isEmpty()) {
                const Answer created = call(server, "POST", "/api/workgroups/wg-1/projects", Json{{"name", "Прокат велосипедов"}, {"slug", "bikes"}, {"flow", "classic"}}, token);
                QCOMPARE(created.status, 200);
                project = json::string(created.body, "id");
            }
        }
        FakePlatform server;
        DemoPlatform demo(server, state);
        DemoWorkspace workspace(server, demo.projects());
        QStringList names;
        for (const Json &item : json::array(call(server, "GET", "/api/projects", {}, token).body, "items"))
            names << json::string(item, "name");
        // True in exactly one row. In the others the project must be missing, which also shows
        // that the rows do not share state.
        QCOMPARE(names.contains(QStringLiteral("Прокат велосипедов")), QTest::currentDataTag() == QByteArray("created"));
        QCOMPARE(call(server, "GET", "/api/projects/" + project, {}, token).status, 200);
        // Asks the server at each call. `shown` keeps the first reply, while the call at the end
        // sees the stage that was set in between.
        const auto wizard = [&] { return call(server, "GET", "/api/projects/" + project + "/wizard", {}, token).body; };
        const Json shown = wizard();
        QCOMPARE(json::string(shown, "stage_name"), stage);
        QStringList states;
        for (const Json &phase : json::array(shown, "phases"))
            states << json::string(phase, "state");
        QCOMPARE(states.count(QStringLiteral("current")), 1);
        // Stages are numbered from 1 and list places from 0. A new project has its first phase
        // current, place 0, and so reports stage 1.
        QCOMPARE(states.indexOf(QStringLiteral("current")) + 1, int(json::integer(shown, "stage")));
        QString brdStatus;
        // The requirements document belongs to the third phase. One listed there but not yet
        // written is passed over, which leaves the status empty as the rows without it expect.
        for (const Json &document : json::array(json::array(shown, "phases")[2], "documents"))
            if (json::string(document, "type") == QLatin1String("brd") && json::boolean(document, "exists"))
                brdStatus = json::string(document, "status");
        QCOMPARE(brdStatus, brd);
        // An idea stage shown done has the idea document the interview starts from.
        bool idea = false;
        for (const Json &document : json::array(call(server, "GET", "/api/projects/" + project + "/documents", {}, token).body, "items"))
            idea = idea || json::string(document, "type") == QLatin1String("zero_document");
        // Works in both directions: a finished first phase needs the idea document, and a project
        // whose first phase is not finished must not have one.
        QCOMPARE(idea, states.first() == QLatin1String("done"));
        // A repository is offered early only to a project that has none.
        QCOMPARE(json::boolean(shown, "early_repo"), !json::boolean(call(server, "GET", "/api/projects/" + project + "/repo", {}, token).body, "exists"));
        QCOMPARE(call(server, "PATCH", "/api/projects/" + project, Json{{"stage", 4}}, token).status, 200);
        QCOMPARE(json::string(wizard(), "stage_name"), QStringLiteral("Прототип"));
    }

    // Each meeting id answers its own meeting, "Встреча сейчас" of a team is that team's, and what the
    // meetings name are projects of the list.
    void eachMeetingIsItsOwn()
    {
        FakePlatform server;
        DemoPlatform demo(server, {});
        const QByteArray token = signIn(server);
        QStringList projects;
        for (const Json &record : demo.projects())
            projects << json::string(record, "name");
        QSet<QString> summaries;
        for (const Json &item : json::array(call(server, "GET", "/api/standups/calendar", {}, token).body, "items")) {
            // An entry may name projects as a list or as a single text, and both forms are
            // checked, so a name made up for the calendar alone cannot slip in.
            for (const Json &named : json::array(item, "projects"))
                QVERIFY2(projects.contains(json::string(named, "name")), qPrintable(json::string(named, "name")));
            if (item.contains("project"))
                QVERIFY2(projects.contains(json::string(item, "project")), qPrintable(json::string(item, "project")));
            // Other kinds of entry had their project names checked above but are not opened as
            // meetings.
            if (json::string(item, "kind") != QLatin1String("meeting"))
                continue;
            const Json meeting = call(server, "GET", "/api/standups/" + json::string(item, "id"), {}, token).body;
            QCOMPARE(json::string(meeting, "id"), json::string(item, "id"));
            QCOMPARE(json::string(meeting, "title"), json::string(item, "title"));
            QCOMPARE(json::string(json::object(meeting, "team"), "name"), json::string(json::object(item, "team"), "name"));
            if (json::string(item, "status") == QLatin1String("transcribed"))
                summaries << json::string(meeting, "summary_md");
        }
        // The summaries go into a set, so two transcribed meetings with the same text would count
        // as one and fail here.
        QCOMPARE(summaries.size(), 2);
        // An unknown id must give an error and not some default meeting, which would make the
        // comparisons above worthless.
        QCOMPARE(call(server, "GET", "/api/standups/m77", {}, token).status, 404);
        for (const char *team : {"core", "site"}) {
            const Json board = call(server, "GET", QStringLiteral("/api/teams/%1/standup").arg(team), {}, token).body;
            for (const Json &named : json::array(board, "projects"))
                QVERIFY2(projects.contains(json::string(named, "name")), qPrintable(json::string(named, "name")));
            // The reply gives the id of the meeting, which is then opened by that id like one from
            // the calendar. The team is compared on the opened meeting and on the board.
            const QString now = json::string(call(server, "POST", QStringLiteral("/api/teams/%1/standups/now").arg(team), Json::object(), token).body, "id");
            const Json meeting = call(server, "GET", "/api/standups/" + now, {}, token).body;
            QCOMPARE(json::string(json::object(meeting, "team"), "id"), QString::fromLatin1(team));
            QCOMPARE(json::string(json::object(board, "team"), "id"), QString::fromLatin1(team));
        }
    }

    // Each project's interview asks its own questions, as many as its card counts, and an answered one
    // leaves the list (the express iteration's too, so its "Требует действия" empties).
    void eachInterviewAsksItsOwnQuestions()
    {
        FakePlatform server;
        DemoPlatform demo(server, {});
        const QByteArray token = signIn(server);
        // DemoExpress sits among the server's child objects, where findChild locates it by type.
        // The result is null if there is none, so it is verified before use.
        auto *express = server.findChild<DemoExpress *>();
        QVERIFY(express);
        // Set before the questions are read: the interview of p-102 and the architecture decision
        // below belong to version 2, which is worked on in the iteration stage.
        express->setStage(DemoExpress::Stage::iteration);
        const auto questions = [&](const QString &project) {
            QStringList texts;
            // Id and text are joined by a space, as in "q-32 …". Since an id has no space in it,
            // cutting from the first space on gives the question's text back.
            for (const Json &question : json::array(call(server, "GET", "/api/projects/" + project + "/interview", {}, token).body, "questions"))
                texts << json::string(question, "id") + QLatin1Char(' ') + json::string(question, "text");
            return texts;
        };
        QSet<QString> seen;
        for (const Json &record : demo.projects()) {
            const QString project = json::string(record, "id");
            const QStringList asked = questions(project);
            // The express project is left out of the comparison with its card; its number is
            // checked by itself after the loop.
            if (project != QLatin1String("p-102"))
                QCOMPARE(asked.size(), int(json::integer(record, "open_questions")));
            for (const QString &question : asked)
                QVERIFY2(!seen.contains(question.section(QLatin1Char(' '), 1)), qPrintable(question));
            // The texts are added only after the whole project was checked, so the loop above
            // compares it with earlier projects. A question repeated inside one project is not
            // noticed here.
            for (const QString &question : asked)
                seen << question.section(QLatin1Char(' '), 1);
        }
        QCOMPARE(questions("p-102").size(), 2);
        // An empty answer is refused. The real answer to the same question is accepted right
        // after, so the refusal did not use the question up.
        QCOMPARE(call(server, "POST", "/api/projects/p-102/interview/questions/q-31/answer", Json{{"text", ""}}, token).status, 422);
        QCOMPARE(call(server, "POST", "/api/projects/p-102/interview/questions/q-31/answer", Json{{"text", "Оба: SMS и push"}}, token).status, 200);
        QCOMPARE(questions("p-102"), QStringList{"q-32 Кто из администраторов может менять расписание чужих врачей?"});
        // Answering in one project leaves the questions of another alone.
        QCOMPARE(questions("p-101").size(), 4);
        // The iteration's interview agent reads the change list until the architecture change is decided; then
        // what is left is the one open question.
        const auto shown = [&] { return call(server, "GET", "/api/projects/p-102/express", {}, token).body; };
        QCOMPARE(json::string(json::object(json::object(shown(), "interview"), "agent"), "state"), QStringLiteral("thinking"));
        QCOMPARE(call(server, "POST", "/api/projects/p-102/express/versions/2/audit/decide", Json{{"decisions", {{"a-1", "o-sms"}}}, {"note", ""}}, token).status, 200);
        const Json decided = shown();
        QCOMPARE(json::string(json::object(json::object(decided, "version"), "tech_audit"), "state"), QStringLiteral("decided"));
        QCOMPARE(json::string(json::object(json::object(decided, "interview"), "agent"), "state"), QStringLiteral("idle"));
        // Two questions less the one answered above. The same number stands in the action text
        // below, so both must come from the current state.
        QCOMPARE(json::integer(json::object(decided, "interview"), "open_questions"), 1);
        QCOMPARE(json::string(json::object(decided, "readiness"), "action"),
                 QStringLiteral("Решение по архитектуре принято — ответьте на вопросы интервью версии 2: осталось 1"));
        const Json recordings = json::array(call(server, "GET", "/api/projects/p-101/interview/recordings", {}, token).body, "items");
        QCOMPARE(json::string(recordings[1], "question"), QStringLiteral("За сколько минут до слота курьер забирает заказ?"));
    }

    // The demo agent documents the code of its folder when the task comes in the file its prompt names, as a
    // one-shot run hands it, and only then.
    void theDemoAgentDocumentsCodeFromItsTaskFile_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<bool>("documented");
        QTest::newRow("the code's documents") << "Прочитай код проекта в этой папке и восстанови документы в trelk-out/: idea.md, brd.md" << true;
        QTest::newRow("another task") << "Поправь вход по коду" << false;
    }
    void theDemoAgentDocumentsCodeFromItsTaskFile()
    {
        QFETCH(QString, task);
        QFETCH(bool, documented);
        // A folder for each row, so documents written in one cannot be found in the other.
        const QString folder = scratch.filePath(QStringLiteral("agent/") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/web")));
        QFile readme(folder + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.write("# Склад\n");
        readme.close();
        // The prompt gives nothing but the name of this file, so the agent can tell the two tasks
        // apart only by reading it.
        QFile taskFile(folder + QStringLiteral("/.trelk-task-0a1b2c3d.md"));
        QVERIFY(taskFile.open(QIODevice::WriteOnly));
        taskFile.write(task.toUtf8());
        taskFile.close();
        QProcess agent;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Takes the pauses out of the demo agent's work, which are there for someone watching it.
        environment.insert(QStringLiteral("DEMO_AGENT_DELAY"), QStringLiteral("0"));
        agent.setProcessEnvironment(environment);
        // The prompt speaks of a file in this folder, so the agent has to be started in it; its
        // output folder is looked for there as well.
        agent.setWorkingDirectory(folder);
        agent.start(QString::fromLocal8Bit(qgetenv("TRELK_TEST_DATA")) + QStringLiteral("/../tools/demo_agent/demo_agent.sh"),
                    {QStringLiteral("Прочитай файл .trelk-task-0a1b2c3d.md в этой папке и выполни задание из него.")});
        QTRY_VERIFY_WITH_TIMEOUT(agent.state() == QProcess::NotRunning, 20000);
        // The agent must end normally in both rows. Not writing documents for another task is no
        // failure.
        QCOMPARE(agent.exitCode(), 0);
        QCOMPARE(QFile::exists(folder + QStringLiteral("/trelk-out/idea.md")), documented);
        QCOMPARE(QFile::exists(folder + QStringLiteral("/trelk-out/components.json")), documented);
    }

    // The critic opened beside a document is that document's.
    void theCriticIsOfItsDocument()
    {
        FakePlatform server;
        DemoPlatform demo(server, {});
        const QByteArray token = signIn(server);
        // The document is chosen by the id in the path, and its title, type and version must all
        // belong to that one.
        const Json brd = json::object(call(server, "GET", "/api/projects/p-101/critic/documents/doc-brd", {}, token).body, "document");
        QCOMPARE(json::string(brd, "title"), QStringLiteral("Бизнес-требования (BRD)"));
        QCOMPARE(json::string(brd, "type"), QStringLiteral("brd"));
        QCOMPARE(json::integer(brd, "version"), 3);
    }

    // Each project has its own documents, versions and repository: the clinic its express product on the
    // branch its screens name, the warehouse code and no main documents; every repository has the local,
    // dev and prod branches whose "Забрать" the repository panel offers.
    void everyProjectHasItsOwnData_data()
    {
        // An empty repository name stands for a project without one, and empty lists for a project
        // without documents or versions.
        QTest::addColumn<QString>("project");
        QTest::addColumn<QStringList>("documents");
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<QString>("repository");
        QTest::addColumn<QStringList>("refs");
        QTest::newRow("delivery") << "p-101" << QStringList{"Бизнес-требования (BRD)", "Функциональные требования", "Заметки со встречи", "Смета"}
                                  << QStringList{"v3", "v2", "v1"} << "delivery"
                                  << QStringList{"refs/heads/local", "refs/heads/dev", "refs/heads/prod", "refs/tags/v1", "refs/tags/v2"};
        QTest::newRow("clinic") << "p-102" << QStringList{"Бриф экспресс-сборки", "Встреча с главврачом"} << QStringList{"express-v1"}
                                << "clinic" << QStringList{"refs/heads/local", "refs/heads/dev", "refs/heads/prod", "refs/heads/express/v1", "refs/tags/express-v1"};
        QTest::newRow("warehouse") << "p-103" << QStringList{} << QStringList{} << "warehouse" << QStringList{"refs/heads/local", "refs/heads/dev", "refs/heads/prod"};
        QTest::newRow("fitness") << "p-104" << QStringList{"Бизнес-требования (BRD)"} << QStringList{} << "" << QStringList{};
    }
    void everyProjectHasItsOwnData()
    {
        QFETCH(QString, project);
        QFETCH(QStringList, documents);
        QFETCH(QStringList, versions);
        QFETCH(QString, repository);
        QFETCH(QStringList, refs);
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath(QStringLiteral("own/%1/state.json").arg(project)));
        const QByteArray token = signIn(server);
        const QString base = QStringLiteral("/api/projects/") + project;
        QStringList titles;
        for (const Json &document : json::array(call(server, "GET", base + "/documents", {}, token).body, "items"))
            titles << json::string(document, "title");
        // Only the leading titles are compared, so a project may have further documents after
        // those in the row.
        QCOMPARE(titles.mid(0, documents.size()), documents);
        // An empty row would match any list above, because zero titles are compared. It means "no
        // documents at all", and that needs this check of its own.
        if (documents.isEmpty())
            QVERIFY(titles.isEmpty());
        QStringList labels;
        for (const Json &version : json::array(call(server, "GET", base + "/artifacts", {}, token).body, "versions"))
            labels << json::string(version, "label");
        QCOMPARE(labels, versions);
        const Json repo = call(server, "GET", base + "/repo", {}, token).body;
        QCOMPARE(json::boolean(repo, "exists"), !repository.isEmpty());
        // Without a repository there is nothing to clone or list, so the row ends here as passed.
        if (repository.isEmpty())
            return;
        const QString cloneUrl = json::string(repo, "clone_url");
        QCOMPARE(cloneUrl, server.baseUrl() + QStringLiteral("/git/demo/") + repository + QStringLiteral(".git"));
        const Json connect = call(server, "GET", base + "/repo/connect", {}, token).body;
        QUrl withKey(cloneUrl);
        withKey.setUserName(json::string(connect, "login"));
        withKey.setPassword(json::string(connect, "key"));
        const GitResult listed = git(scratch.path(), {"ls-remote", withKey.toString()});
        QVERIFY2(listed.code == 0, qPrintable(listed.out));
        // The tab before and the newline after make the match exact: refs/tags/v1 cannot be found
        // inside a longer ref name. Refs beyond those in the row are allowed.
        for (const QString &ref : refs)
            QVERIFY2(listed.out.contains(QLatin1Char('\t') + ref + QLatin1Char('\n')), qPrintable(ref + QStringLiteral(" not in\n") + listed.out));
        // The listing shows only refs, so the claim that this project has code but no documents is
        // checked in a real clone.
        if (project == QLatin1String("p-103")) {
            const QString folder = scratch.filePath(QStringLiteral("own/warehouse-clone"));
            QCOMPARE(git(scratch.path(), {"clone", "-q", withKey.toString(), folder}).code, 0);
            QVERIFY(QFile::exists(folder + QStringLiteral("/server/src/app.js")));
            QVERIFY(!QFile::exists(folder + QStringLiteral("/docs")));
        }
    }

    // What the user changed on the demo is there after a restart: a document, a chat message, a new
    // version, the express build's stage; a step of the build moves it on by one plan item.
    void changesSurviveARestart()
    {
        const QString state = scratch.filePath("changes/state.json");
        QByteArray token;
        {
            // Everything changed in this block has to reach the state file by its end, as the
            // second platform knows nothing but that path.
            FakePlatform server;
            DemoPlatform demo(server, state);
            DemoTeamChat chat(server, demo.store(), demo.account());
            token = signIn(server);
            QCOMPARE(call(server, "PATCH", "/api/projects/p-101/documents/doc-frs", Json{{"content_md", "# ФТ\n\nНовый текст"}}, token).status, 200);
            QCOMPARE(call(server, "POST", "/api/projects/p-104/chat", Json{{"channel", "general"}, {"body", "Кто ведёт абонементы?"}}, token).status, 201);
            QCOMPARE(call(server, "POST", "/api/projects/p-105/artifact-versions", Json{{"label", "v2"}}, token).status, 200);
            auto *express = server.findChild<DemoExpress *>();
            QVERIFY(express);
            QCOMPARE(express->stage(), DemoExpress::Stage::building);
            // The count is compared with its own earlier value here, and with 4 after the restart,
            // so a new demo starts its build with three items done.
            const int done = express->done();
            express->buildOn();
            QCOMPARE(express->done(), done + 1);
        }
        FakePlatform server;
        DemoPlatform demo(server, state);
        DemoTeamChat chat(server, demo.store(), demo.account());
        QCOMPARE(json::string(call(server, "GET", "/api/projects/p-101/documents/doc-frs", {}, token).body, "content_md"), QStringLiteral("# ФТ\n\nНовый текст"));
        // A document that was not edited, of another project, to show that saving one change did
        // not harm the rest.
        QCOMPARE(json::string(call(server, "GET", "/api/projects/p-102/documents/doc-clinic-brief", {}, token).body, "title"), QStringLiteral("Бриф экспресс-сборки"));
        QStringList bodies;
        for (const Json &message : json::array(call(server, "GET", "/api/projects/p-104/chat?channel=general", {}, token).body, "items"))
            bodies << json::string(message, "body");
        QVERIFY2(bodies.contains(QStringLiteral("Кто ведёт абонементы?")), qPrintable(bodies.join(QLatin1Char('|'))));
        QStringList labels;
        for (const Json &version : json::array(call(server, "GET", "/api/projects/p-105/artifacts", {}, token).body, "versions"))
            labels << json::string(version, "label");
        QVERIFY2(labels.contains(QStringLiteral("v2")) && labels.contains(QStringLiteral("v1")), qPrintable(labels.join(QLatin1Char(','))));
        auto *express = server.findChild<DemoExpress *>();
        QVERIFY(express);
        QCOMPARE(express->stage(), DemoExpress::Stage::building);
        QCOMPARE(express->done(), 4);
        const Json readiness = json::object(call(server, "GET", "/api/projects/p-102/express", {}, token).body, "readiness");
        QCOMPARE(json::string(readiness, "action"), QStringLiteral("Агент собирает версию: готово пунктов плана 4 из 8, идёт «Мои записи: перенос и отмена»"));
        // The last item fixes the version; nothing moves it on after that but the user.
        for (int item = 4; item < DemoExpress::planItems; ++item)
            express->buildOn();
        // Four steps, for items 4 to 7, bring the count from 4 to all 8 of the plan, and the last
        // of them moves the stage. One more step must then change nothing.
        QCOMPARE(express->stage(), DemoExpress::Stage::finished);
        express->buildOn();
        QCOMPARE(express->stage(), DemoExpress::Stage::finished);
        // Asking for a new version is the user's own act, and it alone takes the finished build to
        // the iteration stage.
        QCOMPARE(call(server, "POST", "/api/projects/p-102/express/versions", Json{{"changes", "Онлайн-оплата"}}, token).status, 200);
        QCOMPARE(express->stage(), DemoExpress::Stage::iteration);
    }

    // An event of one project reaches only that project's socket: with three project tabs open, a message
    // in one project's team chat gives one toast.
    void oneEventGivesOneToastWhateverTheOpenTabs()
    {
        FakePlatform server;
        DemoPlatform demo(server, scratch.filePath("rooms/state.json"));
        DemoWorkspace workspace(server, demo.projects());
        DemoTeamChat chat(server, demo.store(), demo.account());
        const QByteArray token = signIn(server);
        AppSettings *settings = testenv::signedInTo(server);
        QVERIFY(settings);
        QVERIFY(testenv::awaitVoid(settings->setUserId(QStringLiteral("u-demo"))));
        // Notices is one object for the whole program, so toasts of earlier tests would spoil the
        // count below.
        Notices::instance().resetAll();
        std::vector<std::unique_ptr<ProjectScreenState>> tabs;
        // The first three projects of the list get a tab. The one written to, p-102, has to be
        // among them, and two others must be open to show that they stay silent.
        for (const Json &record : demo.projects())
            if (tabs.size() < 3)
                tabs.push_back(std::make_unique<ProjectScreenState>(Project::fromJson(record), QStringLiteral("u-demo")));
        for (const auto &tab : tabs)
            tab->start();
        // Adds up the rooms of the clients still connected; a closed socket counts as 0 even if
        // its rooms are still noted.
        const auto joined = [&server] {
            int rooms = 0;
            for (const FakeWsClient &client : server.wsClients())
                rooms += client.connected ? int(client.rooms.size()) : 0;
            return rooms;
        };
        // Waits until the three tabs have one room each. A message posted earlier could go out
        // before a socket has joined, and the test would then miss it.
        QTRY_COMPARE_WITH_TIMEOUT(joined(), 3, 10000);
        QCOMPARE(call(server, "POST", "/api/projects/p-102/chat", Json{{"channel", "general"}, {"body", "Запись на пятницу открыта?"}}, token).status, 201);
        QTRY_VERIFY_WITH_TIMEOUT(!Notices::instance().toasts().live().isEmpty(), 10000);
        // Whatever else the server sent on the other sockets has come by the end of a request of its own.
        QVERIFY(testenv::roundTrip(server));
        // Lets work already queued in this thread run, so a second toast would be there before the
        // count is taken. Counting right after the first one appeared would prove nothing.
        QVERIFY(testenv::queuedRun());
        QCOMPARE(Notices::instance().toasts().live().size(), 1);
        QCOMPARE(Notices::instance().toasts().live().first().project, QStringLiteral("p-102"));
        QCOMPARE(Notices::instance().toasts().live().first().title, QStringLiteral("Игорь Петров"));
        // The tabs go first and the notices are cleared after them, so nothing a closing tab does
        // is left for the next test.
        tabs.clear();
        Notices::instance().resetAll();
    }

    // The express build takes its steps in order and from the computer that builds it.
    void expressBuildRefusals_data()
    {
        QTest::addColumn<DemoExpress::Stage>("stage");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        // The first three rows ask for a task in stages that do not give one. The row for no
        // computer uses the plan stage, where the task is allowed, so that the missing device_id
        // is what gets refused.
        QTest::newRow("task before the brief") << DemoExpress::Stage::brief << "prepare" << R"({"device_id":"pc-1"})" << 409;
        QTest::newRow("task of the iteration") << DemoExpress::Stage::iteration << "prepare" << R"({"device_id":"pc-1"})" << 409;
        QTest::newRow("task of a fixed version") << DemoExpress::Stage::finished << "prepare" << R"({"device_id":"pc-1"})" << 409;
        QTest::newRow("task for no computer") << DemoExpress::Stage::plan << "prepare" << "{}" << 422;
        QTest::newRow("start of another attempt") << DemoExpress::Stage::plan << "start" << R"({"attempt_id":"att-0","device_id":""})" << 409;
        QTest::newRow("report of another computer") << DemoExpress::Stage::building << "status" << R"({"status":{"device_id":"pc-2"}})" << 409;
        QTest::newRow("fixing a version still built") << DemoExpress::Stage::building << "fix" << R"({"commit_sha":"abc"})" << 409;
    }
    void expressBuildRefusals()
    {
        QFETCH(DemoExpress::Stage, stage);
        QFETCH(QString, operation);
        QFETCH(QString, body);
        QFETCH(int, status);
        FakePlatform server;
        DemoPlatform demo(server, {});
        auto *express = server.findChild<DemoExpress *>();
        QVERIFY(express);
        // Puts the build straight into the row's stage, without playing through the steps that
        // lead to it.
        express->setStage(stage);
        const Answer answer = call(server, "POST", QStringLiteral("/api/projects/p-102/express/versions/1/") + operation,
                                   json::parse(body.toUtf8()).value_or(Json()));
        QCOMPARE(answer.status, status);
        QVERIFY(!json::string(answer.body, "detail").isEmpty());
        // A refused step must leave no trace: the stage is still the row's and no computer has
        // been noted as the builder.
        QCOMPARE(express->stage(), stage);
        QVERIFY(express->device().empty());
    }

    // The clinic's version 1 built in a folder of this computer by the demo agent, from its plan (the task,
    // the plan the agent writes, the check and the start) or taking over the build under way: one plan
    // item per tick reported, the version ready to try, and all of it still there after a restart.
    void anExpressBuildRunsInAFolderToItsEnd_data()
    {
        QTest::addColumn<bool>("fromPlan");
        QTest::newRow("started from its plan") << true;
        QTest::newRow("taken over while under way") << false;
    }
    // Runs the program's own build code against the demo, with a shell script as the agent and a
    // real git folder. The two rows differ in how the build begins and join at the check that the
    // stage is building.
    void anExpressBuildRunsInAFolderToItsEnd()
    {
        QFETCH(bool, fromPlan);
        // The flag is part of both paths, so the two runs share neither the platform's state nor
        // the folder.
        const QString state = scratch.filePath(QStringLiteral("build-%1/state.json").arg(fromPlan));
        const QString folder = scratch.filePath(QStringLiteral("build-%1/clinic").arg(fromPlan));
        QDir().mkpath(folder);
        gitrepo::must(folder, {"init", "-q", "-b", "main"});
        // The folder gets a first commit before the build. Its ignore file is the text the program
        // itself makes out of an empty one, so the folder starts in the form the program wants.
        gitrepo::commit(folder, {{".gitignore", ExpressPaths::fixIgnore(QString()).value_or(QString())}, {"README.md", "# Запись в клинику\n"}},
                        "start");
        // Set for this process, and the agent started as its child inherits it.
        qputenv("DEMO_AGENT_DELAY", "0");
        // The limits are shared by the whole program, not owned by one build. They are cut to 100
        // ms so that eight plan items fit into the waits below, and are set back after the block.
        ExpressBuild::limits().tickPeriod = std::chrono::milliseconds(100);
        ExpressBuild::limits().reportRetry = std::chrono::milliseconds(100);
        ExpressBuild::limits().apiTickPause = std::chrono::milliseconds(100);
        ExpressBuildRegistry::installHooks();
        QString device;
        {
            FakePlatform server;
            DemoPlatform demo(server, state);
            DemoWorkspace workspace(server, demo.projects());
            auto *express = server.findChild<DemoExpress *>();
            QVERIFY(express);
            if (fromPlan)
                express->setStage(DemoExpress::Stage::plan);
            QCOMPARE(express->stage(), fromPlan ? DemoExpress::Stage::plan : DemoExpress::Stage::building);
            AppSettings *settings = testenv::signedInTo(server);
            QVERIFY(settings);
            device = settings->deviceId();
            const QString agent = QString::fromLocal8Bit(qgetenv("TRELK_TEST_DATA")) + QStringLiteral("/../tools/demo_agent/demo_agent.sh");
            // Checked first, so that a missing script is reported here and not as a build that
            // runs into its timeout.
            QVERIFY(QFileInfo(agent).isExecutable());
            QVERIFY(testenv::awaitVoid(settings->setCodingEngine(QStringLiteral("cli"))));
            // The program puts its prompt in the place of {prompt}. Engine, command and folder are
            // set before the build is started, as it runs with them.
            QVERIFY(testenv::awaitVoid(settings->setAgentCli(agent + QStringLiteral(" {prompt}"))));
            QVERIFY(testenv::awaitVoid(settings->setSyncDir(QStringLiteral("p-102"), folder)));
            Project clinic;
            for (const Json &record : demo.projects())
                if (json::string(record, "id") == QLatin1String("p-102"))
                    clinic = Project::fromJson(record);
            ExpressBuild &build = ExpressBuildRegistry::of(clinic);

            if (fromPlan) {
                QVERIFY2(testenv::await(build.launch().start(1, false, 1, AgentTune::of(QStringLiteral("express_build")))).value_or(false),
                         qPrintable(build.error()));
                // The start leads to a plan that waits for approval, and the build goes on only
                // after approvePlan. The wait covers the agent's writing of the plan.
                QTRY_VERIFY2_WITH_TIMEOUT(build.plan().awaitingPlanApproval(), qPrintable(build.error()), 20000);
                QVERIFY(build.error().isEmpty());
                // The platform now has this computer as the builder. The row that takes over
                // checks the same after resume, where the build was under way before this computer
                // joined.
                QCOMPARE(express->device(), device.toStdString());
                QVERIFY2(testenv::await(build.plan().approvePlan()).value_or(false), qPrintable(build.error()));
            } else {
                QVERIFY(testenv::awaitVoid(build.launch().resume(1)));
                QVERIFY2(build.error().isEmpty(), qPrintable(build.error()));
                QCOMPARE(express->device(), device.toStdString());
            }
            QCOMPARE(express->stage(), DemoExpress::Stage::building);
            QTRY_VERIFY2_WITH_TIMEOUT(express->stage() == DemoExpress::Stage::ready, qPrintable(build.error()), 60000);
            // The stage turns ready when the platform has the last report, while the local build
            // may still be finishing, so its end is awaited separately before it is stopped.
            QTRY_VERIFY_WITH_TIMEOUT(!build.running(), 10000);
            (void)testenv::awaitVoid(build.stop());
        }
        // Back to the defaults, once the build that used the short times is over, so later tests
        // run with the normal ones.
        ExpressBuild::limits() = {};
        // Taken from the folder itself, to be compared with the commit the platform has kept for
        // the version.
        const QString head = gitrepo::must(folder, {"rev-parse", "HEAD"}).trimmed();
        // The build commits as it goes, and this is the message for the last of the eight items.
        QVERIFY(gitrepo::must(folder, {"log", "--format=%s"}).contains(QStringLiteral("Экспресс v1: пункт 8 из 8")));

        FakePlatform server;
        DemoPlatform demo(server, state);
        auto *express = server.findChild<DemoExpress *>();
        QVERIFY(express);
        // From here on nothing of the build is left in memory: stage, count, device, commit and
        // report come from the state file.
        QCOMPARE(express->stage(), DemoExpress::Stage::ready);
        QCOMPARE(express->done(), DemoExpress::planItems);
        const Json shown = call(server, "GET", "/api/projects/p-102/express", {}, signIn(server)).body;
        const Json version = json::object(shown, "version");
        QCOMPARE(json::string(version, "state"), QStringLiteral("ready"));
        QCOMPARE(json::string(version, "device_id"), device);
        QCOMPARE(json::string(json::object(version, "build"), "commit_sha"), head);
        QVERIFY2(json::string(version, "report_md").contains(QStringLiteral("Собрано пунктов: 8 из 8")), qPrintable(json::string(version, "report_md")));
        QCOMPARE(json::string(json::object(shown, "readiness"), "step"), QStringLiteral("show"));
        // Tried and fixed, the version keeps its commit.
        QCOMPARE(call(server, "POST", "/api/projects/p-102/express/versions/1/fix", Json{{"commit_sha", head.toStdString()}, {"git_tag", "express-v1"}}).status, 200);
        QCOMPARE(express->stage(), DemoExpress::Stage::finished);
    }

    // The token is issued by the first server and used on the second without signing in there. An
    // empty token from a failed sign-in would be refused with 401, so the test cannot pass by
    // accident.
    void issuedTokensSurviveARestart()
    {
        const QString state = scratch.filePath("restart.json");
        QByteArray token;
        {
            FakePlatform server;
            DemoPlatform demo(server, state);
            token = signIn(server);
        }
        FakePlatform server;
        DemoPlatform demo(server, state);
        QCOMPARE(call(server, "GET", "/api/me", {}, token).status, 200);
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the code moc makes
// for it is included below. That has to come after the class, which it needs in full.
TRELK_TEST_MAIN(TestDemoPlatform)
#include "test_demo_platform.moc"

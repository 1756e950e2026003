// What the express build's tests share: version 2 of a shop project in a real git folder, a platform
// that prepares it as a build task, and Codex sessions that the test plays.
#pragma once

#include "services/express/express_build.h"
#include "services/express/express_build_registry.h"

#include "core/app_settings.h"
#include "core/files.h"
#include "core/json.h"
#include "services/agents/ai_log.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_delivery.h"
#include "services/express/express_lanes.h"
#include "services/express/express_paths.h"

#include "git_repos.h"
#include "test_files.h"

#include <QTest>

#include "../coding_chats/coding_fixture.h"

// The program's agent team with a fixed number of lanes in a turn.
class BusyTeam : public ExpressLanesTeam {
public:
    explicit BusyTeam(int busy) : _busy(busy) {}
    int working(const ExpressBuild &) const override { return _busy; }

private:
    int _busy;
};

class ExpressBuildTest : public CodingTest {
protected:
    static inline const QString fullTick = QStringLiteral(
        "Выполни один тик по .trelk/express/BUILD.md. Цикла `/loop` нет: тики даёт Trelk Helper — сделай этот тик и закончи ход, "
        "следующий не планируй. Новая сессия или редакция: прочитай весь комплект, текущие решения, ответы, план и состояние версии 2.");

    // The platform's build task of version 2: BUILD.md alone, with its hash.
    static Json buildTask(const char *phase, const char *attempt = "a1", const char *branch = "main")
    {
        const QByteArray prompt = "# Задание\nСобери магазин.\n";
        Json task = Json::object();
        task["prompt"] = prompt.toStdString();
        task["files"] = Json::object();
        task["hashes"] = Json{{".trelk/express/BUILD.md", testfiles::sha256Hex(prompt)}};
        task["phase"] = phase;
        task["revision"] = "r1";
        task["attempt_id"] = attempt;
        task["agents"] = 1;
        task["branch"] = branch;
        return task;
    }

    static void writeText(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    QDateTime _now = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
    // The build task that the platform's "prepare" answers with.
    Json _prepared;

    Project freshProject()
    {
        const Project made = shopProject(QStringLiteral("x%1").arg(++_projects));
        const QString folder = folderOf(made);
        QDir().mkpath(folder);
        gitrepo::must(folder, {"init", "-q", "-b", "main"});
        gitrepo::commit(folder, {{".gitignore", ExpressPaths::fixIgnore(QString()).value_or(QString()) + ".venv/\n"}, {"README.md", "# Магазин\n"}},
                        "start");
        (void)testenv::awaitVoid(_settings->setSyncDir(made.id, folder));
        return made;
    }
    QString folderOf(const Project &project) const { return _tmp.filePath(project.id); }
    QString head(const Project &project) const { return gitrepo::must(folderOf(project), {"rev-parse", "HEAD"}).trimmed(); }

    // A build started on version 2 with Codex; false (with the build's error shown) when it did not launch.
    bool launch(ExpressBuild &build)
    {
        const bool started = testenv::await(build.launch().start(1, false, 0, AgentTune{"codex", "", ""})).value_or(false);
        if (!started)
            qWarning() << "start failed:" << build.error();
        return started && build.running();
    }
    static QString statusPath(const Project &project) { return "/api/projects/" + project.id + "/express/versions/2/status"; }
    int statusPosts(const Project &project) const { return _platform.requestCount("POST", statusPath(project)); }
    Json lastPosted(const Project &project) const { return _platform.lastRequest("POST", statusPath(project)).json(); }
    // The build's messages to the agent in the project's chats.
    static int sentMessages(const ExpressBuild &build)
    {
        int count = 0;
        for (const ChatPtr &chat : build.coding().store().chats())
            for (const CodingMsg &message : chat->messages)
                count += message.role == QStringLiteral("user") ? 1 : 0;
        return count;
    }
    QString lastSent() const
    {
        for (qsizetype i = _maker.sessions.size() - 1; i >= 0; --i)
            if (_maker.sessions.at(i) && !_maker.sessions.at(i)->sent.isEmpty())
                return _maker.sessions.at(i)->sent.last();
        return {};
    }
    void writeStatus(const Project &project, const Json &status)
    {
        writeText(ExpressPaths::path(folderOf(project), QStringLiteral("status.json")), json::dump(status));
    }
    // The turn ends without the build hearing of it, so a test decides when the tick runs.
    void endTurnQuietly(CodingService &service)
    {
        CodingService::hooks().codexTurnDone.remove();
        _maker.last()->play({AgentTurnDone{}});
        QTRY_VERIFY_WITH_TIMEOUT(!service.chatSession().busy(), 5000);
        ExpressBuildRegistry::installHooks();
    }

    // Once per program: signed in, scripted sessions, a Codex program, the tick's waits shortened.
    bool setUpOnce()
    {
        if (!signIn())
            return false;
        _maker.install();
        for (const char *name : {"codex", "claude"}) {
            QFile program(_tmp.filePath(QString::fromLatin1(name)));
            if (!program.open(QIODevice::WriteOnly))
                return false;
            program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        }
        if (!testenv::awaitVoid(_settings->setCodexPath(_tmp.filePath("codex")))
            || !testenv::awaitVoid(_settings->setAgentPath(_tmp.filePath("claude"))))
            return false;
        AiLog::instance().setEnabled(true);
        ExpressBuild::limits().interruptWait = std::chrono::milliseconds(60);
        ExpressBuild::limits().interruptPoll = std::chrono::milliseconds(10);
        ExpressBuild::limits().reportRetry = std::chrono::milliseconds(50);
        return true;
    }

    // Before each test: the real clock, Codex threads, the platform's basics.
    void setUpEach()
    {
        ExpressBuildRegistry::installHooks();
        CodingService::limits() = {};
        _maker.prepare = [](ScriptedSession &, CodingSession &made) { made.threadId = [] { return QStringLiteral("thread-1"); }; };
        _platform.clearReplies();
        _platform.clearRequests();
        replyCodingBasics(_platform);
        _platform.replyJson("GET", "/api/projects/*/repo", 200, Json{{"exists", true}});
        // Version 2 building on this machine in the build task's revision and attempt: what the owner check asks.
        _platform.replyJson("GET", "/api/projects/*/express", 200,
                            Json{{"version", Json{{"number", 2}, {"state", "building"}, {"revision", "r1"}, {"attempt_id", "a1"},
                                                  {"device_id", json::str(_settings->deviceId())}}}});
        _prepared = buildTask("building");
        _platform.handle("POST", "/api/projects/*/express/versions/2/prepare", [this](const FakeRequest &request) {
            Json task = _prepared;
            task["source_sha"] = request.json()["source_sha"];
            return FakeReply::json(200, task);
        });
        _platform.replyJson("POST", "/api/projects/*/express/versions/2/status", 200, Json::object());
        _platform.replyJson("POST", "/api/projects/*/express/versions/2/start", 200, Json::object());
        _platform.replyJson("POST", "/api/projects/*/express/actions", 200, Json::object());
        _platform.replyJson("GET", "/api/projects/*/express/versions/2/questions", 200, Json{{"items", Json::array()}});
    }
};

#pragma once

#include "core/app_settings.h"
#include "core/json.h"
#include "services/agents/agent_launch.h"
#include "services/coding_chats/coding_service.h"
#include "services/coding_chats/coding_sessions.h"

#include "fake_platform.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A session that plays scripted events: one list per message it is sent, then what the test adds.
class ScriptedSession : public TerminalAgentSession {
public:
    explicit ScriptedSession(QString folder) : TerminalAgentSession(QStringLiteral("scripted"), std::move(folder)) {}

    QList<QList<AgentEvent>> turns;
    QStringList sent;
    bool failStart = false;
    bool started = false;
    bool stopped = false;

    QCoro::Task<void> start() override
    {
        if (failStart)
            throw ProcessStartError("No such file", QStringLiteral("C:\\nowhere\\claude.exe"), 2);
        started = true;
        co_return;
    }
    // Runs when a text arrives, before its turn plays (an agent writing its files).
    std::function<void(const QString &)> onSend;

    QCoro::Task<void> send(QString text) override
    {
        sent << text;
        if (onSend)
            onSend(text);
        if (!turns.isEmpty())
            play(turns.takeFirst());
        co_return;
    }
    QCoro::Task<void> interrupt() override { co_return; }
    struct Response {
        QString requestId;
        bool allow = false;
        PermissionAnswer answer;
    };
    QList<Response> responses;
    // Kept by a test that outlives the session (an ended session is deleted soon after).
    std::shared_ptr<QList<Response>> responseLog = std::make_shared<QList<Response>>();
    void respondPermission(const AgentPermissionRequest &request, bool allow, const PermissionAnswer &answer = {}) override
    {
        responses << Response{request.requestId, allow, answer};
        *responseLog << responses.constLast();
    }
    QCoro::Task<void> stop() override
    {
        stopped = true;
        started = false;
        co_return;
    }
    std::optional<qint64> pid() const override { return started ? std::optional<qint64>(4242) : std::nullopt; }
    bool alive() const override { return started; }

    void play(const QList<AgentEvent> &events)
    {
        for (const AgentEvent &event : events)
            emit(event);
    }
};

// Every session kind is made as a scripted session; the test reads the requests and the sessions.
struct SessionMaker {
    QList<SessionRequest> requests;
    QList<QPointer<ScriptedSession>> sessions;
    std::function<void(ScriptedSession &, CodingSession &)> prepare;

    void install()
    {
        for (SessionKind kind : {SessionKind::claude, SessionKind::codex, SessionKind::kimi, SessionKind::cli, SessionKind::api})
            CodingSessions::install(kind, [this](const SessionRequest &request) {
                requests << request;
                auto session = std::make_unique<ScriptedSession>(request.folder);
                sessions << session.get();
                CodingSession made;
                if (prepare)
                    prepare(*session, made);
                made.session = std::move(session);
                return made;
            });
    }
    ScriptedSession *last() const { return sessions.isEmpty() ? nullptr : sessions.last().data(); }
};

inline Project shopProject(const QString &id)
{
    Project made;
    made.id = id;
    made.slug = QStringLiteral("shop");
    made.name = QStringLiteral("Магазин");
    return made;
}

inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The platform replies every coding service asks for: no designs, the UI kit skill, accepted app events.
inline void replyCodingBasics(FakePlatform &platform)
{
    platform.replyJson("GET", "/api/projects/*/designs", 200, Json{{"items", Json::array()}});
    platform.reply("GET", "/api/ui-kit/skill", 200, "# UI kit");
    platform.replyJson("POST", "/api/projects/*/app-events", 200, Json::object());
}

// What the coding tests share: a fake platform, a folder for the projects' folders and the scripted
// sessions, which a test installs when it wants them.
class CodingTest : public QObject {
protected:
    FakePlatform _platform;
    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;
    SessionMaker _maker;
    int _projects = 0;

    // Once per program: user folders apart, signed in to the platform, which answers the basics;
    // false when the sign-in failed.
    bool signIn()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        if (!_settings)
            return false;
        replyCodingBasics(_platform);
        return true;
    }
};

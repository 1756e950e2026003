#pragma once

#include "services/agent_sessions/terminal_agent_session.h"

#include "test_env.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

// An event as one readable line, so a whole turn compares as a list; a status shows its first
// `statusWidth` characters.
inline QString eventLine(const AgentEvent &event, int statusWidth)
{
    if (const auto *e = std::get_if<AgentStatus>(&event))
        return "status " + e->text.left(statusWidth);
    if (const auto *e = std::get_if<AgentText>(&event))
        return "text " + e->text;
    if (const auto *e = std::get_if<AgentToolUse>(&event))
        return "tool " + e->name + " " + QString::fromUtf8(json::dump(e->input));
    if (std::holds_alternative<AgentTurnDone>(event))
        return "done";
    if (const auto *e = std::get_if<AgentSessionId>(&event))
        return "session " + e->sessionId;
    if (const auto *e = std::get_if<AgentModelName>(&event))
        return "model " + e->model;
    if (const auto *e = std::get_if<AgentUsage>(&event))
        return "usage " + QString::number(e->tokens);
    if (const auto *e = std::get_if<AgentLoginExpired>(&event))
        return "login " + e->agent + " " + e->text.left(40);
    if (const auto *e = std::get_if<AgentExited>(&event))
        return "exit " + QString::number(e->exitCode);
    return "other";
}

// What the tests over the fake agent program share: the scenario it plays next and what it received.
class FakeAgentScenarioTest : public QObject {
protected:
    QTemporaryDir _dir;

    // The steps of the fake agent's next run; what it received before is forgotten.
    void scenario(const QStringList &steps)
    {
        const QString path = _dir.filePath("scenario.txt");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(steps.join('\n').toUtf8() + '\n');
        qputenv("FAKE_AGENT_SCENARIO", path.toUtf8());
        qputenv("FAKE_AGENT_RECEIVED", received().toUtf8());
        QFile::remove(received());
    }
    QString received() const { return _dir.filePath("received.txt"); }
    QStringList receivedLines() const
    {
        QFile file(received());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
};

// The same for a session's tests, which also keep the session's events as lines.
class FakeAgentSessionTest : public FakeAgentScenarioTest {
protected:
    explicit FakeAgentSessionTest(int statusWidth) : _statusWidth(statusWidth) {}

    QStringList _events;
    QObject _context;

    QString show(const AgentEvent &event) const { return eventLine(event, _statusWidth); }
    // The session's events from now on, as lines in `_events`.
    void listen(TerminalAgentSession &session)
    {
        _events.clear();
        session.events().listen(&_context, [this](const AgentEvent &event) { _events << show(event); });
    }

private:
    int _statusWidth;
};

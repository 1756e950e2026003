// The run on a remote model: one turn of a session of its own, the task as its message.
#include "services/agent_sessions/agent_run_paths.h"

#include "core/files.h"
#include "core/json.h"
#include "core/wake.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/api_agent_session.h"

#include <QDir>
#include <QTimer>

namespace {

// The turn of a remote run, shared with the session's listener.
struct RemoteTurn : std::enable_shared_from_this<RemoteTurn> {
    // The coroutine sleeps on this; `ended` tells it whether the turn is really over.
    Wake wake;
    bool ended = false;
    // The latest whole text, not the deltas; the end of the run reads it to tell a failed call
    // from an answer.
    QString lastText;
};

} // namespace

// Works without a process or a task file: session events take the place of output lines. The
// session is created with the runner as its parent, and release() lets it go early while the
// runner lives.
QCoro::Task<bool> AgentRunPaths::remote(QString task, QString dir, RemoteConn conn, AgentRunOptions options)
{
    AgentRunner &runner = _runner;
    const QPointer<AgentRunner> self(&runner);
    if (!conn.ready()) {
        runner.setPhase(AgentPhase::failed, QStringLiteral("Удалённая модель не настроена: «Настройки» → «Работа с ИИ» — адрес API и модель"));
        co_return false;
    }
    begin();
    const QString folder = dir;
    auto working = onWorker([folder] { files::makeFolder(folder); });
    co_await std::move(working);
    if (!self)
        co_return false;
    // Nobody is there to approve a command: only those the task allows run.
    ApiAgentCommandRules rules{options.commands ? options.allowedCommands : QList<PermissionRule>{}, true};
    auto *session = new ApiAgentSession(rules, conn, dir, ApiAgentOptions{options.commands, {}}, &runner);
    session->setContext(runner.context());
    runner._apiSession = session;
    const auto turn = std::make_shared<RemoteTurn>();
    // Listening begins before start() and send(), so no event of the turn is missed.
    const int subscription = session->events().listen(&runner, [self, turn](const AgentEvent &event) {
        if (!self)
            return;
        AgentRunNotes &notes = *self->_notes;
        if (const auto *tool = std::get_if<AgentToolUse>(&event)) {
            QString subject;
            // The note names the file the tool works on, else its search pattern: `Read` on
            // `a/b.txt` gives `· Read b.txt`. With neither, trimming removes the trailing space.
            if (const Json *path = json::field(tool->input, "file_path"); path && !path->is_null())
                subject = AgentRunNotes::fileNameOf(json::textForm(*path));
            else
                subject = json::text(tool->input, "pattern");
            notes.add(QString(QStringLiteral("· ") + tool->name + QLatin1Char(' ') + subject).trimmed());
            self->giveSteps({AgentStep{tool->name, tool->input, {}}});
        } else if (const auto *delta = std::get_if<AgentTextDelta>(&event)) {
            // Pieces of text become notes only; the step and `lastText` wait for the whole text.
            notes.add(delta->text.trimmed());
        } else if (const auto *text = std::get_if<AgentText>(&event)) {
            turn->lastText = text->text;
            notes.add(text->text);
            if (const QString trimmed = text->text.trimmed(); !trimmed.isEmpty())
                self->giveSteps({AgentStep{{}, Json::object(), trimmed}});
        } else if (std::holds_alternative<AgentTurnDone>(event) && !turn->ended) {
            turn->ended = true;
            // The wake is put off to the event loop, so the coroutine does not resume inside this
            // listener and cancel the subscription while its event is still being delivered.
            QTimer::singleShot(0, [turn] { turn->wake.fire(); });
        }
    });
    runner._notes->add(conn.label());
    // Call it only while the runner exists, since it holds a plain pointer to it.
    const auto release = [owner = &runner, session, subscription] {
        session->events().cancel(subscription);
        // Another session may have taken the place by now, and its pointer must stay.
        if (owner->_apiSession == session)
            owner->_apiSession = nullptr;
        session->deleteLater();
    };
    try {
        auto starting = session->start();
        co_await std::move(starting);
        if (!self)
            co_return false;
        auto sending = session->send(task);
        co_await std::move(sending);
        if (!self)
            co_return false;
        // The flag is tested before the wait, so a turn that ended during send() does not leave
        // the run sleeping.
        while (!turn->ended)
            co_await turn->wake.wait();
        if (!self)
            co_return false;
    } catch (...) {
        if (self)
            release();
        throw;
    }
    // Released before the check below, so a stopped run lets go of its session too.
    release();
    if (!runner.running())
        co_return false;
    // A failed call arrives as ordinary text with this beginning. It has to match the session's
    // wording exactly, or the failure would count as done.
    if (turn->lastText.startsWith(QStringLiteral("Удалённая модель не ответила"))) {
        runner.setPhase(AgentPhase::failed, turn->lastText);
        co_return false;
    }
    runner.setPhase(AgentPhase::done);
    co_return true;
}

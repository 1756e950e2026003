/*
 * Keeps the short notes of a run and turns the output lines of the agents into such notes. The
 * static line readers hold no state: they give a text, or "" for a line not worth a note, which
 * `add` then ignores. `add` masks and cuts the text, stores it and passes it to the throttle that
 * tells the listeners. `begin` must come before a run's first note, since it loads the secrets
 * that `add` hides. The log entries go straight to `AiLog` under the context set last, which
 * `begin` leaves as it is.
 */
#include "services/agent_sessions/agent_run_notes.h"

#include "core/json.h"
#include "core/text_cut.h"
#include "services/agent_sessions/agent_step.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_log.h"
#include "services/agents/secret_mask.h"

#include <QTimer>

namespace {

// A command comes as a list of words or as a single value: ["ls", "-la"] gives "ls -la". A missing
// or null one gives a general word, so the note is not left with a bare dot.
QString joinedCommand(const Json *command)
{
    if (!command || command->is_null())
        return QStringLiteral("команда");
    if (!command->is_array())
        return json::textForm(*command);
    QStringList words;
    for (const Json &word : *command)
        words << json::textForm(word);
    return words.join(QLatin1Char(' '));
}

} // namespace

AgentRunNotes::AgentRunNotes(QObject *parent) : Notifier(parent) {}

void AgentRunNotes::begin()
{
    _notes.clear();
    _hidden = AgentEngines::tokenForms();
}

void AgentRunNotes::add(const QString &text)
{
    if (text.isEmpty())
        return;
    // Only what the note keeps is searched for secrets, with a margin past its end that no secret
    // outgrows, so a long text costs no more than a short one.
    constexpr qsizetype maskMargin = 4096;
    // The mask must run before the final cut: a secret lying across the 400th character would lose
    // its end to the cut and no longer match. A text of 10000 characters is cut to at most 4496,
    // masked, then cut to at most 400 with "…" added.
    const QString kept = textcut::left(text, maxNoteChars + maskMargin);
    const QString shown = SecretMask::apply(kept, _hidden);
    // The second test is needed because masking can shorten the text: a long one may come out
    // under the limit, yet its end was cut off and the "…" has to show it.
    _notes.append(shown.size() > maxNoteChars || kept.size() < text.size() ? textcut::left(shown, maxNoteChars) + QStringLiteral("…")
                                                                            : shown);
    // One note is added at a time, so removing the oldest one is enough to keep the limit.
    if (_notes.size() > maxNotes)
        _notes.removeFirst();
    notifyNotes();
}

void AgentRunNotes::dropPending()
{
    // Stopping the timer also ends the throttle, so the next note is told at once.
    if (_notifyTimer)
        _notifyTimer->stop();
    _notifyPending = false;
}

// The first note is told at once and starts the timer; those that come while it runs only set the
// flag. Notes at 0, 100 and 200 ms give two notifications: one at 0 and one at 250 ms for the
// other two.
void AgentRunNotes::notifyNotes()
{
    if (!_notifyTimer) {
        _notifyTimer = new QTimer(this);
        _notifyTimer->setSingleShot(true);
        connect(_notifyTimer, &QTimer::timeout, this, [this] {
            // The flag is cleared before the listeners run, so a note that one of them causes to
            // be added is not mixed up with those being told now.
            if (std::exchange(_notifyPending, false))
                notifyChanged();
        });
    }
    if (_notifyTimer->isActive()) {
        _notifyPending = true;
        return;
    }
    notifyChanged();
    _notifyTimer->start(notifyThrottle);
}

void AgentRunNotes::requestEntry(const QString &source, const QString &taskFile, const QString &tuneLine, const QString &task) const
{
    AiLog::instance().add(source, AiLogKind::request, QStringLiteral("Задание (файл ") + taskFile + QLatin1Char(')'), task,
                          {{}, _context, tuneLine});
}

void AgentRunNotes::exitEntry(const QString &source, int code) const
{
    AiLog::instance().add(source, code == 0 ? AiLogKind::info : AiLogKind::error, QStringLiteral("Процесс завершился"),
                          QStringLiteral("код ") + QString::number(code), {{}, _context, {}});
}

void AgentRunNotes::stderrLine(const QString &source, const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty())
        AiLog::instance().add(source, AiLogKind::info, QStringLiteral("stderr"), trimmed, {{}, _context, {}});
    // A blank line is "" after trimming, and `add` ignores it, so it leaves neither an entry nor a
    // note.
    add(trimmed);
}

QString AgentRunNotes::fileNameOf(const QString &path)
{
    // Without a separator both searches give -1, so the cut starts at 0 and the whole text is the
    // name. With both kinds the later one counts: "C:\src/main.cpp" gives "main.cpp".
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/'))) + 1);
}

const Json *AgentRunNotes::noteObject(const AgentLine &line, QString &plain)
{
    const QString trimmed = line.text().trimmed();
    if (!trimmed.startsWith(QLatin1Char('{'))) {
        plain = trimmed;
        return nullptr;
    }
    // Cleared before the parse, so a line that starts like an object but cannot be read gives ""
    // and not its raw text.
    plain.clear();
    return agentJsonLine(line);
}

QString AgentRunNotes::agentLine(const AgentLine &line)
{
    QString plain;
    const Json *object = noteObject(line, plain);
    if (!object)
        return plain;
    const QString type = json::string(*object, "type");
    if (type == QLatin1String("result"))
        return json::boolean(*object, "is_error") ? QStringLiteral("Агент закончил (с ошибкой)") : QStringLiteral("Агент закончил (готово)");
    if (type != QLatin1String("assistant") && type != QLatin1String("user"))
        return {};
    const Json message = json::object(*object, "message");
    // The first text or tool block decides the note, and blocks of other kinds are passed over. A
    // message with a text and then a tool call is noted by its text alone, and an empty text ends
    // the search with no note.
    for (const Json &block : json::array(message, "content")) {
        if (!block.is_object())
            continue;
        const QString kind = json::string(block, "type");
        if (kind == QLatin1String("text"))
            return json::string(block, "text").trimmed();
        if (kind == QLatin1String("tool_use"))
            return QStringLiteral("· ") + json::string(block, "name");
    }
    return {};
}

// Reads two shapes of event: the type at the top level ("item.…", "turn.…", "error"), and, when
// none of those match, an object under "msg" with a type of its own. A type known in neither gives
// "".
QString AgentRunNotes::codexLine(const AgentLine &line)
{
    QString plain;
    const Json *event = noteObject(line, plain);
    if (!event)
        return plain;
    const QString type = json::text(*event, "type");
    if (type == QLatin1String("item.started") || type == QLatin1String("item.completed")) {
        const Json item = json::object(*event, "item");
        const QString kind = json::text(item, "type");
        // A message is noted when its item is completed and a command when it starts, so neither
        // appears twice and a long command shows while it runs.
        if (kind == QLatin1String("agent_message") && type == QLatin1String("item.completed"))
            return json::text(item, "text").trimmed();
        if (kind == QLatin1String("command_execution") && type == QLatin1String("item.started"))
            return QStringLiteral("· ") + json::text(item, "command", QStringLiteral("команда"));
        if (kind == QLatin1String("file_change")) {
            QStringList names;
            for (const Json &change : json::array(item, "changes"))
                names << (change.is_object() ? fileNameOf(json::text(change, "path")) : QString());
            return QStringLiteral("· файлы: ") + names.join(QStringLiteral(", "));
        }
        return {};
    }
    if (type == QLatin1String("turn.failed")) {
        // The error may be an object with a message or a bare value, which is shown in its text
        // form. With no error field the note ends after the dash.
        const Json *error = json::field(*event, "error");
        QString message;
        if (error && error->is_object())
            message = json::text(*error, "message");
        else if (error)
            message = json::textForm(*error);
        return QStringLiteral("Codex: ошибка — ") + message;
    }
    if (type == QLatin1String("error"))
        return QStringLiteral("Codex: ") + json::text(*event, "message");
    if (type == QLatin1String("turn.completed"))
        return QStringLiteral("Агент закончил (готово)");
    const Json *msg = json::field(*event, "msg");
    if (!msg || !msg->is_object())
        return {};
    const QString kind = json::text(*msg, "type");
    if (kind == QLatin1String("agent_message"))
        return json::text(*msg, "message").trimmed();
    if (kind == QLatin1String("exec_command_begin"))
        return QStringLiteral("· ") + joinedCommand(json::field(*msg, "command"));
    if (kind == QLatin1String("error"))
        return QStringLiteral("Codex: ") + json::text(*msg, "message");
    if (kind == QLatin1String("task_complete"))
        return QStringLiteral("Агент закончил (готово)");
    return {};
}

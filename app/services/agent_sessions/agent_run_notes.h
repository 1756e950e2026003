#pragma once

#include "core/notifier.h"
#include "services/agents/agent_line.h"

#include <QString>
#include <QStringList>

#include <chrono>

class QTimer;

// The notes of one agent run: the last things the agent said or did, each cut to `maxNoteChars` with
// the run's secrets hidden, at most `maxNotes` of them; and the run's entries in the AI log, under the
// run's context. Listeners hear of a note at most every `notifyThrottle`, the last one of a burst
// when the throttle ends. Part of `AgentRunner`, whose listeners hear what these hear.
class AgentRunNotes : public Notifier {
    Q_OBJECT
public:
    static constexpr int maxNotes = 50;
    static constexpr qsizetype maxNoteChars = 400;
    static constexpr std::chrono::milliseconds notifyThrottle{250};

    explicit AgentRunNotes(QObject *parent = nullptr);

    const QStringList &list() const { return _notes; }
    QString last() const { return _notes.isEmpty() ? QString() : _notes.last(); }
    // A run begins: no notes yet, and the server token as it is stored now is hidden (a custom command
    // may carry it).
    void begin();
    // A note; "" is none.
    void add(const QString &text);
    // The secrets hidden in the notes, for a text built beside them.
    const QStringList &hidden() const { return _hidden; }
    // The owner tells its listeners itself now (a phase change): a note waiting for the throttle is
    // told with it.
    void dropPending();

    // The context the run's log entries are under ("shop/api", "Ревью кода").
    void setContext(const QString &context) { _context = context; }
    const QString &context() const { return _context; }
    // The AI log's entries of a run: the task sent under `source`, the process's exit, and a standard
    // error line (an "stderr" entry unless blank, and a note).
    void requestEntry(const QString &source, const QString &taskFile, const QString &tuneLine, const QString &task) const;
    void exitEntry(const QString &source, int code) const;
    void stderrLine(const QString &source, const QString &line);

    // The note of one output line of Claude Code (and a custom command line) and of Codex.
    static QString agentLine(const AgentLine &line);
    static QString codexLine(const AgentLine &line);
    // The file name at the end of a path with either separator.
    static QString fileNameOf(const QString &path);

private:
    // A line's JSON object for its note; without one, `plain` is the note: the trimmed line when it is
    // not JSON, "" for a blank or broken one.
    static const Json *noteObject(const AgentLine &line, QString &plain);
    void notifyNotes();

    QStringList _notes;
    QStringList _hidden;
    QString _context;
    QTimer *_notifyTimer = nullptr;
    bool _notifyPending = false;
};

#pragma once

#include "core/json.h"

#include <QPair>
#include "services/agents/agent_line.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// What the installed Kimi Code offers, read from its help.
struct KimiCaps {
    bool print = false;       // the help mentions "--print"
    bool streamInput = false; // the help mentions "--input-format": one process can carry a whole chat

    // Runs "<executable> --help" once per path and program run (until `forget`); never fails: a program
    // that cannot be run offers neither option.
    static QCoro::Task<KimiCaps> of(QString executable);
    static KimiCaps fromHelp(const QString &help);
    static void forget();

    bool operator==(const KimiCaps &) const = default;
};

// The long-lived process of a chat in stream mode.
QStringList kimiSessionArgs(const QString &model, bool continueLast, const QString &sessionId);
// A process that answers one prompt.
QStringList kimiTaskArgs(const QString &prompt, const KimiCaps &caps, const QString &model);
// One chat turn: the task arguments, then the resumption of the conversation.
QStringList kimiTurnArgs(const QString &prompt, const KimiCaps &caps, const QString &model, bool continueLast,
                         const QString &sessionId);
// The session id that a text mentions after one of Kimi Code's lead-ins, or "".
QString kimiSessionIn(const QString &text);
// A fresh random version 4 UUID.
QString newKimiSessionId();
// The user's text for an exit code; "" for 0.
QString kimiExitText(int code);
// A short display text of one output line: the answer and one line per tool call; "" for others.
QString kimiLine(const AgentLine &line);
// A Kimi Code tool call in Claude Code's tool vocabulary.
QPair<QString, Json> kimiToolView(const QString &name, const Json &input);

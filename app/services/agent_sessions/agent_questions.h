#pragma once

#include "core/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct QuestionOption {
    QString label; // trimmed, never empty
    QString description;
};

// One multiple-choice question that the agent asked through its question tool.
struct AgentQuestion {
    QString question; // trimmed, never empty
    QString header;
    bool multiSelect = false;
    QList<QuestionOption> options; // never empty
};

// The questions of the tool's input, in order; those without a text or without an option are left out.
QList<AgentQuestion> parseQuestions(const Json &input);

// The answer map that goes back in the tool's input: question text -> its answer texts joined by ", ".
// A question without an answer text gets no entry.
QMap<QString, QString> answersForTool(const QList<AgentQuestion> &questions, const QList<QStringList> &answers);

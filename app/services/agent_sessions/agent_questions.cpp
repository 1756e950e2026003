/*
 * Turns the JSON input of the agent's question tool into checked questions and, once the user has
 * answered, pairs the answers with them again by position, so both lists must keep the same order.
 */
#include "services/agent_sessions/agent_questions.h"

#include "core/json.h"

QList<AgentQuestion> parseQuestions(const Json &input)
{
    const Json *questions = json::field(input, "questions");
    if (!questions || !questions->is_array())
        return {};
    QList<AgentQuestion> out;
    for (const Json &item : *questions) {
        if (!item.is_object())
            continue;
        AgentQuestion question;
        question.question = json::text(item, "question").trimmed();
        if (const Json *options = json::field(item, "options"); options && options->is_array())
            for (const Json &option : *options) {
                if (!option.is_object())
                    continue;
                QuestionOption parsed{json::text(option, "label").trimmed(), json::text(option, "description").trimmed()};
                // An option without a label is dropped before the question is judged, so a
                // question whose options all lack one is left out below.
                if (!parsed.label.isEmpty())
                    question.options << parsed;
            }
        if (question.question.isEmpty() || question.options.isEmpty())
            continue;
        question.header = json::text(item, "header").trimmed();
        question.multiSelect = json::boolean(item, "multiSelect");
        out << question;
    }
    return out;
}

QMap<QString, QString> answersForTool(const QList<AgentQuestion> &questions, const QList<QStringList> &answers)
{
    QMap<QString, QString> map;
    // Stops at the shorter list: with three questions and two answers the third gets no entry.
    // Answers "A" and "B" to one question become "A, B". Questions with the same text share a key,
    // and the later answer replaces the earlier.
    for (qsizetype i = 0; i < questions.size() && i < answers.size(); ++i)
        if (!answers[i].isEmpty())
            map.insert(questions[i].question, answers[i].join(QStringLiteral(", ")));
    return map;
}

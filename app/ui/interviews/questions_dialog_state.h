#pragma once

#include "core/notifier.h"
#include "services/agent_sessions/agent_questions.h"

#include <QList>
#include <QString>
#include <QStringList>

// The agent's questions with their options: the labels picked per question in the order of the taps,
// and an own answer per question.
class QuestionsDialogState : public Notifier {
    Q_OBJECT
public:
    explicit QuestionsDialogState(QList<AgentQuestion> questions, QObject *parent = nullptr);

    const QList<AgentQuestion> &questions() const { return _questions; }
    const QStringList &picked(int question) const { return _picked[question]; }
    // Several choices: the label goes or comes at the end; one choice: the picked label clears, another replaces it.
    void _tap(int question, const QString &label);
    void setOwn(int question, const QString &text);
    // The picked labels, then the trimmed own answer when there is one.
    QStringList _answer(int question) const;
    // Every question has an answer.
    bool _ready() const;
    QList<QStringList> result() const;

private:
    QList<AgentQuestion> _questions;
    QList<QStringList> _picked;
    QStringList _own;
};

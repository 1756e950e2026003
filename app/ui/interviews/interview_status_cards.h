#pragma once

#include "ui/interviews/interview_widgets.h"

#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

// "The agent is working": a spinner, the text and, when the platform names it, the model.
class InterviewThinkingCard : public InterviewCard {
    Q_OBJECT
public:
    explicit InterviewThinkingCard(QWidget *parent = nullptr);
    void setTexts(const QString &text, const QString &model);

private:
    QLabel *_text;
    QLabel *_model;
};

// The agent could not prepare questions: its error and a retry of the step.
class InterviewFailedCard : public InterviewCard {
    Q_OBJECT
public:
    InterviewFailedCard(std::function<void()> retry, QWidget *parent = nullptr);
    void setError(const QString &agentError);

private:
    QLabel *_text;
};

// No open question: a plain line, or, while topics are open, the topics and "Поискать вопросы".
class InterviewNoPendingCard : public QWidget {
    Q_OBJECT
public:
    InterviewNoPendingCard(std::function<void()> search, QWidget *parent = nullptr);
    void setTopics(const QStringList &openTopics, bool ready);

private:
    QLabel *_line;
    InterviewCard *_card;
    QLabel *_text;
    QPushButton *_find;
};

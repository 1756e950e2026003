#pragma once

#include "models.h"
#include "ui/interviews/interview_widgets.h"

#include <QSet>
#include <QString>

#include <memory>

class InterviewScreenState;
class QLabel;
class QToolButton;
class QWidget;

// A question still to ask: tap to make it current; the paper clip, the pencil (while nothing records)
// and the menu answer it by hand or dismiss it.
class InterviewQuestionRow : public InterviewCard {
    Q_OBJECT
public:
    InterviewQuestionRow(InterviewScreenState *state, Question question, bool current, bool recording, QWidget *parent = nullptr);
    const QString &questionId() const { return _question.id; }
    // Highlighted as the current question; the pencil only while nothing records.
    void setState(bool current, bool recording);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    InterviewScreenState *_state;
    Question _question;
    QToolButton *_pencil;
};

// A question whose answer is on its way: its status line follows the queue's job in place.
class InterviewInFlightRow : public QWidget {
    Q_OBJECT
public:
    InterviewInFlightRow(InterviewScreenState *state, Question question, QWidget *parent = nullptr);
    void refresh();

private:
    InterviewScreenState *_state;
    Question _question;
    QLabel *_status;
};

// An answered question, folded; open, it shows the answer, the attachments, the player and the
// corrections. The ids in `opened` are the rows the user opened: a row made again for them opens at once.
class InterviewAnsweredRow : public QWidget {
    Q_OBJECT
public:
    InterviewAnsweredRow(InterviewScreenState *state, Question question, std::shared_ptr<QSet<QString>> opened, QWidget *parent = nullptr);
    void setExpanded(bool open);

private:
    void _buildBody();

    InterviewScreenState *_state;
    Question _question;
    std::shared_ptr<QSet<QString>> _opened;
    QToolButton *_fold;
    QWidget *_body = nullptr;
};

QWidget *interviewDismissedRow(const Question &question);

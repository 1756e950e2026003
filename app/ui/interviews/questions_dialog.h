#pragma once

#include "services/agent_sessions/agent_questions.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QuestionsDialogState;
class QPushButton;
class QVBoxLayout;

// "Агент спрашивает": every question with its options and an own answer. A tap beside it, the close
// icon and "Закрыть" all close it without a result.
class QuestionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuestionsDialog(QList<AgentQuestion> questions, QWidget *parent = nullptr);
    ~QuestionsDialog() override;

    QuestionsDialogState &state() const { return *_state; }
    // Width and height for a window of this size.
    static QSize sizeFor(QSize window);

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _options(int question);

    QuestionsDialogState *_state;
    QList<QVBoxLayout *> _optionRows;
    QPushButton *_answer;
};

// Opens the dialog over the program's navigator ("dialog/questions"); per question the picked labels and
// the own answer, or nothing when it was closed.
QCoro::Task<std::optional<QList<QStringList>>> showQuestionsDialog(QWidget *context, QList<AgentQuestion> questions);

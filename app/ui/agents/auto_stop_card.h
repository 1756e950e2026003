#pragma once

#include "models.h"
#include "services/agents/auto_stop.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Why continuous development stopped on an epic, what the agent said last, and what can be done:
// answer the agent's questions or check its own decisions, continue, or skip the epic.
class AutoStopCard : public QWidget {
    Q_OBJECT
public:
    AutoStopCard(Project project, AutoStopControls *service, StopReport report, QWidget *parent = nullptr);

    bool expanded() const { return _expanded; }
    // More than 500 characters or more than 8 line breaks: shown collapsed to 8 lines at first.
    static bool isLong(const QString &message);
    QPushButton *button(const QString &action) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh();
    void _fitMessage();
    QCoro::Task<void> _openQuestions(QList<Json> questions, QString heading);

    Project _project;
    AutoStopControls *_service;
    StopReport _report;
    bool _expanded = false;

    QPlainTextEdit *_message = nullptr;
    QPushButton *_details = nullptr;
    QPushButton *_questions;
    QPushButton *_decisions;
    QWidget *_questionRow;
    QPushButton *_continue;
    QPushButton *_skip;
    QPushButton *_openChat;
};

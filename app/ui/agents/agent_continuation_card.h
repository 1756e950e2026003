#pragma once

#include "services/agents/agent_resume.h"

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// The pending automatic continuations above a coding chat, each with its live countdown and a button
// that cancels it. With a chat: that chat's continuation; without: the project's express ones.
class AgentContinuationCard : public QWidget {
    Q_OBJECT
public:
    AgentContinuationCard(QString project, std::optional<QString> chat, QString lane, QWidget *parent = nullptr);

    // The continuations shown, in order.
    QList<ContinuationPtr> shown() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Row {
        ContinuationPtr continuation;
        QWidget *card;
        QLabel *title;
    };

    void _refresh();
    QString _titleOf(const ContinuationPtr &continuation) const;

    QString _project;
    std::optional<QString> _chat;
    QString _lane;
    QVBoxLayout *_stack;
    QList<Row> _rows;
    QList<QToolButton *> _closeButtons;
};

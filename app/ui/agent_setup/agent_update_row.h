#pragma once

#include <QString>
#include <QWidget>

// One agent's version line in its connection card: the installed version, and a button to update
// when a newer one is published. Follows every change of AgentUpdates.
class AgentUpdateRow : public QWidget {
    Q_OBJECT
public:
    explicit AgentUpdateRow(QString agent, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    const QString _agent;
    QWidget *_content = nullptr;
};

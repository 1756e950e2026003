#pragma once

#include "core/hook.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

class AiToneLabel;
class CardIcon;
class QLabel;
class QPushButton;

// One agent program's install and sign-in state in a line, with the button into its setup wizard;
// redrawn whenever the agent's setup, the agent runner or the waiting agents change. With its name the
// agent's title stands above the line and the line is muted.
class AiAgentStatus : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Opens the setup wizard on the agent and completes when it closes; the button stays disabled
        // until the wizard installs it.
        Hook<QCoro::Task<void>(QString agent)> openSetup;
    };
    static Hooks &hooks();

    AiAgentStatus(const QString &agent, bool withName, QWidget *parent = nullptr);

    QString text() const;
    QPushButton *button() const { return _button; }

    // Checks the agents again (found? signed in?) that are not busy with the user.
    static void recheckAll();

private:
    void refresh();

    QString _agent;
    bool _withName;
    CardIcon *_icon;
    AiToneLabel *_text;
    QPushButton *_button;
    QLabel *_badge;
};

#pragma once

#include "models.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class YulviInterviewCall;
class YulviInterviewState;

// The project section "Интерактивное интервью": the lobby from which a voice interview with Yulvi
// starts, or the conversation while this project's call runs.
class YulviInterviewScreen : public QWidget {
    Q_OBJECT
public:
    explicit YulviInterviewScreen(Project project, QWidget *parent = nullptr);
    // A test hands in its own call.
    YulviInterviewScreen(Project project, YulviInterviewCall &call, QWidget *parent = nullptr);

    YulviInterviewState *state() const { return _state; }

private:
    void _refresh();
    void _refreshLobby();
    void _refreshConversation();
    void _tick();
    void _finish();
    void changeEvent(QEvent *event) override;

    YulviInterviewState *_state;
    QLabel *_chipDot;
    QLabel *_chip;
    QLabel *_elapsed;
    QToolButton *_reload;
    QStackedWidget *_pages;
    QScrollArea *_lobby;
    QScrollArea *_talk;
    QString _lobbyKey;
    QString _talkKey;
    QToolButton *_mic;
    QLabel *_micText;
    QPushButton *_finishButton;
};

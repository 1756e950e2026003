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
    QLabel *_chipDot = nullptr;
    QLabel *_chip = nullptr;
    QLabel *_elapsed = nullptr;
    QToolButton *_reload = nullptr;
    QStackedWidget *_pages = nullptr;
    QScrollArea *_lobby = nullptr;
    QScrollArea *_talk = nullptr;
    QString _lobbyKey;
    QString _talkKey;
    QToolButton *_mic = nullptr;
    QLabel *_micText = nullptr;
    QPushButton *_finishButton = nullptr;
};

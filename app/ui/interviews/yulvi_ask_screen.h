#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SfuConference;
class SfuRoomView;
class YulviAskState;

// "Спросить Юльви": a chat about one team task or meeting, or a voice talk in the room view.
class YulviAskScreen : public QWidget {
    Q_OBJECT
public:
    YulviAskScreen(QString kind, QString id, QString title, QWidget *parent = nullptr);
    // A test hands in its own room service.
    YulviAskScreen(QString kind, QString id, QString title, SfuConference &room, QWidget *parent = nullptr);

    YulviAskState *state() const { return _state; }
    // The telemetry layer's key: "yulvi-ask/" and the kind.
    QString trackKey() const;

private:
    void _refresh();
    void _appendBubbles();
    void _send();
    void _down();
    void _paintColours();
    void changeEvent(QEvent *event) override;

    YulviAskState *_state;
    QPushButton *_voice = nullptr;
    QStackedWidget *_pages = nullptr;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_list = nullptr;
    QLabel *_example = nullptr;
    QLabel *_thinking = nullptr;
    QLineEdit *_question = nullptr;
    QPushButton *_sendButton = nullptr;
    SfuRoomView *_roomView = nullptr;
    int _shown = 0;
};

#pragma once

#include <QString>
#include <QWidget>

class CodingMessageView;
class CodingScreen;
class QLabel;
class QPushButton;

// The coding screen's messages: the list of the shown chat, the hint over it while the chat is empty
// and the floating button to the new messages.
class CodingScreenMessages : public QWidget {
    Q_OBJECT
public:
    CodingScreenMessages(CodingScreen &screen, QWidget *parent);

    CodingMessageView *view() const { return _messages; }
    void refresh();
    // Keeps the floating button at the lower right corner.
    void placeNewButton();
    // Once, after the first show: back to the offset the service kept.
    void restore();

private:
    void copy(const QString &text, const QString &action);

    CodingScreen &_screen;
    bool _restored = false;
    bool _jumpPending = false;
    CodingMessageView *_messages = nullptr;
    QLabel *_hint = nullptr;
    QPushButton *_newMessages = nullptr;
};

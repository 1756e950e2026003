#pragma once

#include "ui/coding_chats/coding_screen_state.h"

#include <QWidget>

class CodingChatList;
class CodingScreenBanners;
class CodingScreenInputBar;
class CodingScreenMessages;
class CodingScreenRequests;
class QPushButton;

// The project's coding screen: the chat list on the left; on the right the banners and the epic flow
// bar (`banners()`), the messages of the shown service's chat (`messageArea()`), the agent's requests
// (`requests()`) and the input bar (`inputBar()`).
class CodingScreen : public QWidget {
    Q_OBJECT
public:
    explicit CodingScreen(CodingScreenHost host, QWidget *parent = nullptr);
    ~CodingScreen() override;

    CodingScreenState *state() const { return _state; }
    CodingScreenBanners &banners() const { return *_banners; }
    CodingScreenMessages &messageArea() const { return *_messageArea; }
    CodingScreenRequests &requests() const { return *_requests; }
    CodingScreenInputBar &inputBar() const { return *_inputBar; }
    // The chat tiles now shown, in order.
    QList<QWidget *> tileWidgets() const;

    // Brings every part up to the state of the shown service.
    void refresh();

    // The chat's own least width: the chat list folds under its button rather than widen the window.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CodingScreenBanners;
    friend class CodingScreenMessages;
    friend class CodingScreenRequests;

    void buildRight(QWidget *right);
    void placeChatList();
    // The button that opens the open questions, in the notice and in the flow bar.
    QPushButton *questionsButton(QWidget *parent);
    void copy(const QString &text, const QString &action);
    QCoro::Task<void> _startAuto();
    QCoro::Task<void> _answerQuestions();
    QCoro::Task<void> _openQuestions();

    CodingScreenState *_state;

    CodingChatList *_chatList = nullptr;
    QWidget *_listDivider = nullptr;
    // Narrower than this, or than the list and the chat's least width together, the chat list leaves the
    // row and opens over the chat from the banners' chats button.
    static constexpr int narrowWidth = 640;
    bool _narrow = false;
    QWidget *_right = nullptr;

    // The right side, top to bottom.
    CodingScreenBanners *_banners = nullptr;
    CodingScreenMessages *_messageArea = nullptr;
    CodingScreenRequests *_requests = nullptr;
    CodingScreenInputBar *_inputBar = nullptr;
};

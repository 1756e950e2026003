#pragma once

#include "ui/coding_chats/coding_screen_state.h"

#include <QPointer>
#include <QWidget>

class AgentContinuationCard;
class ClaudeLoginCard;
class CodingChatList;
class CodingFlowBar;
class CodingInputField;
class CodingMessageView;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class WorkplaceBanner;
class WorkplaceBannerState;
class TintBox;

// The project's coding screen: the chat list on the left; on the right the banners, the epic flow
// bar, the prompts, the messages of the shown service's chat and the input bar.
class CodingScreen : public QWidget {
    Q_OBJECT
public:
    explicit CodingScreen(CodingScreenHost host, QWidget *parent = nullptr);
    ~CodingScreen() override;

    CodingScreenState *state() const { return _state; }
    CodingMessageView *messages() const { return _messages; }
    CodingInputField *input() const { return _input; }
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
    void buildRight(QWidget *right);
    void buildBanners(QWidget *right, QVBoxLayout *top);
    void buildPauseRow(QWidget *right, QVBoxLayout *top);
    void buildNotices(QWidget *right, QVBoxLayout *top);
    void buildMessageArea(QWidget *right, QVBoxLayout *column);
    void buildPrompts(QWidget *right, QVBoxLayout *column);
    void buildInputBar(QWidget *right, QVBoxLayout *column);
    void refreshBanners();
    void openWorkplace();
    void refreshPrompts();
    void refreshInput();
    void refreshMessages();
    void placeNewButton();
    void placeChatList();
    QPushButton *questionsButton(QWidget *parent);
    void submit();
    QCoro::Task<void> _submit(QString text);
    void copy(const QString &text, const QString &action);
    QCoro::Task<void> _startAuto();
    QCoro::Task<void> _answerQuestions();
    QCoro::Task<void> _openQuestions();
    void restore();

    CodingScreenState *_state;
    bool _restored = false;
    bool _jumpPending = false;

    CodingChatList *_chatList = nullptr;
    QWidget *_listDivider = nullptr;
    // Narrower than this, or than the list and the chat's least width together, the chat list leaves the
    // row and opens over the chat from `_chatsButton`.
    static constexpr int narrowWidth = 640;
    bool _narrow = false;
    QToolButton *_chatsButton = nullptr;
    QWidget *_right = nullptr;

    // The right side, top to bottom.
    TintBox *_noDir = nullptr;
    QPushButton *_pickFolder = nullptr;
    QWidget *_skipCoding = nullptr;
    WorkplaceBannerState *_workplaceState = nullptr;
    WorkplaceBanner *_workplace = nullptr;
    CodingFlowBar *_flow = nullptr;
    QToolButton *_pause = nullptr;
    QLabel *_pausedLine = nullptr;
    QVBoxLayout *_continuationSlot = nullptr;
    QPointer<AgentContinuationCard> _continuation;
    QString _continuationFor;
    TintBox *_questionsNotice = nullptr;
    QLabel *_questionsNoticeText = nullptr;
    QPushButton *_noticeButton = nullptr;
    QWidget *_errorBlock = nullptr;
    QLabel *_errorText = nullptr;
    QVBoxLayout *_loginSlot = nullptr;
    QPointer<ClaudeLoginCard> _login;
    QString _loginShown;
    QPushButton *_claudeInstall = nullptr;
    QPushButton *_agentSetup = nullptr;
    QWidget *_messageArea = nullptr;
    CodingMessageView *_messages = nullptr;
    QLabel *_hint = nullptr;
    QPushButton *_newMessages = nullptr;
    TintBox *_questionBanner = nullptr;
    QLabel *_questionText = nullptr;
    TintBox *_permissionBanner = nullptr;
    QLabel *_permissionText = nullptr;
    QPushButton *_always = nullptr;
    QPushButton *_allowAll = nullptr;
    CodingInputField *_input = nullptr;
    QPushButton *_send = nullptr;
    QLabel *_inputNote = nullptr;
};

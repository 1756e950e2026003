#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AgentContinuationCard;
class ClaudeLoginCard;
class CodingFlowBar;
class CodingScreen;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class TintBox;
class WorkplaceBanner;
class WorkplaceBannerState;

// The top of the coding screen's chat side: the no-folder banner, the skip card, the workplace banner,
// the epic flow bar, the pause row with the chat list's button, the continuation card, the questions
// notice and the agent error block.
class CodingScreenBanners : public QWidget {
    Q_OBJECT
public:
    CodingScreenBanners(CodingScreen &screen, QWidget *parent);

    // Shown on a narrow screen, where the chat list opens under it.
    QToolButton *chatsButton() const { return _chatsButton; }
    void refresh();
    void openWorkplace();

private:
    void buildBanners();
    void buildPauseRow();
    void buildNotices();

    CodingScreen &_screen;
    QVBoxLayout *_top;
    TintBox *_noDir = nullptr;
    QPushButton *_pickFolder = nullptr;
    QWidget *_skipCoding = nullptr;
    WorkplaceBannerState *_workplaceState = nullptr;
    WorkplaceBanner *_workplace = nullptr;
    CodingFlowBar *_flow = nullptr;
    QToolButton *_chatsButton = nullptr;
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
};

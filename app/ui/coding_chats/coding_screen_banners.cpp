// The banners over the coding screen's messages: what the shown service needs of the user before
// and while the agent works.
#include "ui/coding_chats/coding_screen_banners.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_sessions/claude_login_card.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/claude_install.h"
#include "ui/agents/agent_continuation_card.h"
#include "ui/agents/skip_coding_card.h"
#include "ui/coding_chats/coding_flow_bar.h"
#include "ui/coding_chats/coding_screen.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/coding_chats/workplace_banner.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Stacks the notices above the chat in one column; apart from two cards, each is built once here
// and afterwards only shown, hidden or relabelled. The build steps run in the order the rows
// appear from top to bottom. refresh() copies the state of the service, the prompts and the pause
// into the widgets, and clicks go back through the screen, its state or the host's callbacks. The
// continuation card and the login card are deleted and made again when the chat, lane or agent
// they belong to changes. The constructor does not call refresh(), so texts and visibility are
// settled only by the first refresh().
CodingScreenBanners::CodingScreenBanners(CodingScreen &screen, QWidget *parent)
    : QWidget(parent)
    , _screen(screen)
    , _top(new QVBoxLayout(this))
{
    _top->setContentsMargins(12, 8, 12, 4);
    _top->setSpacing(6);
    buildBanners();
    buildPauseRow();
    buildNotices();
}

// The no-folder banner, the skip card, the workplace banner and the flow bar.
void CodingScreenBanners::buildBanners()
{
    // The screen's state has to exist before the banners are built. The host is read once here: a
    // later change of express would neither add nor remove the skip card and the flow bar.
    const CodingScreenHost &host = _screen.state()->host();
    // The no-folder banner.
    _noDir = new TintBox(TintBox::Tone::info, this);
    _noDir->setObjectName(QStringLiteral("coding.banner.no-folder"));
    {
        auto *line = blockRow(_noDir, 12);
        QLabel *text = wrappedLabel(QStringLiteral(
            "Папка проекта ещё не выбрана — агенту негде работать. Выберите её и синхронизируйте: приедет репозиторий, docs/ с утверждёнными документами и навык сборки интерфейса по макету."),
                                    _noDir);
        line->addWidget(text, 1);
        _pickFolder = styledButton(QStringLiteral("Выбрать папку и синхронизировать"), QStringLiteral("filled"),
                                   QStringLiteral("coding.pick-folder"), _noDir);
        _pickFolder->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::of(_screen.palette()).onAccent(), 18));
        // Without the callback nothing is connected and the button is disabled, so the banner
        // still explains what is missing but offers no dead click.
        if (host.onOpenFiles)
            connect(_pickFolder, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.pick-folder"), host.onOpenFiles));
        _pickFolder->setEnabled(bool(host.onOpenFiles));
        line->addWidget(_pickFolder, 0, Qt::AlignVCenter);
    }
    _top->addWidget(_noDir);

    if (!host.express) {
        _skipCoding = new SkipCodingCard(host.project.id, host.onOpenInfra, this);
        _top->addWidget(_skipCoding);
    }

    // The lambda below outlives this method, so it watches the state through a QPointer and
    // returns null once the state is gone. Whoever calls it has to expect a null service.
    const QPointer<CodingScreenState> state(_screen.state());
    _workplaceState = new WorkplaceBannerState(host.project, [state] { return state ? &state->svc() : nullptr; }, this);
    _workplace = new WorkplaceBanner(_workplaceState, [this] { openWorkplace(); }, this);
    _top->addWidget(_workplace);
    // The check runs detached, so building the screen does not wait for it. refresh() only redraws
    // the banner and never starts another check.
    runDetached(_workplaceState->checkOnce(), "workplace check");

    // In express mode _flow stays null, which is why refresh() tests it first. The bar reaches the
    // screen through these callbacks alone, and its workplace action ends in the same
    // openWorkplace() as the banner's own.
    if (!host.express) {
        CodingFlowBar::Actions actions;
        actions.questionsButton = [this](QWidget *parent) -> QWidget * { return _screen.questionsButton(parent); };
        actions.startAuto = [this] { _screen.state()->startAuto(); };
        actions.openWorkplace = [this] { openWorkplace(); };
        actions.toBottom = [this] { _screen.state()->follow().toBottom(); };
        actions.snack = [this](const QString &text) { showSnackBar(&_screen, text); };
        _flow = new CodingFlowBar(*_screen.state(), std::move(actions), this);
        _top->addWidget(_flow);
    }
}

// The chat list's button, the pause toggle, the paused line and the slot of the continuation card.
void CodingScreenBanners::buildPauseRow()
{
    auto *pauseRow = new QHBoxLayout;
    _chatsButton = new QToolButton(this);
    _chatsButton->setObjectName(QStringLiteral("coding.chats"));
    _chatsButton->setText(QStringLiteral("Чаты"));
    _chatsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _chatsButton->setAutoRaise(true);
    // refresh() leaves this button alone and no click is connected here: both belong to the code
    // that takes it through chatsButton().
    _chatsButton->hide();
    pauseRow->addWidget(_chatsButton);
    pauseRow->addStretch(1);
    _pause = new QToolButton(this);
    _pause->setObjectName(QStringLiteral("coding.pause"));
    _pause->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _pause->setAutoRaise(true);
    // The toggle runs detached. While the state reports pauseChanging(), refresh() keeps the
    // button disabled, so a second click cannot start another toggle over the first.
    connect(_pause, &QToolButton::clicked, this, [this] { runDetached(_screen.state()->togglePause(), "development pause"); });
    pauseRow->addWidget(_pause);
    _top->addLayout(pauseRow);
    _pausedLine = new QLabel(QStringLiteral("Разработка на паузе. Новые поручения не отправляются."), this);
    _pausedLine->setObjectName(QStringLiteral("coding.paused"));
    _pausedLine->setAlignment(Qt::AlignRight);
    setStyleRole(_pausedLine, "role", QStringLiteral("muted"));
    _top->addWidget(_pausedLine);

    // An empty layout that holds the card's place under the paused line. The card is made later,
    // in refresh(); added straight to _top it would land at the very end, below the error block.
    _continuationSlot = new QVBoxLayout;
    _continuationSlot->setContentsMargins(0, 0, 0, 0);
    _top->addLayout(_continuationSlot);
}

// The questions notice and the agent's error block.
void CodingScreenBanners::buildNotices()
{
    // The questions notice.
    _questionsNotice = new TintBox(TintBox::Tone::warning, this);
    _questionsNotice->setObjectName(QStringLiteral("coding.questions.notice"));
    {
        auto *line = blockRow(_questionsNotice, 12);
        _questionsNoticeText = wrappedLabel(QString(), _questionsNotice);
        QFont bold = _questionsNoticeText->font();
        bold.setBold(true);
        _questionsNoticeText->setFont(bold);
        line->addWidget(_questionsNoticeText, 1);
        // The screen makes this button, as it does the flow bar's, but this one is kept so that
        // refresh() can set its text and enabled state.
        _noticeButton = _screen.questionsButton(_questionsNotice);
        line->addWidget(_noticeButton);
    }
    _top->addWidget(_questionsNotice);

    // The agent error block.
    _errorBlock = new QWidget(this);
    _errorBlock->setObjectName(QStringLiteral("coding.error"));
    {
        auto *block = new QVBoxLayout(_errorBlock);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(4);
        _errorText = wrappedLabel(QString(), _errorBlock);
        _errorText->setObjectName(QStringLiteral("coding.error.text"));
        // Lets the user select the message and copy it out.
        _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        block->addWidget(_errorText);
        // Holds the place of the login card between the error text and the buttons, since the card
        // comes and goes in refresh().
        _loginSlot = new QVBoxLayout;
        block->addLayout(_loginSlot);
        auto *buttons = new QHBoxLayout;
        _claudeInstall = styledButton(QStringLiteral("Как установить Claude Code"), QStringLiteral("text"), QStringLiteral("coding.claude-install"), _errorBlock);
        connect(_claudeInstall, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.claude-install"), [this] {
            runDetached(showClaudeInstall(&_screen), "claude install guide");
        }));
        _agentSetup = styledButton(QString(), QStringLiteral("text"), QStringLiteral("coding.agent-setup"), _errorBlock);
        connect(_agentSetup, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.agent-setup"), [this] {
            // The agent is asked for at the click, not when the button is built, because the
            // button is made once and serves whichever agent needs setup at that moment.
            runDetached(showAgentSetup(&_screen, _screen.state()->prompts().setupAgent()), "agent setup");
        }));
        buttons->addWidget(_claudeInstall);
        buttons->addWidget(_agentSetup);
        buttons->addStretch(1);
        block->addLayout(buttons);
    }
    _top->addWidget(_errorBlock);
}

// Brings every row in line with the current state. Nothing here listens for changes, so the owner
// has to call it after each one. Repeated calls with the same state rebuild no card. The tokens
// are taken from the palette anew each time, so the icons and inks set here follow a changed theme
// at the next call.
void CodingScreenBanners::refresh()
{
    CodingService &service = _screen.state()->svc();
    const TrelkTokens tokens = TrelkTokens::of(_screen.palette());
    _noDir->setVisible(service.workDir().isEmpty());
    _workplace->refresh();
    if (_flow) {
        _flow->refresh();
    }
    const bool paused = _screen.state()->paused();
    _pause->setText(paused ? QStringLiteral("Снять паузу") : QStringLiteral("Пауза"));
    _pause->setIcon(trelkIcon(paused ? TrelkIcon::PlayCircle : TrelkIcon::PauseCircle, tokens.accent(), 18));
    // Disabled when no pause hook is installed, and also while an earlier toggle is still under
    // way.
    _pause->setEnabled(CodingScreenState::hooks().setPaused.installed() && !_screen.state()->pauseChanging());
    _pausedLine->setVisible(paused);

    // The continuation card of the selected chat, made again when the chat or lane changes.
    const QString key = service.store().current() ? service.lane() + u'/' + service.store().current()->id : QString();
    // Lane "a" with chat "7" gives "a/7"; the same chat in lane "b" gives "b/7" and so a new card.
    // With no chat the key is empty, which equals the initial value, so the first refresh without
    // a chat does nothing here.
    if (key != _continuationFor) {
        _continuationFor = key;
        // Deleting the widget also takes it out of the slot's layout and resets the QPointer to
        // null. With no chat selected the pointer therefore stays null, and the next delete does
        // nothing.
        delete _continuation;
        if (service.store().current()) {
            _continuation = new AgentContinuationCard(_screen.state()->host().project.id, service.store().current()->id, service.lane(), this);
            _continuationSlot->addWidget(_continuation);
        }
    }

    _questionsNotice->setVisible(_screen.state()->prompts().questionsNoticeShown());
    _questionsNoticeText->setText(_screen.state()->prompts().questionsNoticeText());
    _noticeButton->setText(_screen.state()->prompts().questionsButtonText());
    _noticeButton->setEnabled(!service.codingFlow().openQuestions().isEmpty());

    const QString status = service.status();
    // Every non-empty status counts as an error here. The login card and both buttons below are
    // children of this block, so they stay out of sight while the status is empty, whatever the
    // prompts offer.
    _errorBlock->setVisible(!status.isEmpty());
    _errorText->setText(status);
    setLabelInk(_errorText, tokens.dangerText());
    const QString agent = _screen.state()->prompts().loginAgent();
    // Compared with the last agent so that a refresh does not throw away a card the user is
    // working in. If the card is deleted elsewhere, the same agent does not bring it back until
    // loginAgent() changes. An empty agent only removes the card.
    if (agent != _loginShown) {
        _loginShown = agent;
        delete _login;
        if (!agent.isEmpty()) {
            _login = new ClaudeLoginCard(agent, {}, true, _errorBlock);
            _loginSlot->addWidget(_login);
        }
    }
    _claudeInstall->setVisible(_screen.state()->prompts().offersClaudeInstall());
    const QString setup = _screen.state()->prompts().setupAgent();
    _agentSetup->setVisible(!setup.isEmpty());
    // Any value other than "codex" gets the Kimi label, the empty one too, but then the line above
    // has hidden the button.
    _agentSetup->setText(setup == QStringLiteral("codex") ? QStringLiteral("Подключить Codex") : QStringLiteral("Подключить Kimi"));
    _agentSetup->setIcon(trelkIcon(TrelkIcon::Login, tokens.accent(), 16));
    _claudeInstall->setIcon(trelkIcon(TrelkIcon::Download, tokens.accent(), 16));
}

void CodingScreenBanners::openWorkplace()
{
    // The project and the folder are read at the moment of opening, so the folder is the current
    // one and may still be empty.
    openWorkplaceDialog(_workplaceState, _screen.state()->host().project, _screen.state()->svc().workDir());
}

#include "ui/coding_chats/coding_screen.h"

#include "core/detached.h"
#include "core/plural.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_sessions/claude_login_card.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/claude_install.h"
#include "ui/agents/agent_continuation_card.h"
#include "ui/agents/agent_questions_dialog.h"
#include "ui/agents/skip_coding_card.h"
#include "ui/coding_chats/coding_chat_list.h"
#include "ui/coding_chats/coding_flow_bar.h"
#include "ui/coding_chats/coding_input_field.h"
#include "ui/coding_chats/coding_message_view.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/coding_chats/workplace_banner.h"
#include "ui/common/flow_layout.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/snack_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

void setInk(QLabel *label, const QColor &colour)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

} // namespace

CodingScreen::CodingScreen(CodingScreenHost host, QWidget *parent)
    : QWidget(parent)
    , _state(new CodingScreenState(std::move(host), this))
{
    setObjectName(QStringLiteral("coding.screen"));
    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    _chatList = new CodingChatList(_state, this);
    _chatList->setAutoFillBackground(true);
    _chatList->setOnChosen([this] {
        if (_narrow)
            _chatList->hide();
    });
    main->addWidget(_chatList);
    _listDivider = new Divider(Qt::Vertical, this);
    main->addWidget(_listDivider);
    auto *right = _right = new QWidget(this);
    buildRight(right);
    main->addWidget(right, 1);

    connect(_state, &Notifier::changed, this, &CodingScreen::refresh);
    connect(&_state->follow(), &CodingScreenFollow::followEnd, this, [this] { _jumpPending = true; });
    connect(&_state->follow(), &CodingScreenFollow::scrollToEnd, this, [this] {
        _messages->setFollow(true);
        _messages->animateToEnd();
    });
    connect(&_state->input(), &CodingScreenInput::inputTaken, this, [this](const QString &text) {
        if (_input->toPlainText().trimmed() == text)
            _input->clear();
    });
    connect(_state, &CodingScreenState::autoStartRequested, this, [this] { runDetached(_startAuto(), "continuous development start"); });
    refresh();
}

CodingScreen::~CodingScreen() = default;

QList<QWidget *> CodingScreen::tileWidgets() const { return _chatList->tileWidgets(); }

void CodingScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!_state->started()) {
        _state->start();
        refresh();
        QTimer::singleShot(0, this, &CodingScreen::restore);
    }
}

QSize CodingScreen::minimumSizeHint() const
{
    return _right->minimumSizeHint();
}

bool CodingScreen::event(QEvent *event)
{
    // What the chat needs changes with its content (a review's verdict, a request): the list may have to
    // fold, or may come back.
    if (event->type() == QEvent::LayoutRequest)
        placeChatList();
    return QWidget::event(event);
}

void CodingScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChatList();
    placeNewButton();
}

bool CodingScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The open list hangs under its button, wherever the layout moves it.
    if (watched == _chatsButton && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeChatList();
    return QWidget::eventFilter(watched, event);
}

void CodingScreen::placeChatList()
{
    const bool narrow = width() < std::max(narrowWidth, CodingChatList::listWidth + 1 + _right->minimumSizeHint().width());
    if (narrow != _narrow) {
        _narrow = narrow;
        auto *main = static_cast<QHBoxLayout *>(layout());
        if (narrow) {
            main->removeWidget(_chatList);
            _chatList->hide();
        } else {
            main->insertWidget(0, _chatList);
            _chatList->show();
        }
        _listDivider->setVisible(!narrow);
        _chatsButton->setVisible(narrow);
    }
    if (_narrow) {
        // Under its button, which stays in reach to close it again.
        const int top = _chatsButton->mapTo(this, QPoint(0, _chatsButton->height())).y() + 4;
        _chatList->setGeometry(0, top, CodingChatList::listWidth, std::max(0, height() - top));
        _chatList->raise();
    }
}

void CodingScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Tints and icons are drawn for one theme: the other one makes them again.
    if (event->type() == QEvent::PaletteChange && _state) {
        _chatList->forgetShown();
        _messages->painter()->reset(_messages->messages()->rowCount());
        refresh();
        _messages->viewport()->update();
    }
}

void CodingScreen::restore()
{
    if (_restored)
        return;
    _restored = true;
    const double saved = _state->svc().marks().scrollOffset();
    _messages->jumpToEnd();
    if (saved > 0 && saved < _messages->largest()) {
        _messages->setFollow(false);
        _messages->jumpTo(saved);
    }
    const ChatPtr current = _state->svc().store().current();
    _state->follow().setSeenCount(current ? int(current->messages.size()) : 0);
    _state->follow().scrolled(_messages->offset(), _messages->largest());
}

QPushButton *CodingScreen::questionsButton(QWidget *parent)
{
    QPushButton *button = styledButton(_state->prompts().questionsButtonText(), QStringLiteral("filled"), QStringLiteral("coding.questions"), parent);
    button->setIcon(trelkIcon(TrelkIcon::Help, TrelkTokens::of(palette()).onAccent(), 16));
    connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.questions"), [this] {
        runDetached(_openQuestions(), "agent questions");
    }));
    button->setEnabled(!_state->svc().codingFlow().openQuestions().isEmpty());
    return button;
}

void CodingScreen::submit()
{
    const QString text = _input->toPlainText();
    if (text.trimmed().isEmpty())
        return;
    runDetached(_submit(text), "coding message");
}

QCoro::Task<void> CodingScreen::_submit(QString text)
{
    auto sending = _state->input().send(std::move(text));
    const bool taken = co_await std::move(sending);
    Q_UNUSED(taken); // the state tells the field through inputTaken
}

void CodingScreen::copy(const QString &text, const QString &action)
{
    Telemetry::tap(action);
    QApplication::clipboard()->setText(text);
    showSnackBar(this, QStringLiteral("Скопировано"), 4000);
}

void CodingScreen::refresh()
{
    _chatList->refresh();
    refreshBanners();
    refreshPrompts();
    refreshMessages();
    refreshInput();
}

void CodingScreen::refreshBanners()
{
    CodingService &service = _state->svc();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _noDir->setVisible(service.workDir().isEmpty());
    _workplace->refresh();
    if (_flow) {
        _flow->refresh();
    }
    const bool paused = _state->paused();
    _pause->setText(paused ? QStringLiteral("Снять паузу") : QStringLiteral("Пауза"));
    _pause->setIcon(trelkIcon(paused ? TrelkIcon::PlayCircle : TrelkIcon::PauseCircle, tokens.accent(), 18));
    _pause->setEnabled(CodingScreenState::hooks().setPaused.installed() && !_state->pauseChanging());
    _pausedLine->setVisible(paused);

    // The continuation card of the selected chat, made again when the chat or lane changes.
    const QString key = service.store().current() ? service.lane() + u'/' + service.store().current()->id : QString();
    if (key != _continuationFor) {
        _continuationFor = key;
        delete _continuation;
        if (service.store().current()) {
            _continuation = new AgentContinuationCard(_state->host().project.id, service.store().current()->id, service.lane(), this);
            _continuationSlot->addWidget(_continuation);
        }
    }

    _questionsNotice->setVisible(_state->prompts().questionsNoticeShown());
    _questionsNoticeText->setText(_state->prompts().questionsNoticeText());
    _noticeButton->setText(_state->prompts().questionsButtonText());
    _noticeButton->setEnabled(!service.codingFlow().openQuestions().isEmpty());

    const QString status = service.status();
    _errorBlock->setVisible(!status.isEmpty());
    _errorText->setText(status);
    setInk(_errorText, tokens.dangerText());
    const QString agent = _state->prompts().loginAgent();
    if (agent != _loginShown) {
        _loginShown = agent;
        delete _login;
        if (!agent.isEmpty()) {
            _login = new ClaudeLoginCard(agent, {}, true, _errorBlock);
            _loginSlot->addWidget(_login);
        }
    }
    _claudeInstall->setVisible(_state->prompts().offersClaudeInstall());
    const QString setup = _state->prompts().setupAgent();
    _agentSetup->setVisible(!setup.isEmpty());
    _agentSetup->setText(setup == QStringLiteral("codex") ? QStringLiteral("Подключить Codex") : QStringLiteral("Подключить Kimi"));
    _agentSetup->setIcon(trelkIcon(TrelkIcon::Login, tokens.accent(), 16));
    _claudeInstall->setIcon(trelkIcon(TrelkIcon::Download, tokens.accent(), 16));
}

void CodingScreen::refreshPrompts()
{
    const CodingService &service = _state->svc();
    _questionBanner->setVisible(service.permissions().pendingQuestions().has_value());
    _questionText->setText(_state->prompts().questionText());
    _permissionBanner->setVisible(service.permissions().permission().has_value());
    _permissionText->setText(_state->prompts().permissionText());
    _always->setVisible(service.permissions().permission() && !service.permissions().permission()->suggestions.isEmpty());
}

void CodingScreen::refreshMessages()
{
    CodingService &service = _state->svc();
    const ChatPtr current = service.store().current();
    const bool empty = !current || current->messages.isEmpty();
    _messages->setVisible(!empty);
    _hint->setVisible(empty);
    CodingMessageModel::Source source;
    source.chat = current;
    source.working = _state->workingRow();
    source.workingLabel = service.chatSession().agentActivityLabel();
    source.workDir = service.workDir();
    source.questionsButton = _state->prompts().questionsButtonText();
    source.questionsEnabled = !service.codingFlow().openQuestions().isEmpty();
    _messages->setFollow(_state->follow().atBottom());
    _messages->refresh(source);
    if (_jumpPending) {
        _jumpPending = false;
        QTimer::singleShot(0, _messages, [this] {
            if (_state->follow().atBottom())
                _messages->jumpToEnd();
        });
    }
    const bool floating = !_state->follow().atBottom() && _state->follow().unseen() > 0;
    _newMessages->setText(
        plural::counted(_state->follow().unseen(), QStringLiteral("новое"), QStringLiteral("новых"), QStringLiteral("новых")));
    _newMessages->setVisible(floating);
    placeNewButton();
}

void CodingScreen::placeNewButton()
{
    if (!_newMessages || !_messageArea)
        return;
    _newMessages->adjustSize();
    const QSize size = _newMessages->sizeHint();
    _newMessages->setGeometry(_messageArea->width() - size.width() - 20, _messageArea->height() - size.height() - 12, size.width(),
                              size.height());
    _newMessages->raise();
}

void CodingScreen::refreshInput()
{
    const CodingService &service = _state->svc();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool allowAll = CodingPermissions::allowAll();
    _allowAll->setChecked(allowAll);
    _allowAll->setIcon(trelkIcon(allowAll ? TrelkIcon::LockOpen : TrelkIcon::Lock, allowAll ? tokens.legible(TrelkTokens::warning()) : tokens.muted(), 16));
    _allowAll->setToolTip(allowAll ? QStringLiteral("Агенту разрешено всё: команды, правки файлов, сеть — без вопросов. Нажмите, чтобы снова спрашивать.")
                                   : QStringLiteral("Разрешать агенту все действия без вопросов. Включайте, когда доверяете заданию целиком."));
    if (_state->input().turnInShownChat()) {
        setStyleRole(_send, "variant", QStringLiteral("tonal"));
        _send->setIcon(trelkIcon(TrelkIcon::Stop, tokens.accent(), 20));
        _send->setToolTip(_state->input().interruptTooltip());
        _send->setEnabled(true);
        _send->setObjectName(QStringLiteral("coding.interrupt"));
    } else {
        setStyleRole(_send, "variant", QStringLiteral("filled"));
        _send->setIcon(trelkIcon(TrelkIcon::Send, tokens.onAccent(), 20));
        _send->setToolTip(_state->input().sendTooltip());
        _send->setEnabled(!service.chatSession().busy());
        _send->setObjectName(QStringLiteral("coding.send"));
    }
    _inputNote->setText(_state->input().inputNote());
    _inputNote->setVisible(!_state->input().inputNote().isEmpty());
    setInk(_inputNote, tokens.dangerText());
}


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

const QString startHint = QStringLiteral(
    "Начните кнопкой сверху: «Начать разработку» — агент изучит AGENTS.md и документы и пойдёт по эпикам сам. Или спросите агента о проекте и поставьте свою задачу: он работает в папке проекта и видит все синхронизированные файлы.");

void setInk(QLabel *label, const QColor &colour)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

QHBoxLayout *row(QWidget *parent, int margin = 0)
{
    auto *line = new QHBoxLayout(parent);
    line->setContentsMargins(margin, margin / 2, margin, margin / 2);
    line->setSpacing(8);
    return line;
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
    connect(_state, &CodingScreenState::followEnd, this, [this] { _jumpPending = true; });
    connect(_state, &CodingScreenState::scrollToEnd, this, [this] {
        _messages->setFollow(true);
        _messages->animateToEnd();
    });
    connect(_state, &CodingScreenState::inputTaken, this, [this](const QString &text) {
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
    const double saved = _state->svc().scrollOffset();
    _messages->jumpToEnd();
    if (saved > 0 && saved < _messages->largest()) {
        _messages->setFollow(false);
        _messages->jumpTo(saved);
    }
    const ChatPtr current = _state->svc().current();
    _state->setSeenCount(current ? int(current->messages.size()) : 0);
    _state->scrolled(_messages->offset(), _messages->largest());
}

// ---- right side

void CodingScreen::buildRight(QWidget *right)
{
    const CodingScreenHost &host = _state->host();
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new QVBoxLayout;
    top->setContentsMargins(12, 8, 12, 4);
    top->setSpacing(6);
    column->addLayout(top);

    // The no-folder banner.
    _noDir = new TintBox(TintBox::Tone::info, right);
    _noDir->setObjectName(QStringLiteral("coding.banner.no-folder"));
    {
        auto *line = row(_noDir, 12);
        QLabel *text = wrappedLabel(QStringLiteral(
            "Папка проекта ещё не выбрана — агенту негде работать. Выберите её и синхронизируйте: приедет репозиторий, docs/ с утверждёнными документами и навык сборки интерфейса по макету."),
                                    _noDir);
        line->addWidget(text, 1);
        _pickFolder = styledButton(QStringLiteral("Выбрать папку и синхронизировать"), QStringLiteral("filled"),
                                   QStringLiteral("coding.pick-folder"), _noDir);
        _pickFolder->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::of(palette()).onAccent(), 18));
        if (host.onOpenFiles)
            connect(_pickFolder, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.pick-folder"), host.onOpenFiles));
        _pickFolder->setEnabled(bool(host.onOpenFiles));
        line->addWidget(_pickFolder, 0, Qt::AlignVCenter);
    }
    top->addWidget(_noDir);

    if (!host.express) {
        _skipCoding = new SkipCodingCard(host.project.id, host.onOpenInfra, right);
        top->addWidget(_skipCoding);
    }

    const QPointer<CodingScreenState> state(_state);
    _workplaceState = new WorkplaceBannerState(host.project, [state] { return state ? &state->svc() : nullptr; }, this);
    _workplace = new WorkplaceBanner(_workplaceState, [this] { openWorkplace(); }, right);
    top->addWidget(_workplace);
    runDetached(_workplaceState->checkOnce(), "workplace check");

    if (!host.express) {
        CodingFlowBar::Actions actions;
        actions.questionsButton = [this](QWidget *parent) -> QWidget * { return questionsButton(parent); };
        actions.startAuto = [this] { _state->startAuto(); };
        actions.openWorkplace = [this] { openWorkplace(); };
        actions.toBottom = [this] { _state->toBottom(); };
        actions.snack = [this](const QString &text) { showSnackBar(this, text); };
        _flow = new CodingFlowBar(*_state, std::move(actions), right);
        top->addWidget(_flow);
    }

    // The pause toggle and the paused line.
    auto *pauseRow = new QHBoxLayout;
    _chatsButton = new QToolButton(right);
    _chatsButton->setObjectName(QStringLiteral("coding.chats"));
    _chatsButton->setText(QStringLiteral("Чаты"));
    _chatsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _chatsButton->setAutoRaise(true);
    _chatsButton->hide();
    _chatsButton->installEventFilter(this);
    connect(_chatsButton, &QToolButton::clicked, this, [this] {
        _chatList->setVisible(!_chatList->isVisible());
        placeChatList();
    });
    pauseRow->addWidget(_chatsButton);
    pauseRow->addStretch(1);
    _pause = new QToolButton(right);
    _pause->setObjectName(QStringLiteral("coding.pause"));
    _pause->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _pause->setAutoRaise(true);
    connect(_pause, &QToolButton::clicked, this, [this] { runDetached(_state->togglePause(), "development pause"); });
    pauseRow->addWidget(_pause);
    top->addLayout(pauseRow);
    _pausedLine = new QLabel(QStringLiteral("Разработка на паузе. Новые поручения не отправляются."), right);
    _pausedLine->setObjectName(QStringLiteral("coding.paused"));
    _pausedLine->setAlignment(Qt::AlignRight);
    setStyleRole(_pausedLine, "role", QStringLiteral("muted"));
    top->addWidget(_pausedLine);

    _continuationSlot = new QVBoxLayout;
    _continuationSlot->setContentsMargins(0, 0, 0, 0);
    top->addLayout(_continuationSlot);

    // The questions notice.
    _questionsNotice = new TintBox(TintBox::Tone::warning, right);
    _questionsNotice->setObjectName(QStringLiteral("coding.questions.notice"));
    {
        auto *line = row(_questionsNotice, 12);
        _questionsNoticeText = wrappedLabel(QString(), _questionsNotice);
        QFont bold = _questionsNoticeText->font();
        bold.setBold(true);
        _questionsNoticeText->setFont(bold);
        line->addWidget(_questionsNoticeText, 1);
        _noticeButton = questionsButton(_questionsNotice);
        line->addWidget(_noticeButton);
    }
    top->addWidget(_questionsNotice);

    // The agent error block.
    _errorBlock = new QWidget(right);
    _errorBlock->setObjectName(QStringLiteral("coding.error"));
    {
        auto *block = new QVBoxLayout(_errorBlock);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(4);
        _errorText = wrappedLabel(QString(), _errorBlock);
        _errorText->setObjectName(QStringLiteral("coding.error.text"));
        _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        block->addWidget(_errorText);
        _loginSlot = new QVBoxLayout;
        block->addLayout(_loginSlot);
        auto *buttons = new QHBoxLayout;
        _claudeInstall = styledButton(QStringLiteral("Как установить Claude Code"), QStringLiteral("text"), QStringLiteral("coding.claude-install"), _errorBlock);
        connect(_claudeInstall, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.claude-install"), [this] {
            runDetached(showClaudeInstall(this), "claude install guide");
        }));
        _agentSetup = styledButton(QString(), QStringLiteral("text"), QStringLiteral("coding.agent-setup"), _errorBlock);
        connect(_agentSetup, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.agent-setup"), [this] {
            runDetached(showAgentSetup(this, _state->setupAgent()), "agent setup");
        }));
        buttons->addWidget(_claudeInstall);
        buttons->addWidget(_agentSetup);
        buttons->addStretch(1);
        block->addLayout(buttons);
    }
    top->addWidget(_errorBlock);

    // The messages, with the hint over them while the chat is empty and the floating button.
    _messageArea = new QWidget(right);
    auto *area = new QVBoxLayout(_messageArea);
    area->setContentsMargins(0, 0, 0, 0);
    _messages = new CodingMessageView(_messageArea);
    area->addWidget(_messages, 1);
    _hint = new QLabel(startHint, _messageArea);
    _hint->setObjectName(QStringLiteral("coding.hint"));
    _hint->setWordWrap(true);
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setMaximumWidth(460);
    setStyleRole(_hint, "role", QStringLiteral("muted"));
    area->addWidget(_hint, 1, Qt::AlignCenter);
    _newMessages = styledButton(QString(), QStringLiteral("filled"), QStringLiteral("coding.to-bottom"), _messageArea);
    _newMessages->setIcon(trelkIcon(TrelkIcon::ArrowDown, TrelkTokens::of(palette()).onAccent(), 16));
    connect(_newMessages, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.to-bottom"), [this] { _state->toBottom(); }));
    column->addWidget(_messageArea, 1);
    connect(_messages, &CodingMessageView::scrolled, this, [this](double offset, double largest) {
        _state->scrolled(offset, largest);
        _messages->setFollow(_state->atBottom());
    });
    connect(_messages, &CodingMessageView::copyRequested, this, &CodingScreen::copy);
    connect(_messages, &CodingMessageView::questionsRequested, this, Telemetry::on(QStringLiteral("coding.questions"), [this] {
        runDetached(_openQuestions(), "agent questions");
    }));

    auto *prompts = new QVBoxLayout;
    prompts->setContentsMargins(12, 4, 12, 4);
    prompts->setSpacing(6);
    column->addLayout(prompts);

    // The question banner.
    _questionBanner = new TintBox(TintBox::Tone::info, right);
    _questionBanner->setObjectName(QStringLiteral("coding.questions.banner"));
    {
        auto *line = row(_questionBanner, 12);
        _questionText = wrappedLabel(QString(), _questionBanner);
        _questionText->setMaximumHeight(2 * _questionText->fontMetrics().lineSpacing() + 2);
        line->addWidget(_questionText, 1);
        QPushButton *decline = styledButton(QStringLiteral("Пусть спросит текстом"), QString(), QStringLiteral("coding.questions.decline"), _questionBanner);
        connect(decline, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.questions.decline"), [this] { _state->svc().declineQuestions(); }));
        QPushButton *answer = styledButton(QStringLiteral("Ответить"), QStringLiteral("filled"), QStringLiteral("coding.questions.answer"), _questionBanner);
        if (CodingScreenState::hooks().questionsDialog.installed())
            connect(answer, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.questions.answer"), [this] {
                runDetached(_answerQuestions(), "agent questions dialog");
            }));
        answer->setEnabled(CodingScreenState::hooks().questionsDialog.installed());
        line->addWidget(decline);
        line->addWidget(answer);
    }
    prompts->addWidget(_questionBanner);

    // The permission banner.
    _permissionBanner = new TintBox(TintBox::Tone::warning, right);
    _permissionBanner->setObjectName(QStringLiteral("coding.permission"));
    {
        // The request over the whole width, its answers under it: beside the answers a narrow screen
        // left the request no room.
        auto *asked = new QVBoxLayout(_permissionBanner);
        asked->setContentsMargins(12, 6, 12, 6);
        asked->setSpacing(6);
        _permissionText = wrappedLabel(QString(), _permissionBanner);
        _permissionText->setMaximumHeight(2 * _permissionText->fontMetrics().lineSpacing() + 2);
        asked->addWidget(_permissionText);
        QPushButton *deny = styledButton(QStringLiteral("Запретить"), QString(), QStringLiteral("coding.permission.deny"), _permissionBanner);
        connect(deny, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.permission.deny"), [this] { _state->svc().answerPermission(false); }));
        _always = styledButton(QStringLiteral("Всегда"), QString(), QStringLiteral("coding.permission.always"), _permissionBanner);
        connect(_always, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("coding.permission.always"), [this] { _state->svc().answerPermission(true, true); }));
        QPushButton *allow = styledButton(QStringLiteral("Разрешить"), QStringLiteral("filled"), QStringLiteral("coding.permission.allow"), _permissionBanner);
        connect(allow, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.permission.allow"), [this] { _state->svc().answerPermission(true); }));
        asked->addWidget(flowRow({deny, _always, allow}, _permissionBanner));
    }
    prompts->addWidget(_permissionBanner);

    // The input bar.
    column->addWidget(new Divider(Qt::Horizontal, right));
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 4);
    bar->setSpacing(8);
    _allowAll = styledButton(QStringLiteral("Разрешать всё"), QString(), QStringLiteral("coding.allow-all"), right);
    setStyleRole(_allowAll, "chip", QStringLiteral("true"));
    _allowAll->setCheckable(true);
    connect(_allowAll, &QPushButton::clicked, this,
            [this, toggled = Telemetry::onValue<bool>(QStringLiteral("coding.allow-all"), std::function<void(bool)>([this](bool on) {
                 runDetached(_state->setAllowAll(on), "allow all");
             }))](bool on) { toggled(on); });
    bar->addWidget(_allowAll, 0, Qt::AlignBottom);
    _input = new CodingInputField(right);
    connect(_input, &CodingInputField::submitted, this, Telemetry::on(QStringLiteral("coding.send"), [this] { submit(); }));
    bar->addWidget(_input, 1, Qt::AlignBottom);
    _send = new QPushButton(right);
    _send->setObjectName(QStringLiteral("coding.send"));
    _send->setFixedSize(40, 36);
    connect(_send, &QPushButton::clicked, this, [this] {
        if (_state->turnInShownChat()) {
            Telemetry::tap(QStringLiteral("coding.interrupt"));
            runDetached(_state->interrupt(), "interrupt");
        } else {
            Telemetry::tap(QStringLiteral("coding.send"));
            submit();
        }
    });
    bar->addWidget(_send, 0, Qt::AlignBottom);
    column->addLayout(bar);
    _inputNote = new QLabel(right);
    _inputNote->setObjectName(QStringLiteral("coding.input.note"));
    _inputNote->setWordWrap(true);
    _inputNote->setContentsMargins(12, 0, 12, 6);
    column->addWidget(_inputNote);
}

QPushButton *CodingScreen::questionsButton(QWidget *parent)
{
    QPushButton *button = styledButton(_state->questionsButtonText(), QStringLiteral("filled"), QStringLiteral("coding.questions"), parent);
    button->setIcon(trelkIcon(TrelkIcon::Help, TrelkTokens::of(palette()).onAccent(), 16));
    connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.questions"), [this] {
        runDetached(_openQuestions(), "agent questions");
    }));
    button->setEnabled(!_state->svc().openQuestions().isEmpty());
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
    auto sending = _state->send(std::move(text));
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
    const QString key = service.current() ? service.lane() + u'/' + service.current()->id : QString();
    if (key != _continuationFor) {
        _continuationFor = key;
        delete _continuation;
        if (service.current()) {
            _continuation = new AgentContinuationCard(_state->host().project.id, service.current()->id, service.lane(), this);
            _continuationSlot->addWidget(_continuation);
        }
    }

    _questionsNotice->setVisible(_state->questionsNoticeShown());
    _questionsNoticeText->setText(_state->questionsNoticeText());
    _noticeButton->setText(_state->questionsButtonText());
    _noticeButton->setEnabled(!service.openQuestions().isEmpty());

    const QString status = service.status();
    _errorBlock->setVisible(!status.isEmpty());
    _errorText->setText(status);
    setInk(_errorText, tokens.dangerText());
    const QString agent = _state->loginAgent();
    if (agent != _loginShown) {
        _loginShown = agent;
        delete _login;
        if (!agent.isEmpty()) {
            _login = new ClaudeLoginCard(agent, {}, true, _errorBlock);
            _loginSlot->addWidget(_login);
        }
    }
    _claudeInstall->setVisible(_state->offersClaudeInstall());
    const QString setup = _state->setupAgent();
    _agentSetup->setVisible(!setup.isEmpty());
    _agentSetup->setText(setup == QStringLiteral("codex") ? QStringLiteral("Подключить Codex") : QStringLiteral("Подключить Kimi"));
    _agentSetup->setIcon(trelkIcon(TrelkIcon::Login, tokens.accent(), 16));
    _claudeInstall->setIcon(trelkIcon(TrelkIcon::Download, tokens.accent(), 16));
}

void CodingScreen::refreshPrompts()
{
    const CodingService &service = _state->svc();
    _questionBanner->setVisible(service.pendingQuestions().has_value());
    _questionText->setText(_state->questionText());
    _permissionBanner->setVisible(service.permission().has_value());
    _permissionText->setText(_state->permissionText());
    _always->setVisible(service.permission() && !service.permission()->suggestions.isEmpty());
}

void CodingScreen::refreshMessages()
{
    CodingService &service = _state->svc();
    const ChatPtr current = service.current();
    const bool empty = !current || current->messages.isEmpty();
    _messages->setVisible(!empty);
    _hint->setVisible(empty);
    CodingMessageModel::Source source;
    source.chat = current;
    source.working = _state->workingRow();
    source.workingLabel = service.agentActivityLabel();
    source.workDir = service.workDir();
    source.questionsButton = _state->questionsButtonText();
    source.questionsEnabled = !service.openQuestions().isEmpty();
    _messages->setFollow(_state->atBottom());
    _messages->refresh(source);
    if (_jumpPending) {
        _jumpPending = false;
        QTimer::singleShot(0, _messages, [this] {
            if (_state->atBottom())
                _messages->jumpToEnd();
        });
    }
    const bool floating = !_state->atBottom() && _state->unseen() > 0;
    _newMessages->setText(
        plural::counted(_state->unseen(), QStringLiteral("новое"), QStringLiteral("новых"), QStringLiteral("новых")));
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
    const bool allowAll = CodingService::allowAll();
    _allowAll->setChecked(allowAll);
    _allowAll->setIcon(trelkIcon(allowAll ? TrelkIcon::LockOpen : TrelkIcon::Lock, allowAll ? tokens.legible(TrelkTokens::warning()) : tokens.muted(), 16));
    _allowAll->setToolTip(allowAll ? QStringLiteral("Агенту разрешено всё: команды, правки файлов, сеть — без вопросов. Нажмите, чтобы снова спрашивать.")
                                   : QStringLiteral("Разрешать агенту все действия без вопросов. Включайте, когда доверяете заданию целиком."));
    if (_state->turnInShownChat()) {
        setStyleRole(_send, "variant", QStringLiteral("tonal"));
        _send->setIcon(trelkIcon(TrelkIcon::Stop, tokens.accent(), 20));
        _send->setToolTip(_state->interruptTooltip());
        _send->setEnabled(true);
        _send->setObjectName(QStringLiteral("coding.interrupt"));
    } else {
        setStyleRole(_send, "variant", QStringLiteral("filled"));
        _send->setIcon(trelkIcon(TrelkIcon::Send, tokens.onAccent(), 20));
        _send->setToolTip(_state->sendTooltip());
        _send->setEnabled(!service.busy());
        _send->setObjectName(QStringLiteral("coding.send"));
    }
    _inputNote->setText(_state->inputNote());
    _inputNote->setVisible(!_state->inputNote().isEmpty());
    setInk(_inputNote, tokens.dangerText());
}


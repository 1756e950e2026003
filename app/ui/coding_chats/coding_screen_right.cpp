/*
 * Builds the right column of the coding screen from top to bottom and wires its controls to the
 * screen state. buildRight fixes the order: a padded block with banners, pause row and notices,
 * then the stretching message area, the prompts and the input bar. The builders store in members
 * the widgets whose text or look depends on the state, and leave several labels empty for a later
 * update. Clicks are forwarded to _state or to the host's callbacks, and coroutines started from a
 * click go to runDetached, because a slot has nobody to await them.
 */
#include "ui/coding_chats/coding_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/agent_setup/claude_install.h"
#include "ui/agents/skip_coding_card.h"
#include "ui/coding_chats/coding_chat_list.h"
#include "ui/coding_chats/coding_flow_bar.h"
#include "ui/coding_chats/coding_input_field.h"
#include "ui/coding_chats/coding_message_view.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/coding_chats/workplace_banner.h"
#include "ui/common/flow_layout.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"
#include "ui/common/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The chat's side of the coding screen: the banners over the messages, the messages, the agent's
// questions and permission requests, and the input bar.

namespace {

// Put over the chat by buildMessageArea. QStringLiteral lays the string data out at compile time,
// so this global needs no heap allocation at start-up.
const QString startHint = QStringLiteral(
    "Начните кнопкой сверху: «Начать разработку» — агент изучит AGENTS.md и документы и пойдёт по эпикам сам. Или спросите агента о проекте и поставьте свою задачу: он работает в папке проекта и видит все синхронизированные файлы.");

// Installs the new layout on the parent, which then owns it, so the parent must not have a layout
// yet. The vertical margins are half the horizontal ones: a margin of 12 gives 12 at the sides and
// 6 above and below, and the default 0 gives none.
QHBoxLayout *row(QWidget *parent, int margin = 0)
{
    auto *line = new QHBoxLayout(parent);
    line->setContentsMargins(margin, margin / 2, margin, margin / 2);
    line->setSpacing(8);
    return line;
}

} // namespace

// Each builder appends to the layout it receives, so the order of calls is the order on screen.
// The first three share the inner layout with its own margins, while the outer one has none, which
// lets the messages and the divider run to the edges.
void CodingScreen::buildRight(QWidget *right)
{
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new QVBoxLayout;
    top->setContentsMargins(12, 8, 12, 4);
    top->setSpacing(6);
    column->addLayout(top);
    buildBanners(right, top);
    buildPauseRow(right, top);
    buildNotices(right, top);
    buildMessageArea(right, column);
    buildPrompts(right, column);
    buildInputBar(right, column);
}

// The no-folder banner, the skip card, the workplace banner and the flow bar.
void CodingScreen::buildBanners(QWidget *right, QVBoxLayout *top)
{
    const CodingScreenHost &host = _state->host();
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
        // The host may leave this callback empty, and calling an empty std::function throws. The
        // click is therefore connected only when there is something to call, and the button is
        // disabled otherwise.
        if (host.onOpenFiles)
            connect(_pickFolder, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.pick-folder"), host.onOpenFiles));
        _pickFolder->setEnabled(bool(host.onOpenFiles));
        line->addWidget(_pickFolder, 0, Qt::AlignVCenter);
    }
    top->addWidget(_noDir);

    // For an express project neither this card nor the flow bar further down is created, so code
    // that uses _skipCoding or _flow has to cope with their absence.
    if (!host.express) {
        _skipCoding = new SkipCodingCard(host.project.id, host.onOpenInfra, right);
        top->addWidget(_skipCoding);
    }

    // The lambda below is kept beyond this call, so it holds a QPointer: once the state is
    // destroyed it returns nullptr instead of a dangling address. It also asks svc() anew each
    // time, so the banner gets the lane shown at that moment and not the one shown while building.
    const QPointer<CodingScreenState> state(_state);
    _workplaceState = new WorkplaceBannerState(host.project, [state] { return state ? &state->svc() : nullptr; }, this);
    _workplace = new WorkplaceBanner(_workplaceState, [this] { openWorkplace(); }, right);
    top->addWidget(_workplace);
    // Nothing waits for this check, so the column is finished without its result.
    runDetached(_workplaceState->checkOnce(), "workplace check");

    if (!host.express) {
        // The bar acts on the screen through these callbacks. They capture this, so they must not
        // be called after the screen is gone.
        CodingFlowBar::Actions actions;
        actions.questionsButton = [this](QWidget *parent) -> QWidget * { return questionsButton(parent); };
        actions.startAuto = [this] { _state->startAuto(); };
        actions.openWorkplace = [this] { openWorkplace(); };
        actions.toBottom = [this] { _state->follow().toBottom(); };
        actions.snack = [this](const QString &text) { showSnackBar(this, text); };
        _flow = new CodingFlowBar(*_state, std::move(actions), right);
        top->addWidget(_flow);
    }
}

// The chat list's button, the pause toggle, the paused line and the slot of the continuation card.
void CodingScreen::buildPauseRow(QWidget *right, QVBoxLayout *top)
{
    auto *pauseRow = new QHBoxLayout;
    _chatsButton = new QToolButton(right);
    _chatsButton->setObjectName(QStringLiteral("coding.chats"));
    _chatsButton->setText(QStringLiteral("Чаты"));
    _chatsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _chatsButton->setAutoRaise(true);
    // Hidden from the start. The event filter lets the screen see the button's events before the
    // button does.
    _chatsButton->hide();
    _chatsButton->installEventFilter(this);
    // The list is placed after its visibility has changed. _chatList is read only on the click, so
    // it need not exist while this row is built, but it must exist by the first click.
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
    // A click during a running change does nothing, because togglePause returns at once until the
    // earlier one has finished.
    connect(_pause, &QToolButton::clicked, this, [this] { runDetached(_state->togglePause(), "development pause"); });
    pauseRow->addWidget(_pause);
    top->addLayout(pauseRow);
    _pausedLine = new QLabel(QStringLiteral("Разработка на паузе. Новые поручения не отправляются."), right);
    _pausedLine->setObjectName(QStringLiteral("coding.paused"));
    _pausedLine->setAlignment(Qt::AlignRight);
    setStyleRole(_pausedLine, "role", QStringLiteral("muted"));
    top->addWidget(_pausedLine);

    // An empty layout that only keeps the place: whatever is added to it later appears between the
    // paused line and the notices.
    _continuationSlot = new QVBoxLayout;
    _continuationSlot->setContentsMargins(0, 0, 0, 0);
    top->addLayout(_continuationSlot);
}

// The questions notice and the agent's error block.
void CodingScreen::buildNotices(QWidget *right, QVBoxLayout *top)
{
    // The questions notice.
    _questionsNotice = new TintBox(TintBox::Tone::warning, right);
    _questionsNotice->setObjectName(QStringLiteral("coding.questions.notice"));
    {
        auto *line = row(_questionsNotice, 12);
        _questionsNoticeText = wrappedLabel(QString(), _questionsNotice);
        // The label's own font is copied and only its weight changed, so family and size stay as
        // they were.
        QFont bold = _questionsNoticeText->font();
        bold.setBold(true);
        _questionsNoticeText->setFont(bold);
        line->addWidget(_questionsNoticeText, 1);
        // The flow bar gets its button from the same factory. Each place needs its own instance,
        // since a widget can have only one parent.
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
        // Lets the user select the error's text and copy it elsewhere.
        _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        block->addWidget(_errorText);
        _loginSlot = new QVBoxLayout;
        block->addLayout(_loginSlot);
        auto *buttons = new QHBoxLayout;
        _claudeInstall = styledButton(QStringLiteral("Как установить Claude Code"), QStringLiteral("text"), QStringLiteral("coding.claude-install"), _errorBlock);
        connect(_claudeInstall, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.claude-install"), [this] {
            runDetached(showClaudeInstall(this), "claude install guide");
        }));
        // Has no caption yet, because the agent to set up can change. The handler asks
        // setupAgent() at the click, so the setup opens for the agent that applies then.
        _agentSetup = styledButton(QString(), QStringLiteral("text"), QStringLiteral("coding.agent-setup"), _errorBlock);
        connect(_agentSetup, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.agent-setup"), [this] {
            runDetached(showAgentSetup(this, _state->prompts().setupAgent()), "agent setup");
        }));
        buttons->addWidget(_claudeInstall);
        buttons->addWidget(_agentSetup);
        buttons->addStretch(1);
        block->addLayout(buttons);
    }
    top->addWidget(_errorBlock);
}

void CodingScreen::buildMessageArea(QWidget *right, QVBoxLayout *column)
{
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
    // The hint and the messages have the same stretch: when both are visible they share the
    // height, and when one is hidden the layout gives the other all of it.
    area->addWidget(_hint, 1, Qt::AlignCenter);
    // Never added to the area's layout, so it can float over the messages. Its position has to be
    // set by hand, again after each change of the area's size.
    _newMessages = styledButton(QString(), QStringLiteral("filled"), QStringLiteral("coding.to-bottom"), _messageArea);
    _newMessages->setIcon(trelkIcon(TrelkIcon::ArrowDown, TrelkTokens::of(palette()).onAccent(), 16));
    connect(_newMessages, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.to-bottom"), [this] { _state->follow().toBottom(); }));
    column->addWidget(_messageArea, 1);
    connect(_messages, &CodingMessageView::scrolled, this, [this](double offset, double largest) {
        // The new offset goes in first, so that atBottom() is asked about the position just
        // reported. In the reverse order the view would be told to follow, or not, by the previous
        // position.
        _state->follow().scrolled(offset, largest);
        _messages->setFollow(_state->follow().atBottom());
    });
    connect(_messages, &CodingMessageView::copyRequested, this, &CodingScreen::copy);
    connect(_messages, &CodingMessageView::questionsRequested, this, Telemetry::on(QStringLiteral("coding.questions"), [this] {
        runDetached(_openQuestions(), "agent questions");
    }));
}

// The agent's questions and permission requests under the messages.
void CodingScreen::buildPrompts(QWidget *right, QVBoxLayout *column)
{
    // These banners sit between the stretching messages and the input bar, so the height they need
    // when shown is taken from the messages.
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
        // Limits the question to two lines: with a line spacing of 17 the maximum is 2 * 17 + 2 =
        // 36 pixels, and longer text is cut off. The value is computed once from the font of this
        // moment, so a later font change does not adjust it.
        _questionText->setMaximumHeight(2 * _questionText->fontMetrics().lineSpacing() + 2);
        line->addWidget(_questionText, 1);
        QPushButton *decline = styledButton(QStringLiteral("Пусть спросит текстом"), QString(), QStringLiteral("coding.questions.decline"), _questionBanner);
        // svc() is resolved at the click, so the answer reaches the service shown then. A
        // reference taken while building would keep pointing at the earlier lane.
        connect(decline, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.questions.decline"), [this] { _state->svc().permissions().declineQuestions(); }));
        QPushButton *answer = styledButton(QStringLiteral("Ответить"), QStringLiteral("filled"), QStringLiteral("coding.questions.answer"), _questionBanner);
        // Without the dialog's hook there is nothing to open, so the button stays unconnected and
        // disabled, while declining still works. The hook is looked up only here, so installing it
        // after the screen is built does not enable the button.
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
        connect(deny, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.permission.deny"), [this] { _state->svc().permissions().answerPermission(false); }));
        // Grants the request like the allow button but passes a second true. It is kept in a
        // member, unlike its two neighbours, so it can still be changed after building.
        _always = styledButton(QStringLiteral("Всегда"), QString(), QStringLiteral("coding.permission.always"), _permissionBanner);
        connect(_always, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("coding.permission.always"), [this] { _state->svc().permissions().answerPermission(true, true); }));
        QPushButton *allow = styledButton(QStringLiteral("Разрешить"), QStringLiteral("filled"), QStringLiteral("coding.permission.allow"), _permissionBanner);
        connect(allow, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.permission.allow"), [this] { _state->svc().permissions().answerPermission(true); }));
        asked->addWidget(flowRow({deny, _always, allow}, _permissionBanner));
    }
    prompts->addWidget(_permissionBanner);
}

void CodingScreen::buildInputBar(QWidget *right, QVBoxLayout *column)
{
    column->addWidget(new Divider(Qt::Horizontal, right));
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 4);
    bar->setSpacing(8);
    _allowAll = styledButton(QStringLiteral("Разрешать всё"), QString(), QStringLiteral("coding.allow-all"), right);
    setStyleRole(_allowAll, "chip", QStringLiteral("true"));
    _allowAll->setCheckable(true);
    // The button is checkable, so clicked carries the state after the click. Unlike
    // QAbstractButton's toggled signal, clicked is not emitted by setChecked, so showing a stored
    // value on the chip does not call setAllowAll again. The telemetry wrapper is made once and
    // captured, and each click reuses it.
    connect(_allowAll, &QPushButton::clicked, this,
            [this, toggled = Telemetry::onValue<bool>(QStringLiteral("coding.allow-all"), std::function<void(bool)>([this](bool on) {
                 runDetached(_state->input().setAllowAll(on), "allow all");
             }))](bool on) { toggled(on); });
    // Bottom alignment here and on the send button keeps both at the lower edge when the field is
    // taller than they are.
    bar->addWidget(_allowAll, 0, Qt::AlignBottom);
    _input = new CodingInputField(right);
    // The field shares submit() and the telemetry name with the send button, but it has no
    // interrupt branch: submitting from the field calls submit() even while a turn runs.
    connect(_input, &CodingInputField::submitted, this, Telemetry::on(QStringLiteral("coding.send"), [this] { submit(); }));
    bar->addWidget(_input, 1, Qt::AlignBottom);
    _send = new QPushButton(right);
    _send->setObjectName(QStringLiteral("coding.send"));
    _send->setFixedSize(40, 36);
    // One button with two actions, chosen at the click: a turn running in the shown chat is
    // interrupted, otherwise the text is submitted. The tap is reported by hand in each branch,
    // because Telemetry::on would fix one name when connecting.
    connect(_send, &QPushButton::clicked, this, [this] {
        if (_state->input().turnInShownChat()) {
            Telemetry::tap(QStringLiteral("coding.interrupt"));
            runDetached(_state->input().interrupt(), "interrupt");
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

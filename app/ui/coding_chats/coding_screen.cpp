/*
 * Builds the coding screen and keeps its parts in step with `CodingScreenState`. A change in the
 * state runs `refresh`, which passes it on to the chat list, banners, requests, messages and input
 * bar. Apart from that, resizes, layout requests and moves of the chats button lead to
 * `placeChatList`, which keeps the list in the row or lets it float over the chat. `_narrow`
 * records which of the two holds. The state is started by the first show, not by the constructor.
 */
#include "ui/coding_chats/coding_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_chat_list.h"
#include "ui/coding_chats/coding_message_view.h"
#include "ui/coding_chats/coding_screen_banners.h"
#include "ui/coding_chats/coding_screen_input_bar.h"
#include "ui/coding_chats/coding_screen_messages.h"
#include "ui/coding_chats/coding_screen_requests.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CodingScreen::CodingScreen(CodingScreenHost host, QWidget *parent)
    : QWidget(parent)
    , _state(new CodingScreenState(std::move(host), this))
{
    setObjectName(QStringLiteral("coding.screen"));
    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    _chatList = new CodingChatList(_state, this);
    // In a narrow window the list lies over the chat, which would show through without a
    // background of its own.
    _chatList->setAutoFillBackground(true);
    // The floating list closes once a chat is chosen; in the row it stays.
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
    connect(_state, &CodingScreenState::autoStartRequested, this, [this] { runDetached(_startAuto(), "continuous development start"); });
    // Comes after `buildRight`, since `refresh` uses the parts made there.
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
        // Waits for the event loop, so the message area restores its place after this show event
        // is done. As the context object it also cancels the call if it is destroyed first.
        QTimer::singleShot(0, _messageArea, &CodingScreenMessages::restore);
    }
}

QSize CodingScreen::minimumSizeHint() const
{
    // The list is left out on purpose: counting it would keep the window too wide for the list
    // ever to fold.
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
    if (_messageArea)
        _messageArea->placeNewButton();
}

bool CodingScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The open list hangs under its button, wherever the layout moves it.
    if (_banners && watched == _banners->chatsButton() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeChatList();
    // The event is only watched, not taken, so the button still handles its own move or resize.
    return QWidget::eventFilter(watched, event);
}

void CodingScreen::placeChatList()
{
    // The limit grows with the chat's content: if list and chat need 700 pixels together, a width
    // of 680 is narrow although it is above 640.
    const bool narrow = width() < std::max(narrowWidth, CodingChatList::listWidth + 1 + _right->minimumSizeHint().width());
    if (narrow != _narrow) {
        _narrow = narrow;
        auto *main = static_cast<QHBoxLayout *>(layout());
        if (narrow) {
            // Out of the layout the list is still a child of the screen, so it can be given a
            // geometry by hand below. It starts closed until the button opens it.
            main->removeWidget(_chatList);
            _chatList->hide();
        } else {
            // Position 0 puts it back to the left of the divider.
            main->insertWidget(0, _chatList);
            _chatList->show();
        }
        _listDivider->setVisible(!narrow);
        _banners->chatsButton()->setVisible(narrow);
    }
    if (_narrow) {
        // Under its button, which stays in reach to close it again.
        const QToolButton *button = _banners->chatsButton();
        const int top = button->mapTo(this, QPoint(0, button->height())).y() + 4;
        // Set again on each call, as the button or the window height may have moved. A button near
        // the bottom edge gives height 0 rather than a negative one.
        _chatList->setGeometry(0, top, CodingChatList::listWidth, std::max(0, height() - top));
        // The list and the chat are siblings and overlap here, so the list has to be brought to
        // the front.
        _chatList->raise();
    }
}

void CodingScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Tints and icons are drawn for one theme: the other one makes them again.
    if (event->type() == QEvent::PaletteChange && _state) {
        // What was drawn for the old theme is dropped before `refresh`, so that the parts are made
        // again from the new palette.
        _chatList->forgetShown();
        CodingMessageView *messages = _messageArea->view();
        messages->painter()->reset(messages->messages()->rowCount());
        refresh();
        // A refresh of the same chat doesn't announce every row as changed, so the whole viewport
        // is repainted.
        messages->viewport()->update();
    }
}

// Text, icon colour and enabled state are read once, when the button is made. A later change in
// the questions or the theme needs a new button, or an update by whoever holds this one.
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

void CodingScreen::refresh()
{
    _chatList->refresh();
    _banners->refresh();
    _requests->refresh();
    _messageArea->refresh();
    _inputBar->refresh();
}

void CodingScreen::buildRight(QWidget *right)
{
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _banners = new CodingScreenBanners(*this, right);
    column->addWidget(_banners);
    QToolButton *chats = _banners->chatsButton();
    // Lets `eventFilter` see the button move, so the open list can follow it.
    chats->installEventFilter(this);
    connect(chats, &QToolButton::clicked, this, [this] {
        // Shown or hidden first and placed after, so a list just opened gets its position under
        // the button and comes to the front.
        _chatList->setVisible(!_chatList->isVisible());
        placeChatList();
    });
    _messageArea = new CodingScreenMessages(*this, right);
    // The stretch gives the messages all spare height; the other parts take what they need.
    column->addWidget(_messageArea, 1);
    _requests = new CodingScreenRequests(*this, right);
    column->addWidget(_requests);
    _inputBar = new CodingScreenInputBar(*this, right);
    column->addWidget(_inputBar);
}

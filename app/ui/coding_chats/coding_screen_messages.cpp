// The messages of the coding screen's shown chat: following their end and the way back to it.
#include "ui/coding_chats/coding_screen_messages.h"

#include "core/detached.h"
#include "core/plural.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_message_view.h"
#include "ui/coding_chats/coding_screen.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/snack_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Stands in for the list while no chat is selected or the selected one has no messages.
const QString startHint = QStringLiteral(
    "Начните кнопкой сверху: «Начать разработку» — агент изучит AGENTS.md и документы и пойдёт по эпикам сам. Или спросите агента о проекте и поставьте свою задачу: он работает в папке проекта и видит все синхронизированные файлы.");

} // namespace

// The list and the hint share the column, and refresh() shows exactly one of them. The floating
// button is a child outside the layout, so placeNewButton() has to position it by hand. The follow
// state decides whether the list sticks to its end; this class reports scrolling to it and carries
// out its signals.
CodingScreenMessages::CodingScreenMessages(CodingScreen &screen, QWidget *parent)
    : QWidget(parent)
    , _screen(screen)
{
    auto *area = new QVBoxLayout(this);
    area->setContentsMargins(0, 0, 0, 0);
    _messages = new CodingMessageView(this);
    area->addWidget(_messages, 1);
    _hint = new QLabel(startHint, this);
    _hint->setTextFormat(Qt::PlainText);
    _hint->setObjectName(QStringLiteral("coding.hint"));
    _hint->setWordWrap(true);
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setMaximumWidth(460);
    setStyleRole(_hint, "role", QStringLiteral("muted"));
    area->addWidget(_hint, 1, Qt::AlignCenter);
    _newMessages = styledButton(QString(), QStringLiteral("filled"), QStringLiteral("coding.to-bottom"), this);
    _newMessages->setIcon(trelkIcon(TrelkIcon::ArrowDown, TrelkTokens::of(_screen.palette()).onAccent(), 16));
    connect(_newMessages, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.to-bottom"), [this] { _screen.state()->follow().toBottom(); }));
    connect(_messages, &CodingMessageView::scrolled, this, [this](double offset, double largest) {
        _screen.state()->follow().scrolled(offset, largest);
        // The follow state judges from the offset whether the reader is at the end, and its answer
        // goes back to the view, so new messages do not pull down someone who has scrolled up.
        _messages->setFollow(_screen.state()->follow().atBottom());
    });
    connect(_messages, &CodingMessageView::copyRequested, this, &CodingScreenMessages::copy);
    connect(_messages, &CodingMessageView::questionsRequested, this, Telemetry::on(QStringLiteral("coding.questions"), [this] {
        runDetached(_screen._openQuestions(), "agent questions");
    }));
    // Only noted here: the messages that caused the signal reach the view in the next refresh(),
    // and a jump before that would stop at the old end.
    connect(&_screen.state()->follow(), &CodingScreenFollow::followEnd, this, [this] { _jumpPending = true; });
    // Unlike followEnd this acts at once, since it moves through rows that are already there.
    connect(&_screen.state()->follow(), &CodingScreenFollow::scrollToEnd, this, [this] {
        _messages->setFollow(true);
        _messages->animateToEnd();
    });
}

void CodingScreenMessages::restore()
{
    // A second call would pull the reader back to the old place, so only the first one counts.
    if (_restored)
        return;
    _restored = true;
    const double saved = _screen.state()->svc().marks().scrollOffset();
    _messages->jumpToEnd();
    // The end is the fallback. With a largest offset of 900, a saved 400 is restored, while 0, 900
    // or 1200 leave the view at the end.
    if (saved > 0 && saved < _messages->largest()) {
        _messages->setFollow(false);
        _messages->jumpTo(saved);
    }
    const ChatPtr current = _screen.state()->svc().store().current();
    // Messages already present count as seen: a chat with 12 starts at 12, no chat at 0.
    _screen.state()->follow().setSeenCount(current ? int(current->messages.size()) : 0);
    // Tells the follow state where the view ended up. refresh() copies atBottom() into the view,
    // so a stale answer would undo the restored offset.
    _screen.state()->follow().scrolled(_messages->offset(), _messages->largest());
}

void CodingScreenMessages::refresh()
{
    CodingService &service = _screen.state()->svc();
    const ChatPtr current = service.store().current();
    const bool empty = !current || current->messages.isEmpty();
    _messages->setVisible(!empty);
    _hint->setVisible(empty);
    CodingMessageModel::Source source;
    source.chat = current;
    source.working = _screen.state()->workingRow();
    source.workingLabel = service.chatSession().agentActivityLabel();
    source.workDir = service.workDir();
    source.questionsButton = _screen.state()->prompts().questionsButtonText();
    source.questionsEnabled = !service.codingFlow().openQuestions().isEmpty();
    // Set before the new rows go in, so the view already knows whether to keep to its end.
    _messages->setFollow(_screen.state()->follow().atBottom());
    _messages->refresh(source);
    if (_jumpPending) {
        _jumpPending = false;
        // Waits for the event loop so that the new rows can be laid out first. The reader may have
        // scrolled up by then, so atBottom() is asked again. With the view as context, the call is
        // dropped if the view is destroyed.
        QTimer::singleShot(0, _messages, [this] {
            if (_screen.state()->follow().atBottom())
                _messages->jumpToEnd();
        });
    }
    // Both conditions are needed: at the end with 3 unseen there is no button, nor when scrolled
    // up with none, but scrolled up with 3 it shows "3 новых".
    const bool floating = !_screen.state()->follow().atBottom() && _screen.state()->follow().unseen() > 0;
    _newMessages->setText(
        plural::counted(_screen.state()->follow().unseen(), QStringLiteral("новое"), QStringLiteral("новых"), QStringLiteral("новых")));
    _newMessages->setVisible(floating);
    placeNewButton();
}

void CodingScreenMessages::placeNewButton()
{
    // The pointer is null until the constructor has made the button, so an earlier call does
    // nothing.
    if (!_newMessages)
        return;
    _newMessages->adjustSize();
    const QSize size = _newMessages->sizeHint();
    // With a widget of 800 by 600 and a button of 120 by 32, the corner lands at 660, 556. The
    // size depends on the text, so refresh() calls this after setting it, and a resize needs a
    // call as well.
    _newMessages->setGeometry(width() - size.width() - 20, height() - size.height() - 12, size.width(),
                              size.height());
    _newMessages->raise();
}

void CodingScreenMessages::copy(const QString &text, const QString &action)
{
    // The view passes the telemetry id along with the text, so one slot serves different copy
    // actions.
    Telemetry::tap(action);
    QApplication::clipboard()->setText(text);
    showSnackBar(&_screen, QStringLiteral("Скопировано"), 4000);
}

/*
 * Shows the coding chats as a column of tiles under a button that starts a new one. refresh() gets
 * the tiles from the state, joins what they show into one string and rebuilds them only when that
 * string differs from the last. Clicks start work on the chats without waiting for it, and the
 * tiles change with the next refresh(). Deleting a chat asks for confirmation first.
 */
#include "ui/coding_chats/coding_chat_list.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

CodingChatList::CodingChatList(CodingScreenState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("coding.chats"));
    // tile() measures titles against this same constant, so the width has to stay fixed.
    setFixedWidth(listWidth);
    QWidget *column = this;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    QPushButton *create = styledButton(QStringLiteral("Новый чат"), QStringLiteral("tonal"), QStringLiteral("coding.chat.new"), column);
    connect(create, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.chat.new"), [this] {
        runDetached(_state->chats().newChat(), "new coding chat");
        // The callback is optional and runs without waiting for the new chat to be ready.
        if (_onChosen)
            _onChosen();
    }));
    layout->addWidget(create);
    auto *scroll = new QScrollArea(column);
    scroll->setObjectName(QStringLiteral("coding.chats.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    _tiles = new QVBoxLayout(inner);
    _tiles->setContentsMargins(0, 0, 0, 0);
    _tiles->setSpacing(2);
    // The stretch stays last and pushes the tiles to the top; refresh() inserts in front of it.
    _tiles->addStretch(1);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
}

// Builds one tile without a parent; the layout in refresh() gives it one. The service may be null,
// the chat must not be.
QWidget *CodingChatList::tile(const CodingChatTile &item)
{
    const bool selected = _state->chats().tileSelected(item);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("coding.chat.tile"));
    box->setProperty("selected", selected);
    // The dots of the object name are escaped, as a style sheet would otherwise read them as class
    // selectors. Selecting by name also keeps the background off the child widgets.
    box->setStyleSheet(selected ? QStringLiteral("#coding\\.chat\\.tile { background: %1; border-radius: 8px; }").arg(tokens.accentSoft().name())
                                : QString());
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(item.nested ? 22 : 6, 5, 2, 5);
    line->setSpacing(6);
    // A tile has at most one leading mark, and the spinner of a busy chat takes the place of the
    // nesting arrow.
    if (item.service && item.service->chatSession().busyIn(item.chat)) {
        line->addWidget(new SmallSpinner(box, 12), 0, Qt::AlignTop);
    } else if (item.nested) {
        auto *arrow = new QLabel(QStringLiteral("↳"), box);
        arrow->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
        line->addWidget(arrow, 0, Qt::AlignTop);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *title = new QLabel(box);
    title->setObjectName(QStringLiteral("coding.chat.title"));
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    // At most two lines, cut with an ellipsis.
    const QFontMetrics metrics(title->font());
    // The list's width less its margins, the indent, the leading mark and the trash button.
    const int width = listWidth - 20 - (item.nested ? 22 : 6) - 18 - 34;
    // Two pixels of slack: with a line spacing of 16 the limit is 34, which two lines fit and
    // three, at 48, exceed.
    const int twoLines = 2 * metrics.lineSpacing() + 2;
    const auto linesHigh = [&metrics, width](const QString &text) {
        return metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, text).height();
    };
    QString shown = item.title();
    if (linesHigh(shown) > twoLines) {
        // The ellipsis is measured along with the text, because it could itself cause a third
        // line. Stopping at one character ends the loop even when nothing fits.
        while (shown.size() > 1 && linesHigh(shown + QStringLiteral("…")) > twoLines)
            shown.chop(1);
        shown += QStringLiteral("…");
    }
    title->setText(shown);
    // The tooltip carries the full title, whether or not it was cut.
    setPlainToolTip(title, item.title());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The new policy replaces the label's own, so height for width has to be set on it for the
    // wrapped title to get its second line.
    policy.setHeightForWidth(true);
    title->setSizePolicy(policy);
    texts->addWidget(title);
    const QString subtitle = item.subtitle();
    if (!subtitle.isEmpty()) {
        auto *sub = new QLabel(subtitle, box);
        sub->setTextFormat(Qt::PlainText);
        sub->setObjectName(QStringLiteral("coding.chat.subtitle"));
        setStyleRole(sub, "role", QStringLiteral("muted"));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    auto *trash = new QToolButton(box);
    trash->setObjectName(QStringLiteral("coding.chat.delete"));
    setPlainToolTip(trash, QStringLiteral("Удалить чат"));
    trash->setAutoRaise(true);
    trash->setIcon(trelkIcon(TrelkIcon::Delete, tokens.muted(), 16));
    // Copied for the click handlers, which run long after the item reference has ended. A chat
    // without a service gets an empty lane.
    const QString lane = item.service ? item.service->lane() : QString();
    const QString chatId = item.chat->id;
    const QString chatTitle = item.chat->title;
    connect(trash, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("coding.chat.delete"), [this, lane, chatId, chatTitle] {
        runDetached(_confirmDelete(lane, chatId, chatTitle), "delete coding chat");
    }));
    line->addWidget(trash, 0, Qt::AlignTop);
    // The whole tile opens its chat.
    auto *open = new QPushButton(box);
    open->setObjectName(QStringLiteral("coding.chat.open"));
    open->setFlat(true);
    open->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    open->setCursor(Qt::PointingHandCursor);
    // Lowered beneath its siblings, so the trash button it overlaps still gets its own clicks.
    open->lower();
    connect(open, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.chat.open"), [this, lane, chatId] {
        runDetached(_state->chats().openTile(lane, chatId), "open coding chat");
        if (_onChosen)
            _onChosen();
    }));
    // The button is outside the layout, so its geometry is set by hand, here for the start and in
    // the filter below on each resize.
    open->setGeometry(box->rect());
    // The button has no text, so assistive tools get the chat title from here.
    open->setAccessibleName(item.title());
    // The button stands under the texts and follows the tile's size.
    class Filler : public QObject {
    public:
        // Owned by the button, so the filter goes away with the tile.
        explicit Filler(QPushButton *button) : QObject(button), _button(button) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The filter is installed only on the tile's box, so the cast to a widget holds.
            if (event->type() == QEvent::Resize)
                _button->setGeometry(static_cast<QWidget *>(watched)->rect());
            // The event is passed on, so the box still handles its own resize.
            return false;
        }

    private:
        QPushButton *_button;
    };
    box->installEventFilter(new Filler(open));
    return box;
}

void CodingChatList::refresh()
{
    const QList<CodingChatTile> tiles = _state->chats().tiles();
    // The signature has to cover whatever tile() draws from the item, including selection, busy
    // state and nesting; anything left out could change without the tiles being rebuilt.
    QStringList signature;
    for (const CodingChatTile &item : tiles)
        signature << (item.service ? item.service->lane() : QString()) + u'/' + item.chat->id + u'/' + item.title() + u'/'
                         + item.subtitle() + u'/' + QString::number(_state->chats().tileSelected(item)) + u'/'
                         + QString::number(item.service && item.service->chatSession().busyIn(item.chat)) + u'/' + QString::number(item.nested);
    // The theme counts as well, because tile() bakes its colours into icons and style sheets.
    const QString joined = signature.join(QChar(0x1e)) + QString::number(TrelkTokens::of(palette()).isDark);
    if (joined == _tilesShown)
        return;
    _tilesShown = joined;
    // Deleted later, since the refresh may come from a click on one of these tiles.
    for (QWidget *old : std::as_const(_tileWidgets))
        old->deleteLater();
    _tileWidgets.clear();
    for (const CodingChatTile &item : tiles) {
        QWidget *made = tile(item);
        // Old tiles may still be in the layout, yet the stretch is last: with three old tiles
        // there are four items, so new ones go in at 3, 4 and so on, in order.
        _tiles->insertWidget(_tiles->count() - 1, made);
        _tileWidgets << made;
    }
}

// The strings are taken by value, so they last while the coroutine waits for the answer.
QCoro::Task<void> CodingChatList::_confirmDelete(QString lane, QString chatId, QString title)
{
    const QPointer<CodingChatList> self(this);
    auto asking = showConfirmDialog(appNavigator(), QStringLiteral("chat-delete"),
                                    QStringLiteral("Удалить чат «") + title + QStringLiteral("»?"), QString(), QStringLiteral("Удалить"));
    const bool yes = co_await std::move(asking);
    // The list may be gone once the question is answered, so the guard is checked before the state
    // is used.
    if (!self || !yes)
        co_return;
    auto deleting = _state->chats().deleteChat(lane, chatId);
    co_await std::move(deleting);
}

void CodingChatList::forgetShown()
{
    // The next refresh() then rebuilds the tiles even if nothing has changed. A real signature is
    // never empty, since the theme flag is part of it even without chats.
    _tilesShown.clear();
}

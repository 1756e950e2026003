#include "ui/coding_chats/team_chat_bubbles.h"
#include "ui/coding_chats/whole_message.h"
#include "ui/common/plain_label.h"

#include "core/detached.h"
#include "core/text_cut.h"
#include "core/trelk_tokens.h"
#include "core/worker.h"
#include "ui/common/icons.h"
#include "ui/common/link_text.h"
#include "ui/common/plain_symbols.h"
#include "ui/common/plain_text.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QThread>
#include <QUrl>


#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int side = 16;      // from the list's edge to a bubble
constexpr int gapAbove = 4;   // between two rows, half above and half below
constexpr int padX = 12;
constexpr int padY = 8;
constexpr int spacing = 4;    // between the parts of a bubble
constexpr int chipHeight = 28;
constexpr int radius = 14;
constexpr int squareRadius = 4;

// Null for an index that is invalid or belongs to another model, such as a proxy placed in front
// of this one; callers check for that.
const TeamChatMessageModel *chatModel(const QModelIndex &index)
{
    return qobject_cast<const TeamChatMessageModel *>(index.model());
}

} // namespace

namespace teamchatbubble {

// What a bubble shows and in which colours, for the theme in effect.
struct Look {
    // For own messages the sender stays empty and the border invalid, and layout and painting take
    // that as a sign to leave both out.
    ChatMessage message;
    bool own = false;
    QString sender;
    QString body;
    bool cut = false; // the body is the message's beginning
    QColor fill;
    QColor border; // none when invalid
    QColor text;
    QColor senderColor;
    QColor link;
    QColor muted;
    QColor chipFill;
};

} // namespace teamchatbubble

namespace {

using teamchatbubble::Look;

// The part of a body a bubble shows: all of it, or its first characters and lines, at a line break
// near the cut when there is one, in whole characters.
QString bubblePart(const QString &body, bool *cut)
{
    // Two limits compete and the earlier one wins: the character limit sets the end first, then
    // the 800th line break before it pulls the end back.
    qsizetype end = std::min(body.size(), TeamChatBubbleDelegate::cutChars);
    qsizetype lines = 0;
    for (qsizetype at = body.indexOf(QLatin1Char('\n')); at >= 0 && at < end; at = body.indexOf(QLatin1Char('\n'), at + 1))
        if (++lines == TeamChatBubbleDelegate::cutLines) {
            end = at;
            break;
        }
    *cut = end < body.size();
    if (!*cut)
        return body;
    // A break counts only in the second half, so little text is lost to a tidy ending. With 10,000
    // characters the end is 8000: a last break at 7900 moves it there, while one at 3000 is
    // ignored and the cut stays at 8000.
    if (const qsizetype lineBreak = body.lastIndexOf(QLatin1Char('\n'), end); lineBreak > end / 2)
        end = lineBreak;
    return textcut::left(body, end);
}

// The body as a bubble shows it; costs as much as its shown part is long.
QString shownBody(const ChatMessage &message, bool *cut)
{
    const QString part = bubblePart(message.body, cut);
    // Runs on the part already cut, so the cost stays bounded however long the message is.
    QString body = message.isAgent ? plainSymbols(part) : part;
    // A body of white space only becomes empty, and the bubble then has no text part instead of a
    // blank gap.
    if (body.trimmed().isEmpty())
        body.clear();
    return body;
}

// Shared by measuring and painting; with different fonts the link could wrap differently from the
// rectangle reserved for it.
QFont wholeLinkFont(const QFont &base)
{
    QFont font = sizedFont(base, 12, QFont::DemiBold);
    font.setUnderline(true);
    return font;
}

// Without the body's text, which costs as much as the message is long (`shownBody`).
Look lookOf(const QModelIndex &index, const QPalette &palette)
{
    Look look;
    const TeamChatMessageModel *model = chatModel(index);
    // A default Look has an empty message and no colours, so a row that is out of range still
    // yields something that can be laid out and drawn.
    if (!model || index.row() < 0 || index.row() >= model->rowCount())
        return look;
    const TrelkTokens tokens = TrelkTokens::of(palette);
    const bool dark = tokens.isDark;
    const QColor blue(0xFF1B56CA);
    look.message = model->messageAt(index.row());
    look.own = model->ownAt(index.row());
    if (look.own) {
        look.fill = tokens.accent();
        look.text = tokens.onAccent();
        look.link = tokens.onAccent();
        look.muted = tokens.onAccent();
        look.muted.setAlphaF(0.8f);
        look.chipFill = QColor(255, 255, 255, 46);
        return look;
    }
    // The question test comes before the agent test, so an agent's question gets the amber fill
    // but still the agent's sender name and sender colour, which are chosen from isAgent below.
    if (look.message.carriesQuestion()) {
        look.fill = dark ? QColor(0xFF3A3121) : QColor(0xFFFFF4D9);
        look.border = dark ? QColor(0xFF6A5628) : QColor(0xFFF1D58C);
    } else if (look.message.isAgent) {
        look.fill = dark ? QColor(0xFF1A2A45) : QColor(0xFFEAF1FE);
        look.border = dark ? QColor(0xFF2D4A7A) : QColor(0xFFC8D8F8);
    } else {
        look.fill = dark ? tokens.raised() : QColor(Qt::white);
        look.border = dark ? tokens.border() : QColor(0xFFDDE1E6);
    }
    look.text = dark ? tokens.mainText() : QColor(0xFF1C1E21);
    // Needs the fill chosen above, since the colour is adjusted to be readable against it.
    look.link = tokens.legible(blue, look.fill);
    look.muted = tokens.legible(tokens.muted(), look.fill);
    look.sender = look.message.isAgent ? QStringLiteral("Агент платформы") : look.message.author;
    look.senderColor = look.message.isAgent ? look.link : look.muted;
    look.chipFill = dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 13);
    return look;
}

// The margin is zero so that document coordinates start exactly at the body rectangle's corner;
// painting and link lookup subtract only that corner. The link colour becomes part of the HTML
// here, whereas the plain text colour is supplied at paint time.
void fillBody(QTextDocument &document, const Look &look, const QFont &font)
{
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setHtml(linkTextHtml(look.body, look.link));
}

// Taking the width from the viewport gives size hints and painting the same number whatever
// rectangle the option carries. The width is part of the stamp, so two differing values would make
// the layout anew on each switch between them.
int viewWidth(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

// A rounded rectangle whose bottom corner on the sender's side is nearly square.
QPainterPath bubblePath(const QRectF &rect, bool own)
{
    // The path runs clockwise from the top left. Each arcTo takes the square around its corner, a
    // start angle and a sweep of -90 degrees, which is clockwise in Qt, so an own bubble gets 14
    // at the bottom left and 4 at the bottom right.
    const qreal bottomLeft = own ? radius : squareRadius;
    const qreal bottomRight = own ? squareRadius : radius;
    QPainterPath path;
    path.moveTo(rect.left() + radius, rect.top());
    path.lineTo(rect.right() - radius, rect.top());
    path.arcTo(rect.right() - 2 * radius, rect.top(), 2 * radius, 2 * radius, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - bottomRight);
    path.arcTo(rect.right() - 2 * bottomRight, rect.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight, 0, -90);
    path.lineTo(rect.left() + bottomLeft, rect.bottom());
    path.arcTo(rect.left(), rect.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft, 270, -90);
    path.lineTo(rect.left(), rect.top() + radius);
    path.arcTo(rect.left(), rect.top(), 2 * radius, 2 * radius, 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

void TeamChatMessageModel::setMessages(const QList<ChatMessage> &messages, const QString &userId)
{
    // True when the old list is a prefix of the new one by id, for the same user. The size test
    // must come first, because std::equal reads as many new messages as there are old ones. A
    // message without an id never matches, which forces a full reset. A change of user also
    // resets, since it can move bubbles to the other side.
    const bool sameStart = userId == _userId && messages.size() >= _messages.size()
                           && std::equal(_messages.cbegin(), _messages.cend(), messages.cbegin(),
                                         [](const ChatMessage &a, const ChatMessage &b) { return a.id == b.id && !a.id.isEmpty(); });
    if (!sameStart) {
        beginResetModel();
        _messages = messages;
        _userId = userId;
        endResetModel();
        return;
    }
    // Messages that did not change are not assigned here, so they keep their text buffers, and the
    // layouts stamped with those addresses stay usable.
    for (int row = 0; row < _messages.size(); ++row) {
        const ChatMessage &was = _messages.at(row);
        const ChatMessage &now = messages.at(row);
        if (was.body != now.body || was.fileName != now.fileName || was.author != now.author || was.createdAt != now.createdAt
            || was.questionId != now.questionId || was.isAgent != now.isAgent) {
            _messages[row] = now;
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
    if (messages.size() > _messages.size()) {
        // The last row is inclusive: going from 3 messages to 5 announces rows 3 to 4. The list
        // must change between the begin and end calls, and the replaced older rows were already
        // announced by the loop above.
        beginInsertRows({}, int(_messages.size()), int(messages.size()) - 1);
        _messages = messages;
        endInsertRows();
    }
}

bool TeamChatMessageModel::ownAt(int row) const { return _messages.at(row).ownFor(_userId); }

QVariant TeamChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _messages.size())
        return {};
    const ChatMessage &message = _messages.at(index.row());
    if (role == Qt::DisplayRole)
        return message.body;
    if (role == Qt::ToolTipRole && !message.fileName.isEmpty())
        return plainToolTip(message.fileName);
    return {};
}

// What a bubble was laid out from; a layout is made again only when one of these changed.
struct TeamChatBubbleDelegate::Stamp {
    QString id;
    // Only compared, as an address, and never read through. Together with the size it spares
    // comparing long texts on every paint; an equal text in another buffer counts as changed.
    const QChar *body = nullptr;
    qsizetype bodySize = 0;
    QString fileName;
    QString time;
    QString sender;
    bool own = false;
    int width = 0;
    QString font;
    // The one colour that matters to a layout, because it is written into the document's HTML. The
    // others are looked up at each paint, so changing them needs no new layout.
    QRgb link = 0;
    bool operator==(const Stamp &) const = default;
};

struct TeamChatBubbleDelegate::Shaped {
    Stamp stamp;
    Layout layout; // for a row at 0,0
    std::unique_ptr<QTextDocument> body;
    bool pending = false; // an estimate while the layout is made off the thread
};

// Each entry is inserted with QCache's default cost of 1, so the limit is a number of rows, and
// the least recently used ones are dropped first.
TeamChatBubbleDelegate::TeamChatBubbleDelegate(QObject *parent) : QStyledItemDelegate(parent), _shaped(keptLayouts) {}

// Defined here because destroying the cache and the jobs needs the full Shaped and Job types,
// which the header only declares.
TeamChatBubbleDelegate::~TeamChatBubbleDelegate() = default;

struct TeamChatBubbleDelegate::Job {
    Stamp stamp;
    int row = 0;
    // Its copy of the message shares the text buffer and keeps it alive as long as the job, so the
    // address in the stamp cannot pass to another text meanwhile.
    Look look; // without its body, which the job makes
    QFont font;
    int width = 0;
    // Set on the UI thread while the worker may be reading it, hence atomic.
    std::atomic_bool stale = false; // a newer layout of the row was asked for
};

namespace {

using Shaped = TeamChatBubbleDelegate::Shaped;

// The text width inside a bubble for a given view width. At 800 the bubble is capped at 560,
// leaving 536; at 400 it is 400 - 32 - 48 = 320, leaving 296; at 100 the floor of 140 applies,
// leaving 116.
int innerWidth(int width)
{
    return std::max(140, std::min(TeamChatBubbleDelegate::maxBubbleWidth, width - 2 * side - 48)) - 2 * padX;
}

// The height of a long body, from its lines and length, for the stand-in shown while it is laid out.
int estimatedBody(const QString &whole, const QFont &font, int inner)
{
    bool cut = false;
    const QString body = bubblePart(whole, &cut);
    const QFontMetrics metrics(font);
    // With an inner width of 536 and an average character of 7 pixels, a line holds 76 characters,
    // so 8000 characters without a break count as 105 + 1 = 106 lines. The lower bounds prevent a
    // division by zero with an odd font.
    const qsizetype perLine = std::max(10, inner / std::max(1, metrics.averageCharWidth()));
    const qsizetype lines = body.count(QLatin1Char('\n')) + 1 + body.size() / perLine;
    return int(std::min<qsizetype>(lines * metrics.lineSpacing(), 4'000'000));
}

// Lays a bubble out for a row at 0,0, on any thread. With `estimate` at 0 or more no text document is
// made and the body takes the whole width and that height.
void shapeBubble(Shaped &shaped, const Look &look, const QFont &base, int width, int estimate)
{
    // The caller must have set the stamp, whose time text is read below, and must have filled in
    // the look's body unless an estimate is given. Only local state and the arguments are used,
    // which lets the worker call this too.
    const int inner = innerWidth(width);

    int content = 0;
    int senderHeight = 0;
    if (!look.own && !look.sender.isEmpty()) {
        const QFontMetrics metrics(sizedFont(base, 12, QFont::DemiBold));
        senderHeight = metrics.height();
        content = std::min(inner, metrics.horizontalAdvance(look.sender));
    }
    QSize bodySize;
    if (estimate >= 0) {
        bodySize = QSize(inner, estimate);
        content = std::max(content, inner);
    } else if (!look.body.isEmpty()) {
        shaped.body = std::make_unique<QTextDocument>();
        QTextDocument &document = *shaped.body;
        fillBody(document, look, sizedFont(base, 14));
        // The first width wraps the text at the most a bubble allows, and the ideal width then
        // tells how much the wrapped lines really take. Setting that as the width shrinks the
        // bubble around short text. The height is read only afterwards, as it belongs to the final
        // width.
        document.setTextWidth(inner);
        const int ideal = int(std::ceil(document.idealWidth()));
        document.setTextWidth(ideal);
        bodySize = QSize(ideal, int(std::ceil(document.size().height())));
        content = std::max(content, ideal);
    }
    QSize wholeSize;
    if (look.cut) {
        const QFontMetrics metrics(wholeLinkFont(base));
        wholeSize = metrics.boundingRect(QRect(0, 0, inner, 1000), Qt::TextWordWrap, wholemessage::linkText(look.message.body.size())).size();
        wholeSize.setWidth(std::min(inner, wholeSize.width()));
        content = std::max(content, wholeSize.width());
    }
    int chipWidth = 0;
    if (!look.message.fileName.isEmpty()) {
        // Left padding, icon, gap, name, 2 spare pixels and right padding. A name 100 wide gives
        // 142, and painting, which removes 30 on the left and 10 on the right, has 102 for it. The
        // same numbers must be kept in paint(); a name too long for the inner width is elided
        // there.
        chipWidth = std::min(inner, 8 + 16 + 6 + QFontMetrics(sizedFont(base, 13)).horizontalAdvance(look.message.fileName) + 2 + 10);
        content = std::max(content, chipWidth);
    }
    const QString &time = shaped.stamp.time;
    const QFontMetrics timeMetrics(sizedFont(base, 11));
    const int timeHeight = time.isEmpty() ? 0 : timeMetrics.height();
    content = std::max({content, timeMetrics.horizontalAdvance(time), 24});

    // The parts present add their heights, with spacing only between them. A sender of 15, a text
    // of 40 and a time of 13 give 16 + 68 + 2 * 4 = 92. A part added here also needs its place()
    // call below, or the bubble's height and its contents drift apart.
    const QList<int> parts{senderHeight, bodySize.height(), wholeSize.height(), chipWidth ? chipHeight : 0, timeHeight};
    int height = 2 * padY;
    int shown = 0;
    for (int part : parts)
        if (part > 0) {
            height += part;
            ++shown;
        }
    height += std::max(0, shown - 1) * spacing;

    const int bubbleWidth = content + 2 * padX;
    const int left = look.own ? width - side - bubbleWidth : side;
    TeamChatBubbleDelegate::Layout &layout = shaped.layout;
    layout.bubble = QRect(left, gapAbove, bubbleWidth, height);
    int y = layout.bubble.top() + padY;
    const int x = left + padX;
    // Each call takes the next slot from the top, so the order of the calls is the order on
    // screen. The spacing added after the last part goes unused.
    const auto place = [&](int partHeight, int partWidth) {
        const QRect rect(x, y, partWidth, partHeight);
        y += partHeight + spacing;
        return rect;
    };
    if (senderHeight)
        layout.sender = place(senderHeight, content);
    if (!bodySize.isEmpty())
        layout.body = place(bodySize.height(), bodySize.width());
    if (!wholeSize.isEmpty())
        layout.whole = place(wholeSize.height(), wholeSize.width());
    if (chipWidth)
        layout.chip = place(chipHeight, chipWidth);
    // Gets the full content width rather than its own, because the time is drawn aligned to the
    // right edge.
    if (timeHeight)
        layout.time = place(timeHeight, content);
}

} // namespace

// Returns the row's cached layout, or makes and caches one. The reference points into the cache
// and holds only until the row's entry is replaced or dropped, so it should not be kept across
// calls for other rows or a return to the event loop.
const TeamChatBubbleDelegate::Shaped &TeamChatBubbleDelegate::shapedOf(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Look look = lookOf(index, option.palette);
    const QFont base = option.font;
    const int width = viewWidth(option);
    Stamp stamp{look.message.id, look.message.body.constData(), look.message.body.size(), look.message.fileName,
                teamchat::timeText(look.message.createdAt), look.sender, look.own, width, base.key(), look.link.rgba()};
    const int row = index.row();
    if (Shaped *kept = _shaped.object(row); kept && kept->stamp == stamp)
        return *kept;

    auto *shaped = new Shaped;
    shaped->stamp = stamp;
    if (look.message.body.size() <= syncChars) {
        look.body = shownBody(look.message, &look.cut);
        shapeBubble(*shaped, look, base, width, -1);
    } else {
        // Only the character limit is checked here. A message of 5000 characters in 900 lines is
        // cut by the line limit, and its link appears once the job has run shownBody.
        look.cut = look.message.body.size() > cutChars;
        shapeBubble(*shaped, look, base, width, estimatedBody(look.message.body, sizedFont(base, 14), innerWidth(width)));
        shaped->pending = true;
        const bool running = std::any_of(_jobs.cbegin(), _jobs.cend(), [&](const auto &job) { return !job->stale && job->stamp == stamp; });
        if (!running) {
            // Older jobs for this row would deliver outdated layouts. Those not yet started return
            // at once, and the rest have their result dropped.
            for (const std::shared_ptr<Job> &job : _jobs)
                if (job->row == row)
                    job->stale = true;
            auto job = std::make_shared<Job>();
            job->stamp = stamp;
            job->row = row;
            job->look = look;
            job->font = base;
            job->width = width;
            _jobs.push_back(job);
            runDetached(shapeLater(QPersistentModelIndex(index), std::move(job)), "bubble layout");
        }
    }
    // The cache takes ownership and deletes the row's former entry. At cost 1 the new entry always
    // fits, so the lookup that follows finds it.
    _shaped.insert(row, shaped);
    return *_shaped.object(row);
}

// The parameters are taken by value because the coroutine goes on after its caller has returned.
// The persistent index follows the message if rows move, and becomes invalid when the message
// goes.
QCoro::Task<void> TeamChatBubbleDelegate::shapeLater(QPersistentModelIndex index, std::shared_ptr<Job> job) const
{
    QPointer<const TeamChatBubbleDelegate> self(this);
    QThread *ui = thread();
    auto shaping = onWorker([job, ui]() -> std::shared_ptr<Shaped> {
        if (job->stale)
            return nullptr;
        Look look = job->look;
        look.body = shownBody(look.message, &look.cut);
        auto shaped = std::make_shared<Shaped>();
        shaped->stamp = job->stamp;
        shapeBubble(*shaped, look, job->font, job->width, -1);
        // Read and drawn on the UI thread from now on.
        if (shaped->body)
            shaped->body->moveToThread(ui);
        return shaped;
    });
    std::shared_ptr<Shaped> shaped = co_await std::move(shaping);
    // The delegate may have been destroyed during the wait, so no member may be touched before
    // this check.
    if (!self)
        co_return;
    // Comes before the checks that discard the result, so a stale job leaves the list too and
    // shaping() falls back to 0.
    std::erase(_jobs, job);
    if (!shaped || job->stale || !index.isValid() || index.row() != job->row)
        co_return;
    // The stand-in may have been replaced by a layout of newer content or dropped from the cache.
    const Shaped *kept = _shaped.object(job->row);
    if (!kept || !kept->pending || !(kept->stamp == job->stamp))
        co_return;
    // The cache must hold the final layout before the signals go out, since a view reacting to
    // them asks for the size hint and would otherwise get the estimate again.
    _shaped.insert(job->row, new Shaped(std::move(*shaped)));
    auto *delegate = const_cast<TeamChatBubbleDelegate *>(this);
    Q_EMIT delegate->laidOut(job->row);
    Q_EMIT delegate->sizeHintChanged(index);
}

TeamChatBubbleDelegate::Layout TeamChatBubbleDelegate::layoutOf(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Layout layout = shapedOf(option, index).layout;
    const QPoint at = option.rect.topLeft();
    // Works on a copy, so the cached layout stays at 0,0 and serves the row wherever it is
    // scrolled. Parts the bubble lacks stay null, which painting skips and hit tests never match.
    for (QRect *part : {&layout.bubble, &layout.sender, &layout.body, &layout.whole, &layout.chip, &layout.time})
        if (!part->isNull())
            part->translate(at);
    return layout;
}

QSize TeamChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Layout &layout = shapedOf(option, index).layout;
    return QSize(viewWidth(option), layout.bubble.height() + 2 * gapAbove);
}

void TeamChatBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Look look = lookOf(index, option.palette);
    const Shaped &shaped = shapedOf(option, index);
    const Layout layout = layoutOf(option, index);
    const QFont base = option.font;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(look.border.isValid() ? QPen(look.border, 1) : Qt::NoPen);
    painter->setBrush(look.fill);
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // bubble's rectangle.
    painter->drawPath(bubblePath(QRectF(layout.bubble).adjusted(0.5, 0.5, -0.5, -0.5), look.own));

    if (!layout.sender.isEmpty()) {
        const QFont font = sizedFont(base, 12, QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(look.senderColor);
        painter->drawText(layout.sender, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(look.sender, Qt::ElideRight, layout.sender.width()));
    }
    if (!layout.body.isEmpty() && !shaped.body) {
        // The stand-in of a long message shows its beginning.
        painter->setFont(sizedFont(base, 14));
        painter->setPen(look.text);
        painter->drawText(layout.body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, textcut::left(look.message.body, 1000));
    } else if (!layout.body.isEmpty()) {
        // Only what the view shows of a tall bubble is drawn: drawing shapes its lines anew.
        QRect visible = layout.body;
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
            visible &= view->viewport()->rect();
        if (painter->hasClipping())
            visible &= painter->clipBoundingRect().toAlignedRect();
        if (!visible.isEmpty()) {
            painter->save();
            painter->translate(layout.body.topLeft());
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette.setColor(QPalette::Text, look.text);
            // The clip is in document coordinates. With the body's top at -3000 in a viewport 600
            // high, a tall enough body is visible from 0 to 600, which becomes 3000 to 3600 in the
            // document.
            context.clip = QRectF(visible.translated(-layout.body.topLeft()));
            shaped.body->documentLayout()->draw(painter, context);
            painter->restore();
        }
    }
    if (!layout.whole.isEmpty()) {
        painter->setFont(wholeLinkFont(base));
        painter->setPen(look.link);
        painter->drawText(layout.whole, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, wholemessage::linkText(look.message.body.size()));
    }
    if (!layout.chip.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(look.chipFill);
        painter->drawRoundedRect(layout.chip, 8, 8);
        const QRect icon(layout.chip.left() + 8, layout.chip.center().y() - 8, 16, 16);
        painter->drawPixmap(icon, trelkPixmap(TrelkIcon::Attach, 16, look.own ? look.text : look.link, painter->device()->devicePixelRatioF()));
        const QFont font = sizedFont(base, 13);
        painter->setFont(font);
        painter->setPen(look.text);
        const QRect name = layout.chip.adjusted(8 + 16 + 6, 0, -10, 0);
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(look.message.fileName, Qt::ElideMiddle, name.width()));
    }
    if (!layout.time.isEmpty()) {
        painter->setFont(sizedFont(base, 11));
        painter->setPen(look.muted);
        painter->drawText(layout.time, Qt::AlignRight | Qt::AlignVCenter, teamchat::timeText(look.message.createdAt));
    }
    painter->restore();
}

QString TeamChatBubbleDelegate::linkAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &point) const
{
    const Shaped &shaped = shapedOf(option, index);
    const Layout layout = layoutOf(option, index);
    if (!layout.body.contains(point) || !shaped.body)
        return {};
    return shaped.body->documentLayout()->anchorAt(QPointF(point - layout.body.topLeft()));
}

bool TeamChatBubbleDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    const bool release = event->type() == QEvent::MouseButtonRelease;
    // Moves are handled along with releases so the cursor can show what is clickable; a move never
    // opens anything and is reported as not consumed.
    if (!release && event->type() != QEvent::MouseMove)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint point = mouse->position().toPoint();
    const Layout layout = layoutOf(option, index);
    const bool onChip = layout.chip.contains(point);
    const bool onWhole = layout.whole.contains(point);
    const QString link = onChip || onWhole ? QString() : linkAt(option, index, point);
    auto *view = qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget));
    if (view)
        view->viewport()->setCursor(onChip || onWhole || !link.isEmpty() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!release || mouse->button() != Qt::LeftButton)
        return false;
    if (onWhole) {
        if (const TeamChatMessageModel *chat = chatModel(index))
            runDetached(wholemessage::open(view, chat->messageAt(index.row()).body), "open whole chat message");
        return true;
    }
    // Without a callback a click on the chip falls through and returns false, as the link was left
    // empty for points on the chip.
    if (onChip && _onAttachment) {
        _onAttachment(index.row());
        return true;
    }
    if (!link.isEmpty()) {
        QDesktopServices::openUrl(QUrl(link));
        return true;
    }
    return false;
}

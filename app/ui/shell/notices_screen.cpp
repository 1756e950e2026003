/*
 * Shows the history of notices as a list that can be filtered, with a title bar, filter chips and
 * a text for the empty case. The model copies the matching entries from the shared Notices on
 * every change and again after midnight, when the wording of times can change. The delegate reads
 * whole entries from the model and uses one layout function for both measuring and painting. The
 * screen holds the chosen filter, passes it to the model and the settings, and brings its controls
 * into line in refresh(), which must run after the model has reloaded.
 */
#include "ui/shell/notices_screen.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/side_panels.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/common/text_elide.h"
#include "ui/shell/notice_overlay.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int sideMargin = 16;
constexpr int topMargin = 12;
constexpr int rowIconSize = 18;
constexpr int rightRoom = 70; // time label and dot, at the least
constexpr int dotSize = 8;

QFont sized(const QFont &base, qreal pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    // Turns pixels at 96 dpi into points: 14 becomes 10.5 and 12.5 becomes 9.375. Point sizes let
    // the fractional pixel sizes used here through, which setPixelSize() would not, as it takes
    // whole numbers.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

// The measured result for one tile: strings already cut to the width, the fonts they were cut
// with, and the height they need.
struct TileTexts {
    QString time;
    int timeWidth;
    QString title;
    QString text;
    QString meta;
    QFont titleFont;
    QFont textFont;
    QFont metaFont;
    int height;
};

TileTexts layoutTile(const NoticeEntry &entry, const QDateTime &now, const QFont &base, int width)
{
    TileTexts t;
    t.titleFont = sized(base, 14, entry.read ? QFont::Normal : QFont::DemiBold);
    t.textFont = sized(base, 12.5);
    t.metaFont = sized(base, 11.5);
    // An older entry's time carries its day ("вчера 18:34", "02.01.2024 10:00"): the texts beside it
    // give it the room it needs.
    t.time = noticeTime(entry.at, now);
    // At least 70 wide, so short times leave the texts of all such tiles equally wide; a longer
    // time takes its own width plus 4.
    t.timeWidth = std::max(rightRoom, QFontMetrics(t.metaFont).horizontalAdvance(t.time) + 4);
    // What is left between the icon and the time. A tile 420 wide with a short time gives 420 - 46
    // - 70 - 16 = 288.
    const int middle = width - (sideMargin + rowIconSize + 12) - t.timeWidth - sideMargin;
    t.title = elideLines(entry.title, t.titleFont, middle, 2);
    t.text = elideLines(entry.text, t.textFont, middle, 3);
    QString meta = noticeKindLabel(entry.kind);
    if (!entry.name.isEmpty())
        meta = entry.name + QStringLiteral(" · ") + meta;
    t.meta = QFontMetrics(t.metaFont).elidedText(meta, Qt::ElideRight, middle);
    // paint() walks down by the same amounts: 12, the title, 3 and the text if there is one, 4,
    // the meta line, 12. Both must change together.
    t.height = topMargin + linesHeight(t.title, t.titleFont);
    if (!t.text.isEmpty())
        t.height += 3 + linesHeight(t.text, t.textFont);
    t.height += 4 + QFontMetrics(t.metaFont).lineSpacing() + topMargin;
    return t;
}

QRect dotRect(const QRect &tile, const QFont &base)
{
    // The same size as the meta font, in which the time is drawn, so the dot sits 6 pixels below
    // the time.
    const int timeHeight = QFontMetrics(sized(base, 11.5)).lineSpacing();
    // QRect::right() is the last pixel inside, hence the + 1. In a tile covering x 0 to 419 the
    // dot covers 396 to 403, which leaves the margin of 16.
    return QRect(tile.right() - sideMargin - dotSize + 1, tile.top() + topMargin + timeHeight + 6, dotSize, dotSize);
}

bool isRed(const NoticeEntry &entry)
{
    return entry.error || entry.kind == NoticeKind::infraErrors;
}

} // namespace

const QList<std::pair<QString, QString>> &noticeFilters()
{
    // The chips are built from this list and refresh() matches them to it by position, so its
    // order must not change while the program runs. The keys also go into the settings: if one is
    // renamed, a stored choice of the old key is no longer recognised at the next start.
    static const QList<std::pair<QString, QString>> filters{
        {QString(), QStringLiteral("Все")},
        {QStringLiteral("errors"), QStringLiteral("Ошибки")},
        {QStringLiteral("chat"), QStringLiteral("Чат")},
        {QStringLiteral("questions"), QStringLiteral("Интервью")},
        {QStringLiteral("express"), QStringLiteral("Экспресс")},
        {QStringLiteral("wizard"), QStringLiteral("ИИ-мастер")},
        {QStringLiteral("coding"), QStringLiteral("Кодинг")},
        {QStringLiteral("docs"), QStringLiteral("Документы")},
        {QStringLiteral("tasks"), QStringLiteral("Задачи")},
        {QStringLiteral("standup"), QStringLiteral("Планёрка")},
        {QStringLiteral("infra"), QStringLiteral("Инфраструктура")},
        {QStringLiteral("agents"), QStringLiteral("Агенты")},
    };
    return filters;
}

// --- Model ---------------------------------------------------------------------------------------

NoticeHistoryModel::NoticeHistoryModel(Notices &notices, QObject *parent)
    : QAbstractListModel(parent)
    , _notices(notices)
    , _nextDay(new QTimer(this))
{
    _nextDay->setSingleShot(true);
    connect(_nextDay, &QTimer::timeout, this, &NoticeHistoryModel::reload);
    // Connected before the screen connects its own refresh() to the same signal, and Qt calls
    // slots in the order of connection. The screen therefore finds the entries already reloaded.
    connect(&_notices, &Notices::changed, this, &NoticeHistoryModel::reload);
    reload();
}

int NoticeHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant NoticeHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return {};
    const NoticeEntry &item = _entries[index.row()];
    // Only the title is offered through roles, for plain display and screen readers. The delegate
    // takes everything else straight from the entry.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return item.title;
    return {};
}

void NoticeHistoryModel::setFilter(const QString &filter)
{
    _filter = filter;
    reload();
}

void NoticeHistoryModel::reload()
{
    // The whole list is reset instead of reporting single rows, so indexes taken before a reload
    // are no longer valid after it.
    beginResetModel();
    _entries.clear();
    for (const NoticeEntry &item : _notices.history())
        if (noticeMatches(item, _filter))
            _entries.append(item);
    endResetModel();
    const QDateTime current = now();
    const QDateTime midnight(current.date().addDays(1), QTime(0, 0));
    // Aims one second past midnight, so that the date has surely changed: at 23:59:30 the wait is
    // 31,000 ms. The limits keep it between one second and one day, which fits the timer's int.
    // Each reload sets the timer anew, so firing early only leads to another wait.
    _nextDay->start(std::clamp<qint64>(current.msecsTo(midnight) + 1000, 1000, 24 * 3600 * 1000));
}

// --- Tile ----------------------------------------------------------------------------------------

void NoticeTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast is unchecked: the delegate works only on a view whose model is a NoticeHistoryModel
    // itself, not a proxy around one.
    const auto *model = static_cast<const NoticeHistoryModel *>(index.model());
    const NoticeEntry &entry = model->entry(index.row());
    const TrelkTokens tokens = TrelkTokens::of(option.palette);
    const QRect tile = option.rect;
    // Laid out afresh on each paint with the tile's own width and font. sizeHint() does the same,
    // so the height reserved there fits what is drawn here.
    const TileTexts t = layoutTile(entry, model->now(), option.font, tile.width());
    const bool red = isRed(entry);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(tile, tokens.fill());
    painter->fillRect(QRect(tile.left(), tile.bottom(), tile.width(), 1), tokens.border());

    painter->drawPixmap(QPoint(tile.left() + sideMargin, tile.top() + topMargin + 1),
                        trelkPixmap(NoticeOverlay::iconOf(entry.kind), rowIconSize, red ? tokens.dangerText() : tokens.muted(),
                                    painter->device()->devicePixelRatioF()));
    const int x = tile.left() + sideMargin + rowIconSize + 12;
    // Must stay equal to the width layoutTile() cut the strings to, or the line breaks would not
    // match the rectangle.
    const int middle = tile.width() - (sideMargin + rowIconSize + 12) - t.timeWidth - sideMargin;
    int y = tile.top() + topMargin;
    painter->setFont(t.titleFont);
    painter->setPen(red ? tokens.dangerText() : tokens.mainText());
    const int titleHeight = linesHeight(t.title, t.titleFont);
    painter->drawText(QRect(x, y, middle, titleHeight), Qt::AlignLeft | Qt::AlignTop, t.title);
    y += titleHeight;
    if (!t.text.isEmpty()) {
        y += 3;
        painter->setFont(t.textFont);
        painter->setPen(tokens.mainText());
        const int textHeight = linesHeight(t.text, t.textFont);
        painter->drawText(QRect(x, y, middle, textHeight), Qt::AlignLeft | Qt::AlignTop, t.text);
        y += textHeight;
    }
    y += 4;
    painter->setFont(t.metaFont);
    painter->setPen(tokens.muted());
    painter->drawText(QRect(x, y, middle, QFontMetrics(t.metaFont).lineSpacing()), Qt::AlignLeft | Qt::AlignTop, t.meta);

    // Still in the font and muted colour set for the meta line; timeWidth was measured in that
    // font.
    painter->drawText(QRect(tile.right() - sideMargin - t.timeWidth + 1, tile.top() + topMargin, t.timeWidth, QFontMetrics(t.metaFont).lineSpacing()),
                      Qt::AlignRight | Qt::AlignTop, t.time);
    const QRect dot = dotRect(tile, option.font);
    if (entry.read) {
        painter->setPen(QPen(tokens.border(), 1.2));
        painter->setBrush(Qt::NoBrush);
        // The inset of 0.6 is half the pen's width, so the ring's outer edge matches the size of
        // the filled dot for unread entries.
        painter->drawEllipse(QRectF(dot).adjusted(0.6, 0.6, -0.6, -0.6));
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(tokens.accent());
        painter->drawEllipse(dot);
    }
    painter->restore();
}

QSize NoticeTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const NoticeHistoryModel *>(index.model());
    // A tile is as wide as the list shows, never wider: the list does not scroll sideways.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Without a view the option's own width is used, and 420 if that is not set either. The width
    // decides where lines break, and so the height.
    const int width = view ? view->viewport()->width() : option.rect.width() > 0 ? option.rect.width() : 420;
    return QSize(width, layoutTile(model->entry(index.row()), model->now(), option.font, width).height);
}

bool NoticeTileDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const auto *model = static_cast<const NoticeHistoryModel *>(index.model());
        // The dot is only 8 pixels wide; 4 more on each side make a target of 16 by 16.
        if (dotRect(option.rect, option.font).adjusted(-4, -4, 4, 4).contains(event->pos())) {
            showPlainToolTip(event->globalPos(),
                               model->entry(index.row()).read ? QStringLiteral("Прочитано") : QStringLiteral("Не прочитано"), view);
            return true;
        }
        // Elsewhere on the tile a tip left over from the dot is taken down, and the event counts
        // as handled so the default tip does not appear.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- Screen --------------------------------------------------------------------------------------

NoticesScreen::NoticesScreen(Notices *notices, QWidget *parent)
    : QWidget(parent)
    , _notices(notices ? *notices : Notices::instance())
{
    if (const AppSettings *settings = AppSettings::instance()) {
        const QString stored = settings->noticeFilter();
        // A stored key is taken over only if it is in the list; an unknown one leaves the filter
        // at its initial value, so a chip can always be matched to a key that was restored.
        for (const auto &[key, label] : noticeFilters())
            if (key == stored)
                _filter = stored;
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("noticesBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 8, 10);
    _title = new QLabel(bar);
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    barLayout->addWidget(_title, 1);
    _readAll = new QPushButton(QStringLiteral("Прочитать всё"), bar);
    setStyleRole(_readAll, "variant", QStringLiteral("text"));
    barLayout->addWidget(_readAll);
    _close = new QToolButton(bar);
    setPlainToolTip(_close, QStringLiteral("Закрыть"));
    _close->setIconSize(QSize(20, 20));
    barLayout->addWidget(_close);
    layout->addWidget(bar);

    auto *chips = new QWidget(this);
    auto *flow = new FlowLayout(chips, 6);
    flow->setContentsMargins(16, 2, 16, 12);
    for (const auto &[key, label] : noticeFilters()) {
        auto *chip = new QPushButton(label, chips);
        chip->setCheckable(true);
        chip->setProperty("chip", QStringLiteral("true"));
        flow->addWidget(chip);
        _chips << chip;
        // The chip is connected only if the wrapped handler tests true. It holds its own copy of
        // the key, because the loop variable is gone by the time of a click.
        if (auto choose = Telemetry::onArg<QString>(QStringLiteral("notices.filter"),
                                                    [this](QString chosen) { chooseFilter(chosen); }))
            connect(chip, &QPushButton::clicked, this, [choose, key] { choose(key); });
    }
    layout->addWidget(chips);
    _divider = new QWidget(this);
    _divider->setFixedHeight(1);
    _divider->setAutoFillBackground(true);
    layout->addWidget(_divider);

    _model = new NoticeHistoryModel(_notices, this);
    _model->setFilter(_filter);
    _list = new QListView(this);
    _list->setModel(_model);
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted.
    _list->setItemDelegate(new NoticeTileDelegate(_list));
    _list->setMouseTracking(true);
    _list->setAttribute(Qt::WA_Hover);
    // Heights differ with the number of lines, so the view must ask for the size of each tile.
    _list->setUniformItemSizes(false);
    // Lays the tiles out again when the list is resized. sizeHint() depends on the viewport's
    // width, and old heights would no longer fit the new line breaks.
    _list->setResizeMode(QListView::Adjust);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setCursor(Qt::PointingHandCursor);
    layout->addWidget(_list, 1);
    _empty = new QLabel(this);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    setStyleRole(_empty, "role", QStringLiteral("muted"));
    layout->addWidget(_empty, 1);

    if (auto readAll = Telemetry::on(QStringLiteral("notices.read-all"), [this] { _notices.readAll(); }))
        connect(_readAll, &QPushButton::clicked, this, readAll);
    if (auto close = Telemetry::on(QStringLiteral("notices.close"), [] { NoticesPanel::instance().close(); }))
        connect(_close, &QToolButton::clicked, this, close);
    if (auto open = Telemetry::onArg<int>(QStringLiteral("notices.open"), [this](int row) { openRow(row); }))
        connect(_list, &QListView::clicked, this, [open](const QModelIndex &index) { open(index.row()); });
    // Must stay after the creation of the model, whose own connection to this signal has to run
    // first: refresh() reads the model's row count.
    connect(&_notices, &Notices::changed, this, &NoticesScreen::refresh);

    // Both calls use the labels, buttons, divider and model without checks, so they come after
    // everything has been built.
    refreshColours();
    refresh();
}

QString NoticesScreen::title() const
{
    const int unread = _notices.unreadHistory();
    return unread == 0 ? QStringLiteral("Уведомления") : QStringLiteral("Уведомления · ") + QString::number(unread);
}

void NoticesScreen::chooseFilter(const QString &key)
{
    _filter = key;
    // The model reloads inside this call, so refresh() below already sees the new row count. The
    // settings are written without waiting, and the list does not depend on that write.
    _model->setFilter(key);
    if (AppSettings *settings = AppSettings::instance())
        runDetached(settings->setNoticeFilter(key), "notice filter write");
    refresh();
}

void NoticesScreen::openRow(int row)
{
    // The row arrives as a bare number, so it is checked against the model as it stands now.
    if (row < 0 || row >= _model->rowCount())
        return;
    // A copy, not a reference: opening the entry can change the notices, which makes the model
    // clear and refill its list, and the entry is still read afterwards.
    const NoticeEntry entry = _model->entry(row);
    _notices.openEntry(entry);
    // The user should see where the notice led.
    if (!entry.project.isEmpty() || !entry.link.isEmpty())
        NoticesPanel::instance().close();
}

void NoticesScreen::refresh()
{
    _title->setText(title());
    _readAll->setEnabled(_notices.unreadHistory() >= 1);
    // A checkable button flips itself when clicked, so a click on the active chip would switch it
    // off; this sets it back. setChecked() does not emit clicked, so no new choice follows.
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setChecked(noticeFilters()[i].first == _filter);
    // The list and the label share one place in the layout, and exactly one of them is shown. The
    // text tells an empty history from a filter that matches nothing.
    const bool empty = _model->rowCount() == 0;
    _list->setVisible(!empty);
    _empty->setVisible(empty);
    _empty->setText(_notices.history().isEmpty() ? QStringLiteral("Уведомлений пока нет")
                                                 : QStringLiteral("Под этот фильтр ничего нет"));
}

void NoticesScreen::refreshColours()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _readAll->setIcon(trelkIcon(TrelkIcon::DoneAll, tokens.accent(), 18));
    _close->setIcon(trelkIcon(TrelkIcon::Close, tokens.muted(), 20));
    // Starts from the divider's present palette and replaces only the Window colour, the one its
    // automatic background fill paints with.
    QPalette divider = _divider->palette();
    divider.setColor(QPalette::Window, tokens.border());
    _divider->setPalette(divider);
}

void NoticesScreen::changeEvent(QEvent *event)
{
    // Icons are pixmaps in a fixed colour and do not follow a new palette by themselves, so they
    // are made again here.
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
    QWidget::changeEvent(event);
}

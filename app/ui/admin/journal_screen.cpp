#include "ui/admin/journal_screen.h"

#include "core/dates.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/date_range_dialog.h"
#include "ui/admin/journal_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/pull_refresh.h"
#include "ui/local_run/run_panel_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int journalPad = 12;
constexpr int journalGap = 6;
constexpr int journalPill = 26;
constexpr int journalClockWidth = 48;

QFont journalFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal) { return sizedFont(base, pixels, weight); }

// The entry's line as the card writes it, for measuring: actor, role, action and detail.
QString journalLine(const QModelIndex &index)
{
    QString line = index.data(JournalModel::actorRole).toString();
    const QString role = index.data(JournalModel::roleRole).toString();
    if (!role.isEmpty())
        line += QStringLiteral(" (") + role + QLatin1Char(')');
    line += QStringLiteral(" — ") + index.data(JournalModel::actionRole).toString();
    const QString detail = index.data(JournalModel::detailRole).toString();
    if (!detail.isEmpty())
        line += QLatin1Char(' ') + detail;
    return line;
}

} // namespace

JournalModel::Row JournalModel::_row(const Json &entry, const JournalScreenState &state, const QString &dayBefore) const
{
    Row row;
    const QDateTime time = dates::parseIso(json::asText(json::field(entry, "created_at")));
    row.day = state._dayLabel(time);
    row.heading = row.day != dayBefore ? row.day : QString();
    row.actor = json::asText(json::field(entry, "actor"));
    if (row.actor.isEmpty())
        row.actor = QStringLiteral("система");
    const QString role = json::asText(json::field(entry, "actor_role"));
    row.role = role.isEmpty() ? QString() : JournalScreenState::_roleLabel(role);
    row.action = json::asText(json::field(entry, "label"));
    if (row.action.isEmpty())
        row.action = json::asText(json::field(entry, "action"));
    row.detail = json::asText(json::field(entry, "detail"));
    row.clock = time.isValid() ? time.toLocalTime().toString(dates::clock) : QString();
    return row;
}

void JournalModel::show(const QList<Json> &entries, const JournalScreenState &state)
{
    // The state's own list, not changed since it was shown: nothing to compare.
    if (entries.isSharedWith(_shown))
        return;
    const bool grew = entries.size() > _shown.size() && std::equal(_shown.begin(), _shown.end(), entries.begin());
    if (grew) {
        const int from = int(_shown.size());
        beginInsertRows({}, from, int(entries.size()) - 1);
        QString day = _rows.isEmpty() ? QString() : _rows.last().day;
        for (int i = from; i < entries.size(); ++i) {
            _rows << _row(entries[i], state, day);
            day = _rows.last().day;
        }
        _shown = entries;
        endInsertRows();
        return;
    }
    if (entries == _shown)
        return;
    beginResetModel();
    _rows.clear();
    QString day;
    for (const Json &entry : entries) {
        _rows << _row(entry, state, day);
        day = _rows.last().day;
    }
    _shown = entries;
    endResetModel();
}

QVariant JournalModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const Row &row = _rows[index.row()];
    switch (role) {
    case headingRole:
        return row.heading;
    case actorRole:
        return row.actor;
    case roleRole:
        return row.role;
    case actionRole:
        return row.action;
    case detailRole:
        return row.detail;
    case clockRole:
        return row.clock;
    case Qt::DisplayRole:
        return journalLine(index);
    default:
        return {};
    }
}

JournalDelegate::JournalDelegate(QAbstractItemModel *model, QObject *parent) : QStyledItemDelegate(parent)
{
    connect(model, &QAbstractItemModel::modelReset, this, [this] { _sizes.clear(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (QList<QSize> &sizes : _sizes)
            if (first <= sizes.size())
                sizes.insert(first, last - first + 1, QSize());
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        for (QList<QSize> &sizes : _sizes)
            if (first < sizes.size())
                sizes.remove(first, std::min<qsizetype>(last - first + 1, sizes.size() - first));
    });
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        for (QList<QSize> &sizes : _sizes)
            for (int row = from.row(); row <= to.row() && row < sizes.size(); ++row)
                sizes[row] = QSize();
    });
}

QSize JournalDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = std::max(120, option.rect.width() > 0 ? option.rect.width() : 600);
    // The list asks at its viewport's width with and without the scroll bar, and at none: a few widths.
    if (option.font != _font || (!_sizes.contains(width) && _sizes.size() >= 4)) {
        _font = option.font;
        _sizes.clear();
    }
    QList<QSize> &sizes = _sizes[width];
    const int row = index.row();
    if (row < sizes.size() && sizes[row].isValid())
        return sizes[row];
    ++_measured;
    const QFontMetrics metrics(journalFont(option.font, 13, QFont::DemiBold));
    const QRect text = metrics.boundingRect(QRect(0, 0, width - 2 * journalPad - journalClockWidth, 100000), Qt::TextWordWrap, journalLine(index));
    const bool heading = !index.data(JournalModel::headingRole).toString().isEmpty();
    const QSize size(width, (heading ? journalPill + journalGap : 0) + text.height() + 2 * 10 + journalGap);
    if (row >= sizes.size())
        sizes.resize(row + 1);
    sizes[row] = size;
    return size;
}

void JournalDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const TrelkTokens tokens = TrelkTokens::of(option.palette);
    QRect area = option.rect;
    const QString heading = index.data(JournalModel::headingRole).toString();
    if (!heading.isEmpty()) {
        const QFont font = journalFont(option.font, 11, QFont::DemiBold);
        painter->setFont(font);
        const int pillWidth = QFontMetrics(font).horizontalAdvance(heading) + 20;
        const QRect pill(area.center().x() - pillWidth / 2, area.top() + 2, pillWidth, journalPill - 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tokens.fill());
        painter->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
        painter->setPen(tokens.muted());
        painter->drawText(pill, Qt::AlignCenter, heading);
        area.setTop(area.top() + journalPill + journalGap);
    }
    const QRect card = area.adjusted(0, 0, 0, -journalGap);
    painter->setPen(tokens.border());
    painter->setBrush(tokens.raised());
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QRect text = card.adjusted(journalPad, 10, -journalPad - journalClockWidth, -10);
    // The line in its parts: the actor bold, role and detail grey, flowing as one text.
    const QString actor = index.data(JournalModel::actorRole).toString();
    const QString role = index.data(JournalModel::roleRole).toString();
    const QString action = index.data(JournalModel::actionRole).toString();
    const QString detail = index.data(JournalModel::detailRole).toString();
    const QString muted = tokens.muted().name();
    QString html = QStringLiteral("<b>") + actor.toHtmlEscaped() + QStringLiteral("</b>");
    if (!role.isEmpty())
        html += QStringLiteral("<span style=\"color:%1\"> (%2)</span>").arg(muted, role.toHtmlEscaped());
    html += QStringLiteral(" — ") + action.toHtmlEscaped();
    if (!detail.isEmpty())
        html += QStringLiteral("<span style=\"color:%1\"> %2</span>").arg(muted, detail.toHtmlEscaped());
    QTextDocument document;
    document.setDefaultFont(journalFont(option.font, 13));
    document.setDocumentMargin(0);
    document.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(option.palette.color(QPalette::WindowText).name()));
    document.setHtml(QStringLiteral("<body>") + html + QStringLiteral("</body>"));
    document.setTextWidth(text.width());
    painter->translate(text.topLeft());
    document.drawContents(painter, QRectF(0, 0, text.width(), text.height()));
    painter->translate(-text.topLeft());
    const QString clock = index.data(JournalModel::clockRole).toString();
    if (!clock.isEmpty()) {
        painter->setFont(journalFont(option.font, 11));
        painter->setPen(tokens.muted());
        painter->drawText(QRect(card.right() - journalPad - journalClockWidth, card.top() + 10, journalClockWidth, 16), Qt::AlignRight | Qt::AlignTop,
                          clock);
    }
    painter->restore();
}

JournalScreen::JournalScreen(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new JournalScreenState(std::move(project), {}, this)), _navigator(navigator)
{
    setObjectName(QStringLiteral("journalScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    auto *chips = new QWidget(this);
    auto *chipFlow = new FlowLayout(chips, 6);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    for (const auto &[key, label] : JournalScreenState::groupTable()) {
        auto *chip = new QPushButton(label, chips);
        chip->setObjectName(QStringLiteral("journal.group.") + key);
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        setStyleRole(chip, "chip", QStringLiteral("true"));
        chipFlow->addWidget(chip);
        const auto toggled = Telemetry::onValue<bool>(QStringLiteral("journal.filter"), [this, key](bool on) { _state->toggleGroup(key, on); });
        connect(chip, &QPushButton::clicked, this, [toggled](bool on) { toggled(on); });
        _chips << chip;
    }
    column->addWidget(chips);
    auto *filters = new QWidget(this);
    auto *filterFlow = new FlowLayout(filters, 8);
    filterFlow->setContentsMargins(0, 0, 0, 0);
    filterFlow->setCentred(true);
    _person = new QComboBox(filters);
    _person->setObjectName(QStringLiteral("journal.user"));
    _person->setMinimumWidth(180);
    filterFlow->addWidget(_person);
    const auto chosen = Telemetry::onArg<int>(QStringLiteral("journal.user"), [this](int index) {
        _state->setUser(_person->itemData(index).toString());
    });
    connect(_person, &QComboBox::activated, this, [chosen](int index) { chosen(index); });
    _period = new QPushButton(QStringLiteral("Период"), filters);
    _period->setObjectName(QStringLiteral("journal.period"));
    _period->setAutoDefault(false);
    connect(_period, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("journal.period"), [this] { _choosePeriod(); }));
    filterFlow->addWidget(_period);
    _clearPeriod = new QToolButton(filters);
    _clearPeriod->setObjectName(QStringLiteral("journal.period.clear"));
    setPlainToolTip(_clearPeriod, QStringLiteral("Без периода"));
    _clearPeriod->setAccessibleName(QStringLiteral("Без периода"));
    connect(_clearPeriod, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("journal.period.clear"), [this] { _state->setPeriod(std::nullopt); }));
    filterFlow->addWidget(_clearPeriod);
    _search = new QLineEdit(filters);
    _search->setObjectName(QStringLiteral("journal.search"));
    _search->setPlaceholderText(QStringLiteral("Поиск по журналу"));
    _search->setFixedWidth(240);
    _search->setClearButtonEnabled(true);
    _search->addAction(trelkIcon(TrelkIcon::Search, TrelkTokens::of(palette()).muted(), 16), QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) { _state->setSearch(text); });
    filterFlow->addWidget(_search);
    column->addWidget(filters);
    column->addWidget(new Divider(Qt::Horizontal, this));

    _body = new QStackedWidget(this);
    _error = new ErrorNotice(_body);
    _error->setObjectName(QStringLiteral("journal.error"));
    _error->setOnRetry([this] { runDetached(_state->load(), "journal"); });
    _body->addWidget(_error);
    _loading = new QWidget(_body);
    auto *loadingColumn = new QVBoxLayout(_loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(runparts::busyBar(_loading));
    loadingColumn->addStretch(1);
    _body->addWidget(_loading);
    _empty = plainLabel(QString(), 14, _body);
    _empty->setObjectName(QStringLiteral("journal.empty"));
    _empty->setAlignment(Qt::AlignCenter);
    setStyleRole(_empty, "role", QStringLiteral("muted"));
    _body->addWidget(_empty);
    _entries = new QWidget(_body);
    auto *entries = new QVBoxLayout(_entries);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(8);
    _list = new QListView(_entries);
    _list->setObjectName(QStringLiteral("journal.list"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setResizeMode(QListView::Adjust);
    _list->setWordWrap(true);
    _model = new JournalModel(_list);
    _list->setModel(_model);
    _delegate = new JournalDelegate(_model, _list);
    _list->setItemDelegate(_delegate);
    entries->addWidget(_list, 1);
    new PullRefresh(_list, QStringLiteral("journal.refresh"), [this] { runDetached(_state->load(), "journal"); });
    _more = new QPushButton(QStringLiteral("Показать ещё"), _entries);
    _more->setObjectName(QStringLiteral("journal.more"));
    _more->setAutoDefault(false);
    connect(_more, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("journal.more"), [this] { runDetached(_state->_more(), "journal page"); }));
    auto *moreRow = new QHBoxLayout;
    moreRow->addStretch(1);
    moreRow->addWidget(_more);
    moreRow->addStretch(1);
    entries->addLayout(moreRow);
    _body->addWidget(_entries);
    column->addWidget(_body, 1);
    connect(_state, &Notifier::changed, this, &JournalScreen::_schedule);
    _refresh();
    runDetached(_state->load(), "journal");
}

JournalScreen::~JournalScreen() { _state->dispose(); }

void JournalScreen::_schedule()
{
    runparts::callSoon(this, _pending, [this] { _refresh(); });
}

void JournalScreen::_choosePeriod()
{
    const QDate today = QDate::currentDate();
    const QPointer<JournalScreen> self(this);
    runDetached(
        [](QPointer<JournalScreen> self, QPointer<Navigator> over, QDate first, QDate last,
           std::optional<std::pair<QDate, QDate>> initial) -> QCoro::Task<void> {
            auto asking = askDateRange(over, QStringLiteral("Период журнала"), first, last, initial);
            const std::optional<std::pair<QDate, QDate>> chosen = co_await std::move(asking);
            if (self && chosen)
                self->_state->setPeriod(chosen);
        }(self, _navigator, QDate(today.year() - 3, 1, 1), today, _state->period()),
        "journal period");
}

void JournalScreen::_refresh()
{
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setChecked(_state->groups().contains(JournalScreenState::groupTable().at(i).first));
    // The person list: rebuilt only when the members changed, then set to the chosen one.
    if (_person->count() != _state->members().size() + 1) {
        _person->clear();
        _person->addItem(QStringLiteral("Все люди"), QString());
        for (const Json &member : _state->members()) {
            const QString name = json::asText(json::field(member, "full_name"));
            _person->addItem(name.isEmpty() ? json::asText(json::field(member, "email")) : name, json::asText(json::field(member, "id")));
        }
    }
    _person->setCurrentIndex(std::max(0, _person->findData(_state->shownUser())));
    _period->setText(_state->periodLabel());
    _clearPeriod->setVisible(_state->period().has_value());
    _clearPeriod->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::of(palette()).muted(), 16));
    if (!_state->error().isEmpty()) {
        _error->setError(ErrorSubject::fromText(_state->error()));
        _body->setCurrentWidget(_error);
        return;
    }
    if (!_state->entries()) {
        _body->setCurrentWidget(_loading);
        return;
    }
    if (_state->entries()->isEmpty()) {
        _empty->setText(_state->_filtered() ? QStringLiteral("По фильтру ничего не нашлось") : QStringLiteral("В журнале пока пусто"));
        _body->setCurrentWidget(_empty);
        return;
    }
    _model->show(*_state->entries(), *_state);
    _more->setVisible(_state->hasMore());
    _more->setEnabled(!_state->loadingMore());
    _more->setText(_state->loadingMore() ? QStringLiteral("Загружаю…") : QStringLiteral("Показать ещё"));
    _body->setCurrentWidget(_entries);
}

/*
 * Keeps the journal's filters and the entries read so far, and starts a new load of the newest
 * page when a filter changes. load replaces the entries, while _more appends the page older than
 * the last entry held. Requests can overlap, so load takes a new number from _seq, and both drop
 * an answer whose number is no longer current. The object can be destroyed while a request waits,
 * so a QPointer is checked before members are touched after a co_await.
 */
#include "ui/admin/journal_screen_state.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>
#include <QTimer>

JournalScreenState::Limits &JournalScreenState::limits()
{
    static Limits values;
    return values;
}

JournalScreenState::JournalScreenState(Project project, Clock clock, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _clock(std::move(clock)), _debounce(new QTimer(this))
{
    _debounce->setSingleShot(true);
    _debounce->setInterval(limits().debounce);
    connect(_debounce, &QTimer::timeout, this, [this] { runDetached(load(), "journal"); });
    const QPointer<JournalScreenState> self(this);
    // A coroutine lambda's captures die with the lambda object at the end of this statement, while
    // its parameters live on in the coroutine's frame; so the pointer and the id go in as
    // arguments. If the reading gives nothing, the member list stays empty and shownUser answers
    // with an empty id.
    runDetached(
        [](QPointer<JournalScreenState> self, QString id) -> QCoro::Task<void> {
            auto reading = bestEffort(TrelkApi::members(id), "journal members");
            const std::optional<QList<Json>> members = co_await std::move(reading);
            if (!self || self->_disposed || !members)
                co_return;
            self->_members = *members;
            self->notifyChanged();
        }(self, _project.id),
        "journal members");
}

JournalScreenState::~JournalScreenState() { dispose(); }

void JournalScreenState::dispose()
{
    // Answers that arrive after this are dropped, and a search still waiting for its pause is not
    // loaded. A second call changes nothing, so the destructor may repeat it.
    _disposed = true;
    _debounce->stop();
}

const QList<std::pair<QString, QString>> &JournalScreenState::groupTable()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("project"), QStringLiteral("проект")},
        {QStringLiteral("stages"), QStringLiteral("этапы и ворота")},
        {QStringLiteral("documents"), QStringLiteral("документы")},
        {QStringLiteral("interview"), QStringLiteral("интервью")},
        {QStringLiteral("prep"), QStringLiteral("подготовка")},
        {QStringLiteral("estimate"), QStringLiteral("смета")},
        {QStringLiteral("coding"), QStringLiteral("кодинг")},
        {QStringLiteral("git"), QStringLiteral("git")},
        {QStringLiteral("infra"), QStringLiteral("сборки и инфраструктура")},
        {QStringLiteral("chat"), QStringLiteral("чат")},
        {QStringLiteral("conferences"), QStringLiteral("конференции")},
        {QStringLiteral("navigation"), QStringLiteral("навигация")},
        {QStringLiteral("auth"), QStringLiteral("вход")},
    };
    return table;
}

QString JournalScreenState::shownUser() const
{
    for (const Json &member : _members)
        if (json::asText(json::field(member, "id")) == _user)
            return _user;
    return {};
}

QCoro::Task<QList<Json>> JournalScreenState::_fetch(std::optional<qint64> before)
{
    ActivityFilter filter;
    if (before)
        filter.before = QString::number(*before);
    filter.groups = _groups;
    filter.q = _search;
    if (_period) {
        filter.since = _period->first.startOfDay();
        filter.until = _period->second.startOfDay().addSecs(24 * 3600);
    }
    filter.user = _user;
    return TrelkApi::activity(_project.id, filter);
}

QCoro::Task<void> JournalScreenState::load()
{
    const QPointer<JournalScreenState> self(this);
    // The newest load wins: if loads 4 and 5 overlap, the answer to 4 finds _seq at 5 and is
    // dropped, even when it comes last. The old entries stay until the new page arrives, and
    // remain beside _error if it fails.
    const quint64 seq = ++_seq;
    _error.clear();
    notifyChanged();
    try {
        auto reading = _fetch(std::nullopt);
        QList<Json> page = co_await std::move(reading);
        if (!self || _disposed || seq != _seq)
            co_return;
        // A full page is taken to mean that older entries exist: with the limit at 100, 100
        // entries give true and 99 give false.
        _hasMore = page.size() >= limits().page;
        _entries = std::move(page);
    } catch (...) {
        const QString text = failureText();
        if (!self || _disposed || seq != _seq)
            co_return;
        _error = text;
    }
    notifyChanged();
}

QCoro::Task<void> JournalScreenState::_more()
{
    if (!_entries || _entries->isEmpty() || _loadingMore)
        co_return;
    const QPointer<JournalScreenState> self(this);
    // The number is only read here, not raised, so paging cannot cancel a load, but a load started
    // meanwhile makes this page stale.
    const quint64 seq = _seq;
    _loadingMore = true;
    notifyChanged();
    const Json *id = json::field(_entries->last(), "id");
    std::optional<qint64> before;
    if (id && id->is_number())
        before = id->get<qint64>();
    else if (id && id->is_string()) {
        bool ok = false;
        const qint64 value = json::toQString(*id).toLongLong(&ok);
        if (ok)
            before = value;
    }
    try {
        auto reading = _fetch(before);
        QList<Json> page = co_await std::move(reading);
        // A page asked for before the current load belongs to entries no longer shown.
        if (self && !_disposed && seq == _seq && _entries) {
            _hasMore = page.size() >= limits().page;
            _entries->append(page);
        }
    } catch (...) {
        logSwallowed("journal page");
    }
    if (!self || _disposed)
        co_return;
    // Cleared even when the page was stale or failed: left true, it would make the check at the
    // top refuse later calls.
    _loadingMore = false;
    notifyChanged();
}

void JournalScreenState::toggleGroup(const QString &key, bool selected)
{
    // Removing first keeps a key from being listed twice when it is selected again.
    _groups.removeAll(key);
    if (selected)
        _groups << key;
    runDetached(load(), "journal");
}

void JournalScreenState::setUser(const QString &id)
{
    _user = id;
    runDetached(load(), "journal");
}

void JournalScreenState::setPeriod(std::optional<std::pair<QDate, QDate>> period)
{
    _period = std::move(period);
    runDetached(load(), "journal");
}

void JournalScreenState::setSearch(const QString &text)
{
    _search = text;
    // Starting a running timer restarts it, so only a pause in typing leads to a load.
    _debounce->start(limits().debounce);
}

bool JournalScreenState::_filtered() const
{
    return !_groups.isEmpty() || !_user.isEmpty() || _period.has_value() || !_search.trimmed().isEmpty();
}

QString JournalScreenState::_roleLabel(const QString &role)
{
    static const QList<std::pair<const char *, const char *>> roles{
        {"ba", "бизнес-аналитик"}, {"developer", "разработчик"}, {"admin", "администратор"}, {"assistant", "ассистент"},
        {"finance", "финдиректор"}, {"client", "заказчик"},      {"owner", "владелец"},    {"member", "участник"},
    };
    for (const auto &[key, label] : roles)
        if (role == QLatin1String(key))
            return QString::fromUtf8(label);
    return role;
}

QString JournalScreenState::_dayLabel(const QDateTime &time) const
{
    if (!time.isValid())
        return {};
    // Calendar days in local time are compared, not hours: an entry of 23:50 read at 00:10 is
    // already yesterday's. A day still to come gives a negative number and falls through to the
    // date form.
    const QDate day = time.toLocalTime().date();
    const qint64 apart = day.daysTo(_now().toLocalTime().date());
    if (apart == 0)
        return QStringLiteral("Сегодня");
    if (apart == 1)
        return QStringLiteral("Вчера");
    // The year is cut to two digits and padded: 2007 % 100 is 7, shown as 07.
    return day.toString(dates::dayMonth) + QStringLiteral(".%1").arg(day.year() % 100, 2, 10, QLatin1Char('0'));
}

QString JournalScreenState::periodLabel() const
{
    if (!_period)
        return QStringLiteral("Период");
    return _period->first.toString(dates::dayMonth) + QStringLiteral(" — ") + _period->second.toString(dates::dayMonth);
}

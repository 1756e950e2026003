/*
 * Keeps the calendar's view, anchor and filter, and loads the items for the range these give. A
 * change of view or anchor shows at once through a notification, then a detached reload fetches
 * the new range. Loads may overlap, so each takes a number, and a reply is kept or dropped by that
 * number and by its range. Filter changes work on items already held and need no load.
 */
#include "ui/standups/standup_calendar_state.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/standup_api.h"

#include <QPointer>
#include <QtDebug>

using namespace standups;

namespace {

QList<Json> objectsOf(const Json &reply, const char *key)
{
    QList<Json> objects;
    for (const Json &entry : json::array(reply, key))
        if (entry.is_object())
            objects << entry;
    return objects;
}

} // namespace

StandupCalendarState::Services StandupCalendarState::Services::global()
{
    return {[](QDateTime from, QDateTime to, QString team) { return StandupApi::standupCalendar(std::move(from), std::move(to), std::move(team)); },
            [] { return QDate::currentDate(); }, AppSettings::instance()};
}

// The anchor's initialiser calls _services.today(), so _services must stay declared before _anchor
// and carry a callable today.
StandupCalendarState::StandupCalendarState(QString teamId, bool compact, Services services, QObject *parent)
    : Notifier(parent), _teamId(std::move(teamId)), _compact(compact), _services(std::move(services)),
      _view(compact ? CalView::list : CalView::month), _anchor(_services.today())
{
    const AppSettings *settings = _services.settings;
    _show = settings ? settings->calShow(scope()) : QStringLiteral("mt");
}

QCoro::Task<void> StandupCalendarState::reload()
{
    const QPointer<StandupCalendarState> self(this);
    // Say loads 1 and 2 ask for the same range. If 2 answers first, _shownLoad becomes 2 and the
    // late reply 1 is dropped; if 1 answers first it is shown until 2 replaces it.
    const quint64 load = ++_loads;
    const CalRange asked = range();
    const QString team = _teamId;
    // A reply counts only while its range is on screen and nothing newer is shown.
    const auto current = [this, load, asked] {
        const CalRange now = range();
        return load > _shownLoad && now.from == asked.from && now.to == asked.to;
    };
    try {
        auto loading = _services.load(asked.from, asked.to, team);
        const Json reply = co_await std::move(loading);
        // self is tested first because current() reads members, which are gone if the state was
        // deleted during the wait.
        if (!self || !current())
            co_return;
        QList<CalItem> items;
        for (const Json &raw : objectsOf(reply, "items")) {
            CalItem item = CalItem::of(raw);
            // A task without a start is kept. The warning comes once per meeting id, however often
            // the range is reloaded.
            if (item.isMeeting && !item.start) {
                if (!_startless.contains(item.id())) {
                    _startless.insert(item.id());
                    qWarning().noquote() << "calendar: meeting" << item.id() << "has no start; left out";
                }
                continue;
            }
            items << std::move(item);
        }
        _shownLoad = load;
        _error.clear();
        _items = std::move(items);
        _legend = objectsOf(reply, "legend");
        const Json palette = json::array(reply, "palette");
        _palette = QList<Json>(palette.begin(), palette.end());
        notifyChanged();
    } catch (const std::exception &failure) {
        if (!self || !current())
            co_return;
        // A failure counts as shown too, so an older reply can't replace it. The items of the last
        // good load stay.
        _shownLoad = load;
        _error = failureText(failure);
        notifyChanged();
    }
}

void StandupCalendarState::shift(int delta)
{
    // Title and range follow the anchor at once, while the items stay those of the earlier load
    // until the reply comes.
    _anchor = _shifted(_view, _anchor, delta);
    notifyChanged();
    runDetached(reload(), "calendar load");
}

void StandupCalendarState::goToday()
{
    _anchor = _services.today();
    notifyChanged();
    runDetached(reload(), "calendar load");
}

void StandupCalendarState::setView(CalView view)
{
    _view = view;
    notifyChanged();
    runDetached(reload(), "calendar load");
}

void StandupCalendarState::toggle(QChar letter)
{
    _show = toggledFilter(_show, letter);
    notifyChanged();
    // Without settings the choice lasts as long as this object.
    if (AppSettings *settings = _services.settings)
        runDetached(settings->setCalShow(scope(), _show), "calendar filter");
}

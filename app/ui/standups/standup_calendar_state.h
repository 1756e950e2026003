#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "services/standups/standup_calendar_model.h"

#include <QDate>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class AppSettings;

// The calendar's data: its view, anchor, filter letters, and the items, legend and palette of the
// last load that answered the range on screen.
class StandupCalendarState : public Notifier {
    Q_OBJECT
public:
    struct Services {
        std::function<QCoro::Task<Json>(QDateTime from, QDateTime to, QString team)> load;
        std::function<QDate()> today;
        AppSettings *settings = nullptr; // keeps the filters; null before the settings are loaded
        static Services global();
    };

    StandupCalendarState(QString teamId, bool compact, Services services = Services::global(), QObject *parent = nullptr);

    QString teamId() const { return _teamId; }
    bool compact() const { return _compact; }
    // "team" for one team's board, "all" for the standups list: each keeps its own filter.
    QString scope() const { return _teamId.isEmpty() ? QStringLiteral("all") : QStringLiteral("team"); }
    standups::CalView view() const { return _view; }
    QDate anchor() const { return _anchor; }
    QDate today() const { return _services.today(); }
    const QList<standups::CalItem> &items() const { return _items; }
    const QList<Json> &legend() const { return _legend; }
    const QList<Json> &palette() const { return _palette; }
    QString error() const { return _error; }
    QString show() const { return _show; }
    bool shows(QChar letter) const { return _show.contains(letter); }

    standups::CalRange range() const { return standups::_range(_view, _anchor); }
    QString title() const { return standups::_title(_view, _anchor); }
    QList<standups::CalItem> visible() const { return standups::_visible(_items, _show); }
    QMap<QString, QList<standups::CalItem>> byDay() const { return standups::_byDay(visible()); }

    QCoro::Task<void> reload();
    void shift(int delta);
    void goToday();
    void setView(standups::CalView view);
    void toggle(QChar letter);

private:
    QString _teamId;
    bool _compact;
    Services _services;
    standups::CalView _view;
    QDate _anchor;
    QString _show;
    QList<standups::CalItem> _items;
    QList<Json> _legend;
    QList<Json> _palette;
    QString _error;
    quint64 _loads = 0;
    quint64 _shownLoad = 0;
    QSet<QString> _startless;
};

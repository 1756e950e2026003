/*
 * Declares the screen with the list of teams and the state it draws from. StandupsState keeps the
 * last good answer, the last error and a version; StandupsScreen owns one, listens to its signals
 * and redraws from those getters. The null pointers are filled by the constructor, except the
 * calendar, which waits for teams.
 */
#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "services/platform_client/tracked_screen.h"
#include "ui/common/keyed_rows.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ErrorNotice;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StandupCalendar;

// The user's teams, loaded from the platform.
class StandupsState : public Notifier, public TrackedScreen {
    Q_OBJECT
public:
    explicit StandupsState(QObject *parent = nullptr);

    // No value until a load has succeeded; an empty list means the user is in no team.
    const std::optional<QList<Json>> &teams() const { return _teams; }
    QString error() const { return _error; }
    // Grows by one with each successful load, so an unchanged number means the same teams.
    quint64 version() const { return _version; }
    // "Следующая: пн, 02.03 09:30 · открытых задач: 3 · черновиков: 2".
    static QString subtitleOf(const Json &team);

    QCoro::Task<void> load();

Q_SIGNALS:
    // Comes after changed, and not for a failed load.
    void loaded();

private:
    std::optional<QList<Json>> _teams;
    QString _error;
    quint64 _version = 0;
};

// The entry of the standups: a card per team and the calendar of all of them; two columns from 1100 px.
class StandupsScreen : public QWidget {
    Q_OBJECT
public:
    explicit StandupsScreen(QWidget *parent = nullptr);

    StandupsState *state() const { return _state; }
    // Nothing until there are teams to show.
    StandupCalendar *calendar() const { return _calendar; }
    bool twoColumns() const { return _twoColumns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh();
    void _arrange();
    QCoro::Task<void> _openTeam(QString teamId);
    QCoro::Task<void> _meetNowThenLoad(QString teamId);

    StandupsState *_state;
    QStackedWidget *_pages = nullptr;
    ErrorNotice *_error = nullptr;
    QWidget *_loading = nullptr;
    QWidget *_empty = nullptr;
    QWidget *_content = nullptr;
    QScrollArea *_mainScroll = nullptr;
    QScrollArea *_sideScroll = nullptr;
    QWidget *_main = nullptr;
    QVBoxLayout *_mainColumn = nullptr;
    QWidget *_cards = nullptr;
    QWidget *_calendarCard = nullptr;
    QVBoxLayout *_calendarColumn = nullptr;
    StandupCalendar *_calendar = nullptr;
    // True from the calendar's creation until the loaded signal of that same load.
    bool _calendarNew = false;
    bool _twoColumns = true;
    quint64 _shownVersion = 0;
    KeyedRows _teamCards;
};

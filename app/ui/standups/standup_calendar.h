#pragma once

#include "ui/standups/calendar_icons.h"
#include "services/standups/standup_calendar_model.h"
#include "ui/standups/standup_calendar_state.h"

#include <QDate>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One hit area of a painted calendar body: an item's tile, or a day's cell or header.
struct CalHit {
    QRect rect;
    bool isItem = false;
    standups::CalItem item;
    QDate day;
    QList<standups::CalItem> dayItems;
};

// The painted body of one view: month grid, week grid or list of days. No widget per item; clicks
// and tooltips go by the areas the last layout left.
class CalendarBody : public QWidget {
    Q_OBJECT
public:
    CalendarBody(standups::CalView view, QWidget *parent = nullptr);

    void setData(const StandupCalendarState &state);
    const QList<CalHit> &hits() const { return _hits; }
    standups::HourRange hours() const { return _hours; }

Q_SIGNALS:
    void itemClicked(const standups::CalItem &item);
    void dayClicked(const QDate &day, const QList<standups::CalItem> &items);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Lays out the hit areas and, given a painter, draws them.
    void _walk(QPainter *painter);
    int _contentHeight() const;
    void _month(QPainter *painter);
    void _week(QPainter *painter);
    void _list(QPainter *painter);
    const CalHit *_hitAt(const QPoint &point) const;

    standups::CalView _view;
    bool _compact = false;
    QDate _anchor;
    QDate _today;
    QList<standups::CalItem> _visible;
    QMap<QString, QList<standups::CalItem>> _byDay;
    standups::HourRange _hours;
    QList<CalHit> _hits;
    // What the week and the list keep of their last layout for painting.
    struct WeekDay {
        QList<standups::CalItem> tasks;
        QList<standups::WeekBlock> blocks;
    };
    QList<WeekDay> _weekDays;
    QList<std::pair<int, QDate>> _listDays;
    QRect _exposed;
};

// The standups calendar: header with steps, title and views; the filters; the error; the body of
// the current view; the colour legend.
class StandupCalendar : public QWidget {
    Q_OBJECT
public:
    StandupCalendar(QString teamId, bool compact, QWidget *parent = nullptr);
    StandupCalendar(QString teamId, bool compact, StandupCalendarState::Services services, QWidget *parent = nullptr);

    StandupCalendarState *state() const { return _state; }
    // The hosts reload it after their own loads.
    void reload();
    CalendarBody *body() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh();
    void _refreshLegend();
    void _recolour();
    QCoro::Task<void> _openItem(standups::CalItem item);
    QCoro::Task<void> _openDay(QDate day, QList<standups::CalItem> items);
    QCoro::Task<void> _pickColour(Json entry);

    StandupCalendarState *_state;
    QLabel *_title = nullptr;
    QList<QPushButton *> _segments;
    QPushButton *_meetings = nullptr;
    QPushButton *_tasks = nullptr;
    QPushButton *_mine = nullptr;
    QLabel *_error = nullptr;
    QList<CalendarBody *> _bodies;
    QWidget *_legend = nullptr;
    QList<Json> _legendShown;
    // Icons drawn in the theme's colours, drawn again when it changes.
    QList<std::pair<QPushButton *, standups::CalIcon>> _icons;
    bool _recolouring = false;
};

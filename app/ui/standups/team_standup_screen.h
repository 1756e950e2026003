#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class ErrorNotice;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StandupCalendar;
class TeamStandupState;

namespace standups {
// Starts a meeting of the team now and shows its page until it is closed; a failure in a snack bar.
QCoro::Task<void> _meetNow(QWidget *context, QString teamId);
} // namespace standups

// The board of one team: the next meeting with what to check, members and projects; beside them the
// team's calendar and its schedule with the administrator's form. Two columns from 1100 px.
class TeamStandupScreen : public QWidget {
    Q_OBJECT
public:
    explicit TeamStandupScreen(QString teamId, QWidget *parent = nullptr);

    TeamStandupState *state() const { return _state; }
    StandupCalendar *calendar() const { return _calendar; }
    bool twoColumns() const { return _twoColumns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildBar();
    QStackedWidget *_buildPages();
    void _buildMain();
    QWidget *_buildTaskForm(QWidget *tasksCard);
    void _buildSide();
    QWidget *_buildScheduleForm(QWidget *scheduleCard);
    // Empties a box that is filled again from a newer board; its column comes back.
    static QVBoxLayout *_emptied(QWidget *box);
    void _refresh();
    void _fillNext();
    void _fillMeetings();
    void _fillPeople();
    void _fillTasks();
    void _fillTaskChoices();
    QCoro::Task<void> _pickDraftDue(QString taskId, QString due);
    QCoro::Task<void> _pickTaskDue();
    void _arrange();
    QCoro::Task<void> _open(QWidget *page);
    QCoro::Task<void> _pickMeetingAt();
    QCoro::Task<void> _cancelMeeting(QString meetingId, QString title, QString when);
    QCoro::Task<void> _meetNowThenLoad();

    TeamStandupState *_state;
    QLabel *_heading = nullptr;
    QPushButton *_meetNowButton = nullptr;
    QStackedWidget *_pages = nullptr;
    ErrorNotice *_error = nullptr;
    QWidget *_loading = nullptr;
    QWidget *_content = nullptr;
    QBoxLayout *_columns = nullptr;
    QScrollArea *_mainScroll = nullptr;
    QScrollArea *_sideScroll = nullptr;
    QWidget *_main = nullptr;
    QWidget *_side = nullptr;
    QVBoxLayout *_mainColumn = nullptr;
    QVBoxLayout *_sideColumn = nullptr;
    QWidget *_nextBox = nullptr;
    QWidget *_meetingsBox = nullptr;
    QWidget *_peopleBox = nullptr;
    QWidget *_draftsCard = nullptr;
    QWidget *_draftsBox = nullptr;
    QWidget *_tasksBox = nullptr;
    QLineEdit *_taskTitle = nullptr;
    QComboBox *_taskProject = nullptr;
    QPushButton *_taskDue = nullptr;
    QComboBox *_taskAssignee = nullptr;
    QWidget *_form = nullptr;
    QLineEdit *_title = nullptr;
    QPushButton *_whenButton = nullptr;
    QComboBox *_duration = nullptr;
    QCheckBox *_weekly = nullptr;
    QPushButton *_schedule = nullptr;
    StandupCalendar *_calendar = nullptr;
    bool _twoColumns = true;
    quint64 _shownVersion = 0;
    bool _shownAllPast = false;
};

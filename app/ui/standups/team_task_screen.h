#pragma once

#include <QWidget>

class ErrorNotice;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TeamTaskState;

// The page of one team task: its form for those who may edit it, its status moves, "Удалить", and
// "Спросить Юльви" about it.
class TeamTaskScreen : public QWidget {
    Q_OBJECT
public:
    explicit TeamTaskScreen(QString taskId, QWidget *parent = nullptr);

    TeamTaskState *state() const { return _state; }

private:
    void _refresh();
    void _buildCard();
    void _followForm();
    void _askYulvi();
    void _pickDay();
    void _pickTime();

    TeamTaskState *_state;
    QLabel *_heading = nullptr;
    QStackedWidget *_pages = nullptr;
    ErrorNotice *_error = nullptr;
    QWidget *_cardHost = nullptr;
    QVBoxLayout *_cardColumn = nullptr;
    QWidget *_card = nullptr;
    quint64 _shownVersion = 0;
    QLineEdit *_title = nullptr;
    QPlainTextEdit *_details = nullptr;
    QPushButton *_dayButton = nullptr;
    QPushButton *_timeButton = nullptr;
    QPushButton *_timeClear = nullptr;
    QPushButton *_saveButton = nullptr;
    QList<QPushButton *> _actions;
};

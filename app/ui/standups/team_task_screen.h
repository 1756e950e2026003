/*
 * Declares the task screen, whose _build methods fill one replaceable card from the state, while
 * _refresh() and _followForm() keep it current.
 */
#pragma once

#include "core/json.h"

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
class TrelkTokens;

// The page of one team task: its form for those who may edit it, its status moves, "Удалить", and
// "Спросить Юльви" about it.
class TeamTaskScreen : public QWidget {
    Q_OBJECT
public:
    explicit TeamTaskScreen(QString taskId, QWidget *parent = nullptr);

    // The state belongs to the screen, so the pointer must not be used after the screen is gone.
    TeamTaskState *state() const { return _state; }

private:
    void _refresh();
    void _buildCard();
    void _buildHeading(QVBoxLayout *column, const Json &task, bool editable);
    QWidget *_buildFields(const Json &task, const Json &reply, bool editable, const TrelkTokens &tokens);
    QWidget *_buildAssignee(const Json &task, bool editable, QWidget *fields);
    QWidget *_buildDue(const Json &task, bool editable, const TrelkTokens &tokens, QWidget *fields);
    QWidget *_buildProject(const Json &task, const Json &reply, bool editable, QWidget *fields);
    void _buildDetails(QVBoxLayout *column, const Json &task, bool editable);
    void _buildSource(QVBoxLayout *column, const Json &task, const Json &reply);
    void _buildButtons(QVBoxLayout *column, const Json &task, bool editable);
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
    // Replaced as a whole by _buildCard(); null until the first reply is shown.
    QWidget *_card = nullptr;
    // The state version the card was built from. It starts at 0, so the first card appears once
    // the version differs from 0.
    quint64 _shownVersion = 0;
    // This and the pointers below lead into the current card and are null where it lacks that
    // control.
    QLineEdit *_title = nullptr;
    QPlainTextEdit *_details = nullptr;
    QPushButton *_dayButton = nullptr;
    QPushButton *_timeButton = nullptr;
    QPushButton *_timeClear = nullptr;
    QPushButton *_saveButton = nullptr;
    QList<QPushButton *> _actions;
};

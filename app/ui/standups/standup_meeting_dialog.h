#pragma once

#include "core/json.h"
#include "ui/standups/standup_meeting_state.h"

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QFrame;
class QHBoxLayout;
class TrelkTokens;

// A calendar meeting at a glance: its recordings, time, team, members who came, the previous
// analysed meeting; copy its link, open its page, join it in the browser.
class StandupMeetingDialog : public QDialog {
    Q_OBJECT
public:
    // The meeting as loaded, or the failure's text when it did not load.
    StandupMeetingDialog(QString meetingId, std::optional<Json> meeting, QString failure, QWidget *parent = nullptr);

    // "Понедельник, 2 марта, 10:00–10:45 · 45 мин"; nothing without a begin.
    static std::optional<QString> timeLine(const Json &meeting);

    // The meeting page to open once the dialog is closed, and how it joins.
    struct Opening {
        QString meetingId;
        StandupJoin join = StandupJoin::none;
    };
    const std::optional<Opening> &opening() const { return _opening; }

private:
    QHBoxLayout *_heading(const QString &title, const QString &status);
    QWidget *_content(const Json &record, QWidget *scroll);
    QWidget *_members(const Json &record, QWidget *content);
    QFrame *_previous(const Json &record, QWidget *content);
    void _addActions(QHBoxLayout *actions, const Json &record, bool active, const TrelkTokens &tokens);
    void _openPage(QString meetingId, StandupJoin join);

    QString _meetingId;
    std::optional<Opening> _opening;
};

// Loads the meeting, shows the dialog over `context` (nothing when it has gone) and, once closed,
// pushes the meeting page it asked for without waiting for it.
QCoro::Task<void> showStandupMeetingDialog(QWidget *context, QString meetingId);

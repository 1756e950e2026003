#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Where a notice's "/standup…" link leads: the meeting's page in the browser, a team task, a
// team's board, the standups list; any other link does nothing.
void openStandupLink(const QString &link);
// What the project tabs hand a live-standup notice: nothing, the notice itself shows it.
QCoro::Task<void> openStandupCall(QString meetingId);

#pragma once

#include <QMap>
#include <QString>

// Stand-ins for the epic progress and phase of the coding flow, until the flow's own land with it.

// The phase of an epic, in this order.
enum class EpicPhase { notStarted, working, inProgress, readyForReview, reviewing, reworkNeeded };

// A parsed epic file: its own status (empty when none) and its tasks (id -> status).
struct EpicProgress {
    QString raw;
    QString status;
    QMap<QString, QString> tasks;
    int done() const;
    int total() const { return int(tasks.size()); }
};

// The further of two statuses in the order "todo", "inprogress", "done"; the file's on a tie.
QString furtherStatus(const QString &fileStatus, const QString &platformStatus);

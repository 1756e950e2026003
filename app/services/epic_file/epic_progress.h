#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// An epic file's front matter: the epic's own status and its tasks with their statuses, as the
// development agent keeps them up to date in the repository.
struct EpicProgress {
    QString raw;                              // the file's text; "" when the file was not read
    QString status;                           // "" when the file gives none
    QList<std::pair<QString, QString>> tasks; // task id -> status, in the order the tasks first appear

    // The progress of a file that is missing, unreadable or has no front matter: callers read its empty
    // status as a file that gave nothing to go by.
    static const EpicProgress &empty();

    // Tasks whose status is exactly "done", and all of them.
    int done() const;
    int total() const { return int(tasks.size()); }

    // The file `relative` ("/"-separated) inside `folder`; the empty progress when either is empty, the
    // file is missing, unreadable (a link, no regular file, past its cap), or its text is not UTF-8.
    // Both read the file: on a worker.
    static EpicProgress read(const QString &folder, const QString &relative);
    // The same for a file already located.
    static EpicProgress readFile(const QString &file);
    static EpicProgress parse(const QString &text);
};

// Where an epic stands, in this order.
enum class EpicPhase { notStarted, working, inProgress, readyForReview, reviewing, reworkNeeded };

// The first that applies: a review running, development running, a "rework" review (ready again once
// the chat's rework mark names that review), done by status or by tasks, started, else not started.
EpicPhase epicPhase(bool allDone, bool hasChat, const std::optional<Json> &review, bool reviewing, const QString &reworkFor,
                    const QString &status, bool working);

// The further of two statuses on the scale "todo", "inprogress", "done"; the first on a tie, the known
// one when only one is on the scale, the first when neither is.
QString furtherStatus(const QString &first, const QString &second);

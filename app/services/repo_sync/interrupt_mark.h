#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// Marks a rebase or merge of the program while it runs, so that one a kill interrupted can be told
// from the user's own and undone at the next sync; `back` names the branch the undoing returns to.
// The mark's writes, reads and removals run off the UI thread in one queue, so a sync that looks for
// a mark sees the removal of the one before it.
class InterruptMark {
public:
    // Puts the mark into the folder's ".git"; it is removed when the last copy of the result goes.
    static QCoro::Task<std::shared_ptr<InterruptMark>> place(QString dir, QString back = {});

    struct Found {
        bool present = false;
        QString back; // empty when the mark names none
    };
    // The folder's mark as it stands after the queued writes and removals.
    static QCoro::Task<Found> find(QString dir);
    // Removes the folder's mark (the recovery's end).
    static QCoro::Task<void> clear(QString dir);
    // Resolves once the writes and removals queued so far are done.
    static QCoro::Task<void> settled();

    // The mark file of the folder.
    static QString pathOf(const QString &dir);

    ~InterruptMark();
    InterruptMark(const InterruptMark &) = delete;
    InterruptMark &operator=(const InterruptMark &) = delete;

private:
    explicit InterruptMark(QString path) : _path(std::move(path)) {}
    QString _path;
};

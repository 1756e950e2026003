#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Which of a sync's new files the user uploads: in the order the sync listed them, all ticked for up to
// ten files; beyond ten only those under the folder's shared "docs" folder, so a folder full of new
// files is not uploaded by one click.
class UploadChoice {
public:
    static constexpr int allTickedUpTo = 10;

    UploadChoice(const QString &folder, const QStringList &paths);

    const QList<QPair<QString, bool>> &entries() const { return _entries; }
    void set(const QString &path, bool ticked);
    bool allTicked() const;
    // Unticks everything when all were ticked, else ticks everything.
    void toggleAll();
    int tickedCount() const;
    QStringList ticked() const;

private:
    QList<QPair<QString, bool>> _entries;
};

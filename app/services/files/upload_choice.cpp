/*
 * Holds each path with its tick, chosen at first by the length of the list and later changed by
 * path or all together. Counts and ticked paths are worked out from these pairs on each call.
 */
#include "services/files/upload_choice.h"

#include "services/repo_sync/git_sync.h"

UploadChoice::UploadChoice(const QString &folder, const QStringList &paths)
{
    const bool all = paths.size() <= allTickedUpTo;
    for (const QString &path : paths)
        _entries.append({path, all || GitSync::isSharedDoc(folder, path)});
}

void UploadChoice::set(const QString &path, bool ticked)
{
    // Runs to the end so that a path listed twice changes in both places; an unknown path changes
    // nothing.
    for (auto &entry : _entries)
        if (entry.first == path)
            entry.second = ticked;
}

bool UploadChoice::allTicked() const
{
    for (const auto &entry : _entries)
        if (!entry.second)
            return false;
    return true;
}

void UploadChoice::toggleAll()
{
    const bool tick = !allTicked();
    for (auto &entry : _entries)
        entry.second = tick;
}

int UploadChoice::tickedCount() const { return int(ticked().size()); }

QStringList UploadChoice::ticked() const
{
    QStringList out;
    for (const auto &entry : _entries)
        if (entry.second)
            out << entry.first;
    return out;
}

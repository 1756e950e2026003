/*
 * Reads the state once at construction and then serves sections from memory; each put changes
 * memory first and rewrites the file after, so a failed write costs only the copy on disk.
 */
#include "demo_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

DemoStore::DemoStore(QString path) : path_(std::move(path))
{
    QFile file(path_);
    // A file that cannot be opened, as on a first run, leaves the empty object without a warning.
    if (path_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const std::optional<Json> read = json::parse(file.readAll());
    // Broken text or an array is ignored with a warning, and the next put replaces that file.
    if (read && read->is_object())
        state_ = *read;
    else
        qWarning("demo platform: %s is not a state file, the demo starts afresh", qPrintable(path_));
}

Json DemoStore::section(const char *name) const
{
    const auto found = state_.find(name);
    return found == state_.end() ? Json() : *found;
}

void DemoStore::put(const char *name, Json value)
{
    state_[name] = std::move(value);
    save();
}

void DemoStore::save() const
{
    if (path_.isEmpty())
        return;
    // QSaveFile does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("demo platform: cannot write %s", qPrintable(path_));
        return;
    }
    file.write(json::dump(state_, 2));
    // The old file stays in place until commit succeeds.
    if (!file.commit())
        qWarning("demo platform: cannot write %s", qPrintable(path_));
}

#pragma once

#include <QString>

#include <functional>

// What the user chose on the files section's view: the folder chip that filters the documents, the
// archive shown, the repository view instead of the documents, and files dragged over the pane. Each
// change calls `changed`; setting what is already set changes nothing.
class FilesViewMarks {
public:
    explicit FilesViewMarks(std::function<void()> changed) : _changed(std::move(changed)) {}

    const QString &folder() const { return _folder; }
    // A folder chip: chosen again it clears the filter.
    void chooseFolder(const QString &folder);
    bool showArchive() const { return _showArchive; }
    void setShowArchive(bool on);
    bool repoView() const { return _repoView; }
    void setRepoView(bool on);
    bool dragging() const { return _dragging; }
    void setDragging(bool on);

private:
    void _set(bool &mark, bool on);

    std::function<void()> _changed;
    QString _folder;
    bool _showArchive = false;
    bool _repoView = false;
    bool _dragging = false;
};

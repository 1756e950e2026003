/*
 * Stores the section's view choices: the flags share `_set`, which skips `_changed` for an equal
 * value, while `chooseFolder` calls it each time.
 */
#include "ui/files/files_view_marks.h"

void FilesViewMarks::chooseFolder(const QString &folder)
{
    _folder = _folder == folder ? QString() : folder;
    _changed();
}

void FilesViewMarks::setShowArchive(bool on) { _set(_showArchive, on); }

void FilesViewMarks::setRepoView(bool on) { _set(_repoView, on); }

void FilesViewMarks::setDragging(bool on) { _set(_dragging, on); }

void FilesViewMarks::_set(bool &mark, bool on)
{
    if (mark == on)
        return;
    mark = on;
    _changed();
}

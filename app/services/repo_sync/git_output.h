#pragma once

#include <QString>
#include <QStringList>

// Readings of git's output; each takes standard error followed by standard output.
bool gitAuthFailed(const QString &output);
bool pushRejected(const QString &output);
bool divergedBranches(const QString &output);
// The paths git names as local files that a checkout or merge would overwrite.
QStringList blockedByLocalFiles(const QString &output);
// The first line that says what went wrong, at most 200 characters.
QString firstGitLine(const QString &output);
// The trimmed lines of an output that are not blank.
QStringList nonEmptyLines(const QString &text);
// The entries of a "-z" output, empty ones dropped.
QStringList nulEntries(const QString &text);

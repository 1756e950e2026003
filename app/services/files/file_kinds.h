#pragma once

#include <QString>
#include <QStringList>

// How the file preview shows a local file, by the end of its path compared in lower case.
enum class PreviewKind { image, markdown, audio, text, other };

bool hasExt(const QString &path, const QStringList &endings);
PreviewKind previewKind(const QString &path);
// A program, script, shortcut or installer: the system's opener would run it rather than show it.
bool isLaunchable(const QString &path);

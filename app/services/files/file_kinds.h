#pragma once

#include <QString>
#include <QStringList>

// How the file preview shows a local file, by the end of its path compared in lower case.
enum class PreviewKind { image, markdown, audio, text, other };

bool hasExt(const QString &path, const QStringList &endings);
PreviewKind previewKind(const QString &path);
// A document or media file (pdf, office formats, images, audio, video, text) that the system's opener
// shows; only these are handed to it.
bool isKnownDocument(const QString &path);

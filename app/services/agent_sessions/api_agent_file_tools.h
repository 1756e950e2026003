#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the API agent's tools (api_agent_tools.cpp) and their file tools (api_agent_file_tools.cpp) share.
extern const QString errorPrefix;
QString capped(const QString &text);
// The model's path as parts below the root, by its text alone (an absolute path in the root, steps
// back folded); nothing when its text leaves the root. Whether it stays inside on disk is files::inside's.
std::optional<QStringList> modelPathParts(const QString &root, const QString &path);
QString trimmedRoot(QString root);

// The file tools touch only the disk and their copies of the arguments, so they run off the UI thread.
using FileTool = QString (*)(const QString &, const Json &);
FileTool fileTool(const QString &name);
QString guarded(FileTool tool, const QString &folder, const Json &arguments);

#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class GitSyncException;
class Navigator;

// The files section's own dialogs; each is reported to telemetry under its name.

// "new-files": which of the sync's new files to upload; the ticked paths in order, empty when declined.
QCoro::Task<QStringList> showNewFilesDialog(Navigator *navigator, QString folder, QStringList paths);
// "sync-conflict": the fix the user chose ("ours", "theirs"), or empty to leave the folder as it is.
QCoro::Task<QString> showSyncConflictDialog(Navigator *navigator, GitSyncException conflict);
// A title, a selectable scrolling text and one closing button ("sync-error", "upload-result", ...).
QCoro::Task<void> showFilesTextDialog(Navigator *navigator, QString name, QString title, QString text, QString button,
                                      bool small = false);
// "upload-type": the type for the picked files, or nothing when the upload is called off.
QCoro::Task<std::optional<QString>> showUploadTypeDialog(Navigator *navigator, QStringList paths);
// "doc-generate": the type of document to generate, or nothing.
QCoro::Task<std::optional<QString>> showGenerateDialog(Navigator *navigator);
// "doc-changes": what changed in one document between two versions.
QCoro::Task<void> showDocChangesDialog(Navigator *navigator, QString title, QString body, QString footer);

// The hint under the upload drop-down for a type.
QString uploadTypeHint(const QString &type, bool many);

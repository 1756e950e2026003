#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

// One file of an import: accepted when `reason` is empty, else refused with that reason.
struct ImportFile {
    QString path;   // as the file system gave it (a picked file: as picked)
    QString rel;    // from what was picked, "/" between segments: "Папка/Договоры/счёт.pdf"
    qint64 size = 0;
    QString reason;

    QString name() const;
    // The platform folder it lands in (importFolderOf of `rel`).
    QString folder() const;
};

// What an import will transfer and what it leaves, each ordered by lower-cased `rel` (files the
// project already has come last among the skipped).
struct ImportScan {
    QList<ImportFile> files;
    QList<ImportFile> skipped;
};

inline constexpr int importFileLimit = 300;
inline constexpr qint64 importSizeLimit = 104857600; // 100 MiB, itself accepted

// The reason a file is not read by the platform, empty when it is.
QString importSkipReason(const QString &name, qint64 size);
// The first two folders of `rel`, each trimmed and cut at 60 characters; empty for the root.
QString importFolderOf(const QString &rel);
// Moves the accepted files the project already has (same folder and name, any letter case) to the
// skipped, in place. `documents` as the platform lists them ("folder", "file_name").
void markAlreadyThere(ImportScan &scan, const QList<Json> &documents);

// Walks the picked paths: files as they are, folders whole without following links (a link is refused,
// never walked or read), hidden and "~$" names and the service folders left out silently. The files the
// project already has (when `documents` are given) are marked before the 300-file limit is counted, so
// they take no place under it. A picked file whose size cannot be read fails the scan. Blocking: on a
// worker; `cancelled` ends the walk early with what it has.
ImportScan scanImportNow(const QStringList &paths, const std::optional<QList<Json>> &documents = {},
                         const std::shared_ptr<std::atomic_bool> &cancelled = {});
// The same on a worker.
QCoro::Task<ImportScan> scanImport(QStringList paths, std::optional<QList<Json>> documents = {},
                                   std::shared_ptr<std::atomic_bool> cancelled = {});

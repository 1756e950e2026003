#pragma once

#include "services/projects/pod_downloads.h"
#include "core/json.h"
#include "ui/infra/infra_screen_state_record.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class InfraScreenState;

// The data-files card: the chosen environment's /data volume in the folder `filesPath()`, uploading
// into it, removing entries, and downloads that outlive the screen.
class InfraFiles {
public:
    explicit InfraFiles(InfraScreenState &state) : _state(state) {}

    const Json &record() const { return _record.value(); }
    // Another value for every reply kept: what a card key compares.
    quint64 generation() const { return _record.generation(); }
    const QString &filesPath() const { return _filesPath; }
    bool filesAvailable() const;
    QList<Json> fileEntries() const;
    bool filesTruncated() const;
    // Why the volume cannot be listed: the reply's error, or "Список недоступен".
    QString filesError() const;
    // The entry's path on the volume: the folder shown, "/" and the name (the name alone at the root).
    QString filePath(const QString &name) const;
    std::optional<PodDownload> downloadOf(const QString &name) const;
    // The downloads of this project and environment, whatever their folder.
    QList<PodDownload> downloadsHere() const;
    // "", "1023 Б", "1.5 КБ", "1.0 МБ", "1.0 ГБ": one decimal, a point whatever the locale.
    static QString sizeText(qint64 bytes);
    // The running download's tooltip and its share done, below 0 while no length is known.
    static QString downloadProgressText(const PodDownload &download, double *share = nullptr);
    QCoro::Task<void> openFolder(QString name);
    QCoro::Task<void> goUp();
    QCoro::Task<void> uploadFile();
    QCoro::Task<void> removeFile(QString name);
    QCoro::Task<void> downloadFile(QString name);

private:
    friend class InfraScreenState;

    InfraScreenState &_state;
    InfraRecord _record{Json::object()};
    QString _filesPath;
};

#pragma once

#include "core/notifier.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One download of a file from a project's deployed environment.
struct PodDownload {
    QString projectId;
    QString env;
    QString path;
    QString localPath;
    qint64 received = 0;
    qint64 total = 0;
    QString error;
    bool done = false;

    bool running() const { return !done && error.isEmpty(); }
};

// The environment file downloads, one per project, environment and path at a time.
class PodDownloads : public Notifier {
    Q_OBJECT
public:
    static PodDownloads &instance();

    std::optional<PodDownload> of(const QString &projectId, const QString &env, const QString &path) const;
    QList<PodDownload> all() const;
    // The running download of that key, or a new one written into `file`.
    PodDownload start(const QString &env, const QString &path, const QString &projectId, const QString &file);

private:
    using Notifier::Notifier;
    static QString key(const QString &projectId, const QString &env, const QString &path);

    QHash<QString, std::shared_ptr<PodDownload>> _downloads;
};

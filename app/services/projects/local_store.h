#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

// A project's local store: recordings still to upload and cached platform documents, with "index.json".
// Without a project folder it lives under the application-support folder.
class LocalStore {
public:
    static QCoro::Task<QString> dirFor(QString projectId, QString slug = {});
    // Moves older data into the store; the number of entities moved plus files copied.
    static QCoro::Task<int> adopt(QString projectId, QString storeDir, QString slug);
    static QCoro::Task<QString> mediaDir(QString projectId, QString slug = {});
    static QCoro::Task<QString> filesDir(QString projectId);

    // Recordings never uploaded, old enough that nothing still writes them.
    static QCoro::Task<QStringList> pendingMedia(QString projectId);
    // Uploads them one by one; the first failure ends the pass quietly. Returns how many went up.
    static QCoro::Task<int> uploadPending(QString projectId);
    static QCoro::Task<void> markUploaded(QString projectId, QString file, QString recordingId);

    static QString stamp(const Json &document);
    static QString cacheName(const Json &document);
    static QCoro::Task<QString> fileFor(QString projectId, Json document);
    static QCoro::Task<bool> isFresh(QString projectId, Json document);
    // The local copy, downloaded when missing, stale or forced.
    static QCoro::Task<QString> ensure(QString projectId, Json document, bool force = false);

    static constexpr std::chrono::seconds pendingAge{120};
};

#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// Bytes of the file received so far and the expected total (0 when the platform gives no length).
using DataFileProgress = std::function<void(qint64 received, qint64 total)>;

// The data files of a project's server environments.
struct DataFilesApi : EndpointForms {
    static QCoro::Task<Json> dataFiles(QString project, QString env, QString path);
    // Downloads into "<file>.part" and renames it over the file once complete. A broken reply is resumed
    // with a Range request, up to five attempts with waits of 1, 2, 4 and 8 units; a refused one (4xx)
    // fails at once. A download that fails for good keeps its ".part".
    static QCoro::Task<void> downloadDataFile(QString project, QString path, QString file, QString env,
                                              DataFileProgress onProgress = {});
    // Streams the file from disk as the request body.
    static QCoro::Task<void> uploadDataFile(QString project, QString file, QString path, QString env);
    static QCoro::Task<Json> deleteDataFile(QString project, QString path, QString env);

    static constexpr int downloadAttempts = 5;
    // Its waits; tests shorten them and put them back with `limits() = {}`. The wait after download
    // attempt n is 2^n units.
    struct Limits {
        std::chrono::milliseconds downloadBackoffUnit{1000};
    };
    static Limits &limits();
};

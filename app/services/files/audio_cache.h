#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Recordings behind platform documents, kept in "trelk-helper-audio" in the system's temporary folder.
// A file is named after its platform path and keyed by the server, the path and the document's stamp,
// so it stays in that folder and a newer recording is never covered by an older one.
class AudioCache {
public:
    static QString folder();
    // The file name for a recording: its path's parts joined with "-", made a safe file name, a short
    // key of server, path and stamp, and ".wav".
    static QString fileName(const QString &server, const QString &url, const QString &stamp);
    // The local path of the recording, downloaded first when it is not there; nothing on any failure.
    static QCoro::Task<std::optional<QString>> fetch(QString url, QString stamp);
};

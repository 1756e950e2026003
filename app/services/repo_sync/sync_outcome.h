#pragma once

#include <QString>
#include <QStringList>

// What one folder sync did; its Russian summary is what the screens show.
struct SyncOutcome {
    qint64 platformFilesUpdated = 0;
    bool cloned = false;
    bool pulled = false;
    int uploadedNew = 0;
    int uploadedDocs = 0;
    QStringList failedUploads;
    QStringList keptLocal;
    int ownWorkPushed = 0;
    bool rebased = false;
    int movedToServiceFolder = 0;
    QString pushError;
    int docsFolded = 0;
    QString docsFoldedFrom;
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One document the documents mirror changed in the folder.
struct DocChange {
    QString path; // begins with "docs/"
    QString title;
    QString docId;
    int fromVersion = 0; // 0 for a new document
    int toVersion = 0;
    // The name the user's own file at the path was set aside under; "" when there was none to keep.
    QString keptAs;
};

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
    QList<DocChange> docChanges;
    QString docsError;

    QString message() const;
};

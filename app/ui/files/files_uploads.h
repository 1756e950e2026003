#pragma once

#include "services/repo_sync/sync_outcome.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class FilesScreenState;

// How the files section adds documents and what leads on from them: the typed upload of picked files
// (one at a time, its progress in the upload button's label), the generation of a document by the AI,
// the materials review, and the change summary of a document a sync updated.
class FilesUploads {
public:
    explicit FilesUploads(FilesScreenState &state) : _state(state) {}

    // The roles that may have a document generated.
    bool canGenerate() const;
    // "загружаю 2 из 5" while several files go up; empty otherwise.
    const QString &uploadLabel() const { return _uploadLabel; }

    QCoro::Task<void> upload();
    QCoro::Task<void> generate();
    // The materials review, then the interview or the document it names.
    QCoro::Task<void> openMaterials(bool importing = false, QSet<QString> preselect = {});
    QCoro::Task<void> showChanges(DocChange change);

private:
    QCoro::Task<void> _afterUpload(QString type, bool many, int total, QStringList ids, QStringList failures);

    FilesScreenState &_state;
    QString _uploadLabel;
};

#pragma once

#include "core/json.h"
#include "services/shell/error_info.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class FilesScreenState;
class QTimer;

// The platform's documents and materials of the files section as last loaded: the load failure as the
// error block explains it, the marks of documents cached on this computer, and the poll while a
// document is generated. A reply older than the one shown never covers it; every newer one is shown.
class FilesLoads {
public:
    explicit FilesLoads(FilesScreenState &state) : _state(state) {}

    // The documents, then in the background their cache marks, the pending recordings' upload, the
    // generating poll and the materials.
    QCoro::Task<void> load();
    QCoro::Task<void> loadMaterials();

    const std::optional<QList<Json>> &docs() const { return _docs; }
    const std::optional<Json> &materials() const { return _materials; }
    const QString &error() const { return _error; }
    const ErrorSubject &errorSubject() const { return _errorSubject; }
    // Whether the document is on this computer and current; nothing until known.
    std::optional<bool> cached(const QString &documentId) const;
    void markCached(const QString &documentId) { _cached.insert(documentId, true); }
    bool generatingWatched() const { return _generatingTimer != nullptr; }

    static constexpr std::chrono::seconds generatingPoll{10};

private:
    QCoro::Task<void> _refreshCached(QList<Json> docs);
    // The recordings still waiting in the project's local store go to the platform.
    static QCoro::Task<void> _uploadPending(QString projectId);
    void _watchGenerating();

    FilesScreenState &_state;
    std::optional<QList<Json>> _docs;
    std::optional<Json> _materials;
    QString _error;
    ErrorSubject _errorSubject;
    QHash<QString, bool> _cached;
    // A child of the state, made while a document is generated.
    QTimer *_generatingTimer = nullptr;
    quint64 _loadSeq = 0;
    quint64 _shownLoad = 0;
};

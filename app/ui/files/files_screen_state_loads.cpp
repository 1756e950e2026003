// The documents' and materials' loads of the files section, their cache marks and the generating poll.
#include "ui/files/files_loads.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/local_store.h"
#include "ui/files/files_screen_state.h"

#include <QPointer>
#include <QTimer>

// Three answers: true or false from the last check, and no value for a document that hasn't been
// checked yet. Callers must not read "no value" as "not cached".
std::optional<bool> FilesLoads::cached(const QString &documentId) const
{
    if (!_cached.contains(documentId))
        return std::nullopt;
    return _cached.value(documentId);
}

QCoro::Task<void> FilesLoads::load()
{
    QPointer<FilesScreenState> self = &_state;
    // Each load takes a number, and `_shownLoad` holds the highest one whose outcome was shown. If
    // load 2 answers before load 1, the late reply is dropped because 1 < 2; in the usual order
    // both are shown.
    const quint64 seq = ++_loadSeq;
    if (!_error.isEmpty()) {
        _error.clear();
        _state.notifyChanged();
    }
    try {
        auto reading = TrelkApi::documents(_state.project().id);
        QList<Json> docs = co_await std::move(reading);
        // Dropped only when a newer load's reply is already shown: loads that start faster than their
        // replies come (the poll against a slow server) still show each newer one.
        if (!self || seq < _shownLoad)
            co_return;
        _shownLoad = seq;
        _docs = docs;
        _error.clear();
        _state.notifyChanged();
        // These follow-ups run detached, so load() ends once the documents are shown.
        // _watchGenerating() reads `_docs`, so it has to come after the assignment above.
        runDetached(_refreshCached(docs), "document cache marks");
        runDetached(_uploadPending(_state.project().id), "pending recordings");
        _watchGenerating();
        runDetached(loadMaterials(), "project materials");
    } catch (...) {
        if (!self || seq < _shownLoad)
            co_return;
        // A failure counts as an outcome too, so an older reply can't replace it. `_docs` is left
        // alone and the last good list stays available.
        _shownLoad = seq;
        _error = failureText();
        _errorSubject = ErrorSubject::fromException(std::current_exception());
        _state.notifyChanged();
    }
}

QCoro::Task<void> FilesLoads::_uploadPending(QString projectId)
{
    auto uploading = LocalStore::uploadPending(std::move(projectId));
    co_await std::move(uploading);
}

QCoro::Task<void> FilesLoads::_refreshCached(QList<Json> docs)
{
    QPointer<FilesScreenState> self = &_state;
    const QString projectId = _state.project().id;
    for (const Json &doc : docs) {
        auto checking = bestEffort(LocalStore::isFresh(projectId, doc), "document cache mark");
        const std::optional<bool> fresh = co_await std::move(checking);
        if (!self)
            co_return;
        // A check that failed gives no value and leaves the earlier mark in place. Listeners are
        // told once, after the whole list.
        if (fresh)
            _cached.insert(json::string(doc, "id"), *fresh);
    }
    _state.notifyChanged();
}

// Keeps the poll running exactly while some loaded document is "generating". Each tick calls
// load(), which comes back here, so the poll ends itself after the first reply without such a
// document.
void FilesLoads::_watchGenerating()
{
    bool generating = false;
    for (const Json &doc : _docs.value_or(QList<Json>()))
        generating = generating || json::boolean(doc, "generating");
    if (generating && !_generatingTimer) {
        // Never restarted while it runs, so the ticks keep their rhythm across reloads.
        _generatingTimer = new QTimer(&_state);
        _generatingTimer->setInterval(generatingPoll);
        QObject::connect(_generatingTimer, &QTimer::timeout, &_state, [this] { runDetached(load(), "generating documents poll"); });
        _generatingTimer->start();
    } else if (!generating && _generatingTimer) {
        delete _generatingTimer;
        _generatingTimer = nullptr;
    }
}

// Clients never request materials. A failed request keeps the materials loaded before, without a
// message.
QCoro::Task<void> FilesLoads::loadMaterials()
{
    if (_state.client())
        co_return;
    QPointer<FilesScreenState> self = &_state;
    auto reading = bestEffort(TrelkApi::materials(_state.project().id), "project materials");
    const std::optional<Json> materials = co_await std::move(reading);
    if (!self || !materials)
        co_return;
    _materials = *materials;
    _state.notifyChanged();
}

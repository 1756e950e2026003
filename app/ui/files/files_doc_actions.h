#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

class FilesScreenState;

// What the files section does with one platform document: open it, download or save it, cache it on
// this computer, change its status or sign it, edit it, open or close it to the customer, bring it back
// from the archive. It keeps no state of its own: a long action marks the section busy, and each ends
// quietly when the section is gone.
class FilesDocActions {
public:
    explicit FilesDocActions(FilesScreenState &state) : _state(state) {}

    QCoro::Task<void> open(Json document);
    // A draft only for viewing, into the project's own folder; an approved or signed one where chosen.
    QCoro::Task<void> download(Json document);
    QCoro::Task<void> saveTo(Json document, QString folder, QString name);
    QCoro::Task<void> cacheFile(Json document);
    // "approved" and "sign" ask first; any other key is the new status.
    QCoro::Task<void> applyDocAction(Json document, QString key);
    QCoro::Task<void> edit(Json detail);
    QCoro::Task<void> toggleVisibility(Json document);
    QCoro::Task<void> restore(Json document);

private:
    FilesScreenState &_state;
};

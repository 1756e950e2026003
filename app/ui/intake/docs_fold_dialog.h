#pragma once

#include "services/repo_sync/docs_fold.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class DocsFoldDialogState;
class Navigator;

// Asks which copy of each file found in docs and in the folders beside it stays ("docs-fold"); the
// choice per differing copy (keyed by its path), or nothing when cancelled.
QCoro::Task<std::optional<QMap<QString, DocsKeep>>> showDocsFoldDialog(Navigator *navigator, QList<DocsDuplicate> duplicates);

// The dialog over its state: one group of three choices per file.
class DocsFoldDialog : public QDialog {
    Q_OBJECT
public:
    explicit DocsFoldDialog(DocsFoldDialogState *state, QWidget *parent = nullptr);

    DocsFoldDialogState *state() const { return _state; }

private:
    DocsFoldDialogState *_state;
};
